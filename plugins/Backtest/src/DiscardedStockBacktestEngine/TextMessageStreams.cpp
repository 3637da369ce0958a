// The stock feed's text message streams (dataType 0). A batch is a table of messages: time,
// type, text and symbol, read by position. With a frequency, entrust and trade messages collect
// per exchange and a period closes every `frequency` ms: its ticks are replayed into the
// simulator and delivered, then the simulator's snapshot of the books they touched. Without one,
// ticks and exchange snapshots come together and are cut into groups by kind and timestamp.
#include <algorithm>
#include <string>
#include <vector>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "Engine/QuotationLoopSupport.h"
#include "StockTick/TextStreamSteps.h"
#include "StockTick/TickGrouping.h"
#include "StockTick/TickRows.h"
#include "StockTick/XshePrevCloses.h"
#include "backtest/QuotationChecks.h"
#include "backtest/StockFeedEngine.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/TextColumnNul.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int BLOCK = 1024;

// One chunk of the message columns.
struct MessageChunk {
    long long timeBuf[BLOCK];
    char* typeBuf[BLOCK];
    char* textBuf[BLOCK];
    char* symbolBuf[BLOCK];
    const long long* times = nullptr;
    char* const* types = nullptr;
    char* const* texts = nullptr;
    char* const* symbols = nullptr;
};

class MessageReader {
public:
    explicit MessageReader(const TableSP& table) : rows_(table->rows()) {
        bool fits = table->columns() >= 4;
        for (int c = 0; fits && c < 4; ++c) {
            const DATA_TYPE type = table->getColumnType(c);
            const bool text = type == DT_STRING || type == DT_SYMBOL;
            const DATA_CATEGORY category = Util::getCategory(type);
            fits = c == 0 ? category == TEMPORAL || category == INTEGRAL : text;
        }
        if (!fits) {
            throw RuntimeException(PREFIX +
                                   "The messages of data type 0 need the columns time, type, text and symbol, in this "
                                   "order.");
        }
        for (int c = 0; c < 4; ++c) columns_[c] = table->getColumn(c);
        refuseTextsHoldingNul(table);
    }
    INDEX rows() const { return rows_; }
    int read(INDEX start, MessageChunk& chunk) const {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, rows_ - start));
        chunk.times = columns_[0]->getLongConst(start, count, chunk.timeBuf);
        chunk.types = columns_[1]->getStringConst(start, count, chunk.typeBuf);
        chunk.texts = columns_[2]->getStringConst(start, count, chunk.textBuf);
        chunk.symbols = columns_[3]->getStringConst(start, count, chunk.symbolBuf);
        return count;
    }

private:
    // A type and a text are read as C strings: one holding a NUL would run as its head ("entrust\0x"
    // as an entrust, a last field "1\0x" as 1). Refused before any message runs.
    static void refuseTextsHoldingNul(const TableSP& table) {
        for (int c : {1, 2}) {
            const Util::TextHoldingNul found = Util::firstTextHoldingNul(table->getColumn(c));
            if (found.row < 0) continue;
            throw RuntimeException(PREFIX + "The message column " + table->getColumnName(c) + " at row " +
                                   std::to_string(found.row) + " (" + table->getColumn(3)->getString(found.row) +
                                   "): " + Util::nulInText(found.text, c == 1 ? "type" : "message"));
        }
    }

    INDEX rows_;
    ConstantSP columns_[4];
};

