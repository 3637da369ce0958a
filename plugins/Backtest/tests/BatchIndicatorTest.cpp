// Batch computation of indicators: window texts, kinds each data type computes in batches, the
// query per appended table with its kept history, the hand-out per group with carried rows, and
// the same rows as the stream engine and the engine's own context-by query.
#include <gtest/gtest.h>

#include "IndicatorTestSupport.h"
#include "backtest/BacktestStatus.h"
#include "backtest/TableUtil.h"
#include "hcx/StreamEngineManager.h"

using namespace bttest;

namespace {

using Strings = std::vector<std::string>;

// Folds both outcomes of the window parser into one string, so a single table of cases can cover
// accepted and refused texts. An error message comes back as it is; otherwise windowType 0 is
// shown as days and another type as rows. "5d" gives "days 5" and "3" gives "rows 3".
std::string windowOf(const std::string& text) {
    IndicatorComputation c;
    std::string error = outcome([&] { setIndicatorWindowSize(text, c); });
    if (error != "ok") return error;
    return (c.windowType == 0 ? "days " : "rows ") + std::to_string(c.windowSize);
}

// Renders the rows in table order, one text per row, with the symbol before the colon and the
// metric values after it. Comparing two such lists therefore checks the order of the rows as well
// as their values.
Strings rowsOf(const TableSP& t) {
    Strings out;
    for (INDEX r = 0; r < t->rows(); ++r) out.push_back(IndicatorFixture::rowText(t, r));
    return out;
}

}  // namespace

// The cases pin down how tolerant the parser is. A leading blank and trailing characters are
// accepted (" 7" is 7 rows, "12x" is 12 rows), while a text without a leading number, a negative
// number or one beyond the 32-bit range is refused. 2147483647 is the largest size taken, and the
// empty text has a message of its own.
TEST(IndicatorWindow, TextsAndTheirWindows) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"5d", "days 5"},
        {"3", "rows 3"},
        {"0", "rows 0"},
        {"2147483647", "rows 2147483647"},
        {"12x", "rows 12"},
        {" 7", "rows 7"},
        {"d", "[PLUGIN::BACKTEST] Invalid window size string."},
        {"x", "[PLUGIN::BACKTEST] Invalid window size string."},
        {"", "[PLUGIN::BACKTEST] Invalid window size string, can't be empty."},
        {"-5", "[PLUGIN::BACKTEST] Invalid window size string."},
        {"-5d", "[PLUGIN::BACKTEST] Invalid window size string."},
        {"99999999999", "[PLUGIN::BACKTEST] Invalid window size string."},
    };
    // The text is printed in quotes on failure, because the empty text and the one with a leading
    // blank could not be told apart otherwise.
    for (const auto& c : cases) EXPECT_EQ(windowOf(c.text), c.expected) << "'" << c.text << "'";
}

// A nullptr stands for a key missing from the configuration, and null() for a key that is present
// with a null value; both leave the mode at true. The named windows are turned into number texts
// here, "None" into "0" and "ALL" into "2147483647", so the window parser later sees plain row
// counts.
TEST(IndicatorWindow, ConfigurationKeys) {
    const struct {
        ConstantSP mode;
        ConstantSP window;
        const char* expected;
    } cases[] = {
        {nullptr, str("None"), "true 0"},
        {nullptr, str("ALL"), "true 2147483647"},
        {flag(true), str("5d"), "true 5d"},
        {flag(false), nullptr, "false 0"},
        {null(), str("3"), "true 3"},
        // without enableIndicatorOptimize the window acts nowhere, so it bars no simulated trading
        {flag(false), str("3"), "false 3"},
        {nullptr, i32(3), "[PLUGIN::BACKTEST] Invalid config: dataRetentionWindow must be a STRING scalar."},
        {i32(1), nullptr, "[PLUGIN::BACKTEST] Invalid config: isBacktestMode should be a bool scalar."},
    };
    for (const auto& c : cases) {
        // These start values equal what the cases with missing keys expect. Such a case therefore
        // passes whether the function writes the default itself or leaves the variable alone.
        bool mode = true;
        std::string window = "0";
        std::string result = outcome([&] { setIndicatorComputationConfig(c.mode, c.window, mode, window); });
        if (result == "ok") result = std::string(mode ? "true " : "false ") + window;
        EXPECT_EQ(result, c.expected);
    }
}

