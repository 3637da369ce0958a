// Stream engines: the reactive state engine's per-key metrics and filter, the routing engines,
// registration, statistics by kind and refusals.
#include <chrono>
#include <cmath>
#include <thread>
#include <map>
#include <mutex>
#include <tuple>

#include "StreamingTestSupport.h"
#include "hcx/AnyVector.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "LogLineCollector.h"
#include "hcx/Logger.h"
#include "hcx/MetaCode.h"
#include "hcx/StreamEngineClock.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StreamEngines.h"
#include "hcx/Temporal.h"

using namespace streamtest;

namespace {

// Runs the stream engines through the same built-in functions a script would call, and compares
// what they write to their output tables. The helpers look up a built-in, parse metric text to
// meta code and build small input tables; a test creates an engine, feeds it with appendMsg and
// reads the output. Engines stay registered by name until the fixture clears the manager after the
// test. Tests that depend on time replace the engine clock and tick it by hand, so they must set
// the time before creating an engine.
ConstantSP call(const std::string& name, std::vector<ConstantSP> args) {
    FunctionDefSP def = FunctionRegistry::findBuiltin(name);
    if (def.isNull()) throw RuntimeException("no built-in " + name);
    return def->call(nullptr, args);
}

// Metrics and filters are handed to the engines as parsed expressions, not as strings, so their
// text goes through the parser first.
ConstantSP code(const std::string& text) {
    std::vector<ConstantSP> args{new String(text)};
    return OperatorImp::parseExpression(nullptr, args);
}

// The vector is created at its full size and filled by position, so item order is kept; for
// metrics that order is also the order of the output columns.
ConstantSP tuple(std::vector<ConstantSP> items) {
    auto* any = new AnyVector(static_cast<INDEX>(items.size()), static_cast<INDEX>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) any->set(static_cast<INDEX>(i), items[i]);
    return any;
}

// Starts with no rows, so the result serves as an output table, as a layout for an engine's input,
// or as a message to be filled.
TableSP table(std::vector<std::string> names, std::vector<int> types) {
    return TableSP(Util::createTable(names, types, 0, 8));
}

// The layout that many tests declare for their engine and that quotes() fills; changing a column
// here changes both sides together.
TableSP dummy() { return table({"id", "sym", "px"}, {DT_INT, DT_SYMBOL, DT_DOUBLE}); }

// Rows of (sym, px) as a table of the dummy layout.
TableSP quotes(const std::vector<std::pair<const char*, double>>& rows) {
    TableSP t = dummy();
    int id = 0;
    for (const auto& [sym, px] : rows) {
        // Ids restart at 0 in each message, so they number rows within one call and not across
        // appends.
        std::vector<ConstantSP> values{new Int(id++), new String(sym), new Double(px)};
        INDEX inserted = 0;
        std::string err;
        // Throws rather than asserting, because a fatal gtest assertion cannot be used in a
        // function that returns a value.
        if (!t->append(values, inserted, err)) throw RuntimeException(err);
    }
    return t;
}

std::vector<double> doubles(const Table& t, int column) {
    std::vector<double> result;
    ConstantSP c = t.getColumn(column);
    // A null becomes -1.0, so that whole columns can be compared as plain vectors with the nulls
    // in their places.
    for (INDEX i = 0; i < c->size(); ++i) result.push_back(c->isNull(i) ? -1.0 : c->getDouble(i));
    return result;
}

// The memory a reactive state engine reports for its keys' histories.
long long memoryOf(const std::string& name) {
    std::vector<ConstantSP> none;
    ConstantSP stat = OperatorImp::getStreamEngineStat(nullptr, none)->getMember(std::string("ReactiveStreamEngine"));
    const auto& rows = static_cast<const Table&>(*stat);
    for (INDEX r = 0; r < rows.size(); ++r) {
        // The statistics table has one row per engine of the kind, so the engine is found by its
        // name and not by its position.
        if (rows.getColumn("name")->getString(r) == name) return rows.getColumn("memoryInUsed")->getLong(r);
    }
    // Reached when no reactive engine of that name is registered.
    return -1LL;
}

class EngineTest : public ::testing::Test {
protected:
    // The manager is shared by the whole process. Without this, an engine left over would block
    // its name and turn up in the next test's statistics.
    void TearDown() override { StreamEngineManager::instance().clear(); }
};

}  // namespace

