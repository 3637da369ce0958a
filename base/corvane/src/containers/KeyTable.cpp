/*
 * Stores distinct keys and gives each a position that stays fixed until clear(), so a caller can
 * keep an array of values in step with it. A key is checked by accepts(), brought to its stored
 * form, hashed, and probed for in slots_, whose entries are positions in the one key array that
 * kind_ selects. Reads and writes must use the same stored form and hash, or a written key would
 * not be found. storable() is a separate step to run before inserting: insert() and insertAll()
 * check the key's type, not whether its value is held exactly.
 */
#include "KeyTable.h"

#include <algorithm>
#include <cstdio>
#include <cfloat>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "hcx/ColumnCrossing.h"
#include "hcx/HashMix.h"
#include "hcx/TypeNames.h"
#include "hcx/SymbolBase.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

unsigned long long hashKey(long long v) { return mixHash(static_cast<unsigned long long>(v)); }
// Hashes the bit pattern, so doubles that compare equal must arrive here with equal bits.
unsigned long long hashKey(double v) {
    if (v == 0.0) v = 0.0;   // -0.0 and 0.0 are one key
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return mixHash(bits);
}
unsigned long long hashKey(std::string_view v) { return mixHash(std::hash<std::string_view>()(v)); }
unsigned long long hashKey(const Guid& v) {
    // Mixing the second half before the XOR keeps two equal halves from cancelling to zero.
    unsigned long long a, b;
    std::memcpy(&a, v.bytes(), 8);
    std::memcpy(&b, v.bytes() + 8, 8);
    return mixHash(a ^ mixHash(b));
}

bool categoryFits(KeyTable::Kind kind, int category) {
    switch (kind) {
        case KeyTable::INTEGRAL_KEY: return category == LOGICAL || category == INTEGRAL || category == TEMPORAL;
        case KeyTable::FLOATING_KEY: return category == LOGICAL || category == INTEGRAL || category == FLOATING;
        case KeyTable::TEXT_KEY: return category == LITERAL;
        case KeyTable::BINARY_KEY: return category == BINARY;
        default: return false;
    }
}

constexpr double TWO_TO_63 = 9223372036854775808.0;

// An integer among floating keys equals the key holding it exactly; one past 2^53 that no double
// holds equals none, though its nearest double may be a key.
bool exactDouble(long long v, double& out) {
    const double d = static_cast<double>(v);
    // The bound is tested before the cast back, since 2^63 - 1 rounds up to 2^63, which a long
    // long can't hold. 2^53 + 1 becomes 2^53, differs on the way back and is rejected.
    if (d >= TWO_TO_63 || static_cast<long long>(d) != v) return false;
    out = d;
    return true;
}

// A key as the table holds it: a FLOAT table's keys are floats, so two doubles that round to one
// float are one key (a value no float holds, or the null, is kept as it is).
template <class T>
const T& asStored(const T& v, DATA_TYPE) {
    return v;
}
inline double asStored(double v, DATA_TYPE type) {
    // The range test is negated so that NaN fails it too and is returned unchanged. In a FLOAT
    // table 16777217.0 becomes 16777216.0 and shares that key.
    if (type != DT_FLOAT || v == NULL_DOUBLE || !(v >= -FLT_MAX && v <= FLT_MAX)) return v;
    return static_cast<double>(static_cast<float>(v));
}

}  // namespace

KeyTable::Kind KeyTable::kindOf(int type) {
    switch (Util::getCategory(type)) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: return INTEGRAL_KEY;
        case FLOATING: return FLOATING_KEY;
        case LITERAL: return TEXT_KEY;
        case BINARY: return BINARY_KEY;
        default: return UNSUPPORTED_KEY;
    }
}

KeyTable::KeyTable(DATA_TYPE type, const SymbolBaseSP& symbolBase)
    : type_(type), kind_(kindOf(type)), symbolBase_(symbolBase) {
    if (kind_ == UNSUPPORTED_KEY)
        throw RuntimeException("A key can't be of type " + Util::getDataTypeString(type) + ".");
    // toVector() and storable() build symbol vectors over this base, so a SYMBOL table given none
    // makes its own.
    if (type_ == DT_SYMBOL && !symbolBase_) symbolBase_ = SymbolBaseSP(new SymbolBase());
}

bool KeyTable::accepts(const Constant& key) const {
    // An untyped null is rejected here, so find() answers -1 for it and insert() throws.
    if (key.getType() == DT_VOID || key.isArrayVector()) return false;
    // Binary types share one category, so the category test below can't tell them apart; the exact
    // type must match.
    if (kind_ == BINARY_KEY && key.getType() != type_) return false;
    // A BOOL key is true, false or null: a date's count stored there would read back as one more True.
    if (type_ == DT_BOOL && key.getCategory() == TEMPORAL) return false;
    return categoryFits(kind_, key.getCategory());
}

