// One crypto account on its own crypto simulator engine: the configuration it hands the simulator,
// the order flow (freezes, fills, cancellations, rejections and their callbacks), equity, margin
// checks, the day end and the account's queries and real-time tables.
#include <cmath>

#include "CryptoAccountTestSupport.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/MetaCode.h"
#include "hcx/Scalar.h"
#include "hcx/Void.h"
#include "mes/SimulatorPlugin.h"

using namespace crypto_test;

namespace {

// Checks a crypto account by driving it through CryptoFront and comparing exact decimal cash,
// fees, positions and callback texts. The usual path is to add securities and cash, call start()
// to give the accounts their simulator engines, send a quote, and then place orders against that
// quote; fills come back through onTrade, which updates the manager, the open orders, the history
// records and the user policy. The front's policy records the callbacks as short texts such as
// "order 7 4", and it keeps recording until a test clears it. Some equity and average tests skip
// the engine and write the manager's figures directly.
std::string dictionaryText(const DictionarySP& dict) {
    std::string text;
    ConstantSP keys = dict->keys();
    ConstantSP values = dict->values();
    for (INDEX i = 0; i < keys->size(); ++i) {
        if (!text.empty()) text += " ";
        text += keys->get(i)->getString() + "=" + values->get(i)->getString();
    }
    return text;
}

// Returns either the simulator configuration as text or the message of the exception, so one table
// of cases can hold accepted and refused configurations alike. init stands outside the try, so an
// exception from it fails the test instead of passing for a refusal.
std::string configText(BacktestConfig config, QuotationType quotation = 0) {
    CryptocurrencyEngine account;
    SessionSP session = HalcyraLib::createSession();
    account.init(session->getHeap(), "c", config, AccountType::futures, quotation);
    try {
        return dictionaryText(account.matchEngineConfig());
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

// Each case changes one thing in a fresh configuration and compares the whole dictionary text, so
// an extra key, a missing key or a changed key order fails as well as a wrong value.
TEST(CryptoAccountSetup, SimulatorConfiguration) {
    struct Case {
        const char* what;
        std::function<void(BacktestConfig&)> set;
        std::string expected;
    };
    // The part that most cases share, from latency on. The case with ratios spells its text out in
    // full because the ratio keys fall in the middle of this run, between depth and
    // outputQueuePosition.
    const std::string rest = " latency=0 depth=0 outputQueuePosition=0 outputOrderTradeFlag=1 detectionInList=0 "
                             "mutualTrigger=0 immediateCancel=0";
    // The caller's numbers are not the simulator's: data type 2 becomes 13, 3 becomes 14 and 4
    // becomes 15. The same goes for the matching mode, where 4 is handed over as 3 while a
    // caller's own 3 is refused. A NaN ratio counts as not given and is left out, but an infinite
    // one is an error.
    const std::vector<Case> cases = {
        {"unset ratios are left out", [](BacktestConfig&) {}, "dataType=13 matchingMode=1" + rest},
        {"mode 4 runs as 3", [](BacktestConfig& c) { c.matchingMode = 4; }, "dataType=13 matchingMode=3" + rest},
        {"trade snapshots run mode 2", [](BacktestConfig& c) { c.dataType = 2; }, "dataType=13 matchingMode=2" + rest},
        {"minute bars", [](BacktestConfig& c) { c.dataType = 3; }, "dataType=14 matchingMode=1" + rest},
        {"day bars", [](BacktestConfig& c) { c.dataType = 4; }, "dataType=15 matchingMode=1" + rest},
        {"ratios given", [](BacktestConfig& c) { c.orderBookMatchingRatio = 0.5; c.matchingRatio = 0.25; },
         "dataType=13 matchingMode=1 latency=0 depth=0 orderBookMatchingRatio=0.5 matchingRatio=0.25 "
         "outputQueuePosition=0 outputOrderTradeFlag=1 detectionInList=0 mutualTrigger=0 immediateCancel=0"},
        {"a NaN ratio is unset", [](BacktestConfig& c) { c.matchingRatio = std::nan(""); },
         "dataType=13 matchingMode=1" + rest},
        {"immediateOrderConfirmation only when set", [](BacktestConfig& c) { c.immediateOrderConfirmation = true; },
         "dataType=13 matchingMode=1" + rest + " immediateOrderConfirmation=1"},
        {"infinite book ratio", [](BacktestConfig& c) { c.orderBookMatchingRatio = INFINITY; },
         "[PLUGIN::BACKTEST] Invalid config: orderBookMatchingRatio must be a finite number."},
        {"mode 3", [](BacktestConfig& c) { c.matchingMode = 3; },
         "[PLUGIN::BACKTEST] Crypto backtest does not support matching mode 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacktestConfig config = cryptoConfig();
        c.set(config);
        EXPECT_EQ(configText(config), c.expected);
    }
    // The rewritten mode is what the account reads afterwards.
    CryptocurrencyEngine account;
    SessionSP session = HalcyraLib::createSession();
    BacktestConfig config = cryptoConfig();
    config.matchingMode = 4;
    account.init(session->getHeap(), "c", config, AccountType::futures, 0);
    account.matchEngineConfig();
    EXPECT_EQ(account.config.matchingMode, 3);
}

// Futures and option accounts share the maintenance ratio 0.75 and both work through a
// FutureManager; spot has its own manager and a ratio of 0. The last lines read an account that
// was constructed but never given to init, whose date and time are -1.
TEST(CryptoAccountSetup, AccountsByType) {
    CryptoFront front;
    EXPECT_EQ(front.spot().accountTypeName, "spot");
    EXPECT_EQ(front.futures().accountTypeName, "futures");
    EXPECT_EQ(front.option().accountTypeName, "option");
    EXPECT_EQ(front.spot().maintenanceMarginRatio, dec("0"));
    EXPECT_EQ(front.futures().maintenanceMarginRatio, dec("0.75"));
    EXPECT_EQ(front.option().maintenanceMarginRatio, dec("0.75"));
    // dynamic_cast also succeeds for a derived class, so these two lines fix the kind of manager
    // and not its exact type.
    EXPECT_NE(dynamic_cast<SpotManager*>(front.spot().manager.get()), nullptr);
    EXPECT_NE(dynamic_cast<FutureManager*>(front.option().manager.get()), nullptr);
    CryptocurrencyEngine fresh;
    EXPECT_EQ(fresh.accountTypeName, "[no account type]");
    EXPECT_EQ(fresh.tradeDate, -1);
    EXPECT_EQ(fresh.currentTime, -1);
}

// Goes one step past the configuration text and creates the simulator engine itself. The refusals
// listed here come without the [PLUGIN::BACKTEST] prefix that the account's own refusals carry
// elsewhere in these tests.
TEST(CryptoAccountSetup, SimulatorEnginesAndTheirRefusals) {
    struct Case {
        const char* what;
        int dataType;
        QuotationType quotation;
        std::function<void(BacktestConfig&)> set;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"snapshots", 1, 0, [](BacktestConfig&) {}, "created"},
        {"trade snapshots in mode 2", 2, 1, [](BacktestConfig&) {}, "created"},
        {"minute bars without latency", 3, 2, [](BacktestConfig&) {}, "created"},
        {"day bars with latency", 4, 2, [](BacktestConfig& c) { c.latency = 5; },
         "latency only support tick, snapshot, x_bond, future snapshot, generic snapshot, crypto snapshot"},
        {"mutualTrigger", 1, 0, [](BacktestConfig& c) { c.mutualTrigger = true; },
         "mutualTrigger only supports stock tick and stock snapshot."},
        {"immediateOrderConfirmation", 1, 0, [](BacktestConfig& c) { c.immediateOrderConfirmation = true; },
         "immediateOrderConfirmation only supports stock tick, stock snapshot, and XBond snapshot."},
        {"queue positions", 1, 0, [](BacktestConfig& c) { c.outputQueuePosition = 1; }, "created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacktestConfig config = cryptoConfig(c.dataType);
        c.set(config);
        CryptoFront front(config, c.quotation);
        CryptocurrencyEngine& account = front.futures();
        // A copy of the schema, widened by the extra fields when queue positions are asked for, so
        // that the output layout passed to the engine has room for those columns.
        std::vector<Field> fields = tradeDetailSchema;
        if (config.outputQueuePosition != 0) fields.insert(fields.end(), tradeDetailExtraSchema.begin(), tradeDetailExtraSchema.end());
        // The new engine is stored in the account, which then stops it when the front goes out of
        // scope. If getMatchEngine throws, the assignment does not happen and matchEngine stays as
        // it was. "created" in the table stands for errorOf's "no error".
        EXPECT_EQ(errorOf([&] { account.matchEngine = account.getMatchEngine(account.engineName + "_backtest", "commodity", fields); }),
                  c.expected == "created" ? "no error" : c.expected);
    }
}

TEST(CryptoAccountSetup, UninitStopsTheEngineOnce) {
    CryptoFront front;
    front.start();
    CryptocurrencyEngine& spot = front.spot();
    // A handle of the test's own, because Uninit clears spot.matchEngine and the engine could not
    // be looked up afterwards.
    ConstantSP engine = spot.matchEngine;
    EXPECT_FALSE(MatchingEnginePlugin::MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine).isNull());
    spot.Uninit();
    EXPECT_TRUE(spot.matchEngine.isNull());
    EXPECT_TRUE(MatchingEnginePlugin::MatchingEngineSimulatorPlugin::getInstance()->findEngine(engine).isNull());
    // Uninit can be called again with no engine left; the second call does nothing and does not
    // throw.
    EXPECT_EQ(errorOf([&] { spot.Uninit(); }), "no error");
    // An account dropped without Uninit stops its engine itself.
    ConstantSP futuresEngine = front.futures().matchEngine;
    // Slot 1 holds the futures account. The handle to its engine has to be taken before the reset,
    // since the account is destroyed here and front.futures() has nothing left to refer to.
    front.accounts[1].reset();
    EXPECT_TRUE(MatchingEnginePlugin::MatchingEngineSimulatorPlugin::getInstance()->findEngine(futuresEngine).isNull());
    // Without an engine the open-order query answers an empty table of its layout.
    TableSP none(static_cast<Table*>(spot.getAccountOpenOrders({}, "", "").get()));
    EXPECT_EQ(none->columns(), 8);
    EXPECT_EQ(none->size(), 0);
}

namespace {

// A spot account with 1000 in cash and one quoted symbol. The figures in the tests below follow
// from its fees: 0.2% of the value for a taker, 0.1% for a maker, with the freeze reckoned at the
// taker's rate. A buy below 99 rests, and a buy at 99 or above fills at 99. The reference member
// is bound to front, so front must stay declared before it.
struct SpotFixture : testing::Test {
    CryptoFront front;
    CryptocurrencyEngine& spot = front.spot();
    SpotFixture() {
        CryptoFront::addSecurity(spot, "BTC", valueFeeSecurity());
        CryptoFront::setCash(spot, "1000");
        front.start();
        // Best offer 99, best bid 98, upper limit 105.
        CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 1000, "98.5", "98", "99", "10", "105"));
    }
};

}  // namespace

// Two kinds of refusal. A malformed order throws before it gets an id and no callback runs; an
// order the manager cannot fund gets an id and is reported through onOrder and the history as
// rejected.
TEST_F(SpotFixture, RefusalsBeforeTheSimulator) {
    struct Case {
        const char* what;
        std::string symbol;
        int direction;
        const char* price;
        int orderType;
        std::string expected;
    };
    // The two rows with a wrong direction also have the price 0 and still get the direction
    // message, so the direction is checked before the price.
    const Case cases[] = {
        {"unknown symbol", "ETH", 1, "1", 5, "[PLUGIN::BACKTEST] unknown symbol ETH in spot account"},
        {"spot sells short", "BTC", 2, "0", 5, "[PLUGIN::BACKTEST] spot does not support sell_open/buy_close"},
        {"spot buys to close", "BTC", 4, "0", 5, "[PLUGIN::BACKTEST] spot does not support sell_open/buy_close"},
        {"no price", "BTC", 1, "0", 5, "[PLUGIN::BACKTEST] order price should greater than zero."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorOf([&] { front.order(spot, c.symbol, c.direction, "1", c.price, "", c.orderType); }), c.expected);
    }
    // A last-price order before any quote of its symbol has no price.
    CryptoFront::addSecurity(spot, "ETH", valueFeeSecurity());
    // Order type 0 takes the last price in place of the price given, so the 5 passed here does not
    // help while ETH has no quote.
    EXPECT_EQ(errorOf([&] { front.order(spot, "ETH", 1, "1", "5", "", 0); }),
              "[PLUGIN::BACKTEST] order price should greater than zero.");
    EXPECT_TRUE(front.policy->calls.empty());

    // The manager refuses: one rejection record and one order callback, nothing sent or frozen.
    const long long id = front.order(spot, "BTC", 1, "100", "99");
    EXPECT_EQ(front.policy->calls, (std::vector<std::string>{"order " + std::to_string(id) + " -1"}));
    ASSERT_EQ(spot.tradeDetailRecords.size(), 1u);
    EXPECT_EQ(spot.tradeDetailRecords[0].second.status, OrderState::rejected);
    EXPECT_TRUE(spot.openOrders.empty());
    EXPECT_EQ(spot.manager->pnl.cash, dec("1000"));
}

// The limit of 100 freezes 200 plus 0.4, but the fill comes at the offer of 99. The cost is 198
// plus a fee of 0.396, so cash ends at 1000 - 198.396 = 801.604 and the excess of the freeze is
// back.
TEST_F(SpotFixture, ATakerBuyPaysItsRealCost) {
    const long long id = front.order(spot, "BTC", 1, "2", "100");
    const std::string n = std::to_string(id);
    // Status 4 is the acceptance and 1 the complete fill. For the fill, the order callback runs
    // before the trade callback.
    EXPECT_EQ(front.policy->calls, (std::vector<std::string>{"order " + n + " 4", "order " + n + " 1",
                                                              "trade " + n + " 2.00000000@99.00000000"}));
    EXPECT_TRUE(spot.openOrders.empty());
    EXPECT_EQ(spot.manager->pnl.cash, dec("801.604"));
    EXPECT_EQ(spot.manager->pnl.fee, dec("-0.396"));
    const Security& btc = spot.manager->securities.at("BTC");
    EXPECT_EQ(btc.longPosition, dec("2"));
    // The average price leaves the fee out: it is 99, not 99.198.
    EXPECT_EQ(btc.longPositionAvgPrice, dec("99"));
    // The order's history: accepted, filled.
    ASSERT_EQ(spot.tradeDetailRecords.size(), 2u);
    EXPECT_EQ(spot.tradeDetailRecords[1].second.totalVolume, dec("2"));
    EXPECT_TRUE(spot.tradedToday);
}

TEST_F(SpotFixture, CancellationAndSimulatorRejectionGiveTheMoneyBack) {
    const long long resting = front.order(spot, "BTC", 1, "2", "90", "keep");
    // The freeze is 2 * 90 = 180 plus 0.36 for the fee, which leaves 819.64.
    EXPECT_EQ(spot.manager->pnl.cash, dec("819.64"));
    // A cancellation must come after the order in time.
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 2000, "98.5", "98", "99", "10", "105"));
    spot.cancelOrder(resting);
    EXPECT_EQ(spot.manager->pnl.cash, dec("1000"));
    EXPECT_TRUE(spot.openOrders.empty());
    // Above the upper limit: the simulator refuses it, and the money is free at once.
    front.policy->calls.clear();
    // The manager accepts this order, since 212 plus 0.424 is covered by the cash, so the refusal
    // comes from the simulator. An id is returned all the same, but the account and the manager
    // must both have dropped the order by then.
    const long long refused = front.order(spot, "BTC", 1, "2", "106");
    EXPECT_EQ(spot.manager->pnl.cash, dec("1000"));
    EXPECT_EQ(spot.openOrders.count(refused), 0u);
    EXPECT_TRUE(spot.manager->securities.at("BTC").orders.empty());
    EXPECT_EQ(front.policy->calls.back(), "order " + std::to_string(refused) + " -1");
    // A rejected order must not reach onTrade; rfind at position 0 looks for texts that begin with
    // "trade".
    for (const std::string& call : front.policy->calls) EXPECT_EQ(call.rfind("trade", 0), std::string::npos);
}

