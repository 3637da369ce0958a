// Vectors over borrowed storage: reads in place, every write copies into own storage first and
// leaves the lender's bytes alone, and the owner handle is released exactly once, by the last holder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/FastVector.h"
#include "hcx/Table.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// An owner handle that counts its releases and frees nothing (the test owns the storage).
std::shared_ptr<void> countingOwner(int& released) {
    // The counter itself is the pointer held, and the deleter runs when the last copy of the
    // handle goes. The counter must therefore outlive the vectors that borrow through it, which is
    // why the tests declare it before them.
    return std::shared_ptr<void>(&released, [](void* counter) { ++*static_cast<int*>(counter); });
}

// Nothing is copied, so `source` must stay alive and must not reallocate while the vector borrows.
// Whether it holds nulls is the caller's word, passed on as a flag.
VectorSP borrowLongs(const std::vector<long long>& source, int& released, bool containsNull = false) {
    return VectorSP(Util::createBorrowedVector(DT_LONG, static_cast<INDEX>(source.size()), source.data(),
                                               containsNull, countingOwner(released)));
}

// The cast is unchecked, so this may be called only for vectors stored as long long.
bool isBorrowed(const VectorSP& v) { return static_cast<FastVector<long long>*>(v.get())->isBorrowed(); }

TEST(BorrowedVector, BlockAndElementReadsUseTheLentStorage) {
    std::vector<long long> source(5000);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<long long>(i) * 3;
    int released = 0;
    VectorSP v = borrowLongs(source, released);
    ASSERT_FALSE(v.isNull());
    long long buf[Util::BUF_SIZE];
    // Equal addresses prove that the read made no copy; `buf` is passed because a converting read
    // would need it.
    EXPECT_EQ(v->getLongConst(0, Util::BUF_SIZE, buf), source.data());
    EXPECT_EQ(v->getLongConst(4000, 1000, buf), source.data() + 4000);
    unsigned char bytes[8 * 4];
    // Eight bytes is the stored width, so the binary read is in place too, starting 16 bytes into
    // the block.
    EXPECT_EQ(v->getBinaryConst(2, 4, 8, bytes), reinterpret_cast<const unsigned char*>(source.data() + 2));
    EXPECT_EQ(v->getLong(4999), 4999 * 3);
    EXPECT_EQ(v->get(10)->getLong(), 30);
    double d[3];
    ASSERT_TRUE(v->getDouble(1, 3, d));  // a converting read fills the caller's buffer
    // The read starts at position 1, so d[2] is source[3], which is 3 * 3 = 9.
    EXPECT_DOUBLE_EQ(d[2], 9.0);
    EXPECT_EQ(v->size(), 5000);
    EXPECT_TRUE(isBorrowed(v));
    // After all these reads the owner is still held, the converting one included.
    EXPECT_EQ(released, 0);
}

TEST(BorrowedVector, ReadsOfEveryWidthAndDecimalsOfTheOwnScaleAreInPlace) {
    // Each countingOwner call makes a handle of its own, so the four vectors add up to four
    // releases on this one counter.
    int released = 0;
    const double doubles[3] = {1.5, -2.0, 3.25};
    const int ints[3] = {7, NULL_INT, 9};
    const char bools[3] = {1, 0, 1};
    const long long decimals[3] = {12345, -1, 0};
    VectorSP dv(Util::createBorrowedVector(DT_DOUBLE, 3, doubles, false, countingOwner(released)));
    VectorSP iv(Util::createBorrowedVector(DT_INT, 3, ints, true, countingOwner(released)));
    VectorSP bv(Util::createBorrowedVector(DT_BOOL, 3, bools, false, countingOwner(released)));
    // The last argument is the scale: 12345 at scale 2 is 123.45.
    VectorSP cv(Util::createBorrowedVector(DT_DECIMAL64, 3, decimals, false, countingOwner(released), 2));
    double db[3];
    int ib[3];
    char bb[3];
    long long lb[3];
    EXPECT_EQ(dv->getDoubleConst(0, 3, db), doubles);
    EXPECT_EQ(iv->getIntConst(0, 3, ib), ints);
    EXPECT_TRUE(iv->isNull(1));
    EXPECT_EQ(bv->getBoolConst(0, 3, bb), bools);
    EXPECT_EQ(cv->getDecimal64Const(0, 3, 2, lb), decimals);
    EXPECT_EQ(cv->getDecimal64Const(0, 3, 3, lb), lb);  // another scale converts into the buffer
    // Scale 2 to 3 multiplies by 10, so 12345 becomes 123450 in the caller's buffer while the lent
    // value stays as it was.
    EXPECT_EQ(lb[0], 123450);
    EXPECT_EQ(cv->getString(0), "123.45");
    // Dropping the handles destroys the vectors, and each lets its own owner go.
    dv = iv = bv = cv = VectorSP();
    EXPECT_EQ(released, 4);
}

