// Value cells: names, the engine type mapping, nulls, conversion to constants and the cast table.
#include <cmath>
#include <cfloat>
#include <climits>

#include "JitTestSupport.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/ScalarFactory.h"

namespace {

using namespace jit_test;
using namespace hcx::Velocore;

// Exercises VelocoreValue, a cell with a type code, flags and a 64-bit payload, on its way from
// engine constants, between cell kinds and back to constants. Number kinds keep their value in the
// payload, while VT_COUNTER and VT_DECIMAL64 keep a pointer to a constant, so object identity and
// reference counts matter for those. Being null is a flag, with a matching payload written beside
// it, and the tests look at the two separately. Casts between number kinds convert the payload;
// mixing number and reference kinds is refused.
TEST(ValueTypeNames, EveryKindHasItsName) {
    // Codes 0 to 12 and -128 have names. Others print as their number, here 13, just past the last
    // kind, and -1.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "BOOL"}, {1, "CHAR"}, {2, "SHORT"}, {3, "INT"}, {4, "LONG"}, {5, "TIME"}, {6, "TIMESTAMP"},
        {7, "SECOND"}, {8, "DATE"}, {9, "FLOAT"}, {10, "DOUBLE"}, {11, "DECIMAL64"}, {12, "COUNTER"},
        {-128, "NO_VALUE"}, {13, "13"}, {-1, "-1"}};
    for (const auto& c : cases) EXPECT_EQ(ValueTypeToString(static_cast<ValueType>(c.first)), c.second) << c.first;
}

TEST(CellTypeMapping, EngineScalarTypes) {
    // Types without a cell kind of their own, such as Month, Minute, DateTime and NanoTime, travel
    // by reference as VT_COUNTER. So does the DECIMAL64 scalar, in spite of VT_DECIMAL64, and the
    // INT vector, which shows that the form counts as well as the type.
    const std::vector<std::pair<hcx::ConstantSP, ValueType>> cases = {
        {new hcx::Bool(1), VT_BOOL},          {new hcx::Char(1), VT_CHAR},
        {new hcx::Short(1), VT_SHORT},        {new hcx::Int(1), VT_INT},
        {new hcx::Long(1), VT_LONG},          {new hcx::Date(1), VT_DATE},
        {new hcx::Month(1), VT_COUNTER},      {new hcx::Time(1), VT_TIME},
        {new hcx::Minute(1), VT_COUNTER},     {new hcx::Second(1), VT_SECOND},
        {new hcx::DateTime(1), VT_COUNTER},   {new hcx::Timestamp(1), VT_TIMESTAMP},
        {new hcx::NanoTime(1), VT_COUNTER},   {new hcx::NanoTimestamp(1), VT_COUNTER},
        {new hcx::Float(1), VT_FLOAT},        {new hcx::Double(1), VT_DOUBLE},
        {new hcx::String("a"), VT_COUNTER},   {hcx::Util::createNullConstant(hcx::DT_DECIMAL64, 2), VT_COUNTER},
        {new hcx::Void(), VT_COUNTER},
        {hcx::ConstantSP(hcx::Util::createVector(hcx::DT_INT, 2)), VT_COUNTER}};
    for (const auto& c : cases) {
        EXPECT_EQ(cellTypeOf(*c.first), c.second) << hcx::Util::getDataTypeString(c.first->getType());
    }
}

