#include "mes/QuoteChecks.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hcx/ArrayVector.h"
#include "hcx/BlankText.h"
#include "hcx/Calendar.h"
#include "hcx/Exceptions.h"
#include "hcx/SymbolBase.h"
#include "hcx/Types.h"
#include "hcx/TypeNames.h"
#include "hcx/TextUtil.h"
#include "hcx/Vector.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/XBondRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

std::string rowText(INDEX row, const ConstantSP& symbols) {
    std::string text = "row " + std::to_string(row);
    if (!symbols.isNull() && symbols->isVector() && row < symbols->size()) text += " (" + symbols->getString(row) + ")";
    return text;
}

ConstantSP symbolColumn(const TableSP& table, int symbol) {
    return symbol >= 0 && symbol < table->columns() ? table->getColumn(symbol) : ConstantSP();
}

namespace {

constexpr int BLOCK = 1024;

std::string numberText(double value) {
    std::ostringstream text;
    text.precision(15);
    text << value;
    return text.str();
}

bool isPrice(double value, double limit) {
    return value == NULL_DOUBLE || (value >= 0 && value < limit);  // false for NaN
}

// Whether a block holds a value that is no price. The scan runs over every price cell of every
// table before its rows run, so it keeps to a few vector operations a value: the block's least value
// must be at least 0 and no value may be at or above the limit, or NaN (which is "not below" any
// limit). Most blocks hold no null: only a block whose least value is below 0 is read again with the
// nulls as 0, since the null is the lowest double.
bool blockHasNonPrice(const double* block, int count, double limit) {
    int i = 0;
    bool bad = false;
#if defined(__SSE2__)
    const __m128d high = _mm_set1_pd(limit);
    __m128d low0 = _mm_setzero_pd(), low1 = low0, over0 = low0, over1 = low0;
    for (; i + 4 <= count; i += 4) {
        const __m128d a = _mm_loadu_pd(block + i), b = _mm_loadu_pd(block + i + 2);
        low0 = _mm_min_pd(low0, a);
        low1 = _mm_min_pd(low1, b);
        over0 = _mm_or_pd(over0, _mm_cmpnlt_pd(a, high));
        over1 = _mm_or_pd(over1, _mm_cmpnlt_pd(b, high));
    }
    bad = _mm_movemask_pd(_mm_or_pd(over0, over1)) != 0;
    if (!bad && _mm_movemask_pd(_mm_cmplt_pd(_mm_min_pd(low0, low1), _mm_setzero_pd())) != 0) {
        // Below 0 somewhere: a null, or a negative price.
        const __m128d null = _mm_set1_pd(NULL_DOUBLE);
        __m128d least = _mm_setzero_pd();
        for (int k = 0; k < i; k += 2) {
            const __m128d a = _mm_loadu_pd(block + k);
            least = _mm_min_pd(least, _mm_andnot_pd(_mm_cmpeq_pd(a, null), a));
        }
        bad = _mm_movemask_pd(_mm_cmplt_pd(least, _mm_setzero_pd())) != 0;
    }
#endif
    for (; i < count; ++i) bad = bad || !isPrice(block[i], limit);
    return bad;
}

// Whether a block holds a quantity below 0 other than the null. Most blocks hold no value with its
// sign bit set at all, which one OR over the block tells; only a block with one is read again:
// v & (v - 1) has the sign bit only for v below 0 and above the null (the null's v - 1 wraps to the
// largest value, 0's v is 0). Integer operations only.
bool blockHasNegative(const long long* block, int count) {
    int i = 0;
    unsigned long long signs = 0;
#if defined(__SSE2__)
    __m128i any0 = _mm_setzero_si128(), any1 = any0;
    for (; i + 4 <= count; i += 4) {
        any0 = _mm_or_si128(any0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)));
        any1 = _mm_or_si128(any1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 2)));
    }
    if (_mm_movemask_pd(_mm_castsi128_pd(_mm_or_si128(any0, any1))) != 0) {
        for (int k = 0; k < i; ++k) {
            const auto value = static_cast<unsigned long long>(block[k]);
            signs |= value & (value - 1);
        }
    }
#endif
    for (; i < count; ++i) {
        const auto value = static_cast<unsigned long long>(block[i]);
        signs |= value & (value - 1);
    }
    return static_cast<long long>(signs) < 0;
}

