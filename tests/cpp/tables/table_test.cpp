// In-memory tables: creation in both forms, column access, names and marks, rows, copies, sorting.
#include <gtest/gtest.h>

#include "containers/ContainerTestValues.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/SubTable.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

using namespace hcx;
using namespace containertest;

namespace {

// Each column sorts the rows differently: by sym a, b, c, by qty a, c, b, and by px c, b, a. A
// test can therefore tell from the symbols which column was used.
TableSP sampleTable() {
    return Util::createTable({"sym", "qty", "px"}, {strings({"b", "a", "c"}), ints({3, 1, 2}), doubles({1.5, 2.5, 0.5})});
}

// Shared by the whole program, so a test that reads it must set it to 0 first.
int destroyedTables = 0;

// An in-memory table subclass, as the plugins derive them, that counts its destruction.
class CountedTable : public BasicTable {
public:
    using BasicTable::BasicTable;
    ~CountedTable() override { ++destroyedTables; }
};

}  // namespace

TEST(BasicTable, PointersOfEveryTableTypeFreeTheTable) {
    destroyedTables = 0;
    {
        TableSP t = new CountedTable({ints({1})}, {"a"});
        // Each pointer is built from a raw pointer, yet all three agree on one count of 3: the
        // count lives in the table object. Separate counts would destroy the table more than once
        // at the end of the block.
        BasicTableSP b = static_cast<BasicTable*>(t.get());
        ObjectPtr<CountedTable> c = static_cast<CountedTable*>(t.get());
        EXPECT_EQ(t->refCount(), 3);
    }
    EXPECT_EQ(destroyedTables, 1);
}

TEST(CreateTable, KeepsTheVeryColumnObjects) {
    VectorSP sym = strings({"a", "b"});
    VectorSP qty = ints({1, 2});
    TableSP t = Util::createTable({"sym", "qty"}, {sym, qty});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getColumn(0).get(), sym.get());
    EXPECT_EQ(t->getColumn("qty").get(), qty.get());
    EXPECT_EQ(t->size(), 2);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(t->getForm(), DF_TABLE);
    // The table reads its length from the columns it shares.
    qty->appendInt(std::vector<int>{3}.data(), 1);
    // Both columns must grow before the size is read again; between the two appends qty has three
    // values and sym only two.
    sym->appendString(std::vector<std::string>{"c"}.data(), 1);
    EXPECT_EQ(t->size(), 3);
}

// Each scalar is turned into a vector of length 1, with its type kept: the Timestamp gives a
// DT_TIMESTAMP column.
TEST(CreateTable, ScalarsBecomeOneRowColumns) {
    TableSP t = Util::createTable({"n", "s", "ts"}, {new Int(5), new String("x"), new Timestamp(1000LL)});
    EXPECT_EQ(t->size(), 1);
    EXPECT_EQ(t->getColumnType(2), DT_TIMESTAMP);
    EXPECT_EQ(t->getColumn(1)->getString(0), "x");
}

TEST(CreateTable, RefusedShapes) {
    struct Case { std::vector<std::string> names; std::vector<ConstantSP> cols; };
    Case cases[] = {
        {{"a", "b"}, {ints({1})}},                       // fewer columns than names
        {{"a", "a"}, {ints({1}), ints({2})}},            // repeated name
        {{"a", ""}, {ints({1}), ints({2})}},             // empty name
        {{"a", "b\xff"}, {ints({1}), ints({2})}},       // a name that is not UTF-8 text
        {{"a", std::string("b\0x", 3)}, {ints({1}), ints({2})}},  // a name holding a NUL
        {{"a", "b"}, {ints({1, 2}), ints({1})}},         // unequal lengths
        {{"a"}, {ConstantSP()}},                         // no column object
        {{"a"}, {Expression::void_}},                    // VOID is no column
    };
    for (const Case& c : cases) EXPECT_THROW(Util::createTable(c.names, c.cols), RuntimeException);
    // Columns beyond the names are not part of the table.
    TableSP t = Util::createTable({"a"}, {ints({1}), ints({2}), ints({3})});
    EXPECT_EQ(t->columns(), 1);
}

