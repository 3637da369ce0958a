// The options margin account: short positions tie up margin by the kind of their underlying, long
// positions are paid in full and count at their market value; available cash, equity, net value,
// the total-portfolio row and the initial positions.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "backtest/OptionBacktestEngine.h"
#include "Engine/CashTexts.h"
#include "backtest/BacktestConstants.h"
#include "backtest/PluginTypeUtils.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Converts a price quoted per unit into money per lot. It reads the position rather than the
// reference data, so a multiplier changed by adjustSecrRef takes effect in the next valuation of
// an open position.
double unitOf(const OptionPosition& p) { return p.multiplier * p.tradeUnit; }

// Out-of-the-money amount per unit of the underlying.
double outOfTheMoney(const OptionPosition& p, double underlying) {
    // Type 1 is a call, anything else is treated as a put. With strike 3.2 and underlying 3.0 a
    // call is 0.2 out of the money and a put gives 0, never a negative amount.
    return p.optionType == 1 ? std::max(p.strikePrice - underlying, 0.0) : std::max(underlying - p.strikePrice, 0.0);
}

}  // namespace

// The key is the option's own symbol, not the code of its underlying. A missing price raises
// instead of counting as zero, since a zero would understate the margin;
// updateAccountCashWhereValued tests for it beforehand to avoid the exception.
double OptionBacktestEngine::getLastestUnderlyingPrice(const std::string& symbol) const {
    auto it = latestUnderlyingPrices.find(symbol);
    if (it == latestUnderlyingPrices.end()) {
        // A short set by setPosition has none until its option's first quote with an underlyingPrice.
        throw RuntimeException("[PLUGIN::BACKTEST] The underlying price of " + symbol + " is not exist: no quote of " +
                               symbol + " has given its underlyingPrice yet, and a short position's margin needs it.");
    }
    return it->second;
}

// Margin in money for qty lots at the latest prices. Each formula is proportional to qty, so
// planExercise can pass only the lots being closed and get the margin they free.
double OptionBacktestEngine::computeOptionMargin(const OptionPosition& p, const std::string& symbol,
                                                 long long qty) const {
    const double price = getPriceHelper(symbol, lastPrices);
    const double strike = p.strikePrice;
    const double underlying = getLastestUnderlyingPrice(symbol);
    const double units = static_cast<double>(qty) * unitOf(p);
    const double otm = outOfTheMoney(p, underlying);
    switch (p.underlyingAssetType) {
        case 1: {
            // With underlying 5000, call strike 5200, price 100, 10 units and ratio 0.1, base is
            // 5000. The out-of-the-money relief is 0.5 * 200 * 10 = 1000, leaving 4000, which is
            // above the floor of 2500; with the premium of 1000 the margin is 5000.
            const double base = underlying * units * p.marginRatio;
            return price * units + std::max(base - 0.5 * otm * units, 0.5 * base);
        }
        case 2: {
            // The floor rests on the underlying for a call and on the strike for a put. A put with
            // strike 3500, underlying 4000, price 20 and 100 units has 48000 - 50000 = -2000, so
            // the floor 0.06 * 3500 * 100 = 21000 applies and the margin is 23000. The contract's
            // marginRatio plays no part here.
            const double floorPrice = p.optionType == 1 ? underlying : strike;
            return price * units + std::max(0.12 * underlying * units - otm * units, 0.5 * 0.12 * floorPrice * units);
        }
        case 3: {
            const double perUnit = price + std::max(0.12 * underlying - otm, 0.07 * underlying);
            // A put is capped at its strike, the most it can lose when the underlying falls to
            // zero. A call has no such limit and keeps the full figure.
            return (p.optionType == 1 ? perUnit : std::min(perUnit, strike)) * units;
        }
        default:
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid option underlyingAssetType, should be 1, 2 or 3.");
    }
}

