// The credit engine's construction: the margin reference data and its date sets, the XSHG calendar
// the credit walk opens and, in JIT mode, the compiled strategy's classes; the stock feed builds
// the rest (quotation schema, order table, trade details, the "marginContext" context, the
// simulator engine "<name>_backtest").
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestConstants.h"
#include "backtest/EngineFunctions.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The three date-set columns among the ten reference columns.
constexpr int MARGINABLE = 4;
constexpr int ELIGIBLE_FOR_MARGIN_TRADING = 8;
constexpr int ELIGIBLE_FOR_LENDING = 9;
constexpr int FLAG_COLUMNS[] = {MARGINABLE, ELIGIBLE_FOR_MARGIN_TRADING, ELIGIBLE_FOR_LENDING};
// The ratios collateral and credit are multiplied by; 0 means "not taken". Every position of the
// symbol reads them on the row's date, so a missing one would stop the run long after the table
// was given.
constexpr int MULTIPLYING_COLUMNS[] = {5, 6, 7};

DictionarySP rowAsDictionary(const std::vector<ConstantSP>& columns, int row) {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    const std::vector<std::string>& names = marginSecurityReferenceNames;
    for (size_t c = 0; c < columns.size(); ++c) dict->set(names[c], columns[c]->get(row));
    return dict;
}

// A row is found by its symbol and its date: a row without one, or of a symbol no order can trade
// (no exchange, or another than the stock exchanges'), would be kept and never read.
void checkReferenceRowKeys(const std::string& symbol, const ConstantSP& dates, int row) {
    const std::string place = "row " + std::to_string(row);
    if (symbol.empty()) {
        throw RuntimeException(PREFIX + "Invalid security info: the symbol is empty at " + place +
                               ": a reference row needs its symbol.");
    }
    if (const char* refusal = stockVenueRefusal(symbol)) {
        throw RuntimeException(PREFIX + "Invalid security info: " + refusal + " At " + place + " (" + symbol +
                               "): no order on it can trade.");
    }
    if (dates->isNull(row)) {
        throw RuntimeException(PREFIX + "Invalid security info: tradeDate is empty at " + place + " (" + symbol +
                               "): a reference row needs its date.");
    }
}

// The settings the credit engine refuses, checked before the stock feed under it builds a
// simulator engine for a data type the credit account never takes.
const BacktestConfig& checkedMarginConfig(const BacktestConfig& config) {
    const int type = config.dataType;
    if (type != 1 && type != 3 && type != 4) {
        throw RuntimeException(PREFIX + "Invalid dataType for margin engine, only support 1, 3, 4.");
    }
    if (config.outputQueuePosition != 0) {
        throw RuntimeException(PREFIX + "Invalid config: not support outputQueuePosition in margin backtest.");
    }
    return config;
}

// A position of a symbol the reference has no row of could never be valued: its first quote would end
// the run. Both tables are given at creation, so it is refused there; a row holding nothing is kept.
void refuseUnreferencedPositions(const TableSP& positions, const DictionarySP& reference) {
    if (positions.isNull()) return;
    const std::string& table = initialPositionTable(Strategy::securityCreditAccount);
    const std::vector<ConstantSP> columns = initialPositionColumns(positions, Strategy::securityCreditAccount);
    const std::vector<std::string> names = requiredColumnNames(table);
    for (INDEX row = 0, rows = positions->rows(); row < rows; ++row) {
        const std::string symbol = columns[0]->getString(row);
        const ConstantSP days = reference->getMember(symbol);
        if (!days.isNull() && days->isDictionary()) continue;
        bool holds = false;
        for (size_t c = 1; c < names.size(); ++c) {
            const ReferenceColumn& column = declaredReferenceColumn(table, names[c]);
            if (column.type == DT_LONG && columns[c]->getLong(row) > 0) holds = true;
        }
        if (!holds) continue;
        refuseReferenceCellAs(table, declaredReferenceColumn(table, "symbol"), symbol, row, ConstantSP(),
                              "a symbol the credit reference holds a row of");
    }
}

}  // namespace

MarginTradingEngine::MarginTradingEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                         const ConstantSP& reference)
    : StockFeedEngine(heap, name, checkedMarginConfig(givenConfig), "marginContext") {
    marginTradingInfo = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    if (reference.isNull() || !reference->isTable()) {
        throw RuntimeException(PREFIX + "Invalid security info: can't get column symbol.");
    }
    warnUnreadReferenceColumns(asType<Table>(reference), "credit reference", "securityCreditAccount engine");
    const std::vector<ConstantSP> columns = sortSecuRefTb(asType<Table>(reference), "credit reference",
                                                          marginSecurityReferenceNames);
    loadReference(columns, true);
    refuseUnreferencedPositions(config.initialPosition, marginTradingInfo);
    loadCalendar(heap);
    if (config.jit) prepareMarginJIT();
}

SmartPointer<BacktestEngine> createMarginTradingEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new MarginTradingEngine(heap, name, config, reference));
}

