// The options engine's onOrder and onTrade go through its strategy caller. With the dictionary
// results of createBacktester each fill's onTrade comes just before its onOrder; otherwise a
// booking pass hands its fills to onTrade once, after the pass's onOrder calls.
#include "Callers/UserPolicy.h"
#include "backtest/OnOrderDataBilateral.h"
#include "backtest/TradeRecordList.h"
#include "backtest/OptionBacktestEngine.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

void OptionBacktestEngine::callOnOrder(Heap* heap, GeneralOrderInfo& order) {
    if (!userPolicy) return;
    // A leg of a two-sided quote reports its mother's state.
    const bool leg = order.submitType == BILATERAL_SUBMIT_TYPE && !config.jit;
    ConstantSP message = leg ? onOrderData.getOnOrderBilateralArgs(order, openOrders) : onOrderData.getOnOrderArgs(order);
    userPolicy->onOrder(heap, message);
}

void OptionBacktestEngine::queueFillMessage(Heap* heap, TradeRecordList& list, const GeneralOrderInfo& order,
                                            const TradeRecordData& record, double fee, long long seqNum,
                                            long long tradeSeqNum) {
    DictionarySP trade = onTradeData.setTradeDict(order, record.orderPrice, record.tradeTime, record.tradePrice,
                                                  record.tradeQty, fee, seqNum, tradeSeqNum, openOrders, -1);
    if (config.fromCreateBacktester) {
        if (userPolicy) userPolicy->onTrade(heap, trade);
        return;
    }
    list.trades->append(trade);
}

void OptionBacktestEngine::callOnTrade(Heap* heap, TradeRecordList& list) {
    if (!userPolicy || config.fromCreateBacktester || list.trades.isNull() || list.trades->size() == 0) return;
    userPolicy->onTrade(heap, list.trades);
}

void OptionBacktestEngine::triggerTradeOrderCallBack(Heap* heap, GeneralOrderInfo& order, double price,
                                                     double orderPrice) {
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    fillPriceTradeOrRejectTradeDetail(order, false, seqNum, tradeSeqNum, price, std::string(), BondBilateralOrder());
    order.tradeQty += order.orderQty;
    order.tradeValue += static_cast<double>(order.orderQty) * price;
    order.status = 1;
    callOnOrder(heap, order);
    if (!userPolicy) return;
    const double messageOrderPrice = profile.fillMessageShowsOrderPrice ? orderPrice : price;
    DictionarySP trade = onTradeData.setTradeDict(order, messageOrderPrice, order.timestamp, price, order.orderQty,
                                                  computeTotalFee(order), seqNum, tradeSeqNum, openOrders, -1);
    if (config.fromCreateBacktester) {
        userPolicy->onTrade(heap, trade);
        return;
    }
    VectorSP one = Util::createVector(DT_ANY, 0, 1);
    one->append(trade);
    userPolicy->onTrade(heap, one);
}

}  // namespace BacktestPlugin
}  // namespace hcx
