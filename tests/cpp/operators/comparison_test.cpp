// Comparisons (nulls give null BOOL), bitwise and three-valued logical operators.
#include <gtest/gtest.h>

#include "OperatorTestValues.h"
#include "hcx/OperatorImp.h"
#include "hcx/SpecialScalars.h"

using namespace hcx;
using namespace optest;

namespace {

using BinaryOp = ConstantSP (*)(Heap*, const ConstantSP&, const ConstantSP&);
using OperatorImp::equal;

// One table row: an operator, its two operands and the exact text that describe must give for the
// result. The text holds form and type as well as value, so a correct value of the wrong type
// still fails. Nothing after the colon stands for a null scalar, and an empty slot between commas,
// as in [false,,true], for a null element.
struct Case {
    const char* what;
    BinaryOp op;
    ConstantSP a;
    ConstantSP b;
    const char* expected;
};

// Calls each operator with a null heap and compares the described result with the row's text. The
// trace puts the row's name on a failure, which would otherwise point at the same line for the
// whole table.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(describe(c.op(nullptr, c.a, c.b)), c.expected);
        } catch (const std::exception& e) {
            // Turning the exception into a failure here keeps one throwing row from ending the
            // loop, so the rows after it still run.
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
}

TEST(Comparison, NumbersAndNulls) {
    using namespace OperatorImp;
    // A decimal is written as scale and raw integer: Dec32(2, 300) is 3.00 and equals INT 3.
    // Dec32(1, 15) and Dec64(3, 1501) need a common scale first, 1500 against 1501. In the last
    // row, raising 4 * 10^18 to scale 30 would need 4 * 10^48, past the 128-bit limit of about 1.7
    // * 10^38, yet the answer must still be true.
    runCases({
        {"1 < 2", lt, I(1), I(2), "BOOL SCALAR: true"},
        {"2 <= 2", le, I(2), I(2), "BOOL SCALAR: true"},
        {"INT == LONG", equal, I(3), L(3), "BOOL SCALAR: true"},
        {"INT vs DOUBLE", gt, I(3), D(2.5), "BOOL SCALAR: true"},
        {"ne", ne, D(1.5), D(1.5), "BOOL SCALAR: false"},
        {"ge", ge, L(-1), I(0), "BOOL SCALAR: false"},
        {"null == null is null", equal, I(NI), I(NI), "BOOL SCALAR: "},
        {"null < 1 is null", lt, I(NI), I(1), "BOOL SCALAR: "},
        {"VOID != 1 is null", ne, Nul(), I(1), "BOOL SCALAR: "},
        {"vector with nulls vs scalar", gt, IV({1, NI, 5}), I(2), "BOOL VECTOR: [false,,true]"},
        {"double vectors", le, DV({1, 2, ND}), DV({1, 1, 1}), "BOOL VECTOR: [true,false,]"},
        {"BOOL vs INT", equal, B(1), I(1), "BOOL SCALAR: true"},
        {"decimal vs INT", equal, Dec32(2, 300), I(3), "BOOL SCALAR: true"},
        {"decimals of two scales", lt, Dec32(1, 15), Dec64(3, 1501), "BOOL SCALAR: true"},
        {"decimal vs DOUBLE", gt, Dec32(2, 150), D(1.49), "BOOL SCALAR: true"},
        {"LONG too large for the decimal's scale", lt, Dec128(30, 1), L(4000000000000000000LL), "BOOL SCALAR: true"},
    });
}

