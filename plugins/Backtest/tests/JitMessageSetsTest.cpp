// JIT message sets: the pool and its growth, rows copied into instances, dictionaries by symbol,
// the simulator's snapshot output, and the filling of one message per asset kind with its extra
// columns.
#include <gtest/gtest.h>

#include <cfloat>

#include "BacktestTestValues.h"
#include "QuotationTestData.h"
#include "backtest/JitMsgInstances.h"
#include "backtest/QuotationSources.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/SubTable.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;
using Velocore::VelocoreValue;

namespace {

// The single day shared by the tests: quotes() builds its timestamps from it through at(), and the
// futures messages are expected to carry this same number as an int attribute.
constexpr int DAY = 19360;

// Base configuration for each bound source here. The futures test reuses it and overwrites
// strategyGroup, so a setting added here reaches that test too.
BacktestConfig stockConfig(int dataType) {
    BacktestConfig c;
    c.strategyGroup = Strategy::stock;
    c.dataType = dataType;
    c.startDate = DAY;
    c.endDate = DAY + 1;
    c.depth = 10;
    // Set for data type 6 alone; the tick test relies on this to get the wider layout, whose extra
    // column sits at position 21 instead of 12.
    c.combineQuotation = dataType == 6;
    c.configDict = dictionary();
    return c;
}

// A stock source bound to a table of the stock schema followed by the given extra columns.
struct Bound {
    // The source is handed the config, mode, table and buffer, so all of them are kept beside it
    // as members and live as long as it does.
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    StockQuotationSource source;
    TableSP table;

    // The steps depend on each other: setStockSchema fills the buffer's names and types, the table
    // is built from them plus the extras, the buffer is checked against that table, and only then
    // is the source bound to both.
    Bound(int dataType, int callbackForSnapshot, const std::vector<std::pair<std::string, DATA_TYPE>>& extras,
          const std::vector<Quote>& quotes)
        : config(stockConfig(dataType)) {
        mode.callbackForSnapshot = callbackForSnapshot;
        // A non-zero callbackForSnapshot comes with a frequency of 60000, otherwise 0, so one
        // argument switches both fields together.
        mode.frequency = callbackForSnapshot != 0 ? 60000 : 0;
        buffer.setStockSchema(config, mode);
        // Copies are extended, not the buffer's own lists. The buffer is given the extras solely
        // through the table in the calls at the end of the constructor.
        std::vector<std::string> names = buffer.names;
        std::vector<DATA_TYPE> types = buffer.types;
        for (const auto& [name, type] : extras) {
            names.push_back(name);
            types.push_back(type);
        }
        table = quotationTable(names, types, quotes);
        // Extra cells get values that identify their row: INT columns hold 100 + r, so row 1 holds
        // 101, and DOUBLE columns hold 0.5 + r, so row 0 holds 0.5. For another type this loop
        // writes nothing, so a new extra type needs its own branch.
        for (const auto& [name, type] : extras) {
            ConstantSP column = table->getColumn(name);
            for (INDEX r = 0; r < table->rows(); ++r) {
                if (type == DT_INT) column->setInt(r, static_cast<int>(100 + r));
                if (type == DT_DOUBLE) column->setDouble(r, 0.5 + r);
            }
        }
        buffer.checkQuotationValid(table, false, true);
        source.setDataSource(config, mode, table, buffer);
    }
};

// Even rows are symbol A and odd rows B, one second apart, with the price rising by 1 per row.
// With the default price, row 3 is therefore B at 09:30:03 with price 13.
std::vector<Quote> quotes(int n, double price = 10.0) {
    std::vector<Quote> q;
    for (int i = 0; i < n; ++i) q.push_back({i % 2 == 0 ? "A" : "B", at(DAY, 9, 30, i), 0, price + i});
    return q;
}

// Attributes are addressed by position, so the numbers in the tests below follow the order of
// attributeNames and shift if a layout gains a column.
const VelocoreValue& attr(const JITInstanceSP& instance, int k) { return instance->getAttribute(k); }
// Boxes the attribute as an engine constant first, so the text compared is the engine's own string
// form.
std::string text(const JITInstanceSP& instance, int k) { return attr(instance, k).toConstantSP(false)->getString(); }

}  // namespace

