// Copies that share storage: getValue() gives a vector over the same block, and the first write to
// any holder gives that holder a block of its own first, so no holder ever sees another's writes.
// The last holder left takes the block back without a copy.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/FastVector.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/StringVector.h"
#include "hcx/SymbolVector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// Checks copy-on-write between vectors: a copy is taken, one holder is written, and the other must
// keep its values, its null flag and, where it matters, its block. Storage addresses are compared
// through a const read, because asking for a writable address already counts as a write and would
// separate the holders. Numeric vectors, symbol codes and array-vector rows are covered, along
// with string vectors, whose texts are copied when the copy is taken. Further tests cover blocks
// exposed to outside writers and copies taken on several threads.
VectorSP longs(std::initializer_list<long long> values) {
    VectorSP v(Util::createVector(DT_LONG, 0, static_cast<INDEX>(values.size())));
    std::vector<long long> copy(values);
    EXPECT_TRUE(v->appendLong(copy.data(), static_cast<int>(copy.size())));
    return v;
}

// Reads all values in one bulk call into a separate array, so the result stays fixed whatever is
// written later. An empty vector skips the call, as there would be no buffer to fill.
std::vector<long long> valuesOf(const VectorSP& v) {
    std::vector<long long> out(static_cast<std::size_t>(v->size()));
    if (!out.empty()) v->getLong(0, v->size(), out.data());
    return out;
}

// A copy as the engine takes one (a query result, t.a).
VectorSP copyOf(const VectorSP& v) { return v->getValue(v->size()); }

// For a LONG vector the const read returns the address of the storage itself, and buf is only
// there because the call needs one. The address serves for comparison and is not read through. An
// empty vector gives null.
const long long* storageOf(const VectorSP& v) {
    long long buf[1];
    return v->size() == 0 ? nullptr : v->getLongConst(0, 1, buf);
}

// The name labels a failure, and the function applies one write to whichever holder the test
// picks.
struct WriteCase {
    std::string name;
    std::function<void(Vector&)> write;
};

// Every kind of write a vector takes; each changes element 0 or the size.
std::vector<WriteCase> writes() {
    // Handing out a writable address, as getDataArray and data do, has to separate the holders at
    // that moment, because the write that follows cannot be seen by the vector. Appending a copy
    // of itself makes the vector share its block with its own argument while it grows.
    return {
        {"setLong", [](Vector& v) { v.setLong(0, 99); }},
        {"setNull", [](Vector& v) { v.setNull(0); }},
        {"set scalar", [](Vector& v) { v.set(0, ConstantSP(new Long(99))); }},
        {"set at positions", [](Vector& v) { v.set(ConstantSP(Util::createIndexVector(0, 2)), ConstantSP(new Long(99))); }},
        {"range setLong", [](Vector& v) { const long long x[2] = {99, 98}; v.setLong(0, 2, x); }},
        {"fill", [](Vector& v) { v.fill(0, 2, ConstantSP(new Long(99))); }},
        {"assign", [](Vector& v) { v.assign(ConstantSP(new Long(99))); }},
        {"nullFill", [](Vector& v) { v.nullFill(ConstantSP(new Long(99))); }},
        {"append", [](Vector& v) { v.append(ConstantSP(new Long(99))); }},
        {"appendLong", [](Vector& v) { const long long x = 99; v.appendLong(&x, 1); }},
        {"append a copy of itself", [](Vector& v) { v.append(v.getValue(), 0, v.size()); }},
        {"resize up", [](Vector& v) { v.resize(v.size() + 2); }},
        {"reverse", [](Vector& v) { v.reverse(); }},
        {"clear", [](Vector& v) { v.clear(); }},
        {"getDataArray", [](Vector& v) { static_cast<long long*>(v.getDataArray())[0] = 99; }},
        {"data", [](Vector& v) { static_cast<FastVector<long long>&>(v).data()[0] = 99; }},
        {"getLongBuffer then setLong",
         [](Vector& v) {
             long long scratch[1];
             // The pointer may be the vector's storage or the scratch array. If it is the storage,
             // the next line already writes to it, so the holders must be separated by this call
             // and not only by the setLong that completes the write.
             long long* p = v.getLongBuffer(0, 1, scratch);
             p[0] = 99;
             v.setLong(0, 1, p);
         }},
    };
}

TEST(SharedStorage, ACopyReadsTheSourceBlockUntilWritten) {
    VectorSP source = longs({1, 2, 3});
    VectorSP copy = copyOf(source);
    EXPECT_EQ(storageOf(copy), storageOf(source));
    EXPECT_EQ(valuesOf(copy), (std::vector<long long>{1, 2, 3}));
    // copyOf asks for a capacity equal to the size and shares the block; asking for 100 with 3
    // elements means that the shared block would be too small anyway.
    VectorSP roomy = source->getValue(100);  // about to grow: its own storage at once
    EXPECT_NE(storageOf(roomy), storageOf(source));
    EXPECT_GE(roomy->capacity(), 100);
}