// A false return means the kind is left to the stream engine, a true one that a batch computation
// took it. The same kind can go either way by data type: "snapshot" is streamed on 5 and batched
// on 6. A combination that the data type cannot serve throws.
TEST(IndicatorWindow, KindsComputedInBatchesPerDataType) {
    const struct {
        int dataType;
        const char* kind;
        const char* expected;  // "batch", "stream" or the error
    } cases[] = {
        {5, "snapshot", "stream"},
        {6, "snapshot", "batch"},
        {5, "tick", "stream"},
        {5, "entrust", "batch"},
        {6, "trade", "batch"},
        {5, "kline", "[PLUGIN::BACKTEST] Should subscribe snapshot, tick, entrust or trade on 5 or 6 data type."},
        {1, "kline",
         "[PLUGIN::BACKTEST] Should subscribe snapshot on snapshot data type when internalComputeIndicator is true."},
        {3, "snapshot", "[PLUGIN::BACKTEST] Should subscribe kline(ohlc) on minute or day frequency data type."},
        {0, "snapshot", "stream"},
        {1, "transaction", "stream"},
    };
    for (const auto& c : cases) {
        // Fresh records and a fresh status for each case, so that a subscription made by one case
        // cannot show up in the count of the next.
        IndicatorComputation snapshot, kline, entrust, trade;
        BacktestStatusData status;
        bool batch = false;
        // If the call throws, the assignment to batch never happens and it stays false, which is
        // why the count check below also holds for the refused cases.
        std::string result = outcome([&] {
            batch = subscribeTickIndicatorByComputation(c.kind, maAndSum(), c.dataType, "0", snapshot, kline, entrust,
                                                        trade, false, status);
        });
        if (result == "ok") result = batch ? "batch" : "stream";
        EXPECT_EQ(result, c.expected) << c.dataType << " " << c.kind;
        // The batch path counts the metrics it takes over, here the two of maAndSum(). The stream
        // path and a refusal must leave the status untouched.
        EXPECT_EQ(status.numIndicators, batch ? 2 : 0);
    }
    IndicatorComputation snapshot, kline;
    BacktestStatusData status;
    // On data type 3 this function declines "snapshot" by returning false, whereas the tick
    // variant above throws for the same pair. "kline" is accepted, and its window text "5d" ends
    // up parsed in the kline record as type 0, days.
    EXPECT_FALSE(subscribeIndicatorByComputation("snapshot", maAndSum(), 3, "0", snapshot, kline, false, status));
    EXPECT_TRUE(subscribeIndicatorByComputation("kline", maAndSum(), 3, "5d", snapshot, kline, false, status));
    EXPECT_EQ(kline.timeColumn, "tradeTime");
    EXPECT_EQ(kline.windowType, 0);
}

// Lets the tests drive the batch functions directly on a hand-made computation, without going
// through a subscription or a running callback.
struct BatchFixture : IndicatorFixture {
    // Sets by hand what a kline subscription would otherwise fill in, including the time column,
    // and then parses the window text into the same record. A text the parser refuses makes this
    // helper throw.
    IndicatorComputation computation(const std::string& window, const DictionarySP& m = maAndSum()) {
        IndicatorComputation c;
        c.enabled = true;
        c.metrics = m;
        c.timeColumn = "tradeTime";
        setIndicatorWindowSize(window, c);
        return c;
    }
    // Bars of days first .. first + count - 1, one per symbol a day (B only on even days).
    TableSP dailyBars(const TestAssetEngine& e, int first, int count) {
        std::vector<Quote> quotes;
        for (int d = first; d < first + count; ++d) {
            quotes.push_back({"000001.XSHE", at(d, 15, 0), 0, 1.0 * d});
            // The parity is that of the day number itself, not of the offset from first. IND_DAY
            // is even, so five days from it hold three rows of the second symbol and three days
            // hold two. The closes are d and 2 * d, so a result row can be traced back to its day.
            if (d % 2 == 0) quotes.push_back({"600000.XSHG", at(d, 15, 0), 0, 2.0 * d});
        }
        return quotationTable(e.quotationBuffer.names, e.quotationBuffer.types, quotes);
    }
};

