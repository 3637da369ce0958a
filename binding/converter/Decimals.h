// Python decimals to engine decimals: reading a decimal.Decimal exactly (its scale and its unscaled
// integer at a chosen scale) and the DECIMAL branches of the scalar makers.
#pragma once

#include <string>

#include "converter/Converter.h"

namespace converter {

int _get_Decimal_Scale(py::handle decimal);
__int128 _get_Raw_Decimal128(py::handle decimal, bool& isNull, int scale);
long long _get_Raw_Decimal64(py::handle decimal, bool& isNull, int scale);
int _get_Raw_Decimal32(py::handle decimal, bool& isNull, int scale);

// A finite float given a decimal type: its shortest text (as repr writes it) rounded to the scale,
// half away from zero, exactly; refused naming the value and the type when the type cannot hold
// it. Given no scale, the places that text writes (refused past the type's most). NaN and the
// infinities are the type's null.
hcx::ConstantSP floatToDecimal(double x, const Type& type);
// A FLOAT given a decimal type: with a scale, as the DOUBLE it widens to; given none, the places
// and digits of its own shortest text.
hcx::ConstantSP float32ToDecimal(float x, const Type& type);
// An integer given a decimal type: scaled exactly, or refused naming it and the type.
hcx::ConstantSP integerToDecimal(__int128 v, const Type& type);

// raw: the value is already unscaled; otherwise an integer scaled by 10^scale.
hcx::ConstantSP _create_Decimal128_With_INT128(int scale, __int128 value, bool raw);
hcx::ConstantSP _create_Decimal128_With_STRING(int scale, const std::string& text);

// The decimal rule of the scalar converter (a decimal.Decimal to the target).
hcx::ConstantSP decimalToScalar(py::handle decimal, const Type& type);
// A finite Decimal's nearest FLOAT, read from its own text so it rounds once (through a double it
// would round twice); false for NaN, infinities and a value past FLOAT.
bool decimalAsFloat(py::handle decimal, float& out);
// A decimal.Decimal that is NaN (a signalling one too) or infinite: the null of whichever type is
// given, as a float NaN is, alone, in a list and in an object column.
bool _is_Non_Finite_Decimal(py::handle obj);

// Decimal scalars by engine assignment: an INT/LONG/FLOAT/DOUBLE/STRING temporary assigned to an
// empty decimal of the type and scale; empty when the engine refuses.
hcx::ConstantSP assignDecimal(int type, int scale, const hcx::ConstantSP& value);

}  // namespace converter
