/*
 * Builds matrices, pairs, sets and dictionaries, choosing or checking the element types before
 * anything is constructed. Matrices and pairs take their storage from Util::createVector and then
 * wrap it or change its form, while sets and dictionaries first ask KeyTable whether the key type
 * can be hashed. There are two ways to fail: an unsupported type mostly gives a null pointer,
 * while bad dimensions or ends that don't fit a pair throw. Callers therefore have to handle both.
 * The result is a raw pointer that the caller takes over.
 */
#include "hcx/ContainerFactory.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "KeyTable.h"
#include "hcx/Dictionary.h"
#include "hcx/Matrix.h"
#include "hcx/Set.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace Util {

namespace {

// Both bounds are exclusive, so DT_VOID and the types from DT_EXTENSION upwards are refused.
bool isValueType(int type) { return type > DT_VOID && type < DT_EXTENSION; }

bool isNumeric(int category) { return category == LOGICAL || category == INTEGRAL || category == FLOATING; }

// The type both ends of a pair are stored as.
int pairType(const Constant& a, const Constant& b) {
    int ta = a.getType(), tb = b.getType();
    // The void cases come first, so a void end takes the other end's type, and two voids give
    // DT_ANY. Equal types also return early and are not widened: two SHORTs stay SHORT.
    if (ta == DT_VOID && tb == DT_VOID) return DT_ANY;
    if (ta == DT_VOID) return tb;
    if (tb == DT_VOID || ta == tb) return ta;
    int ca = a.getCategory(), cb = b.getCategory();
    if (isNumeric(ca) && isNumeric(cb)) {
        // Mixed numbers widen: INT with DOUBLE or FLOAT gives DOUBLE, INT with LONG gives LONG,
        // and smaller mixes such as SHORT with BOOL give INT.
        if (ca == FLOATING || cb == FLOATING) return DT_DOUBLE;
        return ta == DT_LONG || tb == DT_LONG ? DT_LONG : DT_INT;
    }
    if (ca == LITERAL && cb == LITERAL) return DT_STRING;
    throw RuntimeException("A pair can't join a " + getDataTypeString(ta) + " and a " + getDataTypeString(tb) + ".");
}

// A BLOB end of a text pair must be UTF-8 text: a STRING holding other bytes reads back without them.
void refuseNotUtf8End(const Constant& end, int type) {
    // Applies only when the pair is stored as STRING. Two BLOBs, or a BLOB and a void, stay a BLOB
    // pair and keep their bytes unchecked.
    if (type != DT_STRING || end.getType() != DT_BLOB || end.isNull()) return;
    const std::string bytes = end.getString();
    if (!isUtf8(bytes)) throw RuntimeException("The value " + bytesText(bytes) + notUtf8Reason(type));
}

}  // namespace

Matrix* createMatrix(DATA_TYPE type, INDEX columns, INDEX rows, INDEX colCapacity, int extraParam, void* data,
                     void** segments, int segmentSizeInBit, bool containsNull) {
    if (columns < 0 || rows < 0) throw RuntimeException("The dimensions of a matrix can't be negative.");
    if (!isValueType(type) || type == DT_ANY) return nullptr;
    // The products are computed in 64 bits, since 70000 columns by 70000 rows is 4,900,000,000 and
    // would overflow an int before the limit could be tested.
    long long cells = static_cast<long long>(columns) * rows;
    // The capacity never falls below the columns in use: 3 columns, 4 rows and room for 5 columns
    // give 12 cells and a capacity of 20, while a column capacity of 0 gives 12 for both.
    long long capacity = static_cast<long long>(std::max(colCapacity, columns)) * rows;
    if (capacity > INT_MAX) throw RuntimeException("A matrix of " + std::to_string(cells) + " elements is too large.");
    VectorSP flat = Util::createVector(type, static_cast<INDEX>(cells), static_cast<INDEX>(capacity), true, extraParam,
                                       data, segments, segmentSizeInBit, containsNull);
    if (!flat) return nullptr;
    return new Matrix(flat, columns, rows);
}

Vector* createPair(const ConstantSP& a, const ConstantSP& b) {
    if (!a || !b || !a->isScalar() || !b->isScalar()) throw RuntimeException("A pair is made of two scalars.");
    int type = pairType(*a, *b);
    refuseNotUtf8End(*a, type);
    refuseNotUtf8End(*b, type);
    // The pair has one extra parameter for both ends and takes the larger: ends with 2 and 4 give
    // 4.
    int scale = std::max(a->getExtraParamForType(), b->getExtraParamForType());
    // Held without a reference until returned, as every factory hands over its object.
    std::unique_ptr<Vector> pair(Util::createVector(static_cast<DATA_TYPE>(type), 0, 2, true, scale));
    if (!pair) throw RuntimeException("A pair can't hold " + getDataTypeString(type) + " values.");
    for (const ConstantSP& end : {a, b}) {
        // In a typed pair a void end is not appended but adds one slot by resizing; in a DT_ANY
        // pair it is appended as it is. The loop runs a, then b, so a becomes element 0.
        bool ok = end->getType() == DT_VOID && type != DT_ANY ? pair->resize(pair->size() + 1) : pair->append(end);
        if (!ok) throw RuntimeException("A pair of " + getDataTypeString(type) + " can't hold " + end->getString() + ".");
    }
    // The form changes once both ends are in, so the appends above work on an ordinary vector.
    // Until release, an exception frees the pair.
    pair->setForm(DF_PAIR);
    return pair.release();
}

Set* createSet(DATA_TYPE keyType, const SymbolBaseSP& symbolBase, INDEX capacity) {
    // A key type that can't be hashed gives null rather than an exception, so callers must test
    // the result.
    if (!isValueType(keyType) || KeyTable::kindOf(keyType) == KeyTable::UNSUPPORTED_KEY) return nullptr;
    return new Set(keyType, symbolBase, capacity);
}

Dictionary* createDictionary(DATA_TYPE keyType, const SymbolBaseSP& keySymbolBase, DATA_TYPE valueType,
                             const SymbolBaseSP& valueSymbolBase, bool isOrdered, int keyExtraParam,
                             int valueExtraParam) {
    if (!isValueType(keyType) || KeyTable::kindOf(keyType) == KeyTable::UNSUPPORTED_KEY) return nullptr;
    // The value type needs no key kind, as values are not looked up by hash.
    if (!isValueType(valueType)) return nullptr;
    try {
        return new Dictionary(keyType, keySymbolBase, valueType, valueSymbolBase, isOrdered, keyExtraParam,
                              valueExtraParam);
    } catch (const RuntimeException&) {
        return nullptr;
    }
}

}  // namespace Util
}  // namespace hcx
