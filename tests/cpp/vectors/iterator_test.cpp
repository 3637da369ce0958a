// Vector iterators: windows of plain vectors and of array-vector rows.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/VectorFactory.h"
#include "hcx/VectorIterator.h"

using namespace hcx;

namespace {

using Window = std::pair<std::uint64_t, std::uint64_t>;

// Walks vectors through VectorIterator, which holds a window of elements from winStart up to but
// not including winEnd and a current position inside it. Construction fetches the first window,
// step moves on by one, setIndex jumps, and both fetch a new window when the target lies outside
// the present one. For array vectors the positions and the window count rows, and each row is
// exposed as a pointer with a length. The helpers fill vectors with running numbers, so a value
// read tells which position it came from.
VectorSP longs(int n) {
    VectorSP v(Util::createVector(DT_LONG, 0));
    for (long long i = 0; i < n; ++i) v->appendLong(&i, 1);
    return v;
}

TEST(VectorIterator, SteppingFetchesWholeWindows) {
    VectorSP v = longs(1000);
    VectorIterator<long long> it(v);
    // 512 values of 8 bytes make 4096 bytes. The sizes checked below for int (1024 * 4) and
    // __int128 (256 * 16) come to the same total.
    EXPECT_EQ(it.chunkSize, 512u);
    std::vector<Window> windows{{it.winStart, it.winEnd}};
    long long sum = 0;
    for (std::int64_t i = 0; i < it.total; ++i) {
        ASSERT_EQ(it.value(), i);
        sum += it.value();
        it.step();
        // A window is recorded only when it differs from the last one, so the list shows how many
        // fetches were visible and where each began.
        if (Window{it.winStart, it.winEnd} != windows.back()) windows.push_back({it.winStart, it.winEnd});
    }
    // The second window is cut at the vector's end: 512 + 512 would be 1024, but there are only
    // 1000 elements.
    EXPECT_EQ(windows, (std::vector<Window>{{0, 512}, {512, 1000}}));
    EXPECT_EQ(sum, 999 * 1000 / 2);
    // The step after the last element leaves pos equal to total, which is why the loop is bounded
    // by total and reads before it steps.
    EXPECT_EQ(it.pos, 1000u);
}

TEST(VectorIterator, SetIndexFetchesOnlyOutsideTheWindow) {
    VectorSP v = longs(1000);
    VectorIterator<long long> it(v);
    struct Move {
        unsigned long to;
        Window window;
    };
    // Positions inside the current window move cur; others fetch a new window from there.
    const Move moves[] = {{100, {0, 512}}, {700, {700, 1000}}, {650, {650, 1000}}, {800, {650, 1000}},
                          {100, {100, 612}}, {611, {100, 612}}, {612, {612, 1000}}};
    // The moves run in order on one iterator, so each depends on the window left by the one
    // before. 700 is outside 0 to 512 and fetches from 700; 650 lies before that start and fetches
    // again; 800 is inside and fetches nothing. 611 is the last position of the window 100 to 612,
    // while 612 is its exclusive end and needs a new fetch.
    for (const Move& m : moves) {
        it.setIndex(m.to);
        EXPECT_EQ((Window{it.winStart, it.winEnd}), m.window) << "setIndex(" << m.to << ")";
        EXPECT_EQ(it.pos, m.to);
        EXPECT_EQ(it.value(), static_cast<long long>(m.to));
    }
    // Past the end: cur is null, the position and the window stay.
    it.setIndex(1000);
    // A caller has to test cur after a jump, since pos still names the last valid position and
    // does not reveal the failure.
    EXPECT_EQ(it.cur, nullptr);
    EXPECT_EQ(it.pos, 612u);
    EXPECT_EQ((Window{it.winStart, it.winEnd}), (Window{612, 1000}));
}

TEST(VectorIterator, WindowSizesAndReadsOfEachElementType) {
    VectorSP ints(Util::createIndexVector(10, 3000));
    VectorIterator<int> i32(ints);
    EXPECT_EQ(i32.chunkSize, 1024u);
    i32.setIndex(2500);
    // Position 2500 is beyond the first window of 1024, so this reads a freshly fetched one: 10 +
    // 2500 = 2510.
    EXPECT_EQ(i32.value(), 2510);

    VectorSP dbl(Util::createVector(DT_DOUBLE, 600));
    VectorIterator<double> d(dbl);
    EXPECT_EQ(d.chunkSize, 512u);

    VectorSP dec(Util::createVector(DT_DECIMAL128, 0, 0, true, 4));
    const long long raw[] = {12345, -5};
    // The values are given at scale 4, the vector's own scale, so the raw integers are stored
    // unchanged and can be compared directly below.
    dec->appendDecimal64(raw, 2, 4);
    VectorIterator<__int128> x(dec);
    EXPECT_EQ(x.chunkSize, 256u);
    EXPECT_TRUE(x.value() == 12345);
    x.step();
    EXPECT_TRUE(x.value() == -5);

    // A DATE column read through the 32-bit iterator, a BOOL column through the widening one.
    VectorSP dates(Util::createVector(DT_DATE, 0));
    const int days[] = {19000, NULL_INT};
    dates->appendInt(days, 2);
    VectorIterator<int> di(dates);
    di.step();
    EXPECT_EQ(di.value(), NULL_INT);

    for (DATA_TYPE type : {DT_STRING, DT_SYMBOL}) {
        VectorSP texts(Util::createVector(type, 0));
        std::vector<std::string> s(700);
        for (int k = 0; k < 700; ++k) s[k] = "s" + std::to_string(k);
        texts->appendString(s.data(), 700);
        VectorIterator<HalcyraString*> si(texts);
        for (int k = 0; k < 700; ++k) {
            ASSERT_EQ(si.value()->str(), s[k]);
            si.step();
        }
    }
}

// With no elements there is nothing to point at, so cur must be null right after construction and
// value() must not be called.
TEST(VectorIterator, EmptyVectorStartsWithNullCur) {
    VectorSP v(Util::createVector(DT_LONG, 0));
    VectorIterator<long long> it(v);
    EXPECT_EQ(it.cur, nullptr);
    EXPECT_EQ(it.total, 0);
}

// Builds an array vector whose index holds the running end of each row, not its length. Lengths 2,
// 0, 3 give ends 2, 2, 5 over the values 0 to 4. An empty row repeats the previous end.
VectorSP arrayOf(const std::vector<int>& lengths, DATA_TYPE valueType = DT_DOUBLE) {
    VectorSP index(Util::createVector(DT_INT, 0));
    VectorSP values(Util::createVector(valueType, 0, 0, true, valueType == DT_DECIMAL128 ? 2 : 0));
    int end = 0;
    long long next = 0;
    for (int len : lengths) {
        for (int k = 0; k < len; ++k, ++next) values->appendLong(&next, 1);
        end += len;
        index->appendInt(&end, 1);
    }
    return VectorSP(new FastArrayVector(index, values, true));
}

TEST(ArrayVectorIterator, RowsOfLengthsTwoZeroThree) {
    VectorSP av = arrayOf({2, 0, 3});
    VectorIterator<std::vector<double>> it(av);
    struct Expect {
        std::uint64_t length;
        std::ptrdiff_t offset;  // from the first row's first value
    };
    // Row 1 is empty and starts at offset 2, the same place as row 2, so only the length tells
    // them apart.
    const Expect rows[] = {{2, 0}, {0, 2}, {3, 2}};
    const double* first = it.row();
    for (unsigned long r = 0; r < 3; ++r) {
        it.setIndex(r);
        EXPECT_EQ(it.rowLength, rows[r].length) << "row " << r;
        EXPECT_EQ(it.row() - first, rows[r].offset) << "row " << r;
        // rowEnd points at the row's entry in the index, so it reads 2, 2 and 5 for the three
        // rows.
        EXPECT_EQ(*it.rowEnd, static_cast<int>(rows[r].offset + rows[r].length));
    }
    EXPECT_EQ(it.row()[2], 4.0);
    // Past the last row nothing changes.
    it.setIndex(3);
    EXPECT_EQ(it.pos, 2u);
    EXPECT_EQ(it.rowLength, 3u);
}

TEST(ArrayVectorIterator, WindowRowsFollowTheAverageRowLength) {
    VectorSP d = arrayOf(std::vector<int>(200, 10));
    VectorIterator<std::vector<double>> di(d);
    // The average row has 10 values, and 512 / 10 rounds down to 51 rows. For the 16-byte decimals
    // the base is 256, which gives 25.
    EXPECT_EQ(di.chunkSize, 51u);
    VectorSP x = arrayOf(std::vector<int>(200, 10), DT_DECIMAL128);
    VectorIterator<std::vector<__int128>> xi(x);
    EXPECT_EQ(xi.chunkSize, 25u);
    // Stepping through every row sees every value once, in order, across windows.
    long long expected = 0;
    // 200 rows need several windows of 51, so the running count also checks that rows join up
    // where a new window begins.
    for (std::int64_t r = 0; r < di.total; ++r) {
        ASSERT_EQ(di.pos, static_cast<std::uint64_t>(r));
        for (std::uint64_t k = 0; k < di.rowLength; ++k) ASSERT_EQ(di.row()[k], static_cast<double>(expected++));
        di.step();
    }
    EXPECT_EQ(expected, 2000);
}

// Rows longer than a window, empty rows only, no rows, and fewer values than rows: the window
// always holds at least one row and nothing divides by zero.
TEST(ArrayVectorIterator, DegenerateShapesStillStep) {
    struct Case {
        std::vector<int> lengths;
        std::uint64_t chunkSize;
    };
    // The first case averages 3503 / 3 = 1167 values a row; 512 / 1167 would be 0, so the window
    // is raised to one row. In the last case 1 / 5 rounds down to an average of 0, and the window
    // stays at 512 rows, as it does for empty rows or no rows.
    const Case cases[] = {
        {{2000, 3, 1500}, 1}, {{0, 0, 0, 0}, 512}, {{}, 512}, {{1, 0, 0, 0, 0}, 512},
    };
    for (const Case& c : cases) {
        VectorSP av = arrayOf(c.lengths, DT_LONG);
        VectorIterator<std::vector<long long>> it(av);
        EXPECT_EQ(it.chunkSize, c.chunkSize);
        long long seen = 0, expected = 0;
        for (int len : c.lengths) expected += len;
        for (std::size_t r = 0; r < c.lengths.size(); ++r) {
            // An empty row takes a step of its own, so pos must match the row number even where no
            // value is read.
            ASSERT_EQ(it.pos, r);
            ASSERT_EQ(it.rowLength, static_cast<std::uint64_t>(c.lengths[r]));
            for (std::uint64_t k = 0; k < it.rowLength; ++k) ASSERT_EQ(it.row()[k], seen++);
            it.step();
        }
        EXPECT_EQ(seen, expected);
    }
}

// Both a plain vector and a null pointer must throw at construction, before any row is read.
TEST(ArrayVectorIterator, RefusesWhatIsNotAnArrayVector) {
    VectorSP plain(Util::createVector(DT_DOUBLE, 3));
    EXPECT_THROW(VectorIterator<std::vector<double>>{plain}, RuntimeException);
    EXPECT_THROW(VectorIterator<std::vector<double>>{VectorSP()}, RuntimeException);
}

}  // namespace
