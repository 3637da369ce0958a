// Exercise of options: only the net of a contract's long and short sides is exercised; the options
// close at their latest price and the underlying futures to deliver wait for the futures engine of
// the same multi-asset backtest.
#include <string>

#include "backtest/OptionBacktestEngine.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

void OptionBacktestEngine::handleOrderExerciseOption(Heap* heap, GeneralOrderInfo& order,
                                                     const OptionPosition& shortPosition) {
    const std::string underlying = shortPosition.underlyingCode;
    const OptionPosition& longPosition = getLongPosition(order.symbol);
    if (underlying.empty()) {
        throw RuntimeException(
            "[PLUGIN::BACKTEST] Cannot exercise the option because the underlying code does not exist in the "
            "security reference.");
    }
    // Lots that resting close orders reserved are not exercised.
    const long long a = longPosition.closableQty();
    const long long b = shortPosition.closableQty();
    ExerciseOptionInfo info{underlying, 0, 0, order.label};
    const bool call = shortPosition.optionType == 1;
    if (a > b) {
        processExerciseOptionOrder(heap, order.symbol, a - b, 3, order.label);
        (call ? info.longQty : info.shortQty) = a - b;
    } else if (b > a) {
        processExerciseOptionOrder(heap, order.symbol, b - a, 4, order.label);
        (call ? info.shortQty : info.longQty) = b - a;
    }
    pendingExercises.push_back(info);
}

void OptionBacktestEngine::processExerciseOptionOrder(Heap* heap, const std::string& symbol, long long n,
                                                      int direction, const std::string& label) {
    OptionPosition& position = direction == 3 ? getLongPosition(symbol) : getShortPosition(symbol);
    const double price = getPriceHelper(symbol, lastPrices);
    GeneralOrderInfo order;
    order.orderId = nextOrderId++;
    order.symbol = symbol;
    order.direction = direction;
    order.orderQty = n;
    order.price = price;
    order.status = 4;
    order.timestamp = lastQuotationTime;
    order.updateTime = lastQuotationTime;
    order.account = "option";
    order.label = label;
    order.seqNum = nextSeqNum;
    callOnOrder(heap, order);
    const double profit = position.closePosition(price, n, direction == 3, true);
    const double lots = static_cast<double>(n);
    const double fee = position.deliveryCommissionMode == 1
                           ? lots * position.commission
                           : lots * price * position.commission * position.multiplier * position.tradeUnit;
    accountInfo->cash += profit - fee;
    realizedProfit += profit - fee;
    summary.totalFee += fee;
    triggerTradeOrderCallBack(heap, order, price, order.price);
}

// Each option is exercised at the end of the first day on or after its lastTradingDay (one without
// quotations, or before the run, is not a day the engine ends), as expired positions are closed.
void OptionBacktestEngine::exerciseOnLastTradingDay(Heap* heap) {
    for (auto due = lastTradingDayUnderlyings.begin();
         due != lastTradingDayUnderlyings.end() && due->first <= lastQuotationDate;
         due = lastTradingDayUnderlyings.erase(due)) {
        exerciseDue(heap, due->second);
    }
}

void OptionBacktestEngine::exerciseDue(Heap* heap, const std::vector<std::pair<std::string, std::string>>& due) {
    for (const auto& entry : due) {
        const std::string& symbol = entry.first;
        if (longPositions.count(symbol) == 0 && shortPositions.count(symbol) == 0) continue;
        GeneralOrderInfo order;
        order.orderId = nextOrderId++;
        order.symbol = symbol;
        order.status = 4;
        order.direction = 5;
        order.timestamp = lastQuotationTime;
        order.updateTime = lastQuotationTime;
        order.account = "option";
        order.label = "__auto_exercise_option_on_last_trading_day";
        handleOrderExerciseOption(heap, order, getShortPosition(symbol));
    }
}

ConstantSP OptionBacktestEngine::insertAccountUserOrder(Heap* heap, const std::string& label,
                                                        const ConstantSP& orders, int algoOrderType,
                                                        const std::string& account,
                                                        std::vector<ExerciseOptionInfo>& exercises) {
    ConstantSP ids = submitUserOrder(heap, label, orders, algoOrderType, account);
    exercises.insert(exercises.end(), pendingExercises.begin(), pendingExercises.end());
    pendingExercises.clear();
    return ids;
}

std::vector<ExerciseOptionInfo> OptionBacktestEngine::handleAccountAfterTrade(Heap* heap, int date) {
    lastQuotationDate = date;
    handleAfterTrade(heap, false);
    std::vector<ExerciseOptionInfo> made;
    made.swap(pendingExercises);
    return made;
}

}  // namespace BacktestPlugin
}  // namespace hcx
