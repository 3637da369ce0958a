// The quotation handler: message texts into rows, refusals, and the table and dictionary views
// with and without indicator values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/QuotationHandler.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// The tick layout the stock backtest gives its tick handlers.
TableSP tickSchema() {
    // The tests lean on these positions: symbol is column 0, sourceType is 3, orderType is 4 and
    // seqNum is 11. Twelve columns also means that joined indicator columns start at index 12, and
    // that 12 is the first index setSchema has to refuse. The table has no rows, since it is
    // passed as a layout.
    return TableSP(Util::createTable({"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price", "qty",
                                      "buyNo", "sellNo", "direction", "channelNo", "seqNum"},
                                     std::vector<int>{DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG,
                                                      DT_LONG, DT_LONG, DT_INT, DT_INT, DT_LONG},
                                     0, 0));
}

// A snapshot-like layout with array cells and a few other cell types.
TableSP snapshotSchema() {
    // Adding ARRAY_TYPE_BASE to an element type makes a column whose cells are lists, here
    // bidPrice and bidQty. In a message, commas split the nine fields and '|' splits the values
    // inside one array field, so "10.4|10.3" is a single field.
    return TableSP(Util::createTable({"symbol", "symbolSource", "timestamp", "lastPrice", "bidPrice", "bidQty", "flag",
                                      "day", "tag"},
                                     std::vector<int>{DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DOUBLE,
                                                      DT_DOUBLE + ARRAY_TYPE_BASE, DT_LONG + ARRAY_TYPE_BASE, DT_BOOL,
                                                      DT_DATE, DT_SYMBOL},
                                     0, 0));
}

std::string tick(const std::string& symbol, int kind, const std::string& time, double price, long long seq) {
    // The fields follow tickSchema() one for one, so a change there needs the same change here.
    // tick("a", 0, "09:30:00.000", 10, 1) gives
    // "a,XSHG,2024.01.02T09:30:00.000,0,2,10.000000,100,1,2,1,7,1". The kind lands in column 3 and
    // seq in the last column, by which the tests tell rows apart.
    return symbol + ",XSHG,2024.01.02T" + time + "," + std::to_string(kind) + ",2," + std::to_string(price) +
           ",100,1,2,1,7," + std::to_string(seq);
}

// The numbers are column indexes into tickSchema(): 0 is read back through getSymbolColumn() and 3
// through getKindColumn(), while 4 is orderType in this layout.
void setTicks(QuotationHandler& handler) { handler.setSchema(nullptr, tickSchema(), 0, 3, 4); }

// Builds an indicator output as the views expect it: the key column first, then one DOUBLE column
// called name. The tests pass one row per message in message order, so a symbol with two messages
// appears twice in keys.
TableSP indicators(const std::vector<std::string>& keys, const std::string& name, const std::vector<double>& values) {
    VectorSP keyColumn(Util::createVector(DT_STRING, 0, 0));
    keyColumn->appendString(keys.data(), static_cast<int>(keys.size()));
    VectorSP valueColumn(Util::createVector(DT_DOUBLE, 0, 0));
    valueColumn->appendDouble(values.data(), static_cast<int>(values.size()));
    return TableSP(Util::createTable({"symbol", name}, {keyColumn, valueColumn}));
}

ConstantSP member(const ConstantSP& dict, const std::string& key) {
    // The cast is unchecked, so dict must really hold a Dictionary. Calls nest for a dictionary of
    // dictionaries: member(member(last, "b"), "seqNum") is one cell of b's row.
    return static_cast<Dictionary&>(*dict).getMember(key);
}

std::vector<std::string> keysOf(const ConstantSP& dict) {
    // The keys are kept in the order the dictionary returns them and are not sorted, because the
    // tests compare that order as well.
    ConstantSP keys = dict->keys();
    std::vector<std::string> out;
    for (INDEX i = 0; i < keys->size(); ++i) out.push_back(keys->getString(i));
    return out;
}

