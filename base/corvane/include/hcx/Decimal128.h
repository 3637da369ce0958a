// The engine's signed fixed-point number with eight decimal places: one 128-bit raw integer equal
// to the number times 10^8, the same raw integer as an engine DECIMAL128 value of scale 8. The
// crypto accounts keep prices, quantities, cash, fees and margins in it.
#pragma once

#include <compare>
#include <type_traits>

#include "hcx/DecimalMath.h"
#include "hcx/Types.h"

namespace hcx {

enum class Decimal128Fault { NullOperand, DivisionByZero, AddOverflow, SubOverflow, MulOverflow, DivOverflow };

// Raises RuntimeException with the fault's message; out of line so the operators stay small.
[[noreturn]] void throwDecimal128Fault(Decimal128Fault fault);

class decimal128 {
public:
    static constexpr int SCALE = 8;
    // Results range over -MAX_RAW to MAX_RAW; -2^127 is reserved for null.
    static constexpr __int128 MAX_RAW = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
    static constexpr __int128 NULL_RAW = NULL_DECIMAL128;

    constexpr decimal128() noexcept = default;
    constexpr explicit decimal128(__int128 raw) noexcept : raw_(raw) {}

    static constexpr decimal128 null() noexcept { return decimal128(NULL_RAW); }
    constexpr __int128 raw() const noexcept { return raw_; }
    constexpr bool isNull() const noexcept { return raw_ == NULL_RAW; }

    friend constexpr bool operator==(decimal128, decimal128) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(decimal128, decimal128) noexcept = default;

    // Each operator checks both operands for null and refuses any result outside
    // -MAX_RAW..MAX_RAW, before forming it; neither operand changes.
    decimal128 operator+(decimal128 rhs) const {
        requireNonNull(rhs);
        const __int128 a = raw_, b = rhs.raw_;
        if (b > 0 && a > MAX_RAW - b) throwDecimal128Fault(Decimal128Fault::AddOverflow);
        if (b < 0 && a <= NULL_RAW - b) throwDecimal128Fault(Decimal128Fault::AddOverflow);
        return decimal128(a + b);
    }

    decimal128 operator-(decimal128 rhs) const {
        requireNonNull(rhs);
        const __int128 a = raw_, b = rhs.raw_;
        if (b < 0 && a > MAX_RAW + b) throwDecimal128Fault(Decimal128Fault::SubOverflow);
        if (b > 0 && a < NULL_RAW + 1 + b) throwDecimal128Fault(Decimal128Fault::SubOverflow);
        return decimal128(a - b);
    }

    // A x B / 10^8, truncated toward zero. The unscaled product must fit in 128 bits, so products
    // beyond about 1.7 x 10^22 are refused even where the scaled result would fit.
    decimal128 operator*(decimal128 rhs) const {
        requireNonNull(rhs);
        const __int128 a = raw_, b = rhs.raw_;
        if (a == 0 || b == 0) return decimal128(0);
        if (magnitude(a) > magnitude(MAX_RAW) / magnitude(b)) throwDecimal128Fault(Decimal128Fault::MulOverflow);
        return decimal128(a * b / SCALE_FACTOR);
    }

    // A x 10^8 / B, truncated toward zero, without a 256-bit intermediate: both operands and then
    // the scale factor are reduced by common divisors, so it fails exactly when the numerator of
    // the fraction in lowest terms exceeds MAX_RAW.
    decimal128 operator/(decimal128 rhs) const {
        if (rhs.raw_ == 0) throwDecimal128Fault(Decimal128Fault::DivisionByZero);
        requireNonNull(rhs);
        __int128 a = raw_, b = rhs.raw_;
        const __int128 g = a == 0 ? b : remainderChainDivisor(b, a);
        if (g != 1) {
            a /= g;
            b /= g;
        }
        __int128 multiplier = SCALE_FACTOR;
        const __int128 g2 = remainderChainDivisor(b, SCALE_FACTOR);
        if (g2 != 1) {
            multiplier = SCALE_FACTOR / g2;
            b /= g2;
        }
        if (a == 0) return decimal128(0);
        if (magnitude(a) > magnitude(MAX_RAW) / magnitude(multiplier))
            throwDecimal128Fault(Decimal128Fault::DivOverflow);
        return decimal128(a * multiplier / b);
    }

private:
    static constexpr __int128 SCALE_FACTOR = POW10_INT128_TABLE[SCALE];

    // A null left operand would otherwise pass as the raw integer -2^127 and yield a plausible
    // number or a misleading overflow, so both sides are checked.
    void requireNonNull(decimal128 rhs) const {
        if (raw_ == NULL_RAW || rhs.raw_ == NULL_RAW) [[unlikely]]
            throwDecimal128Fault(Decimal128Fault::NullOperand);
    }

    // |x| without the undefined negation of -2^127.
    static constexpr unsigned __int128 magnitude(__int128 x) noexcept {
        return x < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(x)
                     : static_cast<unsigned __int128>(x);
    }

    // Euclid's remainder steps on (x, y), y != 0, neither -2^127: a common divisor, possibly
    // negative. Dividing both operands of a quotient by it leaves the quotient unchanged.
    static constexpr __int128 remainderChainDivisor(__int128 x, __int128 y) noexcept {
        __int128 r = x % y;
        while (r != 0) {
            x = y;
            y = r;
            r = x % y;
        }
        return y;
    }

    __int128 raw_ = 0;
};

static_assert(sizeof(decimal128) == 16 && std::is_trivially_copyable_v<decimal128> &&
              std::is_standard_layout_v<decimal128>);

}  // namespace hcx