// cancelOrder takes ids, a symbol and a label. An empty id list selects by the other two, and an
// empty symbol or label does not restrict the choice. The three orders freeze 90.18, 91.182 and
// 92.184, so the final 1000 shows that each freeze came back exactly once.
TEST_F(SpotFixture, CancelAllOfALabel) {
    const long long a = front.order(spot, "BTC", 1, "1", "90", "x");
    const long long b = front.order(spot, "BTC", 1, "1", "91", "y");
    const long long c = front.order(spot, "BTC", 1, "1", "92", "x");
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 2000, "98.5", "98", "99", "10", "105"));
    spot.cancelOrder({}, "", "x");
    EXPECT_EQ(spot.openOrders.count(a), 0u);
    EXPECT_EQ(spot.openOrders.count(b), 1u);
    EXPECT_EQ(spot.openOrders.count(c), 0u);
    // Ids that are not open are skipped.
    spot.cancelOrder({a, 999, b}, "BTC", "");
    EXPECT_TRUE(spot.openOrders.empty());
    EXPECT_EQ(spot.manager->pnl.cash, dec("1000"));
}

// The rows are handed straight to onTrade, without the simulator, so that unusual ones can be
// tried. The order rests at 95, below the offer, and therefore has no fill of its own to disturb
// the counts.
TEST_F(SpotFixture, TradeRowsReadByPosition) {
    const long long id = front.order(spot, "BTC", 1, "2", "95");
    front.policy->calls.clear();
    const std::string n = std::to_string(id);
    // A fill row with the five queue-position columns, taken as a maker fill.
    std::vector<ConstantSP> row = tradeRow(id, 0, "1", "95", 1, true);
    // The extra columns must not shift the fields that are read by position: quantity 1 and price
    // 95 still arrive in the callback texts.
    spot.onTrade(row);
    EXPECT_EQ(front.policy->calls, (std::vector<std::string>{"order " + n + " 0", "trade " + n + " 1.00000000@95.00000000"}));
    // The maker's rate applies to this fill: 95 * 0.1% = 0.095. The sign is negative because the
    // manager keeps fees as money paid out.
    EXPECT_EQ(spot.manager->pnl.fee, dec("-0.095"));
    // A cancel-rejected row runs only the order callback.
    front.policy->calls.clear();
    row = tradeRow(id, -2, "0", "0", 0);
    spot.onTrade(row);
    EXPECT_EQ(front.policy->calls, (std::vector<std::string>{"order " + n + " -2"}));
    // A row for an order that is not open runs nothing and changes nothing.
    front.policy->calls.clear();
    // Cash and the number of records are saved first, so the row for the unknown order can be
    // shown to leave both alone.
    const decimal128 cash = spot.manager->pnl.cash;
    const std::size_t records = spot.tradeDetailRecords.size();
    row = tradeRow(12345, 1, "1", "95", 2);
    spot.onTrade(row);
    EXPECT_TRUE(front.policy->calls.empty());
    EXPECT_EQ(spot.manager->pnl.cash, cash);
    EXPECT_EQ(spot.tradeDetailRecords.size(), records);
}

