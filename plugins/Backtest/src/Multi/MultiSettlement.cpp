// The multi-asset engine's days: date and time steps fanned out to the accounts, the daily
// settlement account by account (option exercises delivered on the futures account after it
// settled), and the strategy's total-portfolio rows: the sum of the accounts' figures with separate
// cash, or the shared account's figures with one row per account beside the strategy's.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backtest/EngineFunctions.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/AccountBenchmark.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// These positions index the daily columns, the real-time columns and the dictionary members alike,
// so the order is shared by all three. The benchmark pair comes last: it is written only in the
// strategy's daily row, and only when summary.hasBenchmark is set.
enum Column {
    TRADE_DATE = 0, ASSET_TYPE, MARGIN, FLOATING, REALIZED, TOTAL_PNL, CASH, MARKET_VALUE, EQUITY, MARGIN_RATIO,
    PNL, NET_VALUE, TOTAL_RETURN, RATIO, TOTAL_FEE, FROZEN_FUNDS, BENCHMARK_PRICE, BENCHMARK_NET_VALUE
};

// Adds amounts only. Ratios are worked out from the totals in writeStrategyRow: margins 50 and 30
// on equities 100 and 300 give 80 / 400 = 0.2, which no sum of the accounts' ratios would give. A
// figure newly read there has to be added here too.
void add(StrategyPortfoliosData& sum, const StrategyPortfoliosData& r) {
    sum.initialBase += r.initialBase;
    sum.margin += r.margin;
    sum.floatingPnl += r.floatingPnl;
    sum.realizedPnl += r.realizedPnl;
    sum.cash += r.cash;
    sum.totalMarketValue += r.totalMarketValue;
    sum.totalEquity += r.totalEquity;
    sum.pnl += r.pnl;
    sum.frozenFunds += r.frozenFunds;
    sum.totalFee += r.totalFee;
}

}  // namespace

// ---- date and time steps ----

void MultiBacktestEngine::updateAllDates(int date) {
    for (BacktestEngine* engine : accountEngines()) engine->updateAllDates(date);
}

// The date is kept here as well as in the accounts, because the settlement and the previous-day
// lookups read this engine's own copy. Zero means that no trading day was opened.
void MultiBacktestEngine::updateAccountDate(int date) {
    currentTradeDate = date;
    for (BacktestEngine* engine : accountEngines()) engine->updateAccountDate(date);
}

void MultiBacktestEngine::updateAccountLastMsgTime(long long time) {
    lastQuotationTime = time;
    for (BacktestEngine* engine : accountEngines()) engine->updateAccountLastMsgTime(time);
}

void MultiBacktestEngine::initBottomPosition(Heap* heap) {
    if (stockAccount != nullptr) stockAccount->initBottomPosition(heap);
}

void MultiBacktestEngine::holdMarginsOfPositionsSet() const {
    if (futuresAccount != nullptr) futuresAccount->updateAccountCash();
    // A short option is valued from its first quote with an underlying price on.
    if (optionAccount != nullptr) optionAccount->updateAccountCashWhereValued();
}

void MultiBacktestEngine::handleStockDiviend(int date) {
    if (stockAccount == nullptr) return;
    // Later days' margins are those the previous day's settlement held.
    if (!positionsSetMarginsHeld_) holdMarginsOfPositionsSet();
    // Set after the first hold, so later calls go straight to the dividends.
    positionsSetMarginsHeld_ = true;
    stockAccount->handleStockDiviend(date);
}

void MultiBacktestEngine::updateAllDatesSecurityReferenceData(int date) {
    if (futuresAccount != nullptr) futuresAccount->updateAllDatesSecurityReferenceData(date);
}

void MultiBacktestEngine::adjustOptionSecrRef(int date) {
    if (optionAccount != nullptr) optionAccount->adjustSecrRef(date);
}

// With shared cash there is one ratio for the whole strategy. With separate cash the futures and
// option accounts each follow their own, and the stock account is left out.
void MultiBacktestEngine::computeMaxMarginRatioOnFrequency(long long time) {
    if (isSharedAccount) {
        BacktestEngine::computeMaxMarginRatioOnFrequency(time);
        return;
    }
    if (futuresAccount != nullptr) futuresAccount->computeMaxMarginRatioOnFrequency(time);
    if (optionAccount != nullptr) optionAccount->computeMaxMarginRatioOnFrequency(time);
}

