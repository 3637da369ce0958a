// hcx::HcxVector<T>: a fixed-capacity buffer filled by appending plain values, from which an engine
// vector is made in one step. Numeric buffers are adopted by the vector without a copy; string
// buffers are copied into a new string vector and stay with the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "hcx/Alloc.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "hcx/Types.h"

namespace hcx {

class Vector;

// The engine-vector side of HcxVector, kept out of line so this header stays light.
namespace hcxvector {

// A vector of `type`, size and capacity `size`, that takes ownership of `data` (myAlloc storage)
// and releases it itself; null when the factory refuses the type.
Vector* adoptStorage(DATA_TYPE type, int size, int extraParam, void* data, bool containNull);

// An empty vector of the text type `type` with capacity `count`, then holding copies of
// values[0, count); null when the factory refuses the type.
Vector* copyStrings(DATA_TYPE type, const std::string* values, int count);

// Appends copies of values[0, count) to `vector` and returns it; when the vector refuses them,
// releases it and raises, so a failed copy never passes for a vector of fewer values.
Vector* appendStringsOrRaise(Vector* vector, const std::string* values, int count);

// What each element type appends as the engine's null value.
template <class T>
struct Element {
    static_assert(sizeof(T) == 0, "HcxVector supports long long, int, __int128, double, char and std::string");
};
template <>
struct Element<long long> {
    static bool isNull(long long v) { return v == NULL_LONG; }
};
template <>
struct Element<int> {
    static bool isNull(int v) { return v == NULL_INT; }
};
template <>
struct Element<double> {
    static bool isNull(double v) { return v == NULL_DOUBLE; }
};
template <>
struct Element<__int128> {
    static bool isNull(__int128 v) { return v == NULL_DECIMAL128; }
};
// The BOOL/CHAR null; the buffers of BOOL columns only ever hold 0 and 1.
template <>
struct Element<char> {
    static bool isNull(char v) { return v == NULL_CHAR; }
};
template <>
struct Element<std::string> {
    static bool isNull(const std::string& v) { return v.empty(); }
};

inline bool isTextType(DATA_TYPE type) { return type == DT_SYMBOL || type == DT_STRING || type == DT_BLOB; }

}  // namespace hcxvector

template <class T>
class HcxVector {
    static constexpr bool IS_STRING = std::is_same_v<T, std::string>;

public:
    // Callers pass size 0 and the number of rows as capacity, then append.
    HcxVector(int size, int capacity) : size(size), capacity(capacity) {
        if (this->capacity < size) this->capacity = size;
        if (this->capacity <= 0) throw RuntimeException("can't create empty HcxVector.");
        if (size < 0) throw RuntimeException("can't create HcxVector of negative size " + std::to_string(size) + ".");
        if constexpr (IS_STRING) {
            data = new std::string[static_cast<std::size_t>(this->capacity)];
        } else {
            const std::size_t bytes = static_cast<std::size_t>(this->capacity) * sizeof(T);
            data = static_cast<T*>(myAlloc(bytes));
            if (data == nullptr) throw RuntimeException("Memory allocation failed for size: " + std::to_string(bytes));
        }
    }

    ~HcxVector() {
        if (!owns) return;
        if constexpr (IS_STRING) {
            delete[] data;
        } else {
            myFree(data);
        }
    }

    HcxVector(const HcxVector&) = delete;
    HcxVector& operator=(const HcxVector&) = delete;

    // Refuses rather than writing past the storage, or into storage a vector has adopted.
    void append(const T& value) {
        if (size >= capacity) [[unlikely]]
            throw RuntimeException("HcxVector is full: can't append beyond its capacity of " +
                                   std::to_string(capacity) + ".");
        if (!owns) [[unlikely]]
            throw RuntimeException("can't append to HcxVector after a vector has adopted its storage.");
        if (!containNull && hcxvector::Element<T>::isNull(value)) containNull = true;
        data[size++] = value;
    }

    // A new engine vector (no reference taken; hold it through ObjectPtr). Text types copy the
    // values and leave the buffer as it was; other types adopt the storage, once.
    Vector* createVector(DATA_TYPE type, int extraParam) {
        if (!owns) throw RuntimeException(Util::getDataTypeString(type) + "'s createVector can only be called once.");
        requireCompatible(type);
        Vector* vector;
        if constexpr (IS_STRING) {
            vector = hcxvector::copyStrings(type, data, size);
        } else {
            vector = hcxvector::adoptStorage(type, size, extraParam, data, containNull);
        }
        if (vector == nullptr) throw RuntimeException(incompatibleMessage(type));
        if constexpr (!IS_STRING) owns = false;
        return vector;
    }

    T* data = nullptr;
    int size;
    int capacity;
    bool owns = true;
    bool containNull = false;

private:
    // A vector reading elements of another width than the buffer's would run past the storage
    // (or free an array of strings with free()), so such a type is refused.
    void requireCompatible(DATA_TYPE type) const {
        bool compatible;
        if constexpr (IS_STRING) {
            compatible = hcxvector::isTextType(type);
        } else {
            compatible = !hcxvector::isTextType(type) && Util::getDataTypeWidth(type) == static_cast<int>(sizeof(T));
        }
        if (!compatible) throw RuntimeException(incompatibleMessage(type));
    }

    static std::string incompatibleMessage(DATA_TYPE type) {
        const std::string elements = IS_STRING ? std::string("strings") : std::to_string(sizeof(T)) + "-byte values";
        return "can't create a " + Util::getDataTypeString(type) + " vector from HcxVector of " + elements + ".";
    }
};

}  // namespace hcx