// The account refills one order dictionary and one trade dictionary instead of making new ones for
// each event. A policy that keeps such a dictionary sees later events in it, so it has to copy the
// values it wants to hold on to.
TEST_F(SpotFixture, CallbackDictionariesAreShared) {
    const long long id = front.order(spot, "BTC", 1, "2", "95");
    std::vector<ConstantSP> row = tradeRow(id, 0, "1", "95", 1);
    spot.onTrade(row);
    // The simulator's cancellation row carries the quantity cancelled, at no price.
    row = tradeRow(id, 2, "1", "0", 0);
    spot.onTrade(row);
    // Every callback had the same dictionary, which shows the last event: the cancellation, with
    // the quantity cancelled as its volume and no value.
    ASSERT_EQ(front.policy->handed.size(), 4u);
    EXPECT_EQ(front.policy->handed[0].get(), front.policy->handed[1].get());
    EXPECT_EQ(front.policy->handed[0].get(), front.policy->handed[3].get());
    DictionarySP order(static_cast<Dictionary*>(front.policy->handed[0].get()));
    EXPECT_EQ(member(order, "status")->getInt(), 2);
    DictionarySP trade(static_cast<Dictionary*>(front.policy->handed[2].get()));
    EXPECT_EQ(decimalOf(member(trade, "totalVolume")), dec("1"));
    EXPECT_EQ(decimalOf(member(trade, "totalValue")), dec("0"));
    auto keysOf = [](const DictionarySP& d) {
        std::string text;
        ConstantSP keys = d->keys();
        for (INDEX i = 0; i < keys->size(); ++i) text += keys->get(i)->getString() + " ";
        return text;
    };
    // The order of the keys is part of the check, since the texts are compared whole; keysOf
    // leaves a space after each key, the last one included.
    EXPECT_EQ(keysOf(order), "orderId symbol timestamp qty price status direction tradeQty tradeValue label updateTime ");
    EXPECT_EQ(keysOf(trade), "orderId symbol tradePrice tradeQty tradeValue totalFee totalVolume totalValue direction "
                             "tradeTime orderPrice label ");
    // The cancellation returned the unfilled half: 95 + 0.19 frozen for it.
    EXPECT_EQ(spot.manager->pnl.cash, dec("1000") - dec("95") - dec("0.095"));
}