bool KeyTable::integersAmongFloats(const Constant& key) const {
    return kind_ == FLOATING_KEY && key.getCategory() == INTEGRAL && !key.isArrayVector();
}

void KeyTable::refuseInexactIntegers(const Constant& keys) const {
    const INDEX n = keys.isScalar() ? 1 : keys.size();
    long long buf[Util::BUF_SIZE];
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        // A scalar is put in buf[0] so that one loop serves both a single key and a block of a
        // vector.
        const long long* p = keys.isScalar() ? (buf[0] = keys.getLong(), buf) : keys.getLongConst(start, len, buf);
        for (int i = 0; i < len; ++i) {
            if (p[i] == NULL_LONG) continue;
            // For FLOAT keys the integer must survive as a float too: 16777217 is an exact double,
            // but its nearest float is 16777216, so it is refused and the message names 16777216.
            const double nearest = type_ == DT_FLOAT ? static_cast<double>(static_cast<float>(p[i])) : static_cast<double>(p[i]);
            double d = 0;
            if (exactDouble(p[i], d) && d == nearest) continue;
            const std::string type = Util::getDataTypeString(type_);
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", nearest);
            const std::string place = keys.isScalar() ? "" : " (at index " + std::to_string(start + i) + ")";
            throw RuntimeException("The key " + std::to_string(p[i]) + place + " is no " + type + ": " + type +
                                   " keys would hold " + text + " in its place.");
        }
    }
}

ConstantSP KeyTable::storable(const ConstantSP& keys) const {
    if (integersAmongFloats(*keys)) refuseInexactIntegers(*keys);
    // Bytes given text keys must be UTF-8 text, one key or many: kept, the invalid bytes would be
    // cut on the way back and two distinct keys would read as one.
    const bool bytesAsText = kind_ == TEXT_KEY && keys->getType() == DT_BLOB;
    // Returned untouched are text keys that aren't bytes, binary keys, keys already of the table's
    // type, and keys accepts() rejects. The last are not reported here; insert() or insertAll()
    // throws for them.
    if (!bytesAsText && (kind_ == TEXT_KEY || kind_ == BINARY_KEY || keys->getType() == type_ || !accepts(*keys)))
        return keys;
    // Created on first need and reused by later calls; it is mutable so that this const method can
    // set it.
    if (!typed_) typed_ = type_ == DT_SYMBOL ? Util::createSymbolVector(symbolBase_, 0) : Util::createVector(type_, 0);
    if (!typed_) return keys;
    ConstantSP stored = keys;
    std::string refusal;
    if (crossIntoVector(*typed_, stored, refusal) == VectorCrossing::REFUSED) throw RuntimeException(refusal);
    return stored;
}

void KeyTable::refuse(const Constant& key) const {
    throw RuntimeException("The key type of the container is " + Util::getDataTypeString(type_) + "; a key of type " +
                           Util::getDataTypeString(key.getType()) + " can't be used.");
}

unsigned long long KeyTable::hashAt(INDEX pos) const {
    switch (kind_) {
        case INTEGRAL_KEY: return hashKey(ints_[pos]);
        case FLOATING_KEY: return hashKey(doubles_[pos]);
        case TEXT_KEY: return hashKey(std::string_view(texts_[pos]));
        default: return hashKey(guids_[pos]);
    }
}

// Linear probing, where K must be the type kind_ stores, as it selects the array compared. The
// slot count is a power of two, so the mask wraps the index: with 16 slots, hash 31 starts at slot
// 15 and goes on at slot 0. The loop ends at an empty slot, which exists because at least half of
// them are kept free.
template <class K>
INDEX KeyTable::lookup(const K& key, unsigned long long h) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        INDEX pos = slots_[i];
        if (pos < 0) return -1;
        if constexpr (std::is_same_v<K, long long>) {
            if (ints_[pos] == key) return pos;
        } else if constexpr (std::is_same_v<K, double>) {
            if (doubles_[pos] == key) return pos;
        } else if constexpr (std::is_same_v<K, std::string_view>) {
            if (std::string_view(texts_[pos]) == key) return pos;
        } else {
            if (guids_[pos] == key) return pos;
        }
    }
}

