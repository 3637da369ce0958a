// Typed block access for the engines: getConstHCXData (one block read into a caller's buffer),
// forward iterators over plain columns (HCXVectorIter) and array-vector columns
// (HCXArrayVectorIter), and the price conversions every family shares.
#pragma once

#include <algorithm>
#include <cmath>
#include <climits>
#include <string>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/Vector.h"

namespace hcx {
namespace MatchingEnginePlugin {
namespace MESUtil {

// Sets a flag for the scope's life (given back its former value on the way out, a throw too, so
// scopes nest).
struct ScopedFlag {
    bool& flag;
    bool former;
    explicit ScopedFlag(bool& f) noexcept : flag(f), former(f) { flag = true; }
    ~ScopedFlag() { flag = former; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
};

// The time a reset's cancellation of a resting order carries: the engine's clock, but under latency -1,
// where a resting order's rows carry its own time, never before them.
inline long long resetCancelTime(long long clock, long long effectiveTime, bool unlimitedLatency) {
    return unlimitedLatency && effectiveTime > clock ? effectiveTime : clock;
}

// `count` values from `start`, read into the buffer (which must hold them) or handed out from the
// vector's own storage; valid until the buffer is reused.
const char* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count, std::vector<char>& buffer);
const int* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count, std::vector<int>& buffer);
const long long* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count, std::vector<long long>& buffer);
const float* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count, std::vector<float>& buffer);
const double* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count, std::vector<double>& buffer);
HalcyraString* const* getConstHCXData(const ObjectPtr<Vector>& vector, int start, int count,
                                      std::vector<HalcyraString*>& buffer);

[[noreturn]] void iteratorError(const std::string& text);

// Forward iterator over a plain column; the current value is value() after next().
template <class T>
class HCXVectorIter {
public:
    explicit HCXVectorIter(const ConstantSP& vector = ConstantSP()) {
        if (vector) setVector(vector);
    }
    void setVector(const ConstantSP& vector) {
        vector_ = ObjectPtr<Vector>(static_cast<Vector*>(vector.get()));
        blockStart = blockEnd = 0;
        position = -1;
        buffer.resize(Util::BUF_SIZE);
    }
    void next() {
        ++position;
        if (position != blockEnd || !vector_) return;
        int n = vector_->size();
        if (position >= n) iteratorError("HCXVectorIter out of range");
        blockStart = blockEnd;
        int count = std::min<int>(Util::BUF_SIZE, n - blockStart);
        blockEnd = blockStart + count;
        data = getConstHCXData(vector_, blockStart, count, buffer);
    }
    T value() const { return data[position - blockStart]; }

    std::vector<T> buffer;
    const T* data = nullptr;
    int blockStart = 0;
    int blockEnd = 0;
    int position = -1;

private:
    ObjectPtr<Vector> vector_;
};

// Forward iterator over an array-vector column. A block of rows may carry at most rows x limit
// values in all (a bound on the block, not on each row).
template <class T>
class HCXArrayVectorIter {
public:
    HCXArrayVectorIter(int limit, const std::string& name, const ConstantSP& vector = ConstantSP())
        : limit(limit), name(name) {
        if (vector) setVector(vector);
    }
    void setVector(const ConstantSP& vector) {
        auto* array = dynamic_cast<FastArrayVector*>(vector.get());
        if (vector && array == nullptr) iteratorError(name + " must be an array vector");
        vector_ = ObjectPtr<FastArrayVector>(array);
        blockStart = blockEnd = 0;
        position = -1;
        base = 0;
        offsets.resize(Util::BUF_SIZE);
    }
    // Inline for the row within the block that every quote's row takes; the block load apart.
    void next() {
        ++position;
        if (position == blockEnd && vector_) loadBlock();
    }
    // The current row: rowSize() values from rowData().
    int rowBegin() const { int k = position - blockStart; return k == 0 ? base : offsetData[k - 1]; }
    int rowSize() const { return offsetData[position - blockStart] - rowBegin(); }
    const T* rowData() const { return valueData + (rowBegin() - base); }

    std::vector<int> offsets;
    std::vector<T> values;
    const int* offsetData = nullptr;
    const T* valueData = nullptr;
    int blockStart = 0;
    int blockEnd = 0;
    int position = -1;
    int base = 0;
    int limit;
    std::string name;

private:
    // Reads the block of rows that starts at `position`.
    void loadBlock() {
        int rows = vector_->size();
        if (position >= rows) iteratorError("HCXArrayVectorIter out of range");
        base = blockEnd != 0 ? offsetData[blockEnd - blockStart - 1] : 0;
        blockStart = blockEnd;
        int count = std::min<int>(Util::BUF_SIZE, rows - blockStart);
        blockEnd = blockStart + count;
        offsetData = getConstHCXData(vector_->getIndexVector(), blockStart, count, offsets);
        long long valueCount = static_cast<long long>(offsetData[count - 1]) - base;
        if (valueCount > static_cast<long long>(count) * limit)
            iteratorError(name + " value size exceed limit size " + std::to_string(limit));
        values.resize(static_cast<size_t>(valueCount));
        valueData = valueCount > 0 ? getConstHCXData(vector_->getValueVector(), base, static_cast<int>(valueCount), values)
                                   : values.data();
    }