// An order that is partly filled when the run ends. The freeze is 495 plus 0.99, which leaves
// 504.01; closing returns 297 plus 0.594 for the unfilled 3, giving 801.604, the same as if only 2
// had been ordered.
TEST_F(SpotFixture, CloseOrdersRecordsTheUnfilledRest) {
    // 5 at 99 against 10 offered at 99... take a book of 2 instead.
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 2000, "98.5", "98", "99", "2", "105"));
    const long long id = front.order(spot, "BTC", 1, "5", "99");
    ASSERT_EQ(spot.openOrders.count(id), 1u);
    EXPECT_EQ(spot.openOrders.at(id).totalVolume, dec("2"));
    front.policy->calls.clear();
    spot.closeOrders();
    // onOrder hears the ending, as it hears every other.
    EXPECT_EQ(front.policy->calls, (std::vector<std::string>{"order " + std::to_string(id) + " -3"}));
    EXPECT_TRUE(spot.openOrders.empty());
    const OrderInfo& last = spot.tradeDetailRecords.back().second;
    EXPECT_EQ(last.status, OrderState::closedAtEnd);
    // In the closing record tradeQty holds the unfilled rest, 5 - 2 = 3, and not a traded
    // quantity.
    EXPECT_EQ(last.tradeQty, dec("3"));
    // The unfilled 3 at 99 and their fee came back; 2 cost 198 + 0.396.
    EXPECT_EQ(spot.manager->pnl.cash, dec("801.604"));
    EXPECT_TRUE(spot.manager->securities.at("BTC").orders.empty());
}

// Spot and futures append their day ends to the same table. Each account may add only its own rows
// for the new day, whatever rows the table already holds from the other account or from earlier.
TEST(CryptoAccountFlow, OneDailyTableSharedBySpotAndFutures) {
    CryptoFront front;
    CryptocurrencyEngine& spot = front.spot();
    CryptocurrencyEngine& futures = front.futures();
    CryptoFront::addSecurity(spot, "BTC", valueFeeSecurity());
    CryptoFront::addSecurity(spot, "ADA", valueFeeSecurity());
    CryptoFront::addSecurity(futures, "PERP", valueFeeSecurity("0.1"));
    CryptoFront::setCash(spot, "1000");
    CryptoFront::setCash(futures, "1000");
    front.start();
    // The shared table holds an older row already.
    TableSP shared = emptyTableOf(gCryptocurrencyPositionHistoryFields, "dailyPosition");
    {
        // The older row has to fill the whole layout: symbol, account type and date, then ten
        // decimal columns.
        OTableStream old(spot.dailyPositionTableSchema);
        old << std::string("OLD") << std::string("spot") << 0;
        for (int i = 0; i < 10; ++i) old << dec("0");
        appendTable(shared, old.getTable());
    }
    RealTimeOutputTables tables;
    tables.dailyPosition = shared;
    spot.setRealTimeOutputTable(front.heap(), tables);
    futures.setRealTimeOutputTable(front.heap(), tables);
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 1000, "98.5", "98", "99"));
    CryptoFront::quote(spot, CryptoFront::snapshot("ADA", 1000, "98.5", "98", "99"));
    CryptoFront::quote(futures, CryptoFront::snapshot("PERP", 1000, "98.5", "98", "99"));
    front.order(spot, "BTC", 1, "1", "100");
    front.order(spot, "ADA", 1, "1", "100");
    front.order(futures, "PERP", 1, "1", "100");
    // The accounts take turns within each day, so their rows are interleaved in the table.
    // Appending the whole history at each day end would repeat the rows of day 1 on day 2.
    for (int date = 1; date <= 2; ++date) {
        for (CryptocurrencyEngine* account : {&spot, &futures}) {
            account->beforeTrade(date);
            account->afterTrade();
        }
    }
    // A second append the same day adds nothing.
    spot.appendDailyPositionRealtimeTable();
    // One older row, two spot symbols over two days and one futures symbol over two days make 7.
    ASSERT_EQ(shared->size(), 1 + 4 + 2);
    std::vector<std::string> rows;
    for (INDEX i = 0; i < shared->size(); ++i) {
        rows.push_back(shared->getColumn(0)->getString(i) + "/" + shared->getColumn(1)->getString(i) + "/" +
                       std::to_string(shared->getColumn(2)->getInt(i)));
    }
    // Within an account the rows of a day come in symbol order: ADA stands before BTC although BTC
    // was added first.
    EXPECT_EQ(rows, (std::vector<std::string>{"OLD/spot/0", "ADA/spot/1", "BTC/spot/1", "PERP/futures/1", "ADA/spot/2",
                                              "BTC/spot/2", "PERP/futures/2"}));
    // The futures row of day 2: last day's position 1, average at the run's opening price.
    EXPECT_EQ(decimalOf(shared->getColumn(3)->get(6)), dec("1"));
    EXPECT_EQ(decimalOf(shared->getColumn(6)->get(6)), dec("99"));
}

