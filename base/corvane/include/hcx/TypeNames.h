// Names, symbols and categories of type and form codes.
#pragma once

#include <string>

#include "hcx/Types.h"

namespace hcx {
namespace Util {

// "INT", "DECIMAL64", ...; an array type is its element's name + "[]".
std::string getDataTypeString(int type);
std::string getDataFormString(int form);
// One character naming the type in the script text of a null scalar ("00" + symbol).
char getDataTypeSymbol(int type);
DATA_CATEGORY getCategory(int type);
// Type code of an upper-case type name ("INT", "DOUBLE[]", "DECIMAL32"); 0 when unknown.
int getDataType(const std::string& upperName);
// Byte width of a fixed-width type's element; 0 for variable-width and non-value types.
int getDataTypeWidth(int type);

}  // namespace Util
}  // namespace hcx
