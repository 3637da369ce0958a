/*
 * Keeps a column of texts in an array that several vectors may share, with the empty text standing
 * for null. Changes pass through writable() or makeRoom(), which first give this vector its own
 * array if there are other holders; clear() starts a new one instead. Block reads hand out
 * pointers into the array, so these last only until it changes. Texts from other constants come
 * through forEachText, which feeds append and fill block by block. containsNull_ is raised with
 * each empty text written and lowered only by clear(), so it can be true with no null left.
 */
#include "hcx/StringVector.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ElementScalars.h"
#include "VectorErrors.h"
#include "hcx/SymbolBase.h"
#include "hcx/TypeNames.h"

namespace hcx {

StringVector::StringVector(DATA_TYPE type, INDEX size, INDEX capacity)
    : Vector(type, LITERAL), texts_(std::make_shared<Texts>()) {
    setLeafObject(true);
    // Negative arguments count as 0. Room for the larger of size and capacity is taken first, so
    // creating the texts needs no second allocation: size 3 and capacity 10 give three null texts
    // and room for ten.
    texts_->reserve(static_cast<std::size_t>(std::max(std::max(size, capacity), 0)));
    texts_->resize(static_cast<std::size_t>(std::max(size, 0)));
    containsNull_ = size > 0;  // "" is the null text
}

StringVector::StringVector(DATA_TYPE type, std::shared_ptr<Texts> texts) : Vector(type, LITERAL), texts_(std::move(texts)) {
    setLeafObject(true);
}

// Copy on write: call it before a change and use the returned reference, because texts_ may point
// to a new array afterwards. `more` is extra room in the copy, so that an append which follows
// does not have to move the texts again.
StringVector::Texts& StringVector::writable(std::size_t more) {
    if (texts_.use_count() > 1) {
        // The old array stays with the vectors that still share it (the arguments of this write
        // among them).
        auto own = std::make_shared<Texts>();
        own->reserve(texts_->size() + more);
        own->insert(own->end(), texts_->begin(), texts_->end());
        texts_ = std::move(own);
    } else {
        // The last other holder let go on another thread: its reads come before these writes.
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *texts_;
}

// The caller can write through the plain pointer, so a shared array is replaced by a copy first,
// even though the method is const.
void* StringVector::getDataArray() const { return const_cast<StringVector*>(this)->writable().data(); }

void StringVector::checkIndex(INDEX index) const {
    if (index < 0 || index >= size()) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, size());
}

// len is a long long, so the sum with start is formed in 64 bits and cannot wrap.
void StringVector::checkRange(INDEX start, long long len) const {
    if (start < 0 || len < 0 || start + len > size()) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, size());
}

bool StringVector::resize(INDEX size) {
    if (size < 0) return false;
    // The added texts are empty, which makes them nulls.
    if (size > this->size()) containsNull_ = true;
    writable().resize(static_cast<std::size_t>(size));
    return true;
}

void StringVector::clear() {
    // A shared array is left to its other holders and an empty one is started, as copying texts
    // only to drop them would be wasted work.
    if (texts_.use_count() > 1) texts_ = std::make_shared<Texts>();
    texts_->clear();
    containsNull_ = false;
}

void StringVector::makeRoom(std::size_t more) {
    // Grown by half again at least: rows appended a few at a time must not copy the column each time.
    Texts& texts = writable(more);
    // With 100 texts at capacity 100 and 1 more, need is 101 and the capacity becomes 150. If
    // writable has just made a copy, the room is already there and nothing is reserved.
    const std::size_t need = texts.size() + more;
    if (need > texts.capacity()) texts.reserve(std::max(need, texts.capacity() + texts.capacity() / 2));
}

// Only ever grows: a smaller request is answered with true and changes nothing.
bool StringVector::reserve(INDEX capacity) {
    if (capacity > this->capacity()) writable().reserve(static_cast<std::size_t>(capacity));
    return true;
}

VectorSP StringVector::getInstance(INDEX size) const {
    return VectorSP(new StringVector(getType(), size, size));
}