// A renamed column is held to the names a new table takes: read back, bytes that are not UTF-8
// would be dropped and the name become another, and a name holding a NUL would end at it.
TEST(BasicTable, RenameRefusesWhatANewTableRefuses) {
    TableSP t = Util::createTable({"a", "b"}, {ints({1}), ints({2})});
    // The table already has a column b, so that name is refused as a duplicate. The last name
    // needs its explicit length of 3, because building a string from the bare literal would stop
    // at the NUL.
    for (const std::string& name : {std::string(""), std::string("b"), std::string("a\xff"), std::string("a\0b", 3)})
        EXPECT_THROW(t->setColumnName(0, name), RuntimeException) << name;
    // The loop above already requires these names to throw; here the wording is pinned, with the
    // offending byte shown as an escape.
    try {
        t->setColumnName(0, "a\xff");
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The column name b'a\\xff' is not UTF-8 text; a name holds UTF-8 text only.");
    }
    try {
        t->setColumnName(0, std::string("a\0b", 3));
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The column name 'a\\x00b' holds a NUL character: a name ends at it, and would be read as a.");
    }
    // The refused renames must leave both the name and the lookup by name as they were.
    EXPECT_EQ(t->getColumnName(0), "a");
    EXPECT_EQ(t->getColumnIndex("a"), 0);
    // A two-byte UTF-8 character is accepted, so the rule concerns valid encoding and not plain
    // ASCII.
    t->setColumnName(0, "\xc3\xa9");
    EXPECT_EQ(t->getColumnIndex("\xc3\xa9"), 0);
}

TEST(CreateTable, FromTypesIncludingPackedDecimalsAndArrays) {
    // The decimal entry packs more than a type into one int: the top bit is set, the extra
    // parameter 8 sits from bit 16 up, and the type is in the low bits. The table splits it again,
    // so getColumnType gives plain DT_DECIMAL128 and getColumnExtraParam gives 8. A type without
    // such packing reports 0.
    std::vector<int> types = {DT_INT, DT_SYMBOL, DT_STRING, static_cast<int>(0x80000000u | (8u << 16) | DT_DECIMAL128),
                              DT_DOUBLE + ARRAY_TYPE_BASE, DT_TIMESTAMP};
    TableSP t = Util::createTable({"i", "sym", "s", "dec", "arr", "ts"}, types, 2, 10);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 2);
    std::vector<int> got;
    for (int i = 0; i < t->columns(); ++i) got.push_back(t->getColumnType(i));
    EXPECT_EQ(got, (std::vector<int>{DT_INT, DT_SYMBOL, DT_STRING, DT_DECIMAL128, DT_DOUBLE + ARRAY_TYPE_BASE, DT_TIMESTAMP}));
    EXPECT_EQ(t->getColumnExtraParam(3), 8);
    EXPECT_EQ(t->getColumnExtraParam(0), 0);
    TableSP empty = Util::createTable({"a", "b"}, std::vector<DATA_TYPE>{DT_LONG, DT_BOOL}, 0, 0);
    EXPECT_EQ(empty->size(), 0);
    EXPECT_THROW(Util::createTable({"a"}, std::vector<int>{DT_ANY + ARRAY_TYPE_BASE + 100}, 0, 0), RuntimeException);
    // Two names with a single type are refused, just as names without enough columns are.
    EXPECT_THROW(Util::createTable({"a", "b"}, std::vector<int>{DT_INT}, 0, 0), RuntimeException);
}

