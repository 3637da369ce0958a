// Table and dictionary helpers: appends, structure checks, dictionaries and symbol selections.
#include <gtest/gtest.h>

#include "backtest/EngineFunctions.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// The size is 0 and the count is only reserved capacity, so the appended values start at row 0.
// Creating the vector at full size would put default rows ahead of them.
VectorSP texts(DATA_TYPE type, std::vector<std::string> values) {
    VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(values.size()));
    v->appendString(values.data(), static_cast<int>(values.size()));
    return v;
}
VectorSP longs(std::vector<long long> values) {
    VectorSP v = Util::createVector(DT_LONG, 0, static_cast<INDEX>(values.size()));
    v->appendLong(values.data(), static_cast<int>(values.size()));
    return v;
}
// Symbol is column 0 and price column 1, an order that prices() relies on. The prices mostly serve
// as row labels, so a selection can be checked by the numbers it returns.
TableSP quotes(std::vector<std::string> symbols, std::vector<long long> prices, DATA_TYPE symbolType = DT_STRING) {
    return Util::createTable({"symbol", "price"}, {texts(symbolType, symbols), longs(prices)});
}
// Reads through the table interface, so it works alike for a plain table and for a selection made
// from one.
std::vector<long long> prices(const TableSP& t) {
    std::vector<long long> out;
    for (INDEX i = 0; i < t->rows(); ++i) out.push_back(t->getColumn(1)->getLong(i));
    return out;
}
// An empty result means that nothing was thrown. Exceptions of other types are not caught and fail
// the calling test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TableUtil, SymbolSelectionsAreViewsInOrder) {
    // Both text column types run through the same expectations, because the helpers have to answer
    // alike for either.
    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL}) {
        TableSP t = quotes({"b", "a", "b", "c", "b", "a"}, {1, 2, 3, 4, 5, 6}, type);
        SubTableSP bs = getSubTableFilterBySymbol(t, t->getColumn(0), "b");
        EXPECT_EQ(prices(bs), (std::vector<long long>{1, 3, 5}));
        // The selection points at the very table it was made from, so no rows were copied.
        EXPECT_EQ(bs->getSource().get(), t.get());
        EXPECT_EQ(getSubTableFilterBySymbol(t, t->getColumn(0), "bb")->rows(), 0);

        ConstantSP index;
        // One row per symbol, its last, with the newest first: a ends at price 6, b at 5 and c at
        // 4.
        SubTableSP last = filterTable(t, index, false);
        EXPECT_EQ(prices(last), (std::vector<long long>{6, 5, 4}));
        EXPECT_TRUE(index.isNull());
        // The index is handed out on request only: it stayed null with false, and with true it
        // holds one entry for each of the three symbols.
        filterTable(t, index, true);
        ASSERT_FALSE(index.isNull());
        EXPECT_EQ(index->size(), 3);

        TableSP previous;
        SubTableSP lastAgain = filterTableWithIndicator(t, index, false, previous);
        EXPECT_EQ(prices(lastAgain), (std::vector<long long>{6, 5, 4}));
        // The previous rows line up with the last rows position by position: a pairs 6 with 2, b
        // pairs 5 with 3, and c, having a single row, pairs 4 with itself. A caller can therefore
        // compare the two tables row by row.
        EXPECT_EQ(prices(previous), (std::vector<long long>{2, 3, 4})) << "third and second of b; c's only row twice";
    }
}

TEST(TableUtil, SelectionsCrossTheBlockBoundary) {
    std::vector<std::string> symbols;
    std::vector<long long> values;
    for (int i = 0; i < 2500; ++i) {
        symbols.push_back(i % 3 == 0 ? "x" : "y");
        values.push_back(i);
    }
    TableSP t = quotes(symbols, values);
    SubTableSP xs = getSubTableFilterBySymbol(t, t->getColumn(0), "x");
    // Multiples of 3 from 0 to 2499 number 2499 / 3 + 1 = 834, so the final x sits at index 833
    // with value 2499. The row before it, 2498, is the last y.
    EXPECT_EQ(xs->rows(), 834);
    EXPECT_EQ(xs->getColumn(1)->getLong(833), 2499);
    ConstantSP index;
    EXPECT_EQ(prices(filterTable(t, index, false)), (std::vector<long long>{2499, 2498}));
}

