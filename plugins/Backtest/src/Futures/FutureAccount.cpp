// The futures margin account: positions valued at their latest prices, the margin they and the
// resting orders tie up, available cash, equity and net value, the maintenance check, the
// total-portfolio row and the initial positions. Floating profit never moves into cash: equity is
// always recomputed from the positions.
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

double unitOf(const FuturePosition& p) { return p.multiplier * p.tradeUnit; }

// Margin and fee of n delivered lots at price: what the available cash must hold.
double deliveryRequired(const FuturePosition& position, double price, long long n) {
    const double lots = static_cast<double>(n);
    const double unit = unitOf(position);
    return position.deliveryCommissionMode == 1
               ? position.marginRatio * price * lots * unit + position.commission * lots
               : price * lots * unit * (position.marginRatio + position.commission);
}

void refuseShortDeliveryCash(double required, double available) {
    if (required > available) {
        throw RuntimeException(insufficientCashText(
            "[PLUGIN::BACKTEST] Insufficient available cash in the futures account to exercise the option.(Available "
            "cash: ",
            available));
    }
}

}  // namespace

double FutureBacktestEngine::computeFloatingPnl() const {
    double pnl = 0;
    for (const auto& [symbol, p] : longPositions) {
        pnl += (static_cast<double>(p->positionQty) * getPriceHelper(symbol, lastPrices) - p->positionValue) * unitOf(*p);
    }
    for (const auto& [symbol, p] : shortPositions) {
        pnl += (p->positionValue - static_cast<double>(p->positionQty) * getPriceHelper(symbol, lastPrices)) * unitOf(*p);
    }
    return pnl;
}

double FutureBacktestEngine::computeRealTimeMargin() const {
    double margin = 0;
    for (const auto& [symbol, p] : longPositions) margin += p->computeMargin(getPriceHelper(symbol, lastPrices));
    for (const auto& [symbol, p] : shortPositions) margin += p->computeMargin(getPriceHelper(symbol, lastPrices));
    return margin;
}

double FutureBacktestEngine::computeOpenPosMargin() const {
    double margin = 0;
    for (const auto& entry : longPositions) margin += entry.second->positionValue * unitOf(*entry.second) * entry.second->marginRatio;
    for (const auto& entry : shortPositions) margin += entry.second->positionValue * unitOf(*entry.second) * entry.second->marginRatio;
    return margin;
}

void FutureBacktestEngine::updateAccountCash() const {
    accountInfo->floatingProfit = computeFloatingPnl() + realizedProfit;
    accountInfo->futuresMargin = computePreDeductedMargin() + computeRealTimeMargin();
}

double FutureBacktestEngine::getFutureEquityCashHelper() const {
    AccountInfo& a = *accountInfo;
    a.floatingProfit = computeFloatingPnl() + realizedProfit;
    return a.cash - a.optionMargin + a.floatingProfit;
}

double FutureBacktestEngine::getEnableCashHelper() const {
    updateAccountCash();
    const AccountInfo& a = *accountInfo;
    return a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin - a.exerciseHeld;
}

ConstantSP FutureBacktestEngine::getEnableCash() {
    const double available = getEnableCashHelper();
    return new Double(std::isfinite(available) ? available : NULL_DOUBLE);
}

double FutureBacktestEngine::computeNetValue() const { return totalEquity() / initialCapital(); }

void FutureBacktestEngine::computeMaxMarginRatio() {
    const double equity = totalEquity();
    const double ratio = equity != 0 ? computeRealTimeMargin() / equity : 0;
    if (ratio > summary.maxMarginRatio) summary.maxMarginRatio = ratio;
}

void FutureBacktestEngine::checkMaintenanceMargin() const {
    if (computeOpenPosMargin() * config.maintenanceMargin > totalEquity()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Maintainance margin has exceeded.");
    }
}

std::array<double, 12> FutureBacktestEngine::portfolioFigures(double lastEquityNullRatio) const {
    const double capital = initialCapital();
    const double margin = computeRealTimeMargin();
    const double floating = computeFloatingPnl();
    const double available = getEnableCashHelper();
    const double equity = totalEquity();
    double pnl = equity - capital;
    double ratio = equity / capital - 1;
    if (const std::optional<double> lastDay = portfolios.previousDayEquity(currentTradeDate)) {
        const double last = *lastDay;
        pnl = equity - last;
        ratio = last == 0 ? lastEquityNullRatio : equity / last - 1;
    }
    const double netValue = equity / capital;
    return {margin, floating, realizedProfit, floating + realizedProfit, available, equity,
            equity != 0 ? margin / equity : 0, pnl, netValue, netValue - 1, ratio, summary.totalFee};
}

