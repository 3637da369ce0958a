// FastVector: storage, shape and the read side (elements, ranges, index lists, block reads).
#include <algorithm>
#include <limits>

#include "FastVectorImpl.h"

namespace hcx {

namespace {
// Reads as BOOL go through the char conversion with this marker instead of a scale.
constexpr int AS_BOOL = -2;
// Fills the scale argument when no decimal scale is asked for, so that one readAs signature serves
// plain and decimal getters.
constexpr int PLAIN = -1;
}  // namespace

// Builds a vector that owns `size` zeroed elements. data_, size_ and capacity_ start empty so that
// growTo allocates a first block and copies nothing. Asking for at least 1 gives even an empty
// vector storage: size 3 with capacity 0 asks for 3 and gets 16.
template <class T>
FastVector<T>::FastVector(DATA_TYPE type, INDEX size, INDEX capacity, int scale)
    : Vector(type, Util::getCategory(type)), data_(nullptr), size_(0), capacity_(0),
      scale_(isDecimalType(type) ? scale : 0) {
    setLeafObject(true);
    const long long cap = std::max<long long>(std::max(size, capacity), 1);
    if (!growTo(cap)) throw MemoryException();
    // Clears just the first `size` elements; the spare room behind them stays unset until
    // something writes it.
    if (size > 0) std::memset(static_cast<void*>(data_), 0, sizeof(T) * static_cast<std::size_t>(size));
    size_ = std::max(size, 0);
    // Zero bytes are the null of UUID, IPADDR and INT128, so the flag must not promise none.
    if (size_ > 0 && fastvec::isNullElement(data_[0], type)) containsNull_ = true;
}

// Takes over `data`, which ends up in myFree, so the block has to come from the matching
// allocator. The null flag is taken as passed, without a scan. getValue passes a null pointer with
// size 0 here and fills in the storage afterwards.
template <class T>
FastVector<T>::FastVector(DATA_TYPE type, INDEX size, INDEX capacity, T* data, bool containsNull, int scale)
    : Vector(type, Util::getCategory(type)), data_(data), size_(std::max(size, 0)),
      capacity_(std::max(size, capacity)), scale_(isDecimalType(type) ? scale : 0) {
    setLeafObject(true);
    containsNull_ = containsNull;
}

// Reads storage that belongs to something else, kept alive by borrowOwner_. The const_cast only
// fits the pointer to the member's type: code that writes elements has to call ownForWrite first.
// Capacity equals size, so a borrowed block never offers spare room to append into.
template <class T>
FastVector<T>::FastVector(DATA_TYPE type, INDEX size, const T* data, bool containsNull, std::shared_ptr<void> owner,
                          int scale)
    : Vector(type, Util::getCategory(type)), data_(const_cast<T*>(data)), size_(std::max(size, 0)),
      capacity_(std::max(size, 0)), scale_(isDecimalType(type) ? scale : 0), borrowOwner_(std::move(owner)) {
    setLeafObject(true);
    containsNull_ = containsNull;
    // Without an owner nothing would keep the block alive, and the vector would free it as its own.
    if (!borrowOwner_ || data_ == nullptr) throw RuntimeException("A borrowed vector needs its storage and an owner.");
}

// The borrow test comes first because a borrowed block must not reach myFree; dropping the
// borrowOwner_ member is all that it needs. A shared block loses one holder, and a block with no
// other holder on record is freed directly.
template <class T>
FastVector<T>::~FastVector() {
    if (borrowOwner_) return;
    if (SharedBlock* block = share_.load(std::memory_order_relaxed)) {
        releaseShare(block);
    } else {
        myFree(data_);
    }
}

template <class T>
void FastVector<T>::releaseShare(SharedBlock* block) {
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. With
    // two holders, the first call sees 2 and leaves the block, the second sees 1 and frees it. The
    // acquire-release order makes the other holders' accesses complete before the free.
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        myFree(block->data);
        delete block;
    }
}

