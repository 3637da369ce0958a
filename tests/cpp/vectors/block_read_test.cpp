// Block reads of every fixed-width type, in BUF_SIZE chunks over 2500 elements so that reads
// start and end inside and across chunk boundaries, with widening, null mapping and decimals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hcx/FastVector.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// Rows 0 to 2499. The UUID and text tests below are sized by it as well, and the UUID test relies
// on it staying below 65536, since it spreads the row number over two bytes.
constexpr int N = 2500;

// Gives the null marker for an element type, so that the expected values can be written once as a
// template. There is no general definition, so a type without a specialisation below fails to
// link. The BOOL check names NULL_BOOL itself, because char stands for both BOOL and CHAR here.
template <class E> E nullOf();
template <> char nullOf<char>() { return NULL_CHAR; }
template <> short nullOf<short>() { return NULL_SHORT; }
template <> int nullOf<int>() { return NULL_INT; }
template <> long long nullOf<long long>() { return NULL_LONG; }
template <> float nullOf<float>() { return NULL_FLOAT; }
template <> double nullOf<double>() { return NULL_DOUBLE; }
template <> __int128 nullOf<__int128>() { return NULL_DECIMAL128; }

// Nulls sit at 3, 10, 17 and so on. 7 shares no factor with 100 or 3, so the nulls move through
// the cycles of valueAt instead of falling on the same value each time.
bool isNullAt(int i) { return i % 7 == 3; }
// Small values so that every width holds them; BOOL columns hold 0 and 1.
long long valueAt(int i, DATA_TYPE type) { return type == DT_BOOL ? (i % 3 == 0 ? 0 : 1) : (i % 100) - 50; }

// `scale` counts for the decimal types; the other cases pass 0.
struct Case {
    DATA_TYPE type;
    int scale;
};

// The name carries the type and not the scale. Names within one instantiation must be unique, so a
// second case of the same type with another scale would clash.
std::string caseName(const Case& c) { return Util::getDataTypeString(c.type); }

// Fills a column purely by appending to an empty vector, so the growth of the storage and the null
// mapping of the append run before a block is read.
VectorSP makeVector(const Case& c) {
    VectorSP v(Util::createVector(c.type, 0, 0, true, c.scale));
    std::vector<long long> values(N);
    // The null goes in as NULL_LONG whatever the column type, so appendLong has to turn it into
    // the column's own marker; the reads in the test depend on that.
    for (int i = 0; i < N; ++i) values[i] = isNullAt(i) ? NULL_LONG : valueAt(i, c.type);
    if (c.type == DT_FLOAT || c.type == DT_DOUBLE) {
        std::vector<double> d(N);
        // The null is picked again by position: casting values[i] would append the number behind
        // NULL_LONG and not NULL_DOUBLE.
        for (int i = 0; i < N; ++i) d[i] = isNullAt(i) ? NULL_DOUBLE : static_cast<double>(values[i]);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function
        // must return its vector.
        EXPECT_TRUE(v->appendDouble(d.data(), N));
    } else {
        EXPECT_TRUE(v->appendLong(values.data(), N));
    }
    return v;
}

// Reads [0, N) in chunks of BUF_SIZE, and once more from an odd start so reads straddle the
// chunk boundaries, comparing each element with `expected`.
template <class E>
void checkChunks(const Vector& v, const std::function<const E*(INDEX, int, E*)>& read,
                 const std::function<E(int)>& expected, const std::string& what) {
    // Scratch for converted values. A read may answer with a pointer into the vector instead, so
    // the comparison goes through `p` and does not look at `buf`.
    E buf[Util::BUF_SIZE];
    for (INDEX origin : {0, 517}) {
        for (INDEX start = origin; start < N; start += Util::BUF_SIZE) {
            // `start` stays below N, so n is at least 1 and the last read ends exactly at N.
            const int n = std::min<INDEX>(Util::BUF_SIZE, N - start);
            const E* p = read(start, n, buf);
            for (int k = 0; k < n; ++k) {
                // A failure leaves this function alone, so the caller still goes on to check the
                // other widths.
                ASSERT_TRUE(p[k] == expected(start + k)) << what << " at " << start + k;
            }
        }
    }
}

