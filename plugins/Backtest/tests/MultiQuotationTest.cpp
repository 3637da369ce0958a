// The multi-asset engine's two quotation forms: the unified table walked by the base's loop and the
// per-asset tables merged by timestamp; what reaches the accounts and when the strategy is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "MultiTestSupport.h"
#include "hcx/ScalarFactory.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

// Dates are day numbers and times are milliseconds on the same scale, so multiplying a date by
// this gives its midnight. The long long type matters: the product for a date in 2023 doesn't fit
// in 32 bits.
constexpr long long DAY_MS = 86400000LL;
// The first bar of a test day is at 09:31, which is 571 minutes or 34,260,000 ms after midnight.
constexpr long long OPEN_MS = (9 * 60 + 31) * 60000LL;

// Time of bar k of a day, counted in minutes from 09:31, so minute(d, 2) is 09:33 on day d. The
// log turns a time back into the same k.
long long minute(int date, int k) { return date * DAY_MS + OPEN_MS + k * 60000LL; }

// One row of test input. The single `close` fills all four price columns, and a field takes effect
// only if the target table has a column for it.
struct Bar {
    std::string symbol;
    long long time;
    // Per-asset stock rows leave this 0 and are dated by their time; futures and unified rows must
    // give it, and it may differ from the calendar day of `time`.
    int tradingDay;
    double close;
    int assetType = 0;  // unified tables only
};

// A table in `buffer`'s columns, one row per bar.
TableSP bars(const QuotationBuffer& buffer, const std::vector<Bar>& rows) {
    // The columns come from the engine's own buffer, so the table has the layout that the engine
    // expects. An empty `rows` gives a table with no rows, which the bad input cases use where the
    // content doesn't matter.
    TableSP t = table(buffer.names, buffer.types, static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const Bar& bar = rows[r];
        for (int c = 0; c < t->columns(); ++c) {
            const std::string& name = t->getColumnName(c);
            ConstantSP column = t->getColumn(c);
            // Values are chosen by column name, so one helper serves the stock, futures and
            // unified layouts. A column that isn't listed here keeps what table() put in it.
            if (name == "symbol") column->setString(r, bar.symbol);
            else if (name == "symbolSource") column->setString(r, "X");
            else if (name == "tradeTime" || name == "timestamp") column->setLong(r, bar.time);
            else if (name == "tradingDay") column->setInt(r, bar.tradingDay);
            else if (name == "volume") column->setLong(r, 1000000);
            else if (name == "upLimitPrice") column->setDouble(r, 1000);
            else if (name == "downLimitPrice") column->setDouble(r, 1);
            else if (name == "assetType") column->setInt(r, bar.assetType);
            else if (name == "open" || name == "low" || name == "high" || name == "close") column->setDouble(r, bar.close);
        }
    }
    return t;
}

// Fixture that records each callback as a short text, so that a test can compare the whole
// sequence of days and bars as one string.
class MultiQuotations : public MultiFixture {
public:
    // The log belongs to the fixture and not to an engine, so a test that builds a second engine
    // or wants a fresh sequence must clear it.
    std::vector<std::string> log;

