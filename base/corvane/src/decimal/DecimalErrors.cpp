// Out-of-line raising of decimal arithmetic failures, with the messages the backtest reports.
#include <string>

#include "hcx/Decimal128.h"
#include "hcx/DecimalMath.h"
#include "hcx/Exceptions.h"

namespace hcx {

namespace {
// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// out a fault added without a message.
const char* decimal128FaultMessage(Decimal128Fault fault) {
    switch (fault) {
        case Decimal128Fault::NullOperand: return "[PLUGIN::BACKTEST] null value in decimal128 operations";
        case Decimal128Fault::DivisionByZero: return "[PLUGIN::BACKTEST] decimal128 division by zero";
        case Decimal128Fault::AddOverflow: return "[PLUGIN::BACKTEST] Decimal add overflow.";
        case Decimal128Fault::SubOverflow: return "[PLUGIN::BACKTEST] Decimal sub overflow.";
        case Decimal128Fault::MulOverflow: return "[PLUGIN::BACKTEST] Decimal mul overflow.";
        case Decimal128Fault::DivOverflow: return "[PLUGIN::BACKTEST] Decimal div overflow.";
    }
    // Reached only when the value matches none of the enumerators above, for example after a cast
    // from an integer.
    return "[PLUGIN::BACKTEST] decimal128 operation failed";
}
}  // namespace

// Does not return, so the calling arithmetic gets no result to carry on with.
void throwDecimal128Fault(Decimal128Fault fault) { throw RuntimeException(decimal128FaultMessage(fault)); }

// Both 0 and MAX_POW10_INT128_EXPONENT are allowed exponents. For -1 the message ends in "got -1."
void throwPow10ExponentOutOfRange(int exponent) {
    throw IllegalArgumentException("pow10Int128", "The exponent of ten must be between 0 and " +
                                                      std::to_string(MAX_POW10_INT128_EXPONENT) + ", got " +
                                                      std::to_string(exponent) + ".");
}

}  // namespace hcx
