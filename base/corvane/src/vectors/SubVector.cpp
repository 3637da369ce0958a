/*
 * Presents a window onto a source vector as a vector of its own, keeping an offset and a length
 * instead of elements. Callers give positions counted from the start of the window; at() or from()
 * checks them against length_ and adds offset_, and the source then does the real work. Writes
 * pass requireMutable first, so a read-only view refuses them before their positions are even
 * looked at. What a mutable view writes lands in the source itself, where other holders of that
 * source see it too.
 */
#include "hcx/SubVector.h"

#include <algorithm>
#include <string>

#include "VectorErrors.h"
#include "hcx/FastVector.h"

namespace hcx {

// The initialisers test source before using it, because they run before the body can throw for a
// null one. The window starts empty and is then set by reset, so construction and later moves
// share one bounds check.
SubVector::SubVector(const VectorSP& source, INDEX offset, INDEX length, bool mutableView)
    : Vector(source ? source->getType() : DT_VOID, source ? source->getCategory() : NOTHING), source_(source),
      offset_(0), length_(0), mutable_(mutableView) {
    if (!source_) throw RuntimeException("A sub vector needs a source vector");
    reset(offset, length);
}

// Moves the window over the same source. The check comes before the assignments, so a refused
// range leaves the old window as it was.
void SubVector::reset(INDEX offset, INDEX length) {
    // The sum is taken in long long so that it cannot wrap in a narrower INDEX and slip past the
    // test. With a source of 10 elements, offset 8 and length 2 fit, while length 3 throws.
    if (offset < 0 || length < 0 || static_cast<long long>(offset) + length > source_->size())
        vectorerr::throwRangeOutOfBounds(offset, length, source_->size());
    offset_ = offset;
    length_ = length;
    // The flag describes the whole source, so it can be true although the window itself holds no
    // null.
    containsNull_ = source_->containsNull();
}

// Turns a position in the window into one in the source. With offset_ 10 and length_ 5, index 4
// becomes 14 and index 5 throws, even if the source goes on past 15.
INDEX SubVector::at(INDEX index) const {
    if (index < 0 || index >= length_) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, length_);
    return offset_ + index;
}

// The range counterpart of at(). An empty range may start right at length_, so start 5 with len 0
// passes in a window of 5, while start 4 with len 2 throws.
INDEX SubVector::from(INDEX start, long long len) const {
    if (start < 0 || len < 0 || start + len > length_) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, length_);
    return offset_ + start;
}

void SubVector::requireMutable(const char* method) const {
    if (!mutable_) throw RuntimeException(std::string("Immutable sub vector doesn't support method ") + method);
}

// Empties the view alone: the source keeps its elements, and a later reset can open the window
// again.
void SubVector::clear() {
    requireMutable("clear");
    length_ = 0;
}

// The request goes to the source with a shifted start, so the result does not depend on this view
// or stack a second offset on top of it.
VectorSP SubVector::getSubVector(INDEX start, INDEX len) const {
    return source_->getSubVector(from(start, len), len);
}

VectorSP SubVector::getValue(INDEX capacity) const {
    VectorSP copy = source_->getSubVector(offset_, length_);
    // Room is added only when the caller wants more than the result already has; a smaller
    // capacity never shrinks it.
    if (capacity > copy->capacity()) copy->reserve(capacity);
    return copy;
}

// A vector of positions is first rewritten into source positions, in blocks of at most
// Util::BUF_SIZE, and the source then gathers all of them in one call.
ConstantSP SubVector::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* shifted = new FastVector<int>(DT_INT, n, n);
    // The holder takes ownership at once, so the shifted positions are released even if a later
    // call throws.
    ConstantSP holder(shifted);
    INDEX positions[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        const INDEX* p = index->getIndexConst(done, m, positions);
        // Positions outside the window become -1 instead of being shifted, or they would reach
        // source elements the view must not show. With offset_ 10 and length_ 5, position 3
        // becomes 13, but 5 becomes -1 and not 15.
        for (int k = 0; k < m; ++k) shifted->data()[done + k] = p[k] >= 0 && p[k] < length_ ? p[k] + offset_ : -1;
        done += m;
    }
    return source_->get(holder);
}

