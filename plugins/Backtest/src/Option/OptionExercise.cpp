// Exercise of options: only the net of a contract's long and short sides is exercised; the options
// close at their latest price and the underlying futures to deliver wait for the futures engine of
// the same multi-asset backtest.
#include <limits>
#include <string>

#include "backtest/OptionBacktestEngine.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

double exerciseFee(const OptionPosition& position, double price, long long n) {
    const double lots = static_cast<double>(n);
    return position.deliveryCommissionMode == 1
               ? lots * position.commission
               : lots * price * position.commission * position.multiplier * position.tradeUnit;
}

}  // namespace

OptionBacktestEngine::ExercisePlan OptionBacktestEngine::planExercise(const GeneralOrderInfo& order,
                                                                      const OptionPosition& shortPosition,
                                                                      double& cashGain) const {
    const std::string& underlying = shortPosition.underlyingCode;
    if (underlying.empty()) {
        throw RuntimeException(
            "[PLUGIN::BACKTEST] Cannot exercise the option because the underlying code does not exist in the "
            "security reference.");
    }
    auto held = longPositions.find(order.symbol);
    // Lots that resting close orders reserved are not exercised.
    const long long a = held == longPositions.end() ? 0 : held->second->closableQty();
    const long long b = shortPosition.closableQty();
    ExercisePlan plan{order.symbol, 0, 0, ExerciseOptionInfo{underlying, 0, 0, order.label}};
    const bool call = shortPosition.optionType == 1;
    if (a > b) {
        plan.qty = a - b;
        plan.direction = 3;
        (call ? plan.delivery.longQty : plan.delivery.shortQty) = plan.qty;
    } else if (b > a) {
        plan.qty = b - a;
        plan.direction = 4;
        (call ? plan.delivery.shortQty : plan.delivery.longQty) = plan.qty;
    }
    if (plan.qty == 0) return plan;
    // The closing's own price, looked up before anything changes.
    const double price = getPriceHelper(order.symbol, lastPrices);
    if (deliveriesShareCash) {
        // Closed on a copy: the premium taken or paid, less the fee, and the short side's margin freed.
        OptionPosition trial = plan.direction == 3 ? *held->second : shortPosition;
        const double fee = exerciseFee(trial, price, plan.qty);
        cashGain += trial.closePosition(price, plan.qty, plan.direction == 3, true) - fee;
        if (plan.direction == 4) cashGain += computeOptionMargin(shortPosition, order.symbol, plan.qty);
    }
    return plan;
}

void OptionBacktestEngine::checkPlannedDeliveries(const std::vector<ExercisePlan>& plans, double cashGain) const {
    if (!checkDeliveries) return;
    std::vector<ExerciseOptionInfo> requests;
    for (const ExercisePlan& plan : plans) requests.push_back(plan.delivery);
    checkDeliveries(requests, cashGain);
}

void OptionBacktestEngine::carryOutExercise(Heap* heap, const ExercisePlan& plan) {
    ++exercisesBegun;
    getLongPosition(plan.symbol);  // an exercised contract has both side records, as it always had
    if (plan.qty > 0) processExerciseOptionOrder(heap, plan.symbol, plan.qty, plan.direction, plan.delivery.label);
    pendingExercises.push_back(plan.delivery);
}

void OptionBacktestEngine::handleOrderExerciseOption(Heap* heap, GeneralOrderInfo& order,
                                                     const OptionPosition& shortPosition) {
    // The futures leg is checked before the options close: a refused delivery leaves the book as it was.
    if (deliveriesShareCash) updateAccountCash();
    double cashGain = 0;
    const ExercisePlan plan = planExercise(order, shortPosition, cashGain);
    checkPlannedDeliveries({plan}, cashGain);
    carryOutExercise(heap, plan);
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
    const double fee = exerciseFee(position, price, n);
    accountInfo->cash += profit - fee;
    realizedProfit += profit - fee;
    summary.totalFee += fee;
    // The margin the closing freed is the account's again before onTrade: a shared account shows
    // the futures side the same cash.
    if (deliveriesShareCash) updateAccountCash();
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
    // Every due exercise is worked out and the deliveries checked together before the first option
    // closes: a refused delivery leaves the book as it was.
    if (deliveriesShareCash) updateAccountCash();
    std::vector<ExercisePlan> plans;
    double cashGain = 0;
    for (const auto& entry : due) {
        const std::string& symbol = entry.first;
        if (longPositions.count(symbol) == 0 && shortPositions.count(symbol) == 0) continue;
        GeneralOrderInfo order;
        order.symbol = symbol;
        order.label = "__auto_exercise_option_on_last_trading_day";
        auto shortSide = shortPositions.find(symbol);
        // A contract held long only: its short side's terms, as the record made below will carry them.
        const OptionPosition terms = shortSide == shortPositions.end() ? OptionPosition(symbol, securityReference)
                                                                       : *shortSide->second;
        plans.push_back(planExercise(order, terms, cashGain));
    }
    // With shared cash the day's end frees more (resting orders' reservations, other options closed)
    // before the futures are delivered: only the lookups are checked there, never a cash the delivery
    // would still find.
    checkPlannedDeliveries(plans, deliveriesShareCash ? std::numeric_limits<double>::infinity() : cashGain);
    for (const ExercisePlan& plan : plans) {
        ++nextOrderId;  // the exercise order's own id, before its closing's
        getShortPosition(plan.symbol);
        carryOutExercise(heap, plan);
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
