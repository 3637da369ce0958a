// The multi-asset engine's indicators: subscriptions per account with one stream engine each, the
// precomputed indicator table that excludes them, the results checked against the messages before
// any callback reads them, the indicator columns of an account and the real-time tables routed to
// the accounts.
#include <gtest/gtest.h>

#include "IndicatorTestSupport.h"
#include "MultiTestSupport.h"
#include "backtest/TableUtil.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StreamEngineManager.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

// Looks the name up in the shared StreamEngineManager instance, not in the engine under test, so a
// test can tell whether a subscription or a drop took effect outside the engine's own records.
bool registered(const std::string& name) { return !StreamEngineManager::instance().find(name).isNull(); }

// Builds initialized engines with do-nothing callbacks, and offers two ways to give an account
// indicators: subscribe goes through the real subscription and registers a stream engine, while
// fakeResult writes a ready result into the account's record.
class MultiIndicators : public MultiFixture {
public:
    // A cash key such as "stock,futures" makes the named accounts share one amount, while separate
    // keys give them separate cash. Data type 3 is bars; the snapshot case passes 1.
    Multi build(std::vector<std::pair<std::string, ConstantSP>> cash, int dataType = 3, bool unified = true) {
        Multi engine = make(multiConfig(std::move(cash), dataType, unified), combinedReference({{"IF", 1}, {"IO", 2}}));
        FunctionDefSP callback = new TestCallback("callback", [](std::vector<ConstantSP>&) {});
        FunctionDefSP none;
        // The third and fourth callback slots get the same empty function and the rest stay unset:
        // these tests call the indicator methods directly and never look at what a callback did.
        engine->initializeEngine(heap(), none, none, callback, callback, none, none, none, none, none, nullptr);
        return engine;
    }
    // Subscribes as the first quotation table's second initialize run does.
    void subscribe(MultiBacktestEngine& engine, const std::string& kind, const std::string& account) {
        // The table is set just for the duration of the call. With it back at null,
        // subscribeIndicator answers that it belongs in the initialize function, which the "after
        // initialize" case relies on.
        engine.indicatorInfo.resubscribeTable = table(engine.quotationBuffer.names, engine.quotationBuffer.types);
        engine.subscribeIndicator(heap(), kind, metrics({{"ma", "mavg(close, 5)"}}), account);
        engine.indicatorInfo.resubscribeTable = nullptr;
    }
    // A unified message table of the given asset codes, one symbol per row.
    TableSP messages(MultiBacktestEngine& engine, const std::vector<int>& assets) {
        const INDEX n = static_cast<INDEX>(assets.size());
        TableSP t = table(engine.quotationBuffer.names, engine.quotationBuffer.types, n);
        // Symbols follow the row number, so row 2 is "S2" and a test can name a message by its
        // position. The asset codes are the messages' own: 0 goes to the stock account and 1 to
        // the futures account.
        for (INDEX i = 0; i < n; ++i) {
            t->getColumn(0)->setString(i, "S" + std::to_string(i));
            t->getColumn(std::string("assetType"))->setInt(i, assets[static_cast<size_t>(i)]);
        }
        return t;
    }
    // A stream engine that produced `rows` rows whatever it was given.
    void fakeResult(MultiBacktestEngine& engine, IndicatorEngine& record, INDEX rows) {
        // The stream engine is a plain empty table with the message columns, so a batch given to
        // it computes nothing. The row count of outputTable is thus entirely the caller's choice,
        // which lets a test set a count that disagrees with the messages.
        record.name = "fake";
        record.streamEngine = table(engine.quotationBuffer.names, engine.quotationBuffer.types, 0);
        record.outputTable = table({"symbol", "ma"}, {DT_STRING, DT_DOUBLE}, rows);
    }
};