TEST(QuotationHandler, ParsesEveryCellOfARow) {
    QuotationHandler handler;
    handler.setSchema(nullptr, snapshotSchema(), 0, 3, 4);
    handler.appendCombineQuotation("600000.XSHG,XSHG,2024.01.02T09:30:00.123,10.5,10.4|10.3,100|200,true,2024.01.02,a");
    // Eight commas make nine fields, so the count matches the schema and the row is accepted
    // although just the symbol is filled.
    handler.appendCombineQuotation("000001.XSHE,,,,,,,,");
    TableSP table = handler.getTable();
    ASSERT_EQ(table->size(), 2);
    EXPECT_EQ(table->getColumnName(4), "bidPrice");
    EXPECT_EQ(table->getColumnType(4), DT_DOUBLE + ARRAY_TYPE_BASE);
    // 1704187800123 is 2024.01.02T09:30:00.123 in milliseconds since 1970.01.01, with no time zone
    // shift applied.
    EXPECT_EQ(table->get(2, 0)->getLong(), 1704187800123LL);
    EXPECT_DOUBLE_EQ(table->get(3, 0)->getDouble(), 10.5);
    // An array cell prints as a bracketed list, so comparing the text checks the number of values,
    // their order and their content at once.
    EXPECT_EQ(table->get(4, 0)->getString(), "[10.4,10.3]");
    EXPECT_EQ(table->get(5, 0)->getString(), "[100,200]");
    EXPECT_TRUE(table->get(6, 0)->getBool());
    EXPECT_EQ(table->get(7, 0)->getString(), "2024.01.02");
    EXPECT_EQ(table->get(8, 0)->getString(), "a");
    EXPECT_EQ(table->getColumnType(8), DT_SYMBOL);
    // Empty fields are nulls; an empty array cell is an empty row.
    for (INDEX column : {1, 2, 3, 6, 7, 8}) EXPECT_TRUE(table->get(column, 1)->isNull()) << column;
    // For an array column the test is the cell's length and not isNull(), because an empty field
    // there stands for a list of no values.
    EXPECT_EQ(table->get(4, 1)->size(), 0);
    EXPECT_EQ(table->get(5, 1)->size(), 0);
}

TEST(QuotationHandler, RefusesMalformedTextsAndKeepsEarlierRows) {
    struct Case {
        const char* what;
        std::string text;
    };
    // A valid row of the snapshot layout, used before and after each refused text and as the base
    // of the "too many fields" case.
    const std::string good = "600000.XSHG,XSHG,2024.01.02T09:30:00.000,10.5,10.4|10.3,100|200,true,2024.01.02,a";
    // Each case breaks one rule and leaves the other fields valid, so a refusal can be traced to
    // that rule. Some look plausible: "nan" is a number to many parsers, 1704187800000 is the
    // right instant but not written as a time, 1.5 is a number but bidQty holds LONGs, and
    // February 30 has a valid shape but is no calendar day.
    const std::vector<Case> cases = {
        {"too few fields", "600000.XSHG,XSHG,2024.01.02T09:30:00.000,10.5,10.4,100,true,2024.01.02"},
        {"too many fields", good + ",x"},
        {"number with text", "s,XSHG,2024.01.02T09:30:00.000,10.5x,1,1,true,2024.01.02,a"},
        {"not a number", "s,XSHG,2024.01.02T09:30:00.000,nan,1,1,true,2024.01.02,a"},
        {"bad timestamp", "s,XSHG,2024.13.02T09:30:00.000,1,1,1,true,2024.01.02,a"},
        {"timestamp as a count", "s,XSHG,1704187800000,1,1,1,true,2024.01.02,a"},
        {"empty array value", "s,XSHG,2024.01.02T09:30:00.000,1,1||2,1,true,2024.01.02,a"},
        {"array value out of type", "s,XSHG,2024.01.02T09:30:00.000,1,1,1.5,true,2024.01.02,a"},
        {"bad bool", "s,XSHG,2024.01.02T09:30:00.000,1,1,1,yes,2024.01.02,a"},
        {"bad date", "s,XSHG,2024.01.02T09:30:00.000,1,1,1,true,2024.02.30,a"},
        {"empty text", ""},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps the row counts below independent of how earlier cases
        // went.
        QuotationHandler handler;
        handler.setSchema(nullptr, snapshotSchema(), 0, 3, 4);
        handler.appendCombineQuotation(good);
        try {
            handler.appendCombineQuotation(c.text);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const RuntimeException& e) {
            // The message repeats the whole refused text, so the comparison is exact; for the
            // empty text it ends right after the colon and space.
            EXPECT_EQ(std::string(e.what()), "Invalid quotation message: " + c.text) << c.what;
        }
        // The refused text left nothing behind: the next good one lines up with the first.
        handler.appendCombineQuotation(good);
        TableSP table = handler.getTable();
        ASSERT_EQ(table->size(), 2) << c.what;
        // Compares the two good rows cell by cell. "bad date" fails at column 7, after seven
        // fields that were fine; had those stayed in their columns, row 1 would start with "s"
        // instead of "600000.XSHG".
        for (INDEX column = 0; column < table->columns(); ++column)
            EXPECT_EQ(table->get(column, 1)->getString(), table->get(column, 0)->getString()) << c.what << " " << column;
    }
}