TEST_F(BatchFixture, HistoryKeepsTheRetentionWindow) {
    auto engine = make(config(4), {});
    const int day = IND_DAY;
    IndicatorComputation days = computation("5d", metrics({{"c", "close"}}));
    batchComputeIndicatorHelper(heap(), days, dailyBars(*engine, day, 10), 4);
    // The last row is on day + 9: rows from day + 4 on are kept.
    ASSERT_FALSE(days.history.isNull());
    // Days + 4 to + 9 give six rows of the first symbol, and + 4, + 6 and + 8 give three of the
    // second. A window of 5 days thus reaches back to the last day minus 5, inclusive.
    EXPECT_EQ(days.history->rows(), 6 + 3);
    EXPECT_EQ(days.history->getColumn("tradeTime")->getLong(0), at(day + 4, 15, 0));
    // The second table is computed with the history of the first in place, yet the result must
    // hold three rows, not twelve: kept rows serve the computation and are not handed out again.
    batchComputeIndicatorHelper(heap(), days, dailyBars(*engine, day + 10, 2), 4);
    EXPECT_EQ(rowsOf(days.result), (Strings{"000001.XSHE:" + std::to_string(day + 10), "600000.XSHG:" + std::to_string(2 * (day + 10)),
                                            "000001.XSHE:" + std::to_string(day + 11)}))
        << "only the new rows";

    IndicatorComputation rows = computation("3", metrics({{"c", "close"}}));
    TableSP table = dailyBars(*engine, day, 5);  // A on 5 days, B on 3
    batchComputeIndicatorHelper(heap(), rows, table, 4);
    // A row window counts per symbol, not over the whole table: the last three of the first
    // symbol's five rows and all three of the second's.
    EXPECT_EQ(rows.history->rows(), 3 + 3);
    IndicatorComputation two = computation("3", metrics({{"c", "close"}}));
    batchComputeIndicatorHelper(heap(), two, dailyBars(*engine, day, 3), 4);  // A on 3 days, B on 2
    // Three rows of the first symbol and two of the second.
    EXPECT_EQ(two.history->rows(), 5) << "a symbol with fewer rows keeps them all";
    EXPECT_EQ(two.history->columns(), table->columns()) << "without rowNo";
    EXPECT_EQ(table->rows(), 8) << "the appended table itself is never written";

    // Both texts go through the configuration step first, since "None" has to become "0" before
    // the window parser can read it. A window of 0 rows leaves the history null rather than an
    // empty table.
    for (const char* window : {"0", "None"}) {
        bool mode = true;
        std::string text;
        setIndicatorComputationConfig(nullptr, str(window), mode, text);
        IndicatorComputation none = computation(text, metrics({{"c", "close"}}));
        batchComputeIndicatorHelper(heap(), none, table, 4);
        EXPECT_TRUE(none.history.isNull());
    }
    // The row count that "ALL" stands for drops nothing: two appends of the same 8 rows add up to
    // 16, so the history grows with each table.
    IndicatorComputation all = computation("2147483647", metrics({{"c", "close"}}));
    batchComputeIndicatorHelper(heap(), all, table, 4);
    batchComputeIndicatorHelper(heap(), all, table, 4);
    EXPECT_EQ(all.history->rows(), 16);
}

// The second symbol has a single row, so its sum over one row and its running sum are both 5. The
// first symbol runs 3, then 3 + 4 = 7. The rows come back in table order, not grouped by symbol,
// which the hand-out by position depends on.
TEST_F(BatchFixture, ASingleRowSymbolSeesOnlyItself) {
    auto engine = make(config(4), {});
    IndicatorComputation c = computation("0", metrics({{"s", "msum(close, 1)"}, {"n", "cumsum(close)"}}));
    TableSP table = quotationTable(engine->quotationBuffer.names, engine->quotationBuffer.types,
                                   {{"000001.XSHE", at(IND_DAY, 15, 0), 0, 3.0}, {"600000.XSHG", at(IND_DAY, 15, 0), 0, 5.0},
                                    {"000001.XSHE", at(IND_DAY + 1, 15, 0), 0, 4.0}});
    batchComputeIndicatorHelper(heap(), c, table, 4);
    EXPECT_EQ(rowsOf(c.result), (Strings{"000001.XSHE:3/3", "600000.XSHG:5/5", "000001.XSHE:4/7"}));
}

