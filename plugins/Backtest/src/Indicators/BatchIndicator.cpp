// Batch computation of indicators: one query per kind and appended quotation table computes every
// metric per symbol in input order, over the kept history followed by the new rows; the history is
// then pruned to the retention window.
#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "backtest/BacktestStatus.h"
#include "backtest/EngineFunctions.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/AssetProfile.h"
#include "backtest/engine/EngineRecords.h"
#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/SubTable.h"
#include "hcx/TrialValues.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/script/RowLevels.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

ConstantSP call(Heap* heap, const std::string& name, std::vector<ConstantSP> args) {
    return callServerFunc(heap, name, args);
}

ConstantSP parsed(Heap* heap, const std::string& text) { return call(heap, "parseExpr", {new String(text)}); }

// Leading blanks and a sign are read, characters after the digits ignored; no digits, or a value
// outside INT, is refused.
int readWindowNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t first = i;
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i++] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) fail("Invalid window size string.");
    }
    if (i == first) fail("Invalid window size string.");
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) fail("Invalid window size string.");
    return static_cast<int>(value);
}

IndicatorComputation newComputation(const ConstantSP& metrics, const QuotationForm& quotation, bool isJit) {
    IndicatorComputation c;
    c.enabled = true;
    c.metrics = asType<Dictionary>(metrics);
    c.timeColumn = quotation.isBar() ? "tradeTime" : "timestamp";
    c.isJit = isJit;
    return c;
}

void enable(IndicatorComputation& target, IndicatorComputation computation, const std::string& window,
            BacktestStatusData& status) {
    target = std::move(computation);
    setIndicatorWindowSize(window, target);
    status.numIndicators += target.metrics->size();
}

// Columns of the same types and decimal scales: a decimal column of scale 0 would cut the fraction
// of every row appended to it.
TableSP emptyTableLike(const TableSP& table) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < table->columns(); ++i) {
        const ConstantSP column = table->getColumn(i);
        names.push_back(table->getColumnName(static_cast<int>(i)));
        columns.push_back(static_cast<const Vector&>(*column).getInstance(0));
    }
    return Util::createTable(names, columns);
}

// One value of `type`: null, or a plain value (1, "a").
VectorSP trialValues(DATA_TYPE type, bool plain) {
    VectorSP values = Util::createVector(type, 1);
    values->setNull(0);
    if (plain) setPlainTrialValue(*values, 0);
    return values;
}

// One row of the layout's columns, every value (every array's one level) null or plain.
TableSP oneTrialRow(const TableSP& layout, bool plain) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < layout->columns(); ++i) {
        const int type = layout->getColumnType(i);
        names.push_back(layout->getColumnName(static_cast<int>(i)));
        if (!isArrayType(type)) {
            columns.push_back(trialValues(static_cast<DATA_TYPE>(type), plain));
            continue;
        }
        VectorSP ends = Util::createVector(DT_INT, 1);
        ends->setInt(0, 1);
        columns.push_back(new FastArrayVector(ends, trialValues(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), plain), true));
    }
    return Util::createTable(names, columns);
}

}  // namespace

void setIndicatorComputationConfig(const ConstantSP& isBacktestMode, const ConstantSP& window, bool& outIsBacktestMode,
                                   std::string& outWindow) {
    auto given = [](const ConstantSP& v) { return !v.isNull() && !v->isNothing() && !(v->isScalar() && v->isNull()); };
    if (given(isBacktestMode)) {
        if (!isBacktestMode->isScalar() || isBacktestMode->getType() != DT_BOOL) {
            fail("Invalid config: isBacktestMode should be a bool scalar.");
        }
        outIsBacktestMode = isBacktestMode->getBool();
    }
    // The window acts under enableIndicatorOptimize only, which itself needs backtest mode: on its own
    // it bars no isBacktestMode.
    if (!given(window)) return;
    if (!window->isScalar() || window->getType() != DT_STRING) {
        fail("Invalid config: dataRetentionWindow must be a STRING scalar.");
    }
    const std::string text = window->getString();
    outWindow = text == "None" ? "0" : text == "ALL" ? "2147483647" : text;
    // Refused when the engine is made, not at the first indicator subscription (or never, without one).
    IndicatorComputation parsed;
    setIndicatorWindowSize(outWindow, parsed);
}

