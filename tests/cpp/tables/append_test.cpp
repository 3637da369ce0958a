// The table append: every accepted form of rows, numeric conversion, and the reasons of refusals,
// which leave the table unchanged.
#include <gtest/gtest.h>

#include <functional>

#include "containers/ContainerTestValues.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/DecimalScalar.h"
#include "hcx/SubTable.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

using namespace hcx;
using namespace containertest;

namespace {

// Starts with no rows, so a test can compare the table's size directly with the number of rows it
// appended. The three types give one text column, one 32-bit integer column and one floating
// column, which is enough to reach both the converting and the refusing paths of append.
TableSP target() { return Util::createTable({"sym", "qty", "px"}, std::vector<int>{DT_SYMBOL, DT_INT, DT_DOUBLE}, 0, 4); }

// The values are matched to target()'s columns by position: sym, qty, px. The parameters are smart
// pointers, so the raw results of new in the case tables turn into owning handles at the call and
// need no delete.
std::vector<ConstantSP> row(ConstantSP a, ConstantSP b, ConstantSP c) { return {a, b, c}; }

}  // namespace

// Runs each shape of input against a fresh target() table and checks the reported count, the size,
// the two columns sym and qty, and the type of qty. The px values have to be accepted, but their
// contents are not compared here.
TEST(TableAppend, AcceptedForms) {
    struct Case {
        const char* what;
        // A factory and not a ready list: the values are built inside the loop, just before the
        // append that uses them.
        std::function<std::vector<ConstantSP>()> values;
        INDEX rows;
        std::vector<std::string> symbols;
        // Wider than the INT column on purpose of comparison: longsOf reads the column as LONG, so
        // a null cell has to be written as NULL_LONG here, not as NULL_INT.
        std::vector<long long> qty;
    };
    // The conversion cases go both ways: LONG 5 narrows into INT and INT 2 widens into DOUBLE,
    // while Double 3.0 fits INT because it is whole. Void and null objects become null cells of
    // the column's own type.
    Case cases[] = {
        {"column vectors", [] { return row(strings({"a", "b"}), ints({1, 2}), doubles({1.5, 2.5})); }, 2, {"a", "b"}, {1, 2}},
        {"single-value vectors", [] { return row(strings({"a"}), ints({7}), doubles({1})); }, 1, {"a"}, {7}},
        {"scalars", [] { return row(new String("x"), new Int(4), new Double(9.5)); }, 1, {"x"}, {4}},
        {"numbers convert", [] { return row(strings({"s"}, DT_SYMBOL), longs({5}), ints({2})); }, 1, {"s"}, {5}},
        {"doubles into INT", [] { return row(new String("d"), new Double(3.0), new Bool(1)); }, 1, {"d"}, {3}},
        {"void cells are nulls", [] { return row(new String("v"), Expression::void_, Expression::null_); }, 1, {"v"}, {NULL_LONG}},
        {"a table in a one-element list",
         [] {
             // The source columns are named a, b and c, not sym, qty and px, so this case passes
             // only if a table's columns are paired with the target's by position and not by name.
             return std::vector<ConstantSP>{Util::createTable({"a", "b", "c"}, {strings({"t", "u"}), ints({8, 9}), doubles({0, 1})})};
         },
         2, {"t", "u"}, {8, 9}},
        {"a whole table's columns",
         [] {
             // src goes out of scope when the lambda returns, so the returned handles are what
             // keep its columns alive until the append.
             TableSP src = Util::createTable({"a", "b", "c"}, {strings({"p"}), ints({6}), doubles({0})});
             return row(src->getColumn(0), src->getColumn(1), src->getColumn(2));
         },
         1, {"p"}, {6}},
        {"a sub-table in a one-element list",
         [] {
             TableSP src = Util::createTable({"a", "b", "c"}, {strings({"q", "r", "s"}), ints({1, 2, 3}), doubles({0, 1, 2})});
             // The index vector selects and orders rows: {2, 0} picks row 2 (s, 3) and then row 0
             // (q, 1). The append must follow that order and leave out row 1, hence the expected
             // {"s", "q"} and {3, 1}.
             return std::vector<ConstantSP>{new SubTable(src, ints({2, 0}))};
         },
         2, {"s", "q"}, {3, 1}},
        {"no rows", [] { return row(strings({}), ints({}), doubles({})); }, 0, {}, {}},
    };
    for (const Case& c : cases) {
        TableSP t = target();
        std::vector<ConstantSP> values = c.values();
        // Starts at a value no append should report. With 0 here, the "no rows" case would pass
        // even if append did not write the count.
        INDEX inserted = -1;
        std::string err;
        // A fatal check: after a failed append the size and column checks below would add nothing
        // but noise. The reason is streamed so that a failure shows why the rows were refused.
        ASSERT_TRUE(t->append(values, inserted, err)) << c.what << ": " << err;
        EXPECT_EQ(inserted, c.rows) << c.what;
        EXPECT_EQ(t->size(), c.rows) << c.what;
        EXPECT_EQ(textsOf(t->getColumn(0)), c.symbols) << c.what;
        EXPECT_EQ(longsOf(t->getColumn(1)), c.qty) << c.what;
        // Guards against append replacing the column with the incoming one: after LONG or DOUBLE
        // input the column must still be INT, with the values converted.
        EXPECT_EQ(t->getColumnType(1), DT_INT) << c.what;
    }
}