void SubVector::reverse(INDEX start, INDEX len) {
    requireMutable("reverse");
    source_->reverse(from(start, len), len);
}

// Asks the source about exactly this range, which is sharper than containsNull_, a flag taken over
// from the whole source.
bool SubVector::hasNull(INDEX start, INDEX len) const {
    return source_->hasNull(from(start, len), len);
}

// Bulk reads that shift the start and let the source fill buf. E is the complete buffer type,
// pointer included, which lets char** for strings share the macro with the numeric types.
#define HCX_SUB_RANGE(E, NAME)                                                 \
    bool SubVector::NAME(INDEX start, int len, E buf) const {                  \
        return source_->NAME(from(start, len), len, buf);                      \
    }
HCX_SUB_RANGE(char*, isNull)
HCX_SUB_RANGE(char*, isValid)
HCX_SUB_RANGE(char*, getBool)
HCX_SUB_RANGE(char*, getChar)
HCX_SUB_RANGE(short*, getShort)
HCX_SUB_RANGE(int*, getInt)
HCX_SUB_RANGE(long long*, getLong)
HCX_SUB_RANGE(float*, getFloat)
HCX_SUB_RANGE(double*, getDouble)
HCX_SUB_RANGE(char**, getString)
#undef HCX_SUB_RANGE

bool SubVector::getIndex(INDEX start, int len, INDEX* buf) const {
    return source_->getIndex(from(start, len), len, buf);
}

bool SubVector::getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const {
    return source_->getBinary(from(start, len), len, unitLength, buf);
}

// Here E is the element type and the macro adds the pointer itself; scale is handed on unchanged.
#define HCX_SUB_DECIMAL_RANGE(E, NAME)                                         \
    bool SubVector::NAME(INDEX start, int len, int scale, E* buf) const {      \
        return source_->NAME(from(start, len), len, scale, buf);               \
    }
HCX_SUB_DECIMAL_RANGE(int, getDecimal32)
HCX_SUB_DECIMAL_RANGE(long long, getDecimal64)
HCX_SUB_DECIMAL_RANGE(__int128, getDecimal128)
#undef HCX_SUB_DECIMAL_RANGE

#define HCX_SUB_CONST(E, NAME)                                                 \
    const E* SubVector::NAME(INDEX start, int len, E* buf) const {             \
        return source_->NAME(from(start, len), len, buf);                      \
    }
HCX_SUB_CONST(char, getBoolConst)
HCX_SUB_CONST(char, getCharConst)
HCX_SUB_CONST(short, getShortConst)
HCX_SUB_CONST(int, getIntConst)
HCX_SUB_CONST(long long, getLongConst)
HCX_SUB_CONST(float, getFloatConst)
HCX_SUB_CONST(double, getDoubleConst)
#undef HCX_SUB_CONST

const INDEX* SubVector::getIndexConst(INDEX start, int len, INDEX* buf) const {
    // As with the other Const reads, use the returned pointer and not buf: the source may answer
    // with its own storage and leave buf untouched, as SymbolVector::getSymbolConst does when the
    // pools match.
    return source_->getIndexConst(from(start, len), len, buf);
}

const int* SubVector::getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const {
    // The view has no symbol pool of its own, so symBase and insertIfNotThere go straight to the
    // source, which does any translation of codes.
    return source_->getSymbolConst(from(start, len), len, buf, symBase, insertIfNotThere);
}

char** SubVector::getStringConst(INDEX start, int len, char** buf) const {
    return source_->getStringConst(from(start, len), len, buf);
}

HalcyraString** SubVector::getStringConst(INDEX start, int len, HalcyraString** buf) const {
    return source_->getStringConst(from(start, len), len, buf);
}

const unsigned char* SubVector::getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const {
    return source_->getBinaryConst(from(start, len), len, unitLength, buf);
}

#define HCX_SUB_DECIMAL_CONST(E, NAME)                                                 \
    const E* SubVector::NAME(INDEX start, int len, int scale, E* buf) const {          \
        return source_->NAME(from(start, len), len, scale, buf);                       \
    }
