// The stock feed's tick-by-tick loop (dataType 5 and 6): each appended batch walked in time
// order, cut into groups by frequency period or timestamp and by trading day; every entrust and
// trade row replayed into the order book of its exchange before the strategy sees its group, the
// snapshot rows setting last prices and limits, and the rows at a batch's end carried to the next.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "backtest/QuotationChecks.h"
#include "backtest/StockFeedEngine.h"
#include "StockPriceRange.h"
#include "Engine/QuotationLoopSupport.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/SymbolBase.h"
#include "hcx/Vector.h"
#include "mes/HqTickOrderInfo.h"
#include "mes/MatchingEngineImp.h"
#include "StockTick/CarriedTickRows.h"
#include "StockTick/TickGrouping.h"
#include "StockTick/TickRows.h"
#include "StockTick/XshePrevCloses.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int ENTRUST = 0;
constexpr int TRADE = 1;
constexpr int SNAPSHOT = 2;

// Whether a tick record's codes are what the loop takes (as checkTickSourceType,
// checkTickSymbolSource and checkTickOrderType, which give the texts). `venue` is the exchange the
// symbol names (0 Shanghai, 1 Shenzhen, -1 neither): a record is replayed into the book of its
// symbolSource, where no order for its symbol would meet it if the two differed. Shanghai's book
// keeps limit orders only (`limitOnlyShanghai`: the records reach the simulator).
bool tickCodesTaken(int kind, int source, int orderType, int venue, bool snapshots, bool limitOnlyShanghai) {
    const bool sourceTaken = (source == 0 || source == 1) && (venue < 0 || venue == source);
    switch (kind) {
        case 0:
            return sourceTaken && (orderType == 2 || orderType == 10 ||
                                   ((orderType == 1 || orderType == 3) && !(limitOnlyShanghai && source == 0)));
        case 1: return sourceTaken && (orderType == 0 || orderType == 1);
        case 2: return snapshots;
        default: return false;
    }
}

// The exchange a symbol's suffix names: 0 for ".XSHG", 1 for ".XSHE", -1 for anything else.
int tickSymbolVenue(const HalcyraString* symbol) {
    if (symbol == nullptr || symbol->size() < 5) return -1;
    const char* end = symbol->data() + symbol->size();
    if (end[-5] != '.' || std::memcmp(end - 4, "XSH", 3) != 0) return -1;
    return end[-1] == 'G' ? 0 : end[-1] == 'E' ? 1 : -1;
}

// The exchange each row's symbol names: through a table of the codes of a SYMBOL column (each
// symbol looked at once), else from each row's text.
class TickSymbolVenues {
public:
    explicit TickSymbolVenues(const ConstantSP& symbols) : symbols_(symbols), names_(Util::BUF_SIZE) {
        const auto* vector = symbols->getType() == DT_SYMBOL ? dynamic_cast<const Vector*>(symbols.get()) : nullptr;
        const SymbolBaseSP base = vector != nullptr ? vector->getSymbolBase() : SymbolBaseSP();
        if (base.isNull()) return;
        byCode_.resize(static_cast<std::size_t>(base->size()));
        for (int code = 0; code < base->size(); ++code) byCode_[code] = tickSymbolVenue(&base->getString(code));
        coded_ = true;
    }
    void read(INDEX start, int count, int* venues) {
        if (coded_) {
            const int* codes = symbols_->getIntConst(start, count, venues);
            const int known = static_cast<int>(byCode_.size());
            for (int i = 0; i < count; ++i) {
                const int code = codes[i];
                venues[i] = code >= 0 && code < known ? byCode_[code] : -1;
            }
            return;
        }
        HalcyraString* const* names = symbols_->getStringConst(start, count, names_.data());
        for (int i = 0; i < count; ++i) venues[i] = tickSymbolVenue(names[i]);
    }

private:
    ConstantSP symbols_;
    bool coded_ = false;
    std::vector<signed char> byCode_;
    std::vector<HalcyraString*> names_;
};