TEST_F(EngineTest, ReactiveStateEngineEvaluatesMetricsPerKeyHistory) {
    // The output takes the key first and then one column per metric, in the order of the tuple.
    TableSP out = table({"sym", "ma2", "total", "n", "last"}, {DT_SYMBOL, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine",
                             {new String("rse"), tuple({code("mavg(px, 2)"), code("cumsum(px)"), code("count(px)"), code("px")}), dummy(), out,
                              new String("sym")});
    call("appendMsg", {engine, quotes({{"a", 1}, {"b", 10}, {"a", 3}, {"a", 5}})});
    // A second message checks that the history lasts between appends: b's average becomes (10 +
    // 20) / 2 = 15.
    call("appendMsg", {engine, quotes({{"b", 20}})});
    ASSERT_EQ(sizeOf(out), 5);
    // Output follows the order of the input rows and is not grouped by key, so row 2 is a's second
    // row.
    EXPECT_EQ(out->getColumn(0)->getString(2), "a");
    // A moving window gives null (-1 here) until it is full.
    EXPECT_EQ(doubles(*out, 1), (std::vector<double>{-1, -1, 2, 4, 15}));
    // The sums run per key: a gives 1, 4, 9 and b gives 10, 30, interleaved as the rows came.
    EXPECT_EQ(doubles(*out, 2), (std::vector<double>{1, 10, 4, 9, 30}));
    EXPECT_EQ(doubles(*out, 3), (std::vector<double>{1, 1, 2, 3, 2}));
    // A metric that is a bare column gives the current row's own value.
    EXPECT_EQ(doubles(*out, 4), (std::vector<double>{1, 10, 3, 5, 20}));
}

// Rows (seconds, sym, px) of a (t DATETIME, sym SYMBOL, px DOUBLE) table.
static TableSP timed(const std::vector<std::tuple<int, const char*, double>>& rows) {
    // Called with no rows, this gives just the layout, which is how the tests declare an engine's
    // input.
    TableSP t = table({"t", "sym", "px"}, {DT_DATETIME, DT_SYMBOL, DT_DOUBLE});
    for (const auto& [seconds, sym, px] : rows) {
        std::vector<ConstantSP> values{new DateTime(seconds), new String(sym), new Double(px)};
        INDEX inserted = 0;
        std::string err;
        if (!t->append(values, inserted, err)) throw RuntimeException(err);
    }
    return t;
}

TEST_F(EngineTest, TimeSeriesEngineClosesEachKeysSlidingWindowsAsItsRowsPassThem) {
    TableSP out = table({"t", "sym", "total", "n"}, {DT_DATETIME, DT_SYMBOL, DT_DOUBLE, DT_LONG});
    // The two numbers are the window length, 20, and the step, 10. The false selects the time
    // column t over the system time, and the last argument is the key.
    ConstantSP engine = call("createTimeSeriesEngine", {new String("tse"), new Int(20), new Int(10), tuple({code("sum(px)"), code("count(px)")}),
                                                        timed({}), out, new String("t"), new Bool(false), new String("sym")});
    // Windows [end - 20, end) end at multiples of 10. The row of a at 12 comes after a's row at 25
    // and is ignored; b appears late, and its windows close on its own rows only.
    call("appendMsg", {engine, timed({{1, "a", 1}, {9, "a", 2}, {15, "a", 4}, {25, "a", 8}, {12, "a", 100}})});
    // The row of a at 41 closes its windows ending at 30 (4 + 8 = 12) and 40 (8). The row of b at
    // 70 closes b's windows up to 70, and its own 64 stays out because a window excludes its end.
    call("appendMsg", {engine, timed({{31, "b", 16}, {41, "a", 32}, {70, "b", 64}})});
    ASSERT_EQ(sizeOf(out), 6);
    // Whole rows are collected, so the comparison checks their order as well as their values.
    std::vector<std::tuple<long long, std::string, double, long long>> rows;
    for (INDEX r = 0; r < out->size(); ++r)
        rows.emplace_back(out->getColumn(0)->getLong(r), out->getColumn(1)->getString(r), out->getColumn(2)->getDouble(r),
                          out->getColumn(3)->getLong(r));
    using Row = std::tuple<long long, std::string, double, long long>;
    // Within an append, windows come by end time, then key; b's window ending at 60 holds nothing.
    EXPECT_EQ(rows, (std::vector<Row>{{10, "a", 3, 2}, {20, "a", 7, 3}, {30, "a", 12, 2}, {40, "a", 8, 1}, {40, "b", 16, 1},
                                      {50, "b", 16, 1}}));
}

// An append whose output fails keeps none of its rows, so numRows does not count them, and a
// later append closes the same windows again from the rows before it; a batch refused before any
// row is taken counts nothing either.
TEST_F(EngineTest, TimeSeriesEngineKeepsNothingOfAnAppendWhoseOutputFails) {
    // Column v is a STRING while the metric gives a number, which is what makes writing a closed
    // window fail.
    TableSP out = table({"t", "sym", "v"}, {DT_DATETIME, DT_SYMBOL, DT_STRING});
    ConstantSP engine = call("createTimeSeriesEngine", {new String("tsfail"), new Int(10), new Int(10), tuple({code("sum(px)")}),
                                                        timed({}), out, new String("t"), new Bool(false), new String("sym")});
    auto numRows = [] {
        std::vector<ConstantSP> none;
        ConstantSP stat = OperatorImp::getStreamEngineStat(nullptr, none)->getMember(std::string("TimeSeriesEngine"));
        // Reads row 0 because this test registers just one time-series engine.
        return static_cast<const Table&>(*stat).getColumn("numRows")->getLong(0);
    };
    // Both rows fall in [0, 10), which stays open, so nothing is written yet and the append
    // succeeds.
    call("appendMsg", {engine, timed({{1, "a", 1}, {2, "a", 2}})});
    EXPECT_EQ(numRows(), 2);
    const struct {
        std::vector<std::tuple<int, const char*, double>> rows;
    } failing[] = {{{{11, "a", 4}, {12, "b", 8}, {13, "a", 16}}}, {{{14, "a", 32}}}};
    for (const auto& f : failing) {
        EXPECT_THROW(call("appendMsg", {engine, timed(f.rows)}), RuntimeException);
        EXPECT_EQ(numRows(), 2);
    }
    // This message is refused for its layout, one column instead of three, before a window comes
    // into play.
    EXPECT_THROW(call("appendMsg", {engine, table({"a"}, {DT_INT})}), RuntimeException);
    EXPECT_EQ(numRows(), 2);
    EXPECT_EQ(sizeOf(out), 0);
}

TEST_F(EngineTest, CrossSectionalEngineCountsKeysOnSystemTime) {
    TableSP out = table({"t", "avg", "n"}, {DT_TIMESTAMP, DT_DOUBLE, DT_LONG});
    // With keyCount the last number is how many distinct keys must be updated before the engine
    // computes.
    ConstantSP engine = call("createCrossSectionalEngine", {new String("cse"), tuple({code("avg(px)"), code("count(px)")}), dummy(), out,
                                                            new String("sym"), new String("keyCount"), new Int(2)});
    // Fires once two distinct keys were updated since the last firing; a's second row replaces its first.
    call("appendMsg", {engine, quotes({{"a", 1}, {"a", 3}, {"b", 5}, {"c", 7}})});
    call("appendMsg", {engine, quotes({{"c", 9}, {"a", 11}})});
    ASSERT_EQ(sizeOf(out), 2);
    // At b's row the keys a and b have been updated, and a counts with its later value: (3 + 5) /
    // 2 = 4.
    EXPECT_DOUBLE_EQ(out->getColumn(1)->getDouble(0), 4.0);
    // The second c row adds no new key, so the firing waits for a. It then covers the latest row
    // of each known key, b's old one included: (11 + 5 + 9) / 3.
    EXPECT_DOUBLE_EQ(out->getColumn(1)->getDouble(1), 25.0 / 3);
    EXPECT_EQ(doubles(*out, 2), (std::vector<double>{2, 3}));
    // The stamp comes from the real clock here, so no exact value can be expected.
    EXPECT_GT(out->getColumn(0)->getLong(0), 0);
}

// Global because the clock is replaced through a plain function pointer, which cannot carry state.
// Each test that uses it assigns its own start time.
long long testNow = 0;
long long testClock() { return testNow; }

// On system time, a window closes and an interval fires when the clock passes, no row arriving:
// the clock is the test's, and the engines look at it when the test ticks.
TEST_F(EngineTest, SystemTimeWindowsCloseAndIntervalsFireWhenTheClockPasses) {
    StreamEngineClock::setForTesting(&testClock);
    // A destructor puts the real clock back even when an ASSERT leaves the test early; otherwise
    // later tests would run on a frozen time.
    struct Restore {
        ~Restore() { StreamEngineClock::setForTesting(nullptr); }
    } restore;
    // A multiple of 1000, so the first window of the 1000 ms engine begins exactly at this moment
    // and ends 1000 ms later.
    testNow = 1'700'000'000'000;
    TableSP windows = table({"t", "sym", "total"}, {DT_TIMESTAMP, DT_SYMBOL, DT_DOUBLE});
    // The time column is void and the following true selects system time, so rows are placed by
    // the clock at their arrival.
    ConstantSP tse = call("createTimeSeriesEngine", {new String("clocked"), new Int(1000), new Int(1000), code("sum(px)"), dummy(), windows,
                                                     new Void(), new Bool(true), new String("sym")});
    TableSP sections = table({"t", "total"}, {DT_TIMESTAMP, DT_DOUBLE});
    ConstantSP cse = call("createCrossSectionalEngine", {new String("every"), code("sum(px)"), dummy(), sections, new String("sym"),
                                                         new String("interval"), new Int(500)});
    testNow += 100;
    TableSP rows = quotes({{"a", 1}, {"b", 2}, {"a", 4}});
    call("appendMsg", {tse, rows});
    call("appendMsg", {cse, rows});
    testNow += 300;  // 400 ms in: neither the window nor the interval has run out
    // Moving testNow alone does nothing visible; the tick is what makes the engines compare their
    // deadlines with it.
    StreamEngineClock::tick();
    EXPECT_EQ(sizeOf(windows), 0);
    EXPECT_EQ(sizeOf(sections), 0);
    testNow += 100;  // the interval has
    StreamEngineClock::tick();
    ASSERT_EQ(sizeOf(sections), 1);
    EXPECT_EQ(sections->getColumn(0)->getLong(0), testNow);
    // The latest row of each key counts, so a's 4 replaces its 1: 4 + 2 = 6.
    EXPECT_DOUBLE_EQ(sections->getColumn(1)->getDouble(0), 6.0);
    testNow += 500;  // the window's end: both keys' windows close; no row waits for the interval
    StreamEngineClock::tick();
    // A repeated tick at the same time must not close the window or fire the interval again.
    StreamEngineClock::tick();
    EXPECT_EQ(sizeOf(sections), 1);
    ASSERT_EQ(sizeOf(windows), 2);
    EXPECT_EQ(windows->getColumn(0)->getLong(0), 1'700'000'001'000);
    // Here the rows of a window add up, unlike in the cross section: a gives 1 + 4 = 5 and b gives
    // 2.
    EXPECT_EQ(doubles(*windows, 2), (std::vector<double>{5, 2}));
    // A dropped engine no longer acts on the clock.
    call("appendMsg", {tse, quotes({{"a", 8}})});
    call("dropStreamEngine", {new String("clocked")});
    testNow += 1000;
    StreamEngineClock::tick();
    EXPECT_EQ(sizeOf(windows), 2);
}

// An interval counts from the engine's creation, then from its last computation; once it has run
// out, rows waiting fire on the next append or on the clock, whichever comes first.
TEST_F(EngineTest, IntervalFiresOnAnAppendOrOnTheClockOnlyOnceItHasRunOut) {
    StreamEngineClock::setForTesting(&testClock);
    struct Restore {
        ~Restore() { StreamEngineClock::setForTesting(nullptr); }
    } restore;
    const long long created = 1'700'000'000'000;
    testNow = created;
    TableSP sections = table({"t", "total"}, {DT_TIMESTAMP, DT_DOUBLE});
    ConstantSP cse = call("createCrossSectionalEngine", {new String("paced"), code("sum(px)"), dummy(), sections, new String("sym"),
                                                         new String("interval"), new Int(200)});
    struct Step {
        long long at;                                        // ms after the creation
        std::vector<std::pair<const char*, double>> rows;  // appended; none: a clock tick
        std::vector<std::pair<long long, double>> fired;     // (ms after the creation, total) so far
        const char* why;
    };
    // The steps share one engine and must stay in time order. The computation at 200 restarts the
    // interval, so the row appended at 300 waits until 400; at 900 the interval is long over, but
    // nothing has arrived since.
    const std::vector<Step> steps = {
        {100, {{"a", 1}, {"b", 2}}, {}, "an append before the interval has run out"},
        {199, {}, {}, "the clock before it has"},
        {200, {{"a", 4}}, {{200, 6}}, "an append once it has: a 4 + b 2"},
        {300, {{"b", 10}}, {{200, 6}}, "an append 100 ms after the last computation"},
        {399, {}, {{200, 6}}, "the clock 199 ms after it"},
        {400, {}, {{200, 6}, {400, 14}}, "the clock 200 ms after it: a 4 + b 10"},
        {900, {}, {{200, 6}, {400, 14}}, "the clock with no row waiting"},
    };
    for (const Step& step : steps) {
        testNow = created + step.at;
        // A step without rows stands for the clock alone, one with rows for an append alone. The
        // two ways of firing are thus never mixed within a step.
        if (step.rows.empty()) StreamEngineClock::tick();
        else call("appendMsg", {cse, quotes(step.rows)});
        // Rebuilt from the whole output at each step, so an extra firing shows at the step that
        // caused it.
        std::vector<std::pair<long long, double>> fired;
        for (INDEX r = 0; r < sizeOf(sections); ++r)
            fired.emplace_back(sections->getColumn(0)->getLong(r) - created, sections->getColumn(1)->getDouble(r));
        EXPECT_EQ(fired, step.fired) << step.why;
    }
}

// The clock forgets a dropped engine at its next tick; an engine made before then, which the
// allocator commonly places at the dropped one's address, keeps acting on the clock after it.
TEST_F(EngineTest, AnEngineMadeRightAfterADropKeepsActingOnTheClock) {
    StreamEngineClock::setForTesting(&testClock);
    struct Restore {
        ~Restore() { StreamEngineClock::setForTesting(nullptr); }
    } restore;
    testNow = 1'700'000'000'000;
    TableSP sections = table({"t", "total"}, {DT_TIMESTAMP, DT_DOUBLE});
    // The engines share one output table, so a row in it could come from either; the totals and
    // times tell whether the kept one fired.
    auto make = [&](const char* name) {
        return call("createCrossSectionalEngine", {new String(name), code("sum(px)"), dummy(), sections, new String("sym"),
                                                   new String("interval"), new Int(200)});
    };
    // The returned pointer is not kept, so after the drop the test itself holds nothing that would
    // keep the engine's memory in use.
    make("dropped");
    call("dropStreamEngine", {new String("dropped")});
    ConstantSP kept = make("kept");
    call("appendMsg", {kept, quotes({{"a", 1}, {"b", 2}})});
    testNow += 100;
    StreamEngineClock::tick();  // forgets the dropped engine
    // 100 ms of the 200 ms interval have passed, so this tick must not compute anything.
    EXPECT_EQ(sizeOf(sections), 0);
    testNow += 100;
    StreamEngineClock::tick();
    // The tick at 200 ms has to reach the new engine. If forgetting the dropped one had gone by
    // address alone, the new one could have been removed with it and no row would appear.
    ASSERT_EQ(sizeOf(sections), 1);
    EXPECT_DOUBLE_EQ(sections->getColumn(1)->getDouble(0), 3.0);
}

// On the system clock the clock thread fires the engine between the appends of another thread.
TEST_F(EngineTest, ClockFiresBesideAppendsOnAnotherThread) {
    // The clock is not replaced in this test, so the engine runs on real time and the output is
    // written from more than one thread.
    TableSP sections = table({"t", "total"}, {DT_TIMESTAMP, DT_DOUBLE});
    ConstantSP cse = call("createCrossSectionalEngine", {new String("busy"), code("sum(px)"), dummy(), sections, new String("sym"),
                                                         new String("interval"), new Int(2)});
    // About 100 appends spaced by 1 ms against a 2 ms interval give the clock many chances to fall
    // between two of them.
    std::thread feeder([&] {
        for (int i = 0; i < 100; ++i) {
            call("appendMsg", {cse, quotes({{"a", 1}, {"b", 2}})});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    feeder.join();
    // Waits up to 3 s (300 times 10 ms) for a first firing, in case a slow machine gave none
    // during the appends.
    for (int wait = 0; wait < 300 && sizeOf(sections) == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(sizeOf(sections), 0);
    const INDEX fired = sizeOf(sections);
    // Each message holds both a 1 and b 2, so each firing must total 3. A firing halfway through
    // the first message would give 1.
    for (INDEX r = 0; r < fired; ++r) EXPECT_DOUBLE_EQ(sections->getColumn(1)->getDouble(r), 3.0);
}

TEST_F(EngineTest, CrossSectionalEngineByDataIntervalPerContextOverUpdatedKeys) {
    TableSP out = table({"t", "sym", "total"}, {DT_DATETIME, DT_SYMBOL, DT_DOUBLE});
    // The context is the key itself here: one row per key updated in the interval that ends.
    ConstantSP engine = call("createCrossSectionalEngine",
                             {new String("csi"), code("sum(px)"), timed({}), out, new String("sym"), new String("dataInterval"), new Int(10),
                              new Bool(false), new String("t"), new Bool(true), new String("sym")});
    // The row at 12 closes [0, 10) with a's later value 3 in place of 1. The row at 3 then belongs
    // to an interval already closed.
    call("appendMsg", {engine, timed({{1, "a", 1}, {5, "b", 2}, {7, "a", 3}, {12, "b", 4}, {3, "c", 100}})});
    call("appendMsg", {engine, timed({{15, "c", 8}, {29, "a", 16}, {31, "b", 32}})});
    // [0, 10): a 3, b 2; [10, 20): b 4, c 8 (c's row at 3 came late); [20, 30): a 16; [30, 40) waits.
    ASSERT_EQ(sizeOf(out), 5);
    std::vector<std::tuple<long long, std::string, double>> rows;
    for (INDEX r = 0; r < out->size(); ++r)
        rows.emplace_back(out->getColumn(0)->getLong(r), out->getColumn(1)->getString(r), out->getColumn(2)->getDouble(r));
    using Row = std::tuple<long long, std::string, double>;
    // The stamp is the start of the interval. In [20, 30) only a was updated, so b and c give no
    // row although the engine still knows them.
    EXPECT_EQ(rows, (std::vector<Row>{{0, "a", 3}, {0, "b", 2}, {10, "b", 4}, {10, "c", 8}, {20, "a", 16}}));
}

TEST_F(EngineTest, ReactiveStateEngineKeepsOnlyWhatBoundedMetricsReadBack) {
    // Bounded metrics next to an aggregate over the whole history, one row per append as a
    // backtest feeds them; both engines give every value a whole history would.
    TableSP bounded = table({"sym", "ma", "d", "x"}, {DT_SYMBOL, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE});
    TableSP whole = table({"sym", "c"}, {DT_SYMBOL, DT_DOUBLE});
    // The metrics read back a fixed number of rows at most: three for mavg, the two previous ones
    // for the nested deltas, two for msum.
    ConstantSP b = call("createReactiveStateEngine", {new String("bounded"),
                                                      tuple({code("mavg(px, 3)"), code("deltas(prev(px))"),
                                                             code("iif(px > 50, msum(px, 2), -px)")}),
                                                      dummy(), bounded, new String("sym")});
    ConstantSP w = call("createReactiveStateEngine", {new String("whole"), code("sum(px)"), dummy(), whole, new String("sym")});
    long long early = 0;
    for (int i = 0; i < 400; ++i) {
        // The price equals the row number, with even rows going to a and odd rows to b, so any
        // output row can be worked out from its index.
        TableSP row = quotes({{i % 2 == 0 ? "a" : "b", static_cast<double>(i)}});
        call("appendMsg", {b, row});
        call("appendMsg", {w, row});
        // Taken after 100 rows, 50 for each key, as the base for the growth check at the end.
        if (i == 99) early = memoryOf("bounded");
    }
    ASSERT_EQ(sizeOf(bounded), 400);
    // Row i of key "a" (px = 2k): ma = mean of the last three, d = 2 from the third row on.
    EXPECT_DOUBLE_EQ(bounded->getColumn(1)->getDouble(398), (394 + 396 + 398) / 3.0);
    EXPECT_DOUBLE_EQ(bounded->getColumn(2)->getDouble(398), 2.0);
    // A price above 50 takes the msum branch: 396 + 398 = 794.
    EXPECT_DOUBLE_EQ(bounded->getColumn(3)->getDouble(398), 396 + 398);
    // Row 40 has the price 40, not above 50, so the other branch gives -40.
    EXPECT_DOUBLE_EQ(bounded->getColumn(3)->getDouble(40), -40);
    EXPECT_DOUBLE_EQ(whole->getColumn(1)->getDouble(399), 200.0 * 200);  // 1 + 3 + ... + 399
    // 200 rows a key in the aggregate's engine; a few dozen at most in the bounded one.
    EXPECT_LT(memoryOf("bounded"), memoryOf("whole") / 4);
    // Four times as many rows have passed since the early reading, so a history that kept growing
    // would be well over twice as large.
    EXPECT_LE(memoryOf("bounded"), 2 * early) << "the bounded engine's history stopped growing";
}

TEST_F(EngineTest, ReactiveStateEngineKeepsARunningStateForCumulativeMetrics) {
    // Cumulative functions of bounded arguments keep a running state per key, so the history is
    // trimmed; the values are those of the whole history, nulls skipped as the functions skip them.
    TableSP out = table({"sym", "s", "a", "mx", "mn", "n", "sd"},
                        {DT_SYMBOL, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_INT, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine",
                             {new String("running"),
                              tuple({code("cumsum(px)"), code("cumavg(px)"), code("cummax(px)"), code("cummin(-px)"),
                                     code("cumcount(px)"), code("cumsum(deltas(px))")}),
                              dummy(), out, new String("sym")});
    // A plain model of one key, updated beside the engine, from which the expected values are
    // taken.
    struct Expected {
        double sum = 0, max = 0, min = 0, deltaSum = 0, last = NULL_DOUBLE;
        int seen = 0, deltas = 0;
    };
    std::map<std::string, Expected> byKey;
    for (int i = 0; i < 300; ++i) {
        const char* key = i % 3 == 0 ? "a" : "b";
        // Every seventh row is null, starting with row 3. The others take values from 0 to 100 in
        // a scattered order, so the maximum and minimum do not simply follow the latest row.
        const double px = i % 7 == 3 ? NULL_DOUBLE : static_cast<double>((i * 37) % 101);
        call("appendMsg", {engine, quotes({{key, px}})});
        Expected& e = byKey[key];
        if (px != NULL_DOUBLE) {
            // A difference exists only between two neighbouring rows that both have a price; one
            // next to a null adds nothing to the sum.
            if (e.last != NULL_DOUBLE) {
                e.deltaSum += px - e.last;
                ++e.deltas;
            }
            e.sum += px;
            // The first price seeds the maximum, and its negative seeds the minimum because the
            // metric is cummin(-px). The zeros in the struct are not used as starting values.
            e.max = e.seen == 0 ? px : std::max(e.max, px);
            e.min = e.seen == 0 ? -px : std::min(e.min, -px);
            ++e.seen;
        }
        // Stored for null prices as well, so the row after a null has no difference either.
        e.last = px;
        // Each append carries one row and gives one, so the last output row belongs to the row
        // just sent.
        const INDEX r = out->size() - 1;
        SCOPED_TRACE(i);
        EXPECT_EQ(out->getColumn(5)->getInt(r), e.seen);
        // Without a price there is no average to divide and no extreme to compare.
        if (e.seen == 0) continue;
        EXPECT_DOUBLE_EQ(out->getColumn(1)->getDouble(r), e.sum);
        EXPECT_DOUBLE_EQ(out->getColumn(2)->getDouble(r), e.sum / e.seen);
        EXPECT_DOUBLE_EQ(out->getColumn(3)->getDouble(r), e.max);
        EXPECT_DOUBLE_EQ(out->getColumn(4)->getDouble(r), e.min);
        // A key's first price has no difference yet, and this test leaves the column unchecked
        // until there is one.
        if (e.deltas > 0) EXPECT_DOUBLE_EQ(out->getColumn(6)->getDouble(r), e.deltaSum);
    }
    TableSP whole = table({"sym", "s"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP aggregate = call("createReactiveStateEngine", {new String("aggregate"), code("sum(px)"), dummy(), whole, new String("sym")});
    // A plain sum needs its whole history, so this engine, fed as many rows per key, shows what an
    // untrimmed history costs.
    for (int i = 0; i < 300; ++i) call("appendMsg", {aggregate, quotes({{i % 3 == 0 ? "a" : "b", 1.0 * i}})});
    EXPECT_LT(memoryOf("running"), memoryOf("aggregate") / 4) << "the running engine's histories are trimmed";
}

TEST_F(EngineTest, ReactiveStateEngineKeepsBoundedStateForEveryBuiltInMetric) {
    // Every metric function the engine offers, alone and nested, each in an engine of its own, against the same
    // metric made to read the whole history (an aggregate beside it): the values agree row for
    // row, and the engine keeps a running state or a window, never the history.
    const std::vector<std::string> metrics = {
        "prev(px)",       "move(px, 2)",    "deltas(px)",     "ratios(px)",  "mavg(px, 3)",
        "msum(px, 3)",    "mmax(px, 3)",    "mmin(px, 3)",    "mstd(px, 3)", "mcount(px, 3)",
        "cumsum(px)",     "cumavg(px)",     "cummax(px)",     "cummin(px)",  "ema(px, 5)",
        "ema(deltas(px), 4)", "iif(px > 50, px, -px)", "px * 2 + 1",
        // Recurrences nested in larger metrics keep their running state too.
        "ema(px, 12) - ema(px, 26)", "mavg(ema(px, 3), 4)", "ema(ema(px, 3), 5)", "cumsum(ema(px, 3))",
        "px - cumavg(px)", "cumcount(px) * 2 + 1", "ema(px, 3) / prev(ema(px, 6))", "iif(px > ema(px, 4), 1, -1)",
        // Moving windows of a literal width keep a running window, alone and nested, of any argument type.
        "mavg(px, 20)", "msum(px, 12)", "mmax(px, 10)", "mmin(px, 10)", "mstd(px, 10)", "mcount(px, 10)",
        "mmax(id, 9)", "msum(id * 2, 9)", "mstd(deltas(px), 9) * 2", "mmin(px, 10) - mcount(px, 10)",
        "mavg(mmax(px, 9), 8)", "iif(px > mavg(px, 10), 1, -1)",
        // And so do cumulative functions nested deeper than the outer call.
        "px - cummax(px)", "mavg(cumsum(px), 10)", "cummin(px) + cumsum(id)", "cumsum(id) % 7", "cummax(id) / 2",
        "prev(cummin(-px))"};
    std::vector<TableSP> fast, whole;
    std::vector<ConstantSP> engines;
    // Engines are made in pairs, a metric as written and the same metric tied to the whole
    // history, and both later get the same messages. The index in the names links a pair to its
    // metric for memoryOf.
    for (size_t m = 0; m < metrics.size(); ++m) {
        fast.push_back(table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE}));
        whole.push_back(table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE}));
        engines.push_back(call("createReactiveStateEngine", {new String("fast" + std::to_string(m)), code(metrics[m]), dummy(),
                                                             fast.back(), new String("sym")}));
        // Adding 0 * count(px) leaves the value unchanged, but count is an aggregate over the
        // whole history, so this engine must keep all its rows and gives the reference result.
        engines.push_back(call("createReactiveStateEngine", {new String("whole" + std::to_string(m)),
                                                             code(metrics[m] + " + 0 * count(px)"), dummy(), whole.back(),
                                                             new String("sym")}));
    }
    // Batches of one to four rows over two keys, with nulls.
    int i = 0;
    for (int batch = 0; batch < 500; ++batch) {
        std::vector<std::pair<const char*, double>> rows;
        // Batch sizes go 1, 2, 3, 4 and repeat, while i runs on across batches: 500 batches give
        // 1250 rows. Keys and nulls therefore fall at varying places within a message.
        for (int k = 0; k <= batch % 4; ++k, ++i) {
            // The + 1 keeps prices within 1 to 101, so metrics that divide by an earlier price
            // never meet a zero.
            rows.push_back({i % 3 == 0 ? "a" : "b", i % 11 == 5 ? NULL_DOUBLE : static_cast<double>((i * 37) % 101 + 1)});
        }
        TableSP message = quotes(rows);
        for (const ConstantSP& engine : engines) call("appendMsg", {engine, message});
    }
    for (size_t m = 0; m < metrics.size(); ++m) {
        SCOPED_TRACE(metrics[m]);
        ASSERT_EQ(sizeOf(fast[m]), i);
        const std::vector<double> got = doubles(*fast[m], 1), expected = doubles(*whole[m], 1);
        // The tolerance grows with the value and has a floor for values near zero, because a
        // running state rounds differently from a fresh computation. Nulls are -1 on both sides
        // and so match each other.
        for (int r = 0; r < i; ++r) ASSERT_NEAR(got[r], expected[r], 1e-9 * (1 + std::abs(expected[r]))) << "row " << r;
        // A quarter of the reference memory is the limit, so a metric that fell back to keeping
        // its history fails here even though its values agree.
        EXPECT_LT(memoryOf("fast" + std::to_string(m)), memoryOf("whole" + std::to_string(m)) / 4);
    }
}

TEST_F(EngineTest, ReactiveStateEngineFilterSkipsRowsAndTableAppendFeedsIt) {
    TableSP out = table({"sym", "s"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine", {new String("f"), code("msum(px, 3)"), dummy(), out, new String("sym"),
                                                           code("px > 2")});
    // With px > 2 the rows a 1 and b 2 drop out. They also stay out of the history: had the 1 been
    // kept, the row with 4 would give 1 + 3 + 4 = 8 and not null.
    TableSP rows = quotes({{"a", 1}, {"a", 3}, {"a", 4}, {"b", 2}, {"a", 5}});
    std::vector<ConstantSP> columns{rows->getColumn(0), rows->getColumn(1), rows->getColumn(2)};
    INDEX inserted = 0;
    std::string err;
    // The engine is itself a table, so columns can be appended to it directly, without appendMsg.
    ASSERT_TRUE(static_cast<Table&>(*engine).append(columns, inserted, err)) << err;
    // Counts the rows taken in, including the two that the filter then skipped.
    EXPECT_EQ(inserted, 5);
    EXPECT_EQ(doubles(*out, 1), (std::vector<double>{-1, -1, 12}));
}

TEST_F(EngineTest, ReactiveStateEngineAsASubscriptionHandler) {
    auto source = sharedTable("ticks");
    TableSP out = table({"sym", "ma"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine", {new String("sub"), code("mavg(px, 2)"), dummy(), out, new String("sym")});
    // Subscribed before the first row is appended, so the engine is there for all 30.
    subscribe(subscribeArgs("ticks", "rse", engine));
    for (int i = 0; i < 30; ++i) appendRows(*source, i, 1);
    // Rows are delivered by the subscription and not by the append itself, so the output fills
    // some time later.
    ASSERT_TRUE(eventually([&] { return sizeOf(out) == 30; }));
    // Delivery is stopped before the output is read. This fixture clears only the engines, so the
    // test ends its subscription and shared table itself.
    Subscriptions::stopAll(1.0);
    SharedObjects::clear();
    // s0 takes ids 0, 3, 6, ...: its moving average of px = id / 2 over two rows.
    EXPECT_DOUBLE_EQ(out->getColumn(1)->getDouble(3), (0 + 1.5) / 2);
}

TEST_F(EngineTest, RoutingEnginesCopyAndFilter) {
    TableSP a = dummy(), b = dummy(), cheap = dummy(), symA = dummy();
    // The outputs are passed as a tuple, and each of them gets a copy of all the rows.
    ConstantSP broadcast = call("createStreamBroadcastEngine", {new String("bc"), dummy(), tuple({a, b})});
    call("appendMsg", {broadcast, quotes({{"a", 1}, {"b", 2}})});
    EXPECT_EQ(a->size(), 2);
    EXPECT_EQ(b->size(), 2);

    ConstantSP byCode(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    // A condition can be an expression evaluated on the rows, as here, or a plain value compared
    // with the filter column, as in the next dictionary.
    byCode->set(new String("condition"), code("px < 3"));
    byCode->set(new String("handler"), cheap);
    ConstantSP byValue(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    byValue->set(new String("condition"), new String("a"));
    byValue->set(new String("handler"), symA);
    ConstantSP filter = call("streamFilter", {new String("sf"), dummy(), tuple({byCode, byValue}), new String("sym")});
    call("appendMsg", {filter, quotes({{"a", 1}, {"b", 2}, {"a", 5}, {"c", 9}})});
    // The filters work independently: the row a 1 meets both conditions and lands in both tables,
    // while c 9 meets neither and is written nowhere.
    EXPECT_EQ(doubles(*cheap, 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(doubles(*symA, 2), (std::vector<double>{1, 5}));
}

TEST_F(EngineTest, StatisticsByKind) {
    TableSP out = table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP r = call("createReactiveStateEngine", {new String("r1"), code("px"), dummy(), out, new String("sym")});
    // Hides the timed() helper for the rest of this test.
    TableSP timed = table({"t", "v"}, {DT_TIMESTAMP, DT_DOUBLE});
    call("createTimeSeriesEngine", {new String("t1"), new Int(60000), new Int(60000), code("sum(px)"), dummy(), timed});
    call("createCrossSectionalEngine", {new String("c1"), code("avg(px)"), dummy(), timed, new String("sym"), new String("keyCount"), new Int(5)});
    call("createStreamBroadcastEngine", {new String("b1"), dummy(), tuple({dummy(), dummy()})});
    // A single dictionary without a tuple around it and without a condition is accepted as well.
    ConstantSP spec(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    spec->set(new String("handler"), dummy());
    call("streamFilter", {new String("f1"), dummy(), spec});
    call("appendMsg", {r, quotes({{"a", 1}, {"b", 2}, {"a", 3}})});

    std::vector<ConstantSP> none;
    ConstantSP stat = OperatorImp::getStreamEngineStat(nullptr, none);
    struct Case {
        const char* type;
        std::vector<std::string> columns;
    };
    // The column lists differ between kinds and their order matters, since the names are compared
    // as a sequence.
    const Case cases[] = {
        {"ReactiveStreamEngine", {"name", "user", "status", "lastErrMsg", "numGroups", "numRows", "numMetrics", "snapshotDir",
                                  "snapshotInterval", "snapshotMsgId", "snapshotTimestamp", "memoryInUsed"}},
        {"TimeSeriesEngine", {"name", "user", "status", "lastErrMsg", "windowTime", "step", "useSystemTime", "numGroups", "numRows",
                              "numMetrics", "metrics", "snapshotDir", "snapshotInterval", "snapshotMsgId", "snapshotTimestamp",
                              "garbageSize", "memoryUsed"}},
        {"CrossSectionalEngine", {"name", "user", "status", "lastErrMsg", "numRows", "numMetrics", "metrics", "triggeringPattern",
                                  "triggeringInterval", "snapshotDir", "snapshotInterval", "snapshotMsgId", "snapshotTimestamp",
                                  "memoryUsed"}},
        {"StreamBroadcastEngine", {"name", "user", "status", "lastErrMsg", "numGroups", "numRows", "numMetrics", "metrics", "snapshotDir",
                                   "snapshotInterval", "snapshotMsgId", "snapshotTimestamp", "garbageSize", "memoryUsed"}},
        {"StreamFilter", {"name", "user", "status", "lastErrMsg", "numRows", "filters"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ConstantSP member = stat->getMember(std::string(c.type));
        // Fatal, because the member is dereferenced on the next lines.
        ASSERT_FALSE(member.isNull());
        ASSERT_TRUE(member->isTable());
        const auto& t = static_cast<const Table&>(*member);
        std::vector<std::string> names;
        for (INDEX i = 0; i < t.columns(); ++i) names.push_back(t.getColumnName(static_cast<int>(i)));
        EXPECT_EQ(names, c.columns);
        // One engine of each kind was created, so each table has exactly one row.
        EXPECT_EQ(t.size(), 1);
    }
    const auto& reactive = static_cast<const Table&>(*stat->getMember(std::string("ReactiveStreamEngine")));
    // Three rows over the keys a and b: numRows counts rows, and numGroups counts distinct keys.
    EXPECT_EQ(reactive.getColumn("numRows")->getLong(0), 3);
    EXPECT_EQ(reactive.getColumn("numGroups")->getLong(0), 2);
    // No snapshot was set up for this engine, so the interval is null and not zero.
    EXPECT_TRUE(reactive.getColumn("snapshotInterval")->isNull(0));
    const auto& cross = static_cast<const Table&>(*stat->getMember(std::string("CrossSectionalEngine")));
    EXPECT_EQ(cross.getColumn("triggeringPattern")->getString(0), "keyCount");
}

TEST_F(EngineTest, RegistryRefusesDuplicatesAndDropsByName) {
    TableSP out = table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine", {new String("dup"), code("px"), dummy(), out, new String("sym")});
    // The arguments are valid apart from the name, so the refusal can only come from the name
    // already being taken.
    EXPECT_THROW(call("createReactiveStateEngine", {new String("dup"), code("px"), dummy(), out, new String("sym")}), RuntimeException);
    // The lookup gives the very same object, not a copy, so rows sent through either pointer reach
    // one engine.
    EXPECT_EQ(call("getStreamEngine", {new String("dup")}).get(), engine.get());
    call("dropStreamEngine", {new String("dup")});
    EXPECT_TRUE(StreamEngineManager::instance().find("dup").isNull());
    // Dropping a name that is no longer registered is an error, not a silent success.
    EXPECT_THROW(call("dropStreamEngine", {new String("dup")}), RuntimeException);
    // A dropped engine refuses rows; its holder can still ask.
    EXPECT_THROW(call("appendMsg", {engine, quotes({{"a", 1}})}), RuntimeException);
}

namespace {

// The log lines written while it lives, taken from the writer's sink.
struct LogLines : LineCollector {
    // Collection starts here and ends in the destructor, so the place where an object is declared
    // decides which log lines it sees.
    LogLines() { Logger::setSink(&LineCollector::sink, static_cast<LineCollector*>(this)); }
    // The sink has to be detached before the object goes away, or the logger would keep writing to
    // a destroyed collector.
    ~LogLines() { Logger::setSink(nullptr, nullptr); }
};

}  // namespace

// An argument the engine's mode never reads is taken, and said once in the log, so that a caller
// does not believe it orders, stamps or paces anything; an argument that is read is not mentioned.
TEST_F(EngineTest, ArgumentsTheModeDoesNotReadAreSaidOnce) {
    // A void argument stands for one that the caller left out, which lets a case skip a position
    // and still set a later one.
    ConstantSP none = new Void();
    auto cross = [&](const char* pattern, ConstantSP interval, ConstantSP systemTime, ConstantSP time) {
        return std::vector<ConstantSP>{new String("cs"), code("count(px)"), dummy(), table({"t", "n"}, {DT_TIMESTAMP, DT_LONG}),
                                       new String("sym"), new String(pattern), interval, systemTime, time};
    };
    // Names a time column in both modes, so the flag alone decides whether that column is read.
    auto series = [&](bool systemTime) {
        return std::vector<ConstantSP>{new String("ts"), new Int(1000), new Int(1000), code("sum(px)"), dummy(),
                                       table({"t", "sym", "v"}, {DT_TIMESTAMP, DT_SYMBOL, DT_DOUBLE}), new String("id"),
                                       new Bool(systemTime), new String("sym")};
    };
    auto roundTime = [&](ConstantSP round) {
        std::vector<ConstantSP> args = series(false);
        // The three voids fill the positions between the key column and roundTime.
        args.insert(args.end(), {none, none, none, round});
        return args;
    };
    auto noOutput = [&](ConstantSP context, ConstantSP lastBatchOnly) {
        // The output table is void here. In that mode the engine computes nothing, so arguments
        // that shape the output have no use.
        return std::vector<ConstantSP>{new String("cs"), code("count(px)"), dummy(), none, new String("sym"), new String("perBatch"),
                                       none, new Bool(true), none, lastBatchOnly, context};
    };
    struct Case {
        const char* function;
        std::vector<ConstantSP> args;
        std::vector<std::string> said;
    };
    const std::string csTime =
        "createCrossSectionalEngine: the time column id is not read when useSystemTime is true, as it is by default: the rows are "
        "taken in arrival order and the output time is the system time; give useSystemTime false to order and stamp them by it.";
    const Case cases[] = {
        {"createCrossSectionalEngine", cross("perBatch", none, none, new String("id")), {csTime}},
        {"createCrossSectionalEngine", cross("keyCount", new Int(2), new Bool(true), new String("id")), {csTime}},
        {"createCrossSectionalEngine", cross("perBatch", new Int(5), new Bool(false), new String("id")),
         {"createCrossSectionalEngine: triggeringInterval is not read by the perBatch pattern; keyCount, dataInterval and interval read it."}},
        {"createCrossSectionalEngine", cross("perRow", new Int(5), none, none),
         {"createCrossSectionalEngine: triggeringInterval is not read by the perRow pattern; keyCount, dataInterval and interval read it."}},
        {"createCrossSectionalEngine", cross("keyCount", new Int(2), new Bool(false), new String("id")), {}},
        {"createCrossSectionalEngine", cross("perBatch", none, none, none), {}},
        {"createTimeSeriesEngine", series(true),
         {"createTimeSeriesEngine: the time column id is not read when useSystemTime is true: the windows follow the arrival "
          "time; give useSystemTime false to window on it."}},
        {"createTimeSeriesEngine", series(false), {}},
        {"createTimeSeriesEngine", roundTime(new Bool(false)),
         {"createTimeSeriesEngine: roundTime is not read by this engine: its windows always end at multiples of the step."}},
        {"createCrossSectionalEngine", noOutput(new String("sym"), new Bool(true)),
         {"createCrossSectionalEngine: contextByColumn is not read without an output table: the engine keeps the latest row of "
          "each key and computes nothing.",
          "createCrossSectionalEngine: lastBatchOnly is not read without an output table: the engine keeps the latest row of each "
          "key and computes nothing."}},
        {"createCrossSectionalEngine", noOutput(none, none), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function + std::string(" ") + (c.said.empty() ? "(nothing said)" : c.said[0]));
        // Created anew for each case and before the call, so lines of one case cannot be counted
        // in another.
        LogLines log;
        std::vector<ConstantSP> args = c.args;
        call(c.function, args);
        std::vector<std::string> said;
        for (const std::string& line : log.take()) {
            // Cuts off whatever the logger puts before the function name. A line that does not
            // name the function is kept whole, so an unexpected one appears in the failure.
            const size_t at = line.find(c.function);
            said.push_back(at == std::string::npos ? line : line.substr(at));
        }
        EXPECT_EQ(said, c.said);
        // The cases reuse the names cs and ts, which would be refused while the previous engine is
        // still registered.
        StreamEngineManager::instance().clear();
    }
}

// A time-of-day column holds one day: after midnight a row comes before the day's rows and is
// ignored like any late row, and the log says how many and why, rather than dropping them unsaid.
TEST_F(EngineTest, RowsAfterMidnightOnATimeOfDayColumnAreSaidIgnored) {
    auto rows = [](const std::vector<std::pair<int, double>>& values) {
        TableSP t = table({"t", "sym", "px"}, {DT_TIME, DT_SYMBOL, DT_DOUBLE});
        for (const auto& [millis, px] : values) {
            std::vector<ConstantSP> row{new Time(millis), new String("a"), new Double(px)};
            INDEX inserted = 0;
            std::string err;
            if (!t->append(row, inserted, err)) throw RuntimeException(err);
        }
        return t;
    };
    // 23:59:00 in milliseconds: 86,400,000 for the day less 60,000.
    const int lastMinute = 86340000;
    TableSP out = table({"t", "sym", "v"}, {DT_TIME, DT_SYMBOL, DT_DOUBLE});
    ConstantSP engine = call("createTimeSeriesEngine", {new String("tod"), new Int(60000), new Int(60000), code("sum(px)"), rows({}),
                                                        out, new String("t"), new Bool(false), new String("sym")});
    // The rows stand at 23:58:10 and 23:59:10. The second closes the one-minute window that ends
    // at 23:59:00, which gives the single output row checked at the end.
    call("appendMsg", {engine, rows({{lastMinute - 50000, 1}, {lastMinute + 10000, 2}})});
    // Started after the first append, so only what the rows past midnight cause is collected.
    LogLines log;
    call("appendMsg", {engine, rows({{5000, 4}, {65000, 8}})});
    const std::vector<std::string> said = log.take();
    // Two rows are ignored but one line is written: the log reports them by count for the whole
    // append.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("The time-series engine tod: ignored 2 rows earlier than the latest time taken; a TIME column holds one "
                           "day, so a row after midnight comes before the day's rows: create the engine anew for each day."),
              std::string::npos)
        << said[0];
    // The window from 23:59:00 stays open, because the ignored rows at 00:00:05 and 00:01:05 do
    // not move time forward.
    EXPECT_EQ(sizeOf(out), 1);
}

TEST_F(EngineTest, CreationRefusals) {
    TableSP out = table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE});
    TableSP readOnly = dummy();
    readOnly->setReadOnly(true);
    struct Case {
        const char* function;
        // A function and not a ready list, so each case builds its arguments when it runs, inside
        // the try block.
        std::function<std::vector<ConstantSP>()> args;
        const char* message;
    };
    const Case cases[] = {
        {"createReactiveStateEngine", [&] { return std::vector<ConstantSP>{new String(""), code("px"), dummy(), out, new String("sym")}; },
         "non-empty string"},
        {"createReactiveStateEngine", [&] { return std::vector<ConstantSP>{new String("x"), new Int(1), dummy(), out, new String("sym")}; },
         "meta code"},
        {"createReactiveStateEngine", [&] { return std::vector<ConstantSP>{new String("x"), code("px"), new Int(1), out, new String("sym")}; },
         "the dummy table must be a table"},
        {"createReactiveStateEngine", [&] { return std::vector<ConstantSP>{new String("x"), code("px"), dummy(), out, new String("nope")}; },
         "nope is not a column"},
        {"createReactiveStateEngine",
         [&] { return std::vector<ConstantSP>{new String("x"), tuple({code("px"), code("px")}), dummy(), out, new String("sym")}; },
         "must have 3 columns"},
        {"createCrossSectionalEngine",
         [&] { return std::vector<ConstantSP>{new String("x"), code("px"), dummy(), out, new String("sym"), new String("sometimes")}; },
         "triggering pattern"},
        {"streamFilter", [&] { return std::vector<ConstantSP>{new String("x"), dummy(), new Int(3)}; }, "dictionary"},
        {"createStreamBroadcastEngine", [&] { return std::vector<ConstantSP>{new String("x"), dummy(), tuple({dummy(), readOnly})}; },
         "createStreamBroadcastEngine: output 2 is read-only."},
        {"appendMsg", [&] { return std::vector<ConstantSP>{out, out}; }, "must be a stream engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            call(c.function, c.args());
            // Adds a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // Only a fragment of the message is looked for, enough to show that the refusal came
            // for the intended reason and not from another check.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A refused creation must leave nothing registered. That is also why the cases can all use the
    // name x.
    EXPECT_TRUE(StreamEngineManager::instance().list().empty());
}

TEST_F(EngineTest, WrongMessagesAreRefusedWithTheReason) {
    TableSP out = table({"sym", "v"}, {DT_SYMBOL, DT_DOUBLE});
    ConstantSP engine = call("createReactiveStateEngine", {new String("m"), code("px"), dummy(), out, new String("sym")});
    // One column where the engine's layout has three.
    TableSP narrow = table({"a"}, {DT_INT});
    EXPECT_THROW(call("appendMsg", {engine, narrow}), RuntimeException);
    // A tuple is a form of message too, but one value cannot fill three columns.
    EXPECT_THROW(call("appendMsg", {engine, tuple({new Int(1)})}), RuntimeException);
    // Both messages were refused as a whole, so no partial row reached the output.
    EXPECT_EQ(sizeOf(out), 0);
}