// The ranges of the value scan (null is in both): a price's, from 0 and below the limit, and a
// yield's, above -limit and below it.
struct PriceRange {
    double limit;
    bool holds(double value) const { return isPrice(value, limit); }
    bool holdsBlock(const double* block, int count) const { return !blockHasNonPrice(block, count, limit); }
};

struct YieldRange {
    double limit;
    bool holds(double value) const { return value == NULL_DOUBLE || std::fabs(value) < limit; }  // false for NaN
    bool holdsBlock(const double* block, int count) const {
        // No branch per value, so that it vectorises.
        bool all = true;
        for (int i = 0; i < count; ++i) all &= holds(block[i]);
        return all;
    }
};

// The index of the first value of `values` outside the range, or -1.
template <class Range>
INDEX firstValueOutside(const Vector& values, const Range& range) {
    const INDEX n = values.size();
    std::vector<double> buffer(BLOCK);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const double* block = values.getDoubleConst(start, count, buffer.data());
        // The rare bad block is searched again.
        if (range.holdsBlock(block, count)) continue;
        for (int i = 0; i < count; ++i)
            if (!range.holds(block[i])) return start + i;
    }
    return -1;
}

[[noreturn]] void refusePrice(const std::string& prefix, const std::string& name, INDEX row, double value,
                              double limit, const ConstantSP& symbols) {
    const std::string range = std::isinf(limit) ? "not below 0." : "from 0 and below " + numberText(limit) + ".";
    throw RuntimeException(prefix + "The quote column " + name + " holds " + numberText(value) + " at " +
                           rowText(row, symbols) + ": a price is empty or a number " + range);
}

// The row of an array vector that holds flat value `k`.
INDEX rowOfValue(const FastArrayVector& column, INDEX k) {
    const Vector& ends = *column.getIndexVector();
    INDEX low = 0, high = column.size() - 1;
    while (low < high) {
        const INDEX mid = low + (high - low) / 2;
        if (ends.getInt(mid) > k) high = mid; else low = mid + 1;
    }
    return low;
}

bool isFloating(DATA_TYPE type) {
    const DATA_CATEGORY category = Util::getCategory(type);
    return category == FLOATING || category == DENARY;
}

// One column of the fused value pass: its values for a run of rows are the rows' cells, or the
// values between two row ends of an array vector.
struct ValueColumn {
    const Vector* values = nullptr;
    const Vector* ends = nullptr;  // of an array vector, else null
    bool integral = false;
    double limit = 0;  // a quantity column: infinity
};

// Adds the column at `position` to the pass when one of the column checks reads it; false when it is
// of a form the pass does not read (the checks then run).
bool addValueColumn(const TableSP& table, int position, bool price, double limit, std::vector<ValueColumn>& out) {
    if (position < 0 || position >= table->columns()) return true;
    const ConstantSP& column = table->getColumn(position);
    if (column.isNull() || !column->isVector()) return true;
    DATA_TYPE type = column->getType();
    const FastArrayVector* array = nullptr;
    if (type >= ARRAY_TYPE_BASE) {
        type = static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE);
        array = dynamic_cast<const FastArrayVector*>(column.get());
    }
    // An integer price is read as doubles, against the price's limit as well as below 0.
    const bool integral = Util::getCategory(type) == INTEGRAL && !price;
    if (!isFloating(type) && Util::getCategory(type) != INTEGRAL) return true;  // the checks leave it alone
    if (column->getType() >= ARRAY_TYPE_BASE && array == nullptr) return !price;
    ValueColumn value;
    value.values = array != nullptr ? array->getValueVector().get() : static_cast<const Vector*>(column.get());
    value.ends = array != nullptr ? array->getIndexVector().get() : nullptr;
    value.integral = integral;
    value.limit = price ? limit : INFINITY;
    out.push_back(value);
    return true;
}