// Each write path, applied to a borrowed LONG vector over 0, 10, 20, ... (position 3 holds the
// null when the case asks for it); `check` sees the vector afterwards.
struct WriteCase {
    std::string name;
    std::function<void(Vector&)> write;
    std::function<void(Vector&)> check;
    // Cases that leave this out get a block without nulls.
    bool withNull = false;
};

TEST(BorrowedVector, EveryWriteCopiesFirstAndLeavesTheLenderAlone) {
    // The source has eight elements, 0 to 70, so the first appended value lands at position 8.
    // Appending these four fills 8 to 11, and the check finds -4 at position 11. The lambdas
    // capture the arrays by reference, which holds because they run within this test.
    const long long values[4] = {-1, -2, -3, -4};
    const int ints[2] = {-5, -6};
    const std::vector<WriteCase> cases = {
        {"setLong", [](Vector& v) { v.setLong(1, 99); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 99); }},
        {"setInt", [](Vector& v) { v.setInt(1, 98); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 98); }},
        {"setShort", [](Vector& v) { v.setShort(1, 97); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 97); }},
        {"setChar", [](Vector& v) { v.setChar(1, 96); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 96); }},
        {"setBool", [](Vector& v) { v.setBool(1, 1); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 1); }},
        {"setIndex", [](Vector& v) { v.setIndex(1, 95); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 95); }},
        {"setDouble", [](Vector& v) { v.setDouble(1, 94.0); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 94); }},
        {"setFloat", [](Vector& v) { v.setFloat(1, 93.0f); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 93); }},
        {"setNull", [](Vector& v) { v.setNull(2); }, [](Vector& v) { EXPECT_TRUE(v.isNull(2)); }},
        {"setBinary",
         [](Vector& v) {
             // A local of the lambda: it is gone when `check` runs, so the vector must have taken
             // the bytes and not the pointer.
             const long long x = 92;
             v.setBinary(1, 8, reinterpret_cast<const unsigned char*>(&x));
         },
         [](Vector& v) { EXPECT_EQ(v.getLong(1), 92); }},
        {"setDecimal64", [](Vector& v) { v.setDecimal64(1, 0, 91LL); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), 91); }},
        {"setLong range", [&](Vector& v) { v.setLong(2, 4, values); }, [](Vector& v) { EXPECT_EQ(v.getLong(5), -4); }},
        {"setInt range", [&](Vector& v) { v.setInt(0, 2, ints); }, [](Vector& v) { EXPECT_EQ(v.getLong(1), -6); }},
        {"setBinary range",
         [&](Vector& v) { v.setBinary(0, 2, 8, reinterpret_cast<const unsigned char*>(values)); },
         [](Vector& v) { EXPECT_EQ(v.getLong(1), -2); }},
        {"setDecimal64 range", [&](Vector& v) { v.setDecimal64(0, 2, 0, values); },
         [](Vector& v) { EXPECT_EQ(v.getLong(0), -1); }},
        {"fill", [](Vector& v) { v.fill(0, 3, ConstantSP(new Long(7))); }, [](Vector& v) { EXPECT_EQ(v.getLong(2), 7); }},
        {"set at index", [](Vector& v) { v.set(4, ConstantSP(new Long(8))); }, [](Vector& v) { EXPECT_EQ(v.getLong(4), 8); }},
        {"set at index from vector",
         [](Vector& v) { v.set(4, ConstantSP(Util::createIndexVector(100, 3)), 2); },
         [](Vector& v) { EXPECT_EQ(v.getLong(4), 102); }},
        {"set at positions",
         [](Vector& v) { v.set(ConstantSP(Util::createIndexVector(0, 2)), ConstantSP(new Long(6))); },
         [](Vector& v) { EXPECT_EQ(v.getLong(1), 6); }},
        {"assign", [](Vector& v) { v.assign(ConstantSP(new Long(5))); }, [](Vector& v) { EXPECT_EQ(v.getLong(7), 5); }},
        {"nullFill", [](Vector& v) { v.nullFill(ConstantSP(new Long(4))); },
         [](Vector& v) {
             EXPECT_EQ(v.getLong(3), 4);
             // With its one null filled, the vector must also stop reporting that it has nulls.
             EXPECT_FALSE(v.hasNull());
         },
         true},
        {"append constant", [](Vector& v) { EXPECT_TRUE(v.append(ConstantSP(new Long(3)))); },
         [](Vector& v) { EXPECT_EQ(v.getLong(8), 3); }},
        {"appendLong", [&](Vector& v) { EXPECT_TRUE(v.appendLong(values, 4)); },
         [](Vector& v) { EXPECT_EQ(v.getLong(11), -4); }},
        {"appendInt", [&](Vector& v) { EXPECT_TRUE(v.appendInt(ints, 2)); }, [](Vector& v) { EXPECT_EQ(v.getLong(9), -6); }},
        {"appendDouble",
         [](Vector& v) {
             const double x = 2.0;
             EXPECT_TRUE(v.appendDouble(&x, 1));
         },
         [](Vector& v) { EXPECT_EQ(v.getLong(8), 2); }},
        {"appendDecimal64", [&](Vector& v) { EXPECT_TRUE(v.appendDecimal64(values, 1, 0)); },
         [](Vector& v) { EXPECT_EQ(v.getLong(8), -1); }},
        {"append a copy of itself", [](Vector& v) { EXPECT_TRUE(v.append(v.getValue(), 0, 8)); },
         [](Vector& v) { EXPECT_EQ(v.getLong(15), 70); }},
        {"resize up",
         [](Vector& v) { EXPECT_TRUE(v.resize(10)); },
         [](Vector& v) {
             // The new positions 8 and 9 are null, and the old values have moved to the new
             // storage with them.
             EXPECT_TRUE(v.isNull(9));
             EXPECT_EQ(v.getLong(7), 70);
         }},
        {"reserve", [](Vector& v) { EXPECT_TRUE(v.reserve(100)); }, [](Vector& v) { EXPECT_GE(v.capacity(), 100); }},
        {"reverse", [](Vector& v) { v.reverse(); }, [](Vector& v) { EXPECT_EQ(v.getLong(0), 70); }},
        {"clear then append",
         [](Vector& v) {
             // Clearing and then appending must not reuse the lent block as free room, or the 1
             // would land on the lender's first element.
             v.clear();
             const long long x = 1;
             EXPECT_TRUE(v.appendLong(&x, 1));
         },
         [](Vector& v) { EXPECT_EQ(v.size(), 1); }},
        {"getDataArray", [](Vector& v) { static_cast<long long*>(v.getDataArray())[0] = 42; },
         [](Vector& v) { EXPECT_EQ(v.getLong(0), 42); }},
        {"data", [](Vector& v) { static_cast<FastVector<long long>&>(v).data()[0] = 41; },
         [](Vector& v) { EXPECT_EQ(v.getLong(0), 41); }},
        {"getLongBuffer then setLong",
         [](Vector& v) {
             long long scratch[2];
             // The width matches, so `p` may be the vector's own storage. The setLong below then
             // writes a range onto itself, which it has to tolerate.
             long long* p = v.getLongBuffer(1, 2, scratch);
             p[0] = 40;
             v.setLong(1, 2, p);
         },
         [](Vector& v) { EXPECT_EQ(v.getLong(1), 40); }},
        {"getBinaryBuffer", [](Vector& v) {
             // One byte is changed through the returned pointer and `check` is left empty; the
             // case relies on the loop's own checks of the lender and the release count.
             unsigned char scratch[8];
             v.getBinaryBuffer(0, 1, 8, scratch)[0] = 38;
         },
         [](Vector&) {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh block for each case, so that one write cannot hide the damage of another.
        std::vector<long long> source(8);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<long long>(i) * 10;
        // Set before `before` is taken, so the null is part of what must stay unchanged.
        if (c.withNull) source[3] = NULL_LONG;
        const std::vector<long long> before = source;
        int released = 0;
        VectorSP v = borrowLongs(source, released, c.withNull);
        c.write(*v);
        EXPECT_FALSE(isBorrowed(v));
        // The vector is still alive here, so the release comes from the write itself and not from
        // destruction.
        EXPECT_EQ(released, 1) << "the borrow is dropped once the copy is made";
        EXPECT_EQ(source, before) << "the lent storage is never written";
        long long buf[1];
        // An empty vector has no element whose address could be compared.
        if (v->size() > 0) {
            // A LONG read of a LONG vector points at its storage, which must by now be another
            // block than the lender's.
            EXPECT_NE(v->getLongConst(0, 1, buf), source.data());
        }
        c.check(*v);
        v = VectorSP();
        // Destroying the vector must not release the owner a second time.
        EXPECT_EQ(released, 1);
    }
}

