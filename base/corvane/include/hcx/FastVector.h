// hcx::FastVector<T>: the vector of every fixed-width type, one contiguous block of T.
//
//   T = char       BOOL, CHAR                 T = float     FLOAT
//   T = short      SHORT                      T = double    DOUBLE
//   T = int        INT, DATE, MONTH, TIME, MINUTE, SECOND, DATETIME, DATEHOUR, DECIMAL32
//   T = long long  LONG, TIMESTAMP, NANOTIME, NANOTIMESTAMP, DECIMAL64
//   T = Guid       UUID, IPADDR, INT128, POINT, COMPLEX (16 raw bytes)
//   T = __int128   DECIMAL128
//
// Block reads return a pointer into the storage when it holds the requested width and meaning
// (a DATE vector serves getIntConst and getLongConst; a DECIMAL32 vector serves
// getDecimal32Const of its own scale), and otherwise convert into the caller's buffer: widening
// maps the null of one width to the null of the other, decimals are scaled, and a BOOL vector
// reads as INT. The storage is the caller's own (adopted, from myAlloc) or allocated here with
// myAlloc; it is released with myFree.
//
// Borrowed storage belongs to someone else (a NumPy array, say) and is kept alive by an owner
// handle, released when the last vector holding it goes. Reads use it in place; every write,
// growth or hand-out of a writable pointer first copies it into own storage and drops the borrow
// (copy on write), so the engine never writes, grows or frees memory it does not own.
//
// getValue() does not copy either: the new vector shares the storage (own or borrowed), and the
// first write to any of the vectors sharing it gives that one a copy of its own first, so a value
// never sees another's writes. The last vector left on a shared block takes it back without a
// copy. A vector whose storage is written from outside the engine (exposeStorage) never shares it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "hcx/Vector.h"

namespace hcx {

template <class T>
class FastVector : public Vector {
public:
    // `size` zero elements with room for max(size, capacity). `scale` is the decimal scale.
    FastVector(DATA_TYPE type, INDEX size, INDEX capacity, int scale = 0);
    // Adopts `data` (myAlloc storage with room for `capacity` elements, `size` of them set).
    FastVector(DATA_TYPE type, INDEX size, INDEX capacity, T* data, bool containsNull, int scale = 0);
    // Borrows `data` (`size` elements, never written or freed here) while `owner` keeps it alive.
    FastVector(DATA_TYPE type, INDEX size, const T* data, bool containsNull, std::shared_ptr<void> owner,
               int scale = 0);
    ~FastVector() override;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Vector::append;
    using Constant::get;
    using Constant::set;

    // Writable storage (a borrowed or shared block is copied first).
    T* data() const {
        ownForWriteConst();
        return data_;
    }
    // The storage read in place (it may be borrowed or shared: never write through it).
    const T* storage() const { return data_; }
    // True while the storage is borrowed.
    bool isBorrowed() const { return static_cast<bool>(borrowOwner_); }
    // True while other vectors may read the same storage (a write then copies it first).
    bool sharesStorage() const { return borrowOwner_ || share_.load(std::memory_order_acquire) != nullptr; }
    // The storage is about to be written through a pointer held outside the engine (a NumPy view
    // of it): it becomes this vector's own, and getValue() copies it from now on.
    void exposeStorage() {
        ownForWriteConst();
        exposed_ = true;
    }

    // ---- header and shape ----
    DATA_TYPE getRawType() const override;
    int getExtraParamForType() const override { return scale_; }
    INDEX size() const override { return size_; }
    INDEX capacity() const override { return capacity_; }
    bool resize(INDEX size) override;
    void clear() override;
    bool reserve(INDEX capacity) override;
    int getUnitLength() const override { return static_cast<int>(sizeof(T)); }
    bool isFastMode() const override { return true; }
    void* getDataArray() const override {
        ownForWriteConst();
        return data_;
    }
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override;
    bool hasNull(INDEX start, INDEX len) const override;
    long long getAllocatedMemory() const override;

    // ---- elements ----
    bool isNull(INDEX index) const override;
    char getBool(INDEX index) const override;
    char getChar(INDEX index) const override;
    short getShort(INDEX index) const override;
    int getInt(INDEX index) const override;
    long long getLong(INDEX index) const override;
    INDEX getIndex(INDEX index) const override;
    float getFloat(INDEX index) const override;
    double getDouble(INDEX index) const override;
    std::string getString(INDEX index) const override;
    Guid getInt128(INDEX index) const override;
    const unsigned char* getBinary(INDEX index) const override;
    int getDecimal32(INDEX index, int scale) const override;
    long long getDecimal64(INDEX index, int scale) const override;
    __int128 getDecimal128(INDEX index, int scale) const override;
    ConstantSP get(INDEX index) const override;
    ConstantSP get(const ConstantSP& index) const override;

