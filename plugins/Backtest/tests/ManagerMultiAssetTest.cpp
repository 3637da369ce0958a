// The manager's routes into the multi-asset engine (group 6): quotation dictionaries, the account
// argument of orders, setters and queries, and its three per-account output records.
#include <gtest/gtest.h>

#include "ManagerProbe.h"

using namespace bttest;

namespace {

// Fixture that adds one multi-asset engine, m, to ManagerFixture. It is created without reference
// data, which this group allows.
struct MultiAsset : ManagerFixture {
    ConstantSP handle;
    MultiAsset() { handle = call(&createBacktestEngine, positional("m", probeConfig("multiAsset"))); }
    // The lock is a local and is given up on return, so the reference is held without it. That is
    // fine as long as m stays registered and no other thread runs a batch on it.
    MultiProbe& probe() {
        LockedEngine engine = BacktestManagerImpl::getInstance()->lockBacktestEngine(handle);
        // A cast to a reference throws std::bad_cast if the engine is not a MultiProbe, so a wrong
        // engine class fails at once.
        return dynamic_cast<MultiProbe&>(*engine);
    }
    std::string lastCall() { return probe().calls.back(); }
};

// Not the same as null(): this one counts as an argument left out, while an explicit NULL counts
// as a given value in some entries.
ConstantSP skipped() { return new Void(); }

}  // namespace

// The account is the last argument of each operation, and the answers repeat it, which shows that
// it arrived in the right place.
TEST_F(MultiAsset, OperationsNameTheirAccount) {
    struct Case {
        const char* what;
        SysFunc entry;
        std::vector<ConstantSP> args;
        std::string expected;
    };
    // The order counts: the last case hands over a plain table, which ends the run, so it must
    // stay behind the cases that need a working engine.
    const std::vector<Case> cases = {
        {"position", &getPosition, {handle, str("A"), str("futures")}, "position(A,futures)"},
        {"daily position", &getDailyPosition, {handle, str("A"), str("stock")}, "daily(A,stock)"},
        {"cash", &getAvailableCash, {handle, str("option")}, "cash(option)"},
        {"trade details", &getTradeDetails, {handle, str("stock")}, "trades(stock)"},
        {"latest prices", &getLastestPrices, {handle, str(""), str("stock")}, "prices(,stock)"},
        {"return summary", &getReturnSummary, {handle, str("futures")}, "summary(futures)"},
        {"total portfolios", &getTotalPortfolios, {handle, str("stock")}, "portfolios(stock)"},
        {"open orders", &backtestGetOpenOrders, {handle, str("A"), skipped(), str("L"), flag(false), str("stock")},
         "openOrders(A,0,L,false,stock)"},
        {"indicator columns", &genIndicatorColumns, {handle, str("ohlc"), str("futures")}, "columns(kline,futures)"},
        {"today's pnl reads the account", &getTodayPnl, {handle, str("A"), str("stock")}, "todayPnl(A,stock)"},
        {"reference data without an account", &setSecurityReferenceData, {handle, refTable()},
         "setSecurityReferenceData: [PLUGIN::BACKTEST] Fail to get account argumnet, should be string scalar type."},
        {"a table instead of a dictionary of tables", &appendQuotationMsg, {handle, refTable()},
         "appendQuotationMsg: [PLUGIN::BACKTEST] The 2nd arg must be a dictionary."},
    };
    // First: the refused table of the cases ends the run, and an ended run takes no cancellation.
    call(&setSecurityReferenceData, {handle, refTable(), str("futures")});
    EXPECT_EQ(lastCall(), "reference(futures)");
    call(&cancelOrder, {handle, str("A"), skipped(), str(""), str("stock")});
    EXPECT_EQ(lastCall(), "cancel(A,0,,stock)");
    call(&setPosition, {handle, str("A"), i64(100), f64(10), skipped(), str("futures")});
    // The skipped fifth argument takes the value of the fourth, so 10 appears twice.
    EXPECT_EQ(lastCall(), "setPosition(A,100,10.000000,10.000000,futures)");
    // answerOf gives either the answer or the error text, so successes and refusals can share one
    // table of cases.
    for (const Case& c : cases) EXPECT_EQ(answerOf(c.entry, c.args), c.expected) << c.what;
}

// Uses an engine of its own, m2, so that the number of recorded calls is known exactly.
TEST_F(MultiAsset, QuotationDictionaries) {
    ConstantSP m2 = call(&createBacktestEngine, positional("m2", probeConfig("multiAsset")));
    call(&appendQuotationMsg, {m2, dictionary()});
    DictionarySP tables = dictionary();
    tables->set("stock", refTable());
    call(&appendQuotationMsg, {m2, tables});
    LockedEngine engine = BacktestManagerImpl::getInstance()->lockBacktestEngine(m2);
    EXPECT_EQ(dynamic_cast<MultiProbe&>(*engine).calls.back(), "appendMulti(1)") << "the empty dictionary ran nothing";
    // One record from creation and one from the batch with the stock table. A batch run for the
    // empty dictionary would make it three.
    EXPECT_EQ(dynamic_cast<MultiProbe&>(*engine).calls.size(), 2u);
}

TEST_F(MultiAsset, OutputRecordsPerAccount) {
    std::vector<std::string> names = multiPortfolioNames;
    std::vector<DATA_TYPE> types = multiPortfolioTypes;
    TableSP daily = table(names, types, 0);
    // Changes one column's type after the correct table was built, so wrongDaily differs from
    // daily in nothing else.
    types[1] = DT_INT;
    TableSP wrongDaily = table(names, types, 0);
    // Builds the nested form the setter takes: the account maps to a dictionary, and that maps an
    // output name to its table.
    auto outputs = [](const char* account, const ConstantSP& dailyTable) {
        DictionarySP inner = dictionary();
        inner->set("dailyTotalPortfolios", dailyTable);
        DictionarySP outer = dictionary();
        outer->set(account, inner);
        return outer;
    };
    call(&setRealTimeOutputTable, {handle, outputs("futures", daily)});
    // The record has one place for each of three accounts, and the futures table shows in the
    // middle one.
    EXPECT_EQ(lastCall(), "outputs(-,daily,-)");
    call(&setRealTimeOutputTable, {handle, outputs("stock", null())});
    EXPECT_EQ(lastCall(), "outputs(-,daily,-)") << "a NULL table is not checked; the other accounts keep theirs";
    // The structure check runs before anything is stored, so the futures table set earlier
    // survives, as the next check shows.
    EXPECT_EQ(outcomeOf(&setRealTimeOutputTable, {handle, outputs("option", wrongDaily)}),
              "[PLUGIN::BACKTEST] wrong table structure for dailyTotalPortfolios");
    EXPECT_EQ(lastCall(), "outputs(-,daily,-)") << "the engine keeps its tables after a refusal";
    call(&setRealTimeOutputTable, {handle, outputs("futures", null())});
    EXPECT_EQ(lastCall(), "outputs(-,-,-)") << "None stops the account's table";
}
