// The quotation loops of the engine base, driven through the test asset engine: groups, tails,
// the window, "END", trade days, bars and timers, the universe and the stop request.
#include <gtest/gtest.h>

#include <thread>

#include "BacktestTestValues.h"
#include "QuotationTestData.h"
#include "TestAssetEngine.h"
#include "backtest/engine/AccountBenchmark.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"

using namespace bttest;

namespace {

constexpr int TUE_JAN_3 = 19360;  // 2023.01.03
constexpr int FRI_JAN_6 = 19363;
// The weekend of 2023.01.07 and 08 lies between this day and FRI_JAN_6, which the credit account
// test relies on.
constexpr int MON_JAN_9 = 19366;

// Base of the loop tests. It owns the session whose heap the engines run on, and gtest makes a new
// fixture for each test, so no state passes between them. A test builds a config, makes an engine
// from it, feeds tables with appendQuotationMsg, and then compares the engine's recorded calls.
struct LoopFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }

    // As the tests use it, dataType 1 feeds snapshots, 3 minute bars and 4 day bars. The default
    // window runs from 2023.01.03 for ten more days. Each config gets its own dictionary, because
    // snapshotConfig and some tests write into it.
    static BacktestConfig config(Strategy group, int dataType, int start = TUE_JAN_3, int end = TUE_JAN_3 + 10) {
        BacktestConfig c;
        c.strategyGroup = group;
        c.dataType = dataType;
        c.startDate = start;
        c.endDate = end;
        c.cash = 1000000;
        c.depth = 10;
        c.matchingMode = 1;
        c.configDict = dictionary();
        return c;
    }
    // Mode 0 leaves both keys unset, and the strategy gets snapshots only. In mode 1 it gets each
    // snapshot group and also the bars, in mode 2 the bars alone. The frequency is the bar length
    // in milliseconds, so 60000 makes one-minute bars.
    static BacktestConfig snapshotConfig(int mode, long long frequency = 60000) {
        BacktestConfig c = config(Strategy::stock, 1);
        if (mode != 0) {
            c.configDict->set("callbackForSnapshot", i32(mode));
            c.configDict->set("frequency", i64(frequency));
        }
        return c;
    }

    // Callbacks are passed by position, and a recorder logs its call under the name it was given.
    // The places filled with none stay empty, so a test sees only beforeTrading, onBar, onSnapshot
    // and finalize. Timers, universe and trade days are set by the test on the engine returned.
    std::unique_ptr<TestAssetEngine> make(const BacktestConfig& c, bool withSimulator = false) {
        auto engine = std::make_unique<TestAssetEngine>(heap(), "loop", c, withSimulator);
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, engine->recorder("beforeTrading"), engine->recorder("onBar"),
                                 engine->recorder("onSnapshot"), none, none, none, engine->recorder("finalize"), none,
                                 nullptr);
        return engine;
    }
    // Takes column names and types from the engine's own buffer, so the table fits whatever group
    // and data type the engine was made for.
    static TableSP rows(const TestAssetEngine& engine, const std::vector<Quote>& quotes) {
        return quotationTable(engine.quotationBuffer.names, engine.quotationBuffer.types, quotes);
    }
    // Keeps the calls that begin with the prefix, in their order. A short prefix such as "update"
    // matches several kinds of call, so a test that wants one kind must write more of the name.
    static std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
        std::vector<std::string> kept;
        for (const std::string& c : calls) {
            if (c.rfind(prefix, 0) == 0) kept.push_back(c);
        }
        return kept;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

// With no rows the source is bound and cleared again, and nothing else is called: no day opens and
// no callback runs.
TEST_F(LoopFixture, EmptyTableOnlyBindsAndClearsTheSource) {
    auto engine = make(snapshotConfig(0));
    engine->appendQuotationMsg(heap(), rows(*engine, {}));
    EXPECT_EQ(engine->calls, (Strings{"setDataSource(0)", "clearDataSource()"}));
    EXPECT_FALSE(engine->isRunning);
}

