/*
 * Computes the row order for a sort by several keys without moving any column. Each key becomes
 * unsigned 64-bit words whose plain order is the wanted one, with descending keys complemented,
 * and a stable radix sort rearranges a permutation by them. sortPermutation starts from input
 * order and goes from the last key to the first, so that sorting by an earlier key keeps the order
 * of the later ones among its ties. Rows equal in every key therefore stay in input order.
 */
#include "SqlSort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>

#include "hcx/script/ScratchBuffer.h"
#include "hcx/Vector.h"

namespace hcx {
namespace script {

namespace {

using Word = std::uint64_t;
// Flipping this bit turns signed order into unsigned order: -1 becomes 0x7FFFFFFFFFFFFFFF and 0
// becomes 0x8000000000000000, just above it.
constexpr Word SIGN = Word(1) << 63;

// Words of a floating key: -0.0 meets 0.0, negative values reverse their bit order.
void floatingWords(const ConstantSP& values, INDEX n, ScratchVector<Word>& out) {
    double buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const double* p = values->getDoubleConst(s, len, buf);
        for (int k = 0; k < len; ++k) {
            double d = p[k] == 0.0 ? 0.0 : p[k];
            Word bits;
            std::memcpy(&bits, &d, sizeof bits);
            // The bits of -2.0 are larger than those of -1.0, so complementing puts -2.0 lower. It
            // also clears the top bit, which keeps negatives below the positives that gain it.
            out[static_cast<std::size_t>(s + k)] = (bits & SIGN) ? ~bits : (bits | SIGN);
        }
    }
}

void integerWords(const ConstantSP& values, INDEX n, ScratchVector<Word>& out) {
    long long buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const long long* p = values->getLongConst(s, len, buf);
        for (int k = 0; k < len; ++k) out[static_cast<std::size_t>(s + k)] = static_cast<Word>(p[k]) ^ SIGN;
    }
}

bool isDecimal(const ConstantSP& values) {
    const int type = values->getType();
    return type == DT_DECIMAL32 || type == DT_DECIMAL64 || type == DT_DECIMAL128;
}

// Words of a DECIMAL32 or DECIMAL64 key: its raw values at the key's own scale, exact where a
// double would round (past 2^53, many digits); the null is the lowest raw value.
void decimal64Words(const ConstantSP& values, INDEX n, ScratchVector<Word>& out) {
    const int scale = values->getExtraParamForType();
    long long buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const long long* p = values->getDecimal64Const(s, len, scale, buf);
        for (int k = 0; k < len; ++k) out[static_cast<std::size_t>(s + k)] = static_cast<Word>(p[k]) ^ SIGN;
    }
}

// The two words of a DECIMAL128 key, the high one (signed) ordering first: sorting by the low
// word, then stably by the high one, orders the raw 128-bit values.
void decimal128Words(const ConstantSP& values, INDEX n, ScratchVector<Word>& high, ScratchVector<Word>& low) {
    const int scale = values->getExtraParamForType();
    __int128 buf[Util::BUF_SIZE];
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const __int128* p = values->getDecimal128Const(s, len, scale, buf);
        for (int k = 0; k < len; ++k) {
            const auto raw = static_cast<unsigned __int128>(p[k]);
            high[static_cast<std::size_t>(s + k)] = static_cast<Word>(raw >> 64) ^ SIGN;
            // The low word carries no sign, so its top bit is not flipped.
            low[static_cast<std::size_t>(s + k)] = static_cast<Word>(raw);
        }
    }
}

// Texts by rank among the distinct texts (byte order).
void textWords(const ConstantSP& values, INDEX n, ScratchVector<Word>& out) {
    std::vector<std::string> texts(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) texts[static_cast<std::size_t>(i)] = values->getString(i);
    std::vector<INDEX> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The sort need not be stable, because equal texts get the same rank: "b", "a", "b" become 1,
    // 0, 1.
    std::sort(order.begin(), order.end(), [&](INDEX a, INDEX b) {
        return texts[static_cast<std::size_t>(a)] < texts[static_cast<std::size_t>(b)];
    });
    Word rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && texts[static_cast<std::size_t>(order[i])] != texts[static_cast<std::size_t>(order[i - 1])]) ++rank;
        out[static_cast<std::size_t>(order[i])] = rank;
    }
}