// Whether values [begin, end) of a column hold none the column checks could refuse. A quantity of
// doubles is read as a price without a limit: a NaN or an infinity, which its check passes, only
// sends the table to the column checks.
bool valuesAllGood(const ValueColumn& column, INDEX begin, INDEX end, std::vector<double>& doubles,
                   std::vector<long long>& longs) {
    for (INDEX start = begin; start < end; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, end - start));
        const bool bad = column.integral
                             ? blockHasNegative(column.values->getLongConst(start, count, longs.data()), count)
                             : blockHasNonPrice(column.values->getDoubleConst(start, count, doubles.data()), count,
                                                column.limit);
        if (bad) return false;
    }
    return true;
}

}  // namespace

bool quoteValuesAllGood(const TableSP& table, std::initializer_list<int> prices, double limit,
                        std::initializer_list<int> quantities) {
    std::vector<ValueColumn> columns;
    for (int position : prices)
        if (!addValueColumn(table, position, true, limit, columns)) return false;
    for (int position : quantities)
        if (!addValueColumn(table, position, false, limit, columns)) return false;
    std::vector<double> doubles(BLOCK);
    std::vector<long long> longs(BLOCK);
    // From the last rows to the first, every column of a run of rows at a time: the table's first
    // rows are the last read, so they are still in the cache when its rows run.
    const INDEX rows = table->rows();
    for (INDEX end = rows; end > 0; end -= std::min<INDEX>(end, BLOCK)) {
        const INDEX begin = end - std::min<INDEX>(end, BLOCK);
        for (const ValueColumn& column : columns) {
            const INDEX first = column.ends == nullptr ? begin : begin == 0 ? 0 : column.ends->getInt(begin - 1);
            const INDEX last = column.ends == nullptr ? end : column.ends->getInt(end - 1);
            if (!valuesAllGood(column, first, last, doubles, longs)) return false;
        }
    }
    return true;
}

namespace {

// Whether a price scan reads the column's values: floating, decimal and integer ones (a negative
// integer is no more a price than a negative double; its null reads as the double null).
bool isNumber(DATA_TYPE type) { return isFloating(type) || Util::getCategory(type) == INTEGRAL; }

// The row of the first value of a number column (or array vector of numbers) outside the range, with
// the value; -1 when every value is in it or the column holds other values.
template <class Range>
INDEX firstRowOutside(const ConstantSP& column, const Range& range, double& value) {
    if (column.isNull() || !column->isVector()) return -1;
    const DATA_TYPE type = column->getType();
    if (isNumber(type)) {
        const Vector& values = static_cast<const Vector&>(*column);
        const INDEX bad = firstValueOutside(values, range);
        if (bad >= 0) value = values.getDouble(bad);
        return bad;
    }
    if (type < ARRAY_TYPE_BASE || !isNumber(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE))) return -1;
    if (const auto* array = dynamic_cast<const FastArrayVector*>(column.get())) {
        const Vector& values = *array->getValueVector();
        const INDEX bad = firstValueOutside(values, range);
        if (bad < 0) return -1;
        value = values.getDouble(bad);
        return rowOfValue(*array, bad);
    }
    // Another form of array vector: row by row.
    for (INDEX row = 0, n = column->size(); row < n; ++row) {
        ConstantSP levels = column->get(row);
        for (INDEX i = 0, m = levels->size(); i < m; ++i) {
            value = levels->getDouble(i);
            if (!range.holds(value)) return row;
        }
    }
    return -1;
}

}  // namespace

INDEX firstNonPriceRow(const ConstantSP& column, double limit, double& value) {
    return firstRowOutside(column, PriceRange{limit}, value);
}

INDEX firstEmptyRow(const TableSP& table, int position, const std::function<bool(INDEX)>& counts) {
    if (position < 0 || position >= table->columns()) return -1;
    const ConstantSP column = table->getColumn(position);
    if (!column->isVector()) return -1;
    const Vector& values = static_cast<const Vector&>(*column);
    // One scan clears the column; the rare column with a null is searched again for its row.
    if (!values.hasNull()) return -1;
    for (INDEX row = 0, n = values.size(); row < n; ++row)
        if (values.isNull(row) && (!counts || counts(row))) return row;
    return -1;
}

void checkOptionalColumnKinds(const TableSP& table, std::initializer_list<int> positions,
                              std::initializer_list<DATA_CATEGORY> categories, std::initializer_list<bool> arrays) {
    auto category = categories.begin();
    auto array = arrays.begin();
    for (int position : positions) {
        const DATA_CATEGORY expected = *category++;
        const bool shape = *array++;
        if (position < 0 || position >= table->columns()) continue;
        checkColumnsType(table, {position}, {expected}, {shape}, -1);
    }
}