template <class K>
INDEX KeyTable::add(const K& key, unsigned long long h) {
    INDEX found = lookup(key, h);
    if (found >= 0) return found;
    // Growing after the search means a key already present never enlarges the index. It must also
    // precede the mask below, because rehash() changes the slot count.
    growIfNeeded();
    INDEX pos = count_;
    // Zero is stored as 0.0 whatever its sign, matching the form hashKey() hashes. Only this one
    // array grows, so its length stays equal to count_.
    if constexpr (std::is_same_v<K, long long>) ints_.push_back(key);
    else if constexpr (std::is_same_v<K, double>) doubles_.push_back(key == 0.0 ? 0.0 : key);
    else if constexpr (std::is_same_v<K, std::string_view>) texts_.emplace_back(key);
    else guids_.push_back(key);
    ++count_;
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i] >= 0) i = (i + 1) & mask;
    slots_[i] = pos;
    return pos;
}

// The first key creates 16 slots, enough for 8 keys. The ninth gives 9 * 2 = 18 > 16, so the index
// doubles to 32.
void KeyTable::growIfNeeded() {
    // Keep the load at most one half so probes stay short.
    if (static_cast<size_t>(count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
}

// Rebuilds only the index; the key arrays are untouched, so positions handed out earlier stay
// valid. Stored keys are distinct, so a free slot is taken without comparing keys. slotCount must
// be a power of two greater than count_, or the mask would skip slots and the search for a free
// one might not end.
void KeyTable::rehash(size_t slotCount) {
    slots_.assign(slotCount, -1);
    size_t mask = slotCount - 1;
    for (INDEX pos = 0; pos < count_; ++pos) {
        size_t i = hashAt(pos) & mask;
        while (slots_[i] >= 0) i = (i + 1) & mask;
        slots_[i] = pos;
    }
}

// Capacity is the total number of keys, not the number to be added. For 100 keys the size doubles
// from 16 until it reaches 200 or more, which gives 256. The index never shrinks here.
void KeyTable::reserve(INDEX capacity) {
    size_t want = 16;
    while (want < static_cast<size_t>(capacity) * 2) want *= 2;
    if (want > slots_.size()) rehash(want);
}

void KeyTable::clear() {
    count_ = 0;
    ints_.clear();
    doubles_.clear();
    texts_.clear();
    guids_.clear();
    // The slots keep their number for reuse but must be emptied, since old positions would point
    // into the cleared arrays.
    std::fill(slots_.begin(), slots_.end(), -1);
}

// The argument type of f differs by kind, so callers pass generic lambdas.
template <class F>
INDEX KeyTable::withStoredKey(const Constant& key, F f) const {
    switch (kind_) {
        case INTEGRAL_KEY: return f(key.getLong());
        case FLOATING_KEY: return f(key.getDouble());
        case TEXT_KEY: {
            // The view given to f points into this local string, so f must not keep it beyond the
            // call.
            const std::string text = key.getString();
            return f(std::string_view(text));
        }
        default: return f(Guid(key.getBinary()));
    }
}

INDEX KeyTable::find(const Constant& key) const {
    if (!key.isScalar() || !accepts(key)) return -1;
    // A null integer skips the exact comparison and is read through getDouble() below. In a FLOAT
    // table 16777217 passes exactDouble() but still finds nothing, because stored keys there are
    // rounded to floats.
    if (integersAmongFloats(key) && !key.isNull()) {
        double d = 0;
        return exactDouble(key.getLong(), d) ? lookup(d, hashKey(d)) : -1;
    }
    return withStoredKey(key, [this](const auto& given) {
        // For doubles asStored() returns a value, not a reference; binding it to a const reference
        // keeps it alive for both uses below.
        const auto& v = asStored(given, type_);
        return lookup(v, hashKey(v));
    });
}

INDEX KeyTable::insert(const Constant& key) {
    if (!key.isScalar() || !accepts(key)) refuse(key);
    return withStoredKey(key, [this](const auto& given) {
        const auto& v = asStored(given, type_);
        return add(v, hashKey(v));
    });
}

namespace {

// Calls f(i, key) for elements [start, start + n) of a vector of keys, reading it in blocks.
template <class F>
void forEachKey(KeyTable::Kind kind, const Constant& keys, INDEX start, INDEX n, F&& f) {
    const int block = Util::BUF_SIZE;
    // Reading starts at element start, but f gets indexes counted from 0, so a caller can fill an
    // output array of just n entries.
    for (INDEX done = 0; done < n;) {
        int len = static_cast<int>(std::min<INDEX>(block, n - done));
        INDEX at = start + done;
        switch (kind) {
            case KeyTable::INTEGRAL_KEY: {
                long long buf[Util::BUF_SIZE];
                // Values must be read through the returned pointer p, not through buf, which is
                // only space offered to the call.
                const long long* p = keys.getLongConst(at, len, buf);
                for (int i = 0; i < len; ++i) f(done + i, p[i]);
                break;
            }
            case KeyTable::FLOATING_KEY: {
                double buf[Util::BUF_SIZE];
                const double* p = keys.getDoubleConst(at, len, buf);
                for (int i = 0; i < len; ++i) f(done + i, p[i]);
                break;
            }
            case KeyTable::TEXT_KEY: {
                HalcyraString* buf[Util::BUF_SIZE];
                HalcyraString** p = keys.getStringConst(at, len, buf);
                for (int i = 0; i < len; ++i) f(done + i, p[i]->view());
                break;
            }
            default: {
                Guid buf[Util::BUF_SIZE];
                const unsigned char* p = keys.getBinaryConst(at, len, 16, reinterpret_cast<unsigned char*>(buf));
                for (int i = 0; i < len; ++i) f(done + i, Guid(p + 16 * i));
                break;
            }
        }
        done += len;
    }
}

}  // namespace

void KeyTable::insertAll(const Constant& keys, std::vector<INDEX>& positions) {
    if (keys.isScalar()) {
        positions.assign(1, insert(keys));
        return;
    }
    // The type is checked once for the whole vector before anything is added, so a refused vector
    // leaves the table unchanged.
    if (!accepts(keys)) refuse(keys);
    INDEX n = keys.size();
    positions.resize(n);
    // Sized as if each key were new, so no rehash happens during the loop. Duplicates only leave
    // spare slots.
    reserve(count_ + n);
    forEachKey(kind_, keys, 0, n, [&](INDEX i, const auto& given) {
        const auto& key = asStored(given, type_);
        // Repeated keys share a position: 5, 7, 5 inserted into an empty table give positions 0,
        // 1, 0.
        positions[i] = add(key, hashKey(key));
    });
}

void KeyTable::findAll(const Constant& keys, INDEX start, int n, INDEX* out) const {
    // Integers among floating keys are compared exactly, a block at a time.
    if (accepts(keys) && integersAmongFloats(keys)) {
        // The keys are read as INTEGRAL_KEY although the table is floating, because reading them
        // as doubles would round them before the comparison.
        forEachKey(INTEGRAL_KEY, keys, start, n, [&](INDEX i, const auto& key) {
            // forEachKey() compiles its callback for each kind of key, and the body is valid only
            // for integers.
            if constexpr (std::is_same_v<std::decay_t<decltype(key)>, long long>) {
                double d = NULL_DOUBLE;
                // For a null key exactDouble() is not called, so d is still NULL_DOUBLE and the
                // lookup seeks the null key.
                out[i] = key == NULL_LONG || exactDouble(key, d) ? lookup(d, hashKey(d)) : -1;
            }
        });
        return;
    }
    // Keys of a type the table can't hold are reported absent, not refused, unlike in insertAll().
    if (!accepts(keys)) {
        std::fill(out, out + n, -1);
        return;
    }
    forEachKey(kind_, keys, start, n, [&](INDEX i, const auto& given) {
        const auto& key = asStored(given, type_);
        out[i] = lookup(key, hashKey(key));
    });
}

bool KeyTable::containInto(const ConstantSP& target, const ConstantSP& result) const {
    if (!target || !result) return false;
    if (target->isScalar()) {
        result->setBool(find(*target) >= 0);
        return true;
    }
    INDEX n = target->size();
    // The result must already have room for n answers; it is not resized here. A longer one keeps
    // its elements past n.
    if (result->size() < n) return false;
    INDEX pos[Util::BUF_SIZE];
    char flags[Util::BUF_SIZE];
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        // Each block has at most BUF_SIZE elements, which is what pos and flags can hold.
        findAll(*target, start, len, pos);
        for (int i = 0; i < len; ++i) flags[i] = pos[i] >= 0;
        if (!result->setBool(start, len, flags)) return false;
    }
    return true;
}

VectorSP KeyTable::toVector() const {
    VectorSP out = type_ == DT_SYMBOL ? Util::createSymbolVector(symbolBase_, 0, count_)
                                      : Util::createVector(type_, 0, count_);
    if (!out) throw RuntimeException("Can't create a vector of type " + Util::getDataTypeString(type_) + ".");
    bool ok = true;
    // The key arrays are already in insertion order, so each is appended whole and element i of
    // the vector is the key at position i. Dictionary relies on this to pair keys with its values.
    switch (kind_) {
        case INTEGRAL_KEY: ok = out->appendLong(ints_.data(), count_); break;
        case FLOATING_KEY: ok = out->appendDouble(doubles_.data(), count_); break;
        case TEXT_KEY: ok = out->appendString(texts_.data(), count_); break;
        default: ok = out->appendGuid(guids_.data(), count_); break;
    }
    if (!ok) throw RuntimeException("Can't build the key vector of type " + Util::getDataTypeString(type_) + ".");
    return out;
}

}  // namespace hcx