TEST(JitMessageSets, ASecondInitKeepsTheFirstClassAndPool) {
    JITMsgInstances set;
    set.init({"symbol", "price"}, {DT_STRING, DT_DOUBLE}, "First");
    HalcyraClassSP first = set.msgClass;
    // A raw pointer is kept because the check is about identity: the slot must hold the very same
    // object after the second init, not an equal one.
    Velocore::JITHalcyraInstance* firstInstance = set.instances[0].get();
    set.init({"other"}, {DT_INT}, "Second");
    EXPECT_EQ(set.msgClass.get(), first.get());
    EXPECT_EQ(set.attributeNames, (std::vector<std::string>{"symbol", "price"}));
    EXPECT_EQ(set.instances.size(), 1024u);
    EXPECT_EQ(set.instances[0].get(), firstInstance);
    EXPECT_EQ(text(set.instances[0], 0), "string") << "a fresh STRING attribute holds its default text";
}

TEST(JitMessageSets, ThePoolDoublesAndKeepsItsInstances) {
    JITMsgInstances set;
    set.init({"symbol"}, {DT_STRING}, "Pool");
    // Index 1023 is the last slot of the initial pool of 1024. Finding the same object there after
    // two expansions shows that growth adds instances without replacing those already handed out.
    Velocore::JITHalcyraInstance* last = set.instances[1023].get();
    set.expand();
    EXPECT_EQ(set.instances.size(), 2048u);
    set.expand();
    EXPECT_EQ(set.instances.size(), 4096u);
    EXPECT_EQ(set.instances[1023].get(), last);

    JITMsgInstances never;
    EXPECT_NE(outcome([&] { never.ensureMemory(); }), "ok") << "an uninitialised set refuses instead of crashing";
}

TEST(JitMessageSets, The1025thBarDoublesThePoolBeforeItIsWritten) {
    Bound bound(3, 0, {}, quotes(2));
    BarJITMsgInstances bars;
    bars.init(bound.buffer, "JITBarMsg");
    // Fills the pool exactly, writing row 0 each time. The size must still be 1024 afterwards,
    // because growth happens on the append that finds no free slot.
    for (int i = 0; i < 1024; ++i) bars.appendStockBar(bound.source, "A", 0, 0);
    Velocore::JITHalcyraInstance* first = bars.instances[0].get();
    EXPECT_EQ(bars.instances.size(), 1024u);
    // Goes into slot 1024, the first one created by the growth. Row 1 of quotes(2) has price 10 +
    // 1, hence the close of 11.
    bars.appendStockBar(bound.source, "B", 1, 1);
    EXPECT_EQ(bars.instances.size(), 2048u);
    EXPECT_EQ(bars.msgCount, 1025);
    EXPECT_EQ(bars.instances[0].get(), first);
    EXPECT_EQ(text(bars.instances[1024], 0), "B");
    EXPECT_DOUBLE_EQ(attr(bars.instances[1024], 5).value.doubleVal, 11.0) << "close";
}

TEST(JitMessageSets, WrapperDictionariesHoldThePooledInstances) {
    Bound bound(3, 0, {}, quotes(3));
    BarJITMsgInstances bars;
    bars.init(bound.buffer, "JITBarMsg");
    EXPECT_EQ(bars.getWrapperDict()->size(), 0);
    // Rows 0 and 2 are A and row 1 is B, so slots 0 and 2 compete for the key A and slot 2,
    // written last, wins.
    for (int r = 0; r < 3; ++r) bars.appendStockBar(bound.source, r == 1 ? "B" : "A", r, r);
    DictionarySP first = bars.getWrapperDict();
    DictionarySP second = bars.getWrapperDict();
    EXPECT_EQ(first->size(), 2) << "two rows of A: the later one's instance";
    EXPECT_EQ(first->getMember("A").get(), bars.instances[2].get());
    EXPECT_EQ(second->getMember("A").get(), first->getMember("A").get());
    // Building the dictionary twice consumes nothing: the count stays at 3 until the caller resets
    // it.
    EXPECT_EQ(bars.msgCount, 3);
    // A kept message shows the next group's values once its slot is refilled.
    ConstantSP kept = first->getMember("B");
    // Resetting the count starts the next group at slot 0. C then overwrites slot 0 and D
    // overwrites slot 1, which is the instance kept under B.
    bars.msgCount = 0;
    bars.appendStockBar(bound.source, "C", 2, 2);
    bars.appendStockBar(bound.source, "D", 0, 0);
    EXPECT_EQ(kept->getMember("symbol")->getString(), "D");
}