namespace {

// The first row whose time is 0, or -1: one comparison a row over blocks of the column.
INDEX firstZeroTimeRow(const ConstantSP& times) {
    if (times.isNull() || !times->isVector()) return -1;
    const INDEX n = times->size();
    std::vector<long long> buffer(std::min<INDEX>(BLOCK, n));
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const long long* block = times->getLongConst(start, count, buffer.data());
        bool zero = false;
        for (int i = 0; i < count; ++i) zero |= block[i] == 0;
        if (!zero) continue;
        for (int i = 0; i < count; ++i)
            if (block[i] == 0) return start + i;
    }
    return -1;
}

}  // namespace

void checkQuoteTimes(const TableSP& table, int symbol, int time, const std::string& prefix) {
    if (time < 0 || time >= table->columns()) return;
    INDEX row = firstEmptyRow(table, time);
    if (row >= 0)
        throw RuntimeException(prefix + "The quote column " + table->getColumnName(time) + " is empty at " +
                               rowText(row, symbolColumn(table, symbol)) + ": a quote needs its time.");
    // The handlers keep 0 as their "no quote yet": a quote at time 0 would be taken as none.
    const ConstantSP times = table->getColumn(time);
    row = firstZeroTimeRow(times);
    if (row < 0) return;
    throw RuntimeException(prefix + "The quote column " + table->getColumnName(time) + " is " + times->getString(row) +
                           " (time 0) at " + rowText(row, symbolColumn(table, symbol)) +
                           ": a quote's time must not be 0.");
}

INDEX firstRowOfAnotherDay(const ConstantSP& times, long long& day) {
    using calendar::MILLIS_PER_DAY;
    const INDEX n = times->size();
    std::vector<long long> buffer(BLOCK);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const long long* block = times->getLongConst(start, count, buffer.data());
        if (day == kNoDay) day = calendar::floorDiv(block[0], MILLIS_PER_DAY);
        // The day's bounds once, then one comparison pair per row.
        const long long first = day * MILLIS_PER_DAY, end = first + MILLIS_PER_DAY;
        for (int i = 0; i < count; ++i)
            if (block[i] < first || block[i] >= end) return start + i;
    }
    return -1;
}

namespace {

// A symbol no order can name though one is given: white space only is as empty, and read up to a
// NUL it would be another's. The empty text is null, judged apart.
bool namesNoBook(std::string_view text) {
    return !text.empty() && (Util::isBlankText(text) || text.find('\0') != std::string_view::npos);
}

// The first row without a symbol and the first whose symbol names no book, found in one pass; -1
// where there is none. The pass ends at the first empty row, which is refused first.
struct SymbolFaults {
    INDEX empty = -1;
    INDEX unfitRow = -1;
    std::string text;  // the symbol of row unfitRow
};

// A SYMBOL column judges each text of its pool once and its rows by their codes (a pool larger
// than the column, one shared with others, is read row by row instead). Out of the pool a code
// reads as "" though it is no null: that one is refused where codes are read.
SymbolFaults findSymbolFaults(const Vector& column) {
    SymbolFaults found;
    const INDEX n = column.size();
    const SymbolBaseSP pool = column.getType() == DT_SYMBOL ? column.getSymbolBase() : SymbolBaseSP();
    const int distinct = pool.isNull() ? 0 : pool->size();
    if (!pool.isNull() && distinct <= n) {
        std::vector<char> unfit(static_cast<std::size_t>(distinct));
        for (int k = 0; k < distinct; ++k) unfit[k] = namesNoBook(pool->getString(k).view());
        std::vector<int> buffer(BLOCK);
        for (INDEX start = 0; start < n; start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
            const int* codes = column.getIntConst(start, count, buffer.data());
            for (int i = 0; i < count; ++i) {
                const int code = codes[i];
                if (code == NULL_INT) {
                    found.empty = start + i;
                    return found;
                }
                if (found.unfitRow >= 0 || code < 0 || static_cast<std::size_t>(code) >= unfit.size() || !unfit[code]) continue;
                found.unfitRow = start + i;
                found.text = pool->getString(code).view();
            }
        }
        return found;
    }
    std::vector<HalcyraString*> buffer(BLOCK);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        HalcyraString* const* texts = column.getStringConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            const std::string_view text = texts[i]->view();
            // Empty is null in a text column; in a SYMBOL column, a code outside the pool.
            if (text.empty() && column.isNull(start + i)) {
                found.empty = start + i;
                return found;
            }
            if (found.unfitRow >= 0 || !namesNoBook(text)) continue;
            found.unfitRow = start + i;
            found.text.assign(text);
        }
    }
    return found;
}

}  // namespace