TEST(SharedStorage, EveryWriteToEitherSideLeavesTheOtherAlone) {
    for (const WriteCase& c : writes()) {
        for (bool writeSource : {false, true}) {
            SCOPED_TRACE(c.name + (writeSource ? " on the source" : " on the copy"));
            // Each case starts from fresh vectors, so no write sees the effects of an earlier one.
            // The null in the middle gives nullFill something to replace and lets the flag of the
            // untouched side be checked.
            VectorSP source = longs({1, NULL_LONG, 3});
            VectorSP copy = copyOf(source);
            VectorSP written = writeSource ? source : copy;
            VectorSP other = writeSource ? copy : source;
            c.write(*written);
            EXPECT_EQ(valuesOf(other), (std::vector<long long>{1, NULL_LONG, 3}));
            // Writes such as assign remove the null from the written side. The other side must
            // still report its own.
            EXPECT_TRUE(other->hasNull());
            // After clear the written vector is empty and storageOf gives null, so comparing
            // addresses would show nothing.
            if (other->size() > 0 && written->size() > 0) {
                EXPECT_NE(storageOf(written), storageOf(other));
            }
        }
    }
}

TEST(SharedStorage, TheLastHolderTakesTheBlockBackWithoutACopy) {
    VectorSP source = longs({1, 2, 3});
    const long long* block = storageOf(source);
    VectorSP copy = copyOf(source);
    // Dropping the copy leaves the source as the only holder, so the next write may go straight
    // into the old block.
    copy = VectorSP();
    source->setLong(0, 7);
    EXPECT_EQ(storageOf(source), block);
    // And a copy left alone when its source is gone.
    VectorSP second = copyOf(source);
    // The roles are now swapped: the source goes away and the copy becomes the only holder. Being
    // the original vector gives no special right to the block.
    source = VectorSP();
    second->setLong(1, 8);
    EXPECT_EQ(storageOf(second), block);
    // The 7 was written by the source before this copy was taken, the 8 by the copy itself, and
    // both are in the same block.
    EXPECT_EQ(valuesOf(second), (std::vector<long long>{7, 8, 3}));
}

TEST(SharedStorage, ThreeHoldersEachWriteTheirOwn) {
    VectorSP a = longs({1, 2});
    VectorSP b = copyOf(a);
    // A copy of a copy refers to the same block as the first vector, so three holders now share
    // it.
    VectorSP c = copyOf(b);
    b->setLong(0, 20);
    // After b has moved away the block still has two holders, a and c. If b's departure had
    // released it fully, this write would go in place and c would see the 10.
    a->setLong(0, 10);
    EXPECT_EQ(valuesOf(a), (std::vector<long long>{10, 2}));
    EXPECT_EQ(valuesOf(b), (std::vector<long long>{20, 2}));
    EXPECT_EQ(valuesOf(c), (std::vector<long long>{1, 2}));
}

// A block written from outside the engine (a NumPy view) is never handed to a copy.
TEST(SharedStorage, AnExposedBlockIsCopiedForACopy) {
    VectorSP source = longs({1, 2});
    // The mark must be set before the copy is taken, because it decides whether the copy may share
    // the block.
    static_cast<FastVector<long long>&>(*source).exposeStorage();
    auto* outside = static_cast<long long*>(source->getDataArray());
    VectorSP copy = copyOf(source);
    EXPECT_NE(storageOf(copy), storageOf(source));
    // This write goes through a bare pointer, so no vector gets a chance to separate first. Only a
    // copy made in advance can keep the old value.
    outside[0] = 50;
    EXPECT_EQ(copy->getLong(0), 1);
}

TEST(SharedStorage, CopiesTakenOnManyThreadsAreCountedOnce) {
    VectorSP source = longs({1, 2, 3});
    std::vector<std::thread> readers;
    // The slots exist before the threads start and each thread assigns only its own, so the vector
    // of copies is not resized or written at the same place by two threads. Only the source is
    // shared.
    std::vector<VectorSP> copies(8);
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            // Each assignment also drops the copy from the round before, so holders are added and
            // removed at the same time across 8 * 200 = 1600 copies.
            for (int k = 0; k < 200; ++k) copies[static_cast<std::size_t>(t)] = copyOf(source);
        });
    }
    for (std::thread& r : readers) r.join();
    for (VectorSP& copy : copies) {
        // If a holder had been lost from the count, one of these writes would go in place and
        // change the block for the copies checked after it.
        copy->setLong(2, 30);
        EXPECT_EQ(valuesOf(copy), (std::vector<long long>{1, 2, 30}));
    }
    copies.clear();
    // With all copies gone the source must still have its original values, which shows that none
    // of the writes above reached its block.
    source->setLong(0, 10);
    EXPECT_EQ(valuesOf(source), (std::vector<long long>{10, 2, 3}));
}