TEST(BasicTable, ColumnLookups) {
    TableSP t = sampleTable();
    EXPECT_TRUE(t->hasColumn("px"));
    EXPECT_FALSE(t->hasColumn("PX"));
    EXPECT_EQ(t->getColumnIndex("px"), 2);
    // Looking up the index of an unknown name gives -1, while asking for the column itself throws.
    // Callers of getColumnIndex must therefore test the result before using it.
    EXPECT_EQ(t->getColumnIndex("nope"), -1);
    EXPECT_EQ(t->getColumnName(1), "qty");
    EXPECT_EQ(t->getColumnType(0), DT_STRING);
    try {
        t->getColumn("nope");
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Unrecognized column name nope");
    }
    EXPECT_THROW(t->getColumn(3), RuntimeException);
    EXPECT_THROW(t->getColumnRef(-1), RuntimeException);
    EXPECT_THROW(t->getColumnName(3), RuntimeException);
    EXPECT_THROW(t->getColumnType(3), RuntimeException);
    EXPECT_EQ(textsOf(t->keys()), (std::vector<std::string>{"sym", "qty", "px"}));
    EXPECT_EQ(t->getColumnRef(0).get(), t->getColumn(0).get());
    // The index vector picks and orders the values: qty is {3, 1, 2}, so rows 2 and 0 give 2 and
    // 3.
    ConstantSP filtered = t->getColumn("qty", ints({2, 0}));
    EXPECT_EQ(longsOf(filtered), (std::vector<long long>{2, 3}));
}

TEST(BasicTable, NamesAndMarks) {
    TableSP t = sampleTable();
    t->setName("quotes");
    EXPECT_EQ(t->getName(), "quotes");
    EXPECT_EQ(t->getColumnQualifier(2), "quotes");
    EXPECT_EQ(t->getTableType(), BASICTBL);
    EXPECT_EQ(t->getRawType(), DT_DICTIONARY);
    EXPECT_TRUE(t->isLargeConstant());
    EXPECT_TRUE(t->isBasicTable());

    // tryName renames only a temporary table or one whose name is provisional, and clears the mark.
    struct Case { bool temporary, provisional, renamed; };
    // All four combinations of the two marks are tried. The name is put back to "old" on each pass
    // because the pass before may have left "new", and the marks are set after it, just before
    // tryName reads them.
    for (Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
        t->setName("old");
        t->setTemporary(c.temporary);
        t->setProvisionalName(c.provisional);
        EXPECT_EQ(t->tryName("new"), c.renamed);
        EXPECT_EQ(t->getName(), c.renamed ? "new" : "old");
        EXPECT_FALSE(t->isProvisionalName());
    }
    t->setShared(true);
    t->setReadOnly(true);
    EXPECT_TRUE(t->isShared());
    EXPECT_TRUE(t->isReadOnly());
    // A table has no lock until enableLock makes one. A second call must return the same mutex, or
    // two users would lock different objects and not exclude each other.
    EXPECT_EQ(t->getLock(), nullptr);
    Mutex* lock = t->enableLock();
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(t->enableLock(), lock);
    EXPECT_TRUE(lock->tryLock());
    // The successful tryLock has taken the mutex, so it has to be released before the table goes
    // away.
    lock->unlock();
}

TEST(BasicTable, RowsAreOrderedDictionaries) {
    TableSP t = sampleTable();
    ConstantSP row = t->get(1);
    ASSERT_EQ(row->getForm(), DF_DICTIONARY);
    Dictionary* d = static_cast<Dictionary*>(row.get());
    // The keys are column names and so strings, while the values are of type ANY because one row
    // mixes a string, an int and a double.
    EXPECT_EQ(d->getKeyType(), DT_STRING);
    EXPECT_EQ(d->getType(), DT_ANY);
    EXPECT_EQ(textsOf(d->keys()), (std::vector<std::string>{"sym", "qty", "px"}));
    EXPECT_EQ(d->getMember(std::string("sym"))->getString(), "a");
    EXPECT_EQ(d->getMember(std::string("px"))->getDouble(), 2.5);
    // With two arguments the column comes first: column 2, row 0 is the px of the first row, 1.5.
    EXPECT_EQ(t->get(2, 0)->getDouble(), 1.5);
    EXPECT_THROW(t->get(3), RuntimeException);
    EXPECT_THROW(t->get(-1), RuntimeException);
}