// Every refusal text is compared in full, since scripts may show or match it. Engines are shared
// between cases just where an earlier case cannot change the later answer.
TEST_F(MultiIndicators, RefusalsKeepTheirTexts) {
    // A failed subscription stays pending: each subscribing case has an engine of its own.
    Multi bars = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    Multi bars2 = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    Multi bars3 = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    Multi snapshots = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}}, 1);
    // One key naming two accounts: this is the shared cash that the real-time table case needs.
    Multi shared = build({{"stock,futures", f64(1e6)}});
    // Not unified, unlike the other engines here, which is what leads to the refusal about an
    // asset whose market data has not arrived.
    Multi perAsset = build({{"stock", f64(1e6)}, {"option", f64(1e6)}}, 3, false);
    Multi subscribedBars = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    // Subscribed before the cases run, so that the later setIndicatorSource meets an existing
    // subscription and fails for that reason rather than for its table.
    subscribe(*subscribedBars, "kline", "futures");
    Multi precomputed = build({{"stock", f64(1e6)}});
    // The flag alone is set, with no table bound, to show that it is enough to refuse a
    // subscription.
    precomputed->precomputed.enabled = true;
    const TableSP indicatorTable = table({"symbol", "timestamp", "ma"}, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE});
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    };
    // The two refusals to mix a table with a subscription differ by a final full stop, so their
    // texts cannot be merged. The account "options" is reported as "option" because the name is
    // normalised before the cash is looked up; "bond" has no normal form and fails earlier.
    const std::vector<Case> cases{
        {"indicator table on snapshots", [&] { snapshots->setIndicatorSource(indicatorTable); },
         "[PLUGIN::BACKTEST] Append indicator market data should in 3 or 4 data type."},
        {"indicator table after a subscription", [&] { subscribedBars->setIndicatorSource(indicatorTable); },
         "[PLUGIN::BACKTEST] Cannot append a message with the key indicator once subscribe the indicator."},
        {"subscription with an indicator table", [&] { subscribe(*precomputed, "kline", "stock"); },
         "[PLUGIN::BACKTEST] Cannot append a message with the key indicator once subscribe the indicator"},
        {"indicator table without timestamp",
         [&] { bars->setIndicatorSource(table({"symbol", "ma"}, {DT_STRING, DT_DOUBLE})); }, nullptr},
        {"unknown account", [&] { subscribe(*bars, "kline", "bond"); },
         "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"account without cash", [&] { subscribe(*bars2, "kline", "options"); },
         "[PLUGIN::BACKTEST] SubscribeIndicator: account option is not exist."},
        {"per-asset account without data", [&] { subscribe(*perAsset, "kline", "option"); },
         "[PLUGIN::BACKTEST] Can't subscribe option asset because haven't received any market data from this asset "
         "type."},
        {"snapshot kind on bars", [&] { subscribe(*bars3, "snapshot", "stock"); },
         "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."},
        {"real-time tables with shared cash", [&] { shared->setMultiRealTimeOutputTable(heap(), {}, {}, {}); },
         "[PLUGIN::BACKTEST] Not support setRealTimeOutputTable interface when share the same account."},
        {"after initialize", [&] { shared->subscribeIndicator(heap(), "kline", metrics({{"c", "close"}}), "stock"); },
         "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function."},
    };
    for (const Case& c : cases) {
        const std::string result = outcome(c.call);
        // A null expected text asks for nothing more than the plugin's prefix somewhere in the
        // message; it still fails if the call succeeds, because the outcome is then "ok".
        if (c.expected == nullptr) {
            EXPECT_NE(result.find("[PLUGIN::BACKTEST] "), std::string::npos) << c.name << ": " << result;
        } else {
            EXPECT_EQ(result, c.expected) << c.name;
        }
    }
    // The subscription made above registered a stream engine in the shared manager, so the engines
    // are torn down here explicitly and the name does not linger for later tests.
    for (Multi* engine : {&bars, &bars2, &bars3, &snapshots, &shared, &perAsset, &subscribedBars, &precomputed}) {
        (*engine)->Uninitialize(heap());
    }
}