template <class E>
std::function<E(int)> plainExpected(DATA_TYPE type) {
    // Values run from -50 to 49, so the cast loses nothing for any width used here. `type` is
    // captured by value because the returned function outlives this call.
    return [type](int i) { return isNullAt(i) ? nullOf<E>() : static_cast<E>(valueAt(i, type)); };
}

// Carries just the Case parameter. The plain TESTs below share the name but run without this
// fixture.
class BlockReads : public ::testing::TestWithParam<Case> {};

TEST_P(BlockReads, EveryWidthInChunks) {
    const Case c = GetParam();
    // One column is read as every width in turn, so most of the reads below have to convert and a
    // few match the stored type.
    VectorSP v = makeVector(c);
    ASSERT_EQ(v->size(), N);
    EXPECT_TRUE(v->getNullFlag());
    const Vector& vec = *v;
    // A non-zero number reads as 1: row 0 holds -50 and gives 1, row 50 holds 0 and gives 0, in a
    // CHAR column for example. The element type is spelled out on each call so that the lambdas
    // can convert to std::function; it could not be deduced from them.
    checkChunks<char>(vec, [&](INDEX s, int n, char* b) { return vec.getBoolConst(s, n, b); },
                      [&](int i) { return isNullAt(i) ? NULL_BOOL : static_cast<char>(valueAt(i, c.type) != 0); }, "bool");
    checkChunks<char>(vec, [&](INDEX s, int n, char* b) { return vec.getCharConst(s, n, b); }, plainExpected<char>(c.type), "char");
    checkChunks<short>(vec, [&](INDEX s, int n, short* b) { return vec.getShortConst(s, n, b); }, plainExpected<short>(c.type), "short");
    checkChunks<int>(vec, [&](INDEX s, int n, int* b) { return vec.getIntConst(s, n, b); }, plainExpected<int>(c.type), "int");
    checkChunks<INDEX>(vec, [&](INDEX s, int n, INDEX* b) { return vec.getIndexConst(s, n, b); }, plainExpected<INDEX>(c.type), "index");
    checkChunks<long long>(vec, [&](INDEX s, int n, long long* b) { return vec.getLongConst(s, n, b); }, plainExpected<long long>(c.type), "long");
    checkChunks<float>(vec, [&](INDEX s, int n, float* b) { return vec.getFloatConst(s, n, b); }, plainExpected<float>(c.type), "float");
    checkChunks<double>(vec, [&](INDEX s, int n, double* b) { return vec.getDoubleConst(s, n, b); }, plainExpected<double>(c.type), "double");
    // As decimals of scale 3: the number times 1000.
    auto decimalExpected = [&](auto tag) {
        using E = decltype(tag);
        // The tag passes a type and its value is ignored. The extremes are -50000 and 49000, which
        // fit even the 32-bit form. Nulls skip the multiplication, so the marker stays intact.
        return std::function<E(int)>([&](int i) { return isNullAt(i) ? nullOf<E>() : static_cast<E>(valueAt(i, c.type) * 1000); });
    };
    // The decimal columns are stored at scales 2, 4 and 8, so reading at 3 scales one up and the
    // others down. 7 is 700 at scale 2 and must read as 7000. The numbers are whole, so scaling
    // down is exact and rounding is left to its own test.
    checkChunks<int>(vec, [&](INDEX s, int n, int* b) { return vec.getDecimal32Const(s, n, 3, b); }, decimalExpected(int()), "decimal32");
    checkChunks<long long>(vec, [&](INDEX s, int n, long long* b) { return vec.getDecimal64Const(s, n, 3, b); }, decimalExpected(0LL), "decimal64");
    checkChunks<__int128>(vec, [&](INDEX s, int n, __int128* b) { return vec.getDecimal128Const(s, n, 3, b); }, decimalExpected(__int128()), "decimal128");
}

