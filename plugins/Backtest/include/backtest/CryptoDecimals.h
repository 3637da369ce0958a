// Numbers of the crypto tables (quotes, the security reference, funding rates) and orders as the
// decimals of eight places every crypto amount is kept in. A FLOAT is the place it stands for, as
// an order's price is read: np.float32(100.01) is 100.01, not 100.01000214, the place nearest its
// binary value, which no one wrote; so a limit at a bar's own FLOAT low reaches it.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

// The count of 1e-8 a number held as a double stands for: a FLOAT (or the double of one) the place
// its shortest decimal names, any other within its own rounding error of a place that place;
// `rounded` (its value rounded to the places) for one between places.
__int128 eighthPlacesOf(double value, __int128 rounded);

// `n` values of a column from row `first`, as counts of 1e-8, in one block read (a FLOAT column
// then each value as eighthPlacesOf reads it, and one between places as its shortest decimal rounded
// half away from 0: np.float32(5e-9) is 1e-8); nulls and out-of-range values as getDecimal128 has them.
void readEighthPlaces(const ConstantSP& column, INDEX first, int n, __int128* out);

// A FLOAT as the decimal it stands for, its shortest, held in a double (0.29, not 0.28999999165534973).
double floatAsDecimal(float held);

// A number scalar as the decimal it stands for, held in a double: a FLOAT its shortest decimal
// (np.float32(1e20) is 1e20, not 1.0000000200408773e20), any other its own double.
double decimalValueOf(const ConstantSP& scalar);

// One value of a column, or a scalar when `column` is one, as readEighthPlaces reads it.
__int128 eighthPlacesAt(const ConstantSP& column, INDEX row);

}  // namespace BacktestPlugin
}  // namespace hcx