// A group is the rows with one timestamp, and it is complete only when a later time or END is
// seen. The two rows at t0 go out because t1 follows; the row at t1 has nothing after it and stays
// in snapshotTail.
TEST_F(LoopFixture, LastGroupWaitsForTheNextTableOrEnd) {
    auto engine = make(snapshotConfig(0));
    const long long t0 = at(TUE_JAN_3, 9, 30), t1 = at(TUE_JAN_3, 9, 30, 3);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", t0}, {"600000.XSHG", t0}, {"000001.XSHE", t1}}));
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot{2}"}));
    // The recorded arguments are the first row, the row after the last, the next group's time (0
    // when there is none), whether a bar closes, whether the rows are held back, and the bar's
    // end. So "(2,3,0,false,true,0)" is row 2 held back with nothing known to follow.
    EXPECT_EQ(only(engine->calls, "update"),
              (Strings{"updateSnapshotQuotation(0,2," + std::to_string(t1) + ",false,false,0)",
                       "updateSnapshotQuotation(2,3,0,false,true,0)"}));
    EXPECT_EQ(engine->quotationTail.snapshotTail->rows(), 1);

    // END releases the held-back row as a group of its own, settles the day and calls finalize, in
    // that order. The tail must be empty afterwards, or the row would be handed on twice.
    engine->appendQuotationMsg(heap(), rows(*engine, {{"END", t1}}));
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot{2}", "onSnapshot{1}", "finalize"}));
    EXPECT_EQ(engine->quotationTail.snapshotTail->rows(), 0);
    EXPECT_EQ(only(engine->calls, "handleAfterTrade"), Strings{"handleAfterTrade(false)"});
    EXPECT_EQ(engine->status.getStatusTable()->getColumn(2)->getString(0), "END");
}

// The window is the single day 2023.01.03. Row 0 is the day before, row 3 is one millisecond past
// 15:30 and row 4 is the day after, so only rows 1 and 2 may go on. Row 2 gets 0 as its next time:
// rows behind the window do not complete a group.
TEST_F(LoopFixture, RowsOutsideTheWindowAreNeverHandedOn) {
    auto engine = make(config(Strategy::stock, 1, TUE_JAN_3, TUE_JAN_3));
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3 - 1, 10, 0), 0, 1.0},
                                                      {"000001.XSHE", at(TUE_JAN_3, 9, 30), 0, 10.0},
                                                      {"000001.XSHE", at(TUE_JAN_3, 9, 31), 0, 11.0},
                                                      {"000001.XSHE", at(TUE_JAN_3, 15, 30, 0, 1), 0, 99.0},
                                                      {"000001.XSHE", at(TUE_JAN_3 + 1, 9, 30), 0, 98.0}}));
    EXPECT_EQ(only(engine->calls, "update"), (Strings{"updateSnapshotQuotation(1,2," +
                                                          std::to_string(at(TUE_JAN_3, 9, 31)) + ",false,false,0)",
                                                      "updateSnapshotQuotation(2,3,0,false,true,0)"}));
    // The 09:31 price counts although its group is still held back, while 99 and 98 from the rows
    // outside the window must not replace it.
    EXPECT_EQ(engine->lastPrices["000001.XSHE"], 11.0);
    EXPECT_EQ(engine->quotationTail.snapshotTail->rows(), 1) << "the in-window group is held back";
}

// The refusals come out of appendQuotationMsg itself, for snapshots and bars alike, and must leave
// isRunning false. A separate engine is used for each, so that one refused table cannot affect the
// next.
TEST_F(LoopFixture, ZeroTimestampsAndBackwardBarDatesFail) {
    auto snapshots = make(snapshotConfig(0));
    EXPECT_EQ(outcome([&] { snapshots->appendQuotationMsg(heap(), rows(*snapshots, {{"000001.XSHE", 0}})); }),
              "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero. At row 0 (000001.XSHE).");
    EXPECT_FALSE(snapshots->isRunning);
    auto bars = make(config(Strategy::stock, 3));
    EXPECT_EQ(outcome([&] { bars->appendQuotationMsg(heap(), rows(*bars, {{"000001.XSHE", 0}})); }),
              "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero. At row 0 (000001.XSHE).");
    const std::vector<Quote> backwardDates{{"000001.XSHE", at(TUE_JAN_3 + 1, 10, 0)}, {"000001.XSHE", at(TUE_JAN_3, 10, 0)}};
    auto backwards = make(config(Strategy::stock, 3));
    const std::string back = "[PLUGIN::BACKTEST] The dates of quotation must be increasive. Row 1 (000001.XSHE) is at "
                             "2023.01.03T10:00:00.000, before row 0 (000001.XSHE) at 2023.01.04T10:00:00.000.";
    EXPECT_EQ(outcome([&] { backwards->appendQuotationMsg(heap(), rows(*backwards, backwardDates)); }), back);
    // Snapshots of a symbol going back a day are refused too, before any row runs.
    auto snapshotsBack = make(snapshotConfig(0));
    EXPECT_EQ(outcome([&] { snapshotsBack->appendQuotationMsg(heap(), rows(*snapshotsBack, backwardDates)); }), back);
    // A trade date still at 0 proves that the table was refused as a whole: row 0 is sound by
    // itself, yet it opened no day.
    EXPECT_EQ(snapshotsBack->currentTradeDate, 0);
}