TEST_F(BatchFixture, HandOutPositionsTheViewAndCarriesSplitGroups) {
    auto engine = make(config(3), {});
    IndicatorEngine record;
    record.computation = computation("0", metrics({{"c", "close"}}));
    // Two rows per bar, one for each symbol. In bar i the first symbol closes at 10 + i and the
    // second at 20 - i, so row 10 is bar 5 with 15, row 11 is 15 as well, and row 12 is bar 6 with
    // 16.
    TableSP table = bars(*engine, 0, 7);  // 14 rows
    batchComputeIndicatorHelper(heap(), record.computation, table, 4);
    // Takes a start row and a row count within the result: the view now covers rows 10 to 12,
    // which must match the message rows of the group being handled.
    resetIndicatorComputeTb(record.computation, 10, 3);
    TableSP three = new SubTable(table, 10, 3);
    EXPECT_EQ(rowsOf(getIndicatorHelper(record, three, false)), (Strings{"000001.XSHE:15", "600000.XSHG:15", "000001.XSHE:16"}));
    // The hand-out compares row counts before it answers. Four message rows against a view of
    // three would pair indicators with the wrong rows, so it throws.
    TableSP four = new SubTable(table, 10, 4);
    EXPECT_EQ(outcome([&] { getIndicatorHelper(record, four, false); }), "[PLUGIN::BACKTEST] Compute indicator wrong.");

    // A group split across two tables: 2 rows carried, 1 in the next table.
    resetIndicatorComputeTb(record.computation, 12, 2);
    // Rows 12 and 13 are put aside before the next batch replaces the result, as the view on the
    // old result could not supply them afterwards.
    appendTable(record.computation.carriedRows, record.computation.view);
    EXPECT_EQ(record.computation.carriedRows->rows(), 2);
    TableSP next = bars(*engine, 7, 8);
    batchComputeIndicatorHelper(heap(), record.computation, next, 4);
    resetIndicatorComputeTb(record.computation, 0, 1);
    // The message rows of the rejoined group number three, which equals the two carried rows plus
    // the one in the new view.
    TableSP kept = new SubTable(table, 0, 3);
    // Carried rows come first and the view follows, keeping the order in which the group's rows
    // arrived: 16 and 14 from bar 6, then 17 from bar 7.
    EXPECT_EQ(rowsOf(getIndicatorHelper(record, kept, false)), (Strings{"000001.XSHE:16", "600000.XSHG:14", "000001.XSHE:17"}));
    // The hand-out empties the carried rows; left in place, they would be handed out again with
    // the next group and break its row count.
    EXPECT_EQ(record.computation.carriedRows->rows(), 0);

    // A record without a batch computation answers a null table instead of throwing.
    IndicatorEngine empty;
    EXPECT_TRUE(getIndicatorHelper(empty, kept, false).isNull());

    // With isJit set, the view is built as a plain table instead of a SubTable over the result.
    IndicatorEngine jit;
    jit.computation = computation("0", metrics({{"c", "close"}}));
    jit.computation.isJit = true;
    batchComputeIndicatorHelper(heap(), jit.computation, table, 4);
    VectorSP picks = Util::createIndexVector(0, 0);
    // The picks are out of order on purpose: the view must follow the index vector (row 5, then
    // row 2) and not the order of the result.
    for (int r : {5, 2}) picks->appendInt(&r, 1);
    resetIndicatorComputeTb(jit.computation, picks);
    EXPECT_EQ(dynamic_cast<SubTable*>(jit.computation.view.get()), nullptr) << "a plain table";
    EXPECT_EQ(rowsOf(jit.computation.view), (Strings{"600000.XSHG:18", "000001.XSHE:11"}));
    resetIndicatorComputeTb(jit.computation, 0, 1);
    EXPECT_EQ(rowsOf(jit.computation.view), (Strings{"000001.XSHE:10"}));
}

// The same bars through the stream engine, through batches with three windows (tables split in
// the middle of a group), and through the engine's own context-by query.
TEST_F(BatchFixture, StreamBatchAndQueryGiveTheSameRows) {
    // This engine is needed just for its column names and types, which the bars are built from.
    auto probe = make(config(3), {});
    TableSP whole = bars(*probe, 0, 8);
    std::unordered_map<std::string, ConstantSP> vars{{"t", whole}};
    TableSP queried = asType<Table>(HalcyraLib::execute(
        session, "select symbol, mavg(close, 3) as ma3, msum(volume, 5) as vol5 from t context by symbol order by tradeTime",
        vars));
    // The query lists each symbol's rows together; the engines give them in table order.
    Strings expected;
    // The query returns 8 rows of one symbol followed by 8 of the other, so r and r + 8 are the
    // two symbols' rows of one bar.
    for (INDEX r = 0; r < 8; ++r) {
        expected.push_back(rowText(queried, r));
        expected.push_back(rowText(queried, r + 8));
    }
    // Both sides are sorted before the comparison, so it checks which rows come out and not their
    // order.
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 16u);

    // Splits at 5 and 11 cut through a bar: with 5, the third bar has one row in each table. With
    // 16, the second table holds the end row alone, so "batch0" needs no history. In "batch3" the
    // first symbol has three rows before the split and the second has two, so a window of 3 keeps
    // them all and the five-row sum stays complete.
    const struct {
        const char* name;
        bool batch;
        const char* window;
        int split;  // rows of the first table; the rest (and "END") in the second
    } runs[] = {
        {"stream", false, "0", 5},
        {"batch0", true, "0", 16},
        {"batch3", true, "3", 5},
        {"batch2d", true, "2d", 11},
    };
    for (const auto& run : runs) {
        // The list of callbacks belongs to the fixture and is shared by the runs, so it has to be
        // emptied before each one.
        seen.clear();
        BacktestConfig c = config(3, {{"dataRetentionWindow", str(run.window)}});
        c.msgAsTable = true;
        c.enableIndicatorOptimize = run.batch;
        auto engine = make(c, {{"kline", maAndSum()}}, std::string("same_") + run.name);
        TableSP all = bars(*engine, 0, 8, true);
        engine->appendQuotationMsg(heap(), asType<Table>(SubTableSP(new SubTable(all, 0, run.split))->getValue()));
        engine->appendQuotationMsg(heap(), asType<Table>(SubTableSP(new SubTable(all, run.split, all->rows() - run.split))->getValue()));
        Strings got = seenRows();
        // One callback per bar, 8 in all, even where a bar was split across the two tables: a cut
        // group must not be reported twice.
        EXPECT_EQ(seen.size(), 8u) << run.name;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << run.name;
        engine->Uninitialize(heap());
    }
}