const char* const SYMBOL_SOURCE_OF_ANOTHER_EXCHANGE =
    "The symbolSource of a tick record must be the exchange its symbol names (0 for .XSHG, 1 for .XSHE).";
const char* const XSHG_LIMIT_ORDERS_ONLY = "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)";

}  // namespace

void StockFeedEngine::checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) {
    if (!profile.quotation.isTickRows()) return;
    for (const char* name : {"sourceType", "symbolSource", "orderType"})
        if (!table->contain(name) || table->getColumnType(table->getColumnIndex(name)) != DT_INT) return;
    const ConstantSP quantities = table->contain("qty") ? table->getColumn("qty") : ConstantSP();
    const ConstantSP prices = table->contain("price") ? table->getColumn("price") : ConstantSP();
    // The order numbers a record rests under or names, checked as the simulator checks its tick tables.
    const bool withNumbers = table->contain("buyNo") && table->contain("sellNo") && table->contain("direction") &&
                             table->contain("seqNum");
    const ConstantSP buyNos = withNumbers ? table->getColumn("buyNo") : ConstantSP();
    const ConstantSP sellNos = withNumbers ? table->getColumn("sellNo") : ConstantSP();
    const ConstantSP directions = withNumbers ? table->getColumn("direction") : ConstantSP();
    const ConstantSP seqNums = withNumbers ? table->getColumn("seqNum") : ConstantSP();
    const ConstantSP kinds = table->getColumn("sourceType");
    const ConstantSP sources = table->getColumn("symbolSource");
    const ConstantSP orderTypes = table->getColumn("orderType");
    const bool snapshots = config.dataType == 6;
    const bool limitOnlyShanghai = !isMatchingMode3;
    const INDEX rows = table->rows();
    std::vector<int> kindBuffer(Util::BUF_SIZE), sourceBuffer(Util::BUF_SIZE), orderBuffer(Util::BUF_SIZE);
    std::vector<int> venues(Util::BUF_SIZE);
    std::vector<long long> qtyBuffer(quantities.isNull() ? 0 : Util::BUF_SIZE);
    std::vector<double> priceBuffer(prices.isNull() ? 0 : Util::BUF_SIZE);
    const std::size_t numberBufferSize = withNumbers ? Util::BUF_SIZE : 0;
    std::vector<long long> buyBuffer(numberBufferSize), sellBuffer(numberBufferSize), seqBuffer(numberBufferSize);
    std::vector<int> directionBuffer(numberBufferSize);
    TickSymbolVenues symbolVenues(colMap.symbolColumn);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const int* k = kinds->getIntConst(start, count, kindBuffer.data());
        const int* s = sources->getIntConst(start, count, sourceBuffer.data());
        const int* o = orderTypes->getIntConst(start, count, orderBuffer.data());
        symbolVenues.read(start, count, venues.data());
        const long long* q = quantities.isNull() ? nullptr : quantities->getLongConst(start, count, qtyBuffer.data());
        const double* p = prices.isNull() ? nullptr : prices->getDoubleConst(start, count, priceBuffer.data());
        const long long* b = withNumbers ? buyNos->getLongConst(start, count, buyBuffer.data()) : nullptr;
        const long long* sn = withNumbers ? sellNos->getLongConst(start, count, sellBuffer.data()) : nullptr;
        const int* d = withNumbers ? directions->getIntConst(start, count, directionBuffer.data()) : nullptr;
        const long long* seq = withNumbers ? seqNums->getLongConst(start, count, seqBuffer.data()) : nullptr;
        const auto lackedNumber = [&](int i) {
            return withNumbers ? MatchingEnginePlugin::recordNumberLack(k[i], o[i], d[i], b[i], sn[i], seq[i])
                               : MatchingEnginePlugin::RecordNumberLack::none;
        };
        bool bad = false;
        for (int i = 0; i < count; ++i) bad |= !tickCodesTaken(k[i], s[i], o[i], venues[i], snapshots, limitOnlyShanghai);
        if (q != nullptr)
            for (int i = 0; i < count; ++i) bad |= !MatchingEnginePlugin::tickRecordQtyTaken(k[i], o[i], q[i]);
        if (p != nullptr)
            for (int i = 0; i < count; ++i) bad |= !MatchingEnginePlugin::tickRecordPriceTaken(k[i], o[i], p[i]);
        if (withNumbers)
            for (int i = 0; i < count; ++i) bad |= lackedNumber(i) != MatchingEnginePlugin::RecordNumberLack::none;
        if (!bad) continue;
        for (int i = 0; i < count; ++i) {
            const bool codesTaken = tickCodesTaken(k[i], s[i], o[i], venues[i], snapshots, limitOnlyShanghai);
            const bool qtyTaken = q == nullptr || MatchingEnginePlugin::tickRecordQtyTaken(k[i], o[i], q[i]);
            const bool priceTaken = p == nullptr || MatchingEnginePlugin::tickRecordPriceTaken(k[i], o[i], p[i]);
            const MatchingEnginePlugin::RecordNumberLack lack = lackedNumber(i);
            if (codesTaken && qtyTaken && priceTaken && lack == MatchingEnginePlugin::RecordNumberLack::none) continue;
            const INDEX row = start + i;
            const std::string symbol = symbolAt(colMap.symbolColumn, row);
            if (isEndSymbol(symbol)) continue;
            if (codesTaken) {
                const std::string place = " At row " + std::to_string(row) + " (" + symbol + ")";
                MatchingEnginePlugin::RecordNumbers numbers;
                if (withNumbers) numbers = {d[i], b[i], sn[i], seq[i]};
                throw RuntimeException(PREFIX + MatchingEnginePlugin::recordFieldRefusal(
                                                    k[i], o[i], q == nullptr ? nullptr : &q[i],
                                                    p == nullptr ? nullptr : &p[i], withNumbers ? &numbers : nullptr,
                                                    place, {"qty", "price", {"buyNo", "sellNo", "seqNum"}}));
            }
            // The loop's own check gives the text; the refusal adds the row, its symbol and the value.
            const char* column = "sourceType";
            int value = k[i];
            std::string text;
            try {
                const TickRowKind kind = checkTickSourceType(k[i], config.dataType);
                column = "symbolSource";
                value = s[i];
                checkTickSymbolSource(s[i]);
                if (venues[i] >= 0 && venues[i] != s[i]) {
                    text = PREFIX + SYMBOL_SOURCE_OF_ANOTHER_EXCHANGE;
                } else {
                    column = "orderType";
                    value = o[i];
                    checkTickOrderType(kind, o[i]);
                    text = PREFIX + XSHG_LIMIT_ORDERS_ONLY;  // what is left: a market order record of Shanghai
                }
            } catch (const RuntimeException& error) {
                text = error.what();
            }
            if (text.back() != '.') text += '.';
            throw RuntimeException(text + " At row " + std::to_string(row) + " (" + symbol + ") " + column + " is " +
                                   (value == NULL_INT ? std::string("empty") : std::to_string(value)) + ".");
        }
    }
}