HCX_SUB_DECIMAL_CONST(int, getDecimal32Const)
HCX_SUB_DECIMAL_CONST(long long, getDecimal64Const)
HCX_SUB_DECIMAL_CONST(__int128, getDecimal128Const)
#undef HCX_SUB_DECIMAL_CONST

// ---- writes ----

#define HCX_SUB_SET(E, NAME)                           \
    void SubVector::NAME(INDEX index, E val) {         \
        requireMutable(#NAME);                         \
        source_->NAME(at(index), val);                 \
    }
HCX_SUB_SET(char, setBool)
HCX_SUB_SET(char, setChar)
HCX_SUB_SET(short, setShort)
HCX_SUB_SET(int, setInt)
HCX_SUB_SET(long long, setLong)
HCX_SUB_SET(INDEX, setIndex)
HCX_SUB_SET(float, setFloat)
HCX_SUB_SET(double, setDouble)
HCX_SUB_SET(const std::string&, setString)
#undef HCX_SUB_SET

void SubVector::setBinary(INDEX index, int unitLength, const unsigned char* val) {
    requireMutable("setBinary");
    source_->setBinary(at(index), unitLength, val);
}

void SubVector::setNull(INDEX index) {
    requireMutable("setNull");
    source_->setNull(at(index));
}

// Unlike the plain single-element setters above, these return the source's verdict, so a caller
// can tell that a value was refused.
#define HCX_SUB_SET_DECIMAL(E, NAME)                              \
    bool SubVector::NAME(INDEX index, int scale, E val) {         \
        requireMutable(#NAME);                                    \
        return source_->NAME(at(index), scale, val);              \
    }
HCX_SUB_SET_DECIMAL(int, setDecimal32)
HCX_SUB_SET_DECIMAL(long long, setDecimal64)
HCX_SUB_SET_DECIMAL(__int128, setDecimal128)
#undef HCX_SUB_SET_DECIMAL

bool SubVector::set(INDEX index, const ConstantSP& value) {
    requireMutable("set");
    return source_->set(at(index), value);
}

bool SubVector::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    requireMutable("set");
    // Only index is a position in the window. valueIndex counts inside value and must not be
    // shifted.
    return source_->set(at(index), value, valueIndex);
}

#define HCX_SUB_SET_RANGE(E, NAME)                                     \
    bool SubVector::NAME(INDEX start, int len, E buf) {                \
        requireMutable(#NAME);                                         \
        return source_->NAME(from(start, len), len, buf);              \
    }
// The two setString lines create separate overloads, told apart by their buffer type.
HCX_SUB_SET_RANGE(const char*, setBool)
HCX_SUB_SET_RANGE(const char*, setChar)
HCX_SUB_SET_RANGE(const short*, setShort)
HCX_SUB_SET_RANGE(const int*, setInt)
HCX_SUB_SET_RANGE(const long long*, setLong)
HCX_SUB_SET_RANGE(const float*, setFloat)
HCX_SUB_SET_RANGE(const double*, setDouble)
HCX_SUB_SET_RANGE(const std::string*, setString)
HCX_SUB_SET_RANGE(char**, setString)
#undef HCX_SUB_SET_RANGE

bool SubVector::setIndex(INDEX start, int len, const INDEX* buf) {
    requireMutable("setIndex");
    return source_->setIndex(from(start, len), len, buf);
}

bool SubVector::setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) {
    requireMutable("setBinary");
    return source_->setBinary(from(start, len), len, unitLength, buf);
}

#define HCX_SUB_SET_DECIMAL_RANGE(E, NAME)                                 \
    bool SubVector::NAME(INDEX start, int len, int scale, const E* buf) {  \
        requireMutable(#NAME);                                             \
        return source_->NAME(from(start, len), len, scale, buf);           \
    }
HCX_SUB_SET_DECIMAL_RANGE(int, setDecimal32)
HCX_SUB_SET_DECIMAL_RANGE(long long, setDecimal64)
HCX_SUB_SET_DECIMAL_RANGE(__int128, setDecimal128)
#undef HCX_SUB_SET_DECIMAL_RANGE

bool SubVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    requireMutable("fill");
    // valueOffset belongs to value, so it is passed on without adding offset_.
    return source_->fill(from(start, len), len, value, valueOffset);
}

}  // namespace hcx