    Multi build(bool unified, std::vector<std::pair<std::string, ConstantSP>> cash = {{"stock", f64(1e6)},
                                                                                         {"futures", f64(1e6)}}) {
        Multi engine = make(multiConfig(std::move(cash), 3, unified), combinedReference({{"IF", 1}}));
        // The callbacks need the engine after `build` has returned. The unique_ptr moves out but
        // the object stays where it is, so the raw pointer remains valid as long as the caller
        // keeps the engine.
        MultiBacktestEngine* e = engine.get();
        // Days are logged as offsets from JAN_3, so "before 1" is the opening of January 4.
        FunctionDefSP before = new TestCallback("beforeTrading", [this, e](std::vector<ConstantSP>&) {
            log.push_back("before " + std::to_string(e->currentTradeDate - JAN_3));
        });
        FunctionDefSP after = new TestCallback("afterTrading", [this, e](std::vector<ConstantSP>&) {
            log.push_back("after " + std::to_string(e->currentTradeDate - JAN_3));
        });
        FunctionDefSP finalize = new TestCallback("finalize", [this](std::vector<ConstantSP>&) { log.push_back("finalize"); });
        FunctionDefSP onBar = new TestCallback("onBar", [this](std::vector<ConstantSP>& args) {
            // The second argument of onBar is a dictionary from symbol to bar; its keys are the
            // symbols handed on together.
            ConstantSP keys = static_cast<Dictionary*>(args[1].get())->keys();
            std::vector<std::string> symbols;
            for (INDEX i = 0; i < keys->size(); ++i) symbols.push_back(keys->getString(i));
            // Sorting makes the text independent of the dictionary's key order. Digits sort before
            // letters, so 600000.XSHG comes before IF.
            std::sort(symbols.begin(), symbols.end());
            std::string text = "onBar";
            for (const std::string& s : symbols) {
                ConstantSP message = static_cast<Dictionary*>(args[1].get())->getMember(s);
                // The remainder drops the date and the division gives the bar's k: minute(d + 1,
                // 1) is logged as @1, just like minute(d, 1). Seconds within a minute are cut off.
                text += " " + s + "@" + std::to_string((message->getMember("tradeTime")->getLong() % DAY_MS - OPEN_MS) / 60000);
            }
            log.push_back(text);
            // The hook runs after the line is logged, so a callback that stops the engine or sends
            // an order still appears in the log.
            if (onBarHook) onBarHook();
        });
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, before, onBar, none, none, none, after, finalize, none, nullptr);
        return engine;
    }

    // All tables go in with a single call, which is what lets the engine merge them by time. Two
    // calls to this helper are two separate batches.
    void append(MultiBacktestEngine& engine, std::vector<std::pair<std::string, TableSP>> tables) {
        DictionarySP d = dictionary();
        for (auto& [key, t] : tables) d->set(key, t);
        engine.appendMultiQuotationMsg(heap(), d);
    }
    TableSP stockBars(MultiBacktestEngine& e, const std::vector<Bar>& rows) {
        return bars(e.assetQuotations.at(Strategy::stock).buffer, rows);
    }
    TableSP futuresBars(MultiBacktestEngine& e, const std::vector<Bar>& rows) {
        return bars(e.assetQuotations.at(Strategy::futures).buffer, rows);
    }
    // Joins the log with " | " so that a failed comparison shows the full sequence at once.
    std::string joined() const {
        std::string text;
        for (const std::string& line : log) text += (text.empty() ? "" : " | ") + line;
        return text;
    }

    // Optional action inside onBar. It is looked up at each callback, so a test may set it after
    // `build`, and what it captures must live until the last append.
    std::function<void()> onBarHook;
};

// A group of rows with one timestamp is complete only once a later timestamp appears, so its onBar
// lags by one group, even across calls.
TEST_F(MultiQuotations, PerAssetGroupsAreHandedOnWhenTheNextOneBeginsAndOneOnBarCoversEveryAsset) {
    Multi engine = build(false);
    const int d = JAN_3;
    append(*engine, {{"stock", stockBars(*engine, {{"600000.XSHG", minute(d, 0), 0, 10}, {"600000.XSHG", minute(d, 1), 0, 11}})},
                     {"futures", futuresBars(*engine, {{"IF", minute(d, 0), d, 100}, {"IF", minute(d, 1), d, 101}})}});
    // Nothing at T1; at T2 both T1 groups, in one callback.
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 IF@0");
    // The T2 rows reached the accounts at the end of the call; their callback comes with the next call.
    EXPECT_EQ(engine->stockAccount->lastPrices.at("600000.XSHG"), 11);
    EXPECT_EQ(engine->futuresAccount->lastPrices.at("IF"), 101);
    // With the log emptied, the next sequence starts with the group that the first call held back,
    // minute 1 of day 0, before that day is settled.
    log.clear();
    append(*engine, {{"stock", stockBars(*engine, {{"600000.XSHG", minute(d + 1, 0), 0, 12}, {"600000.XSHG", minute(d + 1, 1), 0, 13},
                                                   {"END", minute(d + 1, 2), 0, 0}})},
                     {"futures", futuresBars(*engine, {{"IF", minute(d + 1, 0), d + 1, 102}, {"IF", minute(d + 1, 1), d + 1, 103},
                                                       {"IF", minute(d + 1, 2), d + 1, 104}})}});
    // The END row takes its place by its time: the groups before it are handed on, then the futures
    // row of its own time by itself, then the day is settled.
    EXPECT_EQ(joined(), "onBar 600000.XSHG@1 IF@1 | after 0 | before 1 | onBar 600000.XSHG@0 IF@0 | onBar 600000.XSHG@1 IF@1 | onBar IF@2 | "
                        "after 1 | finalize");
    EXPECT_TRUE(engine->status.isEnded());
    // The futures row at the END row's own time still counts, so the last price is 104 and not
    // 103.
    EXPECT_EQ(engine->futuresAccount->lastPrices.at("IF"), 104);
    EXPECT_EQ(engine->stockAccount->lastPrices.at("600000.XSHG"), 13);
}