void checkQuoteSymbols(const TableSP& table, int symbol, const std::string& prefix) {
    if (symbol < 0 || symbol >= table->columns()) return;
    const ConstantSP column = table->getColumn(symbol);
    if (!column->isVector()) return;
    const SymbolFaults found = findSymbolFaults(static_cast<const Vector&>(*column));
    // An empty text is the null of both kinds (of a SYMBOL column, its one null code). A row without
    // a symbol belongs to no book: it could never trade.
    if (found.empty >= 0) {
        throw RuntimeException(prefix + "The quote column symbol is empty at row " + std::to_string(found.empty) +
                               ": a quotation row needs its symbol.");
    }
    if (found.unfitRow < 0) return;
    const std::string row = std::to_string(found.unfitRow);
    if (Util::isBlankText(found.text))
        throw RuntimeException(prefix + "The quote column symbol is blank at row " + row + ": a quotation row needs its symbol.");
    throw RuntimeException(prefix + "The quote column symbol at row " + row + ": " + Util::nulInText(found.text, "symbol"));
}

INDEX firstNegativeRow(const ConstantSP& column, double& value) {
    if (column.isNull() || !column->isVector()) return -1;
    DATA_TYPE type = column->getType();
    const FastArrayVector* array = nullptr;
    if (type >= ARRAY_TYPE_BASE) {
        array = dynamic_cast<const FastArrayVector*>(column.get());
        if (array == nullptr) return -1;
        type = static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE);
    }
    const DATA_CATEGORY category = Util::getCategory(type);
    if (category != FLOATING && category != DENARY && category != INTEGRAL) return -1;
    const Vector& values = array != nullptr ? *array->getValueVector() : static_cast<const Vector&>(*column);
    const auto rowOf = [&](INDEX k) { return array != nullptr ? rowOfValue(*array, k) : k; };
    const INDEX n = values.size();
    // One pass without a branch per value, so that it vectorises; the rare bad block is searched again.
    if (category == INTEGRAL) {
        std::vector<long long> buffer(BLOCK);
        for (INDEX start = 0; start < n; start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
            const long long* block = values.getLongConst(start, count, buffer.data());
            if (!blockHasNegative(block, count)) continue;
            for (int i = 0; i < count; ++i) {
                if (block[i] < 0 && block[i] != NULL_LONG) {
                    value = static_cast<double>(block[i]);
                    return rowOf(start + i);
                }
            }
        }
        return -1;
    }
    std::vector<double> buffer(BLOCK);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const double* block = values.getDoubleConst(start, count, buffer.data());
        // As in blockHasNonPrice: selects on doubles only.
        double bad = 0;
        for (int i = 0; i < count; ++i) bad = block[i] < 0.0 && block[i] != NULL_DOUBLE ? 1.0 : bad;
        if (bad == 0) continue;
        for (int i = 0; i < count; ++i) {
            if (block[i] < 0 && block[i] != NULL_DOUBLE) {
                value = block[i];
                return rowOf(start + i);
            }
        }
    }
    return -1;
}

void checkQuotePrices(const ConstantSP& column, const std::string& name, double limit, const std::string& prefix,
                      const ConstantSP& symbols) {
    double value = 0;
    const INDEX bad = firstNonPriceRow(column, limit, value);
    if (bad >= 0) refusePrice(prefix, name, bad, value, limit, symbols);
}