// An account without money makes every ratio a division by zero. Margin ratios then answer 0, and
// so does the daily winning rate, while the return figures answer null.
TEST(CryptoAccountFlow, CashZeroOptionAccountTakesQuotes) {
    CryptoFront front;
    CryptocurrencyEngine& option = front.option();
    CryptoFront::addSecurity(option, "OPT", valueFeeSecurity("0.1"));
    front.start();
    EXPECT_EQ(CryptoFront::quote(option, CryptoFront::snapshot("OPT", 1000, "5", "4", "6")), 0);
    EXPECT_EQ(option.summary.maxMarginRatio, 0.0);
    option.afterTrade();
    // The second day is needed because its ratio is measured against the day before, whose equity
    // was also 0.
    option.beforeTrade(2);
    option.afterTrade();
    const Equity& e = option.dailyEquities.back().second;
    EXPECT_EQ(e.totalEquity, dec("0"));
    EXPECT_EQ(e.marginRatio, 0.0);
    // No capital, no return: null, not a total loss.
    EXPECT_EQ(e.netValue, NULL_DOUBLE);
    EXPECT_EQ(e.totalReturn, NULL_DOUBLE);
    EXPECT_EQ(e.ratio, NULL_DOUBLE);
    const ReturnSummary summary = option.returnSummary(front.heap());
    EXPECT_EQ(summary.totalReturn, NULL_DOUBLE);
    EXPECT_EQ(summary.annualReturn, NULL_DOUBLE);
    EXPECT_EQ(summary.maxDrawdown, NULL_DOUBLE);
    EXPECT_EQ(summary.dailyWinningRate, 0.0);
    EXPECT_EQ(errorOf([&] { option.updatePrice(CryptoFront::snapshot("NONE", 1, "1", "1", "1")); }),
              "[PLUGIN::BACKTEST] unknown symbol NONE in option account");
}

// The figures are written straight into the manager's Pnl, so each equity formula is tested apart
// from orders and fills. Pnl keeps the margin held as a negative number and Equity reports it as a
// positive one.
TEST(CryptoAccountEquity, FiguresAndMarginChecks) {
    CryptoFront front;
    CryptocurrencyEngine& futures = front.futures();
    CryptoFront::setCash(futures, "1000");
    Pnl& p = futures.manager->pnl;
    p.margin = dec("-100");
    p.floatingPnl = dec("-20");
    Equity e = futures.calcEquity();
    // The margin held still belongs to the account: 1000 + 100 - 20 = 1080. The ratio 100 / 1080
    // is kept to eight places as 0.09259259, and the gain of 80 on a capital of 1000 gives 0.08.
    EXPECT_EQ(e.totalEquity, dec("1080"));
    EXPECT_EQ(e.margin, dec("100"));
    EXPECT_EQ(e.marginRatio, decimalToDouble(dec("0.09259259")));
    EXPECT_EQ(e.pnl, dec("80"));
    EXPECT_EQ(e.ratio, decimalToDouble(dec("0.08")));
    EXPECT_EQ(errorOf([&] { futures.checkMaintenanceMargin(); }), "no error");
    futures.updateMaxMarginRatio();
    EXPECT_EQ(futures.summary.maxMarginRatio, decimalToDouble(dec("0.09259259")));
    p.cash = dec("0");
    // With no cash left, the floating loss is 0.00000001 more than 0.75 of the 100 held as margin.
    // Total equity is then 24.99999999, and the check throws.
    p.floatingPnl = dec("-75.00000001");
    EXPECT_EQ(errorOf([&] { futures.checkMaintenanceMargin(); }),
              "[PLUGIN::BACKTEST] Maintainance margin has exceeded. futures");
    // A higher ratio raises the highest one: 100 / (0 - 75.00000001 + 100), to eight places.
    futures.updateMaxMarginRatio();
    const double highest = decimalToDouble(dec("4"));
    EXPECT_EQ(futures.summary.maxMarginRatio, highest);
    // A lower ratio after it (100 / 1080 again) leaves the highest one as it was.
    p.cash = dec("1000");
    p.floatingPnl = dec("-20");
    futures.updateMaxMarginRatio();
    EXPECT_EQ(futures.summary.maxMarginRatio, highest);

    // Spot: cash counts what pending buys froze; no margin ratio.
    CryptocurrencyEngine& spot = front.spot();
    CryptoFront::addSecurity(spot, "BTC", valueFeeSecurity());
    CryptoFront::setCash(spot, "1000");
    // The order is taken through prepareOrder and commitOrder without being filled, so its 100.2
    // stays frozen. Equity must still show 1000 in cash, and with the market value of 50 set by
    // hand the total is 1050.
    SecurityOrder buy;
    buy.isLong = buy.isOpen = true;
    buy.qty = dec("1");
    buy.price = dec("100");
    spot.manager->prepareOrder("BTC", buy);
    spot.manager->commitOrder(1, "BTC", buy);
    spot.manager->pnl.marketValue = dec("50");
    e = spot.calcEquity();
    EXPECT_EQ(e.cash, dec("1000"));
    EXPECT_EQ(e.totalEquity, dec("1050"));
    EXPECT_EQ(e.marginRatio, 0.0);
    EXPECT_EQ(errorOf([&] { spot.checkMaintenanceMargin(); }), "no error");
}