TEST(TableUtil, StructureChecks) {
    TableSP user = Util::createTable({"symbol", "acct", "qty"}, {texts(DT_STRING, {}), texts(DT_STRING, {}), longs({})});
    TableSP schema = Util::createTable({"symbol", "qty"}, {texts(DT_STRING, {}), longs({})});
    // With the flag set, the schema's two columns are checked against three in the user's table,
    // the extra one being expected in second place.
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(user, schema, "position", true); }), "")
        << "the account column the engine inserts is matched by its type only";
    // Rows are appended by position: a column of the right type under another name is refused.
    TableSP renamed = Util::createTable({"sym", "acct", "qty"}, {texts(DT_STRING, {}), texts(DT_STRING, {}), longs({})});
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(renamed, schema, "position", true); }),
              "[PLUGIN::BACKTEST] wrong table structure for position: its column 1 is sym where symbol is written; "
              "expected the columns symbol STRING, account STRING, qty LONG.");
    TableSP otherCase = Util::createTable({"SYMBOL", "acct", "QTY"}, {texts(DT_STRING, {}), texts(DT_STRING, {}), longs({})});
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(otherCase, schema, "position", true); }), "")
        << "names are compared case aside";
    // Without the flag no account column is allowed for, so three columns against two already fail
    // on the count.
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(user, schema, "position", false); }),
              "[PLUGIN::BACKTEST] wrong table structure for position: the table has 3 columns; expected the columns "
              "symbol STRING, qty LONG.");
    TableSP symbolAccount = Util::createTable({"symbol", "acct", "qty"}, {texts(DT_STRING, {}), texts(DT_SYMBOL, {}), longs({})});
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(symbolAccount, schema, "position", true); }),
              "[PLUGIN::BACKTEST] the first column must be STRING for position");
    // This table has two deviations, a SYMBOL account and a STRING qty. The qty mismatch is the
    // one reported, so it takes precedence over the account type. Columns are numbered from 1 in
    // the message.
    TableSP wrongQty = Util::createTable({"symbol", "acct", "qty"}, {texts(DT_STRING, {}), texts(DT_SYMBOL, {}), texts(DT_STRING, {})});
    EXPECT_EQ(errorOf([&] { checkRealtimeTableSchema(wrongQty, schema, "position", true); }),
              "[PLUGIN::BACKTEST] wrong table structure for position: its column 3 (qty) is STRING where qty is LONG; "
              "expected the columns symbol STRING, account STRING, qty LONG.");

    // This check goes by types and their number, without names. The match is exact: INT is refused
    // for a LONG column, and so is a list that is one type short.
    EXPECT_EQ(errorOf([&] { checkTableSchema(schema, {DT_STRING, DT_LONG}, "t"); }), "");
    EXPECT_EQ(errorOf([&] { checkTableSchema(schema, {DT_STRING, DT_INT}, "t"); }), "[PLUGIN::BACKTEST] wrong table structure for t");
    EXPECT_EQ(errorOf([&] { checkTableSchema(schema, {DT_STRING}, "t"); }), "[PLUGIN::BACKTEST] wrong table structure for t");
}

TEST(TableUtil, RealtimeAppends) {
    TableSP target = Util::createTable({"symbol", "account", "price"}, {texts(DT_STRING, {}), texts(DT_STRING, {}), longs({})});
    // The first call hands over a table and the second loose columns. In both the account name is
    // put between symbol and price and repeated for each new row, so rows 0 and 1 read "stock" and
    // row 2 reads "futures".
    appendRealtimeCols(target, {quotes({"a", "b"}, {1, 2})}, true, "stock");
    appendRealtimeCols(target, {texts(DT_STRING, {"c"}), longs({3})}, true, "futures");
    ASSERT_EQ(target->rows(), 3);
    EXPECT_EQ(target->getColumn(1)->getString(1), "stock");
    EXPECT_EQ(target->getColumn(1)->getString(2), "futures");
    EXPECT_EQ(target->getColumn(2)->getLong(2), 3);

    appendRealtimeTable(TableSP(), quotes({"a"}, {1}));  // no table set: dropped
    TableSP plain = quotes({}, {});
    appendRealtimeTable(plain, quotes({"a", "b"}, {1, 2}));
    EXPECT_EQ(plain->rows(), 2);
    // Three columns cannot go into a table of two. Only the start of the message is compared, as
    // the text after it is not fixed here.
    EXPECT_NE(errorOf([&] { appendTable(plain, target); }).find("[PLUGIN::BACKTEST] Append table failed: "), std::string::npos);
}

TEST(TableUtil, Dictionaries) {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    EXPECT_EQ(errorOf([&] { setDictionary(dict, {new String("a"), new String("b")}, {new Int(1)}); }),
              "[PLUGIN::BACKTEST] The sizes of dictionary keys and values are not consistent.");
    // The sizes are compared before anything is stored, so a refused call leaves the dictionary
    // empty and not half filled.
    EXPECT_EQ(dict->size(), 0);
    EXPECT_EQ(errorOf([&] { setDictionaryStr(dict, {"a"}, {}); }),
              "[PLUGIN::BACKTEST] The sizes of dictionary keys and values are not consistent.");
    setDictionaryStr(dict, {"a", "b"}, {"x", "y"});
    EXPECT_EQ(dict->getMember("b")->getString(), "y");

    DictionarySP copy = deppcopyDictionary(dict);
    // The value is changed in place. A shallow copy would share it, and the original would then
    // read "changed" too.
    copy->getMember("a")->setString("changed");
    EXPECT_EQ(dict->getMember("a")->getString(), "x");

    // Rows are keyed by symbol and a later row replaces an earlier one: a appears with 1 and then
    // 3, which leaves two entries and price 3. Each entry is itself a dictionary from column name
    // to value.
    ConstantSP rows = parseTableMsgToDict(quotes({"a", "b", "a"}, {1, 2, 3}));
    EXPECT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->getMember(std::string("a"))->getMember(std::string("price"))->getLong(), 3);
    // A null table gives a void and a table without rows an empty dictionary, so callers can tell
    // the two apart.
    EXPECT_EQ(parseTableMsgToDict(TableSP())->getType(), DT_VOID);
    EXPECT_EQ(parseTableMsgToDict(quotes({}, {}))->size(), 0);

    TableSP t = quotes({"a"}, {1});
    std::vector<ConstantSP> cols = splitTableCols(t);
    // The columns are the table's own objects, not copies, so a write through one of them changes
    // the table.
    EXPECT_EQ(cols[1].get(), t->getColumn(1).get());
}

TEST(TableUtil, CallsOfTheEmptyJitPlaceholderGiveNothing) {
    SessionSP session = HalcyraLib::createSession();
    // The function is defined in the session whose heap is passed below, since callServerFunc
    // looks it up by name.
    session->defineFunction(new JITEmptyFunctionDef("emptyJIT"));
    std::vector<ConstantSP> args;
    ConstantSP result = callServerFunc(session->getHeap(), "emptyJIT", args);
    EXPECT_EQ(result->getType(), DT_VOID);
}
