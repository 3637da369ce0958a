/*
 * Creates vectors from a runtime type code. A switch picks the dedicated string, symbol, any and
 * void classes, and withElementType maps the fixed-width codes to a C++ element type for
 * FastVector. Bad sizes and decimal scales throw before a vector is built, while a type that no
 * branch covers yields a null pointer the caller has to test. Returned raw pointers belong to the
 * caller, except that the string helpers delete the vector themselves when an append fails.
 */
#include "hcx/VectorFactory.h"

#include <algorithm>
#include <cstring>

#include "VectorErrors.h"
#include "hcx/Alloc.h"
#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/FastVector.h"
#include "hcx/HcxVector.h"
#include "hcx/StringVector.h"
#include "hcx/SymbolVector.h"
#include "hcx/TypeNames.h"
#include "hcx/VoidVector.h"

namespace hcx {

namespace {

// The element type that stores `type`, handed to `make` as a null pointer of it; false when no
// fixed-width vector stores the type.
template <class Make>
bool withElementType(DATA_TYPE type, Make&& make) {
    // The pointer only carries a type to the generic lambda and is never dereferenced. make runs
    // at most once, and a caller that ignores the returned bool still sees failure because its
    // result stays null.
    switch (type) {
        case DT_BOOL: case DT_CHAR:
            make(static_cast<char*>(nullptr)); return true;
        case DT_SHORT:
            make(static_cast<short*>(nullptr)); return true;
        case DT_INT: case DT_DATE: case DT_MONTH: case DT_TIME: case DT_MINUTE: case DT_SECOND:
        case DT_DATETIME: case DT_DATEHOUR: case DT_DECIMAL32:
            make(static_cast<int*>(nullptr)); return true;
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: case DT_DECIMAL64:
            make(static_cast<long long*>(nullptr)); return true;
        case DT_FLOAT:
            make(static_cast<float*>(nullptr)); return true;
        case DT_DOUBLE:
            make(static_cast<double*>(nullptr)); return true;
        case DT_UUID: case DT_IPADDR: case DT_INT128: case DT_POINT: case DT_COMPLEX:
            make(static_cast<Guid*>(nullptr)); return true;
        case DT_DECIMAL128:
            make(static_cast<__int128*>(nullptr)); return true;
        default:
            return false;
    }
}

void checkScale(DATA_TYPE type, int scale) {
    if (!isDecimalType(type)) return;
    // The limits are the decimal digits the storage holds in full: 9 in 32 bits, 18 in 64 and 38
    // in 128. A DT_DECIMAL64 scale of 18 passes and 19 throws.
    const int maxScale = type == DT_DECIMAL32 ? 9 : type == DT_DECIMAL64 ? 18 : 38;
    if (scale < 0 || scale > maxScale) vectorerr::throwScaleOutOfRange(type, scale);
}

void checkSize(INDEX size) {
    if (size < 0) throw RuntimeException("The size of a vector must not be negative: " + std::to_string(size));
}

}  // namespace

namespace Util {

Vector* createVector(DATA_TYPE type, INDEX size, INDEX capacity, bool fast, int extraParam) {
    checkSize(size);
    capacity = std::max(capacity, 0);
    switch (type) {
        case DT_STRING: case DT_BLOB: return new StringVector(type, size, capacity);
        case DT_SYMBOL: return new SymbolVector(SymbolBaseSP(), size, capacity);
        case DT_ANY: return new AnyVector(size, capacity);
        case DT_VOID: return new VoidVector(size, capacity);
        default: break;
    }
    checkScale(type, extraParam);
    Vector* result = nullptr;
    withElementType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        result = new FastVector<T>(type, size, capacity, extraParam);
    });
    return result;
}