double OptionBacktestEngine::computeShortRealTimeMargin() const {
    double margin = 0;
    // The whole short side is valued, so a single symbol without an underlying price makes the sum
    // raise.
    for (const auto& [symbol, p] : shortPositions) margin += computeOptionMargin(*p, symbol, p->positionQty);
    return margin;
}

double OptionBacktestEngine::computeShortPreDeductedMargin() const {
    // Ascending order id, so that the sum does not depend on the hash order.
    std::map<long long, double> byId;
    for (const auto& [id, order] : openOrders) {
        // Only these directions reserve margin through frozenCash. The funds of directions 1 and 3
        // are handed back to the cash by releaseDayReservations, so counting them here as well
        // would deduct them twice.
        if (order.direction == 2 || order.direction == 4) byId.emplace(id, order.frozenCash);
    }
    double funds = 0;
    for (const auto& entry : byId) funds += entry.second;
    return funds;
}

double OptionBacktestEngine::computeFloatingPnl(bool withLongSide) const {
    double pnl = 0;
    if (withLongSide) {
        for (const auto& [symbol, p] : longPositions) {
            // positionValue has to be price times lots without the unit, which is applied once at
            // the end. Three lots opened at 10 and now at 12 with unit 100 give (36 - 30) * 100 =
            // 600; the short side below has the opposite sign.
            pnl += (static_cast<double>(p->positionQty) * getPriceHelper(symbol, lastPrices) - p->positionValue) *
                   unitOf(*p);
        }
    }
    for (const auto& [symbol, p] : shortPositions) {
        pnl += (p->positionValue - static_cast<double>(p->positionQty) * getPriceHelper(symbol, lastPrices)) *
               unitOf(*p);
    }
    return pnl;
}

// Long positions only: shorts enter equity through their margin and floating profit instead.
double OptionBacktestEngine::computeTotalMarketValue() const {
    double value = 0;
    for (const auto& [symbol, p] : longPositions) {
        value += static_cast<double>(p->positionQty) * getPriceHelper(symbol, lastPrices) * unitOf(*p);
    }
    return value;
}

void OptionBacktestEngine::updateAccountCash() const {
    // The margin is rebuilt from positions and open orders, not adjusted by differences, so
    // repeated calls cannot make it drift. It is written through accountInfo, which is why a const
    // method can do it.
    accountInfo->optionMargin = computeShortRealTimeMargin() + computeShortPreDeductedMargin();
}

bool OptionBacktestEngine::updateAccountCashWhereValued() const {
    for (const auto& entry : shortPositions) {
        // Returning before the update keeps the previously computed margin whole rather than
        // replacing it with a partial sum.
        if (latestUnderlyingPrices.count(entry.first) == 0) return false;
    }
    updateAccountCash();
    return true;
}

double OptionBacktestEngine::getEnableCashHelper() const {
    // Callers rely on this refresh: they read accountInfo->optionMargin right after this method
    // returns.
    updateAccountCash();
    const AccountInfo& a = *accountInfo;
    return a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin - a.exerciseHeld;
}

double OptionBacktestEngine::totalEquity() const {
    // Cash held for an exercise's delivery is still the account's.
    const double available = getEnableCashHelper() + accountInfo->exerciseHeld;
    // Margin was subtracted to get the available cash and is added back, as it still belongs to
    // the account. Long positions count at full market value, so only the short side's floating
    // profit is added; including the long side would count its gain twice.
    return available + accountInfo->optionMargin + computeTotalMarketValue() + computeFloatingPnl(false);
}

ConstantSP OptionBacktestEngine::getEnableCash() {
    const double available = getEnableCashHelper();
    // An infinite or NaN amount is given to the strategy as a null.
    return new Double(std::isfinite(available) ? available : NULL_DOUBLE);
}

double OptionBacktestEngine::computeNetValue() const { return totalEquity() / initialCapital(); }