    // ---- range reads ----
    bool isNull(INDEX start, int len, char* buf) const override;
    bool isValid(INDEX start, int len, char* buf) const override;
    bool getBool(INDEX start, int len, char* buf) const override;
    bool getChar(INDEX start, int len, char* buf) const override;
    bool getShort(INDEX start, int len, short* buf) const override;
    bool getInt(INDEX start, int len, int* buf) const override;
    bool getLong(INDEX start, int len, long long* buf) const override;
    bool getIndex(INDEX start, int len, INDEX* buf) const override;
    bool getFloat(INDEX start, int len, float* buf) const override;
    bool getDouble(INDEX start, int len, double* buf) const override;
    bool getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const override;
    bool getDecimal32(INDEX start, int len, int scale, int* buf) const override;
    bool getDecimal64(INDEX start, int len, int scale, long long* buf) const override;
    bool getDecimal128(INDEX start, int len, int scale, __int128* buf) const override;

    // ---- index-list reads: an index outside the vector reads as null ----
    bool isNull(const INDEX* indices, int len, char* buf) const override;
    bool isValid(const INDEX* indices, int len, char* buf) const override;
    bool getBool(const INDEX* indices, int len, char* buf) const override;
    bool getChar(const INDEX* indices, int len, char* buf) const override;
    bool getShort(const INDEX* indices, int len, short* buf) const override;
    bool getInt(const INDEX* indices, int len, int* buf) const override;
    bool getLong(const INDEX* indices, int len, long long* buf) const override;
    bool getIndex(const INDEX* indices, int len, INDEX* buf) const override;
    bool getFloat(const INDEX* indices, int len, float* buf) const override;
    bool getDouble(const INDEX* indices, int len, double* buf) const override;
    bool getBinary(const INDEX* indices, int len, int unitLength, unsigned char* buf) const override;
    bool getDecimal32(const INDEX* indices, int len, int scale, int* buf) const override;
    bool getDecimal64(const INDEX* indices, int len, int scale, long long* buf) const override;
    bool getDecimal128(const INDEX* indices, int len, int scale, __int128* buf) const override;

    // ---- block reads ----
    const char* getBoolConst(INDEX start, int len, char* buf) const override;
    const char* getCharConst(INDEX start, int len, char* buf) const override;
    const short* getShortConst(INDEX start, int len, short* buf) const override;
    const int* getIntConst(INDEX start, int len, int* buf) const override;
    const long long* getLongConst(INDEX start, int len, long long* buf) const override;
    const INDEX* getIndexConst(INDEX start, int len, INDEX* buf) const override;
    const float* getFloatConst(INDEX start, int len, float* buf) const override;
    const double* getDoubleConst(INDEX start, int len, double* buf) const override;
    const unsigned char* getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const override;
    const int* getDecimal32Const(INDEX start, int len, int scale, int* buf) const override;
    const long long* getDecimal64Const(INDEX start, int len, int scale, long long* buf) const override;
    const __int128* getDecimal128Const(INDEX start, int len, int scale, __int128* buf) const override;

    // ---- writable buffers: own storage when it holds the width, else buf (write back with set…) ----
    char* getBoolBuffer(INDEX start, int len, char* buf) const override;
    char* getCharBuffer(INDEX start, int len, char* buf) const override;
    short* getShortBuffer(INDEX start, int len, short* buf) const override;
    int* getIntBuffer(INDEX start, int len, int* buf) const override;
    long long* getLongBuffer(INDEX start, int len, long long* buf) const override;
    INDEX* getIndexBuffer(INDEX start, int len, INDEX* buf) const override;
    float* getFloatBuffer(INDEX start, int len, float* buf) const override;
    double* getDoubleBuffer(INDEX start, int len, double* buf) const override;
    unsigned char* getBinaryBuffer(INDEX start, int len, int unitLength, unsigned char* buf) const override;
    int* getDecimal32Buffer(INDEX start, int len, int scale, int* buf) const override;
    long long* getDecimal64Buffer(INDEX start, int len, int scale, long long* buf) const override;
    __int128* getDecimal128Buffer(INDEX start, int len, int scale, __int128* buf) const override;

    // ---- writes ----
    void setBool(INDEX index, char val) override;
    void setChar(INDEX index, char val) override;
    void setShort(INDEX index, short val) override;
    void setInt(INDEX index, int val) override;
    void setLong(INDEX index, long long val) override;
    void setIndex(INDEX index, INDEX val) override;
    void setFloat(INDEX index, float val) override;
    void setDouble(INDEX index, double val) override;
    void setBinary(INDEX index, int unitLength, const unsigned char* val) override;
    void setNull(INDEX index) override;
    bool setDecimal32(INDEX index, int scale, int val) override;
    bool setDecimal64(INDEX index, int scale, long long val) override;
    bool setDecimal128(INDEX index, int scale, __int128 val) override;
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    bool set(const ConstantSP& index, const ConstantSP& value) override;
    bool assign(const ConstantSP& value) override;
    void nullFill(const ConstantSP& val) override;

