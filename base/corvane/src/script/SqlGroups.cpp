/*
 * Numbers the distinct values of one key column, or the distinct combinations of several, with ids
 * 0, 1, 2 and so on in order of first appearance. encodeKey chooses an encoder by type and
 * storage; those working on integer words draw ids from IdAssigner, while the text ones keep
 * tables of their own. The encoders report every row through noteRow, which keeps ids, first rows
 * and sizes in step. groupIds folds in further keys one at a time through combine, which numbers
 * pairs of ids afresh, so the ids stay dense for any number of keys.
 */
#include "hcx/script/SqlGroups.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "hcx/HalcyraString.h"
#include "hcx/ShortText.h"
#include "hcx/StringVector.h"
#include "hcx/SymbolBase.h"
#include "hcx/Vector.h"

namespace hcx {
namespace script {

namespace {

// Gives each new 64-bit key the next id; a direct table when the keys span a small range, an
// open-addressing hash table otherwise.
class IdAssigner {
public:
    // The span is taken in unsigned arithmetic because high - low can exceed a signed 64-bit
    // value. A high below low means that no range was found and leads to the hash table. For 1000
    // rows the direct table is used for spans below 8096.
    IdAssigner(long long low, long long high, INDEX n, bool rangeKnown) {
        unsigned long long span = static_cast<unsigned long long>(high) - static_cast<unsigned long long>(low);
        direct_ = rangeKnown && high >= low && span < static_cast<unsigned long long>(n) * 4 + 4096;
        low_ = low;
        if (direct_) {
            // Keys 10 to 14 have span 4 and get 6 slots: 0 to 4 for the values and 5 for null.
            slots_.assign(static_cast<std::size_t>(span) + 2, -1);  // the last slot is null's
        } else {
            grow(1024);
        }
    }

    // Id of the key; `fresh` tells whether it is new.
    int idOf(long long key, bool& fresh) {
        if (direct_) {
            // A direct key must be null or lie in the range given to the constructor, as the index
            // is not checked. With low 10, key 13 uses slot 3.
            std::size_t slot = key == NULL_LONG ? slots_.size() - 1 : static_cast<std::size_t>(key - low_);
            int& id = slots_[slot];
            fresh = id < 0;
            if (fresh) id = next_++;
            return id;
        }
        // Masking stands in for a modulo because the capacity is a power of two: 1024, then
        // doubled.
        std::size_t mask = keys_.size() - 1;
        for (std::size_t h = hash(key) & mask;; h = (h + 1) & mask) {
            if (slots_[h] < 0) {
                // At most half the slots are filled, so a probe always meets a free one and ends.
                // In a table of 1024 the 513th key triggers growth, and the search starts again
                // because the new mask moves its slot.
                if (static_cast<std::size_t>(next_ + 1) * 2 > keys_.size()) {
                    grow(keys_.size() * 2);
                    return idOf(key, fresh);
                }
                keys_[h] = key;
                slots_[h] = next_++;
                fresh = true;
                return slots_[h];
            }
            if (keys_[h] == key) {
                fresh = false;
                return slots_[h];
            }
        }
    }

private:
    // The multiplication pushes differences between keys towards the high bits, and the shift
    // folds them back down, since the mask keeps only low bits.
    static std::size_t hash(long long key) {
        unsigned long long x = static_cast<unsigned long long>(key) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(x ^ (x >> 29));
    }

    // The swaps put the empty tables in the members and leave the old contents in the locals.
    // Stored keys are distinct, so they are placed again without comparing, and each keeps its id.
    void grow(std::size_t capacity) {
        std::vector<long long> oldKeys(capacity);
        std::vector<int> oldSlots(capacity, -1);
        oldKeys.swap(keys_);
        oldSlots.swap(slots_);
        std::size_t mask = capacity - 1;
        for (std::size_t i = 0; i < oldSlots.size(); ++i) {
            if (oldSlots[i] < 0) continue;
            std::size_t h = hash(oldKeys[i]) & mask;
            while (slots_[h] >= 0) h = (h + 1) & mask;
            keys_[h] = oldKeys[i];
            slots_[h] = oldSlots[i];
        }
    }