void MarginTradingEngine::loadReference(const std::vector<ConstantSP>& columns, bool fromConstruction) {
    const int rows = static_cast<int>(columns[0]->size());
    // Checked whole before any row is taken: a refused update changes nothing.
    std::vector<ReferenceRange> ranges;
    for (int c : MULTIPLYING_COLUMNS) {
        const ReferenceColumn& column = declaredReferenceColumn("credit reference", marginSecurityReferenceNames[c]);
        checkShareColumn("credit reference", column, columns[c], columns[0]);
        ranges.push_back(rangeOfColumn(column));
    }
    // Two rows of a symbol and date in one table would leave the outcome to their order.
    std::unordered_map<std::string, std::unordered_map<int, int>> rowOfDay;
    for (int row = 0; row < rows; ++row) {
        const std::string symbol = columns[0]->getString(row);
        checkReferenceRowKeys(symbol, columns[1], row);
        const auto [first, added] = rowOfDay[symbol].emplace(columns[1]->getInt(row), row);
        if (!added) {
            throw RuntimeException(PREFIX + "Invalid security info: rows " + std::to_string(first->second) + " and " +
                                   std::to_string(row) + " are both of " + symbol + " on " +
                                   columns[1]->getString(row) + ": a table holds one row per symbol and trading day.");
        }
        try {
            for (size_t k = 0; k < ranges.size(); ++k) {
                const int c = MULTIPLYING_COLUMNS[k];
                checkReferenceCell(symbol, marginSecurityReferenceNames[c], columns[c], row, ranges[k]);
            }
            for (int c : FLAG_COLUMNS) checkReferenceFlag(symbol, marginSecurityReferenceNames[c], columns[c], row);
        } catch (const RuntimeException& refusal) {
            // A symbol has a row per date: the note says which row the text's symbol is.
            throw hcxplugin::NotedRefusal(refusal.getMessage(), "Invalid credit reference: row " + std::to_string(row) +
                                                                    " (" + symbol + " on " +
                                                                    columns[1]->getString(row) + ").");
        }
    }
    // An update's warnings (columns it does not read) are shown before any row is kept: one turned
    // into an error leaves the reference as it was.
    if (!fromConstruction) hcxplugin::showKeptKeysNow();
    for (int row = 0; row < rows; ++row) {
        const std::string symbol = columns[0]->getString(row);
        ConstantSP days = marginTradingInfo->getMember(symbol);
        if (days.isNull() || !days->isDictionary()) {
            days = Util::createDictionary(DT_INT, nullptr, DT_ANY, nullptr);
            marginTradingInfo->set(symbol, days);
        }
        const int date = columns[1]->getInt(row);
        days->set(ConstantSP(new Int(date)), ConstantSP(rowAsDictionary(columns, row)));
        if (fromConstruction) continue;
        // A later row for a date replaces the earlier one whole: a flag it sets false is withdrawn.
        auto mark = [&](SymbolDates& dates, int column) {
            if (columns[column]->getBool(row) == 1) {
                dates[symbol].insert(date);
                return;
            }
            auto held = dates.find(symbol);
            if (held != dates.end()) held->second.erase(date);
        };
        mark(marginableDates, MARGINABLE);
        mark(marginTradingDates, ELIGIBLE_FOR_MARGIN_TRADING);
        mark(secuLendingDates, ELIGIBLE_FOR_LENDING);
    }
    if (!fromConstruction) return;
    // The stored rows decide: the last row of a symbol and date is the one read.
    static const std::pair<const char*, SymbolDates MarginTradingEngine::*> SETS[] = {
        {"marginable", &MarginTradingEngine::marginableDates},
        {"eligibleForMarginTrading", &MarginTradingEngine::marginTradingDates},
        {"eligibleForLending", &MarginTradingEngine::secuLendingDates}};
    ConstantSP symbols = marginTradingInfo->keys();
    for (INDEX s = 0; s < symbols->size(); ++s) {
        const std::string symbol = symbols->getString(s);
        ConstantSP days = marginTradingInfo->getMember(symbol);
        ConstantSP dates = days->keys();
        for (INDEX d = 0; d < dates->size(); ++d) {
            ConstantSP day = days->getMember(dates->get(d));
            for (const auto& [column, set] : SETS) {
                ConstantSP value = day->getMember(column);
                if (value.isNull() || value->getType() != DT_BOOL || value->isNull()) {
                    throw RuntimeException(PREFIX + "Fail to init margin trading info table.");
                }
                if (value->getBool()) (this->*set)[symbol].insert(dates->getInt(d));
            }
        }
    }
}

void MarginTradingEngine::setSecurityReferenceData(const TableSP& table) {
    warnUnreadReferenceColumns(table, "credit reference", "securityCreditAccount engine");
    loadReference(sortSecuRefTb(table, "credit reference", marginSecurityReferenceNames), false);
    securityReferencePending = true;
}

void MarginTradingEngine::loadCalendar(Heap* heap) {
    std::vector<ConstantSP> args{ConstantSP(new String("XSHG")), ConstantSP(new Date(config.startDate)),
                                 ConstantSP(new Date(config.endDate))};
    ConstantSP days = callServerFunc(heap, "getMarketCalendar", args);
    if (days.isNull() || !days->isVector() || days->getType() != DT_DATE) {
        throw RuntimeException(PREFIX + "Fail to get CFFEX market trading days.");
    }
    tradeDays = VectorSP(static_cast<Vector*>(days.get()));
}

int MarginTradingEngine::orderDate() const {
    if (currentTradeDate != 0) return currentTradeDate;
    if (!tradeDays.isNull() && tradeDays->size() > 0) return tradeDays->getInt(0);
    return config.startDate;
}

bool MarginTradingEngine::marked(const SymbolDates& dates, const std::string& symbol, int date) {
    auto it = dates.find(symbol);
    return it != dates.end() && it->second.count(date) != 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