// A bar can close only when a snapshot later than its end arrives, since more rows could carry the
// end time itself. The one at 09:31:03 closes the 09:31 bar, so onBar follows the onSnapshot of
// the 09:31:00 row. The 09:31:03 row is held back and gets no call.
TEST_F(LoopFixture, SnapshotBarModeClosesAfterTheBarEnd) {
    auto engine = make(snapshotConfig(1));
    const long long barEnd = at(TUE_JAN_3, 9, 31);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 9, 30, 30)},
                                                      {"000001.XSHE", barEnd},
                                                      {"000001.XSHE", barEnd + 3000}}));
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot{1}", "onSnapshot{1}", "onBar{1}"}));
    // Entry 1 is the group of row 1. Its fourth argument is true because this group closes the
    // bar, and its last one is that bar's end.
    EXPECT_EQ(only(engine->calls, "update")[1], "updateSnapshotQuotation(1,2," + std::to_string(barEnd + 3000) +
                                                    ",true,false," + std::to_string(barEnd) + ")");
    // The snapshot stamped at the bar end is the bar's last: its message and its indicators read it.
    EXPECT_EQ(engine->barMsgRows->getInt(0), 1);
    EXPECT_EQ(engine->context->getMember("barTime")->getLong(), barEnd);
}

// Snapshots give no call of their own in this mode. Four rows make two finished bars, row 0 alone
// and rows 1 to 2 together, and the row one millisecond after 09:31 starts a third bar that is
// held back. The rows of a bar are passed in one update, as in "(1,3,...)".
TEST_F(LoopFixture, FrequencyModeHandsOnOneCallPerBar) {
    auto engine = make(snapshotConfig(2));
    const long long barEnd = at(TUE_JAN_3, 9, 31);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 9, 30)},
                                                      {"000001.XSHE", at(TUE_JAN_3, 9, 30, 30)},
                                                      {"000001.XSHE", barEnd},
                                                      {"000001.XSHE", barEnd + 1}}));
    // Each bar covers (end - frequency, end]: the snapshot on 09:30:00 is the bar ending there, the
    // next two the bar ending 09:31:00.
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onBar{1}", "onBar{1}"}));
    EXPECT_EQ(only(engine->calls, "update"),
              (Strings{"updateSnapshotQuotation(0,1," + std::to_string(at(TUE_JAN_3, 9, 30, 30)) + ",false,false," +
                           std::to_string(at(TUE_JAN_3, 9, 30)) + ")",
                       "updateSnapshotQuotation(1,3," + std::to_string(barEnd + 1) + ",false,false," +
                           std::to_string(barEnd) + ")",
                       // Held back, closing no bar: barTime keeps the last bar's end.
                       "updateSnapshotQuotation(3,4,0,false,true," + std::to_string(barEnd) + ")"}));
}

// A held-back group may be only the first part of its timestamp, so it has to be joined with the
// rows of the same time in the next table. Handing it on early would give the strategy two calls
// for one moment.
TEST_F(LoopFixture, HeldBackRowsLeadTheNextTablesFirstGroup) {
    BacktestConfig c = snapshotConfig(0);
    c.msgAsTable = true;
    auto engine = make(c);
    std::vector<std::string> groups;
    // With msgAsTable set, the second argument is a table with the symbol in its first column.
    // Joining the symbols into one text records in a single value which rows came and in what
    // order.
    engine->onCallback = [&](const std::string& name, std::vector<ConstantSP>& args) {
        if (name != "onSnapshot") return;
        const ConstantSP symbols = static_cast<Table*>(args[1].get())->getColumn(0);
        std::string group;
        for (INDEX r = 0; r < symbols->size(); ++r) group += symbols->getString(r);
        groups.push_back(group);
    };
    const long long t0 = at(TUE_JAN_3, 9, 30), t1 = t0 + 3000, t2 = t0 + 6000;
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", t0}, {"000001.XSHE", t1}}));
    EXPECT_EQ(groups, Strings{"000001.XSHE"});
    // The timestamp t1 goes on in the next table: one call, the held-back row first.
    engine->appendQuotationMsg(heap(), rows(*engine, {{"600000.XSHG", t1}, {"600036.XSHG", t1}, {"000001.XSHE", t2}}));
    EXPECT_EQ(groups, (Strings{"000001.XSHE", "000001.XSHE600000.XSHG600036.XSHG"}));
    ASSERT_EQ(engine->quotationTail.snapshotTail->rows(), 1) << "only the new table's last group is held";
    const TableSP& tail = engine->quotationTail.snapshotTail;
    // The tail holds the t2 row and not the t1 row, so the old tail was used up and replaced.
    EXPECT_EQ(tail->getColumn(tail->getColumnIndex("timestamp"))->getLong(0), t2);
}

