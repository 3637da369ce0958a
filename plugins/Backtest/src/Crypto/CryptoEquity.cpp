// A crypto account's equity record, its margin checks and its day end.
#include <algorithm>
#include <unordered_set>

#include "backtest/CryptocurrencyEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/PortfoliosData.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"

namespace hcx {
namespace BacktestPlugin {

// The figures are worked out afresh from the manager's running pnl and nothing is stored, so this
// can be asked in the middle of a day (returnSummary) as well as at its end (afterTrade).
Equity CryptocurrencyEngine::calcEquity() const {
    Equity e;
    if (initialCash == decimal128()) {
        // Nothing to return on: no net value, no return, no ratio.
        e.netValue = e.totalReturn = e.ratio = NULL_DOUBLE;
        return e;
    }
    const Pnl& p = manager->pnl;
    // The pnl holds margin, fee and funding fee with the opposite sign to the one reported. A
    // p.margin of -200 is shown as 200, and subtracting it below adds the 200 back to the cash.
    e.margin = decimal128() - p.margin;
    e.floatingPnl = p.floatingPnl;
    e.realizedPnl = p.realizedPnl;
    e.totalPnl = p.floatingPnl + p.realizedPnl;
    e.cash = p.cash + manager->calcPreductCash();
    e.marketValue = p.marketValue;
    e.totalEquity = (e.cash - p.margin) + e.marketValue;
    // The floating profit enters the total equity of futures and option accounts only, though
    // totalPnl counts it for a spot account too.
    if (!isSpot_) e.totalEquity = e.totalEquity + p.floatingPnl;
    // Measured from the last day recorded before this one: once this day is recorded (at its end, and
    // so after the run) its own row is no reference for itself.
    const INDEX lastDay = PortfoliosData::previousDay(static_cast<INDEX>(dailyEquities.size()), tradeDate,
                                                      [this](INDEX day) { return dailyEquities[static_cast<size_t>(day)].first; });
    const decimal128 previous = lastDay < 0 ? initialCash : dailyEquities[static_cast<size_t>(lastDay)].second.totalEquity;
    // With initial cash 1000, 1050 at the previous day and 1100 now, pnl is 50, netValue 1.1,
    // totalReturn 0.1 and ratio 1100 / 1050 - 1, about 0.0476.
    e.pnl = e.totalEquity - previous;
    e.totalFee = decimal128() - p.fee;
    e.totalFundingFee = decimal128() - p.fundingFee;
    e.marginRatio = e.totalEquity == decimal128() ? 0.0 : decimalToDouble(e.margin / e.totalEquity);
    const decimal128 netValue = e.totalEquity / initialCash;
    e.netValue = decimalToDouble(netValue);
    // decimal128 is built from its raw count at eight places, so 100000000 is the number 1.
    e.totalReturn = decimalToDouble(netValue - decimal128(100000000));
    // An account that ended the previous day at exactly 0 has no daily ratio: null is given in
    // place of a division by zero.
    e.ratio = previous == decimal128() ? NULL_DOUBLE
                                       : decimalToDouble(e.totalEquity / previous - decimal128(100000000));
    return e;
}

void CryptocurrencyEngine::checkMaintenanceMargin() const {
    // A ratio of 0 or below turns the check off.
    if (maintenanceMarginRatio <= decimal128()) return;
    const Pnl& p = manager->pnl;
    const decimal128 required = p.margin * maintenanceMarginRatio;
    if (p.cash + p.floatingPnl < required) {
        throw RuntimeException(PREFIX + "Maintainance margin has exceeded. " + accountTypeName);
    }
}

void CryptocurrencyEngine::updateMaxMarginRatio() {
    const Pnl& p = manager->pnl;
    // Unchanged figures give the same ratio: most quotes move nothing the account holds.
    if (ratioTaken_ && p.cash == ratioCash_ && p.floatingPnl == ratioFloatingPnl_ && p.margin == ratioMargin_) return;
    // The flag is needed because the first real figures could equal the fields' starting values.
    // The figures are kept before the test for an empty base, so an empty account is not worked
    // out again either.
    ratioTaken_ = true;
    ratioCash_ = p.cash;
    ratioFloatingPnl_ = p.floatingPnl;
    ratioMargin_ = p.margin;
    const decimal128 base = (p.cash + p.floatingPnl) - p.margin;
    // An account with nothing in it has no ratio to report.
    if (base == decimal128()) return;
    // With cash 800, floating profit 50 and p.margin -200, the base is 1050 and the ratio 200 /
    // 1050, about 0.19. The summary keeps the highest ratio seen.
    const double ratio = decimalToDouble((decimal128() - p.margin) / base);
    summary.maxMarginRatio = std::max(summary.maxMarginRatio, ratio);
}

// The first price above 0 becomes the benchmark's start price and later ones leave it alone. The
// price is read from the manager, so the quote must have reached it before this call.
void CryptocurrencyEngine::notePrice(const std::string& symbol) {
    if (!holdsBenchmark || summary.benchmarkStartPrice != NULL_DOUBLE || symbol != config.benchmark) return;
    const double price = decimalToDouble(manager->securityOf(symbol).lastPrice);
    // Written as a negation so that a NaN is turned away along with 0 and negative prices.
    if (!(price > 0)) return;
    summary.benchmarkStartPrice = price;
}

void CryptocurrencyEngine::afterTrade() {
    // From here returnSummary no longer adds the current day by itself, as the day's net value is
    // appended below.
    summary.dayOpen = false;
    for (auto& [symbol, s] : manager->securities) {
        // A row is kept for each security, flat ones included, and must be taken before the day's
        // totals are cleared for the next day.
        s.dailyPositions.push_back({manager->tradeDate, s.longPosition, s.longPositionAvgPrice, s.shortPosition,
                                    s.shortPositionAvgPrice, s.longOpenVolume, s.longOpenValue, s.shortOpenVolume,
                                    s.shortOpenValue, s.todayBuyVolume, s.todayBuyValue, s.todaySellVolume,
                                    s.todaySellValue});
        s.todayBuyVolume = s.todayBuyValue = s.todaySellVolume = s.todaySellValue = decimal128();
    }
    const Equity equity = calcEquity();
    dailyEquities.emplace_back(tradeDate, equity);
    appendDailyTotalPortfoliosRealtimeTable(tradeDate, equity);
    summary.netValues->append(new Double(equity.netValue));
    std::unordered_set<std::string> held;
    for (const auto& [symbol, s] : manager->securities) {
        if (s.longPosition != decimal128() || s.shortPosition != decimal128()) held.insert(symbol);
    }
    if (!heldSymbols.empty()) {
        std::size_t added = 0;
        // Turnover is the share of newly held symbols against the number held the day before: {A,
        // B} followed by {B, C} adds 1 / 2, and {A, B} followed by {A} adds 0. A day that follows
        // one without holdings is not counted, which also avoids dividing by zero.
        for (const std::string& symbol : held) added += heldSymbols.count(symbol) == 0 ? 1 : 0;
        summary.turnoverSum += static_cast<double>(added) / static_cast<double>(heldSymbols.size());
        ++summary.turnoverDays;
    }
    // Replaced after the comparison, so that the next day is measured against this one.
    heldSymbols = std::move(held);
    ++summary.settledDays;
    // A day counts when the account traded or ends it with a market value or margin; settledDays
    // counts the idle ones too.
    if (tradedToday || equity.marketValue != decimal128() || equity.margin != decimal128()) ++summary.countedDays;
    tradedToday = false;
    if (equity.pnl > decimal128()) ++summary.winningDays;
    if (holdsBenchmark) {
        // The benchmark's net value, compounded day by day as the stock engine's is: its price over
        // its first price.
        if (summary.benchmarkStartPrice == NULL_DOUBLE) {
            throw RuntimeException(PREFIX + "Can't get the benchmark start price of " + config.benchmark + ".");
        }
        const double price = decimalToDouble(manager->securityOf(config.benchmark).lastPrice);
        summary.benchmarkPrices->append(new Double(price));
        // A start price of 200 and a price of 210 give 1.05.
        summary.benchmarkNetValues->append(new Double(price / summary.benchmarkStartPrice));
    }
    appendDailyPositionRealtimeTable();
}

ReturnSummary CryptocurrencyEngine::returnSummary(Heap* heap) {
    ReturnSummary s;
    if (summary.dayOpen) {
        s.includeCurrentDay = true;
        // The open day is added as one more point at its latest prices, without a row in
        // dailyEquities.
        s.currentNetValue = calcEquity().netValue;
        // Before the benchmark's first price its current value is left unset here, where the day's
        // end would raise an error.
        if (holdsBenchmark && summary.benchmarkStartPrice != NULL_DOUBLE) {
            s.currentBenchmarkNetValue =
                decimalToDouble(manager->securityOf(config.benchmark).lastPrice) / summary.benchmarkStartPrice;
        }
    }
    calcReturnSummary(heap, s, false);
    // This comes after calcReturnSummary so that the nulls replace what it worked out: without
    // initial cash there is no return to measure.
    if (initialCash == decimal128()) {
        for (double* figure : {&s.totalReturn, &s.annualReturn, &s.annualVolatility, &s.annualSkew, &s.annualKur,
                               &s.sharpeRatio, &s.maxDrawdown, &s.drawdownRatio, &s.beta, &s.alpha,
                               &s.annualExcessReturn}) {
            *figure = NULL_DOUBLE;
        }
    }
    return s;
}

}  // namespace BacktestPlugin
}  // namespace hcx
