// Factories of matrices, pairs, sets, dictionaries and tables. Each returns a new object with no
// reference taken (hold it through a smart pointer), or null when it refuses the type.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Vector;
class Matrix;
class Set;
class Dictionary;
class Table;

namespace Util {

// A columns x rows matrix of zeros, column-major, with room for colCapacity columns. With `data`
// (or `segments`) the matrix adopts caller storage as Util::createVector does. Refuses what
// createVector refuses, ANY and array types; negative sizes raise RuntimeException.
Matrix* createMatrix(DATA_TYPE type, INDEX columns, INDEX rows, INDEX colCapacity, int extraParam = 0,
                     void* data = nullptr, void** segments = nullptr, int segmentSizeInBit = 0,
                     bool containsNull = false);

// The PAIR [a, b]: a two-element vector whose form is PAIR. Numeric scalars of different types
// meet at the wider type; a VOID end takes the other end's type as a null; two VOIDs give an ANY
// pair. Raises RuntimeException for scalars that cannot share a type.
Vector* createPair(const ConstantSP& a, const ConstantSP& b);

// An empty set. Keys may be of integral, temporal, floating, literal and 16-byte types; others
// (decimals, ANY, VOID, 42, ...) are refused.
Set* createSet(DATA_TYPE keyType, const SymbolBaseSP& symbolBase, INDEX capacity);

// An empty dictionary; every dictionary keeps insertion order, `isOrdered` is reported as given.
// Key types as for sets; values of any scalar type or ANY.
Dictionary* createDictionary(DATA_TYPE keyType, const SymbolBaseSP& keySymbolBase, DATA_TYPE valueType,
                             const SymbolBaseSP& valueSymbolBase, bool isOrdered = true, int keyExtraParam = 0,
                             int valueExtraParam = 0);

// A table over the very column objects given, each named by the name at the same position.
// Scalars become one-element columns. Columns beyond the names are left out; fewer columns than
// names, unequal lengths, empty or repeated names raise RuntimeException.
Table* createTable(const std::vector<std::string>& colNames, const std::vector<ConstantSP>& cols);

// A table of new columns of the given types, `size` rows of zeros (nulls for nothing) with room
// for `capacity`. A decimal type comes packed as 0x80000000 | scale << 16 | type; an array type is
// element type + 64. Raises RuntimeException for a type no column can have.
Table* createTable(const std::vector<std::string>& colNames, const std::vector<DATA_TYPE>& colTypes, INDEX size,
                   INDEX capacity);
Table* createTable(const std::vector<std::string>& colNames, const std::vector<int>& colTypes, INDEX size,
                   INDEX capacity);

}  // namespace Util
}  // namespace hcx