void OptionBacktestEngine::computeMaxMarginRatio() {
    // Must come before the ratio, because totalEquity refreshes the margin read on the next line.
    const double equity = totalEquity();
    const double ratio = equity != 0 ? accountInfo->optionMargin / equity : 0;
    if (ratio > summary.maxMarginRatio) summary.maxMarginRatio = ratio;
}

// The order of the returned figures is fixed by its users: figure i goes to portfolio column or
// JIT field i + 1, with the date at 0 and the total fee at 13.
std::array<double, 12> OptionBacktestEngine::portfolioFigures(bool daily, bool countDay) {
    const double capital = initialCapital();
    const double available = getEnableCashHelper();
    const double margin = accountInfo->optionMargin;
    const double marketValue = computeTotalMarketValue();
    const double shortFloating = computeFloatingPnl(false);
    const double floating = computeFloatingPnl(true);
    const double equity = available + margin + marketValue + shortFloating;
    const double netValue = equity / capital;
    double pnl = equity - capital;
    double ratio = netValue - 1;
    // Without a previous day, profit and return stay measured against the initial capital. With
    // capital 100000, a previous equity of 110000 and 104500 now, pnl is -5500 and ratio -0.05,
    // while netValue is 1.045.
    if (const std::optional<double> lastDay = portfolios.previousDayEquity(currentTradeDate)) {
        const double last = *lastDay;
        pnl = equity - last;
        ratio = last == 0 ? NULL_DOUBLE : equity / last - 1;
        // The first day has no previous equity and so is not counted as a winning day, even when
        // it ends above the capital.
        if (daily && countDay && equity > last) ++summary.winningDays;
    }
    if (daily && countDay) summary.netValues->append(ConstantSP(new Double(netValue)));
    if (strategyPortfolios) {
        StrategyPortfoliosData& record = *strategyPortfolios;
        record.initialBase = capital;
        record.margin = margin;
        record.floatingPnl = floating;
        record.realizedPnl = realizedProfit;
        record.cash = available;
        record.totalMarketValue = marketValue;
        record.totalEquity = equity;
        record.pnl = pnl;
        record.frozenFunds = 0;
        record.totalFee = summary.totalFee;
    }
    // netValue - 1 is the return since the start, ratio the return since the previous day.
    return {margin, floating, realizedProfit, floating + realizedProfit, marketValue, available, equity,
            equity != 0 ? margin / equity : 0, pnl, netValue, netValue - 1, ratio};
}

void OptionBacktestEngine::computePortfoliosHelper(bool daily, bool dictionaryRow, bool countDay) {
    const std::array<double, 12> figures = portfolioFigures(daily, countDay);
    const bool realTime = !daily;
    portfolios.setInt(0, portfolioTradeDate(), realTime, dictionaryRow);
    for (int i = 0; i < 12; ++i) portfolios.setDouble(i + 1, figures[i], realTime, dictionaryRow);
    portfolios.setDouble(13, summary.totalFee, realTime, dictionaryRow);
    // The benchmark columns exist for daily rows alone, hence the fixed false flags.
    if (daily && !config.isMultiAssetSubEngine && !config.benchmark.empty()) {
        portfolios.setDouble(14, getPriceHelper(config.benchmark, lastPrices), false, false);
        portfolios.setDouble(15, computeBenchmarkNV(-1.0), false, false);
    }
}

ConstantSP OptionBacktestEngine::getTotalPortfoliosByJIT() {
    const std::array<double, 12> figures = portfolioFigures(false, true);
    // The instance is created once and overwritten on later calls, so a result kept by the
    // strategy shows the newest figures.
    if (portfolioInstance.isNull()) {
        portfolioInstance =
            createJITInstance(portfolioClass, convertSchemaField(optionPortfolioNames, optionPortfolioTypes));
    }
    portfolioInstance->set(ConstantSP(new Int(0)), ConstantSP(new Date(portfolioTradeDate())));
    for (int i = 0; i < 12; ++i) portfolioInstance->set(ConstantSP(new Int(i + 1)), ConstantSP(new Double(figures[i])));
    portfolioInstance->set(ConstantSP(new Int(13)), ConstantSP(new Double(summary.totalFee)));
    return ConstantSP(portfolioInstance);
}