void StockFeedEngine::handleTickMsg(Heap* heap, const TableSP& table, int& cachedEnd, long long& bucket) {
    RunningGuard running(*this);
    callbackHeap = heap;
    QuotationBatch batch;
    prepareBatch(heap, table, batch);
    // The carried rows of each kind: entrust and trade, and the exchange snapshots of dataType 6.
    const int kinds = profile.quotation.tickSnapshots ? 3 : 2;
    for (int k = 0; k < kinds; ++k) {
        if (tickIndex.tickTails[k].isNull()) tickIndex.tickTails[k] = getEmptyQuotationSchema(table);
    }
    xshgTickEngine_ = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(stockEngine.xshgEngine.get());
    xsheTickEngine_ = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(stockEngine.xsheEngine.get());
    // The engines may be others than the last batch's.
    xshgTickRecords_.forgetBooks();
    xsheTickRecords_.forgetBooks();
    if (xshgTickEngine_ == nullptr || xsheTickEngine_ == nullptr) {
        throw RuntimeException("[PLUGIN::BACKTEST] The tick simulator engines are missing.");
    }
    // A later batch keeps the closes of the day it is in, not those of the start date.
    setXSHEPrevPrice(heap, stockEngine.xsheEngine, config.prevClosePrice,
                     prevCloseDateAtBatchStart(currentTradeDate, config.startDate));
    const bool frequencyMode = profile.quotation.periodTicks;
    TickGrouping grouping(config.dataType, config.frequency, bucket, lastQuotationTime);
    for (int offset = 0; offset < batch.rowCount; offset += CHUNK_ROWS) {
        const int rows = std::min(batch.rowCount - offset, CHUNK_ROWS);
        readChunk(batch, offset, rows);
        for (int i = 0; i < rows; ++i) {
            const int row = offset + i;
            const long long t = buffers->timestamps[i];
            dayAheadInBatch_ = isEndSymbol(buffers->symbols[i]) ? 0 : quotationDateOf(t);
            if (isEndSymbol(buffers->symbols[i])) {
                if (!endRowHandsOnOnly_) setEnd(false, "");
                const int last = batch.end == -1 ? row : batch.end;
                updateTickQuotation(heap, frequencyMode, table, batch.start, last, frequencyMode ? bucket : 0, false);
                if (endRowHandsOnOnly_) return;
                settleAtEnd(heap);
                finalize(heap, batch.finalizeArgs);
                return;
            }
            checkTickTimestampNotZero(t);
            if (handleQuotationTime(row, t, batch, cachedEnd)) continue;
            const TickGroupStep step = grouping.onRow(t);
            // The rows before this one close (a group, a day) at their own time, not at this row's.
            if (step.hadLastTime) lastQuotationTime = step.previousTime;
            if (step.closeGroup) {
                updateTickQuotation(heap, frequencyMode, table, batch.start, row, step.closedPeriod, false);
            }
            if (step.newDay) {
                if (step.hadLastTime) {
                    handleAfterTrade(heap, false);
                    updateAllDates(step.day);
                }
                lastQuotationTime = t;
                const int previousDate = currentTradeDate;
                currentTradeDate = step.day;
                lastQuotationDate = step.day;
                initBottomPositionHelper(heap);
                openValuationDay();
                setXSHEPrevPrice(heap, stockEngine.xsheEngine, config.prevClosePrice, step.day);
                if (!config.stockDividend.isNull()) handleStockDiviend(previousDate);
                setTradeDate(step.day, batch.tradeDateSlot);
                setTradeTime(t, batch.tradeTimeSlot);
                beforeTrade(heap, step.day, t);
            }
            lastQuotationTime = t;
            noteQuoteTime(t);
            setTradeTime(t, batch.tradeTimeSlot);
        }
    }
    dayAheadInBatch_ = 0;
    handleUntriggeredQuotation(heap, table, batch.start, batch.end, batch.rowCount, false, true);
}

