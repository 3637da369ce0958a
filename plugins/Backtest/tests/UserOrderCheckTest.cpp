/*
 * Checks how a user's order message is validated before it is used. selectOrderLayout picks the
 * expected fields from the order type, two flags and the strategy group; checkUserOrderInfo then
 * holds a tuple or table against that layout, returns the fields by position and reports the
 * number of orders through length. Small builders make the messages, and outcome reduces each call
 * to "ok" or the exception's text, so the tests compare error messages word for word.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BacktestTestValues.h"
#include "backtest/UserOrderCheck.h"
#include "hcx/ScalarFactory.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

// The vector is created at full size and filled by position. Being an AnyVector, it lets each
// field keep its own type and form, so scalars and vectors can be mixed in one message.
ConstantSP tuple(const std::vector<ConstantSP>& items) {
    ConstantSP v = new AnyVector(static_cast<INDEX>(items.size()), static_cast<INDEX>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) v->set(static_cast<INDEX>(i), items[i]);
    return v;
}
ConstantSP stamp() { return new Timestamp(1700000000000LL); }
ConstantSP longs(std::initializer_list<long long> values) {
    ConstantSP v = Util::createVector(DT_LONG, static_cast<INDEX>(values.size()));
    INDEX i = 0;
    for (long long x : values) v->setLong(i++, x);
    return v;
}

// An empty value that still has a type, unlike null(), whose category is NOTHING. The two take
// different paths: a typed empty code is refused for its value, while an untyped null may first be
// replaced by a default or refused for its category.
ConstantSP nullOf(DATA_TYPE type) {
    ConstantSP v = Util::createConstant(type);
    v->setNull();
    return v;
}
// NULL_INT may appear among the values and makes that one element empty, which is how a single
// missing direction is placed in a batch.
ConstantSP ints(std::initializer_list<int> values) {
    ConstantSP v = Util::createVector(DT_INT, static_cast<INDEX>(values.size()));
    INDEX i = 0;
    for (int x : values) v->setInt(i++, x);
    return v;
}
ConstantSP strs(std::initializer_list<const char*> values) {
    ConstantSP v = Util::createVector(DT_STRING, static_cast<INDEX>(values.size()));
    INDEX i = 0;
    for (const char* x : values) v->setString(i++, x);
    return v;
}
// All elements hold the same instant, since the tests need only a time column of matching length.
ConstantSP stamps(INDEX n) {
    ConstantSP v = Util::createVector(DT_TIMESTAMP, n);
    for (INDEX i = 0; i < n; ++i) v->setLong(i, 1700000000000LL);
    return v;
}
// Nulls and NaNs share this text, so only the field name varies between cases.
std::string emptyCode(const char* field) {
    return std::string("[PLUGIN::BACKTEST] The order field ") + field + " is empty (a null or a NaN); it takes a code.";
}

// Discards the returned fields and keeps the outcome text and length. A test that needs the fields
// has to call checkUserOrderInfo itself.
std::string check(const OrderLayout& layout, const ConstantSP& msg, int& length,
                  const std::unordered_map<int, ConstantSP>& defaults = {}) {
    return outcome([&] { checkUserOrderInfo(msg, layout.message, layout.fields, layout.categories, defaults, {}, length); });
}

// `tbl` with the cell of column `column`, row `row` set to `value`.
ConstantSP withCell(const TableSP& tbl, int column, INDEX row, const ConstantSP& value) {
    // Changes the table that was passed in and returns the same one, so the call can stand inside
    // a case's initializer. Both positions count from zero: column 5, row 1 is the second order's
    // direction.
    tbl->getColumn(column)->set(row, value);
    return tbl;
}

// Column numbers in messages count from zero, so column 3 is the price, the fourth field.
const std::string categoryOfPrice =
    "[PLUGIN::BACKTEST] Invalid type of column 3 in user order info, should be a DOUBLE or FLOAT, but the real "
    "type is INT.";
const std::string lengthMessage = "[PLUGIN::BACKTEST] Invalid user order info, all fields should have the same length.";

TEST(UserOrderCheck, StockMessages) {
    const OrderLayout stockLayout = selectOrderLayout(0, false, false, Strategy::stock);
    struct Case {
        const char* name;
        ConstantSP msg;
        // Either "ok" or the full exception text. The layout's own message is expected when the
        // shape is wrong, as with a bare scalar or a table of seven columns instead of six.
        std::string expected;
        // Compared only in the "ok" cases; the zeros beside error texts are placeholders.
        int length;
    };
    // An INT price passes in a tuple but not in a table column. A quantity vector of three beside
    // scalars gives lengths 3 and 1, which clash; when the order type is also text, the length
    // message still wins, so lengths are checked before categories. An integer field accepts a
    // DOUBLE only if it is whole: 1 passes, 2.5 does not. 1e19 is whole but above the 64-bit
    // maximum of about 9.22e18, so it gets the range message instead of being converted.
    const std::vector<Case> cases = {
        {"tuple with an INT price", tuple({str("A"), stamp(), i32(1), i32(10), i64(100), i32(1)}), "ok", 1},
        {"table with an INT price",
         table({"symbol", "timestamp", "orderType", "price", "qty", "direction"},
               {DT_SYMBOL, DT_TIMESTAMP, DT_INT, DT_INT, DT_LONG, DT_INT}, 2),
         categoryOfPrice, 0},
        {"table with a DOUBLE price",
         table({"symbol", "timestamp", "orderType", "price", "qty", "direction"},
               {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT}, 2),
         "ok", 2},
        // A DOUBLE column of an integer field is taken as the tuple takes its float: whole numbers only.
        {"table with a whole DOUBLE direction",
         table({"symbol", "timestamp", "orderType", "price", "qty", "direction"},
               {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE}, 2),
         "ok", 2},
        {"table with a DOUBLE direction of 2.5", withCell(table({"symbol", "timestamp", "orderType", "price", "qty", "direction"},
                                                               {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE}, 2),
                                                         5, 1, f64(2.5)),
         "[PLUGIN::BACKTEST] The order field direction takes whole numbers, but it is 2.5.", 0},
        {"empty table", table({"a", "b", "c", "d", "e", "f"}, {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT}),
         "ok", 0},
        {"seven columns", table({"a", "b", "c", "d", "e", "f", "g"},
                                {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_INT}),
         stockLayout.message, 0},
        {"scalar and vector mixed", tuple({str("A"), stamp(), i32(1), f64(10), longs({1, 2, 3}), i32(1)}), lengthMessage, 0},
        {"length before category",
         tuple({str("A"), stamp(), str("x"), f64(10), longs({1, 2, 3}), i32(1)}), lengthMessage, 0},
        // An untyped null (Python's None) in a number field is that field's empty value, as in a column
        // of several orders; in a text field it has none.
        {"untyped null in a code field", tuple({str("A"), stamp(), null(), f64(10), i64(1), i32(1)}),
         emptyCode("orderType"), 0},
        {"untyped null as the price", tuple({str("A"), stamp(), i32(5), null(), i64(1), i32(1)}), "ok", 1},
        {"untyped null as the symbol", tuple({null(), stamp(), i32(5), f64(10), i64(1), i32(1)}),
         "[PLUGIN::BACKTEST] Invalid type of column 0 in user order info, should be a STRING or SYMBOL, but it is "
         "empty.",
         0},
        {"not a message", i32(1), stockLayout.message, 0},
        {"tuple with a whole DOUBLE direction", tuple({str("A"), stamp(), i32(5), f64(10), i64(100), f64(1)}), "ok", 1},
        {"tuple with a DOUBLE direction of 2.5", tuple({str("A"), stamp(), i32(5), f64(10), i64(100), f64(2.5)}),
         "[PLUGIN::BACKTEST] The order field direction takes whole numbers, but it is 2.5.", 0},
        {"tuple with a DOUBLE quantity of 100.5", tuple({str("A"), stamp(), i32(5), f64(10), f64(100.5), i32(1)}),
         "[PLUGIN::BACKTEST] The order field orderQty takes whole numbers, but it is 100.5.", 0},
        {"tuple with a quantity beyond 64 bits", tuple({str("A"), stamp(), i32(5), f64(10), f64(1e19), i32(1)}),
         "[PLUGIN::BACKTEST] The value 1e+19 of the order field orderQty is outside the range of LONG; DOUBLE holds it.",
         0},
        {"tuple with a direction beyond 64 bits", tuple({str("A"), stamp(), i32(5), f64(10), i64(100), f64(-1e19)}),
         "[PLUGIN::BACKTEST] The value -1e+19 of the order field direction is outside the range of INT; DOUBLE holds "
         "it.",
         0},
        {"tuple with an empty INT direction", tuple({str("A"), stamp(), i32(5), f64(10), i64(100), nullOf(DT_INT)}),
         emptyCode("direction"), 0},
        {"tuple with a NaN direction", tuple({str("A"), stamp(), i32(5), f64(10), i64(100), f64(std::nan(""))}),
         emptyCode("direction"), 0},
        {"tuple with an empty CHAR order type", tuple({str("A"), stamp(), nullOf(DT_CHAR), f64(10), i64(100), i32(1)}),
         emptyCode("orderType"), 0},
        {"vectors with one empty direction",
         tuple({strs({"A", "B"}), stamps(2), ints({5, 5}), doubles({10, 10}), longs({100, 100}), ints({1, NULL_INT})}),
         emptyCode("direction"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1 so that an untouched length cannot pass for the 0 that a valid empty table
        // reports.
        int length = -1;
        EXPECT_EQ(check(stockLayout, c.msg, length), c.expected);
        if (c.expected == "ok") EXPECT_EQ(length, c.length);
    }
}

TEST(UserOrderCheck, BondOrderIdDefaultsOnlyForUntypedNull) {
    const OrderLayout bondLayout = selectOrderLayout(0, false, false, Strategy::bond);
    // The key is the field's position in the message: 9 is the order id in the bond layout. No
    // other field has a default here.
    std::unordered_map<int, ConstantSP> defaults = {{9, i32(0)}};
    // Fixes positions 0 to 8 and leaves the order id (9) and the channel (10) to the caller.
    auto bondTuple = [](const ConstantSP& orderId, const ConstantSP& channel) {
        return tuple({str("B"), stamp(), i32(1), i32(2), f64(100), i64(10), f64(101), i64(10), i32(1), orderId, channel});
    };
    int length = -1;
    ConstantSP msg = bondTuple(null(), str("c"));
    std::unordered_map<int, ConstantSP> fields;
    EXPECT_EQ(outcome([&] {
                  fields = checkUserOrderInfo(msg, bondLayout.message, bondLayout.fields, bondLayout.categories, defaults,
                                              {}, length);
              }),
              "ok");
    ASSERT_EQ(fields.size(), 11u);
    // The replacement keeps the default's own type, INT, although a caller may also send a LONG
    // id, as the last check does.
    EXPECT_EQ(fields.at(static_cast<int>(OrderEnum::orderId))->getType(), DT_INT);
    EXPECT_EQ(fields.at(static_cast<int>(OrderEnum::orderId))->getInt(), 0);
    // The default goes into the returned map only, so the caller's message still holds its untyped
    // null afterwards.
    EXPECT_EQ(msg->get(9)->getCategory(), NOTHING);  // the message itself is not changed
    // The id is present this time, so the default plays no part. The channel is a text field
    // without a default, and an untyped null there is an error.
    EXPECT_EQ(check(bondLayout, bondTuple(i64(5), null()), length, defaults),
              "[PLUGIN::BACKTEST] Invalid type of column 10 in user order info, should be a STRING or SYMBOL, but "
              "it is empty.");
}

TEST(UserOrderCheck, LayoutChoice) {
    struct Case {
        const char* name;
        int orderType;
        bool subEngine;
        bool jit;
        Strategy group;
        // The number of fields stands for the chosen layout. The two layouts of 12 fields are
        // therefore not told apart by this test.
        size_t fields;
    };
    // The strategy group decides only when nothing more specific applies: stock has 6 fields, but
    // 12 with order type 5. Order type 8 also goes before the sub-engine flag, giving 13 fields
    // where the multi-asset case gives 12.
    const std::vector<Case> cases = {
        {"stock", 0, false, false, Strategy::stock, 6},
        {"credit account", 0, false, false, Strategy::securityCreditAccount, 6},
        {"option", 0, false, false, Strategy::option, 9},
        {"bond", 0, false, false, Strategy::bond, 11},
        {"algorithm order", 5, false, false, Strategy::stock, 12},
        {"multi-asset account", 0, true, false, Strategy::futures, 12},
        {"bilateral quote", 8, true, false, Strategy::bond, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectOrderLayout(c.orderType, c.subEngine, c.jit, c.group).fields.size(), c.fields);
    }
    // The JIT flag alone makes a bilateral quote fail, with an exception rather than another
    // layout.
    EXPECT_EQ(outcome([] { selectOrderLayout(8, false, true, Strategy::bond); }),
              "[PLUGIN::BACKTEST] Not support bilateral order in JIT mode yet.");
    // Outside the sub-engine this group has no layout of its own, and the choice throws instead of
    // falling back to the stock fields.
    EXPECT_EQ(outcome([] { selectOrderLayout(0, false, false, Strategy::cryptocurrency); }),
              "[PLUGIN::BACKTEST] Invalid strategy group during extract user order info.");
}

}  // namespace