TEST_F(MultiIndicators, EachAccountGetsItsOwnStreamEngineNamedAfterTheNormalisedAccount) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    // Subscribes with the plural "stocks"; the expected name below contains "stock", so both
    // spellings must lead to one record and one stream engine.
    subscribe(*engine, "kline", "stocks");
    const std::string name = engine->engineName + "_stock_reactiveState_kline";
    EXPECT_EQ(engine->indicatorRecord(Strategy::stock, true).name, name);
    EXPECT_TRUE(registered(name));
    // A completed subscription leaves no pending arguments behind.
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    // The other spelling reaches the same record, so it counts as a second subscription and is
    // refused instead of replacing the first.
    EXPECT_EQ(outcome([&] { subscribe(*engine, "kline", "stock"); }),
              "[PLUGIN::BACKTEST] The kline indicator is already subscribed.");
    // An empty kind still finds the account's bar subscription: the result has the symbol column
    // followed by "ma".
    TableSP columns = asType<Table>(engine->genAccountIndicatorColumns("", "stock"));
    EXPECT_EQ(columns->columns(), 2);
    EXPECT_EQ(columns->getColumnName(1), "ma");
    EXPECT_EQ(asType<Table>(engine->genAccountIndicatorColumns("kline", "stock"))->rows(), 0);
    // Three lookups without a matching subscription: another account with either an empty or a bar
    // kind, and the right account with the wrong kind. They give a table with the symbol column
    // alone, not an error.
    for (const auto& [kind, account] : std::vector<std::pair<std::string, std::string>>{
             {"", "futures"}, {"snapshot", "stock"}, {"kline", "futures"}}) {
        TableSP only = asType<Table>(engine->genAccountIndicatorColumns(kind, account));
        ASSERT_EQ(only->columns(), 1) << kind << " " << account;
        EXPECT_EQ(only->getColumnName(0), "symbol");
    }
    EXPECT_EQ(outcome([&] { engine->genAccountIndicatorColumns("", ""); }),
              "[PLUGIN::BACKTEST] Argument account can't be empty.");
    // Tear-down must drop the stream engine from the shared manager as well as from the engine's
    // records, hence the second look at the name.
    EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
    EXPECT_FALSE(registered(name));
}

TEST_F(MultiIndicators, AStreamEngineDroppedByTheUserLeavesATearDownThatCompletes) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    subscribe(*engine, "kline", "stock");
    subscribe(*engine, "kline", "futures");
    const std::string stock = engine->engineName + "_stock_reactiveState_kline";
    const std::string futures = engine->engineName + "_futures_reactiveState_kline";
    std::vector<ConstantSP> args{new String(stock)};
    // Drops the stock stream engine through the same function the engine holds, while the engine's
    // record still carries the name. The tear-down then tries to drop something already gone.
    engine->functions.dropStreamEngineFunc->call(heap(), args);
    ASSERT_FALSE(registered(stock));
    // The failed drop of the stock stream engine must neither surface as an error nor stop the
    // loop before the futures one.
    EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
    EXPECT_FALSE(registered(futures)) << "the other drop still ran";
}

TEST_F(MultiIndicators, AResultShorterThanItsMessagesEndsTheBatchBeforeAnyCallback) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    // Three messages, of which rows 1 and 2 belong to futures. The result is therefore held
    // against 2, the account's share, and not against the batch size of 3.
    const TableSP rows = messages(*engine, {0, 1, 1});
    struct Case {
        const char* name;
        bool bar;
        INDEX produced;
        const char* expected;
    };
    // Results carry over to messages by position, so one row too few or too many would hand
    // indicators to the wrong symbol. Snapshots report both counts and bars do not.
    const std::vector<Case> cases{
        {"bars, one row short", true, 1, "[PLUGIN::BACKTEST] Compute indicator failed."},
        {"snapshots, one row short", false, 1,
         "[PLUGIN::BACKTEST] Compute indicator failed. msg size: 2, indicator size 1"},
        {"snapshots, one row too many", false, 3,
         "[PLUGIN::BACKTEST] Compute indicator failed. msg size: 2, indicator size 3"},
        {"bars, one row per message", true, 2, "ok"},
    };
    for (const Case& c : cases) {
        IndicatorEngine& record = engine->indicatorRecord(Strategy::futures, c.bar);
        fakeResult(*engine, record, c.produced);
        EXPECT_EQ(outcome([&] { engine->feedIndicatorEngines(rows, c.bar); }), c.expected) << c.name;
        // Clears the fake record before the next case and before the engine goes away, as no
        // stream engine called "fake" was ever registered.
        record = IndicatorEngine();
    }
}