void StockFeedEngine::updateTickQuotation(Heap* heap, bool atFrequency, const TableSP& table, int& pushed,
                                              int end, long long bucket, bool untriggered) {
    prepareUpdateQuotation(pushed, end, source.chunkStart, source.chunkEnd);
    clearAllTickIndicatorComputeIndex();
    tickIndex.clear();
    if (updateQuotationHelper(heap, pushed, end, untriggered)) return;
    if (!isPlaceholderCallback(functions.onTick)) {
        IndicatorInfo& info = indicatorInfo;
        bool entrustTailUsed = false;
        bool tradeTailUsed = false;
        resetTickIndicatorComputeTb(info.record(IndicatorKind::tick).computation, false);
        resetTickIndicatorComputeTb(info.record(IndicatorKind::entrust).computation, false);
        TableSP entrustRows =
            selectTickRows(table, tickIndex.rowsByKind[ENTRUST], tickIndex.tickTails[ENTRUST], entrustTailUsed);
        handleTick(heap, entrustRows, true);
        resetTickIndicatorComputeTb(info.record(IndicatorKind::tick).computation, true);
        resetTickIndicatorComputeTb(info.record(IndicatorKind::trade).computation, false);
        TableSP tradeRows = selectTickRows(table, tickIndex.rowsByKind[TRADE], tickIndex.tickTails[TRADE], tradeTailUsed);
        handleTick(heap, tradeRows, false);
        if (entrustTailUsed) tickIndex.tickTails[ENTRUST]->clear();
        if (tradeTailUsed) tickIndex.tickTails[TRADE]->clear();
    }
    if (atFrequency) {
        // A period (p * frequency, (p + 1) * frequency] is stamped with its start, inside its day.
        const long long time = tickPeriodStamp(bucket, config.frequency, lastQuotationTime);
        TableSP xshg = touchedSymbols.getSnapshot(heap, stockEngine.xshgEngine, true, time);
        TableSP xshe = touchedSymbols.getSnapshot(heap, stockEngine.xsheEngine, false, time);
        for (const TableSP& output : stockEngine.bookOutputs) output->clear();
        updateTickLastPrice(xshg);
        updateTickLastPrice(xshe);
        handleTickSnapshot(heap, xshg, true);
        handleTickSnapshot(heap, xshe, true);
    } else {
        resetTickIndicatorComputeTb(indicatorInfo.record(IndicatorKind::snapshot).computation, false);
        bool snapshotTailUsed = false;
        TableSP snapshots =
            selectTickRows(table, tickIndex.rowsByKind[SNAPSHOT], tickIndex.tickTails[SNAPSHOT], snapshotTailUsed);
        handleTickSnapshot(heap, snapshots, false);
        if (snapshotTailUsed) tickIndex.tickTails[SNAPSHOT]->clear();
    }
    pushed = end;
}