// Turnover compares the holdings of two successive day ends, so a day counts only when the day
// before it held something. No engine is started; positions and cash are changed by hand between
// the days.
TEST(CryptoAccountEquity, DayEndsCountDaysAndTurnover) {
    CryptoFront front;
    CryptocurrencyEngine& futures = front.futures();
    CryptoFront::addSecurity(futures, "A", valueFeeSecurity("0.1"));
    CryptoFront::addSecurity(futures, "B", valueFeeSecurity("0.1"));
    CryptoFront::setCash(futures, "100");
    // beforeTrade sets the date that afterTrade settles, so the two have to run as a pair, in this
    // order.
    auto dayEnd = [&](int date) {
        futures.beforeTrade(date);
        futures.afterTrade();
    };
    dayEnd(1);
    EXPECT_EQ(futures.summary.settledDays, 1);
    EXPECT_EQ(futures.summary.countedDays, 0);
    EXPECT_EQ(futures.summary.turnoverDays, 0);
    // Setting a position by hand runs no fill, so tradedToday has to be set by hand as well.
    futures.manager->securities["A"].longPosition = dec("1");
    futures.tradedToday = true;
    dayEnd(2);
    // The previous day held nothing: no turnover yet.
    EXPECT_EQ(futures.summary.turnoverDays, 0);
    EXPECT_EQ(futures.summary.countedDays, 1);
    futures.manager->securities["B"].shortPosition = dec("1");
    dayEnd(3);
    EXPECT_EQ(futures.summary.turnoverDays, 1);
    // Day 3 adds B to a day that ended with A alone, which brings the sum to 1.0. Day 4 ends with
    // the same two holdings and adds nothing.
    EXPECT_EQ(futures.summary.turnoverSum, 1.0);
    dayEnd(4);
    EXPECT_EQ(futures.summary.turnoverSum, 1.0);
    EXPECT_EQ(futures.summary.settledDays, 4);
    // Equity fell to 0 on day 5: no ratio on day 6.
    futures.manager->pnl.cash = dec("0");
    dayEnd(5);
    dayEnd(6);
    // Day 6 would divide by the zero equity of day 5, so its ratio is null. The first day has the
    // starting capital to compare with and answers 0.0.
    EXPECT_EQ(futures.dailyEquities.back().second.ratio, NULL_DOUBLE);
    EXPECT_EQ(futures.dailyEquities.back().second.marginRatio, 0.0);
    EXPECT_EQ(futures.dailyEquities.front().second.ratio, 0.0);
}

TEST(CryptoAccountQueries, PositionsAndHistory) {
    CryptoFront front;
    CryptocurrencyEngine& futures = front.futures();
    // With the multiplier 10, one contract at 100 is worth 1000. That makes an average price kept
    // per contract, 1000, easy to tell from the 100 per unit of quantity which the queries must
    // answer.
    Security tenfold = valueFeeSecurity("1");
    tenfold.multiplier = dec("10");
    tenfold.valueFeeFactor = dec("10");
    CryptoFront::addSecurity(futures, "F", tenfold);
    CryptoFront::addSecurity(futures, "FLAT", valueFeeSecurity());
    CryptoFront::setCash(futures, "100000");
    front.start();
    CryptoFront::quote(futures, CryptoFront::snapshot("F", 1000, "100", "99", "100"));
    front.order(futures, "F", 1, "1", "100");
    OTableStream rows(futures.positionTableSchema);
    futures.getAccountPosition(rows);
    TableSP table = rows.getTable();
    // The table form lists F alone and leaves out FLAT, which was added but never traded.
    ASSERT_EQ(table->size(), 1);
    EXPECT_EQ(table->getColumn(0)->getString(0), "F");
    EXPECT_EQ(table->getColumn(1)->getString(0), "futures");
    EXPECT_EQ(decimalOf(table->getColumn(5)->get(0)), dec("100"));
    // A flat security still answers by symbol; the short side was never opened.
    const std::vector<decimal128> flat = futures.getAccountPosition("FLAT");
    EXPECT_EQ(flat, std::vector<decimal128>(10, dec("0")));
    EXPECT_EQ(futures.getAccountPosition("F")[7], dec("0"));
    EXPECT_EQ(errorOf([&] { futures.getAccountPosition("X"); }),
              "[PLUGIN::BACKTEST] Failed to get position in futures account: Invalid symbol X");
    // The day end writes the position history, so it has to run before the history is read.
    futures.afterTrade();
    OTableStream history(futures.dailyPositionTableSchema);
    futures.getPositionHistory(history);
    TableSP days = history.getTable();
    ASSERT_EQ(days->size(), 1);
    // Per unit of quantity, as the position answers it.
    EXPECT_EQ(decimalOf(days->getColumn(6)->get(0)), dec("100"));
}