TEST(SharedStorage, SymbolCodesAreSharedUntilWritten) {
    VectorSP source(Util::createVector(DT_SYMBOL, 0, 4));
    const std::string texts[3] = {"A", "B", "A"};
    ASSERT_TRUE(source->appendString(texts, 3));
    // Each write puts a C into element 0 or appends it as element 3, so one check after the loop
    // body can cover them all.
    const std::vector<std::function<void(Vector&)>> symbolWrites = {
        [](Vector& v) { v.setString(0, "C"); },
        [](Vector& v) { const std::string t[1] = {"C"}; v.setString(0, 1, t); },
        [](Vector& v) { v.set(0, ConstantSP(new String("C"))); },
        [](Vector& v) { v.fill(0, 1, ConstantSP(new String("C"))); },
        [](Vector& v) { const std::string t[1] = {"C"}; v.appendString(t, 1); },
        [](Vector& v) { v.append(ConstantSP(new String("C"))); },
        [](Vector& v) { v.set(ConstantSP(Util::createIndexVector(0, 1)), ConstantSP(new String("C"))); },
    };
    for (std::size_t k = 0; k < symbolWrites.size(); ++k) {
        SCOPED_TRACE(k);
        VectorSP copy = copyOf(source);
        // The copy uses the same pool as its source, since its codes have no meaning without the
        // pool they index.
        EXPECT_EQ(copy->getSymbolBase(), source->getSymbolBase());
        symbolWrites[k](*copy);
        EXPECT_EQ(source->getString(0), "A");
        EXPECT_EQ(source->size(), 3);
        // The order matters: element 3 exists only after an append, and it is read only when
        // element 0 is not C.
        EXPECT_TRUE(copy->getString(0) == "C" || copy->getString(3) == "C");
    }
}

// Texts are copied when a value is taken (a shared text array is not safe across threads under
// the table lock), so every write to a copy or its source leaves the other as it was.
TEST(SharedStorage, StringVectorsKeepTheirTextsApartFromEveryWrite) {
    VectorSP source(Util::createVector(DT_STRING, 0, 4));
    // A short text, one too long to be kept inline and an empty one are used, so that texts with
    // memory of their own are covered too.
    const std::string texts[3] = {"p", "a text longer than the inline length", ""};
    ASSERT_TRUE(source->appendString(texts, 3));
    const auto* block = static_cast<const StringVector&>(*source).texts();
    const std::vector<std::function<void(Vector&)>> stringWrites = {
        [](Vector& v) { v.setString(0, "z"); },
        [](Vector& v) { v.setNull(0); },
        [](Vector& v) { const std::string t[1] = {"z"}; v.setString(0, 1, t); },
        [](Vector& v) { v.set(0, ConstantSP(new String("z"))); },
        [](Vector& v) { v.fill(0, 2, ConstantSP(new String("z"))); },
        [](Vector& v) { v.append(ConstantSP(new String("z"))); },
        [](Vector& v) { v.append(v.getValue(), 0, v.size()); },
        [](Vector& v) { v.reverse(); },
        [](Vector& v) { v.resize(1); },
        [](Vector& v) { v.clear(); },
        [](Vector& v) { static_cast<HalcyraString*>(v.getDataArray())[0] = HalcyraString("z"); },
    };
    for (std::size_t k = 0; k < stringWrites.size(); ++k) {
        SCOPED_TRACE(k);
        VectorSP copy = copyOf(source);
        // The arrays differ before any write takes place, unlike the numeric vectors above.
        EXPECT_NE(static_cast<const StringVector&>(*copy).texts(), block);
        stringWrites[k](*copy);
        EXPECT_EQ(source->size(), 3);
        EXPECT_EQ(source->getString(0), "p");
        EXPECT_EQ(source->getString(1), texts[1]);
        // The source must also stay where it was, so a write to the copy may not make the source
        // move its texts.
        EXPECT_EQ(static_cast<const StringVector&>(*source).texts(), block);
    }
    // The source's own write leaves a copy alone too.
    VectorSP copy = copyOf(source);
    source->setString(1, "q");
    EXPECT_EQ(copy->getString(1), texts[1]);
}

TEST(SharedStorage, ArrayVectorRowsAreSharedUntilWritten) {
    VectorSP index(Util::createVector(DT_INT, 0, 2));
    // The index holds row ends: 2 and 3 over the values 1, 2, 3 give the rows [1,2] and [3].
    const int ends[2] = {2, 3};
    ASSERT_TRUE(index->appendInt(ends, 2));
    VectorSP values = longs({1, 2, 3});
    VectorSP source(new FastArrayVector(index, values, false));
    VectorSP copy = copyOf(source);
    auto* rows = new AnyVector(1, 1);
    // The holder owns the AnyVector, while the plain pointer is kept only to fill it through its
    // own type.
    ConstantSP holder(rows);
    rows->set(0, ConstantSP(longs({7})));
    // The AnyVector has one element, the vector [7], and it is appended as one row. The copy must
    // gain both an index entry and a value without either showing in the source.
    ASSERT_TRUE(copy->append(holder));
    EXPECT_EQ(source->size(), 2);
    EXPECT_EQ(copy->size(), 3);
    EXPECT_EQ(source->get(1)->getLong(0), 3);
}

}  // namespace
