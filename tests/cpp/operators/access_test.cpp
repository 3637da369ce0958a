// at, the positions of a mask, fillInPlace and in, over vectors, matrices, tables, dictionaries
// and sets.
#include <gtest/gtest.h>

#include "OperatorTestValues.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/OperatorImp.h"
#include "hcx/Set.h"
#include "hcx/SubVector.h"
#include "hcx/Table.h"
#include "hcx/Temporal.h"

using namespace hcx;
using namespace optest;

namespace {

// Pairs come from the engine's own operator. As an index a pair is half-open: P(L(1), L(3))
// selects positions 1 and 2.
ConstantSP P(ConstantSP a, ConstantSP b) { return OperatorImp::pair(a, b); }
// An ANY vector keeps items of different forms side by side, which a matrix index needs: the row
// part first, then the column part, each an int or a pair.
ConstantSP anyOf(std::initializer_list<ConstantSP> items) {
    VectorSP v = Util::createVector(DT_ANY, 0, static_cast<int>(items.size()));
    for (const ConstantSP& item : items) v->append(item);
    return v;
}
// Indexing takes a container and an index. The two-argument OperatorImp::at called further down is
// another overload, which turns a mask into positions.
ConstantSP at(const ConstantSP& c, const ConstantSP& idx) { return OperatorImp::at(nullptr, c, idx); }

// Builds a new table of three rows at each call, so a test that tries to write to one can't
// disturb another.
ConstantSP sampleTable() {
    return Util::createTable({"sym", "price"}, {SV({"a", "b", "c"}), DV({1.5, 2.5, 3.5})});
}

TEST(At, VectorForms) {
    VectorSP v = IV({10, 20, 30, 40});
    // The form of the index decides the form of the result: one position gives a scalar, while a
    // list, a slice or a mask gives a vector, even an empty one. A list may repeat positions and
    // keeps its own order. A null in a mask selects nothing, so {1, 0, null, 1} takes positions 0
    // and 3.
    const struct {
        const char* what;
        ConstantSP idx;
        const char* expected;
    } cases[] = {
        {"by int", I(1), "INT SCALAR: 20"},
        {"by LONG", L(3), "INT SCALAR: 40"},
        {"by int vector", IV({3, 0, 0}), "INT VECTOR: [40,10,10]"},
        {"pair slice", P(L(1), L(3)), "INT VECTOR: [20,30]"},
        {"open start", P(Nul(), L(2)), "INT VECTOR: [10,20]"},
        {"open end", P(L(2), Nul()), "INT VECTOR: [30,40]"},
        {"negative start counts from the back", P(L(-1), Nul()), "INT VECTOR: [40]"},
        {"slice clamps", P(L(2), L(100)), "INT VECTOR: [30,40]"},
        {"empty slice", P(L(3), L(1)), "INT VECTOR: []"},
        {"BOOL mask", BV({1, 0, NULL_BOOL, 1}), "INT VECTOR: [10,40]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An exception is turned into a failure of its own case, so the remaining cases still run.
        try {
            EXPECT_EQ(describe(at(v, c.idx)), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
    // A slice is clamped, but a single position is not: I(4) is refused on 4 elements, and -1
    // counts from the back as the start of a slice but not as an int. One bad position refuses the
    // whole list, though 0 in it is valid.
    const struct {
        const char* what;
        ConstantSP idx;
        const char* message;
    } errors[] = {
        {"past the end", I(4), "Index 4 is out of range [0, 4)."},
        {"negative", I(-1), "Index -1 is out of range [0, 4)."},
        {"position list with one outside", IV({0, 9}), "Index 9 is out of range [0, 4)."},
        {"mask of another length", BV({1, 0}), "A mask of 2 elements can't select from 4."},
        {"string index", S("x"), "A vector can't be indexed by STRING SCALAR."},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.what);
        try {
            at(v, e.idx);
            ADD_FAILURE() << "no exception";
        } catch (const RuntimeException& ex) {
            EXPECT_STREQ(ex.what(), e.message);
        }
    }
}

TEST(At, MatrixTableDictionary) {
    // 2 rows x 3 columns: columns [1,2], [3,4], [5,6].
    ConstantSP m = mat(IV({1, 2, 3, 4, 5, 6}), 3);
    // A lone int picks a whole column of a matrix, not an element.
    EXPECT_EQ(describe(at(m, I(1))), "INT VECTOR: [3,4]");
    // Row 1, column 2: values lie column by column, so this is flat position 2 * 2 + 1 = 5, which
    // holds 6.
    EXPECT_EQ(describe(at(m, anyOf({I(1), I(2)}))), "INT SCALAR: 6");
    EXPECT_EQ(describe(at(m, anyOf({P(L(0), L(2)), I(1)}))), "INT VECTOR: [3,4]");
    // One row across columns 1 and 2 takes 3 and 5, which aren't adjacent in the flat data. With
    // one part an int the result is a vector; with slices in both parts, as in `block`, it stays a
    // matrix.
    ConstantSP sub = at(m, anyOf({I(0), P(L(1), Nul())}));
    EXPECT_EQ(describe(sub), "INT VECTOR: [3,5]");
    ConstantSP block = at(m, anyOf({P(L(0), L(2)), P(L(1), L(3))}));
    ASSERT_EQ(block->getForm(), DF_MATRIX);
    EXPECT_EQ(block->rows(), 2);
    EXPECT_EQ(block->columns(), 2);
    // The first part is the row, and 2 is outside the 2 rows. Read as a column it would be valid,
    // so this also pins the order of the parts.
    EXPECT_THROW(at(m, anyOf({I(2), I(0)})), RuntimeException);

    ConstantSP t = sampleTable();
    // An int index gives a row as a dictionary from column name to value; a string gives a column,
    // and a pair gives a smaller table.
    ConstantSP row = at(t, I(1));
    ASSERT_EQ(row->getForm(), DF_DICTIONARY);
    EXPECT_EQ(row->getMember(S("sym"))->getString(), "b");
    EXPECT_DOUBLE_EQ(row->getMember(S("price"))->getDouble(), 2.5);
    EXPECT_EQ(describe(at(t, S("price"))), "DOUBLE VECTOR: [1.5,2.5,3.5]");
    ConstantSP rows = at(t, P(L(1), Nul()));
    ASSERT_EQ(rows->getForm(), DF_TABLE);
    EXPECT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->getColumn(0)->getString(0), "b");
    EXPECT_THROW(at(t, S("missing")), RuntimeException);
    EXPECT_THROW(at(t, I(3)), RuntimeException);

    ConstantSP d = Util::createDictionary(DT_STRING, nullptr, DT_INT, nullptr, true);
    d->set(S("k"), I(7));
    EXPECT_EQ(describe(at(d, S("k"))), "INT SCALAR: 7");
    // A missing key of a dictionary yields a nothing value, where a missing column name of a table
    // throws.
    EXPECT_TRUE(at(d, S("absent"))->isNothing());
}

// Views read through their block reads, and are gathered through a copy.
TEST(At, ViewsOfVectors) {
    VectorSP source = IV({1, 2, 3, 4, 5});
    // Offset 1 and length 3 make the view [2,3,4]. Indexes count from the start of the view, so
    // position 2 is 4 and not the 3 that `source` has there.
    VectorSP view = new SubVector(source, 1, 3);
    EXPECT_EQ(describe(at(view, IV({2, 0}))), "INT VECTOR: [4,2]");
    EXPECT_EQ(describe(at(view, P(L(1), Nul()))), "INT VECTOR: [3,4]");
    EXPECT_EQ(describe(OperatorImp::add(nullptr, view, I(10))), "INT VECTOR: [12,13,14]");
    // 2 + 3 + 4 = 9: elements of the source outside the view must not enter the sum, which is a
    // LONG though the elements are INT.
    EXPECT_EQ(describe(OperatorImp::sum(nullptr, view, Expression::void_)), "LONG SCALAR: 9");
}

TEST(At, MaskPositions) {
    EXPECT_EQ(describe(OperatorImp::at(BV({0, 1, NULL_BOOL, 1}), Expression::void_)), "INT VECTOR: [1,3]");
    EXPECT_EQ(describe(OperatorImp::at(BV({}), Expression::void_)), "INT VECTOR: []");
    // The marks sit at the first element, at 1024 and at the last element. Positions must count
    // from the start of the whole mask, however it is read in pieces.
    const int n = 2500;
    VectorSP big = Util::createVector(DT_BOOL, n);
    big->setBool(0, 1);
    big->setBool(1024, 1);
    big->setBool(2499, 1);
    EXPECT_EQ(describe(OperatorImp::at(big, Expression::void_)), "INT VECTOR: [0,1024,2499]");
    // An INT vector is refused as a mask, even one holding just 1.
    EXPECT_THROW(OperatorImp::at(IV({1}), Expression::void_), RuntimeException);
}

// The order of the arguments is target, index, value. The vector holds smart pointers, so the
// write reaches the caller's object and not a copy.
ConstantSP fill(ConstantSP t, ConstantSP idx, ConstantSP v) {
    std::vector<ConstantSP> args{t, idx, v};
    return OperatorImp::fillInPlace(nullptr, args);
}

TEST(FillInPlace, Forms) {
    // A scalar value is repeated over the selected positions, while a vector is matched to the
    // index by order: {3, 0} with {7, 8} puts 7 at position 3 and 8 at position 0. The value is
    // converted to the element type of the target, so D(2.0) lands as the INT 2.
    const struct {
        const char* what;
        ConstantSP idx;
        ConstantSP value;
        const char* expected;
    } cases[] = {
        {"scalar index", I(1), I(9), "INT VECTOR: [1,9,3,4]"},
        {"int vector index, broadcast", IV({0, 3}), I(0), "INT VECTOR: [0,2,3,0]"},
        {"int vector index, values", IV({3, 0}), IV({7, 8}), "INT VECTOR: [8,2,3,7]"},
        {"pair index", P(L(1), L(3)), I(5), "INT VECTOR: [1,5,5,4]"},
        {"pair index with values", P(L(2), Nul()), IV({6, 7}), "INT VECTOR: [1,2,6,7]"},
        {"mask", BV({1, 0, 1, 0}), I(0), "INT VECTOR: [0,2,0,4]"},
        {"null value", I(2), Nul(), "INT VECTOR: [1,2,,4]"},
        {"DOUBLE into INT converts", I(0), D(2.0), "INT VECTOR: [2,2,3,4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new vector for each case, since the write changes it and the expected texts start from
        // [1,2,3,4].
        VectorSP v = IV({1, 2, 3, 4});
        try {
            ConstantSP r = fill(v, c.idx, c.value);
            // The result must be the target object itself, not an equal copy.
            EXPECT_EQ(r.get(), v.get());
            EXPECT_EQ(describe(v), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
    VectorSP v = IV({1, 2, 3, 4});
    EXPECT_THROW(fill(v, I(4), I(0)), RuntimeException);
    EXPECT_THROW(fill(v, IV({0, 1}), IV({1, 2, 3})), RuntimeException);
    EXPECT_THROW(fill(v, I(0), S("x")), RuntimeException);
    // Checked after three refusals (a position past the end, 3 values for 2 positions, text into
    // INT): none may leave a partial write behind.
    EXPECT_EQ(describe(v), "INT VECTOR: [1,2,3,4]");
}

// A write keeps each row's length at every index form, an int key too: the refusal names the row
// and both lengths, never the types, which agree.
TEST(FillInPlace, ArrayVectorRowOfAnotherLength) {
    const struct {
        const char* what;
        ConstantSP idx;
    } cases[] = {{"int key", I(0)}, {"slice", P(L(0), L(1))}, {"positions", IV({0})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first vector gives the end of each row in the flat values: ends 2 and 4 cut four
        // values into [1,2] and [3,4]. The single end 3 below makes one row of three.
        VectorSP rows(new FastArrayVector(IV({2, 4}), DV({1, 2, 3, 4}), true));
        ConstantSP longer(new FastArrayVector(IV({3}), DV({7, 8, 9}), true));
        try {
            fill(rows, c.idx, longer);
            ADD_FAILURE() << "not refused";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "The row written at index 0 holds 3 values, but that row of the array vector holds 2: "
                                   "a write keeps each row's length.");
        }
        // The refusal has to come before anything is written, so both rows read as they did.
        EXPECT_EQ(rows->getString(), "[[1,2],[3,4]]");
    }
}

TEST(FillInPlace, TextAndAnyVectors) {
    VectorSP texts = SV({"a", "b", "c"});
    fill(texts, IV({0, 2}), SV({"x", "z"}));
    EXPECT_EQ(describe(texts), "STRING VECTOR: [x,b,z]");
    fill(texts, BV({0, 1, 0}), S("y"));
    EXPECT_EQ(describe(texts), "STRING VECTOR: [x,y,z]");
    VectorSP any = Util::createVector(DT_ANY, 0, 2);
    any->append(I(1));
    any->append(S("s"));
    // An element of an ANY vector may change type: the string at position 1 is replaced by a
    // DOUBLE.
    fill(any, IV({1}), D(2.5));
    EXPECT_DOUBLE_EQ(any->get(1)->getDouble(), 2.5);
    EXPECT_EQ(describe(at(texts, IV({2, 0}))), "STRING VECTOR: [z,x]");
}

TEST(FillInPlace, MatrixAndDictionary) {
    ConstantSP m = mat(IV({1, 2, 3, 4, 5, 6}), 3);
    // Row 1, column 2 is flat position 5 of the 2 x 3 matrix, which is where the next line reads
    // it.
    fill(m, anyOf({I(1), I(2)}), I(60));
    EXPECT_EQ(m->getInt(5), 60);
    // A pair with both ends open takes all the rows, so the two values fill column 0 from the top.
    fill(m, anyOf({P(Nul(), Nul()), I(0)}), IV({10, 20}));
    EXPECT_EQ(m->getInt(0), 10);
    EXPECT_EQ(m->getInt(1), 20);
    EXPECT_EQ(m->getForm(), DF_MATRIX);
    // The wrappers flip a matrix to VECTOR form to assign through a mask's positions.
    m->setForm(DF_VECTOR);
    // The mask's positions are 0 and 5, counted over the flat data. The target must be in VECTOR
    // form here, because under MATRIX form an index is read as columns or as a row and column
    // part.
    fill(m, OperatorImp::at(BV({1, 0, 0, 0, 0, 1}), Expression::void_), I(0));
    m->setForm(DF_MATRIX);
    EXPECT_EQ(m->getInt(0), 0);
    EXPECT_EQ(m->getInt(5), 0);
    // The dimensions must survive the change of form and back.
    EXPECT_EQ(m->rows(), 2);

    ConstantSP d = Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr, true);
    fill(d, S("x"), D(1.5));
    // The first write adds the key and the second replaces its value, so the size stays 1.
    fill(d, S("x"), D(2.5));
    EXPECT_EQ(d->size(), 1);
    EXPECT_DOUBLE_EQ(d->getMember(S("x"))->getDouble(), 2.5);
    EXPECT_THROW(fill(sampleTable(), I(0), I(1)), RuntimeException);
}

TEST(In, VectorSetDictionary) {
    using OperatorImp::in;
    EXPECT_EQ(describe(in(nullptr, I(2), IV({1, 2, 3}))), "BOOL SCALAR: true");
    EXPECT_EQ(describe(in(nullptr, I(5), IV({1, 2, 3}))), "BOOL SCALAR: false");
    // The types of the two sides may differ: INT 3 is found among LONG elements. The result has
    // one BOOL for each element on the left.
    EXPECT_EQ(describe(in(nullptr, IV({3, 4}), LV({3, 5}))), "BOOL VECTOR: [true,false]");
    EXPECT_EQ(describe(in(nullptr, S("b"), SV({"a", "b"}))), "BOOL SCALAR: true");
    // A scalar on the right counts as a container of one element.
    EXPECT_EQ(describe(in(nullptr, I(1), I(1))), "BOOL SCALAR: true");
    SetSP s = Util::createSet(DT_INT, nullptr, 4);
    s->append(IV({1, 2}));
    EXPECT_EQ(describe(in(nullptr, IV({2, 3}), s)), "BOOL VECTOR: [true,false]");
    ConstantSP d = Util::createDictionary(DT_STRING, nullptr, DT_INT, nullptr, true);
    d->set(S("k"), I(1));
    EXPECT_EQ(describe(in(nullptr, S("k"), d)), "BOOL SCALAR: true");
    // A dictionary is searched by its keys.
    EXPECT_EQ(describe(in(nullptr, S("v"), d)), "BOOL SCALAR: false");
    EXPECT_THROW(in(nullptr, I(1), sampleTable()), IncompatibleTypeException);
}

// A LONG past 2^53 is none of the doubles, though the nearest double to it is one of them.
TEST(In, LongsAmongDoublesExactly) {
    using OperatorImp::in;
    // From here on doubles are 2 apart, so big + 1 has no double of its own and converts to 2^53.
    // Comparing the two sides as doubles would find it wrongly.
    const long long big = 9007199254740992LL;  // 2^53
    EXPECT_EQ(describe(in(nullptr, LV({big, big + 1, NL}), DV({9007199254740992.0}))), "BOOL VECTOR: [true,false,false]");
    EXPECT_EQ(describe(in(nullptr, L(big + 1), D(9007199254740992.0))), "BOOL SCALAR: false");
    SetSP s = Util::createSet(DT_DOUBLE, nullptr, 4);
    s->append(DV({9007199254740992.0, 5.0}));
    // The set has to be as exact as the vector: big + 1 is absent, while 5 and 2^53 itself are
    // found.
    EXPECT_EQ(describe(in(nullptr, LV({big + 1, 5, big}), s)), "BOOL VECTOR: [false,true,true]");
}

// A temporal looked for among temporals of another unit is the same moment in their unit, as `==`
// compares it; one that unit can't hold (a time within a day among days, a date past the elements'
// range) is no element, in a vector or a set alike; never its count in another unit. A date among
// times of day is refused, as its write is.
TEST(In, TemporalOfAnotherUnitIsTheSameMoment) {
    using OperatorImp::in;
    // Builds a temporal vector from raw counts in the type's own unit: days for DATE, milliseconds
    // for TIMESTAMP, nanoseconds for NANOTIMESTAMP.
    auto vectorOf = [](DATA_TYPE type, std::initializer_list<long long> counts) {
        VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(counts.size()));
        for (long long c : counts) EXPECT_TRUE(v->appendLong(&c, 1));
        return v;
    };
    const ConstantSP day = new Date(19724);                                  // 2024.01.02
    // Equal counts are not equal moments: 19724 is a day here but under 20 seconds after the epoch
    // as a TIMESTAMP. Times 86400000 milliseconds a day it becomes the same midnight, which is
    // found.
    EXPECT_EQ(describe(in(nullptr, day, vectorOf(DT_TIMESTAMP, {19724}))), "BOOL SCALAR: false");
    EXPECT_EQ(describe(in(nullptr, day, vectorOf(DT_TIMESTAMP, {19724LL * 86400000}))), "BOOL SCALAR: true");
    // 19724 days are 1704153600000 ms, and 34200000 ms more make it 09:30. The same moment in
    // nanoseconds is this count times 1000000.
    const ConstantSP ms = new Timestamp(1704187800000LL);
    EXPECT_EQ(describe(in(nullptr, ms, vectorOf(DT_NANOTIMESTAMP, {1704187800000000000LL}))), "BOOL SCALAR: true");
    EXPECT_EQ(describe(in(nullptr, ms, vectorOf(DT_NANOTIMESTAMP, {1704187800000LL}))), "BOOL SCALAR: false");
    // 1000 ms is one second, but 1000 ns is one microsecond.
    EXPECT_EQ(describe(in(nullptr, ConstantSP(new Time(1000)), vectorOf(DT_NANOTIME, {1000}))), "BOOL SCALAR: false");
    EXPECT_EQ(describe(in(nullptr, vectorOf(DT_DATE, {19724, 19725}), vectorOf(DT_TIMESTAMP, {19724LL * 86400000}))),
              "BOOL VECTOR: [true,false]");
    try {
        // The left value is brought to the type of the elements as a write would bring it, so the
        // refusal carries the message of a write.
        in(nullptr, ms, vectorOf(DT_NANOTIME, {1}));
        ADD_FAILURE() << "a TIMESTAMP was looked for among times of day";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Can't store TIMESTAMP SCALAR into a NANOTIME VECTOR.");
    }
    const ConstantSP morning = new Timestamp(1704187800001LL);               // 2024.01.02T09:30:00.001
    // The day 19724 contains this moment but isn't equal to it: the time within the day may not be
    // cut off to make a match.
    EXPECT_EQ(describe(in(nullptr, morning, vectorOf(DT_DATE, {19724}))), "BOOL SCALAR: false");
    // In order: a moment within the day, its midnight, the bare count 19724 read as milliseconds,
    // and a null. The midnight matches the day and the null matches the null in `days`.
    const VectorSP times = vectorOf(DT_TIMESTAMP, {1704187800001LL, 19724LL * 86400000, 19724, NULL_LONG});
    const VectorSP days = vectorOf(DT_DATE, {19724, NULL_INT});
    EXPECT_EQ(describe(in(nullptr, times, days)), "BOOL VECTOR: [false,true,false,true]");
    SetSP daySet = Util::createSet(DT_DATE, nullptr, 2);
    daySet->append(days);
    // The set holds the same days as the vector and must give the same four answers.
    EXPECT_EQ(describe(in(nullptr, times, daySet)), "BOOL VECTOR: [false,true,false,true]");
    // Nanoseconds in 64 bits reach about 106751 days from the epoch, far short of 376200. The
    // answer must be a plain false, without an overflowed count being compared.
    const ConstantSP farDay = new Date(376200);                              // 3000.01.01: past NANOTIMESTAMP
    EXPECT_EQ(describe(in(nullptr, farDay, vectorOf(DT_NANOTIMESTAMP, {0}))), "BOOL SCALAR: false");
    try {
        in(nullptr, ConstantSP(new Second(1)), daySet);
        ADD_FAILURE() << "a time of day was looked for among days";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The key type of the set is DATE; a key of type SECOND can't be used.");
    }
}

// A null is in a container holding a null, whatever the types of the two, in a vector, a set or a
// typed scalar; nulls alone stand for the null of any type. Over more than one block of x.
TEST(In, NullIsInAContainerHoldingANull) {
    using OperatorImp::in;
    const ConstantSP nullTime = new Timestamp(NULL_LONG);
    EXPECT_EQ(describe(in(nullptr, nullTime, DV({ND}))), "BOOL SCALAR: true");
    // A TIMESTAMP null matches an INT null, although the types differ and no moment is compared.
    // With the null gone from the container, the next line expects false.
    EXPECT_EQ(describe(in(nullptr, nullTime, IV({1, NI}))), "BOOL SCALAR: true");
    EXPECT_EQ(describe(in(nullptr, nullTime, IV({1}))), "BOOL SCALAR: false");
    EXPECT_EQ(describe(in(nullptr, Nul(), IV({1, NI}))), "BOOL SCALAR: true");
    EXPECT_EQ(describe(in(nullptr, Nul(), IV({1}))), "BOOL SCALAR: false");
    EXPECT_EQ(describe(in(nullptr, S(""), I(NI))), "BOOL SCALAR: true");
    SetSP ints = Util::createSet(DT_INT, nullptr, 2);
    ints->append(IV({1, NI}));
    EXPECT_EQ(describe(in(nullptr, SV({"", "a"}), ints)), "BOOL VECTOR: [true,false]");
    EXPECT_EQ(describe(in(nullptr, Nul(), ints)), "BOOL SCALAR: true");
    constexpr int N = 3000;
    VectorSP texts = Util::createVector(DT_STRING, N);
    // The test k % 1000 == 999 picks positions 999, 1999 and 2999 of the 3000.
    for (int k = 0; k < N; ++k) texts->setString(k, k % 1000 == 999 ? "" : "a");
    // One container is all null, one mixes a null with a value, and one is a set, so the null is
    // looked for in each kind of container.
    for (const ConstantSP& nulls : {ConstantSP(DV({ND})), ConstantSP(IV({7, NI})), ConstantSP(ints)}) {
        const ConstantSP found = in(nullptr, texts, nulls);
        int count = 0;
        for (int k = 0; k < N; ++k) count += found->getBool(k) == 1;
        EXPECT_EQ(count, 3);
        // The count alone would also pass with hits at wrong places, so a hit and its neighbour
        // are checked by position.
        EXPECT_EQ(found->getBool(1999), 1);
        EXPECT_EQ(found->getBool(2000), 0);
    }
    // With no null in the container, a position that was found above is not found.
    EXPECT_EQ(describe(in(nullptr, texts, IV({7}))->get(999)), "BOOL SCALAR: false");
}

}  // namespace