INSTANTIATE_TEST_SUITE_P(Types, BlockReads,
                         ::testing::Values(Case{DT_BOOL, 0}, Case{DT_CHAR, 0}, Case{DT_SHORT, 0}, Case{DT_INT, 0},
                                           Case{DT_LONG, 0}, Case{DT_FLOAT, 0}, Case{DT_DOUBLE, 0}, Case{DT_DATE, 0},
                                           Case{DT_TIMESTAMP, 0}, Case{DT_DECIMAL32, 2}, Case{DT_DECIMAL64, 4},
                                           Case{DT_DECIMAL128, 8}),
                         [](const ::testing::TestParamInfo<Case>& info) { return caseName(info.param); });

// A read of the stored width and meaning is the storage itself, not a copy.
TEST(BlockReads, MatchingWidthPointsIntoStorage) {
    struct Direct {
        DATA_TYPE type;
        int scale;
        // Returns the address as const void*, so that reads of different element types fit one
        // table and compare as plain addresses.
        std::function<const void*(const Vector&, INDEX, int)> read;
    };
    // Static storage lets the lambdas use the buffers without capturing them. Eight elements are
    // enough for the five read below.
    static char cbuf[8];
    static short sbuf[8];
    static int ibuf[8];
    static long long lbuf[8];
    static float fbuf[8];
    static double dbuf[8];
    static __int128 xbuf[8];
    const std::vector<Direct> cases = {
        {DT_BOOL, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getBoolConst(s, n, cbuf); }},
        {DT_CHAR, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getCharConst(s, n, cbuf); }},
        {DT_SHORT, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getShortConst(s, n, sbuf); }},
        {DT_INT, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getIntConst(s, n, ibuf); }},
        {DT_SECOND, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getIntConst(s, n, ibuf); }},
        {DT_LONG, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getLongConst(s, n, lbuf); }},
        {DT_NANOTIMESTAMP, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getLongConst(s, n, lbuf); }},
        {DT_FLOAT, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getFloatConst(s, n, fbuf); }},
        {DT_DOUBLE, 0, [](const Vector& v, INDEX s, int n) -> const void* { return v.getDoubleConst(s, n, dbuf); }},
        {DT_DECIMAL32, 3, [](const Vector& v, INDEX s, int n) -> const void* { return v.getDecimal32Const(s, n, 3, ibuf); }},
        {DT_DECIMAL64, 3, [](const Vector& v, INDEX s, int n) -> const void* { return v.getDecimal64Const(s, n, 3, lbuf); }},
        {DT_DECIMAL128, 3, [](const Vector& v, INDEX s, int n) -> const void* { return v.getDecimal128Const(s, n, 3, xbuf); }},
    };
    for (const Direct& d : cases) {
        // The ten elements are given no values, since the test looks at addresses alone.
        VectorSP v(Util::createVector(d.type, 10, 10, true, d.scale));
        const char* base = static_cast<const char*>(v->getDataArray());
        // The offset is in bytes: start 2 in a column of 8-byte elements must give base + 16. A
        // pointer into one of the static buffers would mean that the values had been copied.
        EXPECT_EQ(d.read(*v, 2, 5), base + 2 * v->getUnitLength()) << Util::getDataTypeString(d.type);
    }
    // A decimal read at another scale converts into the buffer.
    VectorSP dec(Util::createVector(DT_DECIMAL64, 4, 4, true, 2));
    EXPECT_EQ(dec->getDecimal64Const(0, 4, 3, lbuf), lbuf);
}

TEST(BlockReads, ReadsOutsideTheVectorRaise) {
    VectorSP v(Util::createVector(DT_INT, 10));
    int buf[16];
    // 5 + 6 = 11 passes the end of ten elements; the read is refused as a whole, not cut short.
    EXPECT_THROW(v->getIntConst(5, 6, buf), RuntimeException);
    EXPECT_THROW(v->getIntConst(-1, 2, buf), RuntimeException);
    // An empty range right at the end is valid, since 10 + 0 does not pass the size.
    EXPECT_NO_THROW(v->getIntConst(10, 0, buf));
}