// Iterating a table gives its rows as row dictionaries, then nothing; a table without rows gives nothing.
TEST(BasicTable, IteratorGivesTheRowsInOrder) {
    struct Case {
        TableSP table;
        std::vector<std::string> syms;
    };
    TableSP t = sampleTable();
    // The same loop runs over a basic table, a view and a table without rows. The view starts at
    // row 1 and takes two rows, which leaves a and c.
    const Case cases[] = {
        {t, {"b", "a", "c"}},
        {TableSP(new SubTable(t, 1, 2)), {"a", "c"}},
        {TableSP(static_cast<Table*>(t->getInstance(0).get())), {}},
    };
    for (const Case& c : cases) {
        ConstantSP self(c.table.get());
        ConstantSP it = c.table->getIterator(self);
        std::vector<std::string> seen;
        // A null pointer marks the end, so the loop needs no row count. Asking once more after the
        // end must give null again.
        for (ConstantSP row = it->next(); row; row = it->next()) {
            ASSERT_EQ(row->getForm(), DF_DICTIONARY);
            seen.push_back(row->getMember(std::string("sym"))->getString());
        }
        EXPECT_EQ(seen, c.syms);
        EXPECT_FALSE(it->next());
    }
}

TEST(BasicTable, InstanceCopyAndClear) {
    TableSP t = sampleTable();
    t->setName("t1");
    // The raw pointer is taken while the temporary returned by getInstance still owns the table.
    // The new pointer adds its own reference before that temporary is released at the end of the
    // statement.
    TableSP empty = static_cast<Table*>(t->getInstance(0).get());
    EXPECT_EQ(empty->size(), 0);
    EXPECT_EQ(empty->columns(), 3);
    EXPECT_EQ(empty->getColumnName(2), "px");
    EXPECT_EQ(empty->getColumnType(2), DT_DOUBLE);
    EXPECT_NE(empty->getColumn(0).get(), t->getColumn(0).get());

    TableSP copy = static_cast<Table*>(t->getValue().get());
    EXPECT_EQ(copy->size(), 3);
    EXPECT_EQ(copy->getName(), "t1");
    // The copy has column objects of its own, which is why clearing the original below leaves its
    // three rows in place.
    EXPECT_NE(copy->getColumn(1).get(), t->getColumn(1).get());
    EXPECT_TRUE(t->clear());
    EXPECT_EQ(t->size(), 0);
    EXPECT_EQ(copy->size(), 3);
    EXPECT_NE(copy->getString().find("qty"), std::string::npos);
}

TEST(BasicTable, SortByAColumnIsStableAndInPlace) {
    struct Case { std::string column; bool ascending; std::vector<std::string> symbols; };
    // Rows b and d both have qty 3, which is what tests stability. Descending order must give b,
    // d, c, a, with the tie still in its original order; simply reversing the ascending result
    // would give d, b, c, a.
    Case cases[] = {
        {"qty", true, {"a", "c", "b", "d"}},
        {"qty", false, {"b", "d", "c", "a"}},
        {"sym", true, {"a", "b", "c", "d"}},
        {"px", true, {"c", "a", "b", "d"}},   // the null price sorts first
    };
    for (const Case& c : cases) {
        // The test keeps its own pointer to the sym column and reads the result through it, so a
        // sort that replaced the columns with new ones would not pass.
        VectorSP sym = strings({"b", "a", "c", "d"});
        VectorSP px = doubles({2.0, 1.0, NULL_DOUBLE, 3.0});
        BasicTableSP t = static_cast<BasicTable*>(
            Util::createTable({"sym", "qty", "px"}, {sym, ints({3, 1, 2, 3}), px}));
        t->sortBy(nullptr, ObjectPtr<Object>(new String(c.column)), new Bool(c.ascending));
        EXPECT_EQ(textsOf(sym), c.symbols) << c.column << c.ascending;   // the same column object, reordered
    }
    BasicTableSP t = static_cast<BasicTable*>(sampleTable().get());
    EXPECT_THROW(t->sortBy(nullptr, ObjectPtr<Object>(new String("nope")), ConstantSP()), RuntimeException);
    // Sorting by position instead of by name: px is {1.5, 2.5, 0.5} for b, a, c, so ascending
    // order is c, b, a.
    t->sortByColumn(2, true);
    EXPECT_EQ(textsOf(t->getColumn(0)), (std::vector<std::string>{"c", "b", "a"}));
}
