#include "backtest/CryptoDecimals.h"

#include <cmath>
#include <vector>

#include "backtest/CryptoOrders.h"
#include "hcx/Decimal128.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Finite, not null and not 0: the values a FLOAT's own place may differ from its rounding.
bool placeToRead(float value) { return value != NULL_FLOAT && value != 0 && std::isfinite(value); }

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
        if (placeToRead(floats[i])) out[i] = eighthPlacesOf(floats[i], out[i]);
    }
}

__int128 eighthPlacesAt(const ConstantSP& column, INDEX row) {
    const bool scalar = column->isScalar();
    const __int128 rounded = scalar ? column->getDecimal128(decimal128::SCALE)
                                    : column->getDecimal128(row, decimal128::SCALE);
    if (column->getType() != DT_FLOAT) return rounded;
    const float value = scalar ? column->getFloat() : column->getFloat(row);
    return placeToRead(value) ? eighthPlacesOf(value, rounded) : rounded;
}

}  // namespace BacktestPlugin
}  // namespace hcx