// Two separate rules. Open orders are those that the simulator lists and the account still holds;
// indicator queries need a quote name as soon as more than one kind is subscribed.
TEST(CryptoAccountQueries, OpenOrdersAndSubscriptions) {
    CryptoFront front;
    CryptocurrencyEngine& spot = front.spot();
    CryptoFront::addSecurity(spot, "BTC", valueFeeSecurity());
    CryptoFront::setCash(spot, "1000");
    front.start();
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 1000, "98.5", "98", "99"));
    const long long a = front.order(spot, "BTC", 1, "1", "90", "x");
    const long long b = front.order(spot, "BTC", 1, "1", "91", "x");
    TableSP all(static_cast<Table*>(spot.getAccountOpenOrders({}, "", "").get()));
    EXPECT_EQ(all->size(), 2);
    // The simulator still lists b, but the account no longer holds it open (ended at a stop): no
    // form of the query lists it, by label, by id or unfiltered.
    spot.openOrders.erase(b);
    TableSP labelled(static_cast<Table*>(spot.getAccountOpenOrders({}, "", "x").get()));
    ASSERT_EQ(labelled->size(), 1);
    EXPECT_EQ(labelled->getColumn(0)->getLong(0), a);
    TableSP listed(static_cast<Table*>(spot.getAccountOpenOrders({b}, "", "").get()));
    EXPECT_EQ(listed->size(), 0);
    TableSP unfiltered(static_cast<Table*>(spot.getAccountOpenOrders({}, "", "").get()));
    ASSERT_EQ(unfiltered->size(), 1);
    EXPECT_EQ(unfiltered->getColumn(0)->getLong(0), a);

    EXPECT_EQ(errorOf([&] { spot.accountSubscribeIndicator("snapshot_kline", new Void()); }),
              "[PLUGIN::BACKTEST] Only support to subscribe snapshot and kline(ohlc) in crypto engine.");
    DictionarySP metrics = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    spot.accountSubscribeIndicator("snapshot", metrics);
    spot.accountSubscribeIndicator("kline", metrics);
    // An empty quote name is accepted while there is a single subscription. With both snapshot and
    // kline present it is ambiguous, so the call throws.
    EXPECT_EQ(errorOf([&] { spot.genIndicatorColumns(front.heap(), ""); }),
              "[PLUGIN::BACKTEST] must specify quote when subscribe more than 1 indicator");
    CryptocurrencyEngine& futures = front.futures();
    futures.accountSubscribeIndicator("kline", metrics);
    // Asking for a quote that was not subscribed is no error: the answer is a table with the
    // symbol column alone.
    TableSP none(static_cast<Table*>(futures.genIndicatorColumns(front.heap(), "snapshot").get()));
    EXPECT_EQ(none->columns(), 1);
    EXPECT_EQ(none->getColumnName(0), "symbol");
}

// A set of output tables is taken whole or not at all. Here the position table is valid and the
// portfolio table has the wrong layout, so the position table must not be stored either.
TEST(CryptoAccountQueries, RealTimeTablesAreCheckedBeforeAnyIsStored) {
    CryptoFront front;
    CryptocurrencyEngine& spot = front.spot();
    RealTimeOutputTables tables;
    tables.position = emptyTableOf(gCryptocurrencyPositionFields, "position");
    tables.totalPortfolios = emptyTableOf(gCryptocurrencyPositionFields, "wrong");
    EXPECT_NE(errorOf([&] { spot.setRealTimeOutputTable(front.heap(), tables); }), "no error");
    EXPECT_TRUE(spot.realTimeOutputTables.position.isNull());
    tables.totalPortfolios = emptyTableOf(gCryptocurrencyEquityFields, "portfolio");
    tables.tradeDetails = emptyTableOf(gCryptocurrencyTradeDetailFields, "tradeDetails");
    spot.setRealTimeOutputTable(front.heap(), tables);
    CryptoFront::addSecurity(spot, "BTC", valueFeeSecurity());
    CryptoFront::setCash(spot, "1000");
    front.start();
    CryptoFront::quote(spot, CryptoFront::snapshot("BTC", 1000, "98.5", "98", "99"));
    front.order(spot, "BTC", 1, "2", "100");
    // The rows are read through the test's own handles, because the account appends to the tables
    // it was given. The order leaves two detail rows, one for the acceptance and one for the fill.
    EXPECT_EQ(tables.tradeDetails->size(), 2);
    EXPECT_EQ(tables.tradeDetails->getColumn(11)->getString(0), "spot");
    EXPECT_EQ(tables.totalPortfolios->size(), 2);
    // The fill's row; the acknowledgement found no position yet.
    EXPECT_EQ(tables.position->size(), 1);
}

// Runs real script functions in place of the recording policy. What they saw is read back from the
// context dictionary, which the callbacks and the test share.
TEST_F(SpotFixture, ScriptCallbacksSeeEveryEvent) {
    auto script = [&](const std::string& text) {
        return FunctionDefSP(HalcyraLib::execute(front.session, text).getAs<FunctionDef>());
    };
    DictionarySP context = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    // The script adds to ctx.orders, so the entry needs a starting value before the first
    // callback.
    context->set("orders", new Int(0));
    auto policy = std::make_shared<UserPolicyInterpreter>(&spot);
    CallbackMap callbacks;
    callbacks[UserCallbackType::onSnapshot] = script("def (ctx, msg, ind) {}");
    callbacks[UserCallbackType::onOrder] = script("def (ctx, order) { ctx.orders = ctx.orders + 1; ctx.status = order.status }");
    callbacks[UserCallbackType::onTrade] = script("def (ctx, trade) { ctx.value = trade.tradeValue; ctx.price = trade.tradePrice }");
    policy->setCallbacks(callbacks, context);
    // From here on the account calls the script policy, so front.policy records nothing more in
    // this test.
    spot.userPolicy = policy;
    front.order(spot, "BTC", 1, "2", "100");
    // The acceptance and the fill make 2 order callbacks, and the status left behind is that of
    // the fill. The trade value is 2 * 99 = 198, without the fee.
    EXPECT_EQ(context->getMember(new String("orders"))->getInt(), 2);
    EXPECT_EQ(context->getMember(new String("status"))->getInt(), 1);
    EXPECT_EQ(decimalOf(context->getMember(new String("value"))), dec("198"));
    EXPECT_EQ(decimalOf(context->getMember(new String("price"))), dec("99"));
}

// Open orders are closed before the last day end, so the 90.18 frozen by the resting buy is back
// in cash when that day is settled. afterBacktest then marks the run as ended, with an empty error
// text.
TEST_F(SpotFixture, TheEndOfTheRun) {
    const long long open = front.order(spot, "BTC", 1, "1", "90");
    spot.closeOrders();
    spot.afterTrade();
    spot.afterBacktest();
    EXPECT_TRUE(spot.status.isEnded());
    EXPECT_EQ(spot.status.getLastErrMsg(), "");
    EXPECT_EQ(spot.openOrders.count(open), 0u);
    // Nothing is left open in the simulator either.
    TableSP listed(static_cast<Table*>(spot.getAccountOpenOrders({}, "", "").get()));
    EXPECT_EQ(listed->size(), 0);
    EXPECT_EQ(decimalOf(spot.getCash()), dec("1000"));
}