// The snapshot indicators' values joined to a simulator snapshot table: a new table, or each
// row dictionary given the values of its row.
ConstantSP snapshotMessage(const TableSP& snapshot, const TableSP& indicators, bool asTable) {
    if (indicators.isNull()) {
        if (asTable) return snapshot;
    } else if (indicators->rows() != snapshot->rows()) {
        throw RuntimeException(PREFIX + "Wrong indicator size.");
    }
    if (asTable) {
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (INDEX c = 0; c < snapshot->columns(); ++c) {
            names.push_back(snapshot->getColumnName(static_cast<int>(c)));
            columns.push_back(snapshot->getColumn(static_cast<int>(c)));
        }
        for (INDEX c = 1; c < indicators->columns(); ++c) {
            names.push_back(indicators->getColumnName(static_cast<int>(c)));
            columns.push_back(indicators->getColumn(static_cast<int>(c))->getValue());
        }
        return Util::createTable(names, columns);
    }
    DictionarySP dict(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    ConstantSP symbols = snapshot->getColumn(0);
    for (INDEX r = 0; r < snapshot->rows(); ++r) {
        ConstantSP row = snapshot->get(r);
        if (!indicators.isNull()) {
            Dictionary& fields = static_cast<Dictionary&>(*row);
            for (INDEX c = 1; c < indicators->columns(); ++c) {
                fields.set(indicators->getColumnName(static_cast<int>(c)),
                           indicators->getColumn(static_cast<int>(c))->get(r));
            }
        }
        dict->set(symbols->getString(r), row);
    }
    return dict;
}

// The message's exchange; false when the universe or the backtest window leaves the message out.
// A zero time is refused.
bool takeMessage(const StockFeedEngine& engine, const std::string& symbol, long long time, bool& xshg) {
    xshg = isXSHGSymbol(symbol, true);
    if (!engine.universe.empty() && engine.universe.count(symbol) == 0) return false;
    checkTickTimestampNotZero(time);
    return time >= engine.windowStartTime && time <= engine.windowEndTime;
}

bool isEmptyMessage(const ConstantSP& message) {
    return message->isTable() ? message->rows() == 0 : message->size() == 0;
}

// Each message's type (what the stream takes) and its symbol's exchange, over the whole table before
// any message runs; a refusal keeps the loop's own text and names the row and its symbol.
void checkMessageKindsAndVenues(const MessageReader& reader, bool frequencyStream) {
    MessageChunk chunk;
    std::string checked = "END";  // the last symbol found sound
    for (INDEX start = 0; start < reader.rows(); start += BLOCK) {
        const int count = reader.read(start, chunk);
        for (int i = 0; i < count; ++i) {
            const char* symbol = chunk.symbols[i];
            try {
                const TextMessageKind kind = frequencyStream ? frequencyStreamMessageKind(chunk.types[i])
                                                             : combinedStreamMessageKind(chunk.types[i]);
                if (kind == TextMessageKind::end) return;
                if (checked != symbol) {
                    isXSHGSymbol(symbol, true);
                    checked = symbol;
                }
            } catch (const RuntimeException& error) {
                std::string text = error.what();
                if (text.rfind(PREFIX, 0) == 0) text.erase(0, PREFIX.size());
                if (!text.empty() && text.back() != '.') text += '.';  // "Wrong msgType: Snapshot" ends a sentence too
                throw RuntimeException(PREFIX + text + " At row " + std::to_string(start + i) + " (" + symbol + ").");
            }
        }
    }
}

}  // namespace

// The order of the messages through the engine's one order check: times that never go back (across
// calls too), the END row last, no zero or empty time, every row with its symbol.
void StockFeedEngine::checkTextMessageOrder(const TableSP& table) {
    quotationOrder.setRules(quotationOrderRules());
    QuotationWindow window;
    window.start = windowStartTime;
    window.end = windowEndTime;
    quotationOrder.check(table->getColumn(3), table->getColumn(0), window);
}

void StockFeedEngine::handleTickQuotationMsg(Heap* heap, const TableSP& table) {
    TextStreamState& state = *textStreams;
    setXSHEPrevPrice(heap, stockEngine.xsheEngine, config.prevClosePrice,
                     prevCloseDateAtBatchStart(currentTradeDate, config.startDate));
    MessageReader reader(table);
    checkMessageKindsAndVenues(reader, /*frequencyStream=*/true);
    checkTextMessageOrder(table);
    checkTextMessageFields(heap, table, quotationPriceLimit());
    MessageChunk chunk;
    const long long frequency = config.frequency;
    for (INDEX start = 0; start < reader.rows(); start += BLOCK) {
        const int count = reader.read(start, chunk);
        for (int i = 0; i < count; ++i) {
            if (frequencyStreamMessageKind(chunk.types[i]) == TextMessageKind::end) {
                endTextStreams(heap);
                return;
            }
            const long long time = chunk.times[i];
            bool xshg;
            if (!takeMessage(*this, chunk.symbols[i], time, xshg)) continue;
            const std::string symbol = chunk.symbols[i];
            const long long period = tickPeriod(time, frequency);
            checkTickPeriodIncreases(period, state.period);
            const int day = quotationDateOf(time);
            const bool hadLastTime = state.lastTime != 0;
            const bool newDay = !hadLastTime || day != quotationDateOf(state.lastTime);
            // A new day closes the open period too: no period holds the messages of two days.
            if (period > state.period || (newDay && hadLastTime)) {
                // A period handed on already (a settlement the strategy triggered) is not again.
                if (state.periodHeld || !hadLastTime) handleTickOnFrequency(heap, state.period);
                state.period = period;
            }
            state.periodSymbols.touch(xshg, symbol);
            state.periodHeld = true;
            if (newDay) {
                if (hadLastTime) closeTextDay(heap, day);
                openTextDay(heap, day, time);
            }
            state.ticks(xshg).appendCombineQuotation(chunk.texts[i]);
            state.lastTime = time;
            setTextStreamTime(time);
        }
    }
}