VectorSP StringVector::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    auto* copy = new StringVector(getType(), 0, len);
    // The holder takes ownership before the texts are copied, so the new vector is freed if the
    // copying throws.
    VectorSP holder(copy);
    copy->texts_->assign(texts_->begin() + start, texts_->begin() + start + len);
    // Taken over without a scan, so the flag may be true for a range that has no null in it.
    copy->containsNull_ = containsNull_;
    return holder;
}

// A value of its own at no cost until written: the texts are shared (see the header). A copy
// asked to have room for more is about to grow, and gets its own texts at once.
VectorSP StringVector::getValue(INDEX capacity) const {
    // Texts are copied at once: a shared text array read on one thread while its table's writer
    // decides on another whether it is still shared is a race the table lock does not cover.
    auto* copy = new StringVector(getType(), 0, std::max(capacity, size()));
    VectorSP holder(copy);
    // The copy was made with size 0 and room for at least all these texts, so the insert does not
    // reallocate.
    copy->texts_->insert(copy->texts_->end(), texts_->begin(), texts_->end());
    copy->containsNull_ = containsNull_;
    return holder;
}

void StringVector::reverse(INDEX start, INDEX len) {
    checkRange(start, len);
    Texts& texts = writable();
    std::reverse(texts.begin() + start, texts.begin() + start + len);
}

// Looks at the texts themselves, since containsNull_ speaks for the whole vector and may be out of
// date after nulls were overwritten.
bool StringVector::hasNull(INDEX start, INDEX len) const {
    checkRange(start, len);
    for (INDEX i = start; i < start + len; ++i)
        if ((*texts_)[i].empty()) return true;
    return false;
}

// Slots are counted by capacity, used or not. An inline text lives inside its slot; only the
// others add a buffer of their own. A shared array is counted in full by each vector that holds
// it.
long long StringVector::getAllocatedMemory() const {
    long long bytes = static_cast<long long>(sizeof(*this)) + static_cast<long long>(capacity()) * sizeof(HalcyraString);
    for (const HalcyraString& s : *texts_)
        if (!s.isInline()) bytes += static_cast<long long>(s.capacity()) + 1;
    return bytes;
}

bool StringVector::isNull(INDEX index) const {
    checkIndex(index);
    return (*texts_)[index].empty();
}

std::string StringVector::getString(INDEX index) const {
    checkIndex(index);
    return (*texts_)[index].str();
}

// Returns a reference into the array, valid until the array is changed or replaced, whereas
// getString returns a copy.
const HalcyraString& StringVector::getHalcyraString(INDEX index) const {
    checkIndex(index);
    return (*texts_)[index];
}

ConstantSP StringVector::get(INDEX index) const {
    checkIndex(index);
    return elements::makeText(getType(), (*texts_)[index].view());
}

// Gathers by position; a negative position or one past the end gives a null. In a vector of 3
// texts, positions 1, -1 and 9 yield text 1 and two nulls.
ConstantSP StringVector::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* result = new StringVector(getType(), 0, n);
    VectorSP holder(result);
    INDEX positions[Util::BUF_SIZE];
    const INDEX count = size();
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        // The positions may come back in the scratch buffer or from storage elsewhere, so they are
        // read through p.
        const INDEX* p = index->getIndexConst(done, m, positions);
        for (int k = 0; k < m; ++k) {
            const INDEX i = p[k];
            if (i >= 0 && i < count) {
                result->texts_->push_back((*texts_)[i]);
            } else {
                result->texts_->emplace_back();
                result->containsNull_ = true;
            }
        }
        done += m;
    }
    // The picked texts are not tested one by one; the flag is simply inherited and may be true
    // without a null among them.
    if (containsNull_) result->containsNull_ = true;
    return holder;
}

bool StringVector::isNull(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = (*texts_)[start + i].empty();
    return true;
}

bool StringVector::isValid(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = !(*texts_)[start + i].empty();
    return true;
}

bool StringVector::getString(INDEX start, int len, char** buf) const {
    getStringConst(start, len, buf);
    return true;
}

// No text is copied: the pointers lead into an array that other vectors may share, so they are for
// reading only and end with the next change to it.
char** StringVector::getStringConst(INDEX start, int len, char** buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = const_cast<char*>((*texts_)[start + i].c_str());
    return buf;
}

