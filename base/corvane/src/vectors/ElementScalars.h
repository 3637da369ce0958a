// The scalar objects that get(i) hands out for one element of a vector.
#pragma once

#include <string_view>

#include "hcx/Constant.h"

namespace hcx {
namespace elements {

// A STRING, BLOB or SYMBOL scalar holding `text`.
ConstantSP makeText(DATA_TYPE type, std::string_view text);
// A scalar of `type` from its stored raw value (the element width of the type; `scale` for
// decimals). The stored null gives the type's null scalar.
ConstantSP makeChar(DATA_TYPE type, char v);
ConstantSP makeShort(DATA_TYPE type, short v);
ConstantSP makeInt(DATA_TYPE type, int v, int scale);
ConstantSP makeLong(DATA_TYPE type, long long v, int scale);
ConstantSP makeFloat(DATA_TYPE type, float v);
ConstantSP makeDouble(DATA_TYPE type, double v);
ConstantSP makeBinary(DATA_TYPE type, const unsigned char* bytes16);
ConstantSP makeDecimal128(DATA_TYPE type, __int128 v, int scale);

}  // namespace elements
}  // namespace hcx
