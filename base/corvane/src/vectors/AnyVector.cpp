/*
 * Implements a vector whose elements are pointers to values of any kind, nested vectors included.
 * Copies, slices and picks copy the pointers, so the values themselves are shared between vectors.
 * A null element is the shared Expression::null_ or another null scalar; a nested vector is never
 * counted as null. The containsNull_ flag is raised when a null may have come in and is lowered
 * just by clear, so true means there may be a null, while hasNull looks at the elements. Reads
 * outside the bounds throw, whereas most writes report refusal with false.
 */
#include "hcx/AnyVector.h"

#include <algorithm>

#include "hcx/ContainerText.h"
#include "VectorErrors.h"
#include "hcx/Void.h"

namespace hcx {

AnyVector::AnyVector(INDEX size, INDEX capacity) : Vector(DT_ANY, MIXED) {
    // The inner max picks the larger request and the outer one lifts a negative result to 0, since
    // a negative number cast to size_t would ask for an enormous block.
    elements_.reserve(static_cast<std::size_t>(std::max(std::max(size, capacity), 0)));
    if (size > 0) {
        // The slots all hold the same shared null pointer. Setting an element replaces its
        // pointer, so the shared null is not written to.
        elements_.assign(static_cast<std::size_t>(size), Expression::null_);
        containsNull_ = true;
    }
}

const ConstantSP& AnyVector::at(INDEX index) const {
    if (index < 0 || index >= size()) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, size());
    return elements_[static_cast<std::size_t>(index)];
}

// The length is a long long so that the sum is formed in 64 bits. With start and len both at
// 2000000000, a 32-bit sum would overflow and could slip past the test.
void AnyVector::checkRange(INDEX start, long long len) const {
    if (start < 0 || len < 0 || start + len > size()) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, size());
}

bool AnyVector::resize(INDEX size) {
    if (size < 0) return false;
    // New slots are null, so growing raises the flag. Shrinking leaves it alone, even if the last
    // null was cut off.
    if (size > this->size()) containsNull_ = true;
    elements_.resize(static_cast<std::size_t>(size), Expression::null_);
    return true;
}

void AnyVector::clear() {
    elements_.clear();
    containsNull_ = false;
}

bool AnyVector::reserve(INDEX capacity) {
    // Capacity is never reduced; a smaller request succeeds without doing anything.
    if (capacity > this->capacity()) elements_.reserve(static_cast<std::size_t>(capacity));
    return true;
}

VectorSP AnyVector::getInstance(INDEX size) const {
    auto* v = new AnyVector(size, size);
    v->elementType_ = elementType_;
    return VectorSP(v);
}

VectorSP AnyVector::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    auto* v = new AnyVector(0, len);
    // The holder owns the new vector before the elements are copied, so an exception during the
    // copy does not leak it.
    VectorSP holder(v);
    v->elements_.assign(elements_.begin() + start, elements_.begin() + start + len);
    v->elementType_ = elementType_;
    // The flag comes from the whole vector, so a slice without nulls may still carry true.
    v->containsNull_ = containsNull_;
    return holder;
}

VectorSP AnyVector::getValue(INDEX capacity) const {
    // The capacity is raised to the current size when the caller asks for less, so the insert
    // below does not reallocate.
    auto* v = new AnyVector(0, std::max(capacity, size()));
    VectorSP holder(v);
    v->elements_.insert(v->elements_.end(), elements_.begin(), elements_.end());
    v->elementType_ = elementType_;
    v->containsNull_ = containsNull_;
    return holder;
}

void AnyVector::reverse(INDEX start, INDEX len) {
    checkRange(start, len);
    std::reverse(elements_.begin() + start, elements_.begin() + start + len);
}

// Reads the elements instead of the flag and stops at the first null scalar. A nested vector
// holding nulls does not count.
bool AnyVector::hasNull(INDEX start, INDEX len) const {
    checkRange(start, len);
    for (INDEX i = start; i < start + len; ++i) {
        const ConstantSP& e = elements_[static_cast<std::size_t>(i)];
        if (e->isScalar() && e->isNull()) return true;
    }
    return false;
}

