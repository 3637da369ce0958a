// The typed build of the sequence builders: every element converted to one known type and appended
// in order. Exact Python ints, floats, bools, texts and None headed for LONG, INT, DOUBLE, BOOL or
// STRING vectors are gathered into typed chunks and bulk-appended; every other element goes
// through the scalar converter, with the same result.
#pragma once

#include "converter/Converter.h"

namespace converter {

class FastItems;

void appendItemsTyped(hcx::ConstantSP& vector, const FastItems& items, const Type& type, const VectorInfo& info);

// Items that are exact str objects and None, at least one a str, as the STRING vector the inferring
// build gives them, in one pass; null as soon as another element is met (the caller then infers).
hcx::ConstantSP buildPlainTexts(const FastItems& items, int capacity);

}  // namespace converter
