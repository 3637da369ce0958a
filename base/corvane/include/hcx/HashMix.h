// The final mixing step of the engine's value hashes: spreads every input bit over the result.
#pragma once

namespace hcx {

inline unsigned long long mixHash(unsigned long long x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

}  // namespace hcx