TEST(JitMessageSets, TableRowsBecomeTableInstancesOnly) {
    Bound bound(1, 0, {}, quotes(4));
    SnapshotJITMsgInstances snapshots;
    snapshots.init(bound.buffer, false, "JITSnapshotMsg");
    snapshots.appendStockMarginSnapshot1(bound.source, "A", 0, 0);
    SubTableSP view = new SubTable(bound.table, 0, 4);
    // An empty row selection gives an empty dictionary, even though one message has already been
    // appended to the set.
    EXPECT_EQ(snapshots.convertQuotationTable(view, Util::createIndexVector(0, 0))->size(), 0);
    VectorSP rows = Util::createIndexVector(0, 0);
    // Instances are filled in the order of the selection, not of the table: row 3 goes to
    // tableInstances[0] with price 13 and row 1 to tableInstances[1]. Both are B, so the later
    // entry, row 1, is the one in the dictionary.
    for (int r : {3, 1}) rows->appendInt(&r, 1);
    DictionarySP dict = snapshots.convertQuotationTable(view, rows);
    EXPECT_EQ(dict->size(), 1) << "rows 3 and 1 are both B";
    EXPECT_EQ(dict->getMember("B").get(), snapshots.tableInstances[1].get());
    EXPECT_DOUBLE_EQ(attr(snapshots.tableInstances[0], 3).value.doubleVal, 13.0);
    // The count still covers just the one appended snapshot, since converted rows live in
    // tableInstances and do not advance it.
    EXPECT_EQ(snapshots.msgCount, 1);
    EXPECT_EQ(text(snapshots.instances[0], 0), "A") << "the group's messages stay intact";
}

TEST(JitMessageSets, SimulatorSnapshotsGrowThePoolToTheirRowCount) {
    std::vector<std::string> names{"symbol", "timestamp", "lastPrice"};
    SnapshotJITMsgFromMESInstance set;
    set.init(names, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE}, "JITTickSnapshotMsg");
    // 1500 rows exceed the initial pool of 1024, yet the pool is expected to end at exactly 1500,
    // not at the 2048 that doubling would give. Each row has its own symbol, so a misplaced row
    // would show.
    std::vector<Quote> many;
    for (int i = 0; i < 1500; ++i) many.push_back({"S" + std::to_string(i), at(DAY, 10, 0), 0, 1.0 * i});
    TableSP table = quotationTable(names, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE}, many);
    table->getColumn(2)->setNull(7);
    set.appendSnapshot(table);
    EXPECT_EQ(set.instances.size(), 1500u);
    EXPECT_EQ(set.msgCount, 1500);
    EXPECT_EQ(text(set.instances[1499], 0), "S1499");
    EXPECT_EQ(attr(set.instances[1499], 1).value.longVal, at(DAY, 10, 0));
    // A null double read on the fast path arrives as its raw value, not marked null.
    EXPECT_EQ(attr(set.instances[7], 2).value.doubleVal, -DBL_MAX);
    EXPECT_FALSE(attr(set.instances[7], 2).isNull());
}

TEST(JitMessageSets, EngineValuesAsJitValues) {
    // INT and DATE scalars keep a type of their own, while the DateTime, the string and the vector
    // all arrive as VT_COUNTER. INT_MIN is the engine's null INT, so it keeps its type and reports
    // null.
    const struct {
        ConstantSP value;
        int type;
        bool isNull;
    } cases[] = {
        {new Int(5), Velocore::VT_INT, false},
        {new Int(INT_MIN), Velocore::VT_INT, true},
        {new DateTime(5), Velocore::VT_COUNTER, false},
        {new Date(DAY), Velocore::VT_DATE, false},
        {new String(""), Velocore::VT_COUNTER, true},
        {doubles({1, 2}), Velocore::VT_COUNTER, false},
    };
    for (const auto& c : cases) {
        VelocoreValue cell = toVelocoreValue(c.value);
        EXPECT_EQ(cell.type, c.type) << c.value->getString();
        EXPECT_EQ(cell.isNull(), c.isNull) << c.value->getString();
    }
    // Being null does not clear the payload: the raw value is still INT_MIN, unlike the null
    // double of the snapshot test above, which loses its null mark.
    EXPECT_EQ(toVelocoreValue(new Int(INT_MIN)).value.intVal, INT_MIN);
}

