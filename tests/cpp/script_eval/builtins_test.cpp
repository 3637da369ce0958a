// Built-ins by family, as (script, expected value) tables, and their registration.
#include "ScriptHarness.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/ArrayVector.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Table.h"

using namespace script_eval;

// Each script's result is compared as text holding its type, form and value, so a changed result
// type fails just as a changed number does. A null prints as nothing after the colon, which is why
// some expected texts end in a space.
TEST_F(ScriptTest, AggregatesIgnoreNulls) {
    // Nulls leave both the sum and the divisor: avg([1, 2, NULL, 6]) is 9 / 3 = 3. They keep their
    // place for positions, so imin([3, 9, NULL, 2]) is 3, and ties go to the first. std, var and
    // covar divide by n - 1: var([1, 2, 3, 4]) is 5 / 3, and std([5]) is null. covar drops a pair
    // when either side is null, so the 100 never counts. kurtosis divides by n and subtracts no 3:
    // 2.5625 / 1.25^2 = 1.64.
    const Case cases[] = {
        {"count([1, NULL, 3])", "INT SCALAR: 2"},
        {"count(5)", "INT SCALAR: 1"},
        {"avg([1, 2, NULL, 6])", "DOUBLE SCALAR: 3"},
        {"avg([NULL, NULL])", "DOUBLE SCALAR: "},
        {"max([3, NULL, 9, 2])", "INT SCALAR: 9"},
        {"min([3.5, NULL, -1.5])", "DOUBLE SCALAR: -1.5"},
        {"max([`b, `c, `a])", "STRING SCALAR: c"},
        {"max([2024.01.05, 2024.03.01])", "DATE SCALAR: 2024.03.01"},
        {"imax([3, 9, 9, 2])", "INT SCALAR: 1"},
        {"imin([3, 9, NULL, 2])", "INT SCALAR: 3"},
        // decimals compared exactly: their unscaled digits pass 2^53, where doubles would tie
        {"max(decimal128([\"12345678901234567.889\", \"12345678901234567.893\", \"12345678901234567.891\"], 3))",
         "DECIMAL128 SCALAR: 12345678901234567.893"},
        {"min(decimal128([\"12345678901234567.893\", NULL, \"12345678901234567.889\"], 3))",
         "DECIMAL128 SCALAR: 12345678901234567.889"},
        {"imax(decimal64([\"92233720368547758.01\", \"92233720368547758.05\", \"92233720368547758.03\"], 2))", "INT SCALAR: 1"},
        {"imin(decimal64([\"92233720368547758.05\", \"92233720368547758.01\", \"92233720368547758.01\"], 2))", "INT SCALAR: 1"},
        {"max(decimal32([NULL, NULL], 2))", "DECIMAL32 SCALAR: "},
        {"std([2, 4, 4, 4, 5, 5, 7, 9])", "DOUBLE SCALAR: 2.138089935299395"},
        {"std([5])", "DOUBLE SCALAR: "},
        {"var([1, 2, 3, 4])", "DOUBLE SCALAR: 1.6666666666666667"},
        {"skew([1, 2, 3])", "DOUBLE SCALAR: 0"},
        {"kurtosis([1, 2, 3, 4])", "DOUBLE SCALAR: 1.64"},
        {"covar([1, 2, 3, NULL], [2, 4, 6, 100])", "DOUBLE SCALAR: 2"},
        {"sum([1, 2, NULL])", "LONG SCALAR: 3"},
        {"first([4, 5, 6])", "INT SCALAR: 4"},
        {"last([4, 5, 6])", "INT SCALAR: 6"},
        // over no elements: a null of the column's type, as over elements
        {"first([1l, 2l][0:0])", "LONG SCALAR: "},
        {"last([2024.01.01T00:00:00.000][0:0])", "TIMESTAMP SCALAR: "},
        {"typestr(first([\"a\"][0:0]))", "STRING SCALAR: STRING"},
        {"typestr(last(symbol([\"a\"])[0:0]))", "STRING SCALAR: STRING"},
        {"first(decimal64([1.5], 3)[0:0])", "DECIMAL64 SCALAR: "},
    };
    // EXPECT_EQ lets the later cases run after a failure, and the script is printed to tell which
    // one failed. The cases share the test's one session, so a variable set by one is still there
    // for the next.
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// Results here keep the input's length. Places with no earlier or later neighbour are null, and
// the moving functions give null until the window is full: with a window of 3, the first two
// results are empty.
TEST_F(ScriptTest, SeriesAndMovingWindows) {
    // Running results carry on over a null, as cumsum([1, NULL, 3]) gives 1, 1, 4, but stay null
    // before the first value. A moving window skips its nulls and is null only when it holds
    // nothing else: msum([1, NULL, NULL, 3], 2) gives 1 for {1, NULL} and null for {NULL, NULL}.
    // ema weighs the new value by 2 / (window + 1), here 0.5, so the third result is 0.5 * 3 + 0.5
    // * 1.5 = 2.25. A null condition in iif takes the false branch. 9007199254740993 is 2^53 + 1,
    // the first whole number a double can't hold.
    const Case cases[] = {
        {"prev([1, 2, 3])", "INT VECTOR: [,1,2]"},
        {"next([1, 2, 3])", "INT VECTOR: [2,3,]"},
        {"move([1, 2, 3, 4], 2)", "INT VECTOR: [,,1,2]"},
        {"prev([`a, `b])", "STRING VECTOR: [,a]"},
        {"deltas([1, 4, NULL, 10])", "INT VECTOR: [,3,,]"},
        {"ratios([1.0, 2.0, 6.0])", "DOUBLE VECTOR: [,2,3]"},
        {"cumsum([1, NULL, 3])", "LONG VECTOR: [1,1,4]"},
        {"cumsum([1.5, 2.5])", "DOUBLE VECTOR: [1.5,4]"},
        {"cumavg([1, 2, 3, 4])", "DOUBLE VECTOR: [1,1.5,2,2.5]"},
        {"cummax([1, 3, 2, 5])", "INT VECTOR: [1,3,3,5]"},
        {"cummin([NULL, 3, 2, 5])", "INT VECTOR: [,3,2,2]"},
        {"cumcount([1, NULL, 3])", "INT VECTOR: [1,1,2]"},
        {"mavg([1, 2, 3, 4, 5], 3)", "DOUBLE VECTOR: [,,2,3,4]"},
        {"msum([1, 2, NULL, 4], 2)", "LONG VECTOR: [,3,2,4]"},
        // Window sums of integers are exact LONGs, as sum and cumsum give them.
        {"msum([9007199254740993l, 0l, 1l], 2)", "LONG VECTOR: [,9007199254740993,1]"},
        {"msum([1152921504606846977l, 1152921504606846979l, 1l], 2)", "LONG VECTOR: [,2305843009213693956,1152921504606846980]"},
        {"msum([1, NULL, NULL, 3], 2)", "LONG VECTOR: [,1,,3]"},
        {"mmax([1, 5, 2, 4, 3], 2)", "INT VECTOR: [,5,5,4,4]"},
        {"mmin([1.0, 5.0, 2.0, 4.0], 3)", "DOUBLE VECTOR: [,,1,2]"},
        // An extreme of integers or times is one of the values, exact in their type (no trip through doubles).
        {"mmax([9007199254740993, 1, 2], 3)", "LONG VECTOR: [,,9007199254740993]"},
        {"mmin([9007199254740993, NULL, 9007199254740995], 2)", "LONG VECTOR: [,9007199254740993,9007199254740995]"},
        {"mmin(nanotimestamp([1704187800000000001, 1704187740000000123]), 1)",
         "NANOTIMESTAMP VECTOR: [2024.01.02T09:30:00.000000001,2024.01.02T09:29:00.000000123]"},
        {"mmax([NULL, NULL, 3], 2)", "INT VECTOR: [,,3]"},
        // Running and moving extremes of decimals are exact, in the decimal type and scale.
        {"cummax(decimal64([\"92233720368547758.01\", \"92233720368547758.05\", \"92233720368547758.03\"], 2))",
         "DECIMAL64 VECTOR: [92233720368547758.01,92233720368547758.05,92233720368547758.05]"},
        {"cummin(decimal32([\"1.25\", NULL, \"1.24\"], 2))", "DECIMAL32 VECTOR: [1.25,1.25,1.24]"},
        {"mmax(decimal128([\"12345678901234567.889\", \"12345678901234567.893\", \"12345678901234567.891\"], 3), 2)",
         "DECIMAL128 VECTOR: [,12345678901234567.893,12345678901234567.893]"},
        {"mmin(decimal128([\"12345678901234567.889\", NULL, \"12345678901234567.891\"], 3), 2)",
         "DECIMAL128 VECTOR: [,12345678901234567.889,12345678901234567.891]"},
        {"mcount([1, NULL, 3, 4], 2)", "INT VECTOR: [,1,1,2]"},
        {"mstd([1, 2, 3, 4], 2)", "DOUBLE VECTOR: [,0.7071067811865476,0.7071067811865476,0.7071067811865476]"},
        {"ema([1.0, 2.0, 3.0], 3)", "DOUBLE VECTOR: [1,1.5,2.25]"},
        {"iif([true, false, NULL], 1, 0)", "INT VECTOR: [1,0,0]"},
        {"iif([true, false], [1.5, 2.5], 0)", "DOUBLE VECTOR: [1.5,0]"},
        {"iif([true, false], `a, `b)", "STRING VECTOR: [a,b]"},
        {"iif(1 > 2, `yes, `no)", "STRING SCALAR: no"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// A text naming a number past the type's range is no value of it: null, like a text that names no
// number (the cast would wrap it: char("200") was -56, int("4294967297") was 1).
TEST_F(ScriptTest, TextPastATypesRangeIsNull) {
    // The numbers just past the edge aren't enough on their own: 32768 wraps to -32768, which is
    // the SHORT null itself, so a wrapping cast would print the same empty text. 32769 would wrap
    // to -32767 and -32769 to 32767, which do show. The INT cases pair up likewise, 2147483648
    // with 4294967297.
    const Case cases[] = {
        {"char(\"200\")", "CHAR SCALAR: "},
        {"char(\"127\")", "CHAR SCALAR: 127"},
        {"char(\"-127\")", "CHAR SCALAR: -127"},
        {"short(\"32768\")", "SHORT SCALAR: "},
        {"short(\"32769\")", "SHORT SCALAR: "},
        {"short(\"-32769\")", "SHORT SCALAR: "},
        {"short(\"32767\")", "SHORT SCALAR: 32767"},
        {"int(\"4294967297\")", "INT SCALAR: "},
        {"int(\"2147483648\")", "INT SCALAR: "},
        {"int(\"-2147483647\")", "INT SCALAR: -2147483647"},
        {"long(\"9223372036854775808\")", "LONG SCALAR: "},
        {"float(\"1e39\")", "FLOAT SCALAR: "},
        {"short([\"1\", \"40000\", \"x\"])", "SHORT VECTOR: [1,,]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// A text holding a NUL is no number, not the number before the NUL; a date's refusal shows the whole
// text, the NUL as \x00.
TEST_F(ScriptTest, TextHoldingANulIsNoNumber) {
    // The doubled backslash hands the script the escape \0, not a NUL byte. A real NUL in the C
    // string would end the script there, since it is passed on as a char pointer.
    const Case cases[] = {
        {"int(\"12\\0x\")", "INT SCALAR: "},
        {"long(\"12\\0\")", "LONG SCALAR: "},
        {"double(\"1.25\\0junk\")", "DOUBLE SCALAR: "},
        {"double([\"1.5\", \"1.25\\0junk\"])", "DOUBLE VECTOR: [1.5,]"},
        {"decimal64(\"1.25\\0junk\", 2)", "DECIMAL64 SCALAR: "},
        {"decimal128([\"1.5\", \"1.25\\0junk\", \"\\01\"], 2)", "DECIMAL128 VECTOR: [1.50,,]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // Unlike the numeric conversions above, a bad date text raises an error rather than giving
    // null. The expected \x00 is four printed characters, so the message has no NUL of its own.
    EXPECT_NE(error("date(\"2024.01.02\\0junk\")").find("Can't convert \"2024.01.02\\x00junk\" to DATE."), std::string::npos);
}

// An integer past a narrower integral type's range is null, as a double or a text past it is: a
// narrowing cast would wrap it (int(3000000000l) was -1294967296, short(40000) -25536, char(200) -56).
// The type's least value is its null, as it always was; the greatest and the least but one keep.
TEST_F(ScriptTest, IntegerPastATypesRangeIsNull) {
    // Each edge is tried from both sides: 127 is kept, 128 is null, -127 is kept, -128 is the null
    // itself, and -129 would wrap to 127. char(256l) and int(-4294967295l) would wrap to the
    // harmless-looking 0 and 1. Vectors and pairs convert element by element and keep their form,
    // so int(1l:3000000000l) is a pair with an empty second half. A fraction is cut off, 1.5 to 1,
    // and a time becomes its seconds: 9 * 3600 + 30 * 60 = 34200.
    const Case cases[] = {
        {"char(127h)", "CHAR SCALAR: 127"},
        {"char(-127)", "CHAR SCALAR: -127"},
        {"char(-128)", "CHAR SCALAR: "},
        {"char(128h)", "CHAR SCALAR: "},
        {"char(-129)", "CHAR SCALAR: "},
        {"char(200)", "CHAR SCALAR: "},
        {"char(256l)", "CHAR SCALAR: "},
        {"short(32767)", "SHORT SCALAR: 32767"},
        {"short(-32767l)", "SHORT SCALAR: -32767"},
        {"short(-32768)", "SHORT SCALAR: "},
        {"short(32768)", "SHORT SCALAR: "},
        {"short(-32769l)", "SHORT SCALAR: "},
        {"short(65537)", "SHORT SCALAR: "},
        {"int(2147483647l)", "INT SCALAR: 2147483647"},
        {"int(-2147483647l)", "INT SCALAR: -2147483647"},
        {"int(-2147483648l)", "INT SCALAR: "},
        {"int(2147483648l)", "INT SCALAR: "},
        {"int(-2147483649l)", "INT SCALAR: "},
        {"int(3000000000l)", "INT SCALAR: "},
        {"int(-4294967295l)", "INT SCALAR: "},
        {"long(9223372036854775807l)", "LONG SCALAR: 9223372036854775807"},
        {"char(short(NULL))", "CHAR SCALAR: "},
        {"char([1h, 127h, -127h, -128, 128h, -129, NULL])", "CHAR VECTOR: [1,127,-127,,,,]"},
        {"short([32767, -32767, -32768, 32768, -32769, 65537l, NULL])", "SHORT VECTOR: [32767,-32767,,,,,]"},
        {"int([2147483647l, -2147483647l, -2147483648l, 2147483648l, -2147483649l, 3000000000l, 5l, NULL])",
         "INT VECTOR: [2147483647,-2147483647,,,,,5,]"},
        {"int(1l:3000000000l)", "INT PAIR: [1,]"},
        {"char(-129:127)", "CHAR PAIR: [,127]"},
        {"short(1.5)", "SHORT SCALAR: 1"},
        {"int(3e9)", "INT SCALAR: "},
        {"short(true)", "SHORT SCALAR: 1"},
        {"int(09:30:00)", "INT SCALAR: 34200"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;

    // Array vectors keep their rows; a value past the range becomes a null in its row.
    struct RowsCase {
        // Script for the values of both rows laid end to end; it must give a vector of five
        // elements to match the row ends used below.
        const char* values;
        // Name of the conversion, put in front of "(rows)" to make the script.
        const char* function;
        const char* expected;
    };
    // Row ends 2 and 5 split the five values into elements 0-1 and 2-4. In the first case the
    // second and third values are out of range, so the nulls fall on both sides of the row
    // boundary: [2147483647,] and [,-2147483647,]. The last case has nothing out of range and
    // shows plain rows passing through.
    const RowsCase rows[] = {
        {"[2147483647l, 2147483648l, -2147483649l, -2147483647l, NULL]", "int", "INT[] VECTOR: [[2147483647,],[,-2147483647,]]"},
        {"[32767, 32768, -32769, -32767, NULL]", "short", "SHORT[] VECTOR: [[32767,],[,-32767,]]"},
        {"[127h, 128h, -129h, -127h, NULL]", "char", "CHAR[] VECTOR: [[127,],[,-127,]]"},
        {"[1l, 2l, 3l, 4l, 5l]", "int", "INT[] VECTOR: [[1,2],[3,4,5]]"},
    };
    for (const RowsCase& c : rows) {
        // The ends are running totals, each one past its row's last element, not row lengths: 2
        // and 5 mean rows of two and three.
        hcx::ConstantSP ends = run("[2, 5]"), values = run(c.values);
        // static_cast checks nothing at run time, so both scripts have to give vectors.
        hcx::VectorSP index(static_cast<hcx::Vector*>(ends.get())), flat(static_cast<hcx::Vector*>(values.get()));
        // The name is bound again on each pass, so the same "(rows)" call sees the current case's
        // array.
        session->setVariable("rows", new hcx::FastArrayVector(index, flat, true));
        EXPECT_EQ(text(std::string(c.function) + "(rows)"), c.expected) << c.function << c.values;
    }

    // Past one block, the value past the range is found where it lies, and no other is touched.
    hcx::VectorSP many(hcx::Util::createVector(hcx::DT_LONG, 2000));
    // Each element equals its own index, so a value moved or overwritten by the conversion shows
    // up as a wrong number.
    for (int i = 0; i < 2000; ++i) many->setLong(i, i);
    // 3000000000 is past the INT maximum of 2147483647, the one element that can't be converted.
    many->setLong(1500, 3000000000LL);
    session->setVariable("many", many);
    // count skips nulls, so 1999 out of 2000 means exactly one null. The neighbours 1499 and 1501
    // show that it didn't spread, and r[1500] shows that it sits in the right place.
    EXPECT_EQ(text("r = int(many); [count(r), r[1499], r[1500], r[1501], r[1999]]"), "INT VECTOR: [1999,1499,,1501,1999]");
}

// A text given a decimal type is read exactly at the scale, half away from zero, as the Python
// doors read it: never through a double, which keeps about 17 digits. A text that is no number is
// null; a number past the type's range is refused, naming the text.
TEST_F(ScriptTest, DecimalsReadTextExactly) {
    // At scale 18 the nineteenth digit of 0.1234567890123456789 is a 9, so the result ends in 679.
    // -1.555 at scale 2 is a half and goes away from zero, to -1.56. 1e-400 is a real number too
    // small for the scale and becomes 0.00, not null, while "x", "nan" and the empty text are
    // null. A leading space is accepted.
    const Case cases[] = {
        {"decimal64(\"92233720368547.5807\", 4)", "DECIMAL64 SCALAR: 92233720368547.5807"},
        {"decimal64(\"0.1234567890123456789\", 18)", "DECIMAL64 SCALAR: 0.123456789012345679"},
        {"decimal128(\"12345678901234567890123456.7890123456\", 10)",
         "DECIMAL128 SCALAR: 12345678901234567890123456.7890123456"},
        {"decimal32(\"-1.555\", 2)", "DECIMAL32 SCALAR: -1.56"},
        {"decimal32(\"2147483647\", 0)", "DECIMAL32 SCALAR: 2147483647"},
        {"decimal64(\"1.5e3\", 2)", "DECIMAL64 SCALAR: 1500.00"},
        {"decimal64(\"1e-400\", 2)", "DECIMAL64 SCALAR: 0.00"},
        {"decimal32(\" 2.5\", 1)", "DECIMAL32 SCALAR: 2.5"},
        {"decimal32(\"x\", 2)", "DECIMAL32 SCALAR: "},
        {"decimal64(\"nan\", 2)", "DECIMAL64 SCALAR: "},
        {"decimal64(\"\", 2)", "DECIMAL64 SCALAR: "},
        {"decimal128([\"1.5\", \"\", \"x\", \"99999999999999999999.015\"], 2)",
         "DECIMAL128 VECTOR: [1.50,,,99999999999999999999.02]"},
        {"decimal64(symbol([\"9007199254740993.125\", \"8\"]), 2)", "DECIMAL64 VECTOR: [9007199254740993.13,8.00]"},
        {"decimal32(1.555, 2)", "DECIMAL32 SCALAR: 1.56"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;

    // The limit applies to the digits after scaling and rounding. 21474836.475 at scale 2 is
    // 2147483647.5, which rounds to 2147483648, one past the greatest 32-bit integer. 1e38 at
    // scale 1 needs 10^39, while a signed 128-bit integer ends near 1.7 * 10^38. -2147483648 is
    // refused although 2147483647 is accepted above.
    const Case refused[] = {
        {"decimal32(\"21474836.475\", 2)", "Decimal math overflow: 21474836.475 doesn't fit DECIMAL32 at scale 2"},
        {"decimal32(\"-2147483648\", 0)", "Decimal math overflow: -2147483648 doesn't fit DECIMAL32 at scale 0"},
        {"decimal64([\"1\", \"1e400\"], 2)", "Decimal math overflow: 1e400 doesn't fit DECIMAL64 at scale 2"},
        {"decimal128(\"1e38\", 1)", "Decimal math overflow: 1e38 doesn't fit DECIMAL128 at scale 1"},
    };
    for (const Case& c : refused) EXPECT_NE(error(c.script).find(c.expected), std::string::npos) << c.script;

    // A vector refuses a number past the range as its scalar form does, naming its place.
    const Case placed[] = {
        {"decimal32(1e10, 2)", "Decimal math overflow: 1e+10 doesn't fit DECIMAL32 at scale 2"},
        {"decimal32([1e10], 2)", "Decimal math overflow: 1e+10 doesn't fit DECIMAL32 at scale 2 (at index 0)"},
        {"decimal64([1.0, 1e19], 2)", "Decimal math overflow: 1e+19 doesn't fit DECIMAL64 at scale 2 (at index 1)"},
        {"decimal128([1e40, 1.0], 2)", "Decimal math overflow: 1e+40 doesn't fit DECIMAL128 at scale 2 (at index 0)"},
        {"decimal32([1l, NULL, 3000000000l], 0)", "Decimal math overflow: 3000000000 doesn't fit DECIMAL32 at scale 0 (at index 2)"},
        {"decimal32(1l:3000000000l, 0)", "Decimal math overflow: 3000000000 doesn't fit DECIMAL32 at scale 0 (at index 1)"},
        {"decimal32([\"1\", \"1e10\"], 2)", "Decimal math overflow: 1e10 doesn't fit DECIMAL32 at scale 2 (at index 1)"},
        {"decimal32([2024.01.05], 2)", "Can't cast DATE to DECIMAL32."},
    };
    // The messages are compared at their end rather than searched, so the first case also proves
    // that a scalar's message carries no "(at index ...)" after the scale.
    for (const Case& c : placed) {
        const std::string message = error(c.script), expected = c.expected;
        // The size test has to come first: the sizes are unsigned, so with a shorter message the
        // subtraction would wrap to a huge start position and compare would throw.
        EXPECT_TRUE(message.size() >= expected.size() && message.compare(message.size() - expected.size(), expected.size(), expected) == 0)
            << c.script << ": " << message;
    }
    std::vector<double> numbers(2000, 1.5);
    // 1e10 at scale 2 needs 10^12, far past 32 bits, while the 1.5 everywhere else becomes 150 and
    // fits.
    numbers[1500] = 1e10;
    hcx::VectorSP doubles(hcx::Util::createVector(hcx::DT_DOUBLE, 2000));
    // Fills the vector in one call from a bare pointer, which carries no length, so numbers must
    // hold at least the 2000 values named here.
    doubles->setDouble(0, 2000, numbers.data());
    session->setVariable("doubles", doubles);
    // The index named is counted from the start of the whole vector, however the values are
    // grouped during the conversion.
    EXPECT_NE(error("decimal32(doubles, 2)").find("1e+10 doesn't fit DECIMAL32 at scale 2 (at index 1500)"), std::string::npos);

    // Past one block of texts, every value is still read exactly.
    std::vector<std::string> texts(2000, "92233720368547.5807");
    // At scale 4 this is half of the smallest step, 0.0001, so it rounds away from zero to -0.0001
    // instead of vanishing.
    texts[1500] = "-0.00005";
    session->setVariable("texts", hcx::script::stringVector(texts));
    // string() puts each element's digits into the result, so the comparison is exact. The places
    // picked are the start, two further in and the last element.
    EXPECT_EQ(text("d = decimal64(texts, 4); [string(d[0]), string(d[1024]), string(d[1500]), string(d[1999])]"),
              "STRING VECTOR: [92233720368547.5807,92233720368547.5807,-0.0001,92233720368547.5807]");
    // Times 10^4 this is 9223372036854775807.5, which rounds to 2^63, one more than a signed
    // 64-bit integer holds. The overflow comes from the rounding alone.
    texts[1700] = "922337203685477.58075";
    session->setVariable("texts", hcx::script::stringVector(texts));
    EXPECT_NE(error("decimal64(texts, 4)").find("922337203685477.58075 doesn't fit DECIMAL64 at scale 4"), std::string::npos);
}

TEST_F(ScriptTest, ConversionsAndShapes) {
    // Adding a month to January 31 stops at the last day of February, the 29th in 2024.
    // getMarketCalendar includes both end dates and leaves out days without trading: January 6 and
    // 7, 2024 are a weekend, so that range alone gives an empty DATE vector. now() changes from
    // run to run, so only its type is checked. The closing "; 1" gives the setGlobalVCCompilable
    // script a known result.
    const Case cases[] = {
        {"int([1l, 2l, NULL])", "INT VECTOR: [1,2,]"},
        {"long(3)", "LONG SCALAR: 3"},
        {"double(\"2.5\")", "DOUBLE SCALAR: 2.5"},
        {"int(\"12\")", "INT SCALAR: 12"},
        {"int(\"x\")", "INT SCALAR: "},
        {"string(12)", "STRING SCALAR: 12"},
        {"string([1, 2])", "STRING VECTOR: [1,2]"},
        {"typestr(symbol([\"a\", \"b\"]))", "STRING SCALAR: SYMBOL VECTOR"},
        {"date(2024.01.05T09:30:00.000)", "DATE SCALAR: 2024.01.05"},
        {"date(\"2024.01.05\")", "DATE SCALAR: 2024.01.05"},
        {"timestamp(2024.01.05)", "TIMESTAMP SCALAR: 2024.01.05T00:00:00.000"},
        {"decimal64(2, 2)", "DECIMAL64 SCALAR: 2.00"},
        {"decimal32(\"1.255\", 2)", "DECIMAL32 SCALAR: 1.26"},
        {"typestr(1)", "STRING SCALAR: INT"},
        {"typestr(`a)", "STRING SCALAR: STRING"},
        {"form([1])", "INT SCALAR: 1"},
        {"size([1, 2, 3])", "INT SCALAR: 3"},
        {"size({\"a\": 1})", "INT SCALAR: 1"},
        {"keys({\"a\": 1, \"b\": 2})", "STRING VECTOR: [a,b]"},
        {"isNull([1, NULL])", "BOOL VECTOR: [false,true]"},
        {"isNull(int(NULL))", "BOOL SCALAR: true"},
        {"isVoid(1)", "BOOL SCALAR: false"},
        {"isNothing(NULL)", "BOOL SCALAR: false"},
        {"temporalAdd(2024.01.31, 1, \"M\")", "DATE SCALAR: 2024.02.29"},
        {"temporalAdd(2024.01.05T10:00:00.000, 2, \"H\")", "TIMESTAMP SCALAR: 2024.01.05T12:00:00.000"},
        {"temporalAdd([2024.01.05, NULL], -5, \"d\")", "DATE VECTOR: [2023.12.31,]"},
        {"version()", "STRING SCALAR: 3.00.4.3 2025.10.23"},
        {"typestr(now())", "STRING SCALAR: TIMESTAMP"},
        {"defined(\"size\")", "BOOL SCALAR: true"},
        {"defined(\"nothingHere\")", "BOOL SCALAR: false"},
        {"isJIT()", "BOOL SCALAR: true"},
        {"getMarketCalendar(\"XSHG\", 2024.01.05, 2024.01.09)", "DATE VECTOR: [2024.01.05,2024.01.08,2024.01.09]"},
        {"getMarketCalendar(\"XSHG\", 2024.01.06, 2024.01.07)", "DATE VECTOR: []"},
        {"setGlobalVCCompilable(true); 1", "INT SCALAR: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // An integer isn't read as a day number; the end date must already be a DATE.
    EXPECT_NE(error("getMarketCalendar(\"XSHG\", 2024.01.05, 1)").find("the end date must be a non-null DATE"),
              std::string::npos);
    // A DATE has no hours, so the unit is refused rather than the result turning into a TIMESTAMP,
    // which takes "H" in the table above.
    EXPECT_NE(error("temporalAdd(2024.01.05, 1, \"H\")").find("can't add the unit 'H' to DATE"), std::string::npos);
}

// A sum beyond the type's range is the null, never a date that wrapped around.
// Fixed-rate bonds of face 100: on a coupon date with the yield equal to the coupon the price is
// par; half a period before the next coupon it is the discounted cash flows.
TEST_F(ScriptTest, BondPriceDurationAndConvexity) {
    struct BondCase {
        // In order: value date, maturity date, coupon rate, yield, coupons per year. The same text
        // goes to all three functions.
        const char* arguments;
        // Duration is the mean time to the cash flows in years, weighted by present value: for the
        // first bond (1 * 3 / 1.03 + 2 * 103 / 1.03^2) / 100 = 1.97087. Convexity weighs each flow
        // by t * (t + 1) and discounts two periods more: (2 * 3 / 1.03^3 + 6 * 103 / 1.03^4) / 100
        // = 5.54576. With two coupons a year, t counts half-years and the sum is divided by 2^2.
        double dirtyPrice, duration, convexity;
    } cases[] = {
        {"2024.01.02, 2026.01.02, 0.03, 0.03, 1", 100.0, 1.970873786407767, 5.545758455680148},
        {"2024.04.02, 2025.01.02, 0.04, 0.04, 2", 100.99504938362077, 0.7401960784313726, 0.8869608973924057},
    };
    for (const BondCase& c : cases) {
        const std::string arguments = std::string("(") + c.arguments + ")";
        // The second bond is valued halfway through a half-year, so its flows lie 0.5 and 1.5
        // periods away: 2 / 1.02^0.5 + 102 / 1.02^1.5 = 100.99505.
        EXPECT_NEAR(run("bondDirtyPrice" + arguments)->getDouble(), c.dirtyPrice, 1e-9) << c.arguments;
        EXPECT_NEAR(run("bondDuration" + arguments)->getDouble(), c.duration, 1e-9) << c.arguments;
        EXPECT_NEAR(run("bondConvexity" + arguments)->getDouble(), c.convexity, 1e-9) << c.arguments;
    }
    // A null yield or date gives a null DOUBLE; the refusals below are for arguments that are
    // present but unusable.
    EXPECT_EQ(text("bondDuration(2024.01.02, 2026.01.02, 0.03, double(NULL), 1)"), "DOUBLE SCALAR: ");
    EXPECT_EQ(text("bondDirtyPrice(date(NULL), 2026.01.02, 0.03, 0.03, 1)"), "DOUBLE SCALAR: ");
    // Equal dates are refused, so the value date must be strictly earlier. The frequency must
    // divide twelve months evenly, which 5 doesn't. A yield of -3.0 at frequency 2 is -1.5 a
    // period, which would make the discount factor's base negative. A text isn't converted to a
    // date.
    const std::pair<const char*, const char*> refusals[] = {
        {"bondDirtyPrice(2026.01.02, 2026.01.02, 0.03, 0.03, 1)", "valueDate must be before maturityDate."},
        {"bondDirtyPrice(2024.01.02, 2026.01.02, 0.03, 0.03, 5)", "frequency must be 1, 2, 3, 4, 6 or 12."},
        {"bondConvexity(2024.01.02, 2026.01.02, 0.03, -3.0, 2)", "yield / frequency above -1."},
        {"bondDuration(\"2024.01.02\", 2026.01.02, 0.03, 0.03, 1)", "valueDate must be a DATE scalar."},
    };
    for (const auto& [script, message] : refusals) EXPECT_NE(error(script).find(message), std::string::npos) << script;
}

TEST_F(ScriptTest, TemporalAddBeyondTheRangeIsNull) {
    // The huge counts would overflow 64-bit arithmetic if multiplied or added unchecked.
    // 3000000000 days would, cut to 32 bits, become -1294967296 and give a wrong but real date. In
    // the vector case, 2024.01.01 is day 19723 counted from 1970, and 19723 + 2147483000 =
    // 2147502723 is past 2147483647, so both elements are null.
    const Case cases[] = {
        {"temporalAdd(2024.01.01, 9223372036854775807, \"y\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01, -9223372036854775807, \"y\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01, 9223372036854775807, \"M\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01, 9223372036854775807, \"d\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01, 3000000000, \"d\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01, 9223372036854775807, \"w\")", "DATE SCALAR: "},
        {"temporalAdd(2024.01.01T00:00:00.000, 9223372036854775807, \"ms\")", "TIMESTAMP SCALAR: "},
        {"temporalAdd(2024.01.01T00:00:00.000, 9223372036854775807, \"y\")", "TIMESTAMP SCALAR: "},
        {"temporalAdd(2024.01M, -9223372036854775807, \"M\")", "MONTH SCALAR: "},
        {"temporalAdd(2024.01M, 9223372036854775807, \"y\")", "MONTH SCALAR: "},
        {"temporalAdd([2024.01.01, 2024.01.02], 2147483000, \"d\")", "DATE VECTOR: [,]"},
        // Near the edge, still in range.
        {"temporalAdd(2024.01.01, 1000000, \"y\")", "DATE SCALAR: 1002024.01.01"},
        {"temporalAdd(2024.01.01, -1, \"y\")", "DATE SCALAR: 2023.01.01"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(ScriptTest, ContainerBuiltins) {
    // The two tables share only y; x is in a alone and z in b alone. A union by name therefore has
    // to fill nulls on both sides.
    defineTable("a", {{"x", "[1, 2]"}, {"y", "[`p, `q]"}});
    defineTable("b", {{"y", "[`r]"}, {"z", "[9.5]"}});
    // With the third argument true, unionAll matches columns by name: b's one row gets a null x,
    // and a's two rows get a null z. dropColumns! works on c, a fresh selection, because the last
    // two cases still need a with both its columns. at with one BOOL vector gives the positions of
    // the true values, and with an index vector gives elements in the order asked.
    const Case cases[] = {
        {"v = [1, 2]; append!(v, [3, 4]); v", "INT VECTOR: [1,2,3,4]"},
        {"join([1, 2], 3)", "INT VECTOR: [1,2,3]"},
        {"flatten([[1, 2], [3]])", "INT VECTOR: [1,2,3]"},
        {"at([10, 20, 30], [2, 0])", "INT VECTOR: [30,10]"},
        {"at([true, false, true])", "INT VECTOR: [0,2]"},
        {"at(a, \"y\")", "STRING VECTOR: [p,q]"},
        {"u = unionAll(a, b, true); columnNames(u)", "STRING VECTOR: [x,y,z]"},
        {"u = unionAll(a, b, true); u.x", "INT VECTOR: [1,2,]"},
        {"u = unionAll(a, b, true); u.z", "DOUBLE VECTOR: [,,9.5]"},
        {"c = select * from a; columnNames(dropColumns!(c, \"x\"))", "STRING VECTOR: [y]"},
        {"rows(a)", "INT SCALAR: 2"},
        {"cols(a)", "INT SCALAR: 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // A selection of constants alone gives one row, so extra adds a single row to a.
    run("extra = select 3 as x, `s as y from b");
    run("append!(a, extra)");
    // append! changes the session's own a. This runs after the table of cases because rows(a)
    // there expects two rows.
    EXPECT_EQ(text("exec x from a"), "INT VECTOR: [1,2,3]");
}

// unionAll takes the later table's rows as append! takes a table's rows, keeping the first table's
// column types: a plain column after an array column is one one-element row per value, its values
// by the element rule. It used to refuse a plain column there that append! took.
TEST_F(ScriptTest, UnionAllTakesALaterTablesRowsAsAppendDoes) {
    struct UnionCase {
        const char* first;  // the first table's column types (b, a) by code: 16 DOUBLE, 64 + t an array of t
        // The later table's columns as (name, script) pairs for defineTable. Their order matters
        // when the union goes by position.
        std::vector<std::pair<std::string, std::string>> second;
        // The text "true" or "false", pasted into the script as unionAll's third argument.
        const char* byName;
        const char* expected;  // the union's b, or the refusal both doors give
    };
    // By the code rule above, 76 is an array of TIMESTAMP, 70 of DATE and 68 of INT. Values that
    // convert without loss are taken: INT into DOUBLE[], and a DATE into TIMESTAMP[] as midnight.
    // A value that would lose something is refused with its column and row, as 01:00 into DATE[]
    // or 1.5 into INT[], and so is a type that doesn't convert at all. Empty columns add no rows.
    const UnionCase cases[] = {
        {"[80, 80]", {{"b", "[1.0, 2.0]"}, {"a", "[3.0, 4.0]"}}, "false", "DOUBLE[] VECTOR: [[1],[2]]"},
        {"[80, 16]", {{"b", "[1.0, 2.0]"}, {"a", "[3.0, 4.0]"}}, "false", "DOUBLE[] VECTOR: [[1],[2]]"},
        {"[80, 16]", {{"a", "[3.0, 4.0]"}, {"b", "[1.0, 2.0]"}}, "true", "DOUBLE[] VECTOR: [[1],[2]]"},
        {"[80, 16]", {{"b", "[1, 2]"}, {"a", "[3.0, 4.0]"}}, "false", "DOUBLE[] VECTOR: [[1],[2]]"},
        {"[80, 16]", {{"b", "[1.0][0:0]"}, {"a", "[1.0][0:0]"}}, "false", "DOUBLE[] VECTOR: []"},
        {"[76, 16]", {{"b", "[1970.01.02]"}, {"a", "[1.0]"}}, "false", "TIMESTAMP[] VECTOR: [[1970.01.02T00:00:00.000]]"},
        {"[70, 16]", {{"b", "[1970.01.02T01:00:00.000]"}, {"a", "[1.0]"}}, "false",
         "The value 1970.01.02T01:00:00.000 (column b, row 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."},
        {"[68, 16]", {{"b", "[1.5]"}, {"a", "[1.0]"}}, "false",
         "The value 1.5 (column b, row 0) is not a whole number, as INT needs; DOUBLE holds it."},
        {"[80, 16]", {{"b", "[\"x\"]"}, {"a", "[1.0]"}}, "false", "The column b expects type DOUBLE[] but the value has type STRING."},
        {"[80, 16]", {{"a", "[1.0]"}, {"b", "[\"x\"]"}}, "true", "The column b expects type DOUBLE[] but the value has type STRING."},
    };
    for (const UnionCase& c : cases) {
        // Replaces src for this case, so nothing is left from the one before.
        defineTable("src", c.second);
        // Builds an empty table with b first and a second. The text is used twice below, so
        // append! and unionAll each start from a table of their own.
        const std::string make = std::string("streamTable(0:0, `b`a, ") + c.first + ")";
        // append! places a table's columns by position; the by-name cases list them the other way round.
        const std::string source = std::string(c.byName) == "true" ? "select b, a from src" : "src";
        const std::string appended = "x = " + make + "; s = " + source + "; append!(x, s); x.b";
        const std::string united = "y = " + make + "; u = unionAll(y, src, " + c.byName + "); u.b";
        // Tells a refusal from a result by its first word: rfind with position 0 matches only at
        // the start, and a described result starts with its type name. A new refusal case must
        // therefore expect text beginning with "The ".
        if (std::string(c.expected).rfind("The ", 0) == 0) {
            // The error(...) after << is evaluated only when the check fails. It then runs the
            // whole script again, which is harmless since the script makes its tables anew.
            EXPECT_NE(error(appended).find(c.expected), std::string::npos) << appended << ": " << error(appended);
            EXPECT_NE(error(united).find(c.expected), std::string::npos) << united << ": " << error(united);
        } else {
            EXPECT_EQ(text(appended), c.expected) << appended;
            EXPECT_EQ(text(united), c.expected) << united;
        }
    }
}

// dropColumns! changes the table it is given, whatever made it, and gives it back; a table that
// must keep its columns refuses instead of handing back a copy.
TEST_F(ScriptTest, DropColumnsChangesTheTableInPlace) {
    defineTable("t", {{"a", "[1, 2]"}, {"b", "[`p, `q]"}, {"c", "[1.5, 2.5]"}});
    // The cases take a new selection or union first, so t keeps its three columns. In the third
    // case v is the same table as u: a is dropped through u, b through v, and u shows only c. A
    // name given twice counts once, so dropping `a`a leaves two of the three columns.
    const Case cases[] = {
        {"u = select * from t; dropColumns!(u, `b); columnNames(u)", "STRING VECTOR: [a,c]"},
        {"u = unionAll(t, t); dropColumns!(u, [\"a\", \"c\"]); columnNames(u)", "STRING VECTOR: [b]"},
        {"u = select * from t; v = dropColumns!(u, `a); dropColumns!(v, `b); columnNames(u)", "STRING VECTOR: [c]"},
        {"u = select * from t; dropColumns!(u, `a); u.c", "DOUBLE VECTOR: [1.5,2.5]"},
        {"u = select * from t; dropColumns!(u, `a); exec b from u", "STRING VECTOR: [p,q]"},
        {"u = select * from t; dropColumns!(u, `a`a); cols(u)", "INT SCALAR: 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // The script stops at the refused call, but the assignment before it has already taken effect,
    // so s stays in the session for the check below.
    const Case refusals[] = {
        {"s = streamTable(0:0, `a`b, [4, 16]); dropColumns!(s, `b)", "dropColumns!: a stream table can't drop columns."},
        {"u = select * from t; dropColumns!(u, `z)", "dropColumns!: the table has no column z."},
        {"u = select * from t; dropColumns!(u, `a`b`c)", "dropColumns!: can't drop every column."},
    };
    for (const Case& c : refusals) EXPECT_NE(error(c.script).find(c.expected), std::string::npos) << error(c.script);
    // A refusal leaves the stream table whole, with the column it was asked to drop.
    EXPECT_EQ(text("columnNames(s)"), "STRING VECTOR: [a,b]");
    // None of the drops above reached the table that the selections and unions were made from.
    EXPECT_EQ(text("columnNames(t)"), "STRING VECTOR: [a,b,c]");
}

// streamTable(capacity:size, names, types) starts with `size` null rows; streamTable(t) copies t.
TEST_F(ScriptTest, StreamTables) {
    defineTable("src", {{"x", "[1, 2]"}, {"y", "[`p, `q]"}});
    // The pair is capacity:size, so 100:2 has two rows, not a hundred. Codes 4, 5 and 16 are INT,
    // LONG and DOUBLE. One column may be given as a plain name and code, without vectors. The
    // order of two cases matters: one appends to a copy of src, and the next finds src still at
    // two rows, so the copy is separate. A capacity past the INT range is accepted.
    const Case cases[] = {
        {"s = streamTable(100:2, `a`b, [4, 16]); typestr(s)", "STRING SCALAR: TABLE"},
        {"s = streamTable(100:2, `a`b, [4, 16]); s.a", "INT VECTOR: [,]"},
        {"s = streamTable(10:0, `a`b, [4, 16]); append!(s, select 7 as a, 1.5 as b from src); s.b", "DOUBLE VECTOR: [1.5]"},
        {"s = streamTable(0:0, [\"d\"], [-2147352539]); typestr(s.d)", "STRING SCALAR: DECIMAL32 VECTOR"},
        {"s = streamTable(src); append!(s, src); s.y", "STRING VECTOR: [p,q,p,q]"},
        {"s = streamTable(src); size(src)", "INT SCALAR: 2"},
        {"s = streamTable(5:2, \"a\", 5); s.a", "LONG VECTOR: [,]"},
        {"s = streamTable(3000000000l:1, `a, [4]); size(s)", "INT SCALAR: 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // typestr says only TABLE for a stream table, so its kind is asked of the object itself. The
    // result of run lives until the end of the statement, which keeps the raw pointer valid for
    // this one call and no longer.
    EXPECT_EQ(static_cast<hcx::Table*>(run("streamTable(src)").get())->getTableType(), hcx::STREAMTBL);
    EXPECT_EQ(static_cast<hcx::Table*>(run("streamTable(5:1, `a, [5])").get())->getTableType(), hcx::STREAMTBL);

    // The arguments are refused one fault at a time: the shape of the pair, then names and types
    // that don't match in number or kind, a negative size, and codes that can't be a column. A
    // code that names a type, such as 0, is reported by name; -1 and 4096 name none.
    const Case errors[] = {
        {"streamTable(1)", "streamTable: give a table, or an integer pair"},
        {"streamTable([1, 2], `a, [4])", "the first argument must be an integer pair"},
        {"streamTable(1:0, `a`b, [4])", "there are 2 column names but 1 column types."},
        {"streamTable(1:0, [1], [4])", "the column names must be a STRING vector."},
        {"streamTable(1:0, `a, [\"INT\"])", "the column types must be an INT vector."},
        {"streamTable(1:-1, `a, [4])", "must not be negative or null."},
        {"streamTable(1:0, `a, [50])", "The column a can't be of type"},
        {"streamTable(1:0, `a, [0])", "The column a can't be of type VOID (code 0)."},
        {"streamTable(1:0, `a, [-1])", "The column a can't be of type code -1, which names no type."},
        {"streamTable(1:0, `a, [4096])", "The column a can't be of type code 4096, which names no type."},
    };
    for (const Case& c : errors) {
        std::string message = error(c.script);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.script << "\n  got: " << message;
    }
}

// Needs no session, because built-ins are looked up in the registry directly; hence TEST and not
// the script fixture.
TEST(BuiltinRegistry, CountsAndAggregateFlags) {
    struct Expected {
        const char* name;
        // The least and greatest number of arguments, both included: sql takes from 2 to 11, and
        // equal numbers mean a fixed count.
        int min, max;
        bool aggregate;
    } expected[] = {
        {"size", 1, 1, false},     {"count", 1, 1, true},    {"avg", 1, 1, true},      {"max", 1, 1, true},
        {"std", 1, 1, true},       {"covar", 2, 2, true},    {"mavg", 2, 2, false},    {"sql", 2, 11, false},
        {"sqlCol", 1, 4, false},   {"eval", 1, 1, false},    {"parseExpr", 1, 1, false},
        {"append!", 2, 2, false},  {"dropColumns!", 2, 2, false}, {"temporalAdd", 3, 3, false},
        {"print", 0, 128, false},  {"decimal128", 2, 2, false},
    };
    for (const Expected& e : expected) {
        hcx::FunctionDefSP def = hcx::FunctionRegistry::findBuiltin(e.name);
        // ASSERT rather than EXPECT, because the next lines use def and a missing built-in gives a
        // null pointer. It ends the test, so the names after it go unchecked in that run.
        ASSERT_FALSE(def.isNull()) << e.name;
        EXPECT_EQ(def->getMinParamCount(), e.min) << e.name;
        EXPECT_EQ(def->getMaxParamCount(), e.max) << e.name;
        // The flag marks functions that reduce a column to one value: avg has it, while mavg,
        // which gives a value for each element, doesn't.
        EXPECT_EQ(def->isAggregateFunction(), e.aggregate) << e.name;
        EXPECT_EQ(def->getFunctionDefType(), hcx::SYSFUNC) << e.name;
    }
}