INDEX firstUnequalLengthRow(const ConstantSP& prices, const ConstantSP& qtys, INDEX& firstCount, INDEX& secondCount) {
    if (prices.isNull() || qtys.isNull() || prices->getType() < ARRAY_TYPE_BASE || qtys->getType() < ARRAY_TYPE_BASE)
        return -1;
    const INDEX rows = std::min(prices->size(), qtys->size());
    auto lengthOf = [](const Constant& column, INDEX row) -> INDEX {
        if (const auto* array = dynamic_cast<const FastArrayVector*>(&column)) return array->rowEnd(row) - array->rowStart(row);
        return column.get(row)->size();
    };
    const auto* priceArray = dynamic_cast<const FastArrayVector*>(prices.get());
    const auto* qtyArray = dynamic_cast<const FastArrayVector*>(qtys.get());
    // Equal row ends mean equal lengths everywhere: one block comparison in the common case.
    if (priceArray != nullptr && qtyArray != nullptr && rows > 0 &&
        priceArray->getValueVector()->size() == qtyArray->getValueVector()->size()) {
        std::vector<int> a(BLOCK), b(BLOCK);
        bool same = true;
        for (INDEX start = 0; start < rows && same; start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
            const int* x = priceArray->getIndexVector()->getIntConst(start, count, a.data());
            const int* y = qtyArray->getIndexVector()->getIntConst(start, count, b.data());
            same = std::equal(x, x + count, y);
        }
        if (same) return -1;
    }
    for (INDEX row = 0; row < rows; ++row) {
        firstCount = lengthOf(*prices, row);
        secondCount = lengthOf(*qtys, row);
        if (firstCount != secondCount) return row;
    }
    return -1;
}

INDEX firstRowOverLevels(const ConstantSP& column, INDEX limit, INDEX& count) {
    if (column.isNull() || column->getType() < ARRAY_TYPE_BASE) return -1;
    const auto* array = dynamic_cast<const FastArrayVector*>(column.get());
    if (array == nullptr) {
        for (INDEX row = 0, n = column->size(); row < n; ++row) {
            count = column->get(row)->size();
            if (count > limit) return row;
        }
        return -1;
    }
    if (array->getValueVector()->size() <= limit) return -1;
    const Vector& ends = *array->getIndexVector();
    std::vector<int> buffer(BLOCK);
    int previous = 0;
    for (INDEX start = 0, rows = array->size(); start < rows; start += BLOCK) {
        const int n = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        const int* block = ends.getIntConst(start, n, buffer.data());
        for (int i = 0; i < n; ++i) {
            if (block[i] - previous > limit) {
                count = block[i] - previous;
                return start + i;
            }
            previous = block[i];
        }
    }
    return -1;
}

std::string levelLimitText(INDEX limit) {
    return "the number of bidPrice, offerPrice, bidQty, offerQty must be less than " + std::to_string(limit + 1);
}

void checkLevelLimit(const TableSP& table, int symbol, std::initializer_list<int> positions, INDEX limit,
                     const std::string& text, const std::string& prefix) {
    for (int position : positions) {
        if (position < 0 || position >= table->columns()) continue;
        INDEX count = 0;
        const INDEX row = firstRowOverLevels(table->getColumn(position), limit, count);
        if (row < 0) continue;
        throw RuntimeException(prefix + text + ". At " + rowText(row, symbolColumn(table, symbol)) + " " +
                               table->getColumnName(position) + " holds " + std::to_string(count) + " levels.");
    }
}

void checkQuoteLevels(const TableSP& table, int symbol, int bidPrice, int offerPrice, const std::string& prefix) {
    checkLevelLimit(table, symbol, {bidPrice, offerPrice}, kMaxQuoteLevels, levelLimitText(kMaxQuoteLevels), prefix);
}

INDEX firstUnknownChannelRow(const ConstantSP& column, const ConstantSP& names, bool endRowsPass, std::string& text) {
    const INDEX rows = column->size();
    // Read whole: a channel followed by a NUL is no channel, though a C string of it would be one.
    std::vector<HalcyraString*> buffer(BLOCK);
    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        HalcyraString* const* texts = column->getStringConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            const std::string_view given = texts[i]->view();
            if (channelOf(given) != SOURCE_NONE) continue;
            const INDEX row = start + i;
            if (endRowsPass && !names.isNull() && names->getString(row) == "END") continue;
            text.assign(given);
            return row;
        }
    }
    return -1;
}

std::string unknownChannelText(const std::string& column, const std::string& text) {
    const std::string nul = Util::nulInText(text, "channel");
    return nul.empty() ? column + " is '" + text + "'." : column + " " + nul;
}