TEST(CellNull, SetNullWritesEachKindsNullPayload) {
    struct Case {
        ValueType type;
        std::uint64_t bits;  // payload after setNull(true), from a zeroed payload
    };
    // Integer kinds get the minimum of their width and the floating kinds the lowest finite value:
    // 0xFF7FFFFF is -FLT_MAX and 0xFFEFFFFFFFFFFFFF is -DBL_MAX. Only the bytes of the kind are
    // written, so BOOL changes the payload from 0 to 0x80 and leaves the rest zero.
    const std::vector<Case> cases = {
        {VT_BOOL, 0x80}, {VT_CHAR, 0x80}, {VT_SHORT, 0x8000}, {VT_INT, 0x80000000}, {VT_TIME, 0x80000000},
        {VT_SECOND, 0x80000000}, {VT_DATE, 0x80000000}, {VT_LONG, 0x8000000000000000ULL},
        {VT_TIMESTAMP, 0x8000000000000000ULL}, {VT_FLOAT, 0xFF7FFFFF}, {VT_DOUBLE, 0xFFEFFFFFFFFFFFFFULL}};
    for (const Case& c : cases) {
        VelocoreValue v = cellOf(c.type);
        v.setNull(true);
        EXPECT_EQ(v.value.bits, c.bits) << ValueTypeToString(c.type);
        EXPECT_TRUE(v.isNull());
        EXPECT_TRUE(v.toConstantSP(false)->isNull()) << ValueTypeToString(c.type);
        v.setNull(false);
        // isNull follows the flag and not the payload. Clearing the flag alone leaves the null
        // pattern behind as an ordinary value, so a real value has to be stored as well.
        EXPECT_FALSE(v.isNull());
        EXPECT_EQ(v.value.bits, c.bits) << "clearing the flag keeps the payload";
    }
}

TEST(CellNull, ReferenceKindsNullTheirConstantAndNoValueIsUntouched) {
    // The cell holds a bare pointer, so this variable keeps the constant alive while the cell is
    // used.
    hcx::ConstantSP number(new hcx::Int(5));
    VelocoreValue ref = objectCell(number.get());
    ref.setNull(true);
    // Nulling a reference cell changes the constant itself, so each holder of that object sees the
    // null.
    EXPECT_TRUE(number->isNull());
    EXPECT_TRUE(ref.isNull());

    VelocoreValue empty = objectCell(nullptr);
    empty.setNull(true);  // nothing referenced: only the flag
    EXPECT_TRUE(empty.isNull());

    VelocoreValue none = cellOf(VT_NO_VALUE);
    // A marker value that shows whether setNull touches the payload. For VT_NO_VALUE the call
    // neither writes nor throws.
    none.value.bits = 77;
    none.setNull(true);
    EXPECT_EQ(none.flags, 0u);
    EXPECT_EQ(none.value.bits, 77u);
}

TEST(CellNull, UnknownKindIsRefused) {
    for (int kind : {13, 99, -1}) {
        VelocoreValue v = cellOf(static_cast<ValueType>(kind));
        EXPECT_EQ(errorOf([&] { v.setNull(true); }),
                  "VelocoreValue::setNull not support type: " + std::to_string(kind));
    }
}

TEST(CellToConstant, NumberKindsGiveScalarsOfTheirType) {
    struct Case {
        VelocoreValue cell;
        hcx::DATA_TYPE type;
        std::string text;
    };
    // The temporal and floating rows take their text from the engine's own scalars, so the table
    // pins the value and type but not the print format. A CHAR prints as its number, "65", and 1
    // << 40 needs the long literal to pass 32 bits.
    const std::vector<Case> cases = {
        {boolCell(1), hcx::DT_BOOL, "true"},
        {charCell(65), hcx::DT_CHAR, "65"},
        {shortCell(-7), hcx::DT_SHORT, "-7"},
        {intCell(42), hcx::DT_INT, "42"},
        {longCell(1LL << 40), hcx::DT_LONG, "1099511627776"},
        {intCell(VT_TIME, 3600000), hcx::DT_TIME, hcx::Time(3600000).getString()},
        {longCell(VT_TIMESTAMP, 86400000), hcx::DT_TIMESTAMP, hcx::Timestamp(86400000).getString()},
        {intCell(VT_SECOND, 61), hcx::DT_SECOND, hcx::Second(61).getString()},
        {intCell(VT_DATE, 1), hcx::DT_DATE, hcx::Date(1).getString()},
        {floatCell(2.5f), hcx::DT_FLOAT, hcx::Float(2.5f).getString()},
        {doubleCell(0.25), hcx::DT_DOUBLE, hcx::Double(0.25).getString()}};
    for (const Case& c : cases) {
        hcx::ConstantSP value = c.cell.toConstantSP(false);
        EXPECT_EQ(value->getType(), c.type) << c.text;
        EXPECT_TRUE(value->isScalar());
        EXPECT_FALSE(value->isNull());
        EXPECT_EQ(value->getString(), c.text);
    }
}

