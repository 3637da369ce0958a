/*
 * Stores texts as int codes into a symbol pool, reusing the int vector for storage. Reads turn
 * codes back into text through base_, while writes turn text into codes, adding new texts to the
 * pool. Methods that change codes call ownForWrite before touching data_, because getValue can
 * leave two vectors on one storage. Copies and sub vectors keep the same pool, which is why their
 * codes can be copied without translation.
 */
#include "hcx/SymbolVector.h"

#include <algorithm>
#include <cstring>

#include "ElementScalars.h"
#include "VectorErrors.h"

namespace hcx {

// A null base gets a fresh pool. The parent is built with size 0 and the larger of size and
// capacity as room, then size slots are set to null; size 5 with capacity 2 gives room for 5.
SymbolVector::SymbolVector(const SymbolBaseSP& base, INDEX size, INDEX capacity)
    : FastVector<int>(DT_SYMBOL, 0, std::max(size, capacity)), base_(base ? base : SymbolBaseSP(new SymbolBase())) {
    if (size > 0) {
        std::fill(data_, data_ + size, NULL_INT);
        size_ = size;
        containsNull_ = true;
    }
}

// Builds a shell without storage of its own, which getValue then passes to shareStorageWith.
SymbolVector::SymbolVector(const SymbolBaseSP& base)
    : FastVector<int>(DT_SYMBOL, 0, 0, static_cast<int*>(nullptr), false), base_(base) {}

VectorSP SymbolVector::getInstance(INDEX size) const {
    return VectorSP(new SymbolVector(base_, size, size));
}

VectorSP SymbolVector::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    auto* copy = new SymbolVector(base_, 0, len);
    VectorSP holder(copy);
    if (len > 0) std::memcpy(copy->data_, data_ + start, sizeof(int) * static_cast<std::size_t>(len));
    copy->size_ = len;
    // The flag is copied, not recomputed, so it may stay true for a part that holds no null.
    copy->containsNull_ = containsNull_;
    return holder;
}

// The codes are shared until either vector writes (see FastVector); the pool is shared anyway.
VectorSP SymbolVector::getValue(INDEX capacity) const {
    // Storage can be shared only if no extra room is wanted. For 100 elements, getValue(100)
    // shares the codes, while getValue(200) copies them into a vector with room for 200.
    if (capacity <= size_) {
        auto* shared = new SymbolVector(base_);
        VectorSP holder(shared);
        shareStorageWith(*shared);
        return holder;
    }
    auto* copy = new SymbolVector(base_, 0, capacity);
    VectorSP holder(copy);
    if (size_ > 0) std::memcpy(copy->data_, data_, sizeof(int) * static_cast<std::size_t>(size_));
    copy->size_ = size_;
    copy->containsNull_ = containsNull_;
    return holder;
}

std::string SymbolVector::getString(INDEX index) const {
    checkIndex(index);
    return base_->getString(data_[index]).str();
}

ConstantSP SymbolVector::get(INDEX index) const {
    checkIndex(index);
    return elements::makeText(DT_SYMBOL, base_->getString(data_[index]).view());
}

// Gathers codes directly, without looking up any text, since the result uses the same pool.
// Positions outside the vector give null: for 4 elements, positions 1, 9 and -1 give the code at 1
// and two nulls.
ConstantSP SymbolVector::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* result = new SymbolVector(base_, 0, n);
    VectorSP holder(result);
    INDEX positions[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        const INDEX* p = index->getIndexConst(done, m, positions);
        int* out = result->data_ + done;
        for (int k = 0; k < m; ++k) out[k] = (p[k] >= 0 && p[k] < size_) ? data_[p[k]] : NULL_INT;
        done += m;
    }
    result->size_ = n;
    result->noteNulls(result->data_, n);
    return holder;
}

bool SymbolVector::getString(INDEX start, int len, char** buf) const {
    getStringConst(start, len, buf);
    return true;
}

// Fills buf with pointers into the pool's own strings, not copies. The work goes in blocks because
// texts is a fixed array on the stack.
char** SymbolVector::getStringConst(INDEX start, int len, char** buf) const {
    checkRange(start, len);
    HalcyraString* texts[Util::BUF_SIZE];
    for (int done = 0; done < len;) {
        const int m = std::min(len - done, Util::BUF_SIZE);
        base_->getStrings(data_ + start + done, m, texts);
        for (int k = 0; k < m; ++k) buf[done + k] = texts[k]->data();
        done += m;
    }
    return buf;
}

