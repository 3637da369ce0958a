// Result rows, open-order positions and snapshot rows of the tick handlers.
#include "Stock/StockTickHandler.h"

#include "hcx/Clock.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

StockTickHandler::StockTickHandler(const std::string& symbol, const std::string& exchange, Config* config,
                                   const OutputTableList& tables, ExtraType::MESExtraConfig& extra,
                                   StockTickOrderBook& book)
    : StockHandler(symbol, exchange, config, tables, extra), book_(book) {
    // Only the snapshot handlers report their rows as composite records.
    writer.skipOrderDetailRecords();
}

void StockTickHandler::fillMatchResultTable(const std::string& symbol, const UserOrderInfo& order, long long time,
                                            double tradePrice, long long tradeQty, int status, long long queueQty,
                                            const std::string& text, bool withPosition) {
    logRejection(status, text);
    TradeDetail detail = buildDetail(order, time, tradePrice, tradeQty, status, text);
    const bool positioned = status == ORDER_ACCEPTED || status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED ||
                            status == ORDER_CANCELLED;
    if (config->outputQueuePosition != 0 && withPosition && positioned) {
        OrderLastPosition position;
        book_.getPosition(order, position, lastTick, config->outputQueuePosition == 1 || lastTickInBook,
                          lastTickInBook);
        detail.positionValues[0] = position.openVolumeWithBetterPrice;
        detail.positionValues[1] = position.openVolumeWithWorsePrice;
        detail.positionValues[2] = position.openVolumeAtOrderPrice;
        detail.positionValues[3] = position.priorOpenVolumeAtOrderPrice;
        detail.positionValues[4] = position.depthWithBetterPrice;
    }
    writer.add(std::move(detail));
    // The next fill row of the same operation starts its match time where this row ended.
    startMatchTime = config->outputTimeInfo ? Util::getNanoEpochTime() + localOffset : 0;
}

void StockTickHandler::addQueuePosition(OpenOrderRow& row, const UserOrderInfo& order) const {
    OrderLastPosition position;
    book_.getPosition(order, position, lastTick, true, true);
    row.positionValues[0] = position.openVolumeWithBetterPrice;
    row.positionValues[1] = position.openVolumeWithWorsePrice;
    row.positionValues[2] = position.openVolumeAtOrderPrice;
    row.positionValues[3] = position.priorOpenVolumeAtOrderPrice;
    row.depthWithBetterPrice = position.depthWithBetterPrice;
}

SnapshotRow& StockTickHandler::snapshotRow() {
    if (!snapshotRow_) snapshotRow_ = std::make_unique<SnapshotRow>(symbol, config->depth);
    return *snapshotRow_;
}

void StockTickHandler::passIntervalBoundary(long long time) {
    const long long interval = config->outputInterval;  // at least 1 (the configuration reader)
    if (lastSnapshotTime == NO_SNAPSHOT_YET) lastSnapshotTime = firstBoundaryAfter(time, interval);
    if (time <= lastSnapshotTime) return;
    const OrderBookSnapshot& view = owedRowKept_ ? owedRowView_ : depthView();
    if (intervalRows != nullptr && outputTables.snapshotOutput) {
        intervalRows->add(symbol, lastSnapshotTime, view);
    } else {
        SnapshotRow& row = snapshotRow();
        row.fillFromBook(lastSnapshotTime, view);
        // A refused row raises before the interval moves on: the next record tries it again.
        if (outputTables.snapshotOutput) row.appendTo(outputTables.snapshotOutput);
    }
    owedRowKept_ = false;
    book_.resetTradeTotals();
    // The first boundary not before `time`; intervals without records write no rows.
    const long long gap = time - lastSnapshotTime;
    const long long steps = gap / interval + (gap % interval != 0 ? 1 : 0);
    lastSnapshotTime = MESUtil::saturatingAdd(lastSnapshotTime, MESUtil::saturatingMultiply(steps, interval));
}

// A symbol with no quote yet (or since a reset) has no time: an empty one, not 1970's midnight.
void StockTickHandler::appendSnapshot(SnapshotBlock& rows) {
    rows.add(symbol, lastQuoteTime == 0 ? NULL_LONG : lastQuoteTime, depthView());
}

void StockTickHandler::keepOwedRow() {
    owedRowView_ = depthView();
    owedRowKept_ = true;
}

const OrderBookSnapshot& StockTickHandler::depthView() {
    if (depthViewTaken_ && depthViewChanges_ == book_.changes()) {
        book_.fillFigures(depthView_);
    } else {
        book_.snapshot(config->depth, false, depthView_, 0);
        depthViewTaken_ = true;
        depthViewChanges_ = book_.changes();
    }
    return depthView_;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
