// cast: numeric conversions, decimal rescale, temporal truncations, texts parsed into temporals,
// nulls kept, and the refusals.
#include <gtest/gtest.h>

#include "OperatorTestValues.h"
#include "hcx/OperatorImp.h"

using namespace hcx;
using namespace optest;

namespace {

// The target as the converter packs it: a plain code, or bit 31 | scale << 16 | code.
ConstantSP code(int type) { return I(type); }
// Built in unsigned arithmetic because bit 31 does not fit a positive int; the final cast makes
// the code a negative INT. The type must stay within the low 16 bits and the scale within the 15
// above them, or the fields would overlap. Scale 2 contributes 0x00020000, so the code is
// 0x80020000 with the type in its low bits.
ConstantSP decimalCode(int type, int scale) {
    return I(static_cast<int>(0x80000000u | (static_cast<unsigned>(scale) << 16) | static_cast<unsigned>(type)));
}

TEST(Cast, Conversions) {
    // Halves round away from zero: 0.125 at scale 2 is 12.5 and becomes 13, and -0.375 is -37.5
    // and becomes -38. Both inputs are exact in binary, so they are true halves. Rescaling 1.255
    // down likewise gives 1.26, while DOUBLE to INT truncates, -2.7 to -2. Timestamp(-1) is a
    // millisecond before the epoch, and truncating its day toward zero would wrongly give
    // 1970.01.01, so the day must floor.
    const struct {
        const char* what;
        ConstantSP value;
        // An INT scalar made by code or, for decimals, by decimalCode, which also carries the
        // scale.
        ConstantSP target;
        const char* expected;
    } cases[] = {
        {"INT to DOUBLE", I(3), code(DT_DOUBLE), "DOUBLE SCALAR: 3"},
        {"DOUBLE to INT truncates", D(-2.7), code(DT_INT), "INT SCALAR: -2"},
        {"LONG vector to INT keeps nulls", LV({1, NL, 3}), code(DT_INT), "INT VECTOR: [1,,3]"},
        {"INT to BOOL", IV({0, 5, NI}), code(DT_BOOL), "BOOL VECTOR: [false,true,]"},
        {"BOOL to LONG", BV({1, 0}), code(DT_LONG), "LONG VECTOR: [1,0]"},
        {"DOUBLE to FLOAT", D(1.5), code(DT_FLOAT), "FLOAT SCALAR: 1.5"},
        {"INT to DECIMAL64(2)", I(2), decimalCode(DT_DECIMAL64, 2), "DECIMAL64(2) SCALAR: 2.00"},
        {"DOUBLE to DECIMAL32(2) rounds half away", DV({0.125, -0.375}), decimalCode(DT_DECIMAL32, 2),
         "DECIMAL32(2) VECTOR: [0.13,-0.38]"},
        {"decimal rescale up", Dec32(2, 150), decimalCode(DT_DECIMAL64, 4), "DECIMAL64(4) SCALAR: 1.5000"},
        {"decimal rescale down rounds", Dec64(3, 1255), decimalCode(DT_DECIMAL64, 2), "DECIMAL64(2) SCALAR: 1.26"},
        {"null decimal stays null", Dec64(3, NULL_DECIMAL64), decimalCode(DT_DECIMAL128, 1), "DECIMAL128(1) SCALAR: "},
        {"decimal to DOUBLE", Dec32(2, -150), code(DT_DOUBLE), "DOUBLE SCALAR: -1.5"},
        {"TIMESTAMP to DATE", new Timestamp(2024, 1, 5, 9, 30, 0, 0), code(DT_DATE), "DATE SCALAR: 2024.01.05"},
        {"TIMESTAMP before 1970 floors the day", new Timestamp(-1), code(DT_DATE), "DATE SCALAR: 1969.12.31"},
        {"TIMESTAMP to MONTH", new Timestamp(2024, 3, 31, 23, 0, 0, 0), code(DT_MONTH), "MONTH SCALAR: 2024.03M"},
        {"TIMESTAMP to TIME", new Timestamp(2024, 1, 5, 9, 30, 1, 250), code(DT_TIME), "TIME SCALAR: 09:30:01.250"},
        {"TIMESTAMP to MINUTE", new Timestamp(2024, 1, 5, 9, 30, 59, 0), code(DT_MINUTE), "MINUTE SCALAR: 09:30m"},
        {"TIMESTAMP to SECOND", new Timestamp(2024, 1, 5, 9, 30, 59, 999), code(DT_SECOND), "SECOND SCALAR: 09:30:59"},
        {"TIMESTAMP to DATEHOUR", new Timestamp(2024, 1, 5, 9, 30, 0, 0), code(DT_DATEHOUR),
         "DATEHOUR SCALAR: 2024.01.05T09"},
        {"NANOTIMESTAMP to DATE", new NanoTimestamp(2024, 1, 5, 1, 0, 0, 5), code(DT_DATE), "DATE SCALAR: 2024.01.05"},
        {"DATETIME to DATEHOUR", new DateTime(2024, 1, 5, 9, 59, 0), code(DT_DATEHOUR), "DATEHOUR SCALAR: 2024.01.05T09"},
        {"DATETIME to SECOND", new DateTime(2024, 1, 5, 9, 59, 7), code(DT_SECOND), "SECOND SCALAR: 09:59:07"},
        {"DATE to MONTH", new Date(2024, 2, 29), code(DT_MONTH), "MONTH SCALAR: 2024.02M"},
        {"SECOND to MINUTE", new Second(9, 30, 59), code(DT_MINUTE), "MINUTE SCALAR: 09:30m"},
        {"DATE to TIMESTAMP", new Date(2024, 1, 5), code(DT_TIMESTAMP), "TIMESTAMP SCALAR: 2024.01.05T00:00:00.000"},
        {"null TIMESTAMP to DATE", new Timestamp(NL), code(DT_DATE), "DATE SCALAR: "},
        {"INT to DATE count", I(1), code(DT_DATE), "DATE SCALAR: 1970.01.02"},
        {"STRING to DATE", S("2024.01.05"), code(DT_DATE), "DATE SCALAR: 2024.01.05"},
        {"STRING to TIMESTAMP", S("2024-01-05 09:30:00.123"), code(DT_TIMESTAMP),
         "TIMESTAMP SCALAR: 2024.01.05T09:30:00.123"},
        {"STRING vector to MONTH with empty", SV({"2024.01M", ""}), code(DT_MONTH), "MONTH VECTOR: [2024.01M,]"},
        {"STRING to NANOTIME", S("09:30:00.000000001"), code(DT_NANOTIME), "NANOTIME SCALAR: 09:30:00.000000001"},
        {"STRING to SYMBOL", SV({"a", "b"}), code(DT_SYMBOL), "SYMBOL VECTOR: [a,b]"},
        {"VOID to INT is null", Nul(), code(DT_INT), "INT SCALAR: "},
        {"same type copies", IV({1, 2}), code(DT_INT), "INT VECTOR: [1,2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The try sits inside the loop, so a conversion that throws fails its own row and the
        // later ones still run.
        try {
            EXPECT_EQ(describe(OperatorImp::cast(c.value, c.target)), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
}

// Two promises callers can lean on: a converted matrix is still a matrix, and the result of a cast
// may be changed without touching its source, even when the type already matched.
TEST(Cast, MatrixKeepsItsShapeAndSameTypeIsACopy) {
    ConstantSP m = mat(IV({1, 2, 3, 4, 5, 6}), 3);
    ConstantSP d = OperatorImp::cast(m, code(DT_DOUBLE));
    ASSERT_EQ(d->getForm(), DF_MATRIX);
    EXPECT_EQ(d->rows(), 2);
    EXPECT_EQ(d->columns(), 3);
    VectorSP v = IV({1, 2});
    ConstantSP same = OperatorImp::cast(v, code(DT_INT));
    // A different object is not enough by itself, since two objects could share one buffer. The
    // write below, followed by a read of the original, rules that out.
    EXPECT_NE(same.get(), v.get());
    same->setInt(0, 9);
    EXPECT_EQ(v->getInt(0), 1);
}

TEST(Cast, Refusals) {
    // Two kinds of message are pinned. "Can't convert" quotes a text that does not parse as the
    // target, and for a vector it quotes the offending element, "tomorrow", not the whole vector.
    // "Can't cast" names two types with no conversion between them. DOUBLE to DATE is refused
    // although an INT is accepted as a count of days.
    const struct {
        const char* what;
        ConstantSP value;
        ConstantSP target;
        // Exact text of the exception, so rewording a message in the operator means changing its
        // row here.
        const char* message;
    } cases[] = {
        {"unparsable date text", S("2024.13.01"), code(DT_DATE), "Can't convert \"2024.13.01\" to DATE."},
        {"text in a vector", SV({"2024.01.05", "tomorrow"}), code(DT_DATE), "Can't convert \"tomorrow\" to DATE."},
        {"date text as TIME", S("2024.01.05"), code(DT_TIME), "Can't convert \"2024.01.05\" to TIME."},
        {"TIME to DATE", new Time(5), code(DT_DATE), "Can't cast TIME to DATE."},
        {"MONTH to DATE", new Month(2024, 1), code(DT_DATE), "Can't cast MONTH to DATE."},
        {"STRING to INT", S("5"), code(DT_INT), "Can't cast STRING to INT."},
        {"DOUBLE to DATE", D(1), code(DT_DATE), "Can't cast DOUBLE to DATE."},
        {"target not a code", I(1), S("INT"), "The target of cast must be a data type code."},
        {"decimal scale too large", I(1), decimalCode(DT_DECIMAL32, 10), "Scale out of bound for DECIMAL32: 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            OperatorImp::cast(c.value, c.target);
            // Keeps a cast that wrongly succeeds from passing silently, while the remaining rows
            // still run.
            ADD_FAILURE() << "no exception";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace

namespace {

// Covers the functions that convert to one fixed type. They share a two-argument signature so that
// one table can drive them.
TEST(ColumnConversions, EachTypeAndArrayVectors) {
    const struct {
        const char* what;
        ConstantSP (*convert)(const ConstantSP&, const ConstantSP&);
        ConstantSP value;
        // Scale for asDecimal128, where 8 turns 1.5 into 1.50000000. The other rows pass
        // Expression::void_.
        ConstantSP second;
        const char* expected;
    } cases[] = {
        {"asInt of LONG", OperatorImp::asInt, LV({1, NL}), Expression::void_, "INT VECTOR: [1,]"},
        {"asLong of INT", OperatorImp::asLong, IV({2}), Expression::void_, "LONG VECTOR: [2]"},
        {"date of TIMESTAMP", OperatorImp::date, new Timestamp(2024, 1, 5, 9, 0, 0, 0), Expression::void_,
         "DATE SCALAR: 2024.01.05"},
        {"date of STRING", OperatorImp::date, SV({"2024.01.05"}), Expression::void_, "DATE VECTOR: [2024.01.05]"},
        {"timestamp of DATE", OperatorImp::timestamp, new Date(1), Expression::void_,
         "TIMESTAMP SCALAR: 1970.01.02T00:00:00.000"},
        {"asDouble of INT", OperatorImp::asDouble, IV({1, NI}), Expression::void_, "DOUBLE VECTOR: [1,]"},
        {"asSymbol of STRING", OperatorImp::asSymbol, SV({"a"}), Expression::void_, "SYMBOL VECTOR: [a]"},
        {"asString of SYMBOL", OperatorImp::asString, OperatorImp::cast(SV({"a", "b"}), I(DT_SYMBOL)), Expression::void_,
         "STRING VECTOR: [a,b]"},
        {"asString of INT", OperatorImp::asString, IV({1, NI, 3}), Expression::void_, "STRING VECTOR: [1,,3]"},
        {"asDecimal128 of DOUBLE", OperatorImp::asDecimal128, DV({1.5}), I(8), "DECIMAL128(8) VECTOR: [1.50000000]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_EQ(describe(c.convert(c.value, c.second)), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "threw: " << e.what();
        }
    }
    // The first vector holds the running end of each row, not its length: ends 2 and 3 over the
    // values 1, 2, 3 make the rows [1,2] and [3].
    ConstantSP rows = OperatorImp::arrayVector(IV({2, 3}), IV({1, 2, 3}));
    ConstantSP asDouble = OperatorImp::asDouble(rows, Expression::void_);
    // An array vector's type is its element type plus ARRAY_TYPE_BASE, so the conversion must
    // change the element type and keep that offset.
    EXPECT_EQ(asDouble->getType(), DT_DOUBLE + ARRAY_TYPE_BASE);
    // Counts rows, not the three underlying values.
    EXPECT_EQ(asDouble->size(), 2);
    // The second row starts at the third value, so reading 3 here shows that the row boundaries
    // survived the conversion.
    EXPECT_DOUBLE_EQ(asDouble->get(1)->getDouble(0), 3);
    // Text is not parsed into numbers, although date accepts a STRING; a DOUBLE, in turn, is
    // refused as a date.
    EXPECT_THROW(OperatorImp::asInt(SV({"x"}), Expression::void_), RuntimeException);
    EXPECT_THROW(OperatorImp::date(D(1.5), Expression::void_), RuntimeException);
    // 128 bits hold at most 38 full decimal digits, so a scale of 40 is out of bounds.
    EXPECT_THROW(OperatorImp::asDecimal128(D(1.5), I(40)), RuntimeException);
}

}  // namespace