void setIndicatorWindowSize(const std::string& window, IndicatorComputation& computation) {
    if (window.empty()) fail("Invalid window size string, can't be empty.");
    const bool days = window.back() == 'd';
    const int size = readWindowNumber(days ? window.substr(0, window.size() - 1) : window);
    // A negative window would keep rows after the latest one or a negative count per symbol.
    if (size < 0) fail("Invalid window size string.");
    computation.windowType = days ? 0 : 1;
    computation.windowSize = size;
}

bool batchComputationTakes(const std::string& kind, int dataType) {
    const QuotationForm quotation = quotationFormOf(dataType);
    if ((kind != "snapshot" && kind != "kline") || quotation.isTick()) return false;
    return kind != "snapshot" || !quotation.isBar();
}

bool tickBatchComputationTakes(const std::string& kind, int dataType) {
    if (kind != "snapshot" && kind != "kline" && kind != "tick" && kind != "entrust" && kind != "trade") return false;
    const QuotationForm quotation = quotationFormOf(dataType);
    if (quotation.textStreams) return false;
    if (quotation.isSnapshot()) {
        if (kind != "snapshot") fail("Should subscribe snapshot on snapshot data type when internalComputeIndicator is true.");
        return true;
    }
    if (quotation.isBar()) {
        if (kind != "kline") fail("Should subscribe kline(ohlc) on minute or day frequency data type.");
        return true;
    }
    if (kind == "tick") return false;
    if (kind == "snapshot") return !quotation.periodTicks;
    if (kind != "entrust" && kind != "trade") fail("Should subscribe snapshot, tick, entrust or trade on 5 or 6 data type.");
    return true;
}

bool subscribeIndicatorByComputation(const std::string& kind, const ConstantSP& metrics, int dataType,
                                     const std::string& window, IndicatorComputation& snapshot,
                                     IndicatorComputation& kline, bool isJit, BacktestStatusData& status) {
    if (!batchComputationTakes(kind, dataType)) return false;
    enable(kind == "snapshot" ? snapshot : kline, newComputation(metrics, quotationFormOf(dataType), isJit), window,
           status);
    return true;
}

bool subscribeTickIndicatorByComputation(const std::string& kind, const ConstantSP& metrics, int dataType,
                                         const std::string& window, IndicatorComputation& snapshot,
                                         IndicatorComputation& kline, IndicatorComputation& entrust,
                                         IndicatorComputation& trade, bool isJit, BacktestStatusData& status) {
    if (!tickBatchComputationTakes(kind, dataType)) return false;
    IndicatorComputation computation = newComputation(metrics, quotationFormOf(dataType), isJit);
    setIndicatorWindowSize(window, computation);
    IndicatorComputation& taken = kind == "snapshot" ? snapshot : kind == "kline" ? kline : kind == "entrust" ? entrust : trade;
    enable(taken, std::move(computation), window, status);
    return true;
}

void batchComputeIndicator(Heap* heap, const TableSP& table, IndicatorComputation& snapshot,
                           IndicatorComputation& kline) {
    if (snapshot.enabled) batchComputeIndicatorHelper(heap, snapshot, table, 4);
    if (kline.enabled) batchComputeIndicatorHelper(heap, kline, table, 4);
}

void batchComputeTickIndicator(Heap* heap, const TableSP& table, IndicatorComputation& snapshot,
                               IndicatorComputation& kline, IndicatorComputation&, IndicatorComputation& entrust,
                               IndicatorComputation& trade, bool snapshotFromTickData) {
    // The tick kind is always served by a stream engine, never computed in batches.
    if (snapshot.enabled) batchComputeIndicatorHelper(heap, snapshot, table, snapshotFromTickData ? 3 : 4);
    if (kline.enabled) batchComputeIndicatorHelper(heap, kline, table, 4);
    if (entrust.enabled) batchComputeIndicatorHelper(heap, entrust, table, 1);
    if (trade.enabled) batchComputeIndicatorHelper(heap, trade, table, 2);
}