// A writable buffer of the stored width is the storage itself: handing it out copies first.
TEST(BorrowedVector, WritableBuffersOfEveryWidthCopyFirst) {
    const int ints[2] = {1, 2};
    const double doubles[2] = {1.0, 2.0};
    const long long decimals[2] = {100, 200};
    // Lent both as BOOL and as CHAR, so the values stay within 0 and 1.
    const char chars[2] = {1, 0};
    struct Case {
        std::string name;
        DATA_TYPE type;
        const void* data;
        int scale;
        // Writes through the pointer that the buffer call returns, not into the scratch array. If
        // that pointer led to the lent block, the write would show up in the memcmp below.
        std::function<void(Vector&)> write;
    };
    const std::vector<Case> cases = {
        {"getIntBuffer", DT_INT, ints, 0, [](Vector& v) { int s[2]; v.getIntBuffer(0, 2, s)[0] = 9; }},
        {"getIndexBuffer", DT_INT, ints, 0, [](Vector& v) { INDEX s[2]; v.getIndexBuffer(0, 2, s)[0] = 9; }},
        {"getDoubleBuffer", DT_DOUBLE, doubles, 0, [](Vector& v) { double s[2]; v.getDoubleBuffer(0, 2, s)[0] = 9; }},
        {"getDecimal64Buffer", DT_DECIMAL64, decimals, 2,
         [](Vector& v) { long long s[2]; v.getDecimal64Buffer(0, 2, 2, s)[0] = 9; }},
        {"getBoolBuffer", DT_BOOL, chars, 0, [](Vector& v) { char s[2]; v.getBoolBuffer(0, 2, s)[1] = 1; }},
        {"getCharBuffer", DT_CHAR, chars, 0, [](Vector& v) { char s[2]; v.getCharBuffer(0, 2, s)[0] = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two elements of at most 8 bytes fit the 16 bytes of `before`; a case of a 16-byte type
        // would need a larger array.
        const std::size_t bytes = static_cast<std::size_t>(Util::getDataTypeWidth(c.type)) * 2;
        unsigned char before[16];
        std::memcpy(before, c.data, bytes);
        int released = 0;
        VectorSP v(Util::createBorrowedVector(c.type, 2, c.data, false, countingOwner(released), c.scale));
        ASSERT_FALSE(v.isNull());
        c.write(*v);
        // The owner goes when the buffer is handed out, while the vector is still alive.
        EXPECT_EQ(released, 1);
        EXPECT_EQ(std::memcmp(before, c.data, bytes), 0);
    }
    // A buffer of another width is the caller's scratch: the borrow stays.
    int released = 0;
    VectorSP v(Util::createBorrowedVector(DT_INT, 2, ints, false, countingOwner(released)));
    long long scratch[2];
    // The vector stores ints, so a long long buffer can't be its storage and nothing has to be
    // copied to protect the lender.
    EXPECT_EQ(v->getLongBuffer(0, 2, scratch), scratch);
    EXPECT_EQ(released, 0);
}

TEST(BorrowedVector, NonWritesKeepTheBorrow) {
    std::vector<long long> source = {1, 2, 3, 4};
    int released = 0;
    VectorSP v = borrowLongs(source, released);
    EXPECT_TRUE(v->resize(2));   // shrinking writes nothing
    EXPECT_TRUE(v->reserve(2));  // nor does room it already has
    // The vector was made with containsNull false, so there is no null for the fill to replace.
    v->nullFill(ConstantSP(new Long(0)));  // no null: nothing to fill
    v->setNullFlag(false);
    // An empty range succeeds and must not trigger the copy.
    EXPECT_TRUE(v->fill(0, 0, ConstantSP(new Long(0))));
    EXPECT_TRUE(isBorrowed(v));
    // Shrinking shows in the size alone, and the two elements left are still read from the lent
    // block.
    EXPECT_EQ(v->size(), 2);
    EXPECT_EQ(v->getLong(1), 2);
    EXPECT_EQ(released, 0);
}

TEST(BorrowedVector, CopiesOwnTheirStorageAndTheOwnerGoesWithTheLastBorrower) {
    std::vector<long long> source = {5, 6, 7};
    int released = 0;
    std::shared_ptr<void> owner = countingOwner(released);
    VectorSP a(Util::createBorrowedVector(DT_LONG, 3, source.data(), false, owner));
    // A second borrower of the same block under another type; LONG and TIMESTAMP values are both
    // read here as long long.
    VectorSP b(Util::createBorrowedVector(DT_TIMESTAMP, 3, source.data(), false, owner));
    // The test gives up its own reference, so from here on the two vectors alone keep the owner.
    owner.reset();
    VectorSP copy = a->getValue(10);
    // Positions 1 and 2, the values 6 and 7. Its element 0 stands for source[1], which is why the
    // write of 60 is checked there.
    VectorSP sub = a->getSubVector(1, 2);
    long long buf[3];
    EXPECT_NE(copy->getLongConst(0, 3, buf), source.data());
    EXPECT_FALSE(static_cast<FastVector<long long>*>(copy.get())->isBorrowed());
    copy->setLong(0, 50);
    sub->setLong(0, 60);
    EXPECT_EQ(source[0], 5);
    EXPECT_EQ(source[1], 6);
    a = VectorSP();
    EXPECT_EQ(released, 0) << "b still borrows";
    EXPECT_EQ(b->getLongConst(0, 3, buf), source.data());
    b = VectorSP();
    EXPECT_EQ(released, 1);
    // The copy has its own storage, so it still reads 6 after the owner is gone.
    EXPECT_EQ(copy->getLong(1), 6);
}

// The values of a write may come from the borrowed block itself: the block must outlive the write
// even when dropping the borrow releases the last reference to it (run under the sanitizer).
TEST(BorrowedVector, AWriteFromTheLentBlockItselfReadsNoFreedMemory) {
    // This block is really freed, unlike those behind countingOwner, so a late read touches
    // released memory.
    const int n = 3000;
    auto* block = new long long[n];
    for (int i = 0; i < n; ++i) block[i] = i;
    int released = 0;
    std::shared_ptr<void> owner(block, [&released](void* p) {
        ++released;
        delete[] static_cast<long long*>(p);
    });
    // Moving the owner in leaves the vector with the sole reference, so dropping the borrow
    // deletes the block at once.
    VectorSP v(Util::createBorrowedVector(DT_LONG, n, block, false, std::move(owner)));
    long long buf[Util::BUF_SIZE];
    const long long* lent = v->getLongConst(1000, 2000, buf);
    ASSERT_EQ(lent, block + 1000);
    // The values lie in the block that this write lets go, so they must be copied before the owner
    // is released. Elements 1000 to 2999 move to 0 to 1999.
    EXPECT_TRUE(v->setLong(0, 2000, lent));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(v->getLong(0), 1000);
    EXPECT_EQ(v->getLong(1999), 2999);
    // The write ends at 1999, so the last element keeps the value it had in the lent block.
    EXPECT_EQ(v->getLong(2999), 2999);
    const long long* again = v->getLongConst(0, 10, buf);
    EXPECT_TRUE(v->appendLong(again, 10));  // growth while reading its own storage
    // The first ten elements are now 1000 to 1009, and position n + 9 gets the last of them.
    EXPECT_EQ(v->getLong(n + 9), 1009);
}

// Rows picked from a table column are a read: readers may share the column, so it keeps its borrow.
TEST(BorrowedVector, RowsPickedFromABorrowedColumnLeaveItBorrowed) {
    std::vector<long long> source = {10, 20, 30, 40};
    int released = 0;
    // Kept beside the table, so that the test can ask the column itself whether it still borrows.
    VectorSP column = borrowLongs(source, released);
    TableSP table(Util::createTable({"c"}, {ConstantSP(column)}));
    // The index vector starts at 1 and has two entries, so it picks rows 1 and 2, the values 20
    // and 30.
    ConstantSP picked = table->getColumn(0, ConstantSP(Util::createIndexVector(1, 2)));
    ASSERT_EQ(picked->size(), 2);
    EXPECT_EQ(picked->getLong(0), 20);
    EXPECT_EQ(picked->getLong(1), 30);
    EXPECT_TRUE(isBorrowed(column));
    // Writing to the picked rows must not reach the lender, so they need storage apart from the
    // column's.
    picked->setLong(0, 0);
    EXPECT_EQ(source[1], 20);
    // The column can be held by the table as well as by `column`, so both are dropped before the
    // release is counted.
    table = TableSP();
    column = VectorSP();
    EXPECT_EQ(released, 1);
}

// Values handed to an append may be the vector's own, read in place; growing must not free them
// before they are copied.
TEST(BorrowedVector, AnAppendOfTheVectorsOwnValuesSurvivesItsGrowth) {
    // Room for exactly the four values appended next, so the first round already has to grow.
    VectorSP v(Util::createVector(DT_LONG, 0, 4));
    const long long first[4] = {1, 2, 3, 4};
    ASSERT_TRUE(v->appendLong(first, 4));
    // Each round appends the whole vector to itself: 4, 8, 16 and so on up to 256, which is 4 <<
    // 6.
    for (int round = 0; round < 6; ++round) {
        long long buf[Util::BUF_SIZE];
        const INDEX n = v->size();
        // The width matches, so this points into the vector's own storage, the very block that
        // growing replaces.
        const long long* own = v->getLongConst(0, n, buf);
        ASSERT_TRUE(v->appendLong(own, n));
    }
    EXPECT_EQ(v->size(), 4 << 6);
    // The pattern 1, 2, 3, 4 repeats, so the last four elements are again 1 to 4; stale memory
    // copied in a round would break it.
    EXPECT_EQ(v->getLong(v->size() - 1), 4);
    EXPECT_EQ(v->getLong(v->size() - 4), 1);
}

TEST(BorrowedVector, RefusesWhatCannotBorrowAndAnEmptyOwner) {
    const long long data[2] = {1, 2};
    // Types refused here give back a null pointer, unlike the bad arguments further down, which
    // raise.
    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL, DT_BLOB, DT_ANY, DT_VOID}) {
        int released = 0;
        {
            Vector* v = Util::createBorrowedVector(type, 2, data, false, countingOwner(released));
            EXPECT_EQ(v, nullptr) << static_cast<int>(type);
        }
        // The owner passed in must be released even when no vector is made, or the lender would
        // wait for it for good.
        EXPECT_EQ(released, 1) << "a refused owner is let go";
    }
    EXPECT_ANY_THROW(Util::createBorrowedVector(DT_LONG, 2, data, false, std::shared_ptr<void>()));
    // The owner is a valid one here and in the next call, so the size or the scale is the sole
    // fault. 10^10 already exceeds 32 bits, so a DECIMAL32 of scale 10 could not even hold 1.
    EXPECT_ANY_THROW(Util::createBorrowedVector(DT_LONG, -1, data, false, std::make_shared<int>(0)));
    EXPECT_ANY_THROW(Util::createBorrowedVector(DT_DECIMAL32, 2, data, false, std::make_shared<int>(0), 10));
}

}  // namespace