    bool direct_ = false;
    long long low_ = 0;
    int next_ = 0;
    // Empty with a direct table; otherwise an entry has meaning only where the slot of the same
    // index holds an id.
    std::vector<long long> keys_;
    // The id held by each slot, or -1 when it is free.
    std::vector<int> slots_;
};

// A fresh id must equal the number of groups so far, because the entries pushed here are later
// indexed by id. Ids 0, 1, 0 for rows 0 to 2 give first {0, 1} and sizes {2, 1}.
void noteRow(GroupIds& out, int id, bool fresh, INDEX row) {
    out.ids[static_cast<std::size_t>(row)] = id;
    if (fresh) {
        out.first.push_back(row);
        out.sizes.push_back(0);
    }
    ++out.sizes[static_cast<std::size_t>(id)];
}

// Keys read as 64-bit words a block at a time by `words(start, len, buffer)`. Whole words (integers,
// temporals, SYMBOL codes, decimal raws) may be numbered directly within their range; floating bits
// are hashed.
template <class Words>
GroupIds encodeWordsBy(const Words& words, INDEX n, bool whole) {
    GroupIds out;
    out.ids.resize(static_cast<std::size_t>(n));
    long long buf[Util::BUF_SIZE];
    // An empty range; it stays so when every key is null, and IdAssigner then hashes.
    long long low = 0, high = -1;
    if (whole) {
        bool any = false;
        for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
            const long long* p = words(s, len, buf);
            for (int k = 0; k < len; ++k) {
                // Null has a slot of its own in the direct table, so counting it here would only
                // stretch the range.
                if (p[k] == NULL_LONG) continue;
                if (!any || p[k] < low) low = p[k];
                if (!any || p[k] > high) high = p[k];
                any = true;
            }
        }
    }
    IdAssigner ids(low, high, n, whole);
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const long long* p = words(s, len, buf);
        for (int k = 0; k < len; ++k) {
            bool fresh = false;
            int id = ids.idOf(p[k], fresh);
            noteRow(out, id, fresh, s + k);
        }
    }
    return out;
}

// Integers, temporals and SYMBOL codes by value, floating values by their bits.
GroupIds encodeWords(const ConstantSP& values, INDEX n, bool floating) {
    if (!floating)
        return encodeWordsBy([&](INDEX s, int len, long long* buf) { return values->getLongConst(s, len, buf); }, n, true);
    double dbuf[Util::BUF_SIZE];
    return encodeWordsBy(
        [&](INDEX s, int len, long long* buf) {
            const double* d = values->getDoubleConst(s, len, dbuf);
            // The bits are copied, not converted: a cast to integer would make 1.25 and 1.75 one
            // key.
            std::memcpy(buf, d, sizeof(double) * static_cast<std::size_t>(len));
            return static_cast<const long long*>(buf);
        },
        n, false);
}

GroupIds combine(const GroupIds& left, const GroupIds& right, INDEX n);

// Decimals by their exact raw at the column's own scale: two values a double cannot tell apart
// (1.00000000000000000001 and ...02, 2^70 and 2^70 + 1) are two keys. A 128-bit raw is its two
// words, grouped together.
GroupIds encodeDecimals(const ConstantSP& values, INDEX n) {
    const int scale = values->getExtraParamForType();
    if (values->getType() != DT_DECIMAL128)
        return encodeWordsBy(
            [&](INDEX s, int len, long long* buf) { return values->getDecimal64Const(s, len, scale, buf); }, n, true);
    __int128 wide[Util::BUF_SIZE];
    // `high` is captured by value because the returned lambda outlives this call's parameter. The
    // two encodings run one after the other, so they can share `wide`.
    const auto half = [&](bool high) {
        return [&, high](INDEX s, int len, long long* buf) {
            const __int128* raw = values->getDecimal128Const(s, len, scale, wide);
            for (int k = 0; k < len; ++k)
                buf[k] = high ? static_cast<long long>(raw[k] >> 64) : static_cast<long long>(static_cast<unsigned long long>(raw[k]));
            return static_cast<const long long*>(buf);
        };
    };
    // Raw values 5 and 2^64 + 5 share the low word 5 but have high words 0 and 1, so only the pair
    // tells them apart.
    return combine(encodeWordsBy(half(true), n, false), encodeWordsBy(half(false), n, false), n);
}

// STRING keys hashed over the stored bytes, without a copy per row: short texts as three words,
// longer ones through their bytes.
GroupIds encodeStrings(const StringVector& values, INDEX n) {
    GroupIds out;
    out.ids.resize(static_cast<std::size_t>(n));
    const HalcyraString* data = values.texts();
    std::vector<std::size_t> hashes;
    std::vector<ShortText> shorts;  // each group's text when short
    std::vector<int> slots(1024, -1);
    for (INDEX i = 0; i < n; ++i) {
        ShortText key(data[i]);
        std::string_view text = key.fits ? std::string_view() : data[i].view();
        std::size_t h = key.fits ? key.hash() : std::hash<std::string_view>()(text);
        std::size_t mask = slots.size() - 1;
        std::size_t at = h & mask;
        int found = -1;
        for (; slots[at] >= 0; at = (at + 1) & mask) {
            std::size_t id = static_cast<std::size_t>(slots[at]);
            // The stored hash and the short or long form are compared first, so the texts
            // themselves are read only for a likely match.
            if (hashes[id] != h || shorts[id].fits != key.fits) continue;
            // A long text is not kept in a table; it is compared with the row where its group
            // first appeared.
            if (key.fits ? shorts[id] == key : data[out.first[id]].view() == text) {
                found = static_cast<int>(id);
                break;
            }
        }
        if (found >= 0) {
            noteRow(out, found, false, i);
            continue;
        }
        int id = out.count();
        hashes.push_back(h);
        shorts.push_back(key);
        noteRow(out, id, true, i);
        // The 513th group doubles a table of 1024. The rebuild also places the new group, since
        // the loop runs up to and including `id`; `at` was found with the old mask and is used
        // only when the table did not grow.
        if (static_cast<std::size_t>(id + 1) * 2 > slots.size()) {
            slots.assign(slots.size() * 2, -1);
            mask = slots.size() - 1;
            for (int g = 0; g <= id; ++g) {
                std::size_t a = hashes[static_cast<std::size_t>(g)] & mask;
                while (slots[a] >= 0) a = (a + 1) & mask;
                slots[a] = g;
            }
        } else {
            slots[at] = id;
        }
    }
    return out;
}

// Any other text-like key, by its text.
GroupIds encodeTexts(const ConstantSP& values, INDEX n) {
    GroupIds out;
    out.ids.resize(static_cast<std::size_t>(n));
    std::unordered_map<std::string, int> seen;
    for (INDEX i = 0; i < n; ++i) {
        // seen.size() is evaluated before the insertion, so a new text gets the next id, while a
        // known one leaves the map unchanged and returns its old id.
        auto placed = seen.emplace(values->getString(i), static_cast<int>(seen.size()));
        noteRow(out, placed.first->second, placed.second, i);
    }
    return out;
}

// Keys of 32 bits (SYMBOL codes, INT and the temporals held as INT) read in place a block at a
// time, without widening them first; the ids are those encodeWords gives. SYMBOL codes lie within
// their pool, which spares the pass that finds the range.
GroupIds encodeInts(const ConstantSP& values, INDEX n) {
    GroupIds out;
    out.ids.resize(static_cast<std::size_t>(n));
    int buf[Util::BUF_SIZE];
    long long low = 0, high = -1;
    if (values->getType() == DT_SYMBOL) {
        const SymbolBaseSP base = static_cast<const Vector&>(*values).getSymbolBase();
        // A pool of 300 symbols gives codes 0 to 299. With no pool, or an empty one, the range is
        // empty and the codes are hashed.
        high = base.isNull() ? -1 : static_cast<long long>(base->size()) - 1;
    } else {
        bool any = false;
        int lo = 0, hi = 0;
        for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
            const int* p = values->getIntConst(s, len, buf);
            for (int k = 0; k < len; ++k) {
                if (p[k] == NULL_INT) continue;
                if (!any || p[k] < lo) lo = p[k];
                if (!any || p[k] > hi) hi = p[k];
                any = true;
            }
        }
        if (any) low = lo, high = hi;
    }
    IdAssigner ids(low, high, n, true);
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const int* p = values->getIntConst(s, len, buf);
        for (int k = 0; k < len; ++k) {
            bool fresh = false;
            // The 32-bit null becomes NULL_LONG, the one key IdAssigner accepts outside the range;
            // widened as a plain number it would index outside the direct table.
            int id = ids.idOf(p[k] == NULL_INT ? NULL_LONG : static_cast<long long>(p[k]), fresh);
            noteRow(out, id, fresh, s + k);
        }
    }
    return out;
}