// Returns the block with one holder already counted for the caller, who must store it in a
// vector's share_ or release it. The first call creates the block; later calls only raise the
// count.
template <class T>
typename FastVector<T>::SharedBlock* FastVector<T>::acquireShare() const {
    SharedBlock* block = share_.load(std::memory_order_acquire);
    if (block == nullptr) {
        // Two holders from the start: this vector and the caller's. Readers may share one vector
        // from several threads at once; the first to publish the block wins.
        auto* fresh = new SharedBlock{{2}, data_, capacity_};
        // When another thread was faster, the failed exchange loads that thread's block into
        // `block`, and the code below joins it.
        if (share_.compare_exchange_strong(block, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return fresh;
        }
        // Drops just the unused descriptor. data_ itself lives on in the block that won.
        delete fresh;
    }
    // Relaxed order is enough here: this vector is itself a counted holder, so the count cannot
    // fall to zero during the call.
    block->holders.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Gives `other` the same elements. `other` must be newly made, without a share or a borrow,
// because its data_ goes straight to myFree. Type and scale are not touched, so it must have been
// constructed with the same ones.
template <class T>
void FastVector<T>::shareStorageWith(FastVector& other) const {
    myFree(other.data_);
    other.size_ = size_;
    other.containsNull_ = containsNull_;
    // An exposed vector does not share its storage; `other` gets a separate copy instead. At least
    // one element is allocated, so an empty vector still has a block.
    if (exposed_) {
        other.data_ = static_cast<T*>(myAlloc(sizeof(T) * static_cast<std::size_t>(std::max<INDEX>(size_, 1))));
        if (other.data_ == nullptr) throw MemoryException();
        if (size_ > 0) std::memcpy(static_cast<void*>(other.data_), data_, sizeof(T) * static_cast<std::size_t>(size_));
        other.capacity_ = std::max<INDEX>(size_, 1);
        return;
    }
    other.data_ = data_;
    // Reports only the used part as capacity. With size 10 in a block of 16, the other vector sees
    // 10, and asking growTo for 11 makes it copy instead of writing into the shared tail.
    other.capacity_ = size_;
    if (borrowOwner_) {
        other.borrowOwner_ = borrowOwner_;
    } else {
        other.share_.store(acquireShare(), std::memory_order_release);
    }
}

// Gives this vector a block of its own and returns a holder for the old one. Call it only while
// the storage is shared or borrowed: a plainly owned block would be replaced without being freed.
// The caller keeps the result until its write is done, so input that points into the old storage
// stays readable.
template <class T>
std::shared_ptr<void> FastVector<T>::unshare(long long capacity) {
    SharedBlock* block = share_.load(std::memory_order_relaxed);
    // The acquire load pairs with the decrement in releaseShare, so accesses by holders that have
    // left come before any write made here.
    if (block != nullptr && block->holders.load(std::memory_order_acquire) == 1) {
        // The others are gone: the block is this vector's own again, as it is.
        capacity_ = block->capacity;
        share_.store(nullptr, std::memory_order_relaxed);
        delete block;
        return {};
    }
    // Unlike growTo, this adds no slack: size 10 gives 10 for a request of 0 and 25 for a request
    // of 25. It is never less than size_, because all elements are copied.
    long long target = std::max<long long>(std::max<long long>(capacity, size_), 1);
    target = std::min<long long>(target, std::numeric_limits<INDEX>::max());
    T* fresh = static_cast<T*>(myAlloc(sizeof(T) * static_cast<std::size_t>(target)));
    // Nothing has been changed up to this point, so a failed allocation leaves the vector as it
    // was.
    if (fresh == nullptr) throw MemoryException();
    if (size_ > 0) std::memcpy(static_cast<void*>(fresh), data_, sizeof(T) * static_cast<std::size_t>(size_));
    data_ = fresh;
    capacity_ = static_cast<INDEX>(target);
    if (block != nullptr) {
        share_.store(nullptr, std::memory_order_relaxed);
        // The pointer is null, but a shared_ptr built with a deleter runs it all the same. This
        // vector's count is therefore given up only when the last copy of the returned holder
        // goes.
        return std::shared_ptr<void>(static_cast<void*>(nullptr), [block](void*) { releaseShare(block); });
    }
    // Moving empties the member, so from here on the vector counts as the owner of its new block.
    return std::move(borrowOwner_);
}

// Names the storage form, not the logical type: a DATE held as int reports DT_INT, and a UUID
// reports DT_INT128. char storage has no branch and falls through to getType(), which keeps BOOL
// and CHAR apart.
template <class T>
DATA_TYPE FastVector<T>::getRawType() const {
    if constexpr (std::is_same_v<T, short>) return DT_SHORT;
    if constexpr (std::is_same_v<T, int>) return isDecimal() ? DT_DECIMAL32 : DT_INT;
    if constexpr (std::is_same_v<T, long long>) return isDecimal() ? DT_DECIMAL64 : DT_LONG;
    if constexpr (std::is_same_v<T, float>) return DT_FLOAT;
    if constexpr (std::is_same_v<T, double>) return DT_DOUBLE;
    if constexpr (std::is_same_v<T, __int128>) return DT_DECIMAL128;
    if constexpr (std::is_same_v<T, Guid>) {
        const DATA_TYPE t = getType();
        return (t == DT_POINT || t == DT_COMPLEX) ? t : DT_INT128;
    }
    return getType();
}

// Growth keeps one block; the old block stays valid until the copy is made.
template <class T>
bool FastVector<T>::growTo(long long capacity) {
    // A request that already fits returns without touching a share or a borrow, so success here
    // does not mean the storage may be written.
    if (capacity <= capacity_) return true;
    if (capacity > std::numeric_limits<INDEX>::max()) return false;
    // Grows by half plus 16 to keep repeated appends cheap: from capacity 100, a request for 101
    // gives 166, while a request for 500 gives 500. The sum is done in long long and then capped
    // at the largest INDEX.
    long long target = std::max<long long>(capacity, static_cast<long long>(capacity_) + capacity_ / 2 + 16);
    target = std::min<long long>(target, std::numeric_limits<INDEX>::max());
    T* fresh = static_cast<T*>(myAlloc(sizeof(T) * static_cast<std::size_t>(target)));
    if (fresh == nullptr) return false;
    if (size_ > 0) std::memcpy(static_cast<void*>(fresh), data_, sizeof(T) * static_cast<std::size_t>(size_));
    // Lets go of the old block in the way it was held. Pointers into it may dangle from here on,
    // which is why resize keeps the holder from ownForWrite across this call.
    if (borrowOwner_) {
        borrowOwner_.reset();
    } else if (SharedBlock* block = share_.load(std::memory_order_relaxed)) {
        share_.store(nullptr, std::memory_order_relaxed);
        releaseShare(block);
    } else {
        myFree(data_);
    }
    data_ = fresh;
    capacity_ = static_cast<INDEX>(target);
    return true;
}

template <class T>
bool FastVector<T>::resize(INDEX size) {
    if (size < 0) return false;
    // Shrinking writes nothing and may keep a borrow.
    if (size > size_) {
        auto keep = ownForWrite(size);
        if (!growTo(size)) return false;
        // New elements get the type's null, not zero bytes as in the sizing constructor, so the
        // null flag has to be set as well.
        std::fill(data_ + size_, data_ + size, fastvec::nullElement<T>(getType()));
        containsNull_ = true;
    }
    size_ = size;
    return true;
}

template <class T>
void FastVector<T>::clear() {
    size_ = 0;
    containsNull_ = false;
    // The next append writes into the storage: let go of a borrow now (nothing left to copy).
    auto keep = ownForWrite(0);
}

template <class T>
bool FastVector<T>::reserve(INDEX capacity) {
    return capacity <= capacity_ || growTo(capacity);
}

// The new vector holds `size` zeroed elements, which are not nulls for types whose null has other
// bytes. Scale carries over; the elements of this vector do not.
template <class T>
VectorSP FastVector<T>::getInstance(INDEX size) const {
    return VectorSP(new FastVector<T>(getType(), size, size, scale_));
}

// Always copies the range, unlike getValue, which can share.
template <class T>
VectorSP FastVector<T>::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    auto* copy = new FastVector<T>(getType(), 0, len, scale_);
    VectorSP holder(copy);
    if (len > 0) std::memcpy(static_cast<void*>(copy->data_), data_ + start, sizeof(T) * static_cast<std::size_t>(len));
    copy->size_ = len;
    // Taken from the whole vector, so it can be true although the copied range has no null. A true
    // flag means that nulls are possible, not that one exists.
    copy->containsNull_ = containsNull_;
    return holder;
}

// A value of its own at no cost until written: the storage is shared (see the header). A copy
// asked to have room for more is about to grow, and gets its own storage at once.
template <class T>
VectorSP FastVector<T>::getValue(INDEX capacity) const {
    if (capacity <= size_) {
        auto* copy = new FastVector<T>(getType(), 0, 0, static_cast<T*>(nullptr), false, scale_);
        VectorSP holder(copy);
        shareStorageWith(*copy);
        return holder;
    }
    auto* copy = new FastVector<T>(getType(), 0, capacity, scale_);
    VectorSP holder(copy);
    if (size_ > 0) std::memcpy(static_cast<void*>(copy->data_), data_, sizeof(T) * static_cast<std::size_t>(size_));
    copy->size_ = size_;
    copy->containsNull_ = containsNull_;
    return holder;
}

template <class T>
void FastVector<T>::reverse(INDEX start, INDEX len) {
    checkRange(start, len);
    // Has to run before data_ is read below, because it can move the elements to a new block.
    auto keep = ownForWrite();
    std::reverse(data_ + start, data_ + start + len);
}

// Looks at the elements themselves and not at containsNull_, so the answer is exact for the range.
// Binary elements are compared with a null derived from the type, since types of the same width
// can differ in their null.
template <class T>
bool FastVector<T>::hasNull(INDEX start, INDEX len) const {
    checkRange(start, len);
    if constexpr (fastvec::IS_BINARY<T>) {
        const T null = fastvec::nullElement<T>(getType());
        for (INDEX i = start; i < start + len; ++i)
            if (data_[i] == null) return true;
        return false;
    } else {
        return blockconv::anyNull(data_ + start, len);
    }
}

template <class T>
long long FastVector<T>::getAllocatedMemory() const {
    // Borrowed storage belongs to its owner and is left out of the count.
    if (borrowOwner_) return static_cast<long long>(sizeof(*this));
    return static_cast<long long>(sizeof(T)) * capacity_ + static_cast<long long>(sizeof(*this));
}

// ---- elements ----

template <class T>
bool FastVector<T>::isNull(INDEX index) const {
    checkIndex(index);
    return fastvec::isNullElement(data_[index], getType());
}

// A single element is read as a block of length one, so it converts just as the range reads do.
// The index is checked before anything is read.
#define HCX_FASTVECTOR_ELEMENT(RET, NAME, SCALE)          \
    template <class T>                                    \
    RET FastVector<T>::NAME(INDEX index) const {          \
        checkIndex(index);                                \
        RET v;                                            \
        readAs<RET>(index, 1, &v, SCALE, #NAME);          \
        return v;                                         \
    }
HCX_FASTVECTOR_ELEMENT(char, getBool, AS_BOOL)
HCX_FASTVECTOR_ELEMENT(char, getChar, PLAIN)
HCX_FASTVECTOR_ELEMENT(short, getShort, PLAIN)
HCX_FASTVECTOR_ELEMENT(int, getInt, PLAIN)
HCX_FASTVECTOR_ELEMENT(long long, getLong, PLAIN)
HCX_FASTVECTOR_ELEMENT(INDEX, getIndex, PLAIN)
HCX_FASTVECTOR_ELEMENT(float, getFloat, PLAIN)
HCX_FASTVECTOR_ELEMENT(double, getDouble, PLAIN)
#undef HCX_FASTVECTOR_ELEMENT

template <class T>
Guid FastVector<T>::getInt128(INDEX index) const {
    checkIndex(index);
    if constexpr (fastvec::IS_BINARY<T>) {
        return data_[index];
    } else {
        vectorerr::throwUnsupported("getInt128", getType());
    }
}

// Points into the vector's own storage, so the result is good only while that block stays in
// place; growth can replace it.
template <class T>
const unsigned char* FastVector<T>::getBinary(INDEX index) const {
    checkIndex(index);
    return reinterpret_cast<const unsigned char*>(data_ + index);
}

// `scale` is the scale wanted for the result, which may differ from the stored scale_.
template <class T>
int FastVector<T>::getDecimal32(INDEX index, int scale) const {
    checkIndex(index);
    int v;
    readAs<int>(index, 1, &v, scale, "getDecimal32");
    return v;
}

template <class T>
long long FastVector<T>::getDecimal64(INDEX index, int scale) const {
    checkIndex(index);
    long long v;
    readAs<long long>(index, 1, &v, scale, "getDecimal64");
    return v;
}

template <class T>
__int128 FastVector<T>::getDecimal128(INDEX index, int scale) const {
    checkIndex(index);
    __int128 v;
    readAs<__int128>(index, 1, &v, scale, "getDecimal128");
    return v;
}

template <class T>
ConstantSP FastVector<T>::get(INDEX index) const {
    checkIndex(index);
    return makeScalar(data_[index]);
}

// A scalar index picks one element and must be in range. Any other index gathers a new vector in
// chunks of BUF_SIZE, where positions out of range become null: with 3 elements, positions 2, 5,
// -1 give element 2, null, null.
template <class T>
ConstantSP FastVector<T>::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* result = new FastVector<T>(getType(), 0, n, scale_);
    VectorSP holder(result);
    INDEX positions[Util::BUF_SIZE];
    const T null = fastvec::nullElement<T>(getType());
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        // May return a pointer to the index vector's own data instead of filling `positions`, so
        // only `p` is read below.
        const INDEX* p = index->getIndexConst(done, m, positions);
        T* out = result->data_ + done;
        for (int k = 0; k < m; ++k) {
            const INDEX i = p[k];
            out[k] = (i >= 0 && i < size_) ? data_[i] : null;
        }
        done += m;
    }
    result->size_ = n;
    // The flag is worked out from the gathered values, because bad positions can add nulls that
    // this vector does not have.
    result->noteNulls(result->data_, n);
    return holder;
}

