// What one batch of simulator trade rows produces for the onTrade callback: the raw rows, the
// trade dictionaries of an interpreted callback, the fills of a JIT callback and the orders that
// finished, so the engine calls onTrade once after the whole batch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backtest/OnTradeData.h"
#include "hcx/Vector.h"

namespace hcx {

// One row of the simulator's trade output.
struct TradeRecordData {
    long long orderId = 0;
    std::string symbol;
    int direction = 0;
    double orderPrice = 0;
    long long tradeTime = 0;
    double tradePrice = 0;
    long long tradeQty = 0;
    int orderStatus = 0;
};

namespace BacktestPlugin {

class TradeRecordList {
public:
    // Takes the rows, leaving the caller's vector empty; `trades` has room for one dictionary per
    // row and `jitTrades` for one fill per row, so recording never reallocates.
    explicit TradeRecordList(std::vector<std::vector<ConstantSP>>& rows);

    // fillInfo = the fill of `trade` on `order`.
    void onTradeResultJIT(const GeneralOrderInfo& order, const TradeRecordData& trade, double totalFee);

    TradeRecordData current;
    std::vector<std::vector<ConstantSP>> rows;
    VectorSP trades;
    GeneralOnTradeInfo fillInfo;
    std::vector<JitFill> jitTrades;
    std::vector<long long> finishedOrderIds;
};

}  // namespace BacktestPlugin
}  // namespace hcx