ConstantSP AnyVector::get(INDEX index) const {
    return at(index);
}

// A scalar index returns the element itself, and a position out of range throws. An index vector
// returns a new vector in which such a position becomes null: positions 0 and 9 on three elements
// give the first element and a null.
ConstantSP AnyVector::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* v = new AnyVector(0, n);
    VectorSP holder(v);
    INDEX positions[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        // Positions are fetched in blocks that fit the stack buffer and must be read through the
        // returned pointer, since the index may answer with its own storage instead of filling the
        // buffer.
        const INDEX* p = index->getIndexConst(done, m, positions);
        for (int k = 0; k < m; ++k) {
            if (p[k] >= 0 && p[k] < size()) {
                v->elements_.push_back(elements_[static_cast<std::size_t>(p[k])]);
            } else {
                v->elements_.push_back(Expression::null_);
                v->containsNull_ = true;
            }
        }
        done += m;
    }
    v->elementType_ = elementType_;
    if (containsNull_) v->containsNull_ = true;
    return holder;
}

bool AnyVector::isNull(INDEX index) const {
    const ConstantSP& e = at(index);
    return e->isScalar() && e->isNull();
}

// The one loop behind the typed range reads. Bounds are checked once, then each element is
// converted by `read`. A nested vector throws, and by then the entries before it are already in
// buf.
template <class E, class Read>
void AnyVector::readScalars(INDEX start, int len, E* buf, Read read) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) {
        const ConstantSP& e = elements_[static_cast<std::size_t>(start + i)];
        if (!e->isScalar()) throw RuntimeException("The ANY vector element " + std::to_string(start + i) +
                                                   " is not a scalar");
        buf[i] = read(e);
    }
}

// Does not go through readScalars, because a nested vector must give 0 here instead of an
// exception.
bool AnyVector::isNull(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) {
        const ConstantSP& e = elements_[static_cast<std::size_t>(start + i)];
        buf[i] = e->isScalar() && e->isNull();
    }
    return true;
}

bool AnyVector::isValid(INDEX start, int len, char* buf) const {
    isNull(start, len, buf);
    // buf holds the null flags from the call above and is inverted in place.
    for (int i = 0; i < len; ++i) buf[i] = !buf[i];
    return true;
}

// Defines the two range reads for one C++ type. There is no typed array inside to point to, so the
// Const form also fills the caller's buffer and returns it; buf must therefore have room for len
// entries.
#define HCX_ANY_READ(E, NAME, CONST_NAME, GETTER)                                               \
    const E* AnyVector::CONST_NAME(INDEX start, int len, E* buf) const {                        \
        readScalars(start, len, buf, [](const ConstantSP& e) { return e->GETTER(); });          \
        return buf;                                                                             \
    }                                                                                           \
    bool AnyVector::NAME(INDEX start, int len, E* buf) const {                                  \
        readScalars(start, len, buf, [](const ConstantSP& e) { return e->GETTER(); });          \
        return true;                                                                            \
    }
HCX_ANY_READ(char, getBool, getBoolConst, getBool)
HCX_ANY_READ(char, getChar, getCharConst, getChar)
HCX_ANY_READ(short, getShort, getShortConst, getShort)
HCX_ANY_READ(int, getInt, getIntConst, getInt)
HCX_ANY_READ(long long, getLong, getLongConst, getLong)
HCX_ANY_READ(float, getFloat, getFloatConst, getFloat)
HCX_ANY_READ(double, getDouble, getDoubleConst, getDouble)
#undef HCX_ANY_READ

const INDEX* AnyVector::getIndexConst(INDEX start, int len, INDEX* buf) const {
    readScalars(start, len, buf, [](const ConstantSP& e) { return e->getIndex(); });
    return buf;
}

