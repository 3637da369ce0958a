// Factories of engine vectors. Each returns a new vector with no reference taken (hold it through
// VectorSP/ConstantSP), or null when it refuses the type.
#pragma once

#include <memory>

#include "hcx/Vector.h"

namespace hcx {
namespace Util {

// A vector of `size` elements (zero, or empty texts) with room for max(size, capacity).
// `extraParam` is the decimal scale of DECIMAL32/64/128 vectors. SYMBOL vectors get a new pool.
// A VOID vector holds `size` nulls and stores nothing (see VoidVector). Refuses non-value types
// and array types.
Vector* createVector(DATA_TYPE type, INDEX size, INDEX capacity = 0, bool fast = true, int extraParam = 0);

// As above, but with `data` given the vector ADOPTS it: a block from myAlloc holding `size`
// elements of the type's width and room for `capacity`, released by the vector with myFree.
// With `segments` instead, `size` elements lie in ceil(size / 2^segmentSizeInBit) blocks of
// 2^segmentSizeInBit elements (the last one partly used): the vector copies them into one block
// and frees those blocks and the pointer array (all myAlloc storage). With neither, it allocates
// its own storage. Negative sizes and segment widths outside 0..30 are refused with an error. `containsNull` is the caller's null flag for the data.
// Texts, symbols and ANY cannot adopt storage: given data, they return null and leave it alone.
Vector* createVector(DATA_TYPE type, INDEX size, INDEX capacity, bool fast, int extraParam, void* data,
                     void** segments = nullptr, int segmentSizeInBit = 0, bool containsNull = false);

// A fixed-width vector over `size` elements of someone else's storage, without copying them:
// `owner` keeps `data` alive and is released when the last vector holding the borrow goes. The
// vector never writes, grows or frees `data`: a write first copies it into the vector's own
// storage (see FastVector). `data` must hold the type's width and meaning exactly (engine nulls
// included) and stay unchanged while borrowed. Texts, symbols and ANY cannot borrow: null.
Vector* createBorrowedVector(DATA_TYPE type, INDEX size, const void* data, bool containsNull,
                             std::shared_ptr<void> owner, int extraParam = 0);

// The INT vector start, start + 1, ..., start + length - 1.
Vector* createIndexVector(INDEX start, INDEX length);

// An array vector (type = element type + ARRAY_TYPE_BASE) of `rows` empty rows, with room for
// max(rows, rowCapacity, reserveRows) rows and reserveValues values. `scale` is the element
// scale of decimal array vectors. Refuses element types that have no fixed width.
Vector* createArrayVector(DATA_TYPE type, INDEX rows, INDEX rowCapacity, INDEX reserveRows, INDEX reserveValues,
                          bool fast, int scale);

// A SYMBOL vector of `size` null codes over `symbolBase` (a new pool when it is empty).
Vector* createSymbolVector(const SymbolBaseSP& symbolBase, INDEX size, INDEX capacity = 0, bool fast = true);

}  // namespace Util
}  // namespace hcx