    ObjectPtr<FastArrayVector> vector_;
};

// The current row's levels of one side of a book: copied up to the first null price (the side
// ends there) and at most maxLevels of them, the prices through `scale`. Answers the level count;
// `dropped` gets the number of levels beyond maxLevels that were left out.
template <class Out, class Scale>
int copyLevels(const HCXArrayVectorIter<double>& prices, const HCXArrayVectorIter<long long>& qtys, int maxLevels,
               Scale&& scale, Out* outPrices, Out* outQtys, int& dropped) {
    const int count = prices.rowSize();
    const double* p = prices.rowData();
    const long long* q = qtys.rowData();
    // The loop runs to the bound, so that a level costs one test: every row of every quote goes
    // through it.
    const int bounded = std::min(count, maxLevels);
    dropped = 0;
    for (int level = 0; level < bounded; ++level) {
        if (p[level] == NULL_DOUBLE) return level;
        outPrices[level] = scale(p[level]);
        outQtys[level] = q[level];
    }
    // A longer side drops the levels beyond the bound, unless a null ends it there.
    if (count > maxLevels && p[maxLevels] != NULL_DOUBLE) dropped = count - maxLevels;
    return bounded;
}

// How many of a side's `levels` can trade: the side ends at the first negative price, as at a null
// one (a price of 0 is an empty level, which matching never passes), and a null or negative
// quantity is none (set to 0). Every family's snapshot goes through it before it meets an order.
template <class Amount>
int usableLevels(const Amount* prices, Amount* qtys, int levels) {
    for (int level = 0; level < levels; ++level) {
        if (prices[level] < 0) return level;
        if (qtys[level] < 0) qtys[level] = 0;
    }
    return levels;
}

// Starts loading the cache line at `address`: a hint that never faults. Inline assembly on x86,
// since GCC 12 drops a __builtin_prefetch behind a bounds check.
inline void prefetchLine(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

// Starts loading the cache line at `address` into the core's second-level cache only.
inline void prefetchLineToL2(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht1 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 0, 2);
#endif
}

// ---- prices ----
// A double price as an integer of `multiplier` units (1000 for stocks), rounded half away from
// zero: a null, NaN or infinite price is "no price" (0), a price beyond 64 bits saturates. Inline:
// quote intake converts every level of every row.
// A value below 2^52 rounded half away from zero: its fraction is exact, so no library call is needed.
inline long long roundSmallHalfAway(double scaled) {
    long long whole = static_cast<long long>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (fraction >= 0.5) ++whole;
    else if (fraction <= -0.5) --whole;
    return whole;
}
inline long long toScaledPrice(double price, double multiplier) {
    const double scaled = price * multiplier;
    // An ordinary price first, with one test (false for NaN and the infinities): it is what nearly
    // every call gets.
    if (price != NULL_DOUBLE && std::fabs(scaled) < 4503599627370496.0) return roundSmallHalfAway(scaled);
    if (price == NULL_DOUBLE || !std::isfinite(price)) return 0;
    if (scaled >= 9.2233720368547758e18) return LLONG_MAX;
    if (scaled <= -9.2233720368547758e18) return LLONG_MIN + 1;
    if (std::fabs(scaled) >= 4503599627370496.0) return std::llround(scaled);  // 2^52: no fraction left
    return roundSmallHalfAway(scaled);
}
// Refuses stored limits (the engine's scaled prices) whose up limit is below the down limit; an up
// limit of 0 is no up limit.
template <class Price>
void checkStoredLimits(Price up, Price down) {
    if (up != 0 && up < down) throw RuntimeException("upLimitPrice must be not less than downLimitPrice");
}

// A user order's price: as toScaledPrice, and a negative price is no price (0) as well, so that no
// row or open order shows one; a limit order without a positive price is refused at intake.
inline long long toOrderPrice(double price, double multiplier) {
    return std::max(toScaledPrice(price, multiplier), 0LL);
}
// qty x ratio truncated toward zero, saturating at the 64-bit limits (a NaN ratio shares nothing).
inline long long ratioShare(long long qty, double ratio) {
    const double share = std::trunc(static_cast<double>(qty) * ratio);
    if (!(share == share)) return 0;
    if (share >= 9.2233720368547758e18) return LLONG_MAX;
    if (share <= -9.2233720368547758e18) return LLONG_MIN;
    return static_cast<long long>(share);
}
// a + b, saturating at the 64-bit limits.
long long saturatingAdd(long long a, long long b);
// What is still open of the share `ratio` gives of one quote level or bar, once earlier orders
// took `taken` of it and `left` remains: the orders of one level or bar share that one share,
// however many they are (each taking `ratio` of what the others left would take far more).
inline long long shareLeft(long long left, long long taken, double ratio) {
    const long long share = ratioShare(saturatingAdd(std::max(left, 0LL), taken), ratio);
    return share > taken ? share - taken : 0;
}
long long saturatingMultiply(long long a, long long b);

}  // namespace MESUtil
}  // namespace MatchingEnginePlugin
}  // namespace hcx