void StockFeedEngine::sendTickRecords() {
    // The engines are apart: which goes first makes no difference. Each block is emptied however
    // its call ends, and the trades its records made are counted.
    TradeRecordsSettled settled{*this};
    if (!xshgTickRecords_.empty()) {
        try {
            xshgTickRecords_.sendTo(*xshgTickEngine_);
        } catch (...) {
            if (!xsheTickRecords_.empty()) xsheTickRecords_.sendTo(*xsheTickEngine_);
            throw;
        }
    }
    if (!xsheTickRecords_.empty()) xsheTickRecords_.sendTo(*xsheTickEngine_);
}

void StockFeedEngine::parseTickQuotationAndUpdateStatus(Heap* heap, int first, int end) {
    // The rows' records go to the simulator in one block per exchange, before the strategy or
    // anything else can look at the engines: before a snapshot row's limits and algorithm orders,
    // and when the rows end (also when a row raises, so that the rows before it are applied).
    struct CellsForgotten {
        StockFeedEngine& engine;
        ~CellsForgotten() {
            engine.xshgTickRecords_.forgetCells();
            engine.xsheTickRecords_.forgetCells();
        }
    } cells{*this};
    try {
        parseTickRows(heap, first, end);
    } catch (...) {
        sendTickRecords();
        throw;
    }
    sendTickRecords();
}

