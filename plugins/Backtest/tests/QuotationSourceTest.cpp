// Quotation sources: binding an appended table, the layout kept from the first append, extended
// columns, and the order-book level cursors.
#include <gtest/gtest.h>

#include "QuotationTestTables.h"
#include "backtest/QuotationSources.h"

using namespace bttest;

namespace {

// Array vector types are coded as the array base plus the element type, so this is the LONG
// counterpart of DOUBLE_ARRAY_TYPE. It serves as an array type that extended columns refuse, even
// under the name signal.
constexpr int LONG_ARRAY = ARRAY_TYPE_BASE + DT_LONG;

// Holds the state that one engine carries from append to append. Because buffer and source live as
// long as the struct, a second append on the same object meets the layout left by the first, and a
// test that needs a fresh layout builds a new object.
struct StockSnapshotEngine {
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    StockQuotationSource source;

    explicit StockSnapshotEngine(int dataType = 1) {
        // The data type goes into config before the buffer is prepared, since setStockSchema reads
        // config; mode is handed to the same setup calls and later to setDataSource.
        config.dataType = dataType;
        setStockQuotationBuffer(dataType, mode, buffer);
        if (dataType == 2) buffer.setStockSchema(config, mode);
    }
    // Binds the table as given, with no schema check of its own. A refusal comes back as its
    // message and success as "ok", so tests can compare both with one string.
    std::string append(const TableSP& table) {
        return outcome([&] { source.setDataSource(config, mode, table, buffer); });
    }
    // Builds the table from the buffer's own schema, with the extra columns placed after the
    // schema ones. With the default data type the schema fills columns 0 to 11, so the first extra
    // is column 12.
    std::string appendChecked(int rows, const std::vector<std::pair<std::string, int>>& extra = {}) {
        return append(schemaTable(buffer, rows, extra));
    }
};

TEST(QuotationSourceBinding, LaterAppendsKeepTheFirstLayout) {
    const std::string prefix = "[PLUGIN::BACKTEST] ";
    StockSnapshotEngine engine;
    ASSERT_EQ(engine.appendChecked(3, {{"note", DT_INT}}), "ok");

    // One column more, even a valid extended one.
    EXPECT_EQ(engine.appendChecked(3, {{"note", DT_INT}, {"more", DT_DOUBLE}}),
              prefix + "Quotation columns num is not the same as the last time append.");

    struct Case {
        int column;
        std::string name;
        DATA_TYPE type;
    };
    // The three cases change one thing at a time: the type alone at column 3, the name alone at
    // column 3, and the name of the extended column 12.
    for (const Case& c : {Case{3, "lastPrice", DT_LONG}, Case{3, "price", DT_DOUBLE}, Case{12, "remark", DT_INT}}) {
        std::vector<std::string> names = engine.buffer.names;
        std::vector<DATA_TYPE> types = engine.buffer.types;
        names.push_back("note");
        types.push_back(DT_INT);
        names[c.column] = c.name;
        types[c.column] = c.type;
        // The engine's schema check ran on the first table; the layout check alone decides here.
        const std::string expected = c.column == 12 ? "note with INT" : "lastPrice with DOUBLE";
        // The expected text names the remembered column and type, not those of the refused table,
        // so both changes at column 3 give the same message.
        EXPECT_EQ(engine.append(quotationTable(names, types, 2)),
                  prefix + "Quotation schema is not the same as the last time append, column " +
                      std::to_string(c.column) + ", should be " + expected + " type.")
            << c.name;
    }
    // The remembered layout still holds: the same layout appends again.
    EXPECT_EQ(engine.appendChecked(5, {{"note", DT_INT}}), "ok");
    // The count is that of the latest table, not a running total: 3 rows and then 5 rows give 5,
    // not 8.
    EXPECT_EQ(engine.source.rowCount, 5);
}

// Whether an extended column is accepted depends on its type and, for double arrays, also on its
// name: the same type passes as signal and is refused as weights.
TEST(QuotationSourceBinding, ExtendedColumnTypes) {
    const std::string prefix = "[PLUGIN::BACKTEST] ";
    struct Case {
        std::string name;
        int type;
        std::string expected;
    };
    const Case cases[] = {
        {"note", DT_INT, "ok"},
        {"score", DT_DOUBLE, "ok"},
        {"tag", DT_STRING, "ok"},
        {"signal", DOUBLE_ARRAY_TYPE, "ok"},
        {"volume2", DT_LONG, prefix + "Not support LONG in extend columns."},
        {"tag", DT_SYMBOL, prefix + "Not support SYMBOL in extend columns."},
        {"when", DT_TIMESTAMP, prefix + "Not support TIMESTAMP in extend columns."},
        {"weights", DOUBLE_ARRAY_TYPE, prefix + "Only signal column support double array vector."},
        {"signal", LONG_ARRAY, prefix + "Not support LONG[] in extend columns."},
    };
    for (const Case& c : cases) {
        // A new engine for each case, because the first accepted append would fix the layout and
        // make the next case fail on that instead of on its type.
        StockSnapshotEngine engine;
        EXPECT_EQ(engine.appendChecked(2, {{c.name, c.type}}), c.expected) << c.name;
        // A refused column must not stay registered, so the count is 0 after a refusal and 1 after
        // success.
        EXPECT_EQ(engine.source.extendBuf.count, c.expected == "ok" ? 1 : 0) << c.name;
    }
}

// A refused first append leaves nothing pushed, so the retry binds its own extended columns and
// every chunk read stays within the bound columns.
TEST(QuotationSourceBinding, RefusedFirstAppendLeavesTheSourceAsNew) {
    StockSnapshotEngine engine;
    // The valid note column stands before the refused volume2, so this covers undoing a
    // registration that had already been acceptable when the append failed.
    EXPECT_EQ(engine.appendChecked(3, {{"note", DT_INT}, {"volume2", DT_LONG}}),
              "[PLUGIN::BACKTEST] Not support LONG in extend columns.");
    // A reference, so the checks below see the buffer as it stands after each later append.
    const ExtendQuotationBuf& buf = engine.source.extendBuf;
    EXPECT_EQ(buf.count, 0);
    EXPECT_EQ(buf.nextId, 0);
    EXPECT_TRUE(buf.intPtrs.empty());
    EXPECT_TRUE(engine.buffer.appendedNames.empty());
    EXPECT_TRUE(engine.source.boundColumns.empty());

    ASSERT_EQ(engine.appendChecked(3, {{"note", DT_INT}}), "ok");
    EXPECT_EQ(buf.count, 1);
    EXPECT_EQ(buf.getName(0), "note");
    // One slot per schema column plus one for note; slots left over from the refused attempt would
    // make this larger.
    EXPECT_EQ(engine.source.boundColumns.size(), engine.buffer.names.size() + 1);
    EXPECT_EQ(buf.intPtrs[0][2], static_cast<int>(cellNumber(12, 2)));
    // Later appends keep identifiers and layout.
    ASSERT_EQ(engine.appendChecked(4, {{"note", DT_INT}}), "ok");
    EXPECT_EQ(buf.count, 1);
    // Row 3 does not exist in the earlier three-row table, so this read proves that the pointer
    // moved to the new table while the identifier stayed 0.
    EXPECT_EQ(buf.intPtrs[0][3], static_cast<int>(cellNumber(12, 3)));
}

// With the option account flag set, the underlyingPrice column becomes required. A FLOAT one is
// reported as an unsupported extended type rather than as missing, so the type refusal takes
// precedence.
TEST(QuotationSourceBinding, MultiAssetOptionAccountNeedsDoubleUnderlyingPrice) {
    struct Case {
        std::vector<std::pair<std::string, int>> extra;
        std::string expected;
    };
    const std::string missing = "[PLUGIN::BACKTEST] Miss double underlyingPrice column when has option account.";
    const Case cases[] = {
        {{}, missing},
        {{{"note", DT_INT}}, missing},
        {{{"underlyingPrice", DT_FLOAT}}, "[PLUGIN::BACKTEST] Not support FLOAT in extend columns."},
        {{{"note", DT_INT}, {"underlyingPrice", DT_DOUBLE}}, "ok"},
    };
    for (const Case& c : cases) {
        BacktestConfig config;
        config.dataType = 1;
        SnapshotMode mode;
        QuotationBuffer buffer;
        buffer.setSchema(multiSnapshotQuoteNames, multiSnapshotQuoteTypes, false);
        MultiQuotationSource source;
        TableSP table = schemaTable(buffer, 4, c.extra);
        EXPECT_EQ(outcome([&] { source.setMultiDataSource(config, table, true, buffer); }), c.expected);
        if (c.expected != "ok") {
            // The refusal for a missing column also has to leave nothing behind, even in the case
            // where note itself was acceptable.
            EXPECT_EQ(source.extendBuf.count, 0);
            EXPECT_TRUE(buffer.appendedNames.empty());
            continue;
        }
        // Identifiers follow the order of the extended columns: note takes 0 and underlyingPrice
        // takes 1. In the table the latter is column 17, which is why the next check uses that
        // number.
        EXPECT_EQ(source.extendBuf.underlyingPriceId, 1);
        EXPECT_EQ(source.cache.underlyingPrice[3], cellDouble(17, 3));
    }
}

// Zero rows are valid input: the append succeeds and the chunk is the empty range from 0 to 0.
TEST(QuotationSourceBinding, EmptyTableBindsAndReadsAnEmptyChunk) {
    StockSnapshotEngine engine;
    ASSERT_EQ(engine.appendChecked(0, {{"score", DT_DOUBLE}}), "ok");
    EXPECT_EQ(engine.source.rowCount, 0);
    EXPECT_EQ(engine.source.chunkStart, 0);
    EXPECT_EQ(engine.source.chunkEnd, 0);
}

TEST(QuotationSourceBinding, BindsByColumnMapAndKeepsExtendedColumnsInTableOrder) {
    StockSnapshotEngine engine;
    // Schema columns out of order, extended columns between them.
    std::vector<std::string> names = engine.buffer.names;
    std::vector<DATA_TYPE> types = engine.buffer.types;
    // Inserting at 4 leaves columns 2 and 3 in place for the swap below and moves the later schema
    // columns up by one, so score ends up as table column 13.
    names.insert(names.begin() + 4, "tag");
    types.insert(types.begin() + 4, DT_STRING);
    std::swap(names[2], names[3]);
    std::swap(types[2], types[3]);
    names.push_back("score");
    types.push_back(DT_DOUBLE);
    TableSP table = quotationTable(names, types, 2);
    // append() goes straight to setDataSource, so the validity check is called here first for this
    // hand-made column order.
    engine.buffer.checkQuotationValid(table, true, true);
    ASSERT_EQ(engine.append(table), "ok");
    const StockQuotationSource& s = engine.source;
    // Bound slots follow schema order first and then the extended columns in table order. Schema
    // slot 2 therefore holds table column 3, and slot 12 holds tag from table column 4.
    EXPECT_EQ(s.boundColumns[2].get(), table->getColumn(3).get());
    EXPECT_EQ(s.boundColumns[3].get(), table->getColumn(2).get());
    EXPECT_EQ(s.boundColumns[12].get(), table->getColumn(4).get());
    EXPECT_EQ(s.boundColumns[13].get(), table->getColumn(13).get());
    EXPECT_EQ(engine.buffer.extraNames, (std::vector<std::string>{"tag", "score"}));
    EXPECT_EQ(s.cache.timestamp[1], cellNumber(3, 1));
    EXPECT_EQ(s.cache.lastPrice[1], cellDouble(2, 1));
    EXPECT_EQ(s.extendBuf.stringPtrs[0][1]->str(), "tag_1");
    // The pointer lists are indexed per type, not by identifier: score is the second extended
    // column but the first double one, so it is found at index 0.
    EXPECT_EQ(s.extendBuf.doublePtrs[0][0], cellDouble(13, 0));

    engine.source.clear();
    // Clearing drops the column reference but keeps the 14 slots, 12 for the schema and 2 for the
    // extended columns.
    EXPECT_EQ(engine.source.boundColumns.size(), 14u);
    EXPECT_FALSE(engine.source.boundColumns[0]);
}

TEST(ExtendQuotationBuf, LookUpsAndChecks) {
    ExtendQuotationBuf buf;
    buf.push(DT_INT, "note");
    buf.push(DT_DOUBLE, "underlyingPrice");
    buf.push(DT_STRING, "tag");
    buf.push(DOUBLE_ARRAY_TYPE, "signal");
    EXPECT_EQ(buf.count, 4);
    EXPECT_EQ(buf.underlyingPriceId, 1);
    EXPECT_EQ(buf.getName(2), "tag");
    // An unknown identifier gives an empty name, whereas the pointer look-ups below fail with an
    // error.
    EXPECT_EQ(buf.getName(7), "");
    EXPECT_EQ(buf.getType(3), DOUBLE_ARRAY_TYPE);

    const std::string missing = "[PLUGIN::BACKTEST] Fail to get column with index ";
    // Identifier 0 exists but belongs to note, so being in range is not enough; 9 was not pushed
    // at all.
    EXPECT_EQ(outcome([&] { buf.getUnderlyingPtr(0); }), missing + "0.");
    EXPECT_EQ(outcome([&] { buf.getUnderlyingPtr(9); }), missing + "9.");
    EXPECT_EQ(outcome([&] { buf.cache(doubles({1.0}), 0, 1, 5); }), missing + "5.");
    const ConstantSP prices = doubles({1.5, 2.5});  // the chunk may point into the column itself
    EXPECT_EQ(outcome([&] { buf.cache(prices, 0, 2, 1); }), "ok");
    // Both rows of prices were cached under identifier 1, the one recorded for underlyingPrice, so
    // index 1 gives 2.5.
    EXPECT_EQ(buf.getUnderlyingPtr(1)[1], 2.5);

    const std::string refused = "[PLUGIN::BACKTEST] Fail to init extend columns in msg dict.";
    TableSP fits = quotationTable({"symbol"}, {DT_STRING}, 1,
                                  {{"note", DT_INT}, {"underlyingPrice", DT_DOUBLE}, {"tag", DT_STRING},
                                   {"signal", DOUBLE_ARRAY_TYPE}});
    EXPECT_EQ(outcome([&] { buf.checkMsgDict(fits, 4); }), "ok");
    // The second argument is the number of extended columns expected. Zero passes although four
    // are present, while five is refused with four registered.
    EXPECT_EQ(outcome([&] { buf.checkMsgDict(fits, 0); }), "ok");
    EXPECT_EQ(outcome([&] { buf.checkMsgDict(fits, 5); }), refused);
    // The first extended column is DOUBLE where the buffer recorded INT for note; the second
    // agrees in type but not in name.
    TableSP wrongType = quotationTable({"symbol"}, {DT_STRING}, 1, {{"note", DT_DOUBLE}, {"x", DT_DOUBLE}});
    EXPECT_EQ(outcome([&] { buf.checkMsgDict(wrongType, 2); }), refused);
}

// The level cursors of snapshot data.
TEST(QuotationSourceCursors, MoveForwardOnly) {
    StockSnapshotEngine engine;
    ASSERT_EQ(engine.appendChecked(5), "ok");
    StockQuotationSource& s = engine.source;
    // One call moves the bid and offer cursors together, so the checks can read prices and
    // quantities of the same row.
    s.nextTo(0);
    for (auto* cursor : {&s.bidPriceIter, &s.offerPriceIter}) {
        EXPECT_EQ(cursor->position, 0);
        EXPECT_EQ(cursor->rowSize(), 1);
    }
    EXPECT_EQ(s.bidPriceIter.rowData()[0], levelValue(8, 0, 0) + 0.5);
    EXPECT_EQ(s.offerQtyIter.rowData()[0], static_cast<long long>(levelValue(11, 0, 0)));
    const std::string wrong = "[PLUGIN::MatchingEngineSimulator]: set HCXArrayVectorIter idx wrong";
    // Repeating the current row is refused just like going back, so a caller has to advance by at
    // least one row.
    EXPECT_EQ(outcome([&] { s.nextTo(0); }), wrong);
    s.nextTo(4);  // rows may be skipped
    EXPECT_EQ(s.bidQtyIter.rowSize(), levelsOf(4));
    EXPECT_EQ(s.bidQtyIter.rowData()[1], static_cast<long long>(levelValue(9, 4, 1)));
    EXPECT_EQ(outcome([&] { s.nextTo(3); }), wrong);
    // Five rows end at index 4, so 5 is a forward move past the end and gets a different message
    // from a backward one.
    EXPECT_EQ(outcome([&] { s.nextTo(5); }), "[PLUGIN::MatchingEngineSimulator]: HCXArrayVectorIter out of range");
}

TEST(QuotationSourceCursors, LevelLimitIsAnAverageOverTheBlock) {
    struct Case {
        std::vector<int> levels;
        std::string expected;
    };
    // The averages are 1530 / 3 = 510, then 60, then 2200 / 2 = 1100; just the last exceeds 1024.
    const Case cases[] = {
        {{1500, 10, 20}, "ok"},  // one row above 1,024, average within
        {{60, 60}, "ok"},
        {{1100, 1100}, "[PLUGIN::MatchingEngineSimulator]: bid price value size exceed limit size 1024"},
    };
    for (const Case& c : cases) {
        StockSnapshotEngine engine;
        const int rows = static_cast<int>(c.levels.size());
        TableSP table = schemaTable(engine.buffer, rows);
        std::vector<std::vector<double>> bids;
        for (int n : c.levels) bids.emplace_back(static_cast<size_t>(n), 1.0);
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (int i = 0; i < static_cast<int>(table->columns()); ++i) {
            names.push_back(table->getColumnName(i));
            // Column 8 is the bid price; the other columns keep their generated contents, so the
            // level count under test comes from this one.
            columns.push_back(i == 8 ? arrayVectorOf(DT_DOUBLE, bids) : table->getColumn(i));
        }
        ASSERT_EQ(engine.append(Util::createTable(names, columns)), "ok");
        // The limit is enforced when the cursors first move, not at binding, which is why the
        // append above succeeds even for the oversized case.
        EXPECT_EQ(outcome([&] { engine.source.nextTo(0); }), c.expected);
    }
}

}  // namespace