void StockFeedEngine::handleTickOnFrequency(Heap* heap, long long period) {
    textStreams->periodHeld = false;
    flushTextTicks(heap);
    TableSP snapshot = textStreams->periodSymbols.getPeriodSnapshot(heap, stockEngine.xshgEngine,
                                                                    stockEngine.xsheEngine,
                                                                    tickPeriodStamp(period, config.frequency, textStreams->lastTime));
    for (const TableSP& output : stockEngine.bookOutputs) output->clear();
    const IndicatorEngine& indicator = indicatorInfo.record(IndicatorKind::snapshot);
    TableSP indicators;
    if (!indicator.streamEngine.isNull() && !indicator.streamEngine->isNothing()) {
        if (snapshot->rows() > 0) appendTable(asType<Table>(indicator.streamEngine), snapshot);
        indicators = indicator.outputTable;
    }
    ConstantSP message = snapshotMessage(snapshot, indicators, config.msgAsTable);
    if (!indicators.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::snapshot));
    updateStockLastPrice(message, true, false);
    // Called for every closed period, also when it touched no book.
    std::vector<ConstantSP> args{context, message, voidIndicator};
    callCallback(heap, functions.onSnapshot, args);
}

void StockFeedEngine::handleCombineQuotationMsg(Heap* heap, const TableSP& table) {
    TextStreamState& state = *textStreams;
    setXSHEPrevPrice(heap, stockEngine.xsheEngine, config.prevClosePrice,
                     prevCloseDateAtBatchStart(currentTradeDate, config.startDate));
    MessageReader reader(table);
    checkMessageKindsAndVenues(reader, /*frequencyStream=*/false);
    checkTextMessageOrder(table);
    checkTextMessageFields(heap, table, quotationPriceLimit());
    MessageChunk chunk;
    CombinedStreamGrouping grouping(state.inSnapshotRun, state.lastTime);
    for (INDEX start = 0; start < reader.rows(); start += BLOCK) {
        const int count = reader.read(start, chunk);
        for (int i = 0; i < count; ++i) {
            const std::string type = chunk.types[i];
            if (type == "END") {
                endTextStreams(heap);
                return;
            }
            const long long time = chunk.times[i];
            bool xshg;
            if (!takeMessage(*this, chunk.symbols[i], time, xshg)) continue;
            const TextMessageKind kind = combinedStreamMessageKind(type);
            const CombinedStreamStep step = grouping.onMessage(kind, time);
            if (step.newDay) {
                if (step.hadLastTime) {
                    // The day ends with its own ticks and snapshots delivered, then it is settled.
                    flushTextTicks(heap);
                    handleSnapshot(heap);
                    closeTextDay(heap, step.day);
                }
                openTextDay(heap, step.day, time);
            }
            if (step.flushTicks) flushTextTicks(heap);
            if (step.deliverSnapshots) handleSnapshot(heap);
            if (kind == TextMessageKind::snapshot) {
                state.snapshots.appendCombineQuotation(chunk.texts[i]);
            } else {
                state.ticks(xshg).appendCombineQuotation(chunk.texts[i]);
            }
            setTextStreamTime(time);
        }
    }
}

void StockFeedEngine::handOnHeldTextMessages(Heap* heap) {
    if (config.combineQuotation) {
        // The day's ticks, then its snapshots.
        flushTextTicks(heap);
        handleSnapshot(heap);
        return;
    }
    // The run's first message closes the empty period before it: so does an end before any message.
    const TextStreamState& state = *textStreams;
    if (state.periodHeld || state.lastTime == 0) handleTickOnFrequency(heap, state.period);
}

void StockFeedEngine::endTextStreams(Heap* heap) {
    // Running, as under an append: the callbacks of the last quotes may send orders.
    RunningGuard running(*this);
    setEnd(false, "");
    handOnHeldTextMessages(heap);
    AccountEngine::appendEndMarker(heap);
}

void StockFeedEngine::appendEndMarker(Heap* heap) {
    if (textStreams) {
        endTextStreams(heap);
    } else {
        AccountEngine::appendEndMarker(heap);
    }
}

void StockFeedEngine::handOnHeldBackQuotations(Heap* heap) {
    if (!textStreams) {
        AccountEngine::handOnHeldBackQuotations(heap);
        return;
    }
    RunningGuard running(*this);
    handOnHeldTextMessages(heap);
}

void StockFeedEngine::handleSnapshot(Heap* heap) {
    QuotationHandler& handler = textStreams->snapshots;
    if (handler.size() == 0) return;
    IndicatorEngine& indicator = indicatorInfo.record(IndicatorKind::snapshot);
    const bool withIndicators = !indicator.streamEngine.isNull() && !indicator.streamEngine->isNothing();
    ConstantSP message;
    if (withIndicators) {
        appendTable(asType<Table>(indicator.streamEngine), handler.getTable());
        message = config.msgAsTable ? ConstantSP(handler.getSnapshotBarTableWithIndicator(indicator.outputTable))
                                    : handler.getSnapshotBarDictWithIndicator(indicator.outputTable);
        clearOutPutTable(indicator);
    } else {
        message = config.msgAsTable ? ConstantSP(handler.getTable()) : handler.getDict();
    }
    if (isEmptyMessage(message)) return;
    updateStockLastPrice(message, false, false);
    std::vector<ConstantSP> args{context, message, voidIndicator};
    callCallback(heap, functions.onSnapshot, args);
    handler.clear();
}

}  // namespace BacktestPlugin
}  // namespace hcx
