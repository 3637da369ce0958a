// The stock account's valuation: floating profit, market value, unpaid dividends, equity, net value
// and the day's profit against the last recorded day; the total-portfolio row it fills (daily or
// real-time) and the position row of one symbol.
#include <array>
#include <optional>
#include <string>

#include "backtest/StockBacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"

namespace hcx {
namespace BacktestPlugin {

// Sums the dividendCash of long sides only. The total is reported as frozen funds beside the
// equity and is not added into it.
double StockBacktestEngine::getFrozenDividendCash() const {
    double cash = 0;
    for (const auto& entry : positions) cash += entry.second->longSide.dividendCash;
    return cash;
}

double StockBacktestEngine::computeFloatingPnl() const {
    double pnl = 0;
    for (const auto& [symbol, position] : positions) {
        pnl += position->computeFloatingPnl(getPriceHelper(symbol, lastPrices));
    }
    return pnl;
}

double StockBacktestEngine::computeTotalMarketValue() const {
    double value = 0;
    for (const auto& [symbol, position] : positions) {
        value += position->computeMarketValue(getPriceHelper(symbol, lastPrices));
    }
    return value;
}

// Cash tied up in open orders. The equity formulas add it to availableCash(), so money reserved
// for an order still counts as the account's.
double StockBacktestEngine::frozenOrderFunds() const {
    double funds = 0;
    for (const auto& entry : openOrders) funds += entry.second.frozenCash;
    return funds;
}

// Denominator of every net value here: starting cash plus the value of the starting positions.
// With 100000 cash and 50000 in positions the base is 150000, so an equity of 165000 gives a net
// value of 1.1.
double StockBacktestEngine::initialBase() const { return accountInfo->initialCash + initialPositionValue; }

// Same formula as info.netValue in getTotalPortfolios; change both together or the two figures
// will disagree.
double StockBacktestEngine::computeNetValue() const {
    return (computeTotalMarketValue() + availableCash() + frozenOrderFunds()) / initialBase();
}

// Fills info from one reading of market value, cash and order funds, so the figures derived from
// them agree. It also has side effects: a recorded day updates summary, and strategyPortfolios,
// when set, is overwritten.
void StockBacktestEngine::getTotalPortfolios(StockBondTotalPortfoliosInfo& info, bool realTime, bool recordDay) {
    const double frozen = frozenOrderFunds();
    const double base = initialBase();
    const double marketValue = computeTotalMarketValue();
    info.cash = availableCash();
    info.totalMarketValue = marketValue;
    info.totalEquity = marketValue + info.cash + frozen;
    info.netValue = info.totalEquity / base;
    info.totalReturn = info.netValue - 1;
    // The first day has no earlier equity, so it is measured against the initial base. With a
    // reference of 100000 and an equity of 110000, pnl is 10000 and ratio 0.1.
    const double reference = portfolios.previousDayEquity(currentTradeDate).value_or(base);
    // No ratio over a day that ended with no equity.
    info.ratio = reference == 0 ? NULL_DOUBLE : info.totalEquity / reference - 1;
    info.pnl = info.totalEquity - reference;
    // Each pass through here appends another net value and may count another winning day, so a
    // trade day must be recorded only once.
    if (!realTime && recordDay) {
        if (info.pnl > 0) ++summary.winningDays;
        summary.netValues->append(ConstantSP(new Double(info.netValue)));
    }
    // Not tied to the daily branch above: real-time calls refresh this record too.
    if (strategyPortfolios) {
        StrategyPortfoliosData& record = *strategyPortfolios;
        record.initialBase = base;
        record.margin = 0;
        record.floatingPnl = computeFloatingPnl();
        record.realizedPnl = realizedProfit;
        record.cash = info.cash;
        record.totalMarketValue = marketValue;
        record.totalEquity = info.totalEquity;
        record.pnl = info.pnl;
        record.frozenFunds = getFrozenDividendCash();
        record.totalFee = summary.totalFee;
    }
}

// Adds to info instead of assigning, so several engines can be summed into one record that the
// caller has initialised. The equity added here leaves out availableCash().
void StockBacktestEngine::updateAccountPortfolios(AccountPortfoliosInfo& info) {
    const double marketValue = computeTotalMarketValue();
    info.initialPositionValue += initialPositionValue;
    info.marketValue += marketValue;
    info.equity += marketValue + frozenOrderFunds();
    info.floatingPnl += computeFloatingPnl();
    info.realizedPnl += realizedProfit;
    info.totalFee += summary.totalFee;
    info.frozenFunds += getFrozenDividendCash();
}

// The order is the column order: computePortfoliosHelper writes element 0 to column 1 and element
// 11 to column 12. Moving an entry moves its column.
std::array<double, 12> StockBacktestEngine::portfolioFigures(const StockBondTotalPortfoliosInfo& info) const {
    const double floating = computeFloatingPnl();
    return {floating,         realizedProfit,       floating + realizedProfit, info.cash,
            info.totalMarketValue, info.totalEquity, info.netValue,            info.totalReturn,
            info.ratio,       info.pnl,             summary.totalFee,          getFrozenDividendCash()};
}

void StockBacktestEngine::computePortfoliosHelper(bool realTime, bool dictionaryResult, bool recordDay) {
    StockBondTotalPortfoliosInfo info;
    getTotalPortfolios(info, realTime, recordDay);
    portfolios.setInt(0, portfolioTradeDate(), realTime, dictionaryResult);
    int column = 1;
    for (double value : portfolioFigures(info)) portfolios.setDouble(column++, value, realTime, dictionaryResult);
    if (!config.isMultiAssetSubEngine && !realTime && !config.benchmark.empty()) {
        // Columns 13 and 14 follow the twelve figures by fixed number, so a longer figure array
        // would collide with them. They are written for daily rows only.
        portfolios.setDouble(13, getPriceHelper(config.benchmark, lastPrices), false, false);
        portfolios.setDouble(14, computeBenchmarkNV(-1.0), false, false);
    }
}

ConstantSP StockBacktestEngine::computeRealTimeTotalPortfolios() {
    if (config.jit) return getTotalPortfoliosByJIT();
    // The last argument has no effect here, since getTotalPortfolios records a day only when
    // realTime is false.
    computePortfoliosHelper(true, portfolios.asDict, true);
    return portfolios.getRealTimeResult();
}

// The constructor arguments are positional and alternate between long and short in pairs, so keep
// the order when adding a field.
PosResData StockBacktestEngine::preparePosData(const StockPosition& p, const std::string& symbol) const {
    return PosResData(config.fromCreateBacktester, symbol,
                      p.longSide.prevPositionQty, p.shortSide.prevPositionQty, p.getPositionQty(true),
                      p.longSide.averageOpenPrice(), p.getPositionQty(false),
                      p.shortSide.averageOpenPrice(), p.longSide.todayOpenQty,
                      p.longSide.todayOpenValue, p.shortSide.todayOpenQty, p.shortSide.todayOpenValue);
}

}  // namespace BacktestPlugin
}  // namespace hcx