ConstantSP OptionBacktestEngine::computeRealTimeTotalPortfolios() {
    if (config.jit) return getTotalPortfoliosByJIT();
    // Passing daily as false leaves winningDays and netValues untouched, so the strategy can ask
    // as often as it likes.
    computePortfoliosHelper(false, portfolios.asDict, true);
    return portfolios.getRealTimeResult();
}

// Adds to whatever info already holds, except optionFloatingValue, which is overwritten. The
// equity added here leaves out the cash.
void OptionBacktestEngine::updateAccountPortfolios(AccountPortfoliosInfo& info) {
    updateAccountCash();
    const double margin = accountInfo->optionMargin;
    const double marketValue = computeTotalMarketValue();
    const double shortFloating = computeFloatingPnl(false);
    info.initialPositionValue += initialPositionValue;
    info.margin += margin;
    info.floatingPnl += computeFloatingPnl(true);
    info.realizedPnl += realizedProfit;
    info.marketValue += marketValue;
    info.equity += marketValue + margin + shortFloating;
    info.totalFee += summary.totalFee;
    info.optionFloatingValue = shortFloating;
}

void OptionBacktestEngine::setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                                           bool fromSetPosition, bool asPreviousDay) {
    if (!fromSetPosition) {
        throw RuntimeException("[PLUGIN::BACKTEST] Not support setLastDayPosition config in option backtest.");
    }
    // Checked before anything is set: a refused position leaves neither a position row, a price nor a payment.
    PositionMap& sides = qty > 0 ? longPositions : shortPositions;
    auto held = sides.find(symbol);
    // The contract's terms come from its reference data (a missing row raises here, before any change).
    std::shared_ptr<OptionPosition> fresh =
        held == sides.end() ? std::make_shared<OptionPosition>(symbol, securityReference) : nullptr;
    // A fresh position is not yet in the map, so an exception below simply discards it; a held one
    // is changed in place, and only after the checks.
    OptionPosition& position = fresh ? *fresh : *held->second;
    const long long n = qty > 0 ? qty : -qty;
    position.checkOpenPosition(n);
    const double lots = static_cast<double>(n);
    const double unit = unitOf(position);
    // Mode 1 charges per lot: commission 2 on 5 lots is 10. Otherwise commission is a rate of
    // traded value: 0.0001 * 50 * 5 * 100 = 2.5.
    const double fee = position.deliveryCommissionMode == 1 ? position.commission * lots
                                                            : position.commission * price * lots * unit;
    // A long position pays its premium; a short one is credited nothing. What the cash cannot pay
    // is refused, as a buy-open order is.
    const double paid = qty > 0 ? price * lots * unit + fee : fee;
    // The figures as last refreshed: a refresh values the short positions' margins, which need an
    // underlying price no quote may have brought yet.
    const AccountInfo& account = *accountInfo;
    const double available = account.cash - account.optionMargin + account.floatingProfit - account.futuresMargin;
    // A payment equal to the available cash is accepted.
    if (paid > available) {
        throw RuntimeException(insufficientCashText("Insufficient available cash to setPosition. (Available cash: ",
                                                    available));
    }
    if (fresh) sides.emplace(symbol, fresh);
    updateLastPrice(symbol, lastPrice, true);
    accountInfo->cash -= paid;
    // Cash and realized profit move by the same amount, as they do when positions are closed.
    realizedProfit -= paid;
    summary.totalFee += fee;
    position.openPosition(price, n);
    if (asPreviousDay) position.prevPositionQty += n;  // a second position of the symbol adds to the first
}

}  // namespace BacktestPlugin
}  // namespace hcx