// ---- the strategy's figures ----

AccountPortfoliosInfo MultiBacktestEngine::sumAccountPortfolios() const {
    AccountPortfoliosInfo sum;
    // The same struct is handed to each account in turn, so this relies on updateAccountPortfolios
    // adding to its fields and not overwriting them.
    for (BacktestEngine* engine : accountEngines()) engine->updateAccountPortfolios(sum);
    return sum;
}

// Cash left in the shared account once both margins are taken off and the floating profit is
// counted in: cash 1000, option margin 100, floating profit 50 and futures margin 200 leave 750.
double MultiBacktestEngine::availableCash() const {
    const AccountInfo& a = *accountInfo;
    return a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin;
}

double MultiBacktestEngine::computeNetValue() const {
    const AccountPortfoliosInfo sum = sumAccountPortfolios();
    // Positions held at the start count as capital beside the initial cash. Available cash 750 and
    // position equity 450 over 1000 cash and 200 of initial positions give 1200 / 1200 = 1.
    return (availableCash() + sum.equity) / (accountInfo->initialCash + sum.initialPositionValue);
}

void MultiBacktestEngine::computeAccountMaxMarginRatio() {
    if (isSharedAccount) {
        const AccountPortfoliosInfo sum = sumAccountPortfolios();
        const double equity = availableCash() + sum.equity;
        // Margin of all accounts over the pooled equity, so 300 on 1200 is 0.25. Zero equity
        // counts as 0 and leaves the maximum as it was.
        const double ratio = equity == 0 ? 0.0 : sum.margin / equity;
        summary.maxMarginRatio = std::max(summary.maxMarginRatio, ratio);
        return;
    }
    if (futuresAccount != nullptr) futuresAccount->computeMaxMarginRatio();
    if (optionAccount != nullptr) optionAccount->computeMaxMarginRatio();
}

void MultiBacktestEngine::setAssetTypeCell(const std::string& text, bool realTime, bool asDictionary) {
    if (realTime && asDictionary) {
        portfolios.realTimeDict->set("assetType", new String(text));
        // set stores a new String object, so the member cached for this column has to be fetched
        // again, or it would still refer to the replaced one.
        portfolios.dictMembers[ASSET_TYPE] = portfolios.realTimeDict->getMember("assetType");
        return;
    }
    (realTime ? portfolios.realTimeColumns : portfolios.dailyColumns)[ASSET_TYPE]->setString(0, text);
}

// Writes the strategy's row for accounts with separate cash from figures already summed by add.
// The settlement calls it for the daily row, the real-time query for a table row or a dictionary.
void MultiBacktestEngine::writeStrategyRow(const StrategyPortfoliosData& r, bool asDictionary, bool realTime) {
    auto set = [&](int column, double value) { portfolios.setDouble(column, value, realTime, asDictionary); };
    portfolios.setInt(TRADE_DATE, portfolioTradeDate(), realTime, asDictionary);
    setAssetTypeCell("strategy", realTime, asDictionary);
    set(MARGIN, r.margin);
    set(FLOATING, r.floatingPnl);
    set(REALIZED, r.realizedPnl);
    set(TOTAL_PNL, r.floatingPnl + r.realizedPnl);
    set(CASH, r.cash);
    set(MARKET_VALUE, r.totalMarketValue);
    set(EQUITY, r.totalEquity);
    set(MARGIN_RATIO, r.totalEquity == 0 ? 0.0 : r.margin / r.totalEquity);
    set(PNL, r.pnl);
    const double netValue = r.initialBase == 0 ? 0.0 : r.totalEquity / r.initialBase;
    set(NET_VALUE, netValue);
    set(TOTAL_RETURN, netValue - 1);
    // The day's return against the previous day's equity: 1050 after 1000 gives 0.05. Without an
    // earlier day the initial base stands in for it, and a previous equity of zero gives null.
    double ratio;
    if (const std::optional<double> previous = portfolios.previousDayEquity(currentTradeDate)) {
        ratio = *previous == 0 ? NULL_DOUBLE : r.totalEquity / *previous - 1;
    } else {
        ratio = r.initialBase == 0 ? 0.0 : r.totalEquity / r.initialBase - 1;
    }
    set(RATIO, ratio);
    set(TOTAL_FEE, r.totalFee);
    set(FROZEN_FUNDS, r.frozenFunds);
    // Only the daily row adds to the summary, so real-time queries during the day leave the net
    // value series at one entry per settled day.
    if (!realTime) {
        summary.netValues->append(ConstantSP(new Double(netValue)));
        if (summary.hasBenchmark) {
            set(BENCHMARK_PRICE, accountBenchmark->lastPrice);
            set(BENCHMARK_NET_VALUE, accountBenchmark->startPrice > 0 ? accountBenchmark->lastPrice / accountBenchmark->startPrice : 0.0);
        }
    }
}