// The two snapshots at 14:59 belong to the bar ending 15:00, which no later snapshot of that day
// closes. The first row of the next day has to close it, and before the settlement, or the
// strategy would get the bar in the wrong trade day.
TEST_F(LoopFixture, TheOpenBarIsHandedOnBeforeTheDayIsSettled) {
    for (int mode : {1, 2}) {
        auto engine = make(snapshotConfig(mode));
        engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 14, 59, 10)},
                                                          {"000001.XSHE", at(TUE_JAN_3, 14, 59, 30)},
                                                          {"000001.XSHE", at(TUE_JAN_3 + 1, 9, 30, 1)},
                                                          {"000001.XSHE", at(TUE_JAN_3 + 1, 9, 30, 3)}}));
        // Filters three kinds of callback and settlement into one list, because what counts here
        // is their order relative to each other, which separate lists would lose.
        Strings order;
        for (const std::string& c : engine->calls) {
            if (c.rfind("cb:onBar", 0) == 0 || c.rfind("handleAfterTrade", 0) == 0 ||
                c.rfind("cb:beforeTrading", 0) == 0) {
                order.push_back(c);
            }
        }
        EXPECT_EQ(order, (Strings{"cb:beforeTrading", "cb:onBar{1}", "handleAfterTrade(false)", "cb:beforeTrading"}))
            << "mode " << mode;
        EXPECT_EQ(engine->snapshotMode.nextBarTime, at(TUE_JAN_3 + 1, 9, 31)) << "the new day opens a new bar";
        // The day's last bar is keyed by its own end, not by a bar of the new day.
        const std::string closing = only(engine->calls, "update")[mode == 1 ? 1 : 0];
        const std::string barEnd = std::to_string(at(TUE_JAN_3, 15, 0));
        EXPECT_EQ(closing, "updateSnapshotQuotation(" + std::string(mode == 1 ? "1" : "0") + ",2," +
                               std::to_string(at(TUE_JAN_3 + 1, 9, 30, 1)) + "," + (mode == 1 ? "true" : "false") +
                               ",false," + barEnd + ")")
            << "mode " << mode;
    }
}

// The third value of a quote is its trade date, apart from its timestamp. The 21:00 row is stamped
// 2023.01.03 but belongs to 2023.01.04, so it opens the new day, and the 09:00 row finds that day
// already open: one updateAllDates call, not two.
TEST_F(LoopFixture, NightSessionOpensTheNextTradeDateAndQuotesReachTheSimulator) {
    auto engine = make(config(Strategy::futures, 1), true);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"IF2301", at(TUE_JAN_3, 14, 0), TUE_JAN_3},
                                                      {"IF2301", at(TUE_JAN_3, 14, 1, 0, 5), TUE_JAN_3},
                                                      {"IF2301", at(TUE_JAN_3, 21, 0), TUE_JAN_3 + 1},
                                                      {"IF2301", at(TUE_JAN_3 + 1, 9, 0), TUE_JAN_3 + 1}}));
    EXPECT_EQ(only(engine->calls, "updateAllDates"), Strings{"updateAllDates(19361)"});
    EXPECT_EQ(engine->currentTradeDate, TUE_JAN_3 + 1);
    // Four quotes and four at the simulator: the last row counts too, although its group is held
    // back from the strategy.
    EXPECT_EQ(engine->quotesToSimulator, 4);
    // Minute boundaries passed after 14:00: 14:01, then the night session, then the morning.
    EXPECT_EQ(only(engine->calls, "computeMaxMarginRatio").size(), 3u);
}

