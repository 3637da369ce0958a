// The final mixing step of the engine's value hashes: spreads every input bit over the result;
// and the hash of a text built on it.
#pragma once

#include <cstring>
#include <functional>
#include <string_view>

namespace hcx {

inline unsigned long long mixHash(unsigned long long x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Short texts (most keys and symbols) hash as two words, longer ones through the library hash.
inline unsigned long long hashText(std::string_view text) {
    if (text.size() > 16) return std::hash<std::string_view>()(text);
    unsigned long long low = 0, high = 0;
    std::memcpy(&low, text.data(), text.size() < 8 ? text.size() : 8);
    if (text.size() > 8) std::memcpy(&high, text.data() + 8, text.size() - 8);
    return mixHash(low ^ mixHash(high + text.size()));
}

}  // namespace hcx