// Complementing reverses the order but keeps equal words equal, so ties stay in input order;
// reversing a finished permutation would turn them round.
void orderWords(const SortKey& key, ScratchVector<Word>& words) {
    if (!key.ascending) {
        for (Word& w : words) w = ~w;
    }
}

ScratchVector<Word> wordsOf(const SortKey& key, INDEX n) {
    ScratchVector<Word> words(static_cast<std::size_t>(n));
    DATA_CATEGORY category = key.values->getCategory();
    if (category == LITERAL || category == BINARY || category == MIXED) textWords(key.values, n, words);
    else if (isDecimal(key.values)) decimal64Words(key.values, n, words);
    else if (category == FLOATING || category == DENARY) floatingWords(key.values, n, words);
    else integerWords(key.values, n, words);
    orderWords(key, words);
    return words;
}

// The word travels with its row, so a pass reads memory in sequence instead of looking each word
// up through the row number.
struct Entry {
    Word word;
    INDEX row;
};

// Stable least-significant-digit radix sort of the rows in `order` by their words, 11 bits a
// pass; digits that are the same in every word take no pass.
void radixSort(const ScratchVector<Word>& words, std::vector<INDEX>& order) {
    // This gives 6 passes; the last digit covers the 9 bits from 55 to 63.
    constexpr int BITS = 11, BUCKETS = 1 << BITS, PASSES = (64 + BITS - 1) / BITS;
    std::size_t n = order.size();
    ScratchVector<Entry> a(n), b(n);
    std::vector<std::size_t> counts(static_cast<std::size_t>(PASSES) * BUCKETS, 0);
    for (std::size_t i = 0; i < n; ++i) {
        Word w = words[static_cast<std::size_t>(order[i])];
        a[i] = Entry{w, order[i]};
        // One scan counts the digits of all passes. The counts stay valid later because a pass
        // reorders the entries without changing them.
        for (int d = 0; d < PASSES; ++d) ++counts[static_cast<std::size_t>(d * BUCKETS + ((w >> (BITS * d)) & (BUCKETS - 1)))];
    }
    for (int d = 0; d < PASSES; ++d) {
        std::size_t* count = counts.data() + static_cast<std::size_t>(d) * BUCKETS;
        // A bucket holding all n entries means that this digit cannot change the order. With n = 0
        // every bucket matches and all passes are skipped.
        if (std::find(count, count + BUCKETS, n) != count + BUCKETS) continue;
        std::size_t sum = 0;
        for (int v = 0; v < BUCKETS; ++v) {
            std::size_t c = count[v];
            // Counts become first places: 2, 0, 3 turn into 0, 2, 2.
            count[v] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < n; ++i) b[count[(a[i].word >> (BITS * d)) & (BUCKETS - 1)]++] = a[i];
        // After the swap `a` holds the latest order, whether or not the next pass is skipped.
        a.swap(b);
    }
    for (std::size_t i = 0; i < n; ++i) order[i] = a[i].row;
}

}  // namespace

std::vector<INDEX> sortPermutation(const std::vector<SortKey>& keys, INDEX n) {
    std::vector<INDEX> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // The test comes before the decrement, so the unsigned index stops after 0, and with no keys
    // the input order is returned.
    for (std::size_t k = keys.size(); k-- > 0;) {
        const SortKey& key = keys[k];
        if (key.values->getType() != DT_DECIMAL128) {
            radixSort(wordsOf(key, n), order);
            continue;
        }
        ScratchVector<Word> high(static_cast<std::size_t>(n)), low(static_cast<std::size_t>(n));
        decimal128Words(key.values, n, high, low);
        // Complementing both halves complements the whole 128-bit value, so a descending key
        // reverses as one number.
        orderWords(key, high);
        orderWords(key, low);
        radixSort(low, order);
        radixSort(high, order);
    }
    return order;
}

}  // namespace script
}  // namespace hcx