// Writes one row for a shared account: the strategy's, from the sum of the accounts, or one
// account's, from its own figures. If out is given, an account row also returns its raw figures
// through it, for the next day's profit to be measured against.
void MultiBacktestEngine::writeSharedRow(const std::string& account, bool daily, bool asDictionary,
                                         MultiPortfoliosData* out) {
    const bool isStrategy = account == "strategy";
    Strategy code = Strategy::stock;
    AccountPortfoliosInfo own;
    if (!isStrategy) {
        code = parseAccountName(account, false);
        getAccountEngine(code, "getTotalPortfolios").updateAccountPortfolios(own);
    }
    // Account rows always go to the real-time row (its table form for a daily row).
    const bool realTime = !(isStrategy && daily);
    // A daily row is appended to a table, so it takes the column form even when real-time results
    // are dictionaries.
    const bool dictionary = daily ? false : asDictionary;
    auto set = [&](int column, double value) { portfolios.setDouble(column, value, realTime, dictionary); };
    const AccountPortfoliosInfo sum = sumAccountPortfolios();
    const double cash = availableCash();
    const double base = accountInfo->initialCash + sum.initialPositionValue;
    const double equity = sum.equity + cash;
    portfolios.setInt(TRADE_DATE, portfolioTradeDate(), realTime, dictionary);
    setAssetTypeCell(isStrategy ? "strategy" : getAccountString(code, false, true), realTime, dictionary);
    // The figures both rows have: the margin ratio is over the shared equity.
    auto setFigures = [&](const AccountPortfoliosInfo& f, double totalEquity) {
        set(MARGIN, f.margin);
        set(FLOATING, f.floatingPnl);
        set(REALIZED, f.realizedPnl);
        set(TOTAL_PNL, f.floatingPnl + f.realizedPnl);
        set(CASH, cash);
        set(MARKET_VALUE, f.marketValue);
        set(EQUITY, totalEquity);
        set(MARGIN_RATIO, equity == 0 ? 0.0 : f.margin / equity);
    };
    if (!isStrategy) {
        // The cash is shared and can't be split by account, so an account row has no equity, net
        // value or return of its own. Its CASH cell shows the shared cash.
        setFigures(own, NULL_DOUBLE);
        const bool option = code == Strategy::option;
        // An option account's result to date is its realized profit plus market value plus option
        // floating value. The other accounts' is realized plus floating profit.
        auto result = [option](double realized, double floating, double marketValue, double optionFloating) {
            return option ? realized + marketValue + optionFloating : realized + floating;
        };
        double pnl = result(own.realizedPnl, own.floatingPnl, own.marketValue, own.optionFloatingValue);
        // The row number found in the daily table is used to index the recorded figures, so both
        // must grow together, one entry per account and settlement, as handleAfterTrade does.
        const INDEX lastDay = PortfoliosData::previousDayRow(portfolios.accountDailyTables[code], currentTradeDate);
        if (lastDay >= 0) {
            const MultiPortfoliosData& last = portfolios.accountPortfolios[code].atRow(lastDay);
            // Results run from the start, so the day's profit is the difference to the last
            // recorded day: 150 now and 100 then give 50. On an account's first day the whole
            // result is the day's.
            pnl -= result(last.realizedPnl, last.floatingPnl, last.marketValue, last.optionFloatingValue);
        }
        set(PNL, pnl);
        set(NET_VALUE, NULL_DOUBLE);
        set(TOTAL_RETURN, NULL_DOUBLE);
        set(RATIO, NULL_DOUBLE);
        set(TOTAL_FEE, own.totalFee);
        set(FROZEN_FUNDS, own.frozenFunds);
        // Filled by position: the order must stay that of the fields in MultiPortfoliosData. All
        // four are numbers, so a swap would compile unnoticed.
        if (out != nullptr) *out = {own.realizedPnl, own.marketValue, own.floatingPnl, own.optionFloatingValue};
        return;
    }
    setFigures(sum, equity);
    double pnl;
    double ratio;
    // Profit and return are measured from the previous day's equity, or from the initial base on
    // the first day: equity 1050 after 1000 gives 50 and 0.05.
    if (const std::optional<double> previous = portfolios.previousDayEquity(currentTradeDate)) {
        pnl = equity - *previous;
        ratio = *previous == 0 ? NULL_DOUBLE : equity / *previous - 1;
    } else {
        pnl = equity - base;
        ratio = equity / base - 1;
    }
    set(PNL, pnl);
    set(RATIO, ratio);
    const double netValue = equity / base;
    set(NET_VALUE, netValue);
    set(TOTAL_RETURN, netValue - 1);
    set(TOTAL_FEE, sum.totalFee);
    set(FROZEN_FUNDS, sum.frozenFunds);
    // Account rows have returned above, so a day counts once here however many accounts there are.
    if (daily) {
        if (pnl > 0) ++summary.winningDays;
        summary.netValues->append(ConstantSP(new Double(netValue)));
        if (summary.hasBenchmark) {
            set(BENCHMARK_PRICE, accountBenchmark->lastPrice);
            set(BENCHMARK_NET_VALUE, accountBenchmark->startPrice > 0 ? accountBenchmark->lastPrice / accountBenchmark->startPrice : 0.0);
        }
    }
}