GroupIds encodeKey(const ConstantSP& values, INDEX n) {
    DATA_TYPE type = values->getType();
    DATA_CATEGORY category = values->getCategory();
    // A unit length of 4 is what lets encodeInts read the values as int without losing bits.
    const bool plainInts = values->isVector() && !values->isArrayVector() &&
                           static_cast<const Vector&>(*values).getUnitLength() == 4 &&
                           (category == INTEGRAL || category == TEMPORAL) && !isDecimalType(type);
    if ((type == DT_SYMBOL && values->isVector()) || plainInts) return encodeInts(values, n);
    if (type == DT_STRING && values->isVector() && dynamic_cast<const StringVector*>(values.get()) != nullptr) {
        return encodeStrings(*static_cast<const StringVector*>(values.get()), n);
    }
    if (category == LITERAL || category == BINARY || category == MIXED) return encodeTexts(values, n);
    // This must come before the last line, which reads DENARY values as doubles and could merge
    // decimals that differ only in their last digits.
    if (category == DENARY && values->isVector() && !values->isArrayVector()) return encodeDecimals(values, n);
    return encodeWords(values, n, category == FLOATING || category == DENARY);
}

// Pairs (group of the keys so far, group of the next key) numbered afresh.
GroupIds combine(const GroupIds& left, const GroupIds& right, INDEX n) {
    GroupIds out;
    out.ids.resize(static_cast<std::size_t>(n));
    long long width = right.count();
    // Pairs become left * width + right, which is unique because a right id is below width. With 4
    // left and 3 right groups the codes run from 0 to 11, and pair (2, 1) gives 7. The product is
    // taken in 64 bits, as two int counts can exceed an int.
    long long high = static_cast<long long>(left.count()) * width - 1;
    IdAssigner ids(0, high, n, true);
    for (INDEX i = 0; i < n; ++i) {
        std::size_t r = static_cast<std::size_t>(i);
        bool fresh = false;
        int id = ids.idOf(static_cast<long long>(left.ids[r]) * width + right.ids[r], fresh);
        noteRow(out, id, fresh, i);
    }
    return out;
}

}  // namespace

