// The type table: each fixed-width row's block append, block write, reads and null agree with a
// vector of its type; the dispatch finds a code's row within a set; temporal rows parse their text.
#include <gtest/gtest.h>

#include <string>

#include "hcx/TypeTraits.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// Runs one row through append, block write, block read, gather and element write on a single
// vector, so each step checks against what the earlier ones left there.
template <DATA_TYPE Type>
void checkRow() {
    using Row = TypeTraits<Type>;
    using T = typename Row::type;
    const std::string name = "type " + std::to_string(Type);
    VectorSP vector(Util::createVector(Type, 0, 4));
    const T first[] = {T(1), T(0), Row::null()};
    ASSERT_TRUE(Row::append(*vector, first, 3)) << name;
    ASSERT_EQ(vector->size(), 3) << name;
    EXPECT_TRUE(vector->isNull(2)) << name << ": the row's null is the vector's";
    EXPECT_FALSE(vector->isNull(0)) << name;

    // Replaces elements 1 and 2, the null included, so the vector now holds 1, 0, 1.
    const T second[] = {T(0), T(1)};
    ASSERT_TRUE(Row::writeBlock(*vector, 1, 2, second)) << name;
    T buffer[3];
    const T* read = Row::read(*vector, 0, 3, buffer);
    EXPECT_EQ(read[0], T(1)) << name;
    EXPECT_EQ(read[1], T(0)) << name;
    EXPECT_EQ(read[2], T(1)) << name;

    const INDEX rows[] = {2, 0};
    ASSERT_TRUE(Row::gather(*vector, rows, 2, buffer)) << name;
    EXPECT_EQ(buffer[0], T(1)) << name;

    Row::write(*vector, 0, Row::null());
    EXPECT_TRUE(vector->isNull(0)) << name << ": element write";
}

// The argument only carries the pack: the fold calls checkRow once for each type in the set, in
// order.
template <DATA_TYPE... Types>
void checkRows(TypeSet<Types...>) {
    (checkRow<Types>(), ...);
}

TEST(TypeTraits, FixedWidthRowsAppendWriteAndReadTheirVectors) { checkRows(FixedWidthTypes{}); }

TEST(TypeTraits, DispatchFindsTheRowOfACodeWithinASet) {
    struct Case {
        int type;
        int expected;  // the row's element width, -1 where the set has no row
    };
    // LONG gives -1 because this set leaves it out, and the array code of INT must not fall back
    // to the INT row.
    const Case cases[] = {{DT_INT, 4}, {DT_DATE, 4}, {DT_TIMESTAMP, 8}, {DT_DOUBLE, 8}, {DT_STRING, -1},
                          {DT_LONG, -1}, {ARRAY_TYPE_BASE + DT_INT, -1}, {-3, -1}};
    for (const Case& c : cases) {
        // The first callable gets a tag whose call yields the type code as a constant; the second
        // answers for a code outside the set.
        const int width = visitType(
            TypeSet<DT_INT, DT_DATE, DT_TIMESTAMP, DT_DOUBLE>{}, c.type,
            [](auto tag) { return static_cast<int>(sizeof(typename TypeTraits<tag()>::type)); }, [] { return -1; });
        EXPECT_EQ(width, c.expected) << "type " << c.type;
    }
}

TEST(TypeTraits, TemporalRowsParseTheirTextOrRefuseIt) {
    // Parsed values count from 1970 or from midnight in the type's unit: one day, 1.5 s as 1500
    // ms, 1 * 60 + 30 = 90 minutes.
    EXPECT_EQ(TypeTraits<DT_DATE>::parse("1970.01.02"), 1);
    EXPECT_EQ(TypeTraits<DT_TIMESTAMP>::parse("1970.01.01T00:00:01.500"), 1500LL);
    EXPECT_EQ(TypeTraits<DT_MINUTE>::parse("01:30m"), 90);
    // Month 13 and the empty text give an empty optional rather than a value.
    EXPECT_FALSE(TypeTraits<DT_DATE>::parse("1970.13.01").has_value());
    EXPECT_FALSE(TypeTraits<DT_NANOTIME>::parse("").has_value());
    EXPECT_TRUE(hasTextParse<DT_SECOND>);
    EXPECT_FALSE(hasTextParse<DT_INT>);
}

}  // namespace