void MultiBacktestEngine::settleBenchmark() {
    if (config.benchmark.empty()) return;
    AccountBenchmark& benchmark = *accountBenchmark;
    // On the first settlement the start price goes in ahead of the day's price, so the price
    // series is one entry longer than the net values: start 50 and last 55 give prices 50, 55 and
    // net value 1.1.
    if (summary.benchmarkStartPrice == NULL_DOUBLE && benchmark.startPrice > 0) {
        summary.benchmarkStartPrice = benchmark.startPrice;
        summary.benchmarkPrices->append(ConstantSP(new Double(benchmark.startPrice)));
    }
    // A negative price stops the settlement here, before any account has settled.
    if (benchmark.startPrice < 0 || benchmark.lastPrice < 0) {
        fail("Can't get benchmark last price of " + config.benchmark + ".");
    }
    summary.benchmarkPrices->append(ConstantSP(new Double(benchmark.lastPrice)));
    summary.benchmarkNetValues->append(ConstantSP(new Double(benchmark.lastPrice / benchmark.startPrice)));
}

// ---- the daily settlement ----

void MultiBacktestEngine::openSummaryDay() {
    BacktestEngine::openSummaryDay();
    for (BacktestEngine* engine : accountEngines()) engine->openSummaryDay();
}

// Settles in a fixed order: benchmark, the accounts' day ends with option exercises, the
// afterTrading callback, the accounts' summaries, and last the strategy's row, which needs all of
// them. The force flag only decides whether the day may be settled; the accounts are called
// without it.
void MultiBacktestEngine::handleAfterTrade(Heap* heap, bool force) {
    // A day settles once, whoever settles it; each account marks its own day as it settles.
    if (!openDaySettlement(force)) return;
    summary.matchingClosed = true;
    // No trading day was opened: nothing to settle, no daily row.
    if (currentTradeDate == 0) {
        summary.dayOpen = false;
        return;
    }
    settleBenchmark();
    // Relies on subEngines giving the futures account before the option account.
    for (const auto& [code, engine] : subEngines) {
        if (code != Strategy::option) {
            engine->handleAfterTrade(heap, false);
            continue;
        }
        // The futures account has settled already: exercises are delivered after its day end.
        for (const ExerciseOptionInfo& request : optionAccount->handleAccountAfterTrade(heap, currentTradeDate)) {
            if (request.longQty <= 0 && request.shortQty <= 0) continue;
            // The futures account is looked up only when there is a quantity to deliver, so
            // options without exercises don't need one. The cast is unchecked: the engine under
            // Strategy::futures has to be a FutureBacktestEngine.
            auto& futures = static_cast<FutureBacktestEngine&>(getAccountEngine(Strategy::futures, "submitOrder"));
            futures.insertExerciseOptionOrder(heap, request);
        }
    }
    if (!isPlaceholderCallback(functions.afterTrading)) {
        std::vector<ConstantSP> args{context};
        functions.afterTrading->call(heap, args);
    }
    // The day counts in the return summary as open until here: afterTrading sees the day it closes.
    summary.dayOpen = false;
    bool positionDay = false;
    StrategyPortfoliosData sum;
    for (const auto& [code, engine] : subEngines) {
        // Compared after the account's settlement to see whether it counted the day. The strategy
        // then counts at most one day, even if several accounts did.
        const int counted = engine->summary.countedDays;
        engine->summary.dayOpen = false;
        engine->handleAccountSettment(assetTriggered[code]);
        // Cleared once used, so the next day starts with no quotations seen for this account.
        assetTriggered[code] = false;
        // An account counts a day with positions only on a day it had quotations.
        if (engine->summary.countedDays > counted) positionDay = true;
        // strategyPortfolios is one struct that each account's settlement fills in turn, so it
        // must be added before the next account overwrites it.
        if (!isSharedAccount) add(sum, *strategyPortfolios);
    }
    if (isSharedAccount) {
        ++summary.settledDays;
        if (positionDay) ++summary.countedDays;
        writeSharedRow("strategy", true, false, nullptr);
        computeDailyPortfolios(portfolios.dailyColumns);
        for (const auto& [code, engine] : subEngines) {
            MultiPortfoliosData figures;
            writeSharedRow(getAccountString(code, false, false), true, false, &figures);
            portfolios.accountPortfolios[code].record(figures);
            // All accounts pass through the same real-time columns, so each row has to be appended
            // before the next is written. The figures are recorded only after writeSharedRow has
            // read the previous day's.
            appendTableCols(portfolios.accountDailyTables[code], portfolios.realTimeColumns);
        }
        return;
    }
    writeStrategyRow(sum, false, false);
    computeDailyPortfolios(portfolios.dailyColumns);
}