HalcyraString** StringVector::getStringConst(INDEX start, int len, HalcyraString** buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = const_cast<HalcyraString*>(&(*texts_)[start + i]);
    return buf;
}

// With insertIfNotThere a text missing from symBase is added to it; otherwise it is only looked up
// and symBase stays as it is.
const int* StringVector::getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase,
                                        bool insertIfNotThere) const {
    checkRange(start, len);
    if (symBase == nullptr) vectorerr::throwUnsupported("getSymbolConst", getType());
    for (int i = 0; i < len; ++i) {
        const std::string_view text = (*texts_)[start + i].view();
        buf[i] = insertIfNotThere ? symBase->insert(text) : symBase->find(text);
    }
    return buf;
}

void StringVector::setString(INDEX index, const std::string& val) {
    checkIndex(index);
    // The index has been checked by now, so a bad one throws before a shared array is copied for
    // nothing.
    writable()[index].assign(val.data(), val.size());
    if (val.empty()) containsNull_ = true;
}

void StringVector::setNull(INDEX index) {
    checkIndex(index);
    writable()[index].clear();
    containsNull_ = true;
}

bool StringVector::set(INDEX index, const ConstantSP& value) {
    if (index < 0 || index >= size()) return false;
    return fill(index, 1, value, 0);
}

bool StringVector::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    if (index < 0 || index >= size()) return false;
    return fill(index, 1, value, value->isScalar() ? 0 : valueIndex);
}

bool StringVector::set(const ConstantSP& index, const ConstantSP& value) {
    if (!index || !value) return false;
    if (index->isScalar()) return set(index->getIndex(), value);
    // Called only for its effect: the array belongs to this vector alone before fillPositions
    // starts to write.
    writable();
    return fillPositions(index, value);
}

bool StringVector::setString(INDEX start, int len, const std::string* buf) {
    if (start < 0 || len < 0 || start + len > size()) return false;
    Texts& texts = writable();
    for (int i = 0; i < len; ++i) {
        texts[start + i].assign(buf[i].data(), buf[i].size());
        if (buf[i].empty()) containsNull_ = true;
    }
    return true;
}

bool StringVector::setString(INDEX start, int len, char** buf) {
    if (start < 0 || len < 0 || start + len > size()) return false;
    Texts& texts = writable();
    for (int i = 0; i < len; ++i) {
        // A null pointer is stored as the empty text and so counts as a null.
        const char* text = buf[i] ? buf[i] : "";
        texts[start + i].assign(text, std::strlen(text));
        if (*text == 0) containsNull_ = true;
    }
    return true;
}

// A scalar is repeated over the whole vector; any other value must match its size.
bool StringVector::assign(const ConstantSP& value) {
    if (!value) return false;
    if (!value->isScalar() && value->size() != size()) return false;
    return fill(0, size(), value, 0);
}

// Numbers are refused and not turned into their printed form. VOID passes because it is read as
// nulls.
bool StringVector::holdsTexts(const ConstantSP& value) {
    const DATA_TYPE type = value->getType();
    return type == DT_VOID || type == DT_STRING || type == DT_SYMBOL || type == DT_BLOB;
}

// Passes n texts to sink as blocks of pointers. The pointers are good only during the call, as the
// next block reuses the buffer. Each false return comes before the first call of sink, so a
// refused value has delivered nothing.
template <class Sink>
bool StringVector::forEachText(const ConstantSP& value, INDEX offset, INDEX n, Sink&& sink) const {
    if (!value || n < 0 || !holdsTexts(value)) return false;
    if (value->isScalar() || value->getType() == DT_VOID) {
        // A VOID vector is nulls throughout; its printed form is no text of it.
        const bool null = value->getType() == DT_VOID || value->isNull();
        const HalcyraString text(null ? std::string() : value->getString());
        const HalcyraString* ptrs[Util::BUF_SIZE];
        // One text is pointed to from every slot in use, and the same block is sent again until n
        // is reached, so no more than BUF_SIZE slots are needed however large n is.
        std::fill(ptrs, ptrs + std::min<INDEX>(n, Util::BUF_SIZE), &text);
        for (INDEX done = 0; done < n;) {
            const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
            sink(ptrs, m);
            done += m;
        }
        return true;
    }
    // Summed in long long so that a large offset cannot wrap past the size test.
    if (!value->isArray() || offset < 0 || static_cast<long long>(offset) + n > value->size()) return false;
    HalcyraString* buf[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        HalcyraString** got = value->getStringConst(offset + done, m, buf);
        sink(const_cast<const HalcyraString**>(got), m);
        done += m;
    }
    return true;
}

