// The key store of sets and dictionaries: typed keys kept in insertion order, found through an
// open-addressing hash index over their positions. Keys are held in one canonical form per kind
// (64-bit integers, doubles, texts or 16-byte values), so a lookup with an INT key finds the same
// entry as one with the equal LONG key. Vector keys are read in blocks, never one element at a time
// through the vector.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Guid.h"
#include "hcx/Vector.h"

namespace hcx {

class KeyTable {
public:
    enum Kind { INTEGRAL_KEY, FLOATING_KEY, TEXT_KEY, BINARY_KEY, UNSUPPORTED_KEY };

    // The kind of key a type is stored as; UNSUPPORTED_KEY for types that cannot be keys.
    static Kind kindOf(int type);

    KeyTable(DATA_TYPE type, const SymbolBaseSP& symbolBase);

    INDEX size() const { return count_; }
    DATA_TYPE getType() const { return type_; }
    const SymbolBaseSP& getSymbolBase() const { return symbolBase_; }
    // True when `key` (a scalar or a vector) holds keys this table can store.
    bool accepts(const Constant& key) const;

    // Position of a scalar key, or -1 when absent or not of an accepted type; an integer among
    // floating keys finds the key it equals exactly (2^53 + 1 finds none).
    INDEX find(const Constant& key) const;
    // Position of a scalar key, appended when absent; throws RuntimeException for a key of a
    // type the table cannot store.
    INDEX insert(const Constant& key);
    // Inserts every element of a vector of keys, in order; positions[i] gets element i's position.
    void insertAll(const Constant& keys, std::vector<INDEX>& positions);
    // The keys (a scalar or a vector) as this table's type holds them, before they are inserted: a
    // key of another unit moved to the table's, and a key the type cannot hold exactly (40000 for
    // SHORT keys, 1.5 for INT keys, a LONG past 2^53 for DOUBLE keys) refused with a RuntimeException
    // naming it, as a typed vector refuses it.
    ConstantSP storable(const ConstantSP& keys) const;
    // Positions of elements [start, start + n) of a vector of keys (-1 when absent).
    void findAll(const Constant& keys, INDEX start, int n, INDEX* out) const;
    // Membership of a scalar (result->setBool) or of each element of a vector (result's BOOL
    // elements, written in blocks); false when result cannot take the answer.
    bool containInto(const ConstantSP& target, const ConstantSP& result) const;
    // A new vector of the keys, of the table's type, in insertion order.
    VectorSP toVector() const;
    void clear();
    void reserve(INDEX capacity);

private:
    unsigned long long hashAt(INDEX pos) const;
    template <class K>
    INDEX lookup(const K& key, unsigned long long h) const;
    template <class K>
    INDEX add(const K& key, unsigned long long h);
    // f(the key read as this table stores its kind of key).
    template <class F>
    INDEX withStoredKey(const Constant& key, F f) const;
    void growIfNeeded();
    void rehash(size_t slotCount);
    [[noreturn]] void refuse(const Constant& key) const;
    // Integers given floating keys: compared with the keys exactly, never as their nearest double.
    bool integersAmongFloats(const Constant& key) const;
    // Refuses an integer the floating key type holds only as a neighbour (past 2^53 for DOUBLE).
    void refuseInexactIntegers(const Constant& keys) const;

    DATA_TYPE type_;
    Kind kind_;
    SymbolBaseSP symbolBase_;
    INDEX count_ = 0;
    std::vector<long long> ints_;
    std::vector<double> doubles_;
    std::vector<std::string> texts_;
    std::vector<Guid> guids_;
    std::vector<INDEX> slots_;   // positions, -1 for an empty slot; size a power of two
    mutable VectorSP typed_;     // an empty vector of the keys' type, for the crossing rule
};

}  // namespace hcx
