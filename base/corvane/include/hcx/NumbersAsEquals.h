// Numbers looked up among keys or elements of another number type as `==` compares them, so `in`,
// a dictionary's read and a comparison find the same values: 2.0 and decimal32(2, 1) find the
// integer 2, decimal64(2.5, 3) finds the DOUBLE 2.5.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

// Whether numbers of `xCategory` are looked for among elements of `elementType` as `==` compares
// them: a decimal among plain numbers (truth values as 0 and 1 included), a float among integers.
bool seekAsEquals(int xCategory, int elementType);

// x's numbers as the plain elements they may equal, block by block: a decimal among floats as its
// nearest DOUBLE; a decimal or a float among integers as a LONG, where `unheld` marks a value no
// integer equals (a fraction, or one past LONG), which finds nothing.
ConstantSP numbersAsElements(const ConstantSP& x, bool toFloating, std::vector<char>& unheld);

// A raw integer at `fromScale` moved to `toScale` exactly: false when digits would be lost or the
// result passes what an int128 holds (then no element of the vector can equal it).
bool exactRescale(__int128 raw, int fromScale, int toScale, __int128& out);

}  // namespace hcx