    bool setBool(INDEX start, int len, const char* buf) override;
    bool setChar(INDEX start, int len, const char* buf) override;
    bool setShort(INDEX start, int len, const short* buf) override;
    bool setInt(INDEX start, int len, const int* buf) override;
    bool setLong(INDEX start, int len, const long long* buf) override;
    bool setIndex(INDEX start, int len, const INDEX* buf) override;
    bool setFloat(INDEX start, int len, const float* buf) override;
    bool setDouble(INDEX start, int len, const double* buf) override;
    bool setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) override;
    bool setDecimal32(INDEX start, int len, int scale, const int* buf) override;
    bool setDecimal64(INDEX start, int len, int scale, const long long* buf) override;
    bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) override;

    // ---- appends ----
    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool appendBool(const char* buf, int len) override;
    bool appendChar(const char* buf, int len) override;
    bool appendShort(const short* buf, int len) override;
    bool appendInt(const int* buf, int len) override;
    bool appendLong(const long long* buf, int len) override;
    bool appendIndex(const INDEX* buf, int len) override;
    bool appendFloat(const float* buf, int len) override;
    bool appendDouble(const double* buf, int len) override;
    bool appendGuid(const Guid* buf, int len) override;
    bool appendDecimal32(const int* buf, int len, int scale) override;
    bool appendDecimal64(const long long* buf, int len, int scale) override;
    bool appendDecimal128(const __int128* buf, int len, int scale) override;
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

protected:
    // Own storage shared by getValue(): how many vectors hold the block, which the last one frees.
    struct SharedBlock {
        std::atomic<long> holders;
        T* data;
        INDEX capacity;
    };

    // Every writing member starts here. A borrowed or shared block is copied into own storage
    // with room for `capacity` elements (a shared block this vector alone still holds is taken
    // back as it is); the returned handle keeps the old block alive until the writing call
    // returns, since the call's own arguments may point into it.
    [[nodiscard]] std::shared_ptr<void> ownForWrite(long long capacity = 0) {
        if (!borrowOwner_ && share_.load(std::memory_order_relaxed) == nullptr) [[likely]]
            return {};
        return unshare(capacity);
    }
    // For const members that hand out a writable pointer.
    void ownForWriteConst() const {
        if (borrowOwner_ || share_.load(std::memory_order_relaxed) != nullptr) [[unlikely]]
            static_cast<void>(const_cast<FastVector*>(this)->unshare(0));
    }
    std::shared_ptr<void> unshare(long long capacity);
    // Makes `other` (a new vector of the same type, holding no storage of its own yet) a second
    // holder of this vector's storage, or of a copy of it when this one is exposed.
    void shareStorageWith(FastVector& other) const;
    // This vector's block as a shared one, with one more holder counted for the caller.
    SharedBlock* acquireShare() const;
    static void releaseShare(SharedBlock* block);
    bool isDecimal() const { return isDecimalType(getType()); }
    int decimalScale() const { return isDecimal() ? scale_ : -1; }
    void checkIndex(INDEX index) const;
    void checkRange(INDEX start, long long len) const;
    bool growTo(long long capacity);
    // Reads `n` elements of another width into `out`, converting; throws when it cannot.
    template <class E>
    void readAs(INDEX start, int n, E* out, int outScale, const char* operation) const;
    template <class E>
    void gatherAs(const INDEX* indices, int n, E* out, int outScale) const;
    // Converts `n` values of another width (decimals when inScale >= 0) into `out`; false when
    // they cannot be stored.
    template <class E>
    bool convertIn(const E* in, int n, int inScale, T* out) const;
    template <class E>
    bool writeFrom(INDEX start, int n, const E* in, int inScale);
    template <class E>
    bool appendFrom(const E* in, int n, int inScale);
    // Reads elements [offset, offset + n) of a vector, or a scalar n times, into `out`.
    bool readConstant(const ConstantSP& value, INDEX offset, INDEX n, T* out) const;
    bool acceptsType(const ConstantSP& value) const;
    void noteNulls(const T* p, long long n);
    ConstantSP makeScalar(const T& v) const;

    T* data_;
    INDEX size_;
    INDEX capacity_;
    int scale_;
    // Set while data_ is borrowed: the handle that keeps it alive.
    std::shared_ptr<void> borrowOwner_;
    // Set while data_ is own storage shared with other vectors (never with a borrow).
    mutable std::atomic<SharedBlock*> share_{nullptr};
    bool exposed_ = false;
};

typedef FastVector<char> FastBoolVector;
typedef FastVector<short> FastShortVector;
typedef FastVector<int> FastIntVector;
typedef FastVector<long long> FastLongVector;
typedef FastVector<float> FastFloatVector;
typedef FastVector<double> FastDoubleVector;
typedef FastVector<Guid> FastGuidVector;
typedef FastVector<__int128> FastDecimal128Vector;

}  // namespace hcx