TEST_F(BatchFixture, TickKindsReadTheirOwnRows) {
    // sourceType 0 entrust, 1 trade, 2 snapshot rows, interleaved.
    std::vector<std::string> names{"symbol", "timestamp", "sourceType", "price"};
    TableSP ticks = table(names, {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE}, 6);
    // The symbol alternates by row and the source type runs in threes, so each kind gets one row
    // of each symbol. A running sum then equals the row's own price, and rows of another kind
    // leaking in would show: row 2 would read 10 + 12 = 22 instead of 12.
    for (int r = 0; r < 6; ++r) {
        ticks->getColumn(0)->setString(r, r % 2 == 0 ? "000001.XSHE" : "600000.XSHG");
        ticks->getColumn(1)->setLong(r, at(IND_DAY, 9, 30, r));
        ticks->getColumn(2)->setInt(r, r % 3);
        ticks->getColumn(3)->setDouble(r, 10.0 + r);
    }
    IndicatorComputation snapshot, kline, tick, entrust, trade;
    // The kline and tick records stay disabled, and the call must pass over them.
    for (IndicatorComputation* c : {&snapshot, &entrust, &trade}) {
        c->enabled = true;
        c->metrics = metrics({{"s", "cumsum(price)"}});
    }
    batchComputeTickIndicator(heap(), ticks, snapshot, kline, tick, entrust, trade, true);
    EXPECT_EQ(rowsOf(snapshot.result), (Strings{"000001.XSHE:12", "600000.XSHG:15"})) << "rows 2 and 5";
    EXPECT_EQ(rowsOf(entrust.result), (Strings{"000001.XSHE:10", "600000.XSHG:13"})) << "rows 0 and 3";
    EXPECT_EQ(rowsOf(trade.result), (Strings{"600000.XSHG:11", "000001.XSHE:14"})) << "rows 1 and 4";
    // After a batch the trade record is ready for the hand-out: the next row is 0 and the index
    // vector exists but is empty.
    EXPECT_EQ(trade.nextRow, 0);
    ASSERT_FALSE(trade.rowIndex.isNull());
    EXPECT_EQ(trade.rowIndex->size(), 0);
    EXPECT_FALSE(tick.enabled);
    // The types 0 and 4 lie on either side of the valid range, and both are refused.
    EXPECT_EQ(outcome([&] { selectTickComputationRows(heap(), ticks, 0); }),
              "[PLUGIN::BACKTEST] Invalid tick computation type.");
    EXPECT_EQ(outcome([&] { selectTickComputationRows(heap(), ticks, 4); }),
              "[PLUGIN::BACKTEST] Invalid tick computation type.");

    // The stock engine hands out tick rows by index: nextRow appended per message.
    trade.rowIndex->appendInt(std::vector<int>{1}.data(), 1);
    resetTickIndicatorComputeTb(trade, false);
    EXPECT_EQ(rowsOf(trade.view), (Strings{"000001.XSHE:14"}));
    // Clearing empties the index vector, so the next group starts collecting its own positions.
    clearTickIndicatorComputeIndex(trade);
    EXPECT_EQ(trade.rowIndex->size(), 0);
}
