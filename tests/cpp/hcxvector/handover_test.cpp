// Making engine vectors from filled buffers: numeric buffers are adopted, texts are copied.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/HcxVector.h"
#include "hcx/StringVector.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace {

using hcx::HcxVector;
using hcx::VectorSP;

std::string messageOf(const std::function<void()>& action) {
    // Only hcx::RuntimeException becomes text here; another exception type leaves the helper and
    // fails the test.
    try {
        action();
    } catch (const hcx::RuntimeException& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(HcxVectorHandOver, VectorAdoptsTheStorageAndOutlivesTheBuffer) {
    VectorSP vector;
    // Keeps the buffer's address beyond the inner block, to compare it with the vector's array
    // later.
    void* storage;
    {
        // The buffer is destroyed at the end of this block, so the reads after it work only if the
        // storage now belongs to the vector.
        HcxVector<long long> v(0, 3);
        for (long long x : {11LL, 22LL, 33LL}) v.append(x);
        storage = v.data;
        // The engine type is chosen at this call, not by the template argument: a long long buffer
        // can become a TIMESTAMP because the elements have the same width.
        vector = v.createVector(hcx::DT_TIMESTAMP, 0);
        // With owns cleared, the buffer no longer counts as holder of the storage, which the
        // vector must keep past the buffer's end.
        EXPECT_FALSE(v.owns);
    }
    ASSERT_NE(vector.get(), nullptr);
    EXPECT_EQ(vector->getType(), hcx::DT_TIMESTAMP);
    EXPECT_EQ(vector->size(), 3);
    EXPECT_EQ(vector->getDataArray(), storage) << "no copy";
    EXPECT_EQ(vector->getLong(0), 11);
    EXPECT_EQ(vector->getLong(1), 22);
    EXPECT_EQ(vector->getLong(2), 33);
}

TEST(HcxVectorHandOver, HandsOverOnlyTheAppendedPart) {
    HcxVector<int> v(0, 10);
    v.append(5);
    v.append(6);
    // The vector's size comes from the two appends, not from the capacity of 10, so the eight
    // unused elements don't show up as rows.
    VectorSP vector = v.createVector(hcx::DT_INT, 0);
    ASSERT_EQ(vector->size(), 2);
    EXPECT_EQ(vector->getInt(1), 6);
    // The vector is appended to itself, from row 0 for 2 rows, giving 2 + 2 = 4. Source and target
    // are the same storage here.
    EXPECT_TRUE(vector->append(vector, 0, 2)) << "the adopted vector still grows";
    EXPECT_EQ(vector->size(), 4);
}

TEST(HcxVectorHandOver, EveryElementTypeBecomesItsVector) {
    HcxVector<double> d(0, 2);
    d.append(1.5);
    d.append(-2.25);
    VectorSP dv = d.createVector(hcx::DT_DOUBLE, 0);
    EXPECT_EQ(dv->getType(), hcx::DT_DOUBLE);
    EXPECT_EQ(dv->getDouble(1), -2.25);

    HcxVector<char> b(0, 2);
    b.append(1);
    b.append(0);
    VectorSP bv = b.createVector(hcx::DT_BOOL, 0);
    EXPECT_EQ(bv->getType(), hcx::DT_BOOL);
    EXPECT_EQ(bv->getBool(0), 1);
    EXPECT_EQ(bv->getBool(1), 0);

    HcxVector<__int128> m(0, 1);
    m.append(150000000);
    // The second argument is the decimal scale. The buffer holds the unscaled integer, so
    // 150000000 at scale 8 stands for 1.5, and reading it back at scale 8 returns the same
    // integer.
    VectorSP mv = m.createVector(hcx::DT_DECIMAL128, 8);
    EXPECT_EQ(mv->getType(), hcx::DT_DECIMAL128);
    EXPECT_EQ(mv->getExtraParamForType(), 8);
    EXPECT_TRUE(mv->getDecimal128(0, 8) == 150000000);
}

TEST(HcxVectorHandOver, NullFlagIsPassedOn) {
    struct Case {
        long long last;
        bool containsNull;
    };
    // LLONG_MIN is the LONG null; LLONG_MIN + 1 is its closest neighbour and must still count as
    // an ordinary value. The flag set during the appends has to reach the vector.
    for (const Case& c : {Case{LLONG_MIN, true}, Case{LLONG_MIN + 1, false}, Case{0, false}}) {
        HcxVector<long long> v(0, 2);
        v.append(1);
        v.append(c.last);
        VectorSP vector = v.createVector(hcx::DT_LONG, 0);
        EXPECT_EQ(vector->containsNull(), c.containsNull) << c.last;
    }
}

TEST(HcxVectorHandOver, SecondHandOverAndLaterAppendsAreRefused) {
    HcxVector<double> v(0, 4);
    v.append(1.5);
    VectorSP vector = v.createVector(hcx::DT_DOUBLE, 0);
    // The hand-over check comes before the type check: even STRING, which a double buffer could
    // not become anyway, gets the "only be called once" message. The message names the requested
    // type, not the type of the first call.
    for (hcx::DATA_TYPE type : {hcx::DT_DOUBLE, hcx::DT_LONG, hcx::DT_STRING})
        EXPECT_EQ(messageOf([&] { v.createVector(type, 0); }),
                  hcx::Util::getDataTypeString(type) + "'s createVector can only be called once.");
    // One value in a capacity of 4 leaves room, so this refusal is due to the adopted storage and
    // not to a full buffer. Writing here would change memory the vector now uses.
    EXPECT_EQ(messageOf([&] { v.append(2.5); }), "can't append to HcxVector after a vector has adopted its storage.");
    EXPECT_EQ(vector->size(), 1);
}

// Strings follow another rule than numbers: createVector copies, so the buffer keeps its storage,
// can be asked repeatedly and can go on filling.
TEST(HcxVectorStrings, EachCallCopiesTheValuesAnew) {
    HcxVector<std::string> v(0, 5);
    for (const char* s : {"BTC", "", "ETH"}) v.append(s);
    EXPECT_TRUE(v.containNull);
    for (hcx::DATA_TYPE type : {hcx::DT_STRING, hcx::DT_SYMBOL, hcx::DT_BLOB}) {
        SCOPED_TRACE(hcx::Util::getDataTypeString(type));
        VectorSP first = v.createVector(type, 0);
        VectorSP second = v.createVector(type, 0);
        ASSERT_NE(first.get(), second.get());
        EXPECT_EQ(first->getType(), type);
        ASSERT_EQ(first->size(), 3);
        ASSERT_EQ(second->size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Both copies are compared with the buffer itself, which shows that making the first
            // vector did not move the strings out of it.
            EXPECT_EQ(first->getString(i), v.data[i]);
            EXPECT_EQ(second->getString(i), v.data[i]);
        }
        EXPECT_TRUE(v.owns) << "the buffer keeps its strings";
    }
    // This is the fourth value in a capacity of 5. A numeric buffer would refuse it after a
    // hand-over. Vectors made earlier are separate copies, so a new one is created to see the
    // value.
    v.append("SOL");  // still filling
    VectorSP later = v.createVector(hcx::DT_STRING, 0);
    ASSERT_EQ(later->size(), 4);
    EXPECT_EQ(later->getString(3), "SOL");
}

// A string vector that refuses every run of appended strings, counting its own destruction.
class RefusingStringVector : public hcx::StringVector {
public:
    // The base vector starts empty with room for 4, so two strings would fit and the failure comes
    // from the override alone.
    explicit RefusingStringVector(int* destroyed) : StringVector(hcx::DT_STRING, 0, 4), destroyed_(destroyed) {}
    // The count goes through a pointer because it must still be readable once the object is gone.
    ~RefusingStringVector() override { ++*destroyed_; }
    using hcx::StringVector::appendString;
    // Returning false drives the copying helper into its failure path. Declaring this overload
    // would hide the base class's other appendString overloads, which is why the using declaration
    // stands beside it.
    bool appendString(const std::string*, int) override { return false; }

private:
    // Not owned; it points to a local of the test, which has to outlive the vector.
    int* destroyed_;
};

TEST(HcxVectorStrings, RefusedCopyRaisesAndReleasesTheVector) {
    const std::string values[] = {"BTC", "ETH"};
    int destroyed = 0;
    // The new vector is handed over as a plain pointer with no other holder, so on failure the
    // helper itself has to delete it before raising.
    EXPECT_EQ(messageOf([&] { hcx::hcxvector::appendStringsOrRaise(new RefusingStringVector(&destroyed), values, 2); }),
              "can't copy 2 strings of HcxVector into a STRING vector.");
    // Exactly one destruction: 0 would mean a leak and 2 a double delete.
    EXPECT_EQ(destroyed, 1);

    // On success the same helper gives the vector back to the caller, who must take charge of it;
    // the smart pointer below does so at once.
    hcx::Vector* accepted = hcx::hcxvector::appendStringsOrRaise(new hcx::StringVector(hcx::DT_STRING, 0, 2), values, 2);
    VectorSP held(accepted);
    ASSERT_EQ(held->size(), 2);
    EXPECT_EQ(held->getString(1), "ETH");
}

}  // namespace