TEST(BlockReads, DecimalRescaleRoundsHalfAwayAndRefusesOverflow) {
    VectorSP v(Util::createVector(DT_DECIMAL64, 0, 0, true, 3));
    const long long raw[] = {1235, -1235, 1234, NULL_LONG};  // 1.235, -1.235, 1.234, null
    ASSERT_TRUE(v->appendDecimal64(raw, 4, 3));
    long long out[4];
    // Going from scale 3 to 2 divides by 10: 123.5 becomes 124, -123.5 becomes -124 and 123.4
    // becomes 123.
    const long long* p = v->getDecimal64Const(0, 4, 2, out);
    EXPECT_EQ(p[0], 124);
    EXPECT_EQ(p[1], -124);
    EXPECT_EQ(p[2], 123);
    // The null has to be recognised before the division, or a tenth of the marker would come out
    // as a number.
    EXPECT_EQ(p[3], NULL_LONG);
    // 10^17 at scale 3 does not fit DECIMAL32 at scale 3.
    const long long big = 100000000000000000LL;
    ASSERT_TRUE(v->appendLong(&big, 1) == false);  // 10^17 * 10^3 leaves the 64-bit range
    VectorSP d32(Util::createVector(DT_DECIMAL32, 0, 0, true, 3));
    const long long tooBig = 10000000LL;  // 10^7 * 10^3 > 2^31
    EXPECT_FALSE(d32->appendLong(&tooBig, 1));
    // A refused append leaves no element behind.
    EXPECT_EQ(d32->size(), 0);
}

TEST(BlockReads, FloatingToIntegerTruncatesAndOutOfRangeIsNull) {
    VectorSP v(Util::createVector(DT_DOUBLE, 0));
    const double d[] = {2.9, -2.9, 1e20, NULL_DOUBLE};
    ASSERT_TRUE(v->appendDouble(d, 4));
    int out[4];
    const int* p = v->getIntConst(0, 4, out);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], -2);
    // 1e20 has no int form and reads as null, so the caller can't tell it from the real null after
    // it. A read as decimal raises on overflow instead, as the next test shows.
    EXPECT_EQ(p[2], NULL_INT);
    EXPECT_EQ(p[3], NULL_INT);
}

TEST(BlockReads, FloatingToDecimalIsExactOnBothSidesOfTheSixtyFourBitRange) {
    // At scale 8: values whose scaled form fits 64 bits and values that need all 128.
    const __int128 e8 = 100000000;
    // `raw` is value * 10^8. The signed 64-bit limit is about 9.223 * 10^18: 92000000000 gives 9.2
    // * 10^18, just inside, and -93000000000 gives -9.3 * 10^18, outside. For 2^70 the text is
    // 11805916207174113 * 10^5, and eight more places make that 10^13.
    const struct {
        double value;
        __int128 raw;
    } cases[] = {
        {1.5, 150000000},
        {-1.5, -150000000},
        {91999999999.0, static_cast<__int128>(91999999999LL) * e8},
        {-91999999999.0, -static_cast<__int128>(91999999999LL) * e8},
        {92000000000.0, static_cast<__int128>(92000000000LL) * e8},
        {-93000000000.0, -static_cast<__int128>(93000000000LL) * e8},
        // 2^70 is the number its shortest text writes, 1.1805916207174113e+21, as every double
        // given a decimal type is
        {1180591620717411303424.0, static_cast<__int128>(11805916207174113LL) * 10000000000000LL},
        {-1180591620717411303424.0, -static_cast<__int128>(11805916207174113LL) * 10000000000000LL},
        {NULL_DOUBLE, NULL_DECIMAL128},
    };
    VectorSP v(Util::createVector(DT_DOUBLE, 0));
    // The values lie between the `raw` fields and not side by side, so they are appended one at a
    // time.
    for (const auto& c : cases) ASSERT_TRUE(v->appendDouble(&c.value, 1));
    __int128 out[std::size(cases)];
    const __int128* p = v->getDecimal128Const(0, static_cast<int>(std::size(cases)), 8, out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(p[i] == cases[i].raw) << "case " << i;
        // The element read must agree with the block read for the same row, on either side of the
        // 64-bit limit.
        EXPECT_TRUE(v->getDecimal128(static_cast<INDEX>(i), 8) == cases[i].raw) << "case " << i;
    }
    const double tooBig = 2e30;  // 2e38 at scale 8 leaves the 128-bit range
    VectorSP big(Util::createVector(DT_DOUBLE, 0));
    ASSERT_TRUE(big->appendDouble(&tooBig, 1));
    EXPECT_THROW(big->getDecimal128Const(0, 1, 8, out), RuntimeException);
}