void FutureBacktestEngine::computePortfoliosHelper(bool daily, bool dictionaryRow, bool countDay) {
    const std::array<double, 12> figures = portfolioFigures(NULL_DOUBLE);
    const double pnl = figures[PNL];
    const bool realTime = !daily;
    portfolios.setInt(0, portfolioTradeDate(), realTime, dictionaryRow);
    for (int i = 0; i < 12; ++i) portfolios.setDouble(i + 1, figures[i], realTime, dictionaryRow);
    if (daily && countDay) {
        if (pnl > 0) ++summary.winningDays;
        summary.netValues->append(ConstantSP(new Double(figures[NET_VALUE])));
    }
    if (daily && !config.isMultiAssetSubEngine && !config.benchmark.empty()) {
        portfolios.setDouble(13, getPriceHelper(config.benchmark, lastPrices), false, false);
        portfolios.setDouble(14, computeBenchmarkNV(-1.0), false, false);
    }
    if (strategyPortfolios) {
        StrategyPortfoliosData& record = *strategyPortfolios;
        record.initialBase = initialCapital();
        record.margin = figures[MARGIN];
        record.floatingPnl = figures[FLOATING];
        record.realizedPnl = realizedProfit;
        record.cash = figures[CASH];
        record.totalMarketValue = 0;
        record.totalEquity = figures[EQUITY];
        record.pnl = pnl;
        record.frozenFunds = 0;
        record.totalFee = summary.totalFee;
    }
}

ConstantSP FutureBacktestEngine::computePortfoliosHelperByJIT() {
    // The compiled row has no null: a last equity of 0 gives a ratio of 0.
    const std::array<double, 12> figures = portfolioFigures(0);
    if (portfolioInstance.isNull()) {
        portfolioInstance = createJITInstance(jitField.portfolioClass,
                                              convertSchemaField(futuresPortfolioNames, futuresPortfolioTypes));
    }
    portfolioInstance->set(ConstantSP(new Int(0)), ConstantSP(new Date(portfolioTradeDate())));
    for (int i = 0; i < 12; ++i) portfolioInstance->set(ConstantSP(new Int(i + 1)), ConstantSP(new Double(figures[i])));
    return ConstantSP(portfolioInstance);
}

ConstantSP FutureBacktestEngine::computeRealTimeTotalPortfolios() {
    if (config.jit) return computePortfoliosHelperByJIT();
    computePortfoliosHelper(false, portfolios.asDict, true);
    return portfolios.getRealTimeResult();
}

void FutureBacktestEngine::updateAccountPortfolios(AccountPortfoliosInfo& info) {
    updateAccountCash();
    const double margin = computeRealTimeMargin();
    info.initialPositionValue += initialPositionValue;
    info.margin += margin;
    info.floatingPnl += computeFloatingPnl();
    info.realizedPnl += realizedProfit;
    info.equity += computePreDeductedMargin() + margin;
    info.totalFee += summary.totalFee;
}

void FutureBacktestEngine::insertExerciseOptionOrder(Heap* heap, const ExerciseOptionInfo& info) {
    if (info.longQty > 0) {
        processExerciseOptionOrder(heap, info.underlyingCode, getLongPosition(info.underlyingCode), info.longQty, 1,
                                   info.label);
    }
    if (info.shortQty > 0) {
        processExerciseOptionOrder(heap, info.underlyingCode, getShortPosition(info.underlyingCode), info.shortQty, 2,
                                   info.label);
    }
}

void FutureBacktestEngine::processExerciseOptionOrder(Heap* heap, const std::string& symbol, FuturePosition& position,
                                                      long long n, int direction, const std::string& label) {
    const double price = getPriceHelper(symbol, lastPrices);
    const double lots = static_cast<double>(n);
    const double unit = unitOf(position);
    const bool perLot = position.deliveryCommissionMode == 1;
    const double required = deliveryRequired(position, price, n);
    GeneralOrderInfo order = constructOrder(nextOrderId, symbol, lastQuotationTime, 0, n, price, direction, label,
                                            "futures");
    refuseShortDeliveryCash(required, getEnableCashHelper());
    order.seqNum = nextSeqNum;
    {
        // Held while onOrder runs: the strategy cannot spend there what the delivery then takes.
        AccountInfo& account = *accountInfo;
        account.exerciseHeld += required;
        struct GiveBack {
            AccountInfo& account;
            double required;
            ~GiveBack() { account.exerciseHeld -= required; }
        } giveBack{account, required};
        callOnOrder(heap, order);
    }
    const double fee = perLot ? position.commission * lots : price * lots * unit * position.commission;
    realizedProfit -= fee;
    summary.totalFee += fee;
    position.openPosition(price, n);
    // The margin the delivery took is in the account before onTrade: a shared account shows the
    // option side the same cash.
    updateAccountCash();
    triggerTradeOrderCallBack(heap, order, price, order.price);
}