TEST(QuotationHandler, IntegerCellsOutsideTheirTypeAreRefused) {
    QuotationHandler handler;
    handler.setSchema(nullptr, tickSchema(), 0, 3, 4);
    // 2147483648 is one more than the largest 32-bit INT and stands in sourceType, an INT column.
    // It must be refused and not wrapped to a negative number.
    EXPECT_THROW(handler.appendCombineQuotation("s,XSHG,2024.01.02T09:30:00.000,2147483648,2,1,1,1,2,1,7,1"),
                 RuntimeException);
    // Here 1.5 stands in qty, a LONG column, and must be refused and not cut to 1.
    EXPECT_THROW(handler.appendCombineQuotation("s,XSHG,2024.01.02T09:30:00.000,0,2,1,1.5,1,2,1,7,1"), RuntimeException);
    EXPECT_EQ(handler.size(), 0);
}

TEST(QuotationHandler, SchemaRefusals) {
    QuotationHandler handler;
    // Without a schema there is no layout to parse into or to return, so both calls throw and
    // neither gives back an empty result.
    EXPECT_THROW(handler.appendCombineQuotation("a"), RuntimeException);
    EXPECT_THROW(handler.getTable(), RuntimeException);
    // The indexes passed with this table are valid, so it is the BLOB column type that gets
    // refused.
    TableSP blob(Util::createTable({"symbol", "data"}, std::vector<int>{DT_STRING, DT_BLOB}, 0, 0));
    EXPECT_THROW(handler.setSchema(nullptr, blob, 0, 0, 0), RuntimeException);
    EXPECT_THROW(handler.setSchema(nullptr, tickSchema(), 2, 3, 4), RuntimeException);  // symbol not a text
    // The layout has columns 0 to 11, so 12 is the first index out of range.
    EXPECT_THROW(handler.setSchema(nullptr, tickSchema(), 0, 12, 4), RuntimeException);
    EXPECT_THROW(handler.setSchema(nullptr, TableSP(), 0, 0, 0), RuntimeException);
    // A refused setSchema leaves nothing half set: after four refusals the handler still reports
    // that it has no schema.
    EXPECT_FALSE(handler.hasSchema());
}

TEST(QuotationHandler, TableHoldsTheRowsSinceClear) {
    QuotationHandler handler;
    setTicks(handler);
    // With a schema but no messages the table has its twelve columns and zero rows, so a caller
    // can read the layout before data arrives.
    TableSP empty = handler.getTable();
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->columns(), 12);
    handler.appendCombineQuotation(tick("a", 0, "09:30:00.000", 10, 1));
    // This table is kept across clear() to show that clearing the handler does not empty a table
    // it gave out earlier.
    TableSP held = handler.getTable();
    EXPECT_EQ(held->size(), 1);
    handler.clear();
    EXPECT_EQ(handler.size(), 0);
    EXPECT_EQ(handler.getTable()->size(), 0);
    EXPECT_EQ(held->size(), 1);  // a table handed out stays whole
    handler.appendCombineQuotation(tick("b", 1, "09:30:01.000", 11, 2));
    EXPECT_EQ(handler.getTable()->get(0, 0)->getString(), "b");
    EXPECT_EQ(handler.getSymbolColumn(), 0);
    EXPECT_EQ(handler.getKindColumn(), 3);
}

