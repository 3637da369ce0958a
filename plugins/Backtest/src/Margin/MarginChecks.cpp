// The credit account's measures before an order: the symbol's margin ratio of a date, the
// maintenance ratio that ends the backtest at the margin call line, and the long and short
// concentration of the account in a symbol against the limit of the ratio's tier.
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/BacktestLog.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr double TOLERANCE = 0.00001;

bool atMost(double value, double limit) { return value < limit || std::fabs(value - limit) < TOLERANCE; }

// The limit of the ratio's tier: the healthier the account, the larger the limit. The limits are
// stored in reverse of the given order (the smallest first), so the first given value, kept in [2],
// holds above 2.4, the second in (1.8, 2.4] and the third, kept in [0], at or below 1.8.
double tierLimit(const double (&limits)[3], double ratio) {
    if (atMost(ratio, 1.8)) return limits[0];
    if (atMost(ratio, 2.4)) return limits[1];
    return limits[2];
}

bool isDictionary(const ConstantSP& value) { return !value.isNull() && value->isDictionary(); }

// The value still to fill of the open buy orders (directions 1 and 3), in ascending order id:
// of every symbol at its own last price, and the measured symbol's part.
void pendingBuys(const std::unordered_map<long long, GeneralOrderInfo>& openOrders, const std::string& symbol,
                 const std::function<double(const std::string&)>& priceOf, double& all, double& ofSymbol) {
    std::map<long long, const GeneralOrderInfo*> byId;
    for (const auto& [id, order] : openOrders) {
        if (order.direction == 1 || order.direction == 3) byId.emplace(id, &order);
    }
    all = ofSymbol = 0;
    for (const auto& entry : byId) {
        const GeneralOrderInfo& order = *entry.second;
        const double value = static_cast<double>(order.orderQty - order.tradeQty) * priceOf(order.symbol);
        all += value;
        if (order.symbol == symbol) ofSymbol += value;
    }
}

}  // namespace

double MarginTradingEngine::getTradingOrLendingMargin(const std::string& symbol, int date, bool isTrading) const {
    ConstantSP days = marginTradingInfo->getMember(symbol);
    if (!isDictionary(days)) {
        throw RuntimeException(PREFIX + "Can't get margin trading infomation of symbol " + symbol + ".");
    }
    ConstantSP day = days->getMember(ConstantSP(new Int(date)));
    if (!isDictionary(day)) {
        throw RuntimeException(PREFIX + "Can't get margin trading infomation of " + symbol + " at date " +
                               Date::toString(date) + ".");
    }
    ConstantSP value = day->getMember(isTrading ? "tradingMargin" : "lendingMargin");
    if (value.isNull() || value->isNothing() || value->isNull() || value->getType() != DT_DOUBLE) {
        throw RuntimeException(PREFIX + "Invalid margin trading infomation.");
    }
    return value->getDouble();
}

double MarginTradingEngine::getAndCheckMaintainanceMargin(Heap*) {
    const double ratio = computeMaintainanceMargin();
    const double line = config.marginCallRatio[1];
    if (ratio > line || std::fabs(ratio - line) < TOLERANCE) return ratio;
    const std::string message = PREFIX + "maintenanceMargin is " + sixDecimals(ratio) +
                                ", which is less than margin call line " + sixDecimals(line) + " at " +
                                Date::toString(currentTradeDate) + ".";
    // Once the stop is decided (an order of its own ending) or the run is over, it only raises. The
    // last group of a run whose "END" row has been read still trades: a stop there ends the run as
    // any other does.
    if (owesStop() || (status.isEnded() && !getIsRunning())) throw RuntimeException(message);
    // The day's settlement and finalize run once control is back in the engine, not inside this
    // order's submission, whose callback may catch the error.
    oweStopWithEnding(message);
    throw RuntimeException(message);
}

double MarginTradingEngine::computeCollateralMarginBuyMarketValue(const std::string& symbol) {
    const double price = lastPriceOf(symbol);
    const CollateralPosition& collateral = getCollateralPos(symbol);
    const MarginBuyPosition& marginBuy = getMarginBuyPos(symbol);
    return price * static_cast<double>(collateral.positionQty + collateral.frozenPos) +
           marginBuy.computeMarketValue(price);
}

double MarginTradingEngine::computeLongConcentration(long long qty, double price, const std::string& symbol) {
    const double added = static_cast<double>(qty) * price;
    double symbolValue = computeCollateralMarginBuyMarketValue(symbol) + added;
    double total = computeTotalCollateralMarginBuyMarketValue() + added + getCashHelper(true) +
                   getTotalSecuLendingValue();
    double pending = 0;
    double pendingOfSymbol = 0;
    pendingBuys(openOrders, symbol, [this](const std::string& s) { return lastPriceOf(s); }, pending, pendingOfSymbol);
    total += pending;
    symbolValue += pendingOfSymbol;
    constexpr double NOTHING_HELD = 10000;
    return total != 0 ? symbolValue / total : NOTHING_HELD;
}

bool MarginTradingEngine::checkLongConcentration(double ratio, long long qty, double price, const std::string& symbol,
                                                 double& after) {
    if (!config.hasLongConcentration) return true;
    after = computeLongConcentration(qty, price, symbol);
    return atMost(after, tierLimit(config.longConcentration, ratio));
}

double MarginTradingEngine::computeShortConcentration(const std::string& symbol, long long qty, double price) {
    const double added = static_cast<double>(qty) * price;
    const double debts = computeTotalMarginBuyDebt() + computeTotalSecuLendingDebt() +
                         computeTotalMarginBuyInterest() + computeTotalSecuLendingFee();
    const double last = lastPriceOf(symbol);
    double pending = 0;
    double pendingOfSymbol = 0;
    pendingBuys(openOrders, symbol, [last](const std::string&) { return last; }, pending, pendingOfSymbol);
    const double exposure = getSecuLendingPos(symbol).computeDebt(last) + added -
                            computeCollateralMarginBuyMarketValue(symbol) - pendingOfSymbol;
    return exposure > 0 ? exposure / (added + debts) : 0;
}

bool MarginTradingEngine::checkShortConcentration(double ratio, long long qty, double price, const std::string& symbol,
                                                  double& after) {
    if (!config.hasShortConcentration || isETFSymbol(symbol)) return true;
    after = computeShortConcentration(symbol, qty, price);
    return atMost(after, tierLimit(config.shortConcentration, ratio));
}

}  // namespace BacktestPlugin
}  // namespace hcx