// A LONG past 2^53 and the double nearest it are not equal: read as doubles, both sides tied.
TEST(Comparison, LongsWithDoublesExactly) {
    using namespace OperatorImp;
    // From 2^53 on, neighbouring doubles are 2 apart, so big + 1 has no double of its own and
    // would round back to big.
    const long long big = 9007199254740992LL;  // 2^53
    // The largest LONG, 2^63 - 1, would round up to 2^63 as a double and tie with the right side,
    // while 2^63 itself doesn't fit a LONG. So converting either side to the other's type can't
    // settle that row.
    runCases({
        {"2^53 + 1 == 2^53.0", equal, L(big + 1), D(9007199254740992.0), "BOOL SCALAR: false"},
        {"2^53 == 2^53.0", equal, L(big), D(9007199254740992.0), "BOOL SCALAR: true"},
        {"2^53 + 1 > 2^53.0", gt, L(big + 1), D(9007199254740992.0), "BOOL SCALAR: true"},
        {"2^53.0 < 2^53 + 1, the double first", lt, D(9007199254740992.0), L(big + 1), "BOOL SCALAR: true"},
        {"2^53.0 >= 2^53 + 1", ge, D(9007199254740992.0), L(big + 1), "BOOL SCALAR: false"},
        {"2^53 + 1 != 2^53.0", ne, L(big + 1), D(9007199254740992.0), "BOOL SCALAR: true"},
        {"largest LONG < 2^63.0", lt, L(9223372036854775807LL), D(9223372036854775808.0), "BOOL SCALAR: true"},
        {"small values as before", le, L(5), D(5.5), "BOOL SCALAR: true"},
        {"a vector, nulls kept", equal, LV({big, big + 1, NL}), D(9007199254740992.0), "BOOL VECTOR: [true,false,]"},
        {"against a null double", lt, L(1), D(ND), "BOOL SCALAR: "},
    });
}