// Both input forms must give the same sequence: minute 0 is handed on by the append, and minute 1,
// held back for want of a later row, by the end marker.
TEST_F(MultiQuotations, TheEndMarkerHandsOnTheGroupsTheLastCallHeldBack) {
    for (bool unified : {false, true}) {
        // Both passes write to the same log, so the second would otherwise start with the first
        // one's lines.
        log.clear();
        Multi engine = build(unified);
        const int d = JAN_3;
        if (unified) {
            // The unified table needs its rows already interleaved by time, with the asset given
            // on each row: 0 for stock and 1 for futures.
            append(*engine, {{"multiAsset", bars(engine->quotationBuffer, {{"600000.XSHG", minute(d, 0), d, 10, 0}, {"IF", minute(d, 0), d, 100, 1},
                                                                           {"600000.XSHG", minute(d, 1), d, 11, 0}, {"IF", minute(d, 1), d, 101, 1}})}});
        } else {
            append(*engine, {{"stock", stockBars(*engine, {{"600000.XSHG", minute(d, 0), 0, 10}, {"600000.XSHG", minute(d, 1), 0, 11}})},
                             {"futures", futuresBars(*engine, {{"IF", minute(d, 0), d, 100}, {"IF", minute(d, 1), d, 101}})}});
        }
        engine->appendEndMarker(heap());
        EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 IF@0 | onBar 600000.XSHG@1 IF@1 | after 0 | finalize") << unified;
        EXPECT_TRUE(engine->status.isEnded());
    }
}

TEST_F(MultiQuotations, UnifiedTablesGoThroughTheBaseLoop) {
    Multi engine = build(true);
    const int d = JAN_3;
    // One table covers two days. The second has a stock bar alone, so its onBar holds one symbol,
    // and the END row settles the day without an onBar of its own.
    TableSP t = bars(engine->quotationBuffer, {{"600000.XSHG", minute(d, 0), d, 10, 0}, {"IF", minute(d, 0), d, 100, 1},
                                               {"600000.XSHG", minute(d, 1), d, 11, 0}, {"IF", minute(d, 1), d, 101, 1},
                                               {"600000.XSHG", minute(d + 1, 0), d + 1, 12, 0}, {"END", minute(d + 1, 1), d + 1, 0, 0}});
    append(*engine, {{"multiAsset", t}});
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 IF@0 | onBar 600000.XSHG@1 IF@1 | after 0 | before 1 | onBar 600000.XSHG@0 | after 1 | finalize");
    // No futures row came on the second day, so the price is still that of the first day's last
    // bar.
    EXPECT_EQ(engine->futuresAccount->lastPrices.at("IF"), 101);
    // The stock flag is down again at the end, although stock rows came through on both days.
    EXPECT_TRUE(engine->assetTriggered.at(Strategy::stock) == false);
}

TEST_F(MultiQuotations, RowsOfOneTimeAreHandedOnInTheirOwnTradeDates) {
    // As the unified table splits them: the stock row in its calendar day, which is settled, then
    // the futures row of the next trade date in that day (the last group waits for the next call).
    Multi engine = build(false);
    const int d = JAN_3;
    // Both rows have the same clock time, but the futures row belongs to trade date d + 1, as a
    // night session's would. They can't share an onBar, because a callback runs within one trade
    // date.
    append(*engine, {{"stock", stockBars(*engine, {{"600000.XSHG", minute(d, 0), 0, 10}})},
                     {"futures", futuresBars(*engine, {{"IF", minute(d, 0), d + 1, 100}})}});
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 | after 0 | before 1");
    // The new trade date is already open in the context, though the futures bar that opened it is
    // still waiting for its onBar.
    EXPECT_EQ(engine->context->getMember("tradeDate")->getInt(), d + 1);
    engine->appendEndMarker(heap());
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 | after 0 | before 1 | onBar IF@0 | after 1 | finalize");
}