TEST(JitMessageFilling, StockSnapshotsWithBarFieldsOrTrades) {
    Bound withBars(1, 1, {{"extra", DT_INT}}, quotes(2));
    SnapshotJITMsgInstances one;
    one.init(withBars.buffer, true, "JITSnapshotMsg");
    // Twelve snapshot attributes come first, then five bar fields at 12 to 16, then the extra
    // column at 17, making 18.
    ASSERT_EQ(one.attributeNames.size(), 18u);
    EXPECT_EQ(one.attributeNames[12], "open");
    EXPECT_EQ(one.attributeNames[17], "extra");
    one.appendStockMarginSnapshot1(withBars.source, "B", 1, 1);
    const JITInstanceSP& m = one.instances[0];
    EXPECT_EQ(text(m, 0), "B");
    EXPECT_EQ(text(m, 1), "XSHG");
    EXPECT_EQ(attr(m, 2).value.longVal, at(DAY, 9, 30, 1));
    EXPECT_DOUBLE_EQ(attr(m, 3).value.doubleVal, 11.0);
    EXPECT_EQ(attr(m, 8).toConstantSP(false)->size(), 1) << "the row's bid prices";
    // Bar fields are compared with the source's caches rather than with the table, as that is
    // where the expected open and volume are read from.
    EXPECT_DOUBLE_EQ(attr(m, 12).value.doubleVal, withBars.source.openCache[1]);
    EXPECT_EQ(attr(m, 16).value.longVal, withBars.source.volumeCache[1]);
    EXPECT_EQ(attr(m, 17).value.intVal, 101);

    // Data type 2 without bar fields puts two trade columns at 12 and 13, so the extra column
    // moves to 14.
    Bound trades(2, 0, {{"extra", DT_DOUBLE}}, quotes(2));
    SnapshotJITMsgInstances two;
    two.init(trades.buffer, false, "JITSnapshotMsg");
    EXPECT_EQ(two.attributeNames[12], "tradePrice");
    EXPECT_EQ(two.attributeNames[14], "extra");
    two.appendStockMarginSnapshot2(trades.source, "A", 0, 0);
    EXPECT_EQ(attr(two.instances[0], 13).toConstantSP(false)->getForm(), DF_VECTOR);
    EXPECT_DOUBLE_EQ(attr(two.instances[0], 14).value.doubleVal, 0.5);
}

TEST(JitMessageFilling, TickRowsPlaceTheirExtraColumnAfterTheirLayout) {
    // The attribute is both the extra column's position and the number of layout columns before
    // it: 12 for type 5 and 21 for type 6, giving 13 and 22 attributes in total.
    const struct {
        int dataType;
        int attribute;
    } cases[] = {{5, 12}, {6, 21}};
    for (const auto& c : cases) {
        std::vector<Quote> ticks = quotes(2);
        Bound bound(c.dataType, 0, {{"flag", DT_INT}}, ticks);
        TickJITMsgInstances set;
        set.init(bound.buffer, "JITTickEntrustMsg");
        set.appendStockTickSnapshot(bound.source, "A", 1, 1, c.dataType);
        EXPECT_EQ(set.attributeNames.size(), static_cast<size_t>(c.attribute + 1));
        EXPECT_EQ(set.instances[0]->getAttributeCount(), c.attribute + 1);
        EXPECT_EQ(set.attributeNames[static_cast<size_t>(c.attribute)], "flag");
        EXPECT_EQ(attr(set.instances[0], c.attribute).value.intVal, 101) << c.dataType;
        EXPECT_EQ(attr(set.instances[0], 2).value.longVal, at(DAY, 9, 30, 1));
        EXPECT_EQ(set.msgCount, 1);
    }
}

