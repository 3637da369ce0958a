// Filling typed buffers: sizing, appends, the null flag and the refusals that protect the storage.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <string>

#include "hcx/Exceptions.h"
#include "hcx/HcxVector.h"

namespace {

using hcx::HcxVector;

// Per element type: a non-null value for row i, the engine null, and the engine type it becomes.
template <class T>
struct Sample;
template <>
struct Sample<long long> {
    static long long value(int i) { return 1000 + i; }
    static long long null() { return LLONG_MIN; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_LONG;
};
template <>
struct Sample<int> {
    static int value(int i) { return -7 * i; }
    static int null() { return INT_MIN; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_INT;
};
template <>
struct Sample<double> {
    static double value(int i) { return 0.5 * i - 3; }
    static double null() { return -DBL_MAX; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_DOUBLE;
};
template <>
struct Sample<__int128> {
    // The shift puts the row number above bit 64, so row 1 is 2^70 + 150000000. A store or copy
    // that handled only 64 bits would lose the difference between rows.
    static __int128 value(int i) { return (static_cast<__int128>(i) << 70) + 150000000; }
    static __int128 null() { return hcx::NULL_DECIMAL128; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_DECIMAL128;
};
template <>
struct Sample<char> {
    // Rows alternate between 0 and 1, so row 3 holds 1 and row 2 would hold the same value as row
    // 0.
    static char value(int i) { return static_cast<char>(i % 2); }
    static char null() { return CHAR_MIN; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_BOOL;
};
template <>
struct Sample<std::string> {
    // Row 0 is 34 characters long, past the small-string buffer of the common standard libraries,
    // so the text lives on the heap and the tests exercise real string ownership.
    static std::string value(int i) { return "row" + std::to_string(i) + std::string(30, 'x'); }
    static std::string null() { return ""; }
    static constexpr hcx::DATA_TYPE type = hcx::DT_STRING;
};

// Turns the outcome of a call into text, so one comparison checks both that the call raised and
// what it said. Exceptions of other types pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const hcx::RuntimeException& e) {
        return e.what();
    }
    return "<no exception>";
}

template <class T>
class HcxVectorOf : public ::testing::Test {
};

using ElementTypes = ::testing::Types<long long, int, double, __int128, char, std::string>;
TYPED_TEST_SUITE(HcxVectorOf, ElementTypes);

// Valid pairs must give writable storage, and refused pairs must raise from the constructor with
// the exact message.
TYPED_TEST(HcxVectorOf, ConstructionSizesTheStorageOrRefuses) {
    struct Case {
        int size, capacity;
        int wantSize, wantCapacity;  // ignored when an error is expected
        std::string error;
    };
    // Capacity ends as the larger of the two numbers, so (4, 2) gives 4. When neither number is
    // positive the "empty" message applies, even for (-2, -1); the "negative size" message needs a
    // positive capacity, as in (-3, 5).
    const Case cases[] = {
        {0, 5, 0, 5, ""},
        {2, 5, 2, 5, ""},
        {3, 0, 3, 3, ""},  // capacity grows to the size
        {4, 2, 4, 4, ""},
        {0, 0, 0, 0, "can't create empty HcxVector."},
        {0, -5, 0, 0, "can't create empty HcxVector."},
        {-2, -1, 0, 0, "can't create empty HcxVector."},
        {-3, 5, 0, 0, "can't create HcxVector of negative size -3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("HcxVector(" + std::to_string(c.size) + ", " + std::to_string(c.capacity) + ")");
        if (!c.error.empty()) {
            EXPECT_EQ(messageOf([&] { HcxVector<TypeParam> v(c.size, c.capacity); }), c.error);
            continue;
        }
        HcxVector<TypeParam> v(c.size, c.capacity);
        EXPECT_EQ(v.size, c.wantSize);
        EXPECT_EQ(v.capacity, c.wantCapacity);
        EXPECT_TRUE(v.owns);
        EXPECT_FALSE(v.containNull);
        // A fatal check, because the loop below writes through this pointer.
        ASSERT_NE(v.data, nullptr);
        // The loop runs to capacity, not size: for (2, 5) it also assigns the three elements past
        // the size. For strings this needs constructed objects there, not just raw memory.
        for (int i = 0; i < v.capacity; ++i) v.data[i] = Sample<TypeParam>::value(i);  // whole storage writable
    }
}

TYPED_TEST(HcxVectorOf, AppendStoresInOrderAndRecordsNulls) {
    using S = Sample<TypeParam>;
    HcxVector<TypeParam> v(0, 4);
    v.append(S::value(0));
    v.append(S::value(1));
    EXPECT_FALSE(v.containNull);
    // The null is stored like any other value and takes a row of its own; the flag is extra
    // information beside it.
    v.append(S::null());
    EXPECT_TRUE(v.containNull);
    v.append(S::value(3));
    EXPECT_TRUE(v.containNull) << "the flag stays set";
    ASSERT_EQ(v.size, 4);
    // Comparing inside EXPECT_TRUE asks nothing of the element type but operator==, which suits
    // __int128 as well as the others.
    EXPECT_TRUE(v.data[0] == S::value(0));
    EXPECT_TRUE(v.data[1] == S::value(1));
    EXPECT_TRUE(v.data[2] == S::null());
    EXPECT_TRUE(v.data[3] == S::value(3));
}

TYPED_TEST(HcxVectorOf, AppendBeyondCapacityIsRefusedAndKeepsTheValues) {
    using S = Sample<TypeParam>;
    HcxVector<TypeParam> v(0, 2);
    v.append(S::value(0));
    v.append(S::value(1));
    // The refusal has to come before anything is written: size stays 2 and both earlier values are
    // intact afterwards.
    EXPECT_EQ(messageOf([&] { v.append(S::value(2)); }), "HcxVector is full: can't append beyond its capacity of 2.");
    EXPECT_EQ(v.size, 2);
    EXPECT_TRUE(v.data[0] == S::value(0) && v.data[1] == S::value(1));

    // Size 3 with capacity 0 raises the capacity to 3, so size equals capacity from the start and
    // the very first append is refused.
    HcxVector<TypeParam> preSized(3, 0);  // already full
    EXPECT_EQ(messageOf([&] { preSized.append(S::value(0)); }),
              "HcxVector is full: can't append beyond its capacity of 3.");
}

TYPED_TEST(HcxVectorOf, VectorOfAnotherWidthOrKindIsRefusedWithoutSideEffects) {
    // ANY and VOID fit no element type. The third entry crosses between text and numbers: a string
    // buffer is asked for LONG, a numeric buffer for STRING.
    const hcx::DATA_TYPE wrong[] = {hcx::DT_ANY, hcx::DT_VOID,
                                    std::is_same_v<TypeParam, std::string> ? hcx::DT_LONG : hcx::DT_STRING,
                                    sizeof(TypeParam) == 2 ? hcx::DT_INT : hcx::DT_SHORT};
    HcxVector<TypeParam> v(0, 1);
    v.append(Sample<TypeParam>::value(0));
    for (hcx::DATA_TYPE type : wrong) {
        // The same buffer is asked again for each type. Had one refused call given the storage
        // away, the next would raise the "only be called once" message and the prefix check would
        // fail.
        const std::string message = messageOf([&] { v.createVector(type, 0); });
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // check. The rest of the message, after "HcxVector of", is not compared.
        EXPECT_EQ(message.rfind("can't create a " + hcx::Util::getDataTypeString(type) + " vector from HcxVector of ", 0), 0u)
            << message;
    }
    EXPECT_TRUE(v.owns);
    EXPECT_EQ(v.size, 1);
}

}  // namespace