// A credit account follows the calendar in tradeDays, not just the days that have quotations. The
// run goes from Friday to Wednesday with no row on Tuesday, which must still be opened and settled
// on the way to Wednesday's first row.
TEST_F(LoopFixture, CreditAccountsWalkTheirCalendar) {
    auto calendar = [](std::initializer_list<int> days) {
        VectorSP v = Util::createVector(DT_DATE, 0, 8);
        for (int d : days) v->appendInt(&d, 1);
        return v;
    };
    const int wed = MON_JAN_9 + 2;
    auto engine = make(config(Strategy::securityCreditAccount, 1, FRI_JAN_6, wed));
    // Set before the first table, since the loop checks the first quotation's date against the
    // first trade day.
    engine->tradeDays = calendar({FRI_JAN_6, MON_JAN_9, MON_JAN_9 + 1, wed});
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(FRI_JAN_6, 10, 0)},
                                                      {"000001.XSHE", at(MON_JAN_9, 10, 0)},
                                                      {"000001.XSHE", at(wed, 10, 0)},
                                                      {"000001.XSHE", at(wed, 10, 1)}}));
    EXPECT_EQ(only(engine->calls, "updateInterestAndFee").size(), 2u) << "the weekend";
    EXPECT_EQ(only(engine->strategyCalls, "beforeTrading").size(), 4u) << "the day without quotations opens too";
    // Friday opens the run and needs no move of dates. Monday, Tuesday and Wednesday each do,
    // Tuesday included.
    EXPECT_EQ(only(engine->calls, "updateAllDates("),
              (Strings{"updateAllDates(19366)", "updateAllDates(19367)", "updateAllDates(19368)"}));
    // Friday, Monday and Tuesday are settled. Wednesday stays open, as no later day and no END row
    // has come.
    EXPECT_EQ(only(engine->calls, "handleAfterTrade").size(), 3u);

    // Three ways in which calendar and quotations disagree: no trade days at all, a first
    // quotation on Monday when the calendar starts on Friday, and a row on Saturday 2023.01.07,
    // which the calendar does not have. The last one fails only at its second row, after a sound
    // first day.
    const struct {
        std::vector<int> days;
        std::vector<long long> times;
        const char* expected;
    } failures[] = {
        {{}, {at(FRI_JAN_6, 10, 0)}, "[PLUGIN::BACKTEST] The num of trade days can't be zero"},
        {{FRI_JAN_6, MON_JAN_9}, {at(MON_JAN_9, 10, 0)},
         "[PLUGIN::BACKTEST] The date of first quotation should be the same with first trade date, can't be empty."},
        {{FRI_JAN_6, MON_JAN_9}, {at(FRI_JAN_6, 10, 0), at(FRI_JAN_6 + 1, 10, 0)},
         "[PLUGIN::BACKTEST] Invalid trade date: 2023.01.07."},
    };
    for (const auto& f : failures) {
        // Each case needs its own engine, because the third one has already opened a trade day
        // when it fails.
        auto failing = make(config(Strategy::securityCreditAccount, 1, FRI_JAN_6, wed));
        failing->tradeDays = Util::createVector(DT_DATE, 0, 4);
        for (int d : f.days) failing->tradeDays->appendInt(&d, 1);
        std::vector<Quote> quotes;
        for (long long t : f.times) quotes.push_back({"000001.XSHE", t});
        EXPECT_EQ(outcome([&] { failing->appendQuotationMsg(heap(), rows(*failing, quotes)); }), f.expected);
    }
}

// Symbols outside the universe are dropped from the message and from the tail. At t0 two rows come
// and the strategy gets one; at t1 two rows are left at the end and only that of 000001.XSHE is
// held back.
TEST_F(LoopFixture, UniverseFiltersTheStrategyAndTheTails) {
    auto engine = make(snapshotConfig(0));
    engine->universe = {"000001.XSHE"};
    const long long t0 = at(TUE_JAN_3, 9, 30), t1 = t0 + 3000, t2 = t0 + 6000;
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", t0}, {"600000.XSHG", t0}, {"000001.XSHE", t1}, {"600000.XSHG", t1}}));
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot{1}"}));
    EXPECT_EQ(engine->quotationTail.snapshotTail->rows(), 1);
    // A group of other symbols only: no call of its own, but the held-back row still goes on.
    engine->appendQuotationMsg(heap(), rows(*engine, {{"600000.XSHG", t2}, {"600000.XSHG", t2 + 3000}}));
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot{1}", "onSnapshot{1}"}));
    // The rows of 600000.XSHG are the last group of the second table, but they are not in the
    // universe, so nothing is held and the tail ends empty.
    EXPECT_EQ(engine->quotationTail.snapshotTail->rows(), 0);
}