TEST(QuotationHandler, DictionaryViewsKeySymbolsInOrderOfFirstMessage) {
    QuotationHandler handler;
    setTicks(handler);
    // Both dictionary views are empty before the first message; they neither throw nor return
    // null.
    EXPECT_EQ(handler.getDict()->size(), 0);
    EXPECT_EQ(handler.getTickDict()->size(), 0);
    handler.appendCombineQuotation(tick("b", 0, "09:30:00.000", 10, 1));
    handler.appendCombineQuotation(tick("a", 1, "09:30:00.000", 20, 2));
    // The second message for b comes after a's. The key order stays b, a because a symbol's place
    // is fixed by its first message, while the last-row view moves on to this row.
    handler.appendCombineQuotation(tick("b", 1, "09:30:00.000", 11, 3));

    ConstantSP last = handler.getDict();
    EXPECT_EQ(keysOf(last), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(member(member(last, "b"), "seqNum")->getLong(), 3);  // the symbol's last row
    EXPECT_EQ(member(member(last, "a"), "price")->getDouble(), 20);

    ConstantSP ticks = handler.getTickDict();
    EXPECT_EQ(keysOf(ticks), (std::vector<std::string>{"b", "a"}));
    // getTickDict maps a symbol to a table of all its rows, where getDict maps it to the fields of
    // its last row. The two rows of b carry seqNum 1 and 3 in arrival order.
    ConstantSP b = member(ticks, "b");
    ASSERT_TRUE(b->isTable());
    ASSERT_EQ(b->size(), 2);
    EXPECT_EQ(static_cast<Table&>(*b).getColumn("seqNum")->getString(), "[1,3]");
    EXPECT_EQ(member(ticks, "a")->size(), 1);
}

TEST(QuotationHandler, IndicatorJoinsAddTheOutputColumnsButTheFirst) {
    QuotationHandler handler;
    setTicks(handler);
    handler.appendCombineQuotation(tick("b", 0, "09:30:00.000", 10, 1));
    handler.appendCombineQuotation(tick("a", 1, "09:30:00.000", 20, 2));
    handler.appendCombineQuotation(tick("b", 1, "09:30:00.000", 11, 3));
    // One row for each of the three messages, in the same order. The first column repeats the
    // symbol, which the messages already hold, so it is left out of the join and 12 columns become
    // 13.
    TableSP output = indicators({"b", "a", "b"}, "vwap", {1.5, 2.5, 3.5});

    TableSP table(handler.getTickTableWithIndicator(output));
    ASSERT_EQ(table->columns(), 13);
    EXPECT_EQ(table->getColumn("vwap")->getString(), "[1.5,2.5,3.5]");
    EXPECT_EQ(handler.getSnapshotBarTableWithIndicator(output)->columns(), 13);
    // If the joined table shared its vwap column with the output, the size check after this clear
    // would find 0 instead of 3.
    output->clear();  // the engine clears its outputs after each delivery
    EXPECT_EQ(table->getColumn("vwap")->size(), 3);

    // Built again because the clear above emptied it; an output with no rows would not match the
    // three messages.
    output = indicators({"b", "a", "b"}, "vwap", {1.5, 2.5, 3.5});
    ConstantSP ticks = handler.getTickDictWithIndicator(output);
    // Symbol b owns messages 1 and 3, so its table takes output rows 1 and 3, the values 1.5 and
    // 3.5. The bar view below keeps the last row per symbol: 3.5 for b and 2.5 for a.
    EXPECT_EQ(static_cast<Table&>(*member(ticks, "b")).getColumn("vwap")->getString(), "[1.5,3.5]");
    ConstantSP bars = handler.getSnapshotBarDictWithIndicator(output);
    EXPECT_EQ(member(member(bars, "b"), "vwap")->getDouble(), 3.5);
    EXPECT_EQ(member(member(bars, "a"), "vwap")->getDouble(), 2.5);

    // One output row for three messages cannot be matched up, so the join throws and does not pad
    // with nulls. A null output is refused too, unlike in the entrust and trade view, where it
    // stands for a kind without indicators.
    TableSP shorter = indicators({"b"}, "vwap", {1.5});
    EXPECT_THROW(handler.getTickTableWithIndicator(shorter), RuntimeException);
    EXPECT_THROW(handler.getSnapshotBarDictWithIndicator(TableSP()), RuntimeException);
}

TEST(QuotationHandler, EntrustAndTradeMessagesTakeTheirOwnIndicatorRows) {
    QuotationHandler handler;
    setTicks(handler);
    // kinds: entrust, trade, entrust, entrust, trade
    handler.appendCombineQuotation(tick("a", 0, "09:30:00.000", 10, 1));
    handler.appendCombineQuotation(tick("a", 1, "09:30:00.000", 10, 2));
    handler.appendCombineQuotation(tick("b", 0, "09:30:00.000", 20, 3));
    handler.appendCombineQuotation(tick("a", 0, "09:30:00.000", 10, 4));
    handler.appendCombineQuotation(tick("b", 1, "09:30:00.000", 20, 5));

    struct Case {
        const char* what;
        TableSP entrust, trade;
        std::vector<std::string> columns;  // extra columns
        std::string aShared, bShared;      // the "x" column of each symbol's table
    };
    // Entrust rows go to the messages of kind 0 (the 1st, 3rd and 4th), trade rows to those of
    // kind 1 (the 2nd and 5th). So x = 1, 2, 3 and 10, 20 spread over the messages as 1, 10, 2, 3,
    // 20. Symbol a has messages 1, 2 and 4, giving [1,10,3]; b has 3 and 5, giving [2,20]. A kind
    // without its own value gets a null, printed as nothing between the commas.
    const std::vector<Case> cases = {
        {"both kinds, one shared column", indicators({"a", "b", "a"}, "x", {1, 2, 3}), indicators({"a", "b"}, "x", {10, 20}),
         {"x"}, "[1,10,3]", "[2,20]"},
        {"entrust only", indicators({"a", "b", "a"}, "x", {1, 2, 3}), TableSP(), {"x"}, "[1,,3]", "[2,]"},
        {"trade only", TableSP(), indicators({"a", "b"}, "x", {10, 20}), {"x"}, "[,10,]", "[,20]"},
        {"neither", TableSP(), TableSP(), {}, "", ""},
        {"columns of their own", indicators({"a", "b", "a"}, "x", {1, 2, 3}), indicators({"a", "b"}, "y", {10, 20}),
         {"x", "y"}, "[1,,3]", "[2,]"},
    };
    for (const Case& c : cases) {
        ConstantSP dict = handler.getEntrustTradeDictWithIndicator(c.entrust, c.trade);
        // The pointer that member() returns ends with this line, so the references depend on dict
        // holding the tables; dict has to stay in scope while a and b are used.
        Table& a = static_cast<Table&>(*member(dict, "a"));
        Table& b = static_cast<Table&>(*member(dict, "b"));
        ASSERT_EQ(a.columns(), 12 + static_cast<INDEX>(c.columns.size())) << c.what;
        // Extra columns follow the twelve of the schema, the entrust output's before the trade
        // output's. A name found in both appears once.
        for (size_t i = 0; i < c.columns.size(); ++i) EXPECT_EQ(a.getColumnName(12 + i), c.columns[i]) << c.what;
        EXPECT_EQ(a.getColumn("seqNum")->getString(), "[1,2,4]") << c.what;
        // With neither output there is no "x" column to look up.
        if (c.columns.empty()) continue;
        EXPECT_EQ(a.getColumn("x")->getString(), c.aShared) << c.what;
        EXPECT_EQ(b.getColumn("x")->getString(), c.bShared) << c.what;
    }
    // Each output is checked against the messages of its own kind: one row for three entrust
    // messages is too few, and three rows for two trade messages is too many.
    EXPECT_THROW(handler.getEntrustTradeDictWithIndicator(indicators({"a"}, "x", {1}), TableSP()), RuntimeException);
    EXPECT_THROW(handler.getEntrustTradeDictWithIndicator(TableSP(), indicators({"a", "b", "c"}, "x", {1, 2, 3})),
                 RuntimeException);
}

}  // namespace