bool StringVector::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (!value || len < 0 || !holdsTexts(value)) return false;
    // Appending from itself would grow the array that the text pointers lead into, so the range is
    // copied out first. A range outside the vector throws in getSubVector, while for another
    // source it gives false.
    if (value.get() == this) return append(getSubVector(start, len), 0, len);
    // If value is another vector sharing this array, this one moves to a copy here and value keeps
    // the old texts. The room reserved also means that push_back does not reallocate.
    makeRoom(static_cast<std::size_t>(len));
    Texts& own = *texts_;
    const std::size_t before = own.size();
    bool sawNull = false;
    const bool ok = forEachText(value, start, len, [&](const HalcyraString** texts, int m) {
        for (int k = 0; k < m; ++k) {
            own.push_back(*texts[k]);
            sawNull |= texts[k]->empty();
        }
    });
    if (!ok) {
        // Restores the old length; the capacity gained stays.
        own.resize(before);
        return false;
    }
    if (sawNull) containsNull_ = true;
    return true;
}

bool StringVector::appendString(const std::string* buf, int len) {
    if (len < 0) return false;
    makeRoom(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i) {
        texts_->emplace_back(buf[i].data(), buf[i].size());
        if (buf[i].empty()) containsNull_ = true;
    }
    return true;
}

// Each text ends at its first zero byte, and a null pointer is appended as a null text.
bool StringVector::appendString(const char** buf, int len) {
    if (len < 0) return false;
    makeRoom(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i) {
        const char* text = buf[i] ? buf[i] : "";
        texts_->emplace_back(text);
        if (*text == 0) containsNull_ = true;
    }
    return true;
}

bool StringVector::appendString(const std::string_view* buf, int len) {
    if (len < 0) return false;
    makeRoom(static_cast<std::size_t>(len));
    bool sawNull = false;
    for (int i = 0; i < len; ++i) {
        texts_->emplace_back(buf[i].data(), buf[i].size());
        sawNull |= buf[i].empty();
    }
    if (sawNull) containsNull_ = true;
    return true;
}

// buf must not point into this vector's own array, because makeRoom may move the texts away and
// insert does not accept a range of its own container.
bool StringVector::appendString(const HalcyraString* buf, int len) {
    if (len < 0) return false;
    makeRoom(static_cast<std::size_t>(len));
    texts_->insert(texts_->end(), buf, buf + len);  // one copy loop, no capacity test per text
    // The scan is skipped once the flag is up, since it could not change anything.
    if (!containsNull_) containsNull_ = std::any_of(buf, buf + len, [](const HalcyraString& s) { return s.empty(); });
    return true;
}

bool StringVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    if (start < 0 || len < 0 || static_cast<long long>(start) + len > size()) return false;
    // The range is copied out first because the writes could overtake the reads. With texts a, b,
    // c, d, filling 3 places from position 1 with those from position 0 gives a, a, b, c; done in
    // place, each write would feed the next read and leave a, a, a, a.
    if (value.get() == this) {
        // Tested here so that a bad range gives false; getSubVector would throw.
        if (valueOffset < 0 || static_cast<long long>(valueOffset) + len > size()) return false;
        return fill(start, len, getSubVector(valueOffset, len), 0);
    }
    INDEX at = start;
    bool sawNull = false;
    // Taken before the texts are read: a value that shares the array keeps the old one, so these
    // writes cannot alter what is being read.
    Texts& own = writable();
    const bool ok = forEachText(value, valueOffset, len, [&](const HalcyraString** texts, int m) {
        for (int k = 0; k < m; ++k, ++at) {
            own[at] = *texts[k];
            sawNull |= texts[k]->empty();
        }
    });
    if (sawNull) containsNull_ = true;
    return ok;
}

}  // namespace hcx