// Three symbols share t0. Without the pieces flag the strategy gets three calls of one message
// each, with it a single call holding all three. The fourth row only completes the group at t0 and
// is itself held back.
TEST_F(LoopFixture, DictionaryCallbacksGetOneCallPerSymbolUnlessPieces) {
    for (bool pieces : {false, true}) {
        BacktestConfig c = snapshotConfig(0);
        c.fromCreateBacktester = true;
        c.msgAsPiecesOnSnapshot = pieces;
        auto engine = make(c);
        const long long t0 = at(TUE_JAN_3, 9, 30);
        engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", t0}, {"600000.XSHG", t0}, {"600036.XSHG", t0}, {"000001.XSHE", t0 + 3000}}));
        EXPECT_EQ(only(engine->strategyCalls, "onSnapshot").size(), pieces ? 1u : 3u);
        if (pieces) {
            EXPECT_EQ(only(engine->strategyCalls, "onSnapshot")[0], "onSnapshot{3}");
        }
    }
}

TEST_F(LoopFixture, SnapshotTimersFireOnceAfterTheirTimeBeforeTheCallback) {
    for (bool asTable : {false, true}) {
        BacktestConfig c = snapshotConfig(0);
        c.msgAsTable = asTable;
        auto engine = make(c);
        // Timers are keyed by seconds after midnight: 36000 is 10:00:00.
        engine->timerTimes[36000] = engine->recorder("timer");
        // The timer runs with the 10:00:00 group, before that group's own onSnapshot, and must not
        // run again at 10:00:03. The 10:00:06 row is held back, so four rows give three onSnapshot
        // calls.
        engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 9, 59, 59)},
                                                          {"000001.XSHE", at(TUE_JAN_3, 10, 0)},
                                                          {"000001.XSHE", at(TUE_JAN_3, 10, 0, 3)},
                                                          {"000001.XSHE", at(TUE_JAN_3, 10, 0, 6)}}));
        // A dictionary strategy's timer gets each symbol's message, a row of twelve columns.
        const std::string message = asTable ? "(1)" : "{1}";
        EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "onSnapshot" + message,
                                                  asTable ? "timer(1)" : "timer{12}",
                                                  "onSnapshot" + message, "onSnapshot" + message}))
            << (asTable ? "tables" : "dictionaries");
    }
}

// A bar timer does not catch up as a snapshot timer would. Bars at 09:59, 10:01 and 10:02 step
// over 10:00 and the timer never runs; with a bar at exactly 10:00 it runs once.
TEST_F(LoopFixture, BarTimersFireOnlyAtTheirExactBar) {
    const struct {
        std::vector<int> minutes;  // bars at 09:mm or 10:mm (mm >= 60 means 10:(mm-60))
        size_t timerCalls;
    } cases[] = {{{59, 61, 62}, 0}, {{59, 60, 61, 62}, 1}};
    for (const auto& c : cases) {
        auto engine = make(config(Strategy::stock, 3));
        engine->timerTimes[36000] = engine->recorder("timer");
        std::vector<Quote> quotes;
        // Minutes from 60 up move into the next hour: 61 gives 9 + 61 / 60 = 10 for the hour and
        // 61 % 60 = 1 for the minute, so 10:01.
        for (int m : c.minutes) quotes.push_back({"000001.XSHE", at(TUE_JAN_3, 9 + m / 60, m % 60)});
        engine->appendQuotationMsg(heap(), rows(*engine, quotes));
        EXPECT_EQ(only(engine->strategyCalls, "timer").size(), c.timerCalls);
    }
    // A strategy that takes its messages as tables gets the bar's table in the timer, before onBar.
    BacktestConfig asTable = config(Strategy::stock, 3);
    asTable.msgAsTable = true;
    auto engine = make(asTable);
    engine->timerTimes[36000] = engine->recorder("timer");
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 10, 0)}, {"600000.XSHG", at(TUE_JAN_3, 10, 0)},
                                                      {"000001.XSHE", at(TUE_JAN_3, 10, 1)}}));
    // The 10:00 group has two rows, and both calls get them in one table. The 10:01 row gives no
    // onBar, as it is the last group and waits.
    EXPECT_EQ(engine->strategyCalls, (Strings{"beforeTrading", "timer(2)", "onBar(2)"}));
}