namespace {

// Picked by row number: a filtering query would leave array columns (the book levels) unfiltered.
TableSP tableRowsCopy(const TableSP& table, const std::vector<int>& rows) {
    VectorSP indexes = Util::createVector(DT_INT, 0, static_cast<INDEX>(rows.size()));
    if (!rows.empty()) indexes->appendInt(rows.data(), static_cast<int>(rows.size()));
    return asType<Table>(SubTableSP(new SubTable(table, indexes))->getValue());
}

}  // namespace

TableSP selectTickComputationRows(Heap*, const TableSP& table, const TickComputationType& kind) {
    if (kind < 1 || kind > 3) fail("Invalid tick computation type.");
    return tableRowsCopy(table, rowsWhereIntColumnIs(table, "sourceType", kind - 1));
}

namespace {

// A metric named by a number is named by its text, as the indicator computed row by row is.
ConstantSP metricNames(const DictionarySP& metrics) {
    ConstantSP keys = metrics->keys();
    if (keys->getType() == DT_STRING) return keys;
    std::vector<std::string> names;
    names.reserve(keys->size());
    for (INDEX i = 0; i < keys->size(); ++i) names.push_back(keys->get(i)->getString());
    VectorSP text = Util::createVector(DT_STRING, 0, static_cast<INDEX>(names.size()));
    text->appendString(names.data(), static_cast<int>(names.size()));
    return text;
}

// The symbol and every metric, per symbol, in the input's row order.
TableSP computeMetrics(Heap* heap, const DictionarySP& metrics, const TableSP& input) {
    ConstantSP symbol = parsed(heap, "symbol");
    VectorSP symbolCode = new AnyVector(0, 1);
    symbolCode->append(symbol);
    ConstantSP aliased = call(heap, "sqlColAlias", {metrics->values(), metricNames(metrics)});
    ConstantSP select = call(heap, "flatten", {call(heap, "join", {symbolCode, aliased})});
    ConstantSP query = call(heap, "sql", {select, addRowNoColumn(input), new Void(), symbol, new Int(0), new Void(),
                                          new Void(), new Void(), parsed(heap, "rowNo")});
    // A book's level read by position (bidPrice[0]) is that level of every row, as computed row by row.
    const script::RowLevelScope levels(*input);
    return asType<Table>(call(heap, "eval", {query}));
}

}  // namespace

TableSP computedIndicatorColumns(const TableSP& computed) {
    TableSP columns = emptyTableLike(computed);
    std::vector<std::string> names{"symbol"};
    std::vector<ConstantSP> vectors{Util::createVector(DT_STRING, 0)};
    for (INDEX i = 1; i < columns->columns(); ++i) {
        names.push_back(columns->getColumnName(static_cast<int>(i)));
        vectors.push_back(columns->getColumn(i));
    }
    return Util::createTable(names, vectors);
}

TableSP indicatorColumnsOverNoRows(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout) {
    try {
        return computedIndicatorColumns(computeMetrics(heap, metrics, emptyTableLike(quotationLayout)));
    } catch (const std::exception&) {
        return TableSP();
    }
}

TableSP indicatorColumnsOverTrialRows(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout) {
    TableSP columns = indicatorColumnsOverNoRows(heap, metrics, quotationLayout);
    if (!columns.isNull()) return columns;
    // A level read by position (bidPrice[0]) needs a row to read it from: one row of nulls, then one
    // of plain values (1, "a"), each array holding one such level.
    for (const bool plain : {false, true}) {
        try {
            return computedIndicatorColumns(computeMetrics(heap, metrics, oneTrialRow(quotationLayout, plain)));
        } catch (const std::exception&) {
        }
    }
    return TableSP();
}

