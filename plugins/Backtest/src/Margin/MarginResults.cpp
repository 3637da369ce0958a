// The credit account's results: the total-portfolio row (daily and real-time), the return summary
// with its fee columns, the open orders and the indicator subscriptions (compiled strategies get
// their instances, MarginJit.cpp).
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"

namespace hcx {
namespace BacktestPlugin {

// Builds the account-level figures and hands them to the portfolio table, and answers queries for
// open orders and indicator subscriptions. getTotalPortfolios computes one set of figures;
// computePortfoliosHelper writes it by column position, either as the daily row or as the
// real-time one. The daily pass also advances the running summary, so a real-time refresh can be
// repeated without touching it. With the jit setting on, the real-time portfolio query and the
// open orders take their own path. Order and subscription calls otherwise end in the base engines,
// after the requests this account refuses are filtered out.
void MarginTradingEngine::getTotalPortfolios(MarginTotalPortfoliosInfo& info, bool realTime) {
    info.lineOfCredit = config.lineOfCredit;
    info.availableCash = getCashHelper(false);
    info.lastDayMarginDebt = getYesterdayMarginBuyDebt();
    info.lastDaySecuLendingDebt = getYesterdaySecuLendingDebt();
    info.marginSecuMarketValue = getCollateralMarketValue();
    info.marginDebt = computeTotalMarginBuyDebt();
    info.secuLendingSellValue = getTotalSecuLendingValue();
    info.secuLendingDebt = computeTotalSecuLendingDebt();
    // Needs both debts filled in above: a line of 1,000,000 with debts of 300,000 and 100,000
    // leaves 600,000.
    info.marginBalance = info.lineOfCredit - info.marginDebt - info.secuLendingDebt;
    info.financialFee = computeTotalMarginBuyInterest();
    info.secuLendingFee = computeTotalSecuLendingFee();
    info.maintenanceMargin = computeMaintainanceMargin();
    info.availableMarginBalance = computeMarginGuarantee();
    info.totalMarketValue = computeTotalMarketValue();
    info.totalEquity = computeTotalEquity(info.totalMarketValue, info.availableCash, frozenOrderFunds());
    const double base = initialCapital();
    info.netValue = info.totalEquity / base;
    info.totalReturn = info.netValue - 1;
    // Without an earlier day's equity the initial capital stands in, so the first day's yield
    // equals the total return. With capital 1,000,000, previous equity 1,050,000 and equity now
    // 1,102,500, the net value is 1.1025, the total return 0.1025, the yield 0.05 and the pnl
    // 52,500.
    const std::optional<double> lastDay = portfolios.previousDayEquity(currentTradeDate);
    const double previous = lastDay.value_or(base);
    info.yield = lastDay ? info.totalEquity / previous - 1 : info.totalReturn;
    info.pnl = info.totalEquity - previous;
    info.frozenFunds = shortSaleSurplus + getFrozenDividendCash();
    if (config.hasInitialPosition) {
        const double bottomEquity = computeBottomEquity(!realTime).first;
        // A zero on either side gives 0, which also keeps the division from running on a zero
        // initial value.
        info.bottomNetValue = bottomEquity == 0 || bottomInitialEquity == 0 ? 0 : bottomEquity / bottomInitialEquity;
    }
    // Must run once per day: a second daily call would count a winning day twice and append its
    // net value again. A day with unchanged equity is not a winning one.
    if (!realTime) {
        if (info.totalEquity > previous) ++summary.winningDays;
        summary.netValues->append(ConstantSP(new Double(info.netValue)));
    }
}

void MarginTradingEngine::computePortfoliosHelper(bool realTime, bool dictionaryForm) {
    MarginTotalPortfoliosInfo info;
    getTotalPortfolios(info, realTime);
    portfolios.setInt(0, portfolioTradeDate(), realTime, dictionaryForm);
    // The order here is the column order, from column 1 to column 20, since column 0 holds the
    // date. A figure moved or inserted shifts those after it.
    const double figures[] = {info.lineOfCredit,
                              info.availableCash,
                              info.lastDayMarginDebt,
                              info.lastDaySecuLendingDebt,
                              info.marginSecuMarketValue,
                              info.marginDebt,
                              info.secuLendingSellValue,
                              info.marginBalance,
                              info.secuLendingDebt,
                              info.financialFee,
                              info.secuLendingFee,
                              info.maintenanceMargin,
                              info.availableMarginBalance,
                              info.totalMarketValue,
                              info.totalEquity,
                              info.netValue,
                              info.totalReturn,
                              info.yield,
                              info.pnl,
                              info.frozenFunds};
    int column = 1;
    for (double value : figures) portfolios.setDouble(column++, value, realTime, dictionaryForm);
    // This column exists only with an initial position, so the benchmark columns below start at 22
    // with it and at 21 without it.
    if (config.hasInitialPosition) portfolios.setDouble(column++, info.bottomNetValue, realTime, dictionaryForm);
    // Benchmark price and net value go into daily rows only; a real-time row ends before them.
    if (!realTime && !config.isMultiAssetSubEngine && !config.benchmark.empty()) {
        portfolios.setDouble(column++, getPriceHelper(config.benchmark, lastPrices), false, false);
        portfolios.setDouble(column, computeBenchmarkNV(-1.0), false, false);
    }
}

ConstantSP MarginTradingEngine::computeRealTimeTotalPortfolios() {
    if (config.jit) return getTotalPortfoliosByJIT();
    computePortfoliosHelper(true, portfolios.asDict);
    return portfolios.getRealTimeResult();
}

// Writes the real-time row in its non-dictionary form whatever asDict says, and returns nothing.
void MarginTradingEngine::refreshRealTimePortfolio() { computePortfoliosHelper(true, false); }

ConstantSP MarginTradingEngine::getReturnSummary(Heap* heap) { return returnSummary(heap, true); }

ConstantSP MarginTradingEngine::getOpenOrders(Heap* heap, const std::string& symbol,
                                              const std::vector<long long>& orderIds, const std::string& label,
                                              bool withQueuePosition) {
    // Tested before the jit branch, so both paths refuse the option alike.
    if (withQueuePosition) {
        throw RuntimeException(PREFIX + "Not support isIncludeUpdateOrderLastPosition in this mode.");
    }
    if (config.jit) {
        return getOpenOrdersByJIT(symbol, orderIds, label, static_cast<int>(openOrders.size()), openOrders,
                                  openOrderJitClass, openOrderFields);
    }
    return AccountEngine::getOpenOrders(heap, symbol, orderIds, label, false);
}

void MarginTradingEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    std::vector<SubIndicatorArg>& pending = indicatorInfo.subIndicatorArgs;
    // Ends as the index of the first snapshot_kline request, or the list's size when there is
    // none: for three requests with the second refused it is 1.
    size_t refused = 0;
    while (refused < pending.size() && pending[refused].marketDataType != "snapshot_kline") ++refused;
    if (refused == pending.size()) {
        StockFeedEngine::subscribeIndicatorImpl(heap, quotationTable);
        return;
    }
    // The subscriptions before the refused one are made; it and the rest are dropped.
    pending.resize(refused);
    // pending refers to the engine's own list, so the base call finds it already shortened. The
    // exception comes last, so that the accepted subscriptions are in place when the caller sees
    // it.
    StockFeedEngine::subscribeIndicatorImpl(heap, quotationTable);
    pending.clear();
    throw RuntimeException(PREFIX + "Not support snapshot_kline indicator in securityCreditAccount yet.");
}

}  // namespace BacktestPlugin
}  // namespace hcx