// The engine is built by hand and not with make, because the timer dictionary is read by
// initOnTimeCallback before initializeEngine is called. Only onBar is passed there, so no
// beforeTrading shows up among the strategy's calls.
TEST_F(LoopFixture, DayBarTimersRunOnListedDatesBeforeOnBar) {
    BacktestConfig c = config(Strategy::stock, 4);
    auto engine = std::make_unique<TestAssetEngine>(heap(), "days", c);
    DictionarySP onTimer = dictionary();
    VectorSP dates = Util::createVector(DT_DATE, 0, 2);
    for (int d : {TUE_JAN_3, TUE_JAN_3 + 2}) dates->appendInt(&d, 1);
    onTimer->set("dateList", dates);
    onTimer->set("onTimeCallback", engine->recorder("timer"));
    engine->initOnTimeCallback(onTimer);
    FunctionDefSP none;
    engine->initializeEngine(heap(), none, none, engine->recorder("onBar"), none, none, none, none, none, none,
                             nullptr);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", at(TUE_JAN_3, 0, 0)},
                                                      {"000001.XSHE", at(TUE_JAN_3 + 1, 0, 0)},
                                                      {"000001.XSHE", at(TUE_JAN_3 + 2, 0, 0)},
                                                      {"000001.XSHE", at(TUE_JAN_3 + 3, 0, 0)}}));
    // The first and third day are listed, and on those the timer comes just before onBar. The
    // fourth day's bar is held back, which leaves three onBar calls for four rows.
    EXPECT_EQ(engine->strategyCalls, (Strings{"timer{1}", "onBar{1}", "onBar{1}", "timer{1}", "onBar{1}"}));
}

// 600036.XSHG stands between the two universe symbols at 09:31 and must not split their group. The
// update still covers rows 0 to 3, all three symbols, while the strategy's message holds two.
TEST_F(LoopFixture, MinuteBarGroupsCompleteWithTheUniverseOnly) {
    auto engine = make(config(Strategy::stock, 3));
    engine->universe = {"000001.XSHE", "600000.XSHG"};
    const long long m1 = at(TUE_JAN_3, 9, 31), m2 = at(TUE_JAN_3, 9, 32);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", m1}, {"600036.XSHG", m1}, {"600000.XSHG", m1}, {"000001.XSHE", m2}, {"600000.XSHG", m2}}));
    EXPECT_EQ(only(engine->strategyCalls, "onBar"), Strings{"onBar{2}"}) << "one call for the 09:31 bars";
    EXPECT_EQ(only(engine->calls, "updateBarQuotation")[0], "updateBarQuotation(0,3,false)");
}

TEST_F(LoopFixture, AStopFromAnotherThreadEndsTheRun) {
    for (bool jit : {false, true}) {
        BacktestConfig c = snapshotConfig(0);
        c.jit = jit;
        auto engine = make(c);
        // The stop is asked for from a second thread while the callback runs. Joining that thread
        // before returning makes the outcome certain: the request is in place when the loop goes
        // on. The callback has another name when jit is set, so both are accepted.
        engine->onCallback = [&](const std::string& name, std::vector<ConstantSP>&) {
            if (name != "onSnapshot" && name != "onSnapshotJIT") return;
            std::thread stopper([&] { engine->requestStop(); });
            stopper.join();
        };
        std::vector<Quote> quotes;
        for (int s = 0; s < 10; ++s) quotes.push_back({"000001.XSHE", at(TUE_JAN_3, 9, 30, s)});
        EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), rows(*engine, quotes)); }),
                  "[PLUGIN::BACKTEST] Engine has been stopped by other thread.");
        // The first group, at 09:30:00, made the request. The status has moved on to the second
        // snapshot, at 09:30:01, and to none of the eight behind it, so the loop notices a stop
        // within one group.
        EXPECT_EQ(engine->status.snapshotTimestamp, at(TUE_JAN_3, 9, 30, 1)) << (jit ? "JIT" : "interpreted");
        EXPECT_FALSE(engine->isRunning);
    }
}