// Builds a vector from storage the caller already has, one buffer or a table of segments. For a
// type without a fixed-width element nothing is adopted or freed and null comes back, so the
// caller still owns the buffers.
Vector* createVector(DATA_TYPE type, INDEX size, INDEX capacity, bool fast, int extraParam, void* data,
                     void** segments, int segmentSizeInBit, bool containsNull) {
    if (data == nullptr && segments == nullptr) return createVector(type, size, capacity, fast, extraParam);
    checkSize(size);
    if (segments != nullptr && (segmentSizeInBit < 0 || segmentSizeInBit > 30))
        throw RuntimeException("The segment size of a vector must be 2^0 to 2^30 elements, not 2^" +
                               std::to_string(segmentSizeInBit));
    checkScale(type, extraParam);
    // The vector is told it has this much room, so a caller's data buffer must hold max(size,
    // capacity) elements, not just size.
    const INDEX room = std::max(size, capacity);
    Vector* result = nullptr;
    withElementType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        T* storage = static_cast<T*>(data);
        if (storage == nullptr) {
            // Asking for at least one element avoids a zero-byte request, so a null result can be
            // read as out of memory.
            storage = static_cast<T*>(myAlloc(sizeof(T) * static_cast<std::size_t>(std::max(room, 1))));
            if (storage == nullptr) throw MemoryException();
            const long long perSegment = 1LL << segmentSizeInBit;
            // Rounds up so that a partial last segment counts: size 10 with segmentSizeInBit 2
            // gives 4 per segment and 3 blocks, copying 4, 4 and 2 elements.
            const long long blocks = (static_cast<long long>(size) + perSegment - 1) / perSegment;
            for (long long b = 0; b < blocks; ++b) {
                const long long first = b * perSegment;
                const long long count = std::min<long long>(perSegment, size - first);
                std::memcpy(static_cast<void*>(storage + first), segments[b], sizeof(T) * static_cast<std::size_t>(count));
                // Each segment is released once its elements are copied, and the table after the
                // loop, so both must come from the allocator that myFree serves.
                myFree(segments[b]);
            }
            myFree(segments);
        }
        result = new FastVector<T>(type, size, room, storage, containsNull, extraParam);
    });
    return result;
}

Vector* createBorrowedVector(DATA_TYPE type, INDEX size, const void* data, bool containsNull,
                             std::shared_ptr<void> owner, int extraParam) {
    checkSize(size);
    checkScale(type, extraParam);
    Vector* result = nullptr;
    withElementType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // owner can be moved inside the lambda because withElementType calls it at most once.
        result = new FastVector<T>(type, size, static_cast<const T*>(data), containsNull, std::move(owner), extraParam);
    });
    return result;
}

Vector* createIndexVector(INDEX start, INDEX length) {
    checkSize(length);
    auto* v = new FastVector<int>(DT_INT, length, length);
    int* p = v->data();
    // start 5 and length 3 give 5, 6, 7; the last value, start + length - 1, has to fit in INDEX.
    for (INDEX i = 0; i < length; ++i) p[i] = start + i;
    return v;
}

Vector* createArrayVector(DATA_TYPE type, INDEX rows, INDEX rowCapacity, INDEX reserveRows, INDEX reserveValues,
                          bool fast, int scale) {
    if (!isArrayType(type)) return nullptr;
    const DATA_TYPE element = static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE);
    if (element == DT_SYMBOL || element == DT_STRING || element == DT_BLOB || element == DT_ANY) return nullptr;
    // Probes the element type without allocating. DT_VOID, for example, passes the test above and
    // createVector would build it, but it has no fixed-width element and is turned away here.
    bool fixedWidth = false;
    withElementType(element, [&](auto*) { fixedWidth = true; });
    if (!fixedWidth) return nullptr;
    checkSize(rows);
    VectorSP values(createVector(element, 0, std::max(reserveValues, 0), fast, scale));
    // Rows 2, rowCapacity 5 and reserveRows 3 reserve 5 index entries; only the first 2 count as
    // rows.
    const INDEX rowRoom = std::max(std::max(rows, rowCapacity), reserveRows);
    VectorSP index(new FastVector<int>(DT_INT, rows, rowRoom));
    return new FastArrayVector(index, values, false);
}

Vector* createSymbolVector(const SymbolBaseSP& symbolBase, INDEX size, INDEX capacity, bool fast) {
    checkSize(size);
    return new SymbolVector(symbolBase, size, std::max(capacity, 0));
}

}  // namespace Util

namespace hcxvector {

// The capacity passed on equals size, so data needs room for exactly that many elements. A null
// data gives a freshly allocated vector instead.
Vector* adoptStorage(DATA_TYPE type, int size, int extraParam, void* data, bool containNull) {
    return Util::createVector(type, size, size, true, extraParam, data, nullptr, 0, containNull);
}

Vector* copyStrings(DATA_TYPE type, const std::string* values, int count) {
    Vector* v = Util::createVector(type, 0, count, true, 0);
    if (v == nullptr) return nullptr;
    return appendStringsOrRaise(v, values, count);
}

Vector* appendStringsOrRaise(Vector* vector, const std::string* values, int count) {
    bool appended;
    try {
        appended = vector->appendString(values, count);
    } catch (...) {
        delete vector;  // no holder has taken a count yet
        throw;
    }
    if (!appended) {
        // The message reads the vector's type, so it has to be built before the delete.
        const std::string message = "can't copy " + std::to_string(count) + " strings of HcxVector into a " +
                                    Util::getDataTypeString(vector->getType()) + " vector.";
        delete vector;
        throw RuntimeException(message);
    }
    return vector;
}

}  // namespace hcxvector

}  // namespace hcx