TEST_F(MultiQuotations, BadInputIsRefusedWithItsText) {
    const int d = JAN_3;
    struct Case {
        const char* name;
        bool unified;
        // A function and not a ready dictionary, because the tables take their columns from the
        // buffers of an engine that is built anew for each case.
        std::function<DictionarySP(MultiBacktestEngine&)> tables;
        std::string error;
    };
    // Values are of the general type, so that a case can pass a number where a table belongs.
    auto dict = [](std::vector<std::pair<std::string, ConstantSP>> entries) {
        DictionarySP t = dictionary();
        for (auto& [k, v] : entries) t->set(k, v);
        return t;
    };
    // The texts are compared in full. Where a row is to blame they give its index from 0 and its
    // symbol, and some also give the key under which the table came in.
    const std::vector<Case> cases{
        {"unified extra key", true,
         [&](MultiBacktestEngine& e) { return dict({{"multiAsset", bars(e.quotationBuffer, {})}, {"stock", bars(e.quotationBuffer, {})}}); },
         "[PLUGIN::BACKTEST] Can't recognize the key 'stock', only support key 'multiAsset' and 'indicator' when "
         "multiAssetQuoteUnifiedInput is true."},
        {"unified indicator only", true, [&](MultiBacktestEngine& e) { return dict({{"indicator", bars(e.quotationBuffer, {})}}); },
         "[PLUGIN::BACKTEST] Failed to get the quotation table for key multiAsset."},
        {"unified not a table", true, [&](MultiBacktestEngine&) { return dict({{"multiAsset", f64(1)}}); },
         "[PLUGIN::BACKTEST] The value for key multiAsset should be a table."},
        {"unified asset type 3", true,
         [&](MultiBacktestEngine& e) { return dict({{"multiAsset", bars(e.quotationBuffer, {{"X", minute(d, 0), d, 1, 3}, {"X", minute(d, 1), d, 1, 3}})}}); },
         "[PLUGIN::BACKTEST] Invalid account type in quotation table. At row 0 (X) assetType is 3: it must be 0 (stock), 1 "
         "(futures) or 2 (option)."},
        {"unified option row without option account", true,
         [&](MultiBacktestEngine& e) { return dict({{"multiAsset", bars(e.quotationBuffer, {{"X", minute(d, 0), d, 1, 2}, {"X", minute(d, 1), d, 1, 2}})}}); },
         "[PLUGIN::BACKTEST] Invalid account type in quotation table. At row 0 (X) assetType is 2 (option), but the "
         "engine has no option account: its cash builds stock and futures. In the table given as \"multiAsset\"."},
        {"per-asset indicator only", false, [&](MultiBacktestEngine& e) { return dict({{"indicator", bars(e.quotationBuffer, {})}}); },
         "[PLUGIN::BACKTEST] Failed to get quotation table from stock, option or futures."},
        {"per-asset option without account", false,
         [&](MultiBacktestEngine& e) { return dict({{"options", bars(e.quotationBuffer, {})}}); },
         "[PLUGIN::BACKTEST] Doesn't support asset type options."},
        {"per-asset not a table", false, [&](MultiBacktestEngine&) { return dict({{"stock", f64(1)}}); },
         "[PLUGIN::BACKTEST] The value for key stock should be a table."},
        {"per-asset indicator not a table", false,
         [&](MultiBacktestEngine& e) { return dict({{"stock", bars(e.quotationBuffer, {})}, {"indicator", f64(5)}}); },
         "[PLUGIN::BACKTEST] The value for key indicator should be a table."},
        {"unified indicator not a table", true,
         [&](MultiBacktestEngine& e) { return dict({{"multiAsset", bars(e.quotationBuffer, {})}, {"indicator", f64(5)}}); },
         "[PLUGIN::BACKTEST] The value for key indicator should be a table."},
        {"per-asset empty key", false, [&](MultiBacktestEngine& e) { return dict({{"", bars(e.quotationBuffer, {})}}); },
         "[PLUGIN::BACKTEST] Argument account can't be empty."},
        {"per-asset zero timestamp", false,
         [&](MultiBacktestEngine& e) { return dict({{"stock", bars(e.assetQuotations.at(Strategy::stock).buffer, {{"600000.XSHG", 0, 0, 1}})}}); },
         "[PLUGIN::BACKTEST] The value of market data's timestamp can't be zero. At row 0 (600000.XSHG). In the table given as "
         "\"stock\"."},
        {"per-asset dates backwards", false,
         [&](MultiBacktestEngine& e) {
             // The times increase but the trade dates go from d + 1 back to d, so it is the date
             // order that is refused and not the time order.
             return dict({{"futures", bars(e.assetQuotations.at(Strategy::futures).buffer,
                                          {{"IF", minute(d, 0), d + 1, 1}, {"IF", minute(d, 1), d, 1}})}});
         },
         "[PLUGIN::BACKTEST] The order of market trading date should be increasive. Row 1 (IF) is of trade date 2023.01.03, after "
         "row 0 (IF) of trade date 2023.01.04. In the table given as \"futures\"."},
    };
    for (const Case& c : cases) {
        Multi engine = build(c.unified);
        EXPECT_EQ(outcome([&] { engine->appendMultiQuotationMsg(heap(), c.tables(*engine)); }), c.error) << c.name;
        // A refused batch must not leave the engine or one of its accounts marked as running.
        EXPECT_FALSE(engine->getIsRunning()) << c.name;
        for (auto& [code, account] : engine->subEngines) EXPECT_FALSE(account->getIsRunning()) << c.name;
    }
    Multi engine = build(false);
    // Done apart from the table of cases because its dictionary has integer keys, which the
    // string-keyed helper can't build.
    DictionarySP intKeys = dictionary(DT_INT);
    intKeys->set(i32(1), bars(engine->quotationBuffer, {}));
    EXPECT_EQ(outcome([&] { engine->appendMultiQuotationMsg(heap(), intKeys); }),
              "[PLUGIN::BACKTEST] The key type of msg should be string.");
}