TEST(Comparison, TemporalsAndTexts) {
    using namespace OperatorImp;
    // Mixed units are brought to the finer one: 10 seconds become 10000 ms, just under TIME 10001.
    // The TIMESTAMP one millisecond before 5 January is below that DATE, while midnight equals it.
    // An INT is compared with the DATE's plain day count. An empty string counts as null, so
    // comparing it with "a" gives null, not false.
    runCases({
        {"DATE vs DATE", lt, new Date(2024, 1, 5), new Date(2024, 1, 6), "BOOL SCALAR: true"},
        {"TIMESTAMP ge DATE compares in ms", ge, new Timestamp(2024, 1, 5, 9, 30, 0, 0), new Date(2024, 1, 5),
         "BOOL SCALAR: true"},
        {"TIMESTAMP before the day", ge, new Timestamp(2024, 1, 4, 23, 59, 59, 999), new Date(2024, 1, 5),
         "BOOL SCALAR: false"},
        {"DATE == DATETIME at midnight", equal, new Date(2024, 1, 5), new DateTime(2024, 1, 5, 0, 0, 0),
         "BOOL SCALAR: true"},
        {"SECOND vs TIME", lt, new Second(10), new Time(10001), "BOOL SCALAR: true"},
        {"DATE vs INT count", equal, new Date(3), I(3), "BOOL SCALAR: true"},
        {"strings", lt, S("abc"), S("abd"), "BOOL SCALAR: true"},
        {"symbol vs string", equal, Sym("x"), S("x"), "BOOL SCALAR: true"},
        {"empty string is null", equal, S(""), S("a"), "BOOL SCALAR: "},
        {"string vector", equal, SV({"a", "", "c"}), S("c"), "BOOL VECTOR: [false,,true]"},
    });
    // The message names the left operand's type as the expected one and the right operand's as the
    // actual one, so swapping the operands would change the text.
    const struct {
        const char* what;
        ConstantSP a;
        ConstantSP b;
        const char* message;
    } refusals[] = {
        {"DATE vs TIME", new Date(1), new Time(1), "Incompatible type. Expected: DATE, Actual: TIME"},
        {"MONTH vs DATE", new Month(2024, 1), new Date(1), "Incompatible type. Expected: MONTH, Actual: DATE"},
        {"STRING vs INT", S("1"), I(1), "Incompatible type. Expected: STRING, Actual: INT"},
        {"DATE vs DOUBLE", new Date(1), D(1), "Incompatible type. Expected: DATE, Actual: DOUBLE"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        try {
            OperatorImp::lt(nullptr, r.a, r.b);
            // Without this line a call that simply returned would let the row pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const IncompatibleTypeException& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

TEST(Comparison, SixteenByteValues) {
    // The 36 is the length of the text form: 32 hex digits and four hyphens.
    auto uuid = [](const char* text) { return Uuid::parseUuid(text, 36); };
    using namespace OperatorImp;
    // The two different UUIDs differ in their last byte alone, so a comparison that stopped early
    // would call them equal. Ordering is tested on the last byte too.
    runCases({
        {"equal UUIDs", equal, uuid("5d212a78-cc48-e3b1-4235-b4d91473ee87"), uuid("5d212a78-cc48-e3b1-4235-b4d91473ee87"),
         "BOOL SCALAR: true"},
        {"different UUIDs", ne, uuid("5d212a78-cc48-e3b1-4235-b4d91473ee87"), uuid("5d212a78-cc48-e3b1-4235-b4d91473ee88"),
         "BOOL SCALAR: true"},
        {"ordered by bytes", lt, uuid("00000000-0000-0000-0000-000000000001"), uuid("00000000-0000-0000-0000-000000000002"),
         "BOOL SCALAR: true"},
        {"null UUID", equal, ConstantSP(new Uuid(false)), uuid("00000000-0000-0000-0000-000000000001"), "BOOL SCALAR: "},
    });
    EXPECT_THROW(OperatorImp::equal(nullptr, uuid("00000000-0000-0000-0000-000000000001"), I(1)),
                 IncompatibleTypeException);
}

TEST(Comparison, MismatchedLengths) {
    // Neither side is a scalar that could be spread over the other, so lengths 2 and 3 must be
    // refused, not compared over the shared first two elements.
    EXPECT_THROW(OperatorImp::lt(nullptr, IV({1, 2}), IV({1, 2, 3})), RuntimeException);
}

TEST(Logical, BitwiseAndThreeValued) {
    using namespace OperatorImp;
    // In binary, 6 and 3 are 110 and 011, which share only 010, hence 2. A null operand makes a
    // bitwise result null, but a logical one only if the other side doesn't decide it: false
    // settles an and, true settles an or. For logicalAnd a nonzero number such as 2 counts as
    // true.
    runCases({
        {"bitAnd INT", bitAnd, I(6), I(3), "INT SCALAR: 2"},
        {"bitOr LONG", bitOr, L(4), I(1), "LONG SCALAR: 5"},
        {"bitXor", bitXor, I(5), I(1), "INT SCALAR: 4"},
        {"bitAnd BOOL stays BOOL", bitAnd, BV({1, 1, 0}), BV({1, 0, 0}), "BOOL VECTOR: [true,false,false]"},
        {"bit with null", bitOr, I(NI), I(1), "INT SCALAR: "},
        {"false and null is false", logicalAnd, B(0), B(NULL_BOOL), "BOOL SCALAR: false"},
        {"true and null is null", logicalAnd, B(1), B(NULL_BOOL), "BOOL SCALAR: "},
        {"true or null is true", logicalOr, B(NULL_BOOL), B(1), "BOOL SCALAR: true"},
        {"false or null is null", logicalOr, B(0), B(NULL_BOOL), "BOOL SCALAR: "},
        {"numbers are truth values", logicalAnd, IV({2, 0, NI}), I(1), "BOOL VECTOR: [true,false,]"},
        {"or of vectors", logicalOr, BV({0, 0, NULL_BOOL}), BV({0, 1, 0}), "BOOL VECTOR: [false,true,]"},
    });
    // logicalNot has one real operand; void_ fills the second parameter. Negating a null leaves it
    // null.
    EXPECT_EQ(describe(OperatorImp::logicalNot(nullptr, BV({1, 0, NULL_BOOL}), Expression::void_)),
              "BOOL VECTOR: [false,true,]");
    // Bitwise operators refuse floating-point operands even when the value is whole, as 1.0 is
    // here.
    EXPECT_THROW(OperatorImp::bitAnd(nullptr, D(1), I(1)), IncompatibleTypeException);
    EXPECT_THROW(OperatorImp::logicalAnd(nullptr, S("x"), B(1)), IncompatibleTypeException);
}

}  // namespace
