// hcx::Vector: the interface of every engine vector (typed, string, symbol, ANY, array vectors and
// views). Containers, operators, the converter and the plugins work through it; concrete classes
// live in their own headers and are made by the factories of hcx/VectorFactory.h.
//
// Bulk operations take whole blocks: the typed appends, the range reads and writes of Constant and
// the block reads get…Const(start, n, buf), which return a pointer into the vector's own storage
// when it holds the requested width, and otherwise into buf after converting (see FastVector).
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {

class Vector;
typedef ObjectPtr<Vector> VectorSP;

namespace Util {
// Elements per block of the block reads and the chunked loops built on them.
constexpr INDEX BUF_SIZE = 1024;
}  // namespace Util

class Vector : public Constant {
public:
    Vector(int type, int category) : Constant(DF_VECTOR, type, category, false), containsNull_(false) {}
    ~Vector() override = default;

    // The overloads of Constant stay visible beside the ones declared here.
    using Constant::getInstance;
    using Constant::getValue;
    using Constant::getString;
    using Constant::isNull;

    // ---- shape ----
    INDEX size() const override = 0;
    virtual INDEX capacity() const = 0;
    bool sizeable() const override { return true; }
    // Grows or shrinks to `size` elements; new elements are null. False when it cannot grow.
    virtual bool resize(INDEX size) = 0;
    // Drops every element; keeps the storage.
    virtual void clear() = 0;
    // Makes room for `capacity` elements without changing the size. False when it cannot.
    virtual bool reserve(INDEX capacity) = 0;
    // Bytes per element in the storage (sizeof(HalcyraString) for texts, pointer width for ANY).
    virtual int getUnitLength() const = 0;
    // True when the elements are one contiguous block reachable through getDataArray().
    virtual bool isFastMode() const { return false; }
    // The contiguous storage, writable, valid until the vector grows past its capacity; null when
    // the vector has none (ANY, views, array vectors).
    virtual void* getDataArray() const { return nullptr; }
    // The shared pool of a SYMBOL vector; empty for every other vector.
    virtual SymbolBaseSP getSymbolBase() const { return SymbolBaseSP(); }
    // A vector of the same type and scale holding `size` zero (or empty) elements.
    virtual VectorSP getInstance(INDEX size) const = 0;
    ConstantSP getInstance() const override;
    // A copy of elements [start, start + len) as a new vector of the same type.
    virtual VectorSP getSubVector(INDEX start, INDEX len) const = 0;
    // A copy with room for at least `capacity` elements.
    virtual VectorSP getValue(INDEX capacity) const = 0;
    ConstantSP getValue() const override;
    // Reverses the elements in place.
    virtual void reverse() { reverse(0, size()); }
    virtual void reverse(INDEX start, INDEX len) = 0;

    // ---- null flag ----
    // The flag is a hint kept by appends and writes: false guarantees no null; true means there
    // may be one. hasNull() scans.
    bool containsNull() const override { return containsNull_; }
    void setContainsNull(bool containsNull) override { containsNull_ = containsNull; }
    bool getNullFlag() const { return containsNull_; }
    void setNullFlag(bool containsNull) { containsNull_ = containsNull; }
    bool hasNull() const { return hasNull(0, size()); }
    virtual bool hasNull(INDEX start, INDEX len) const = 0;
    bool isNull() const override { return false; }

    // ---- appends: false and nothing appended when the vector cannot take the values ----
    // Appends every element of a scalar or vector (a scalar is one element).
    virtual bool append(const ConstantSP& value);
    // Appends elements [start, start + len) of a vector; a scalar is appended len times.
    virtual bool append(const ConstantSP& value, INDEX start, INDEX len) = 0;
    virtual bool appendBool(const char* buf, int len) { return false; }
    virtual bool appendChar(const char* buf, int len) { return false; }
    virtual bool appendShort(const short* buf, int len) { return false; }
    virtual bool appendInt(const int* buf, int len) { return false; }
    // On a 32-bit temporal vector the values are 64-bit encodings of the same unit; the 64-bit
    // null becomes the 32-bit null.
    virtual bool appendLong(const long long* buf, int len) { return false; }
    virtual bool appendIndex(const INDEX* buf, int len) { return false; }
    virtual bool appendFloat(const float* buf, int len) { return false; }
    virtual bool appendDouble(const double* buf, int len) { return false; }
    virtual bool appendString(const std::string* buf, int len) { return false; }
    virtual bool appendString(const char** buf, int len) { return false; }
    bool appendString(char** buf, int len) { return appendString(const_cast<const char**>(buf), len); }
    virtual bool appendString(const HalcyraString* buf, int len) { return false; }
    // Sixteen-byte values (UUID, IPADDR, INT128, POINT).
    virtual bool appendGuid(const Guid* buf, int len) { return false; }
    // Raw decimals of `scale`, rescaled to the vector's scale; false on overflow.
    virtual bool appendDecimal32(const int* buf, int len, int scale) { return false; }
    virtual bool appendDecimal64(const long long* buf, int len, int scale) { return false; }
    virtual bool appendDecimal128(const __int128* buf, int len, int scale) { return false; }

    // ---- writes ----
    // Sets elements [start, start + len) from `value`: a scalar (or Expression::null_) fills
    // the range; a vector supplies elements valueOffset, valueOffset + 1, ... False when the
    // value's type cannot be stored or the vector is too short.
    virtual bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) = 0;
    void nullFill(const ConstantSP& val) override;

    // A new engine iterator over the elements of `self` (this vector): each next() gives the
    // next element as get(i) does, and an empty pointer after the last.
    ConstantSP getIterator(const ConstantSP& self) const override;

    // ---- text ----
    std::string getString() const override;
    std::string getScript() const override;

    long long getAllocatedMemory() const override { return static_cast<long long>(capacity()) * getUnitLength(); }

protected:
    // Writes `value` (broadcast when a scalar, else its element k) at position k of the index
    // vector `index`, one fill per position; false when the lengths differ or a fill refuses.
    bool fillPositions(const ConstantSP& index, const ConstantSP& value);

    bool containsNull_;
};

}  // namespace hcx