TableSP indicatorColumnsOver(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout) {
    TableSP columns = indicatorColumnsOverNoRows(heap, metrics, quotationLayout);
    // Known once the data is: the first computation gives the types.
    return columns.isNull() ? indicatorOutputLayout(metrics) : columns;
}

TableSP addRowNoColumn(const TableSP& table) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < table->columns(); ++i) {
        names.push_back(table->getColumnName(static_cast<int>(i)));
        columns.push_back(table->getColumn(i));
    }
    names.emplace_back("rowNo");
    columns.emplace_back(Util::createIndexVector(0, table->rows()));
    return Util::createTable(names, columns);
}

void batchComputeIndicatorHelper(Heap* heap, IndicatorComputation& computation, const TableSP& table,
                                 const TickComputationType& kind) {
    TableSP input = table;
    if (kind != 4) {
        if (kind < 1 || kind > 3) fail("Invalid tick computation type.");
        computation.sourceRows = rowsWhereIntColumnIs(table, "sourceType", kind - 1);
        input = tableRowsCopy(table, computation.sourceRows);
        computation.nextRow = 0;
        computation.rowIndex = Util::createIndexVector(0, 0);
    }
    INDEX kept = 0;
    if (!computation.history.isNull()) {
        kept = computation.history->rows();
        appendTable(computation.history, input);
        input = computation.history;
    }
    TableSP computed = computeMetrics(heap, computation.metrics, input);
    computation.columns = computedIndicatorColumns(computed);
    if (kept == 0) {
        computation.result = computed;
    } else {
        // The history rows only warmed the metrics up.
        SubTableSP fresh = new SubTable(computed, kept, computed->rows() - kept);
        computation.result = asType<Table>(fresh->getValue());
    }
    const TableSP& result = computation.result;
    if (computation.isJit) {
        computation.view = emptyTableLike(result);
    } else {
        computation.view = new SubTable(result, 0, std::min<INDEX>(1, result->rows()));
    }
    if (computation.carriedRows.isNull()) computation.carriedRows = emptyTableLike(result);
    pruneIndicatorHistory(heap, computation, input);
}

void pruneIndicatorHistory(Heap* heap, IndicatorComputation& computation, TableSP& input) {
    if (computation.windowSize == 0) {
        computation.history = nullptr;
        return;
    }
    if (input->rows() == 0) {
        computation.history = emptyTableLike(input);
        return;
    }
    if (computation.windowType == 1) {
        ConstantSP rowNo = parsed(heap, "rowNo");
        ConstantSP query = call(heap, "sql", {call(heap, "sqlCol", {new String("*")}), addRowNoColumn(input),
                                              new Void(), parsed(heap, "symbol"), new Int(0), rowNo, new Int(0),
                                              new Void(), rowNo, new Void(), new Int(computation.windowSize)});
        ConstantSP last = call(heap, "eval", {query});
        computation.history = asType<Table>(call(heap, "dropColumns!", {last, new String("rowNo")}));
        return;
    }
    ConstantSP times = call(heap, "at", {input, new String(computation.timeColumn)});
    ConstantSP latest = call(heap, "date", {call(heap, "max", {times})});
    // A window reaching back before the first day of year 1 keeps every row: no date is that early.
    constexpr long long FIRST_DAY = -719162;  // 0001.01.01, in days from 1970.01.01
    if (static_cast<long long>(latest->getInt()) - computation.windowSize < FIRST_DAY) {
        computation.history = input;
        return;
    }
    ConstantSP from = call(heap, "temporalAdd", {latest, new Int(-computation.windowSize), new String("d")});
    ConstantSP where = parsed(heap, computation.timeColumn + " ge " + from->getString());
    ConstantSP query = call(heap, "sql", {call(heap, "sqlCol", {new String("*")}), input, where});
    computation.history = asType<Table>(call(heap, "eval", {query}));
}

}  // namespace BacktestPlugin
}  // namespace hcx
