// A factor of the crypto accounts kept as the factors it is the product of (a contract's size,
// its trade unit, a margin ratio). A value is multiplied by each in turn, so the value's own
// size carries their digits: their product alone, truncated to eight places, would lose small
// ones (a contract size of 1e-08 times a margin ratio of 0.1 is 0 there).
#pragma once

#include <array>
#include <cstddef>

#include "hcx/Decimal128.h"

namespace hcx {
namespace BacktestPlugin {

class FactorChain {
public:
    static constexpr decimal128 ONE{100000000};

    // A single factor; 1 by default. Not explicit: a plain decimal is a chain of one.
    constexpr FactorChain(decimal128 factor = ONE) noexcept : factors_{factor, ONE, ONE}, count_(1) {}
    constexpr FactorChain(decimal128 first, decimal128 second) noexcept : factors_{first, second, ONE}, count_(2) {}
    constexpr FactorChain(decimal128 first, decimal128 second, decimal128 third) noexcept
        : factors_{first, second, third}, count_(3) {}

    // value x each factor, truncated at every step as every product of the engine is. A factor of
    // 1 is passed over: it changes nothing and would only narrow the range of the value.
    friend decimal128 operator*(decimal128 value, const FactorChain& chain) {
        for (std::size_t i = 0; i < chain.count_; ++i) {
            if (chain.factors_[i] != ONE) value = value * chain.factors_[i];
        }
        return value;
    }

    // value / the product, undoing the factors last first.
    friend decimal128 operator/(decimal128 value, const FactorChain& chain) {
        for (std::size_t i = chain.count_; i-- > 0;) {
            if (chain.factors_[i] != ONE) value = value / chain.factors_[i];
        }
        return value;
    }

private:
    std::array<decimal128, 3> factors_;
    std::size_t count_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