TEST(CellToConstant, NonFiniteDoubleIsTheDoubleNull) {
    for (double x : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        hcx::ConstantSP value = doubleCell(x).toConstantSP(false);
        EXPECT_TRUE(value->isNull()) << x;
        // The null is stored as -DBL_MAX, the same payload setNull writes for VT_DOUBLE, so NaN
        // and the infinities do not survive the conversion.
        EXPECT_EQ(value->getDouble(), -DBL_MAX);
    }
}

TEST(CellToConstant, ReferenceKindsAndNoValue) {
    hcx::ConstantSP text(new hcx::String("abc"));
    // The count is read first and compared relatively, because text already holds a reference of
    // its own.
    const int before = text->refCount();
    {
        hcx::ConstantSP shared = objectCell(text.get()).toConstantSP(false);
        EXPECT_EQ(shared.get(), text.get());
        // Without stealing, the result adds one reference to the same object and copies nothing.
        // The inner block releases it again.
        EXPECT_EQ(text->refCount(), before + 1);
    }
    VelocoreValue decimal = objectCell(text.get());
    // Only the kind is changed; the payload still points to a string. The conversion hands out
    // whatever is referenced and does not check that it is a decimal.
    decimal.type = VT_DECIMAL64;
    EXPECT_EQ(decimal.toConstantSP(false).get(), text.get());

    // A reference cell without an object and a cell without a value both give a Void constant, so
    // the caller gets a usable object and not a null pointer.
    for (VelocoreValue cell : {objectCell(nullptr), cellOf(VT_NO_VALUE)}) {
        hcx::ConstantSP none = cell.toConstantSP(false);
        EXPECT_EQ(none->getType(), hcx::DT_VOID);
        EXPECT_TRUE(none->isNothing()) << ValueTypeToString(static_cast<ValueType>(cell.type));
    }
}

TEST(CellToConstant, StealingPassesTheCellsCount) {
    hcx::Constant* raw = new hcx::String("owned");
    raw->addRef();  // the cell's own count
    VelocoreValue cell = objectCell(raw);
    hcx::ConstantSP taken = cell.toConstantSP(true);
    // The count was 1 before the call and is still 1: the result took over the cell's reference
    // without adding another. The cell still holds the address but no longer owns a count, so it
    // must not release it.
    EXPECT_EQ(raw->refCount(), 1);

    // A constant nobody counts yet: the result is its only owner, not a dangling pointer.
    hcx::Constant* loose = new hcx::String("loose");
    hcx::ConstantSP owner = objectCell(loose).toConstantSP(true);
    EXPECT_EQ(loose->refCount(), 1);
}

TEST(CellToConstant, UnknownKindIsAnInternalError) {
    for (int kind : {13, 64, -5}) {
        EXPECT_EQ(errorOf([&] { cellOf(static_cast<ValueType>(kind)).toConstantSP(false); }), "JIT internal error.");
    }
}

// ---- the cast table ----

struct CastCase {
    VelocoreValue source;
    ValueType target;
    std::uint64_t bits;  // the target payload, read as the target's width
};

// Reads only the bytes that belong to the kind, as unsigned, so that sign extension or leftover
// upper bytes can't disturb the comparison. A SHORT of -3 becomes 0xFFFD; widened as a signed
// number it would be 0xFFFFFFFFFFFFFFFD. INT, TIME, SECOND and DATE share the default branch.
std::uint64_t payloadOf(const VelocoreValue& v) {
    switch (v.type) {
        case VT_BOOL:
        case VT_CHAR: return static_cast<std::uint8_t>(v.value.charVal);
        case VT_SHORT: return static_cast<std::uint16_t>(v.value.shortVal);
        case VT_LONG:
        case VT_TIMESTAMP: return static_cast<std::uint64_t>(v.value.longVal);
        case VT_FLOAT: {
            std::uint32_t b;
            // Copying the bytes keeps the bit pattern. A plain conversion to an integer would turn
            // 2.5 into 2.
            std::memcpy(&b, &v.value.floatVal, 4);
            return b;
        }
        case VT_DOUBLE: return v.value.bits;
        default: return static_cast<std::uint32_t>(v.value.intVal);
    }
}
std::uint64_t floatBits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
// Comparing bit patterns makes the expected floating results exact, with no tolerance.
std::uint64_t doubleBits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