double FutureBacktestEngine::checkExerciseDeliveries(const std::vector<ExerciseOptionInfo>& requests,
                                                      double cashGain) const {
    // Each contract side as the deliveries before leave it: a later request opens on top of them.
    std::map<std::pair<std::string, int>, FuturePosition> trials;
    bool read = false;
    double available = 0;
    double taken = 0;
    for (const ExerciseOptionInfo& info : requests) {
        for (const auto& [n, direction] : {std::pair<long long, int>{info.longQty, 1}, {info.shortQty, 2}}) {
            if (n <= 0) continue;
            auto trial = trials.find({info.underlyingCode, direction});
            if (trial == trials.end()) {
                const PositionMap& sides = direction == 1 ? longPositions : shortPositions;
                auto held = sides.find(info.underlyingCode);
                // A contract not held yet takes its terms from the reference (a missing row raises here).
                trial = trials
                            .emplace(std::make_pair(info.underlyingCode, direction),
                                     held == sides.end() ? FuturePosition(info.underlyingCode, securityReference)
                                                         : *held->second)
                            .first;
            }
            FuturePosition& terms = trial->second;
            // In the delivery's order: its price, its cash, then the open itself.
            const double price = getPriceHelper(info.underlyingCode, lastPrices);
            if (!read) {
                available = getEnableCashHelper() + cashGain;
                read = true;
            }
            const double required = deliveryRequired(terms, price, n);
            refuseShortDeliveryCash(required, available);
            terms.checkOpenPosition(n);
            terms.positionQty += n;
            terms.todayOpenQty += n;
            terms.openQty += n;
            // Each delivery ties up its margin and pays its fee before the next is taken.
            available -= required;
            taken += required;
        }
    }
    return taken;
}

void FutureBacktestEngine::setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                                           bool fromSetPosition, bool asPreviousDay) {
    if (!fromSetPosition) {
        throw RuntimeException("[PLUGIN::BACKTEST] Not support setLastDayPosition config in futures backtest.");
    }
    // Checked before anything is set: a refused position leaves neither a position row nor a price.
    PositionMap& sides = qty > 0 ? longPositions : shortPositions;
    auto held = sides.find(symbol);
    // The contract's terms come from its reference data (a missing row raises here, before any change).
    std::shared_ptr<FuturePosition> fresh =
        held == sides.end() ? std::make_shared<FuturePosition>(symbol, securityReference) : nullptr;
    FuturePosition& terms = fresh ? *fresh : *held->second;
    const long long n = qty > 0 ? qty : -qty;
    terms.checkOpenPosition(n);
    const double lots = static_cast<double>(n);
    const double unit = unitOf(terms);
    const double fee = terms.deliveryCommissionMode == 1 ? terms.commission * lots
                                                         : price * lots * unit * terms.commission;
    const double required = price * lots * unit * terms.marginRatio + fee;
    // The cash is read as it will be once the price is set: the contract's other side is valued at it.
    const double available = availableCashAt(symbol, lastPrice);
    if (required > available) {
        // The account's available cash as it stands, and, where the new last price revalues lots of the
        // contract already held, the figure at that price the position is checked against.
        const double now = getEnableCashHelper();
        std::string text = "Insufficient available cash to setPosition. (Available cash: " + sixDecimals(now);
        if (now != available) {
            text += "; " + sixDecimals(available) + " with the lots of " + symbol + " already held valued at its new last price " +
                    shownValue(lastPrice);
        }
        throw RuntimeException(text + ")");
    }
    if (fresh) sides.emplace(symbol, fresh);
    updateLastPrice(symbol, lastPrice, true);
    realizedProfit -= fee;
    summary.totalFee += fee;
    terms.openPosition(price, n);
    if (asPreviousDay) terms.prevPositionQty += n;  // a second position of the symbol adds to the first
}

double FutureBacktestEngine::availableCashAt(const std::string& symbol, double lastPrice) {
    // Tried, then put back as it was: the price, and the account figures the reading refreshes.
    auto known = lastPrices.find(symbol);
    const bool hadPrice = known != lastPrices.end();
    const double prior = hadPrice ? known->second : 0.0;
    AccountInfo& a = *accountInfo;
    const double floatingProfit = a.floatingProfit;
    const double futuresMargin = a.futuresMargin;
    auto restore = [&] {
        if (hadPrice) {
            lastPrices[symbol] = prior;
        } else {
            lastPrices.erase(symbol);
        }
        a.floatingProfit = floatingProfit;
        a.futuresMargin = futuresMargin;
    };
    lastPrices[symbol] = lastPrice;
    double available = 0;
    try {
        available = getEnableCashHelper();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return available;
}

void FutureBacktestEngine::releaseDayReservations() {
    for (auto& entry : openOrders) entry.second.frozenCash = 0;
    releaseCloseReservations();
}

void FutureBacktestEngine::recordDay() {
    computeDailyPosition(true);
    computePortfoliosHelper(true, false, true);
}


void FutureBacktestEngine::handleAccountSettment(bool countDay) {
    if (countDay) ++summary.settledDays;
    summary.accountSettled = false;
    computeDailyPosition(countDay);
    if (isSharedAccount) return;
    computePortfoliosHelper(true, false, countDay);
    computeDailyPortfolios(portfolios.dailyColumns);
}

}  // namespace BacktestPlugin
}  // namespace hcx