HalcyraString** SymbolVector::getStringConst(INDEX start, int len, HalcyraString** buf) const {
    checkRange(start, len);
    base_->getStrings(data_ + start, len, buf);
    return buf;
}

// Without a foreign pool this returns the stored codes themselves and ignores buf. Otherwise codes
// are translated by way of their text, because the same text may be 2 in one pool and 7 in the
// other.
const int* SymbolVector::getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase,
                                        bool insertIfNotThere) const {
    checkRange(start, len);
    if (symBase == nullptr || symBase == base_.get()) return data_ + start;
    HalcyraString* texts[Util::BUF_SIZE];
    for (int done = 0; done < len;) {
        const int m = std::min(len - done, Util::BUF_SIZE);
        // getStrings gives up the lock of base_ before symBase takes its own, so the two pool
        // locks are not held together here.
        base_->getStrings(data_ + start + done, m, texts);
        for (int k = 0; k < m; ++k) {
            const std::string_view text = texts[k]->view();
            // Without insertion, a text the other pool lacks comes out as -1, and an empty one as
            // NULL_INT.
            buf[done + k] = insertIfNotThere ? symBase->insert(text) : symBase->find(text);
        }
        done += m;
    }
    return buf;
}

// The common way in for values from other vectors and scalars: writes n codes of this pool to out,
// or returns false for a type that is not text. New texts join the pool on the way. A scalar is
// looked up once and its code repeated n times, with offset ignored.
bool SymbolVector::codesOf(const ConstantSP& value, INDEX offset, INDEX n, int* out) {
    if (!value || n < 0) return false;
    const DATA_TYPE type = value->getType();
    if (type != DT_VOID && type != DT_SYMBOL && type != DT_STRING && type != DT_BLOB) return false;
    if (value->isScalar() || type == DT_VOID) {
        // A VOID vector is nulls throughout; its printed form is no text of it.
        const int code = type == DT_VOID || value->isNull() ? NULL_INT : base_->insert(value->getString());
        std::fill(out, out + n, code);
        return true;
    }
    if (!value->isArray() || offset < 0 || static_cast<long long>(offset) + n > value->size()) return false;
    const int* got = value->getSymbolConst(offset, n, out, base_.get(), true);
    // A value that already uses this pool may return its own storage instead of filling out. That
    // can overlap the target when a vector is filled from itself, as in copying elements 0 to 2
    // onto 1 to 3, so memmove is needed.
    if (got != out) std::memmove(out, got, sizeof(int) * static_cast<std::size_t>(n));
    return true;
}

// Accepts NULL_INT and codes the pool has handed out. With 3 texts in the pool, 0 to 2 pass and 3
// is refused.
bool SymbolVector::validCodes(const int* codes, int n) const {
    const int count = base_->size();
    for (int i = 0; i < n; ++i)
        if (codes[i] != NULL_INT && (codes[i] < 0 || codes[i] >= count)) return false;
    return true;
}

void SymbolVector::setString(INDEX index, const std::string& val) {
    checkIndex(index);
    auto keep = ownForWrite();
    data_[index] = base_->insert(val);
    // The flag is only raised here. Overwriting a null does not lower it, since other nulls may
    // remain.
    if (val.empty()) containsNull_ = true;
}

bool SymbolVector::setString(INDEX start, int len, const std::string* buf) {
    if (start < 0 || len < 0 || start + len > size_) return false;
    auto keep = ownForWrite();
    for (int i = 0; i < len; ++i) data_[start + i] = base_->insert(buf[i]);
    noteNulls(data_ + start, len);
    return true;
}

bool SymbolVector::setString(INDEX start, int len, char** buf) {
    if (start < 0 || len < 0 || start + len > size_) return false;
    auto keep = ownForWrite();
    // A null pointer is stored like empty text, which insert turns into NULL_INT.
    for (int i = 0; i < len; ++i) data_[start + i] = base_->insert(buf[i] ? buf[i] : "");
    noteNulls(data_ + start, len);
    return true;
}