TEST(BlockReads, SixteenByteValuesReadAsBinaryOnly) {
    VectorSP v(Util::createVector(DT_UUID, 0));
    std::vector<Guid> values;
    for (int i = 0; i < N; ++i) {
        // The row number is split over the first and last byte, which makes all values distinct:
        // row 2499 is 9 * 256 + 195, so byte 0 is 195 and byte 15 is 9.
        unsigned char bytes[16] = {};
        bytes[0] = static_cast<unsigned char>(i);
        bytes[15] = static_cast<unsigned char>(i >> 8);
        values.emplace_back(bytes);
    }
    ASSERT_TRUE(v->appendGuid(values.data(), N));
    unsigned char buf[16 * Util::BUF_SIZE];
    for (INDEX start = 0; start < N; start += Util::BUF_SIZE) {
        const int n = std::min<INDEX>(Util::BUF_SIZE, N - start);
        const unsigned char* p = v->getBinaryConst(start, n, 16, buf);
        for (int k = 0; k < n; ++k) {
            // Checking both ends of a value catches a wrong stride as well as a reversed byte
            // order.
            ASSERT_EQ(p[16 * k], static_cast<unsigned char>(start + k));
            ASSERT_EQ(p[16 * k + 15], static_cast<unsigned char>((start + k) >> 8));
        }
    }
    int ibuf[4];
    // The two integer reads refuse in different ways: the one that returns a pointer raises, the
    // one that fills the caller's buffer returns false.
    EXPECT_THROW(v->getIntConst(0, 4, ibuf), RuntimeException);
    EXPECT_FALSE(v->getInt(0, 4, ibuf));
    EXPECT_TRUE(v->getInt128(3) == values[3]);
}

TEST(BlockReads, TextsInChunks) {
    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL, DT_BLOB}) {
        VectorSP v(Util::createVector(type, 0));
        std::vector<std::string> texts(N);
        // A null is appended as an empty text. The number repeats every 300 rows, so equal texts
        // occur many times in a column, also within one chunk.
        for (int i = 0; i < N; ++i) texts[i] = isNullAt(i) ? "" : "text number " + std::to_string(i % 300);
        ASSERT_TRUE(v->appendString(texts.data(), N));
        // The type of the buffer picks the overload: one read gives string objects, the other C
        // strings.
        HalcyraString* buf[Util::BUF_SIZE];
        char* cbuf[Util::BUF_SIZE];
        // 517 and 1541 are 1024 apart, so they repeat the walk from an odd start. The read from
        // 2048 is cut to the 452 rows that are left.
        for (INDEX start : {0, 1024, 2048, 517, 1541}) {
            const int n = std::min<INDEX>(Util::BUF_SIZE, N - start);
            HalcyraString** p = v->getStringConst(start, n, buf);
            char** c = v->getStringConst(start, n, cbuf);
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(p[k]->str(), texts[start + k]) << Util::getDataTypeString(type);
                ASSERT_EQ(std::string(c[k]), texts[start + k]);
            }
        }
        // Row 3 is the first null position and was appended as "", so an empty text counts as
        // null.
        EXPECT_TRUE(v->isNull(3));
        EXPECT_TRUE(v->hasNull());
    }
}

}  // namespace