void StockFeedEngine::parseTickRows(Heap* heap, int first, int end) {
    const GeneralQuotationCache& cache = source.cache;
    const bool withOnTick = !isPlaceholderCallback(functions.onTick);
    const bool messages = !config.msgAsTable && !config.jit;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const HalcyraString* text = chunkSymbols_[r];
        symbol.assign(text->data(), text->size());
        if (!universe.empty() && universe.count(symbol) == 0) continue;
        const int batchRow = source.chunkStart + r;
        const TickRowKind kind = checkTickSourceType(source.sourceType[r], config.dataType);
        if (kind == TickRowKind::snapshot) {
            sendTickRecords();
            tickIndex.rowsByKind[SNAPSHOT]->appendInt(&batchRow, 1);
            appendIndicatorIdx(indicatorInfo.record(IndicatorKind::snapshot).computation, batchRow);
            if (messages) appendTickMsgHelper(tickMsgDicts[SNAPSHOT], symbol, r);
            if (config.jit) {
                jitField.tickMsgs[SNAPSHOT].appendStockTickSnapshot(source, symbol, batchRow, r, config.dataType);
            }
            const double lastPrice = cache.lastPrice[r];
            // A null last price is never a last price: the symbol keeps its previous one.
            if (isPrice(lastPrice)) takeQuotedLastPrice(symbol, lastPrice, true);
            if (isMatchingMode3) updatePriceTradeInfo(symbol, cache, r);
            const double up = isPrice(cache.upLimitPrice[r]) ? cache.upLimitPrice[r] : 0.0;
            const double down = isPrice(cache.downLimitPrice[r]) ? cache.downLimitPrice[r] : 0.0;
            // Whatever its exchange, the symbol gets the limits (and a handler) in both books.
            xshgTickEngine_->setLimitDataWithSymbol(symbol, up, down);
            xsheTickEngine_->setLimitDataWithSymbol(symbol, up, down);
            if (isPrice(lastPrice)) monitorAlgorithmOrder(heap, symbol, cache.timestamp[r], lastPrice);
            continue;
        }
        const bool xshg = checkTickSymbolSource(source.tickSymbolSource[r]);
        touchedSymbols.touch(xshg, symbol);
        checkTickOrderType(kind, source.orderType[r]);
        if (withOnTick) {
            const int k = kind == TickRowKind::entrust ? ENTRUST : TRADE;
            tickIndex.rowsByKind[k]->appendInt(&batchRow, 1);
            appendIndicatorIdx(
                indicatorInfo.record(k == ENTRUST ? IndicatorKind::entrust : IndicatorKind::trade).computation,
                batchRow);
            if (messages) appendTickMsgHelper(tickMsgDicts[k], symbol, r);
            if (config.jit) jitField.tickMsgs[k].appendStockTickSnapshot(source, symbol, batchRow, r, config.dataType);
        }
        if (isMatchingMode3) continue;
        TickRecordBlock& block = xshg ? xshgTickRecords_ : xsheTickRecords_;
        MatchingEnginePlugin::MatchingEngineImp& engine = xshg ? *xshgTickEngine_ : *xsheTickEngine_;
        const int symbolIndex = block.admit(text, symbol, engine);
        if (symbolIndex >= 0) {
            if (kind == TickRowKind::trade) noteTradeRecord(symbol, engine);
            block.add(symbolIndex, tickOrderRecord(source, r));
        } else {
            // The symbol's first record makes its book, which may refuse it: the records before it
            // go first, and it raises in its place.
            sendTickRecords();
            if (kind == TickRowKind::trade) noteTradeRecord(symbol, engine);
            MatchingEnginePlugin::HqTickOrderInfo record = tickOrderRecord(source, r);
            TradeRecordsSettled settled{*this};
            engine.insertRecord(symbol, record);
        }
    }
}

void StockFeedEngine::appendTickMsgHelper(TickMsgDict& dict, const std::string& symbol, int row) {
    if (config.msgAsTable || config.jit) return;
    dict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
    if (profile.quotation.periodTicks) {
        dict.appendStockTickSnapshot1(source, symbol, source.chunkStart + row, row);
    } else {
        dict.appendStockTickSnapshot2(source, symbol, source.chunkStart + row, row);
    }
}

void StockFeedEngine::updateTickLastPrice(const TableSP& snapshot) {
    if (snapshot.isNull()) return;
    const int rows = static_cast<int>(snapshot->rows());
    if (rows == 0) return;
    ConstantSP symbols = snapshot->getColumn("symbol");
    ConstantSP prices = snapshot->getColumn("lastPrice");
    for (int i = 0; i < rows; ++i) {
        const double price = prices->getDouble(i);
        if (!isPrice(price)) continue;
        const std::string symbol = symbols->getString(i);
        takeQuotedLastPrice(symbol, price, tradedToday_.count(symbol) > 0);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