TEST_F(LoopFixture, LatestPrices) {
    auto engine = make(snapshotConfig(0));
    EXPECT_EQ(engine->getLastestPrices("")->size(), 0);
    // Asking by name for a symbol that has had no quotation is an error, not an empty answer, so a
    // strategy cannot take a missing price for a real one.
    EXPECT_EQ(outcome([&] { engine->getLastestPrices("000001.XSHE"); }),
              "[PLUGIN::BACKTEST] Market data for symbol 000001.XSHE has not been received yet, and its last price is "
              "unavailable.");
    const long long t0 = at(TUE_JAN_3, 9, 30);
    engine->appendQuotationMsg(heap(), rows(*engine, {{"000001.XSHE", t0, 0, 10.5}, {"600000.XSHG", t0, 0, 20}, {"000001.XSHE", t0 + 3000}}));
    // The price is that of the third row, which replaced 10.5 although its group is still held
    // back. Last prices move as rows are read, not when the strategy gets them.
    EXPECT_EQ(engine->getLastestPrices("000001.XSHE")->getMember("000001.XSHE")->getDouble(), 10.0);
    EXPECT_EQ(engine->getLastestPrices("")->size(), 2);
    // A price of NaN is handed out as a null value, so a caller can test for it with isNull.
    engine->lastPrices["600036.XSHG"] = NAN;
    EXPECT_TRUE(engine->getLastestPrices("600036.XSHG")->getMember("600036.XSHG")->isNull());

    // An account engine of a multi-asset engine also moves the shared account's benchmark.
    for (bool accountEngine : {false, true}) {
        BacktestConfig c = snapshotConfig(0);
        c.isMultiAssetSubEngine = accountEngine;
        auto account = make(c);
        auto benchmark = std::make_shared<AccountBenchmark>();
        benchmark->symbol = "000001.XSHE";
        // Both engines are given the same kind of benchmark; only isMultiAssetSubEngine differs,
        // so it alone decides whether prices reach it.
        account->setAccountInfo(account->accountInfo, true, nullptr, benchmark);
        account->updateLastPrice("600000.XSHG", 5.0, false);
        account->updateLastPrice("000001.XSHE", 10.0, false);
        account->updateLastPrice("000001.XSHE", 11.0, false);
        // The first price of the benchmark's own symbol sets startPrice and stays, while lastPrice
        // follows each update: 10 and then 11. The 5.0 of the other symbol must touch neither.
        // Without the flag both keep their starting values, -1 and 0.
        EXPECT_EQ(benchmark->startPrice, accountEngine ? 10.0 : -1.0);
        EXPECT_EQ(benchmark->lastPrice, accountEngine ? 11.0 : 0.0);
        EXPECT_EQ(account->lastPrices["000001.XSHE"], 11.0);
    }
}

TEST_F(LoopFixture, GroupsAcrossChunkBoundariesCarryTheirOwnRows) {
    auto engine = make(snapshotConfig(0));
    std::vector<double> seen;
    engine->onCallback = [&](const std::string& name, std::vector<ConstantSP>& args) {
        if (name != "onSnapshot") return;
        // Strategies that take dictionaries get one entry per symbol, itself a dictionary of the
        // quote's fields, so the price is read through two levels.
        ConstantSP message = static_cast<Dictionary*>(args[1].get())->getMember("000001.XSHE");
        seen.push_back(static_cast<Dictionary*>(message.get())->getMember("lastPrice")->getDouble());
    };
    std::vector<Quote> quotes;
    // Every row has a timestamp of its own, 10 ms after the one before, so each is a group. Its
    // price is 1 + row, which ties a message to the row it must come from.
    for (int row = 0; row < 2500; ++row) quotes.push_back({"000001.XSHE", at(TUE_JAN_3, 9, 30) + row * 10, 0, 1.0 + row});
    engine->appendQuotationMsg(heap(), rows(*engine, quotes));
    ASSERT_EQ(seen.size(), 2499u) << "the last group waits for the next table";
    int wrong = 0;
    // Mismatches are counted and compared once, so that a shift in the rows gives one failure and
    // not thousands. Group i must carry row i, with price 1 + i.
    for (size_t i = 0; i < seen.size(); ++i) wrong += seen[i] != 1.0 + static_cast<double>(i);
    EXPECT_EQ(wrong, 0);
    // Row 2499 has price 1 + 2499 = 2500. It is the held-back one, so it is missing from seen but
    // has already set the last price.
    EXPECT_EQ(engine->lastPrices["000001.XSHE"], 2500.0);
}