void checkBondSources(const ConstantSP& column, const ConstantSP& names, bool endRowsPass, const std::string& prefix) {
    std::string text;
    const INDEX row = firstUnknownChannelRow(column, names, endRowsPass, text);
    if (row < 0) return;
    throw RuntimeException(prefix + kBondSourceText + ". At " + rowText(row, names) + " " +
                           unknownChannelText("symbolSource", text));
}

void checkBookSideLengths(const ConstantSP& prices, const std::string& priceName, const ConstantSP& qtys,
                          const std::string& qtyName, const std::string& prefix) {
    INDEX p = 0, q = 0;
    const INDEX row = firstUnequalLengthRow(prices, qtys, p, q);
    if (row < 0) return;
    throw RuntimeException(prefix + "The quote columns " + priceName + " and " + qtyName + " hold " +
                           std::to_string(p) + " and " + std::to_string(q) + " levels at row " +
                           std::to_string(row) + ": each price of a book side needs its quantity.");
}

void checkQuotePriceColumns(const TableSP& table, int symbol, std::initializer_list<int> positions, double limit,
                            const std::string& prefix) {
    for (int position : positions) {
        if (position < 0 || position >= table->columns()) continue;
        checkQuotePrices(table->getColumn(position), table->getColumnName(position), limit, prefix,
                         symbolColumn(table, symbol));
    }
}

void checkQuoteYieldColumns(const TableSP& table, int symbol, std::initializer_list<int> positions, double limit,
                            const std::string& prefix) {
    for (int position : positions) {
        if (position < 0 || position >= table->columns()) continue;
        double value = 0;
        const INDEX row = firstRowOutside(table->getColumn(position), YieldRange{limit}, value);
        if (row < 0) continue;
        throw RuntimeException(prefix + "The quote column " + table->getColumnName(position) + " holds " +
                               numberText(value) + " at " + rowText(row, symbolColumn(table, symbol)) +
                               ": a yield is empty or a number above -" + numberText(limit) + " and below " +
                               numberText(limit) + ".");
    }
}

void checkQuoteQuantityColumns(const TableSP& table, int symbol, std::initializer_list<int> positions,
                               const std::string& prefix) {
    for (int position : positions) {
        if (position < 0 || position >= table->columns()) continue;
        double value = 0;
        const INDEX row = firstNegativeRow(table->getColumn(position), value);
        if (row < 0) continue;
        throw RuntimeException(prefix + "The quote column " + table->getColumnName(position) + " holds " +
                               numberText(value) + " at " + rowText(row, symbolColumn(table, symbol)) +
                               ": a quantity is empty or a number not below 0.");
    }
}

void checkLevelCounts(const TableSP& table, int symbol, std::initializer_list<LevelCountPair> pairs,
                      const std::string& prefix) {
    const INDEX columns = table->columns();
    for (const LevelCountPair& pair : pairs) {
        if (pair.first < 0 || pair.second < 0 || pair.first >= columns || pair.second >= columns) continue;
        INDEX first = 0, second = 0;
        const INDEX row = firstUnequalLengthRow(table->getColumn(pair.first), table->getColumn(pair.second), first, second);
        if (row < 0) continue;
        std::string where = "row " + std::to_string(row);
        if (symbol >= 0 && symbol < columns) where += " (" + table->getColumn(symbol)->getString(row) + ")";
        std::string text = pair.text;
        while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
        throw RuntimeException(prefix + text + ". At " + where + " " + table->getColumnName(pair.first) + " holds " +
                               std::to_string(first) + " and " + table->getColumnName(pair.second) + " " +
                               std::to_string(second) + ".");
    }
}

void checkBookSides(const TableSP& table, int bidPrice, int bidQty, int offerPrice, int offerQty,
                    const std::string& prefix) {
    auto side = [&](int price, int qty) {
        if (price < 0 || qty < 0 || price >= table->columns() || qty >= table->columns()) return;
        checkBookSideLengths(table->getColumn(price), table->getColumnName(price), table->getColumn(qty),
                             table->getColumnName(qty), prefix);
    };
    side(bidPrice, bidQty);
    side(offerPrice, offerQty);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