TEST_F(MultiQuotations, ALongTableIsReadInChunksAndEveryRowReachesItsAccount) {
    Multi engine = build(false, {{"stock", f64(1e6)}});
    std::vector<Bar> rows;
    // Bars one second apart, so each row is a group of its own; the price 10 + k identifies the
    // row that arrived last.
    for (int k = 0; k < 1500; ++k) rows.push_back({"600000.XSHG", minute(JAN_3, 0) + k * 1000LL, 0, 10.0 + k});
    append(*engine, {{"stock", stockBars(*engine, rows)}});
    // 1500 groups give 1499 callbacks, since the last one has no later row to hand it on. The
    // rfind at position 0 is a test for the prefix.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("onBar", 0) == 0; }), 1499);
    // The row whose callback is still due has already reached the account: 10 + 1499 = 1509.
    EXPECT_EQ(engine->stockAccount->lastPrices.at("600000.XSHG"), 10.0 + 1499);
    // That last row is the one kept over for the next call.
    EXPECT_EQ(engine->assetQuotations.at(Strategy::stock).pending.snapshotTail->rows(), 1);
}

TEST_F(MultiQuotations, RowsOutsideTheWindowOpenNoDay) {
    for (bool unified : {false, true}) {
        log.clear();
        Multi engine = build(unified);
        const int d = JAN_3;
        // The first two rows lie on the two days before the window. They must cause neither a
        // beforeTrading nor an onBar, so the log starts at day 0.
        std::vector<Bar> stock{{"600000.XSHG", minute(d - 2, 0), 0, 9}, {"600000.XSHG", minute(d - 1, 0), 0, 9},
                               {"600000.XSHG", minute(d, 0), 0, 10},    {"600000.XSHG", minute(d, 1), 0, 11},
                               {"600000.XSHG", minute(d, 2), 0, 12}};
        std::vector<Bar> end{{"END", minute(d, 3), 0, 0}};
        // The unified layout takes the trade date from the row, so it is filled in by dividing the
        // time by the length of a day. The rows are passed by value, which leaves the lists above
        // unchanged.
        auto unifiedRows = [](std::vector<Bar> rows) {
            for (Bar& b : rows) b.tradingDay = static_cast<int>(b.time / DAY_MS);
            return rows;
        };
        if (unified) {
            append(*engine, {{"multiAsset", bars(engine->quotationBuffer, unifiedRows(stock))}});
            // The END row comes in a call of its own, so it also has to bring out the minute 2
            // group held back by the call before.
            append(*engine, {{"multiAsset", bars(engine->quotationBuffer, unifiedRows(end))}});
        } else {
            append(*engine, {{"stock", stockBars(*engine, stock)}});
            append(*engine, {{"stock", stockBars(*engine, end)}});
        }
        EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0 | onBar 600000.XSHG@1 | onBar 600000.XSHG@2 | after 0 | finalize")
            << (unified ? "unified" : "per asset");
        // One row in the daily table means one settled day; the two earlier dates left none.
        EXPECT_EQ(engine->portfolios.dailyTable->rows(), 1);
    }
}