// "strategy" gives the stored strategy table, an account name that account's rows, and an empty
// name the strategy's rows followed by those of each account.
TableSP MultiBacktestEngine::getDailyTotalPortfolios(Heap* heap, const std::string& account) {
    if (account == "strategy") return portfolios.dailyTable;
    auto unite = [&](const TableSP& into, const TableSP& rows, const std::string& name) {
        return uniteAccountRows(heap, into, rows, name, 1);
    };
    TableSP empty = Util::createTable(portfolios.colNames, portfolios.colTypes, 0, 0);
    if (!account.empty()) {
        const Strategy code = parseAccountName(account, false);
        BacktestEngine& engine = getAccountEngine(code, "getDatilTotalPortfolios");
        if (isSharedAccount) return portfolios.accountDailyTables[code];
        return unite(empty, engine.getDailyTotalPortfolios(heap, ""), getAccountString(code, false, true));
    }
    // The union with an empty table makes a separate result, so the accounts' rows are not added
    // to the stored daily table.
    std::vector<ConstantSP> copyArgs{empty, portfolios.dailyTable, new Bool(1)};
    TableSP result = asType<Table>(unionAllFunc->call(heap, copyArgs));
    for (const auto& [code, engine] : subEngines) {
        const TableSP rows = isSharedAccount ? portfolios.accountDailyTables[code] : engine->getDailyTotalPortfolios(heap, "");
        result = unite(result, rows, getAccountString(code, false, true));
    }
    return result;
}

// The strategy's row is computed afresh on each call. With separate cash a named account answers
// for itself, and the strategy's row is summed from all accounts.
ConstantSP MultiBacktestEngine::computeAccountRealTimeTotalPortfolios(const std::string& account) {
    if (account.empty()) fail("Argument account can't be empty.");
    const bool asDictionary = config.fromCreateBacktester;
    if (isSharedAccount) {
        writeSharedRow(account, false, asDictionary, nullptr);
        return portfolios.getRealTimeResult();
    }
    if (account != "strategy") {
        return getAccountEngine(parseAccountName(account, false), "getTotalPortfolios").computeRealTimeTotalPortfolios();
    }
    StrategyPortfoliosData sum;
    for (BacktestEngine* engine : accountEngines()) {
        // Called for its effect on strategyPortfolios, which the next line adds up; the account's
        // own result is not used.
        engine->computeRealTimeTotalPortfolios();
        add(sum, *strategyPortfolios);
    }
    writeStrategyRow(sum, asDictionary, true);
    return portfolios.getRealTimeResult();
}

}  // namespace BacktestPlugin
}  // namespace hcx