// Puts one good row in the table, then tries a bad append and compares the whole reason text, so
// rewording a message in the library breaks this test. The table must still hold exactly the first
// row afterwards.
TEST(TableAppend, RefusalsGiveAReasonAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<std::vector<ConstantSP>()> values;
        std::string reason;
    };
    // Rows in the messages count from zero: 1.7 is the second value of its vector, so it is "row
    // 1". A Decimal takes its scale and then its unscaled count, so (2, 150) is 1.50, refused as a
    // fraction, while (2, 300000000000) is 3000000000.00, which is whole but above INT's
    // 2147483647. 1LL << 40 is 1099511627776, also past INT.
    Case cases[] = {
        {"a text into a number column", [] { return row(new String("a"), new String("1"), new Double(1)); },
         "The column qty expects type INT but the value has type STRING."},
        {"a number into a text column", [] { return row(new Int(1), new Int(1), new Double(1)); },
         "The column sym expects type SYMBOL but the value has type INT."},
        {"too few values", [] { return std::vector<ConstantSP>{new String("a"), new Int(1)}; },
         "The number of values to append (2) differs from the number of columns (3)."},
        {"different lengths", [] { return row(strings({"a", "b"}), ints({1}), doubles({1, 2})); },
         "The values to append have different lengths: column sym has 2 rows, column qty has 1."},
        {"a table of another width",
         [] { return std::vector<ConstantSP>{Util::createTable({"a"}, {strings({"x"})})}; },
         "The table to append has 1 columns; 3 are expected."},
        {"a dictionary as a cell",
         [] { return row(new String("a"), TableSP(Util::createTable({"a"}, {ints({1})}))->get(0), new Double(1)); },
         "The column qty can't take a DICTIONARY."},
        {"an empty value", [] { return row(new String("a"), ConstantSP(), new Double(1)); },
         "The value for column qty is empty."},
        // a number the column cannot hold is refused, never cut toward zero or wrapped
        {"a fraction into INT", [] { return row(strings({"a", "b"}), doubles({1.0, 1.7}), doubles({1, 2})); },
         "The value 1.7 (column qty, row 1) is not a whole number, as INT needs; DOUBLE holds it."},
        {"a LONG past INT", [] { return row(new String("a"), new Long(1LL << 40), new Double(1)); },
         "The value 1099511627776 (column qty, row 0) is outside the range of INT; LONG holds it."},
        {"a decimal fraction into INT", [] { return row(new String("a"), new Decimal<long long>(2, 150), new Double(1)); },
         "The value 1.50 (column qty, row 0) is not a whole number, as INT needs; DECIMAL64(2) holds it."},
        {"a whole decimal past INT",
         [] { return row(new String("a"), new Decimal<long long>(2, 300000000000LL), new Double(1)); },
         "The value 3000000000.00 (column qty, row 0) is outside the range of INT; DECIMAL64(2) holds it."},
        {"a timestamp count past INT", [] { return row(new String("a"), new Timestamp(1LL << 40), new Double(1)); },
         "The value 2004.11.03T19:53:47.776 (column qty, row 0) is outside the range of INT; TIMESTAMP holds it."},
    };
    for (const Case& c : cases) {
        TableSP t = target();
        // The existing row makes a rollback visible: a refusal that emptied the table would be
        // caught as well as one that left extra cells behind.
        std::vector<ConstantSP> first = row(new String("keep"), new Int(1), new Double(1));
        INDEX inserted = 0;
        std::string err;
        ASSERT_TRUE(t->append(first, inserted, err));
        std::vector<ConstantSP> values = c.values();
        // The string is shared with the first append, so it is cleared to make sure that the text
        // compared below comes from the refusal.
        err.clear();
        EXPECT_FALSE(t->append(values, inserted, err)) << c.what;
        EXPECT_EQ(err, c.reason) << c.what;
        EXPECT_EQ(t->size(), 1) << c.what;
        // The size of the table alone could hide a half-done append. Many cases fail at qty, after
        // sym has already been looked at, so each column's own length is checked to show that no
        // cell of the refused row stayed in an earlier column.
        for (int i = 0; i < t->columns(); ++i) EXPECT_EQ(t->getColumn(i)->size(), 1) << c.what;
    }
}