TEST(JitMessageFilling, AnExtraColumnOfAnotherTypeIsRefused) {
    QuotationBuffer buffer;
    // Built by hand, because the extra column must be a LONG, a type that Bound does not fill.
    buffer.names = {"symbol", "symbolSource", "timestamp", "lastPrice", "upLimitPrice", "downLimitPrice",
                    "totalBidQty", "totalOfferQty", "bidPrice", "bidQty", "offerPrice", "offerQty"};
    buffer.types = {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE,
                    DT_LONG,   DT_LONG,   static_cast<DATA_TYPE>(ARRAY_TYPE_BASE + DT_DOUBLE),
                    static_cast<DATA_TYPE>(ARRAY_TYPE_BASE + DT_LONG), static_cast<DATA_TYPE>(ARRAY_TYPE_BASE + DT_DOUBLE),
                    static_cast<DATA_TYPE>(ARRAY_TYPE_BASE + DT_LONG)};
    // Init looks each layout column up by name in this map, so every name needs its position here.
    for (size_t i = 0; i < buffer.names.size(); ++i) buffer.columnPositions[buffer.names[i]] = static_cast<int>(i);
    buffer.extraNames = {"big"};
    buffer.extraTypes = {DT_LONG};
    SnapshotJITMsgInstances set;
    set.init(buffer, false, "JITSnapshotMsg");
    // Init accepts the LONG extra and gives it position 12, after the twelve layout columns. The
    // refusal comes later, when the extra columns are set.
    EXPECT_EQ(set.columnOrder.size(), 13u);
    EXPECT_EQ(set.columnOrder[12], 12);
    ExtendQuotationBuf none;
    EXPECT_EQ(outcome([&] { set.setExtendColumns(none, 12, 0, 0); }),
              "[PLUGIN::BACKTEST] Invalid type extend column 12.");

    // With a layout column absent from the map, init fails in the map's own at(), whose libstdc++
    // text is what is expected. A fresh set is used because init on one already initialised keeps
    // its first class.
    buffer.columnPositions.erase("lastPrice");
    SnapshotJITMsgInstances missing;
    EXPECT_EQ(outcome([&] { missing.init(buffer, false, "JITSnapshotMsg"); }), "_Map_base::at");
}

TEST(JitMessageFilling, FuturesBarsAndSnapshots) {
    // Type 3 takes the bar path and type 1 the snapshot path; each has its own message set and
    // attribute order.
    for (const int dataType : {3, 1}) {
        BacktestConfig config = stockConfig(dataType);
        config.strategyGroup = Strategy::futures;
        SnapshotMode mode;
        QuotationBuffer buffer;
        // Must run before the table is built, which takes its column names and types from this
        // buffer.
        setFutureQuotationBuffer(dataType, mode, buffer);
        TableSP table = quotationTable(buffer.names, buffer.types, quotes(2, 50.0));
        buffer.checkQuotationValid(table, false, true);
        FutureQuotationSource source;
        source.setDataSource(config, mode, table, buffer);
        if (dataType == 3) {
            BarJITMsgInstances bars;
            bars.init(buffer, "JITBarMsg");
            bars.appendFutureBar(source, "B", 1, 1);
            const JITInstanceSP& m = bars.instances[0];
            EXPECT_EQ(text(m, 1), "XSHG") << "symbolSource";
            EXPECT_EQ(attr(m, 2).value.longVal, at(DAY, 9, 30, 1));
            EXPECT_EQ(attr(m, 3).value.intVal, DAY);
            // Row 1 of quotes(2, 50.0) has price 50 + 1, and the upper limit below is expected at
            // 1.1 times that price.
            EXPECT_DOUBLE_EQ(attr(m, 7).value.doubleVal, 51.0) << "close";
            EXPECT_EQ(attr(m, 8).value.longVal, 100) << "volume";
            EXPECT_DOUBLE_EQ(attr(m, 9).value.doubleVal, 51.0 * 1.1) << "upLimitPrice";
        } else {
            SnapshotJITMsgInstances snapshots;
            snapshots.init(buffer, false, "JITSnapshotMsg");
            snapshots.appendFutureSnapshot(source, "A", 0, 0);
            const JITInstanceSP& m = snapshots.instances[0];
            EXPECT_EQ(attr(m, 3).value.intVal, DAY);
            EXPECT_DOUBLE_EQ(attr(m, 4).value.doubleVal, 50.0) << "lastPrice";
            EXPECT_EQ(attr(m, 9).toConstantSP(false)->getForm(), DF_VECTOR) << "bidPrice";
            EXPECT_DOUBLE_EQ(attr(m, 13).value.doubleVal, source.cache.high[0]);
        }
    }
}
