/*
 * Implements a vector whose elements are all null, so it stores no elements, only a size, a
 * capacity and the containsNull_ flag. Reads check their position, throw when it is outside, and
 * otherwise produce the null value of the requested type. Writes store nothing: they test whether
 * the incoming value is null and fits, and answer with a bool instead of throwing. Operations that
 * change the size keep capacity_ at or above size_ and containsNull_ true exactly when size_ is
 * above zero.
 */
#include "hcx/VoidVector.h"

#include <algorithm>

#include "VectorErrors.h"
#include "hcx/Void.h"

namespace hcx {

// Negative arguments become 0, and a capacity below size is raised to it, so size 5 with capacity
// 2 gives a capacity of 5.
VoidVector::VoidVector(INDEX size, INDEX capacity)
    : Vector(DT_VOID, NOTHING), size_(std::max(size, 0)), capacity_(std::max(std::max(size, capacity), 0)) {
    containsNull_ = size_ > 0;
}

void VoidVector::checkIndex(INDEX index) const {
    if (index < 0 || index >= size_) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, size_);
}

void VoidVector::checkRange(INDEX start, long long len) const {
    // len is a long long, so start + len is computed in 64 bits and cannot wrap before the
    // comparison.
    if (start < 0 || len < 0 || start + len > size_) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, size_);
}

// Accepts a null scalar or a DT_VOID vector. A vector of another type is refused even if its
// elements happen to be null, because the elements are not looked at.
bool VoidVector::holdsOnlyNulls(const ConstantSP& value) {
    if (!value) return false;
    if (value->isScalar()) return value->isNull();
    return value->isVector() && value->getType() == DT_VOID;
}

bool VoidVector::resize(INDEX size) {
    if (size < 0) return false;
    size_ = size;
    // Shrinking leaves the capacity where it was; only growth past it raises it.
    capacity_ = std::max(capacity_, size);
    containsNull_ = size_ > 0;
    return true;
}

bool VoidVector::reserve(INDEX capacity) {
    capacity_ = std::max(capacity_, capacity);
    return true;
}

VectorSP VoidVector::getInstance(INDEX size) const { return VectorSP(new VoidVector(size, size)); }

VectorSP VoidVector::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    return VectorSP(new VoidVector(len, len));
}

VectorSP VoidVector::getValue(INDEX capacity) const { return VectorSP(new VoidVector(size_, capacity)); }

bool VoidVector::hasNull(INDEX start, INDEX len) const {
    checkRange(start, len);
    return len > 0;
}

ConstantSP VoidVector::get(INDEX index) const {
    checkIndex(index);
    return new Void(true, false);
}

ConstantSP VoidVector::get(const ConstantSP& index) const {
    // Every position, inside or outside, reads as null.
    if (index->isScalar()) return new Void(true, false);
    // Only the length of the index matters, so an index vector of 3 positions gives 3 nulls and
    // out-of-range positions do not throw, unlike the read by a single INDEX.
    return new VoidVector(index->size(), index->size());
}

bool VoidVector::isNull(INDEX index) const {
    checkIndex(index);
    return true;
}

// Generates three readers per element type: one value, a filled buffer returned as a pointer, and
// a filled buffer reported by bool. The last goes through the second, so the range check runs
// before buf is touched in both. buf must have room for len elements.
#define HCX_VOID_READ(E, NAME, CONST_NAME, NULL_VALUE)                        \
    E VoidVector::NAME(INDEX index) const {                                   \
        checkIndex(index);                                                    \
        return NULL_VALUE;                                                    \
    }                                                                         \
    const E* VoidVector::CONST_NAME(INDEX start, int len, E* buf) const {     \
        checkRange(start, len);                                               \
        std::fill(buf, buf + len, NULL_VALUE);                                \
        return buf;                                                           \
    }                                                                         \
    bool VoidVector::NAME(INDEX start, int len, E* buf) const {               \
        CONST_NAME(start, len, buf);                                          \
        return true;                                                          \
    }
HCX_VOID_READ(char, getBool, getBoolConst, NULL_BOOL)
HCX_VOID_READ(char, getChar, getCharConst, NULL_CHAR)
HCX_VOID_READ(short, getShort, getShortConst, NULL_SHORT)
HCX_VOID_READ(int, getInt, getIntConst, NULL_INT)
HCX_VOID_READ(long long, getLong, getLongConst, NULL_LONG)
HCX_VOID_READ(INDEX, getIndex, getIndexConst, NULL_INT)
HCX_VOID_READ(float, getFloat, getFloatConst, NULL_FLOAT)
HCX_VOID_READ(double, getDouble, getDoubleConst, NULL_DOUBLE)
#undef HCX_VOID_READ

std::string VoidVector::getString(INDEX index) const {
    checkIndex(index);
    return std::string();
}

bool VoidVector::isNull(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    // 1 marks a null here, while isValid fills the same positions with 0.
    std::fill(buf, buf + len, 1);
    return true;
}

bool VoidVector::isValid(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    std::fill(buf, buf + len, 0);
    return true;
}

bool VoidVector::set(INDEX index, const ConstantSP& value) {
    // Succeeds without writing anything, since the slot is already null; true only confirms that
    // the index and value were acceptable.
    if (index < 0 || index >= size_ || !value || !value->isScalar() || !value->isNull()) return false;
    return true;
}

bool VoidVector::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    if (!value) return false;
    if (value->isScalar()) return set(index, value);
    if (valueIndex < 0 || valueIndex >= value->size()) return false;
    // A vector source is judged by the one element picked, so a typed vector works here when that
    // element is null.
    return set(index, value->get(valueIndex));
}

bool VoidVector::assign(const ConstantSP& value) {
    if (!holdsOnlyNulls(value)) return false;
    // A scalar stands for any number of rows, while a vector has to match the size exactly.
    return value->isScalar() || value->size() == size_;
}

bool VoidVector::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (len < 0 || !holdsOnlyNulls(value)) return false;
    if (!value->isScalar() && (start < 0 || static_cast<long long>(start) + len > value->size())) return false;
    // The sum is taken in 64 bits because size_ + len could overflow an int; on refusal the vector
    // is unchanged.
    if (static_cast<long long>(size_) + len > INT32_MAX) return false;
    size_ += len;
    capacity_ = std::max(capacity_, size_);
    if (len > 0) containsNull_ = true;
    return true;
}

bool VoidVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    if (start < 0 || len < 0 || static_cast<long long>(start) + len > size_ || !holdsOnlyNulls(value)) return false;
    // A scalar has no positions to run past, so valueOffset is checked for vectors only.
    if (!value->isScalar() && (valueOffset < 0 || static_cast<long long>(valueOffset) + len > value->size())) return false;
    return true;
}

}  // namespace hcx
