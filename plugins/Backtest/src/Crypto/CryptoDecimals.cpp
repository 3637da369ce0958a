#include "backtest/CryptoDecimals.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "backtest/CryptoOrders.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalScaling.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr float WHOLE_FLOATS = 16777216.0f;

// Finite, not null and not 0: the values a FLOAT's own place may differ from its rounding.
bool placeToRead(float value) { return value != NULL_FLOAT && value != 0 && std::isfinite(value); }

// A FLOAT held as no place (np.float32(5e-9) lies between two) is its shortest decimal rounded to
// the places half away from 0, as a Decimal of more places is: 5e-9 is 0.00000001, as the DOUBLE
// 5e-9 is, not 0, the rounding of the value it holds (4.99999997e-9). `rounded` where the decimal
// would not fit.
__int128 shortestDecimalPlaces(float value, __int128 rounded) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (written.ec != std::errc()) return rounded;
    const std::string_view shortest(text, static_cast<std::size_t>(written.ptr - text));
    __int128 places = 0;
    return decimal_scaling::fromText<__int128>(shortest, decimal128::SCALE, places) ? places : rounded;
}

// A FLOAT: the place it is held as (of several, the one its shortest decimal names), else its
// shortest decimal rounded to the places.
__int128 floatEighthPlaces(float value, __int128 rounded) {
    // Past 2^24 a FLOAT holds whole numbers only, each a place of its own: it stands for its
    // shortest decimal all the same (1e20, not 100000002004087734272).
    if (std::fabs(value) >= WHOLE_FLOATS) return shortestDecimalPlaces(value, rounded);
    const double steps = MatchingEnginePlugin::TradingRules::gridStepsOf(value, CRYPTO_PRICE_SCALE);
    return std::isnan(steps) ? shortestDecimalPlaces(value, rounded) : static_cast<__int128>(steps);
}

}  // namespace

__int128 eighthPlacesOf(double value, __int128 rounded) {
    const double steps = MatchingEnginePlugin::TradingRules::gridStepsOf(value, CRYPTO_PRICE_SCALE);
    return std::isnan(steps) ? rounded : static_cast<__int128>(steps);
}

void readEighthPlaces(const ConstantSP& column, INDEX first, int n, __int128* out) {
    if (n <= 0) return;
    column->getDecimal128(first, n, decimal128::SCALE, out);
    if (column->getType() != DT_FLOAT) return;
    std::vector<float> floats(static_cast<std::size_t>(n));
    column->getFloat(first, n, floats.data());
    for (int i = 0; i < n; ++i) {
        if (placeToRead(floats[i])) out[i] = floatEighthPlaces(floats[i], out[i]);
    }
}

double floatAsDecimal(float held) {
    const double value = held;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, held);
    if (written.ec != std::errc()) return value;
    double read = value;
    std::from_chars(text, written.ptr, read);
    return read;
}

double decimalValueOf(const ConstantSP& scalar) {
    if (scalar->getType() != DT_FLOAT) return scalar->getDouble();
    return floatAsDecimal(scalar->getFloat());
}

__int128 eighthPlacesAt(const ConstantSP& column, INDEX row) {
    const bool scalar = column->isScalar();
    const __int128 rounded = scalar ? column->getDecimal128(decimal128::SCALE)
                                    : column->getDecimal128(row, decimal128::SCALE);
    if (column->getType() != DT_FLOAT) return rounded;
    const float value = scalar ? column->getFloat() : column->getFloat(row);
    return placeToRead(value) ? floatEighthPlaces(value, rounded) : rounded;
}

}  // namespace BacktestPlugin
}  // namespace hcx