// ---- range reads ----

template <class T>
bool FastVector<T>::isNull(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = fastvec::isNullElement(data_[start + i], getType());
    return true;
}

template <class T>
bool FastVector<T>::isValid(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int i = 0; i < len; ++i) buf[i] = !fastvec::isNullElement(data_[start + i], getType());
    return true;
}

// Binary storage has no numeric reading: both forms return false and leave `buf` untouched. The
// range form checks its bounds first, while the index-list form hands the positions to gatherAs
// unchecked.
#define HCX_FASTVECTOR_RANGE(E, NAME, SCALE)                          \
    template <class T>                                                \
    bool FastVector<T>::NAME(INDEX start, int len, E* buf) const {    \
        if constexpr (fastvec::IS_BINARY<T>) return false;            \
        checkRange(start, len);                                       \
        readAs<E>(start, len, buf, SCALE, #NAME);                     \
        return true;                                                  \
    }                                                                 \
    template <class T>                                                \
    bool FastVector<T>::NAME(const INDEX* indices, int len, E* buf) const { \
        if constexpr (fastvec::IS_BINARY<T>) return false;            \
        gatherAs<E>(indices, len, buf, SCALE);                        \
        return true;                                                  \
    }
HCX_FASTVECTOR_RANGE(char, getBool, AS_BOOL)
HCX_FASTVECTOR_RANGE(char, getChar, PLAIN)
HCX_FASTVECTOR_RANGE(short, getShort, PLAIN)
HCX_FASTVECTOR_RANGE(int, getInt, PLAIN)
HCX_FASTVECTOR_RANGE(long long, getLong, PLAIN)
HCX_FASTVECTOR_RANGE(INDEX, getIndex, PLAIN)
HCX_FASTVECTOR_RANGE(float, getFloat, PLAIN)
HCX_FASTVECTOR_RANGE(double, getDouble, PLAIN)
#undef HCX_FASTVECTOR_RANGE

#define HCX_FASTVECTOR_DECIMAL_RANGE(E, NAME)                                  \
    template <class T>                                                         \
    bool FastVector<T>::NAME(INDEX start, int len, int scale, E* buf) const {  \
        if constexpr (fastvec::IS_BINARY<T>) decimalUnsupported(#NAME);        \
        checkRange(start, len);                                                \
        readAs<E>(start, len, buf, scale, #NAME);                              \
        return true;                                                           \
    }                                                                          \
    template <class T>                                                         \
    bool FastVector<T>::NAME(const INDEX* indices, int len, int scale, E* buf) const { \
        if constexpr (fastvec::IS_BINARY<T>) decimalUnsupported(#NAME);        \
        gatherAs<E>(indices, len, buf, scale);                                 \
        return true;                                                           \
    }
HCX_FASTVECTOR_DECIMAL_RANGE(int, getDecimal32)
HCX_FASTVECTOR_DECIMAL_RANGE(long long, getDecimal64)
HCX_FASTVECTOR_DECIMAL_RANGE(__int128, getDecimal128)
#undef HCX_FASTVECTOR_DECIMAL_RANGE

template <class T>
bool FastVector<T>::isNull(const INDEX* indices, int len, char* buf) const {
    for (int k = 0; k < len; ++k) {
        const INDEX i = indices[k];
        // A position outside the vector counts as null, in line with get() on an index vector.
        buf[k] = (i < 0 || i >= size_) ? 1 : fastvec::isNullElement(data_[i], getType());
    }
    return true;
}

template <class T>
bool FastVector<T>::isValid(const INDEX* indices, int len, char* buf) const {
    for (int k = 0; k < len; ++k) {
        const INDEX i = indices[k];
        // The exact opposite of isNull for the same position, so one outside the vector is not
        // valid.
        buf[k] = (i < 0 || i >= size_) ? 0 : !fastvec::isNullElement(data_[i], getType());
    }
    return true;
}

template <class T>
bool FastVector<T>::getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const {
    // Raw bytes are copied without conversion, so the caller's unit must match the element width,
    // for example 4 for int storage. A mismatch returns false before the range is looked at.
    if (unitLength != static_cast<int>(sizeof(T))) return false;
    checkRange(start, len);
    std::memcpy(buf, data_ + start, sizeof(T) * static_cast<std::size_t>(len));
    return true;
}

template <class T>
bool FastVector<T>::getBinary(const INDEX* indices, int len, int unitLength, unsigned char* buf) const {
    if (unitLength != static_cast<int>(sizeof(T))) return false;
    const T null = fastvec::nullElement<T>(getType());
    for (int k = 0; k < len; ++k) {
        const INDEX i = indices[k];
        // Positions outside the vector write the bytes of the type's null, so each of the `len`
        // slots in `buf` is filled.
        const T& v = (i >= 0 && i < size_) ? data_[i] : null;
        std::memcpy(buf + sizeof(T) * static_cast<std::size_t>(k), &v, sizeof(T));
    }
    return true;
}

// ---- block reads: own storage when it holds the requested width and meaning ----

#define HCX_FASTVECTOR_CONST(E, NAME, DIRECT, SCALE)                        \
    template <class T>                                                      \
    const E* FastVector<T>::NAME(INDEX start, int len, E* buf) const {      \
        checkRange(start, len);                                             \
        if constexpr (std::is_same_v<T, E>) {                               \
            if (DIRECT) return reinterpret_cast<const E*>(data_ + start);   \
        }                                                                   \
        readAs<E>(start, len, buf, SCALE, #NAME);                           \
        return buf;                                                         \
    }
// The third argument says when stored values can be handed out as they are. Decimals cannot be
// read as plain ints: 3.14 at scale 2 is stored as 314. A CHAR read as BOOL needs converting too,
// while a BOOL read as CHAR does not. Callers must use the returned pointer, since `buf` stays
// unfilled on the direct path.
HCX_FASTVECTOR_CONST(char, getBoolConst, getType() == DT_BOOL, AS_BOOL)
HCX_FASTVECTOR_CONST(char, getCharConst, true, PLAIN)
HCX_FASTVECTOR_CONST(short, getShortConst, true, PLAIN)
HCX_FASTVECTOR_CONST(int, getIntConst, !isDecimal(), PLAIN)
HCX_FASTVECTOR_CONST(long long, getLongConst, !isDecimal(), PLAIN)
HCX_FASTVECTOR_CONST(INDEX, getIndexConst, !isDecimal(), PLAIN)
HCX_FASTVECTOR_CONST(float, getFloatConst, true, PLAIN)
HCX_FASTVECTOR_CONST(double, getDoubleConst, true, PLAIN)
#undef HCX_FASTVECTOR_CONST

#define HCX_FASTVECTOR_DECIMAL_CONST(E, NAME)                                          \
    template <class T>                                                                 \
    const E* FastVector<T>::NAME(INDEX start, int len, int scale, E* buf) const {      \
        if constexpr (fastvec::IS_BINARY<T>) decimalUnsupported(#NAME);                \
        checkRange(start, len);                                                        \
        if constexpr (std::is_same_v<T, E>) {                                          \
            if (isDecimal() && scale == scale_) return data_ + start;                  \
        }                                                                              \
        readAs<E>(start, len, buf, scale, #NAME);                                      \
        return buf;                                                                    \
    }
HCX_FASTVECTOR_DECIMAL_CONST(int, getDecimal32Const)
HCX_FASTVECTOR_DECIMAL_CONST(long long, getDecimal64Const)
HCX_FASTVECTOR_DECIMAL_CONST(__int128, getDecimal128Const)
#undef HCX_FASTVECTOR_DECIMAL_CONST

template <class T>
const unsigned char* FastVector<T>::getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const {
    // Throws where getBinary returns false, because a returned pointer leaves no room for a
    // failure result. `buf` is never filled, as matching storage can be pointed at directly.
    if (unitLength != static_cast<int>(sizeof(T))) vectorerr::throwUnsupported("getBinaryConst", getType());
    checkRange(start, len);
    return reinterpret_cast<const unsigned char*>(data_ + start);
}

// ---- writable buffers ----

#define HCX_FASTVECTOR_BUFFER(E, NAME, DIRECT)                          \
    template <class T>                                                  \
    E* FastVector<T>::NAME(INDEX start, int len, E* buf) const {        \
        if constexpr (std::is_same_v<T, E>) {                           \
            if ((DIRECT) && start >= 0 && len >= 0 && start + len <= size_) { \
                ownForWriteConst();                                     \
                return reinterpret_cast<E*>(data_ + start);             \
            }                                                           \
        }                                                               \
        return buf;                                                     \
    }
// Hands out the vector's own storage when width and meaning match and the range lies inside;
// otherwise the caller gets `buf` back, and what it writes there is not yet in the vector. CHAR is
// stricter than in getCharConst: a BOOL vector returns `buf`, so arbitrary chars are not written
// into it directly. ownForWriteConst runs before data_ is read, since it can replace the block.
HCX_FASTVECTOR_BUFFER(char, getBoolBuffer, getType() == DT_BOOL)
HCX_FASTVECTOR_BUFFER(char, getCharBuffer, getType() == DT_CHAR)
HCX_FASTVECTOR_BUFFER(short, getShortBuffer, true)
HCX_FASTVECTOR_BUFFER(int, getIntBuffer, !isDecimal())
HCX_FASTVECTOR_BUFFER(long long, getLongBuffer, !isDecimal())
HCX_FASTVECTOR_BUFFER(INDEX, getIndexBuffer, !isDecimal())
HCX_FASTVECTOR_BUFFER(float, getFloatBuffer, true)
HCX_FASTVECTOR_BUFFER(double, getDoubleBuffer, true)
#undef HCX_FASTVECTOR_BUFFER

#define HCX_FASTVECTOR_DECIMAL_BUFFER(E, NAME)                                       \
    template <class T>                                                               \
    E* FastVector<T>::NAME(INDEX start, int len, int scale, E* buf) const {          \
        if constexpr (std::is_same_v<T, E>) {                                        \
            if (isDecimal() && scale == scale_ && start >= 0 && len >= 0 && start + len <= size_) { \
                ownForWriteConst();                                                  \
                return data_ + start;                                                \
            }                                                                        \
        }                                                                            \
        return buf;                                                                  \
    }
HCX_FASTVECTOR_DECIMAL_BUFFER(int, getDecimal32Buffer)
HCX_FASTVECTOR_DECIMAL_BUFFER(long long, getDecimal64Buffer)
HCX_FASTVECTOR_DECIMAL_BUFFER(__int128, getDecimal128Buffer)
#undef HCX_FASTVECTOR_DECIMAL_BUFFER

template <class T>
unsigned char* FastVector<T>::getBinaryBuffer(INDEX start, int len, int unitLength, unsigned char* buf) const {
    // A wrong width or range is no error here; the caller simply gets its own buffer back.
    if (unitLength == static_cast<int>(sizeof(T)) && start >= 0 && len >= 0 && start + len <= size_) {
        ownForWriteConst();
        return reinterpret_cast<unsigned char*>(data_ + start);
    }
    return buf;
}

// Stays below all member definitions, because an explicit instantiation covers only the members
// defined before it.
HCX_INSTANTIATE_FAST_VECTORS

}  // namespace hcx