TEST_F(MultiIndicators, BarIndicatorsJoinTheirAccountsMessagesInOrder) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}});
    IndicatorEngine& futures = engine->indicatorRecord(Strategy::futures, true);
    fakeResult(*engine, futures, 2);
    // The symbol column of the result stays unset, so the values can reach S0 and S2 through row
    // order alone.
    futures.outputTable->getColumn(1)->setDouble(0, 1.5);
    futures.outputTable->getColumn(1)->setDouble(1, 2.5);
    TableSP realtime = table({"symbol", "ma"}, {DT_STRING, DT_DOUBLE});
    RealTimeOutputTables futuresTables;
    futuresTables.klineIndicators = realtime;
    // The tables are passed per account, with futures in the second place; the empty first and
    // third leave the other accounts without real-time output.
    engine->setMultiRealTimeOutputTable(heap(), {}, futuresTables, {});
    // Rows 0 and 2 are futures and row 1 is stock. Result row 0 (1.5) therefore goes to S0 and
    // result row 1 (2.5) to S2, skipping over S1.
    DictionarySP dict = asType<Dictionary>(engine->parseIndicatorDict(messages(*engine, {1, 0, 1})));
    EXPECT_EQ(dict->getMember("S0")->getMember("ma")->getDouble(), 1.5);
    EXPECT_TRUE(dict->getMember("S1")->isNothing()) << "the stock account has no indicators";
    EXPECT_EQ(dict->getMember("S2")->getMember("ma")->getDouble(), 2.5);
    EXPECT_EQ(realtime->rows(), 2) << "the futures real-time table received the rows";
    EXPECT_EQ(futures.outputTable->rows(), 0) << "the result is emptied after use";
    engine->indicatorRecord(Strategy::futures, true) = IndicatorEngine();
}

// The table is read forward with a position that does not go back, so the calls below must come in
// time order.
TEST_F(MultiIndicators, APrecomputedTableHandsOutTheRowsOfEachTimestamp) {
    Multi engine = build({{"stock", f64(1e6)}});
    TableSP rows = table({"symbol", "timestamp", "ma"}, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE}, 4);
    const long long t0 = 1'709'514'000'000;  // a day of quotations: the table is held to their order
    const std::vector<std::tuple<std::string, long long, double>> values{
        {"A", t0 + 1000, 1}, {"A", t0 + 2000, 2}, {"B", t0 + 2000, 3}, {"A", t0 + 4000, 4}};
    for (INDEX i = 0; i < 4; ++i) {
        const auto& [symbol, time, ma] = values[static_cast<size_t>(i)];
        rows->getColumn(0)->setString(i, symbol);
        rows->getColumn(1)->setLong(i, time);
        rows->getColumn(2)->setDouble(i, ma);
    }
    engine->setIndicatorSource(rows);
    // The first row is at t0 + 1000, later than the time asked for, so nothing is returned and the
    // row is kept.
    EXPECT_TRUE(engine->precomputedIndicators(t0 + 500)->isNothing());
    // Asking for t0 + 2000 passes over the row at t0 + 1000 and returns the two rows with exactly
    // this time, A with 2 and B with 3.
    ConstantSP second = engine->precomputedIndicators(t0 + 2000);
    EXPECT_EQ(second->size(), 2) << "a timestamp before it was skipped";
    EXPECT_EQ(second->getMember("B")->getMember("ma")->getDouble(), 3);
    EXPECT_EQ(engine->precomputed.dropped, 1) << "the skipped row is counted, to be said";
    // The position of the first skipped row, here row 0, not its time.
    EXPECT_EQ(engine->precomputed.firstDropped, 0);
    // No row has this time. The next one, at t0 + 4000, must stay unread for the call after this.
    EXPECT_TRUE(engine->precomputedIndicators(t0 + 3000)->isNothing());
    EXPECT_EQ(engine->precomputedIndicators(t0 + 4000)->getMember("A")->getMember("ma")->getDouble(), 4);
    // A null source unbinds the table and turns the flag off again.
    engine->setIndicatorSource(nullptr);
    EXPECT_FALSE(engine->precomputed.enabled);
    EXPECT_TRUE(engine->precomputedIndicators(t0 + 4000)->isNothing()) << "an unbound table is never read";
}

}  // namespace
}  // namespace bttest
