/*
 * Takes over a caller's batch of rows and, on the JIT path, turns a trade and its order into the
 * figures of fillInfo.
 */
#include "backtest/TradeRecordList.h"

#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

// Sized from rows since batch is already moved from.
TradeRecordList::TradeRecordList(std::vector<std::vector<ConstantSP>>& batch)
    : rows(std::move(batch)), trades(Util::createVector(DT_ANY, 0, static_cast<INDEX>(rows.size()))) {
    batch.clear();
    jitTrades.reserve(rows.size());
}

void TradeRecordList::onTradeResultJIT(const GeneralOrderInfo& order, const TradeRecordData& trade, double totalFee) {
    setFillFigures(fillInfo, order, trade.orderPrice, trade.tradeTime, trade.tradePrice, trade.tradeQty, totalFee);
}

}  // namespace BacktestPlugin
}  // namespace hcx