// Each case appends one value to a new one-column table, so the outcome depends on just that pair
// of column type and value type.
TEST(TableAppend, ConversionsIntoOneColumn) {
    // text is compared for accepted values and ignored for refused ones. The flag is needed beside
    // it because an accepted null also reads back as an empty text.
    struct Case { int columnType; ConstantSP value; bool accepted; std::string text; };
    // A decimal column's type carries its scale from bit 16 up, so with scale 2 the Int 2 reads
    // back as "2.00". Between temporal types a value moves if nothing is lost: 86400000 ms is
    // exactly one day and fits DATE, 86400001 does not. Timestamp(5000) is refused by SECOND
    // although it is whole seconds, while Time(5000) is accepted. A LONG is taken as a TIMESTAMP's
    // count, but a DOUBLE is refused even when whole, and a date written as text is not parsed.
    Case cases[] = {
        {DT_LONG, new Int(7), true, "7"},
        {DT_INT, new Long(7), true, "7"},
        {DT_SHORT, new Double(2.0), true, "2"},
        {DT_FLOAT, new Int(3), true, "3"},
        {DT_BOOL, new Int(1), true, "true"},
        {static_cast<int>(0x80000000u | (2u << 16) | DT_DECIMAL64), new Int(2), true, "2.00"},
        {static_cast<int>(0x80000000u | (2u << 16) | DT_DECIMAL64), new Double(1.25), true, "1.25"},
        {DT_DOUBLE, doubles({NULL_DOUBLE}), true, ""},
        {DT_TIMESTAMP, new Long(0), true, "1970.01.01T00:00:00.000"},
        {DT_LONG, new Timestamp(5LL), true, "5"},
        {DT_STRING, String::symbol("sym"), true, "sym"},
        {DT_SYMBOL, new String("txt"), true, "txt"},
        {DT_TIMESTAMP, new Date(1), true, "1970.01.02T00:00:00.000"},
        {DT_DATE, new Timestamp(86400000LL), true, "1970.01.02"},
        {DT_DATE, new Timestamp(86400001LL), false, ""},
        {DT_SECOND, new Time(5000), true, "00:00:05"},
        {DT_SECOND, new Timestamp(5000), false, ""},
        {DT_DATE, new Long(1LL << 40), false, ""},
        {DT_BOOL, new Decimal<int>(1, 10), true, "true"},
        {DT_BOOL, new Decimal<int>(1, 5), false, ""},
        {static_cast<int>(0x80000000u | (2u << 16) | DT_DECIMAL32), new Decimal<__int128>(2, static_cast<__int128>(1) << 40),
         false, ""},
        {DT_TIMESTAMP, new Double(1.0), false, ""},
        {DT_DATE, new String("2024.01.05"), false, ""},
        {DT_UUID, new String("x"), false, ""},
        {DT_STRING, new Int(1), false, ""},
    };
    for (const Case& c : cases) {
        TableSP t = Util::createTable({"c"}, std::vector<int>{c.columnType}, 0, 1);
        std::vector<ConstantSP> values{c.value};
        INDEX inserted = 0;
        std::string err;
        EXPECT_EQ(t->append(values, inserted, err), c.accepted) << c.columnType << " " << c.value->getString() << ": " << err;
        // The table started empty, so a refused value must leave it with no rows at all.
        EXPECT_EQ(t->size(), c.accepted ? 1 : 0);
        // The else below pairs with this if, although EXPECT_EQ expands to an if of its own:
        // GoogleTest's macros are built to prevent that ambiguity. For refusals the wording is
        // left open here; some reason just has to be given.
        if (c.accepted) EXPECT_EQ(t->getColumn(0)->getString(0), c.text) << c.columnType;
        else EXPECT_FALSE(err.empty());
    }
}