TEST_F(MultiQuotations, AStopFromAnotherThreadEndsAPerAssetBatch) {
    Multi engine = build(false);
    // Joining the thread inside the callback makes sure that the stop request is in place before
    // onBar returns, so the test doesn't depend on timing.
    onBarHook = [&] { std::thread([&] { engine->requestStop(); }).join(); };
    std::vector<Bar> rows;
    for (int k = 0; k < 5; ++k) rows.push_back({"600000.XSHG", minute(JAN_3, k), 0, 10});
    EXPECT_EQ(outcome([&] { append(*engine, {{"stock", stockBars(*engine, rows)}}); }),
              "[PLUGIN::BACKTEST] Engine has been stopped by other thread.");
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0");
    // The arrival of the second bar handed on the first, so the time had already moved to minute 1
    // when the stop took hold. The three later bars were not reached.
    EXPECT_EQ(engine->status.snapshotTimestamp, minute(JAN_3, 1));
}

TEST_F(MultiQuotations, RowsOutsideTheUniverseReachNoAccount) {
    Multi engine = build(true);
    engine->universe = {"600000.XSHG"};
    // Starts at a value the hook can't leave by chance: a 0 afterwards shows that the hook ran and
    // found the set empty.
    size_t seenAtOnBar = 99;
    onBarHook = [&] { seenAtOnBar = engine->barSymbols.size(); };
    const int d = JAN_3;
    // The stock row at minute 1 is needed to hand on minute 0; without it there would be no onBar
    // to look at.
    append(*engine, {{"multiAsset", bars(engine->quotationBuffer, {{"600000.XSHG", minute(d, 0), d, 10, 0}, {"IF", minute(d, 0), d, 100, 1},
                                                                   {"600000.XSHG", minute(d, 1), d, 11, 0}})}});
    EXPECT_EQ(joined(), "before 0 | onBar 600000.XSHG@0");
    // The IF row is dropped before it gets to the futures account, so no price is stored for it
    // and the futures flag stays down.
    EXPECT_EQ(engine->futuresAccount->lastPrices.count("IF"), 0u);
    EXPECT_FALSE(engine->assetTriggered.at(Strategy::futures));
    EXPECT_EQ(seenAtOnBar, 0u) << "the minute's seen symbols are emptied for each onBar";
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

// Builds a stock order as a list of twelve fields that are read by position, so their order must
// not change. The fixed quantity of 100 equals the position that the test below sets up.
VectorSP stockOrder(const std::string& symbol, long long time, double price, int direction) {
    std::vector<ConstantSP> fields{str(symbol), str("XSHG"), new Timestamp(time), i32(5), f64(price), f64(0), f64(0),
                                   i32(100), i32(direction), f64(0), i32(0), Util::createNullConstant(DT_TIMESTAMP)};
    // The mixed type lets text, time and numbers sit in one vector. It starts empty with room for
    // twelve, and each field is appended as one element.
    VectorSP t = Util::createVector(DT_ANY, 0, 12);
    for (const ConstantSP& f : fields) t->append(f);
    return t;
}

TEST_F(MultiQuotations, AStockSoldOutOnTheFirstDayAddsNoPositionDayAfterIt) {
    Multi engine = build(false, {{"stock,futures", f64(1e6)}});
    const int d = JAN_3;
    // The 100 shares are set before the first bar, so the first day begins with a holding that can
    // be sold.
    engine->setPosition("600000.XSHG", 100, 10, 10, "stock");
    int calls = 0;
    onBarHook = [&] {
        // The order is sent on the first onBar alone, which runs once the minute 1 row arrives.
        // Its price of 9 is below the bars' 10, so the sale can fill during the first day.
        if (++calls == 1) engine->submitUserOrder(heap(), "", stockOrder("600000.XSHG", minute(d, 1), 9, 3), 0, "");
    };
    std::vector<Bar> rows;
    for (int day = 0; day < 2; ++day) {
        for (int k = 0; k < 5; ++k) rows.push_back({"600000.XSHG", minute(d + day, k), 0, 10});
    }
    // The END row follows the last bar by a minute, so the second day's held group is handed on
    // and that day is settled too.
    rows.push_back({"END", minute(d + 1, 5), 0, 0});
    append(*engine, {{"stock", stockBars(*engine, rows)}});
    // The entry stays in the map after the sale with a quantity of 0, so lookups by symbol still
    // find it.
    const auto& position = engine->stockAccount->positions.at("600000.XSHG");
    EXPECT_EQ(position->getPositionQty(true), 0) << "held from before and sold on the first day";
    EXPECT_EQ(engine->summary.settledDays, 2);
    // Both days are settled, but the second began and ended with nothing held, so just the first
    // one counts as a day with a position.
    EXPECT_EQ(engine->summary.countedDays, 1);
}

}  // namespace
}  // namespace bttest
