// The futures engine's quotation rows: the strategy's message of a snapshot or bar row, and the
// row's simulator record pushed into the futures simulator engine before the strategy sees it.
#include <string>

#include "Engine/QuotationRows.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "mes/MESUtil.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using MatchingEnginePlugin::ExtraType::FuturesSnapshotInfo;
using MatchingEnginePlugin::ExtraType::kFuturesBookLevels;
using MatchingEnginePlugin::MESUtil::HCXArrayVectorIter;
using MatchingEnginePlugin::MESUtil::toScaledPrice;

long long orZero(long long value) { return value == NULL_LONG ? 0 : value; }

// One side's levels of the current row: a null price ends the side, a null quantity is 0; more
// than 50 levels are refused, nothing is written past the record.
int copySide(const char* name, const HCXArrayVectorIter<double>& prices, const HCXArrayVectorIter<long long>& qtys,
             double scale, int64_t* outPrices, int64_t* outQtys) {
    const int n = prices.rowSize();
    if (n > kFuturesBookLevels || qtys.rowSize() > kFuturesBookLevels) {
        throw RuntimeException(std::string("[PLUGIN::MatchingEngineSimulator]: ") + name +
                               " value size exceed limit size " + std::to_string(kFuturesBookLevels));
    }
    const double* p = prices.rowData();
    const long long* q = qtys.rowData();
    const int m = std::min(n, qtys.rowSize());
    int levels = 0;
    for (; levels < m; ++levels) {
        const long long price = toScaledPrice(p[levels], scale);
        if (price == 0) break;
        outPrices[levels] = price;
        outQtys[levels] = orZero(q[levels]);
    }
    return levels;
}

}  // namespace

void FutureBacktestEngine::parseQuotation(Heap* heap, int first, int end) { parseQuotationRows(*this, heap, first, end); }

void FutureBacktestEngine::bindCompiledMessages() {
    if (profile.quotation.isSnapshot()) {
        jitField.snapshotMsgs.init(quotationBuffer, snapshotMode.callbackForSnapshot != 0, "JITSnapshotMsg");
    } else if (profile.quotation.isBar()) {
        jitField.barMsgs.init(quotationBuffer, "JITBarMsg");
    } else {
        throw RuntimeException(PREFIX + "Jit for future only support dataType 1, 3, 4");
    }
}

MatchingEnginePlugin::RecordEntry& FutureBacktestEngine::recordEntry() {
    if (recordEntry_ == nullptr) {
        recordEntry_ = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(matchEngine.get());
        if (recordEntry_ == nullptr) throw RuntimeException(PREFIX + "The futures simulator engine is missing.");
        recordScale_ = recordEntry_->recordPriceScale();
    }
    return *recordEntry_;
}

void FutureBacktestEngine::appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        jitField.snapshotMsgs.appendFutureSnapshot(source, symbol, batchRow, row);
        return;
    }
    msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
    msgDict.appendFutureSnapshot(source, symbol, batchRow, row);
}

void FutureBacktestEngine::appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) {
        jitField.barMsgs.appendFutureBar(source, symbol, batchRow, row);
        return;
    }
    barMsgDict.prepareSlot(quotationBuffer, false, false);
    barMsgDict.appendFutureBar(source, symbol, batchRow, row);
}

void FutureBacktestEngine::buildSnapshotRecord(int row, int batchRow) {
    recordEntry();
    if (!snapshotRecord_) snapshotRecord_ = std::make_unique<FuturesSnapshotInfo>();
    FuturesSnapshotInfo& record = *snapshotRecord_;
    const GeneralQuotationCache& cache = source.cache;
    const double scale = recordScale_;
    record.timestamp = cache.timestamp[row];
    source.nextTo(batchRow);
    record.bidDepth = copySide("bid price", source.bidPriceIter, source.bidQtyIter, scale, record.bidPrice,
                               record.bidQty);
    record.offerDepth = copySide("offer price", source.offerPriceIter, source.offerQtyIter, scale, record.offerPrice,
                                 record.offerQty);
    record.totalBidQty = orZero(cache.totalBidQty[row]);
    record.totalOfferQty = orZero(cache.totalOfferQty[row]);
    record.lastPrice = toScaledPrice(cache.lastPrice[row], scale);
    record.lowPrice = toScaledPrice(cache.low[row], scale);
    record.highPrice = toScaledPrice(cache.high[row], scale);
    record.upLimitPrice = toScaledPrice(cache.upLimitPrice[row], scale);
    record.downLimitPrice = toScaledPrice(cache.downLimitPrice[row], scale);
}

void FutureBacktestEngine::pushSnapshotRecord(const std::string& symbol) {
    recordEntry().insertRecord(symbol, static_cast<const FuturesSnapshotInfo&>(*snapshotRecord_));
}

void FutureBacktestEngine::pushBarRecord(const std::string& symbol, int row) {
    MatchingEnginePlugin::RecordEntry& entry = recordEntry();
    const GeneralQuotationCache& cache = source.cache;
    const double scale = recordScale_;
    MatchingEnginePlugin::MidLowFreqHqInfo bar;
    bar.tradeTime = cache.timestamp[row];
    bar.open = toScaledPrice(cache.open[row], scale);
    bar.low = toScaledPrice(cache.low[row], scale);
    bar.high = toScaledPrice(cache.high[row], scale);
    bar.close = toScaledPrice(cache.close[row], scale);
    bar.volume = orZero(cache.volume[row]);
    bar.upLimitPrice = toScaledPrice(cache.upLimitPrice[row], scale);
    bar.downLimitPrice = toScaledPrice(cache.downLimitPrice[row], scale);
    entry.insertRecord(symbol, bar);
}

void FutureBacktestEngine::handleOnBarJIT(Heap* heap, const TableSP& message) {
    ConstantSP bars = jitField.barMsgs.getWrapperDict();
    TableSP rows = indicatorRowsOf(IndicatorKind::kline, message);
    ConstantSP indicators;
    if (!rows.isNull()) {
        indicators = indicatorInstances(rows, jitField.indicatorClass, jitField.indicatorInstances,
                                        "FutureOnBarIndicator");
    }
    callJit(heap, jitCallbacks.jitOnBar, bars, indicators);
    if (!rows.isNull()) clearOutPutTable(indicatorInfo.record(IndicatorKind::kline));
    jitField.barMsgs.msgCount = 0;
}

void FutureBacktestEngine::callOnSnapshotJIT(Heap* heap, const TableSP& indicators) {
    callSnapshotsJit(heap, jitField.snapshotMsgs, indicators, jitField.indicatorClass, jitField.indicatorInstances,
                     "FutureOnBarIndicator");
}

}  // namespace BacktestPlugin
}  // namespace hcx