std::vector<std::vector<INDEX>> GroupIds::rowsOfEach() const {
    std::vector<std::vector<INDEX>> rows(first.size());
    for (std::size_t g = 0; g < rows.size(); ++g) rows[g].reserve(static_cast<std::size_t>(sizes[g]));
    // Rows are visited in ascending order, so each group's list is ascending too.
    for (std::size_t i = 0; i < ids.size(); ++i) rows[static_cast<std::size_t>(ids[i])].push_back(static_cast<INDEX>(i));
    return rows;
}

GroupIds groupIds(const std::vector<ConstantSP>& keys, INDEX n) {
    // Without keys all rows form group 0; with no rows either there is no group at all, so no
    // first row has to be made up.
    if (keys.empty()) {
        GroupIds all;
        all.ids.assign(static_cast<std::size_t>(n), 0);
        if (n > 0) {
            all.first.push_back(0);
            all.sizes.push_back(n);
        }
        return all;
    }
    GroupIds ids = encodeKey(keys[0], n);
    // Renumbering after each key keeps both counts at n or less, so pair codes stay below n * n
    // instead of growing with the product of all key counts.
    for (std::size_t k = 1; k < keys.size(); ++k) ids = combine(ids, encodeKey(keys[k], n), n);
    return ids;
}

}  // namespace script
}  // namespace hcx