// Checks that a BLOB column keeps bytes exactly, including a zero byte, and takes an ordinary
// string too. Two appends one after the other also show that the second row lands after the first.
TEST(TableAppend, CompositeIntBlobRows) {
    TableSP t = Util::createTable({"kind", "payload"}, std::vector<int>{DT_INT, DT_BLOB}, 0, 0);
    // The length 3 is passed explicitly because the literal has a zero byte in the middle; built
    // from the pointer alone, the string would end after the first byte.
    std::string bytes("\x01\x00\x02", 3);
    std::vector<ConstantSP> values{new Int(1), new String(bytes, true)};
    INDEX inserted = 0;
    std::string err;
    ASSERT_TRUE(t->append(values, inserted, err)) << err;
    // The vector is reused for the second row, this time with a plain String in place of the one
    // built with the extra flag.
    values = {new Int(2), new String("text")};
    ASSERT_TRUE(t->append(values, inserted, err)) << err;
    EXPECT_EQ(t->size(), 2);
    // std::string comparison covers length and embedded zeros, so storing the value as a C string,
    // cut at the zero byte, would fail here.
    EXPECT_EQ(t->getColumn(1)->getString(0), bytes);
    EXPECT_EQ(t->getColumn(0)->getInt(1), 2);
}

// A vector normally supplies one row per element, but beside a scalar it is the content of a
// single cell when its column is an array. The ANY column takes the string as its one cell.
TEST(TableAppend, ArrayAndAnyColumnsTakeOneRowPerValue) {
    // An array column's type is the element type plus ARRAY_TYPE_BASE, here an array of doubles.
    TableSP t = Util::createTable({"id", "levels", "extra"},
                                  std::vector<int>{DT_INT, DT_DOUBLE + ARRAY_TYPE_BASE, DT_ANY}, 0, 0);
    VectorSP levels = doubles({1.5, 2.5, 3.5});
    std::vector<ConstantSP> values{new Int(1), levels, new String("note")};
    INDEX inserted = 0;
    std::string err;
    ASSERT_TRUE(t->append(values, inserted, err)) << err;
    // One row, not three: the scalar id sets the number of rows, and the three levels go together
    // into one cell, as the size of 3 below confirms.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(t->getColumn(1)->get(0)->size(), 3);
    EXPECT_EQ(t->getColumn(2)->get(0)->getString(), "note");
}