bool AnyVector::getIndex(INDEX start, int len, INDEX* buf) const {
    getIndexConst(start, len, buf);
    return true;
}

void AnyVector::setNull(INDEX index) {
    // Called for its bounds check alone, which throws before the write below.
    at(index);
    elements_[static_cast<std::size_t>(index)] = Expression::null_;
    containsNull_ = true;
}

bool AnyVector::set(INDEX index, const ConstantSP& value) {
    if (!value || index < 0 || index >= size()) return false;
    // The pointer is stored, not a copy of the value, so a later change made to that object
    // elsewhere shows up in this vector.
    elements_[static_cast<std::size_t>(index)] = value;
    if (value->isScalar() && value->isNull()) containsNull_ = true;
    return true;
}

bool AnyVector::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    if (!value) return false;
    // A scalar has no positions, so valueIndex is ignored for it; from a vector the one element at
    // valueIndex is stored.
    return set(index, value->isScalar() ? value : value->get(valueIndex));
}

// A scalar is spread over every slot, while a vector must have exactly as many elements as this
// one. The size of this vector does not change.
bool AnyVector::assign(const ConstantSP& value) {
    if (!value) return false;
    if (value->isScalar()) return fill(0, size(), value, 0);
    if (value->size() != size()) return false;
    return fill(0, size(), value, 0);
}

// Adds the value as one element even if it is a vector: appending (1,2) makes the size grow by 1.
// The overload with start and len adds the elements one by one instead.
bool AnyVector::append(const ConstantSP& value) {
    if (!value) return false;
    elements_.push_back(value);
    if (value->isScalar() && value->isNull()) containsNull_ = true;
    return true;
}

bool AnyVector::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (!value || len < 0) return false;
    if (value->isScalar()) {
        // The new slots share one scalar; no copies are made.
        for (INDEX k = 0; k < len; ++k) append(value);
        return true;
    }
    if (start < 0 || static_cast<long long>(start) + len > value->size()) return false;
    elements_.reserve(elements_.size() + static_cast<std::size_t>(len));
    for (INDEX k = 0; k < len; ++k) append(value->get(start + k));
    return true;
}

bool AnyVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    // The sum is formed in 64 bits for the same reason as in checkRange. The bounds are tested
    // before the first write, so a range that does not fit changes nothing.
    if (!value || start < 0 || len < 0 || static_cast<long long>(start) + len > size()) return false;
    if (value->isScalar() || value->getType() == DT_VOID) {
        for (INDEX k = 0; k < len; ++k) set(start + k, value);
        return true;
    }
    if (valueOffset < 0 || static_cast<long long>(valueOffset) + len > value->size()) return false;
    // Source and target may overlap when a vector is filled from itself, so the source range is
    // copied out first. Filling positions 1 and 2 of (a,b,c) from offset 0 gives (a,a,b); a direct
    // forward loop would reread the new a and give (a,a,a). The flag needs no update, as the
    // elements were already in this vector.
    if (value.get() == this) {
        std::vector<ConstantSP> copy(elements_.begin() + valueOffset, elements_.begin() + valueOffset + len);
        std::copy(copy.begin(), copy.end(), elements_.begin() + start);
        return true;
    }
    for (INDEX k = 0; k < len; ++k) set(start + k, value->get(valueOffset + k));
    return true;
}

namespace {
// An element that is itself an ANY vector comes back into this function through its own text
// method, so (1,(2,3)) is built by two nested calls. `level` must stay alive for the whole body,
// so that it covers the elements' calls.
std::string tupleText(const std::vector<ConstantSP>& elements, bool script) {
    TextNestingLevel level;
    std::string text = "(";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ',';
        text += script ? elements[i]->getScript() : elements[i]->getString();
    }
    text += ')';
    return text;
}
}  // namespace

std::string AnyVector::getString() const {
    return tupleText(elements_, false);
}

std::string AnyVector::getScript() const {
    return tupleText(elements_, true);
}

}  // namespace hcx