TEST(CastAssignment, ConvertsThePayloadByTheTable) {
    // Fractions are cut toward zero and then only the low bytes are kept: 70000 is 0x11170, whose
    // low 16 bits 0x1170 are 4464. A DATE of 19000 stays 19000 as a TIMESTAMP, since the number is
    // copied and days are not turned into milliseconds. Doubles that do not fit, such as 3e9 for
    // INT, give the minimum of the width, which is the same payload as that kind's null.
    const std::vector<CastCase> cases = {
        // the examples every caller relies on
        {doubleCell(3.9), VT_INT, 3},
        {doubleCell(-3.9), VT_INT, static_cast<std::uint32_t>(-3)},
        {intCell(70000), VT_SHORT, 4464},
        {intCell(VT_DATE, 19000), VT_TIMESTAMP, 19000},
        // to BOOL and CHAR: the low byte
        {charCell(-2), VT_BOOL, 0xFE},
        {shortCell(0x1234), VT_CHAR, 0x34},
        {intCell(0x12345678), VT_BOOL, 0x78},
        {longCell(0x1122334455667788LL), VT_CHAR, 0x88},
        {doubleCell(300.7), VT_CHAR, 300 & 0xFF},
        {floatCell(-1.5f), VT_BOOL, 0xFF},
        // to SHORT
        {charCell(-3), VT_SHORT, 0xFFFD},
        {longCell(VT_TIMESTAMP, 0x10002), VT_SHORT, 2},
        {doubleCell(70000.9), VT_SHORT, 4464},
        // to INT, TIME, SECOND, DATE
        {boolCell(1), VT_INT, 1},
        {shortCell(-1), VT_TIME, 0xFFFFFFFF},
        {longCell(0x100000005LL), VT_SECOND, 5},
        {floatCell(2.99f), VT_DATE, 2},
        {doubleCell(3e9), VT_INT, 0x80000000},      // beyond 32 bits: the width's minimum
        {doubleCell(std::nan("")), VT_INT, 0x80000000},
        // to LONG and TIMESTAMP: sign-extended
        {charCell(-1), VT_LONG, 0xFFFFFFFFFFFFFFFFULL},
        {shortCell(-2), VT_TIMESTAMP, 0xFFFFFFFFFFFFFFFEULL},
        {intCell(VT_SECOND, -5), VT_LONG, static_cast<std::uint64_t>(-5LL)},
        {doubleCell(-1e12 - 0.5), VT_LONG, static_cast<std::uint64_t>(-1000000000000LL)},
        {doubleCell(1e300), VT_TIMESTAMP, 0x8000000000000000ULL},
        // to FLOAT and DOUBLE: converted
        {intCell(-7), VT_FLOAT, floatBits(-7.0f)},
        {longCell(1LL << 40), VT_DOUBLE, doubleBits(1099511627776.0)},
        {charCell(5), VT_DOUBLE, doubleBits(5.0)},
        {doubleCell(0.1), VT_FLOAT, floatBits(0.1f)},
        {floatCell(0.1f), VT_DOUBLE, doubleBits(static_cast<double>(0.1f))},
        {intCell(VT_TIME, 1000), VT_DOUBLE, doubleBits(1000.0)},
    };
    for (const CastCase& c : cases) {
        // The target's type has to be set before the call, because it selects the conversion and
        // is not changed by it.
        VelocoreValue target = cellOf(c.target);
        target.flags = 0;
        // The class and the attribute index serve the mismatch message, so conversions between
        // number kinds work with a null class.
        VelocoreValue::castAssignment(target, c.source, nullptr, 0);
        EXPECT_EQ(target.type, c.target);
        EXPECT_EQ(payloadOf(target), c.bits) << ValueTypeToString(static_cast<ValueType>(c.source.type)) << " -> "
                                            << ValueTypeToString(c.target);
    }
}