// A table's plain column into an array column gives one one-element row per value, so the table's
// rows stay its rows: a one-column table's rows were merged into one array row, and with another
// column every table of more than one row was refused as of different lengths.
TEST(TableAppend, ATablesPlainColumnIntoAnArrayColumnKeepsItsRows) {
    const int doubleArray = DT_DOUBLE + ARRAY_TYPE_BASE;
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> types;
        std::function<TableSP()> source;
        std::vector<std::string> rows;  // the last column's rows; empty when refused
        // Doubles as the expected outcome: empty means that the append must succeed, otherwise the
        // text must match exactly.
        std::string reason;
    };
    Case cases[] = {
        {"one column", {"a"}, {doubleArray}, [] { return Util::createTable({"a"}, {doubles({1.5, 2.5})}); }, {"[1.5]", "[2.5]"}, ""},
        {"beside another column", {"id", "a"}, {DT_INT, doubleArray},
         [] { return Util::createTable({"id", "a"}, {ints({1, 2, 3}), doubles({1.5, 2.5, 3.5})}); }, {"[1.5]", "[2.5]", "[3.5]"}, ""},
        {"a number converts", {"id", "a"}, {DT_INT, doubleArray},
         [] { return Util::createTable({"id", "a"}, {ints({1, 2}), ints({4, 5})}); }, {"[4]", "[5]"}, ""},
        {"a date into a timestamp", {"id", "t"}, {DT_INT, DT_TIMESTAMP + ARRAY_TYPE_BASE},
         [] { return Util::createTable({"id", "t"}, {ints({1, 2}), ints({0, 1}, DT_DATE)}); },
         {"[1970.01.01T00:00:00.000]", "[1970.01.02T00:00:00.000]"}, ""},
        {"a sub-table", {"id", "a"}, {DT_INT, doubleArray},
         [] {
             TableSP src = Util::createTable({"id", "a"}, {ints({1, 2, 3}), doubles({1.5, 2.5, 3.5})});
             // The rows are taken in the order 2, 0, so the expected arrays are [3.5] and then
             // [1.5]; reading the underlying table in place of the view would give three rows.
             return TableSP(new SubTable(src, ints({2, 0})));
         },
         {"[3.5]", "[1.5]"}, ""},
        {"a text into a number array", {"id", "a"}, {DT_INT, DT_INT + ARRAY_TYPE_BASE},
         [] { return Util::createTable({"id", "a"}, {ints({1, 2}), strings({"x", "y"})}); }, {},
         "The column a expects type INT[] but the value has type STRING."},
    };
    // Columns given one by one are read the same way; a row given as one-value columns keeps a plain
    // vector as its array. With every column an array, vectors given one by one are one row's arrays,
    // of equal lengths or not (a row of book levels); a table's plain columns stay its rows.
    struct ListCase {
        const char* what;
        // Chooses the type of the first column, INT or an array of doubles, and with it which
        // column the loop reads back.
        bool allArrays;
        std::vector<ConstantSP> values;
        std::vector<std::string> rows;  // the array column's rows (the first one's, with every column an array)
    };
    // The same two doubles give different results by context. Beside ints({1, 2}) the lengths
    // match, so they are two rows, [1.5] and [2.5]. Beside ints({1}) or a scalar they are one row,
    // [1.5,2.5]. With both columns arrays, two loose vectors of two are still one row, yet the
    // same vectors wrapped in a table are two rows.
    ListCase lists[] = {
        {"a list of columns", false, {ints({1, 2}), doubles({1.5, 2.5})}, {"[1.5]", "[2.5]"}},
        {"a row of one-value columns", false, {ints({1}), doubles({1.5, 2.5})}, {"[1.5,2.5]"}},
        {"a row of scalars", false, {new Int(1), doubles({1.5, 2.5})}, {"[1.5,2.5]"}},
        {"a row of unequal arrays", true, {doubles({1.5, 2.5, 3.5}), doubles({4.5, 5.5})}, {"[1.5,2.5,3.5]"}},
        {"a row of equal arrays", true, {doubles({1.5, 2.5}), doubles({4.5, 5.5})}, {"[1.5,2.5]"}},
        {"a table", true, {Util::createTable({"b", "a"}, {doubles({1.5, 2.5}), doubles({4.5, 5.5})})}, {"[1.5]", "[2.5]"}},
    };
    for (ListCase& c : lists) {
        TableSP t = Util::createTable({"b", "a"}, std::vector<int>{c.allArrays ? doubleArray : DT_INT, doubleArray}, 0, 0);
        const int column = c.allArrays ? 0 : 1;
        INDEX inserted = 0;
        std::string err;
        ASSERT_TRUE(t->append(c.values, inserted, err)) << c.what << ": " << err;
        // Fatal because the loop below reads by row number: with fewer rows than expected, get
        // would be called past the end of the column.
        ASSERT_EQ(t->size(), static_cast<INDEX>(c.rows.size())) << c.what;
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(t->getColumn(column)->get(static_cast<INDEX>(i))->getString(), c.rows[i]) << c.what;
    }
    for (const Case& c : cases) {
        TableSP t = Util::createTable(c.names, c.types, 0, 0);
        std::vector<ConstantSP> values{c.source()};
        INDEX inserted = 0;
        std::string err;
        // Success is expected exactly when the case gives no reason. The next check then also
        // requires that a successful append leaves the error text empty.
        EXPECT_EQ(t->append(values, inserted, err), c.reason.empty()) << c.what << ": " << err;
        EXPECT_EQ(err, c.reason) << c.what;
        // A refused case lists no rows, so this also checks that the table stayed empty, and the
        // loop below then does nothing.
        ASSERT_EQ(t->size(), static_cast<INDEX>(c.rows.size())) << c.what;
        const ConstantSP column = t->getColumn(t->columns() - 1);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(column->get(static_cast<INDEX>(i))->getString(), c.rows[i]) << c.what;
    }
}