// The position query averages every opening of the run, closed ones included, while the manager's
// own average covers only what is held now. Opened at 100, closed at 110 and opened again at 120,
// the query answers (100 + 120) / 2 = 110 and the manager 120.
TEST(CryptoAccountQueries, AveragesAreOverTheWholeRun) {
    FutureManager m;
    Security s = valueFeeSecurity("0.1");
    // Without a fee the cash figures stay round and the 1000 covers all three trades.
    s.valueFeeFactor = dec("0");
    m.securities["P"] = s;
    m.pnl.cash = dec("1000");
    m.updatePrice("P", dec("100"));
    auto trade = [&](long long id, bool isOpen, const char* price) {
        SecurityOrder o;
        o.isLong = true;
        o.isOpen = isOpen;
        o.qty = dec("1");
        o.price = dec(price);
        // ASSERT_TRUE returns only from this lambda, not from the test. After a refused order the
        // failure is recorded, but the later trades still run.
        ASSERT_TRUE(m.prepareOrder("P", o));
        m.commitOrder(id, "P", o);
        if (isOpen) {
            m.openPosition(id, "P", {dec("1"), dec(price)}, true);
        } else {
            m.closePosition(id, "P", {dec("1"), dec(price)}, true);
        }
    };
    // Ids beyond 32 bits stay distinct orders.
    trade(1, true, "100");
    // 1 and 2^32 + 1 have the same low 32 bits, so a key cut to 32 bits would merge these two
    // orders and the count below would be 2.
    trade((1LL << 32) + 1, false, "110");
    trade((1LL << 32) + 2, true, "120");
    EXPECT_EQ(m.securities["P"].orders.size(), 3u);
    CryptoFront front;
    CryptocurrencyEngine& futures = front.futures();
    // The securities are copied into the account so that its query can be asked without an engine,
    // quotes or orders.
    futures.manager->securities = m.securities;
    const std::vector<decimal128> position = futures.getAccountPosition("P");
    EXPECT_EQ(position[1], dec("1"));
    EXPECT_EQ(position[2], dec("110"));
    EXPECT_EQ(m.securities["P"].longPositionAvgPrice, dec("120"));
}

// Subscriptions are pending until beforeBacktest turns them into indicators. The column query has
// to answer the same layout before and after that step, although it then reads from another place.
TEST(CryptoAccountQueries, SubscriptionsBecomeIndicatorsBeforeTheRun) {
    BacktestConfig config = cryptoConfig();
    config.enableIndicatorOptimize = true;
    CryptoFront front(config);
    CryptocurrencyEngine& spot = front.spot();
    DictionarySP metrics = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    // Both names carry the same expression. They still count as two indicators, which is why
    // beforeBacktest answers 2 and the tables have the symbol column and two more.
    for (const char* name : {"m1", "m2"}) {
        std::vector<ConstantSP> text{new String("mavg(lastPrice, 2)")};
        metrics->set(name, OperatorImp::parseExpression(nullptr, text));
    }
    spot.accountSubscribeIndicator("snapshot", metrics);
    TableSP pending(static_cast<Table*>(spot.genIndicatorColumns(front.heap(), "").get()));
    EXPECT_EQ(pending->columns(), 3);
    EXPECT_EQ(spot.beforeBacktest(emptyTableOf(cryptoQuotationFields(0), "quotation")), 2);
    // The pending list is emptied once the indicators exist, so the queries below cannot be
    // answered from it.
    EXPECT_TRUE(spot.indicatorSubscriptions.empty());
    // After the run starts the caller's indicators answer.
    TableSP created(static_cast<Table*>(spot.genIndicatorColumns(front.heap(), "snapshot").get()));
    EXPECT_EQ(created->columns(), 3);
    EXPECT_EQ(created->getColumnName(1), "m1");
    TableSP none(static_cast<Table*>(spot.genIndicatorColumns(front.heap(), "kline").get()));
    EXPECT_EQ(none->columns(), 1);
}

// Follows one contract from opening to closing and checks cash, margin and profit after each step,
// so that an amount booked twice or in the wrong place shows at the step where it happens.
TEST(CryptoAccountFlow, AFuturesRoundTrip) {
    CryptoFront front;
    CryptocurrencyEngine& futures = front.futures();
    CryptoFront::addSecurity(futures, "PERP", valueFeeSecurity("0.1"));
    CryptoFront::setCash(futures, "1000");
    front.start();
    CryptoFront::quote(futures, CryptoFront::snapshot("PERP", 1000, "100", "99", "100"));
    front.order(futures, "PERP", 1, "1", "100");
    // A reference, so the later checks see the manager's current figures; a copy would stay at the
    // values after the opening.
    const Pnl& p = futures.manager->pnl;
    // The opening holds 10% of 100 as margin and pays a fee of 0.2: 1000 - 10 - 0.2 = 989.8.
    EXPECT_EQ(p.cash, dec("989.8"));
    EXPECT_EQ(p.margin, dec("-10"));
    // The price rises: floating profit, and one more unit of margin held.
    EXPECT_EQ(CryptoFront::quote(futures, CryptoFront::snapshot("PERP", 2000, "110", "109", "111")), 0);
    // The position is valued at the last price, 110, and not at the bid or the offer. The margin
    // follows the same price to 11, and the additional 1 is taken from cash.
    EXPECT_EQ(p.floatingPnl, dec("10"));
    EXPECT_EQ(p.cash, dec("988.8"));
    EXPECT_EQ(p.margin, dec("-11"));
    // Sold back at the bid: 9 realised less 0.218 fee, the margin returned.
    front.order(futures, "PERP", 3, "1", "109");
    EXPECT_TRUE(futures.openOrders.empty());
    // 988.8 + 11 margin + 9 profit - 0.218 fee = 1008.582.
    EXPECT_EQ(p.cash, dec("1008.582"));
    EXPECT_EQ(p.margin, dec("0"));
    EXPECT_EQ(p.floatingPnl, dec("0"));
    // The realised profit carries both fees: 9 - 0.2 - 0.218 = 8.582, which is also what cash
    // gained over the starting 1000.
    EXPECT_EQ(p.realizedPnl, dec("8.582"));
    futures.afterTrade();
    const Equity& e = futures.dailyEquities.back().second;
    EXPECT_EQ(e.totalEquity, dec("1008.582"));
    EXPECT_EQ(e.totalFee, dec("0.418"));
    EXPECT_EQ(e.netValue, decimalToDouble(dec("1.008582")));
}