bool SymbolVector::set(INDEX index, const ConstantSP& value) {
    if (index < 0 || index >= size_) return false;
    return fill(index, 1, value, 0);
}

bool SymbolVector::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    if (index < 0 || index >= size_) return false;
    // A scalar has just one value, so valueIndex is dropped for it.
    return fill(index, 1, value, value->isScalar() ? 0 : valueIndex);
}

bool SymbolVector::set(const ConstantSP& index, const ConstantSP& value) {
    if (!index || !value) return false;
    if (index->isScalar()) return set(index->getIndex(), value);
    auto keep = ownForWrite();
    // fillPositions calls back into fill for each position, so the type checks and null tracking
    // are those of fill.
    return fillPositions(index, value);
}

bool SymbolVector::assign(const ConstantSP& value) {
    if (!value) return false;
    // A scalar is spread over the whole vector; anything else must match its size exactly.
    if (!value->isScalar() && value->size() != size_) return false;
    return fill(0, size_, value, 0);
}

void SymbolVector::nullFill(const ConstantSP& val) {
    if (!containsNull_) return;
    int code;
    // The code is found before ownForWrite, so an unusable value leaves shared storage shared.
    if (!codesOf(val, 0, 1, &code)) return;
    auto keep = ownForWrite();
    for (INDEX i = 0; i < size_; ++i)
        if (data_[i] == NULL_INT) data_[i] = code;
    // Every null has been replaced, so nulls remain only if the replacement is itself null.
    containsNull_ = code == NULL_INT;
}

bool SymbolVector::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (!value || len < 0) return false;
    if (len == 0) return true;
    auto keep = ownForWrite(static_cast<long long>(size_) + len);
    if (!growTo(static_cast<long long>(size_) + len)) return false;
    // The codes go into the slots past size_, which moves only after success, so a refused value
    // leaves the visible elements as they were. With size 3 and len 2, slots 3 and 4 are filled
    // and the size becomes 5.
    if (!codesOf(value, start, len, data_ + size_)) return false;
    noteNulls(data_ + size_, len);
    size_ += len;
    return true;
}

bool SymbolVector::appendString(const std::string* buf, int len) {
    if (len < 0) return false;
    auto keep = ownForWrite(static_cast<long long>(size_) + len);
    if (!growTo(static_cast<long long>(size_) + len)) return false;
    // Repeated texts share one code, because insert returns the existing one.
    for (int i = 0; i < len; ++i) data_[size_ + i] = base_->insert(buf[i]);
    noteNulls(data_ + size_, len);
    size_ += len;
    return true;
}

bool SymbolVector::appendString(const char** buf, int len) {
    if (len < 0) return false;
    auto keep = ownForWrite(static_cast<long long>(size_) + len);
    if (!growTo(static_cast<long long>(size_) + len)) return false;
    for (int i = 0; i < len; ++i) data_[size_ + i] = base_->insert(buf[i] ? buf[i] : "");
    noteNulls(data_ + size_, len);
    size_ += len;
    return true;
}

bool SymbolVector::appendString(const HalcyraString* buf, int len) {
    if (len < 0) return false;
    auto keep = ownForWrite(static_cast<long long>(size_) + len);
    if (!growTo(static_cast<long long>(size_) + len)) return false;
    for (int i = 0; i < len; ++i) data_[size_ + i] = base_->insert(buf[i].view());
    noteNulls(data_ + size_, len);
    size_ += len;
    return true;
}

// set and assign end up here as well. Range and type problems are reported by false, not by an
// exception.
bool SymbolVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    if (start < 0 || len < 0 || static_cast<long long>(start) + len > size_) return false;
    if (len == 0) return true;
    auto keep = ownForWrite();
    if (!codesOf(value, valueOffset, len, data_ + start)) return false;
    noteNulls(data_ + start, len);
    return true;
}

bool SymbolVector::appendInt(const int* buf, int len) {
    // Raw codes are checked against the pool first, because the parent knows nothing of the pool
    // and a stray code would read as empty text.
    if (len < 0 || !validCodes(buf, len)) return false;
    return FastVector<int>::appendInt(buf, len);
}

bool SymbolVector::setInt(INDEX start, int len, const int* buf) {
    if (len < 0 || !validCodes(buf, len)) return false;
    return FastVector<int>::setInt(start, len, buf);
}

}  // namespace hcx