// The row is one that a writable target() accepts, so the refusal can only come from the read-only
// flag. The table must stay empty and a reason must be given, whatever its wording.
TEST(TableAppend, ReadOnlyTablesRefuse) {
    TableSP t = target();
    t->setReadOnly(true);
    std::vector<ConstantSP> values = row(new String("a"), new Int(1), new Double(1));
    INDEX inserted = 0;
    std::string err;
    EXPECT_FALSE(t->append(values, inserted, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(t->size(), 0);
}

// Source and destination are the same table, so append has to settle how many rows to copy before
// it grows the columns; otherwise it would read rows that it has just added.
TEST(TableAppend, ATableAppendsItsOwnRows) {
    TableSP t = Util::createTable({"s", "n"}, {strings({"a", "b"}), ints({1, 2})});
    // Each round doubles the table: 2 rows become 4, then 8, then 16. The pair a, b repeats, so
    // the odd index 15 holds "b".
    for (int round = 0; round < 3; ++round) {
        std::vector<ConstantSP> values{t};
        INDEX inserted = 0;
        std::string err;
        ASSERT_TRUE(t->append(values, inserted, err)) << err;
    }
    EXPECT_EQ(t->size(), 16);
    EXPECT_EQ(textsOf(t->getColumn(0))[15], "b");
    // The same self-append through the other form, a list of columns: here the values come from
    // the very columns being extended. 16 rows are added to 16, and the last one, at index 31,
    // again holds 2.
    std::vector<ConstantSP> cols{t->getColumn(0), t->getColumn(1)};
    INDEX inserted = 0;
    std::string err;
    ASSERT_TRUE(t->append(cols, inserted, err)) << err;
    EXPECT_EQ(inserted, 16);
    EXPECT_EQ(longsOf(t->getColumn(1))[31], 2);
}

// The overload with a leading heap argument must give the same result as the three-argument one; a
// null heap is enough for that.
TEST(TableAppend, TheHeapFormForwards) {
    TableSP t = target();
    std::vector<ConstantSP> values = row(new String("a"), new Int(1), new Double(1));
    INDEX inserted = 0;
    std::string err;
    EXPECT_TRUE(t->append(nullptr, values, inserted, err));
    EXPECT_EQ(inserted, 1);
}

// One row's array (a plain vector, or a scalar as a row of one value) takes the array column's
// element rule as a column of rows does: units move where nothing is lost, and a refusal names the
// value in the same words at both doors. It used to be appended as it came, so a date was refused
// by a timestamp array and a timestamp's count was read as days.
TEST(TableAppend, OneRowsArrayTakesTheElementRuleOfTheColumns) {
    // Builds a vector of the given type from raw counts in that type's own unit: days for DATE,
    // milliseconds for TIME and TIMESTAMP. This lets a case state a temporal value as a plain
    // number, and a null DATE as NULL_INT. An empty list gives an empty vector of the type.
    const auto counts = [](DATA_TYPE type, std::vector<long long> values) {
        VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(values.size()));
        v->appendLong(values.data(), static_cast<int>(values.size()));
        return ConstantSP(v);
    };
    struct Case {
        const char* what;
        // The plain element type; the array offset is added where the table is created.
        int element;
        std::function<ConstantSP()> value;
        std::string row;  // the row taken; empty when refused
        std::string reason;
    };
    // One day in milliseconds. Used alone it is midnight of 1970.01.02 and converts to DATE; with
    // 3600000 added it is 01:00 on that day and is refused.
    const long long day = 86400000;
    // Conversions to a coarser unit need an exact multiple: 1000 and 2000 ms become seconds 1 and
    // 2, but 1500 ms is refused. For MONTH the day must be the first, so date 0 (1970.01.01)
    // passes and date 1 does not. A date into TIME is refused by type, whatever its value. The
    // lambdas capture by reference, so they must be called while this test's locals are alive.
    const Case cases[] = {
        {"a date into timestamps", DT_TIMESTAMP, [&] { return counts(DT_DATE, {1}); }, "[1970.01.02T00:00:00.000]", ""},
        {"a date scalar into timestamps", DT_TIMESTAMP, [] { return ConstantSP(new Date(1)); }, "[1970.01.02T00:00:00.000]", ""},
        {"a timestamp into nanotimestamps", DT_NANOTIMESTAMP, [&] { return counts(DT_TIMESTAMP, {1}); },
         "[1970.01.01T00:00:00.001000000]", ""},
        {"whole seconds of a time", DT_SECOND, [&] { return counts(DT_TIME, {1000, 2000}); }, "[00:00:01,00:00:02]", ""},
        {"a first of the month", DT_MONTH, [&] { return counts(DT_DATE, {0}); }, "[1970.01M]", ""},
        {"a whole day of a timestamp", DT_DATE, [&] { return counts(DT_TIMESTAMP, {day}); }, "[1970.01.02]", ""},
        {"nulls stay nulls", DT_TIMESTAMP, [&] { return counts(DT_DATE, {NULL_INT, 1}); }, "[,1970.01.02T00:00:00.000]", ""},
        {"an empty array", DT_TIMESTAMP, [&] { return counts(DT_DATE, {}); }, "[]", ""},
        {"whole numbers", DT_DOUBLE, [] { return ConstantSP(ints({1, 2})); }, "[1,2]", ""},
        {"a part of a second", DT_SECOND, [&] { return counts(DT_TIME, {1500}); }, "",
         "The value 00:00:01.500 (column a, row 0) is not a whole number of seconds, as SECOND needs; TIME holds it."},
        {"a day past the first", DT_MONTH, [&] { return counts(DT_DATE, {1}); }, "",
         "The value 1970.01.02 (column a, row 0) is not a whole number of months, as MONTH needs; DATE holds it."},
        {"a timestamp within a day", DT_DATE, [&] { return counts(DT_TIMESTAMP, {day + 3600000}); }, "",
         "The value 1970.01.02T01:00:00.000 (column a, row 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."},
        {"a fraction", DT_INT, [] { return ConstantSP(doubles({1.5})); }, "",
         "The value 1.5 (column a, row 0) is not a whole number, as INT needs; DOUBLE holds it."},
        {"a date into times of day", DT_TIME, [&] { return counts(DT_DATE, {1}); }, "",
         "The column a expects type TIME[] but the value has type DATE."},
        {"a text into numbers", DT_DOUBLE, [] { return ConstantSP(strings({"x"})); }, "",
         "The column a expects type DOUBLE[] but the value has type STRING."},
    };
    // The row beside a scalar, and beside a one-value column (the columns' count differs from the
    // array's length, so it is one row's array there too).
    struct Door {
        const char* what;
        std::function<ConstantSP()> key;
    };
    // Both keys make a single row. Where the array has one element, its length equals that of the
    // one-value column, but reading it as a column of rows gives the same one-element row, so the
    // expected text holds either way.
    const Door doors[] = {{"beside a scalar", [] { return ConstantSP(new String("A")); }},
                          {"beside a one-value column", [] { return ConstantSP(strings({"A"}, DT_SYMBOL)); }}};
    for (const Door& door : doors) {
        for (const Case& c : cases) {
            TableSP t = Util::createTable({"s", "a"}, std::vector<int>{DT_SYMBOL, c.element + ARRAY_TYPE_BASE}, 0, 0);
            const ConstantSP value = c.value();
            // Taken before the append, because the list passed in shares this object. Converting
            // units in place would rewrite the caller's vector; comparing the text afterwards, for
            // accepted and refused cases alike, shows that the conversion went elsewhere.
            const std::string given = value->getString();
            std::vector<ConstantSP> values{door.key(), value};
            INDEX inserted = 0;
            std::string err;
            EXPECT_EQ(t->append(values, inserted, err), c.reason.empty()) << door.what << ", " << c.what << ": " << err;
            EXPECT_EQ(err, c.reason) << door.what << ", " << c.what;
            EXPECT_EQ(value->getString(), given) << door.what << ", " << c.what << ": the value given is left as it was";
            if (!c.reason.empty()) {
                EXPECT_EQ(t->size(), 0) << door.what << ", " << c.what;
                // There is no row to read after a refusal, so the checks on its contents are
                // skipped.
                continue;
            }
            ASSERT_EQ(t->size(), 1) << door.what << ", " << c.what;
            EXPECT_EQ(t->getColumn(1)->get(0)->getString(), c.row) << door.what << ", " << c.what;
        }
    }
}