TEST(CastAssignment, TargetKeepsItsFlagsAndSameKindsCopyTheWholeCell) {
    VelocoreValue target = intCell(1);
    target.setNull(true);
    VelocoreValue::castAssignment(target, doubleCell(8.5), nullptr, 0);
    EXPECT_EQ(target.value.intVal, 8);
    // After a converting cast the target still counts as null although it holds 8. A caller that
    // assigns a real value has to settle the flag itself.
    EXPECT_TRUE(target.isNull()) << "the conversion writes the payload only";

    VelocoreValue source = intCell(9);
    source.setNull(true);
    VelocoreValue same = intCell(1);
    VelocoreValue::castAssignment(same, source, nullptr, 0);
    // With equal kinds the flag and the payload travel together, so a null source makes the target
    // null with INT_MIN as its value.
    EXPECT_TRUE(same.isNull());
    EXPECT_EQ(same.value.intVal, INT_MIN);
}

TEST(CastAssignment, ReferenceKindsOfDifferentKindsAreRefused) {
    hcx::HalcyraClassSP cls = makeClass("Order", {{"price", hcx::DT_DOUBLE, 0}, {"text", hcx::DT_STRING, 0}});
    hcx::ConstantSP text(new hcx::String("x"));
    // Index 1 selects 'text' for the message, and the class appears by its short name, without the
    // module prefix.
    const std::string mismatch = "JIT: Data type does not match when assign value to attribute 'text' in class 'Order'.";
    struct Case {
        VelocoreValue target;
        VelocoreValue source;
        int index;
        std::string message;
    };
    // The target is judged first: a reference, empty or unknown target gives the message that
    // names the attribute. With a number target, a source that is not a number gives "JIT internal
    // error", which has no final period here, unlike the text from toConstantSP.
    const std::vector<Case> cases = {
        {objectCell(nullptr), intCell(1), 1, mismatch},
        {cellOf(VT_DECIMAL64), doubleCell(1), 1, mismatch},
        {cellOf(VT_NO_VALUE), doubleCell(1), 1, mismatch},
        {cellOf(static_cast<ValueType>(40)), doubleCell(1), 1, mismatch},
        {doubleCell(0), objectCell(text.get()), 0, "JIT internal error"},
        {doubleCell(0), cellOf(VT_DECIMAL64), 0, "JIT internal error"},
        {doubleCell(0), cellOf(VT_NO_VALUE), 0, "JIT internal error"},
        {intCell(0), cellOf(static_cast<ValueType>(13)), 0, "JIT internal error"},
    };
    // Each case is copied because the list is const and castAssignment takes a target it can write
    // to.
    for (Case c : cases) {
        EXPECT_EQ(errorOf([&] { VelocoreValue::castAssignment(c.target, c.source, cls.get(), c.index); }), c.message)
            << c.target.type << " <- " << c.source.type;
    }
}

TEST(FromConstant, ReadsEachKindAndMarksNulls) {
    hcx::ConstantSP ts(new hcx::Timestamp(123456789));
    VelocoreValue cell = VelocoreValue::fromConstant(ts);
    EXPECT_EQ(cell.type, VT_TIMESTAMP);
    EXPECT_EQ(cell.value.longVal, 123456789);
    EXPECT_FALSE(cell.isNull());

    hcx::ConstantSP nullInt = hcx::Util::createNullConstant(hcx::DT_INT);
    cell = VelocoreValue::fromConstant(nullInt);
    EXPECT_EQ(cell.type, VT_INT);
    // A typed null keeps its kind: the cell is VT_INT with the null flag set, not a cell without a
    // value.
    EXPECT_TRUE(cell.isNull());

    hcx::ConstantSP text(new hcx::String("s"));
    text->setTemporary(true);
    cell = VelocoreValue::fromConstant(text);
    EXPECT_EQ(cell.type, VT_COUNTER);
    EXPECT_EQ(cell.value.object, text.get());
    // Reading a constant into a reference cell clears the temporary mark on the shared object
    // itself, since the cell now points to it as well.
    EXPECT_FALSE(text->isTemporary());

    // A null pointer becomes VT_NO_VALUE. Going back gives a Void constant, so the round trip does
    // not restore the null pointer.
    EXPECT_EQ(VelocoreValue::fromConstant(hcx::ConstantSP()).type, VT_NO_VALUE);
}

}  // namespace
