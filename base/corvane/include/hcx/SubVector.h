// hcx::SubVector: a window onto elements [offset, offset + length) of a source vector. Reads go
// to the source; writes too when the window is mutable, else they raise "Immutable sub vector
// doesn't support method <name>". Its size is fixed; getValue() copies the window out.
#pragma once

#include "hcx/Vector.h"

namespace hcx {

// Presents a slice of another vector as a vector of its own while storing no elements, only a
// source pointer, an offset, a length and a write flag. A single-element read turns its window
// position into a source position through at() and forwards the call, so a later write to the
// source shows through the window. Questions about type, unit length and symbol base are also
// answered by the source, while size and capacity come from the window's own length.
class SubVector : public Vector {
public:
    // offset and length count elements of source, and the window is read-only unless mutableView
    // is passed as true. With offset 10 and length 5, window positions 0 to 4 stand for source
    // positions 10 to 14.
    SubVector(const VectorSP& source, INDEX offset, INDEX length, bool mutableView = false);
    ~SubVector() override = default;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Vector::append;
    using Constant::get;
    using Constant::set;

    // Hands out the whole source, not the window: window element i sits at position getOffset() +
    // i in it.
    const VectorSP& getSource() const { return source_; }
    INDEX getOffset() const { return offset_; }
    // reset takes only an offset and a length, so write access is asked for at construction.
    bool isMutable() const { return mutable_; }
    // Moves the window over the same source.
    void reset(INDEX offset, INDEX length);

    DATA_TYPE getRawType() const override { return source_->getRawType(); }
    int getExtraParamForType() const override { return source_->getExtraParamForType(); }
    // Symbol codes read through the window are the source's codes, so they have meaning only
    // against this same base.
    SymbolBaseSP getSymbolBase() const override { return source_->getSymbolBase(); }
    INDEX size() const override { return length_; }
    // Equal to size(), so code that looks for spare room before appending finds none.
    INDEX capacity() const override { return length_; }
    // Refuses every size, even the current one, and leaves the window as it is.
    bool resize(INDEX size) override { return false; }
    void clear() override;
    // Allocates nothing and only tells whether the request already fits: for a window of 5,
    // reserve(5) succeeds and reserve(6) fails.
    bool reserve(INDEX capacity) override { return capacity <= length_; }
    int getUnitLength() const override { return source_->getUnitLength(); }
    // The new vector is made by the source, so it is not a window, and its size comes from the
    // argument rather than from length_.
    VectorSP getInstance(INDEX size) const override { return source_->getInstance(size); }
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override;
    bool hasNull(INDEX start, INDEX len) const override;

    // This and the single-element reads below must pass index through at() first; the bare index
    // would count from the start of the source. With offset 10, getInt(2) reads source element 12.
    bool isNull(INDEX index) const override { return source_->isNull(at(index)); }
    char getBool(INDEX index) const override { return source_->getBool(at(index)); }
    char getChar(INDEX index) const override { return source_->getChar(at(index)); }
    short getShort(INDEX index) const override { return source_->getShort(at(index)); }
    int getInt(INDEX index) const override { return source_->getInt(at(index)); }
    long long getLong(INDEX index) const override { return source_->getLong(at(index)); }
    INDEX getIndex(INDEX index) const override { return source_->getIndex(at(index)); }
    float getFloat(INDEX index) const override { return source_->getFloat(at(index)); }
    double getDouble(INDEX index) const override { return source_->getDouble(at(index)); }
    std::string getString(INDEX index) const override { return source_->getString(at(index)); }
    Guid getInt128(INDEX index) const override { return source_->getInt128(at(index)); }
    // The pointer comes straight from the source, so how long it stays valid is decided there, not
    // by the window.
    const unsigned char* getBinary(INDEX index) const override { return source_->getBinary(at(index)); }
    // Only the position is translated for decimals; the requested scale goes to the source
    // unchanged.
    int getDecimal32(INDEX index, int scale) const override { return source_->getDecimal32(at(index), scale); }
    long long getDecimal64(INDEX index, int scale) const override { return source_->getDecimal64(at(index), scale); }
    __int128 getDecimal128(INDEX index, int scale) const override { return source_->getDecimal128(at(index), scale); }
    ConstantSP get(INDEX index) const override { return source_->get(at(index)); }
    // The elements at window positions, gathered from the source; a position outside the window
    // gives a null.
    ConstantSP get(const ConstantSP& index) const override;

    // In the block reads start is a window position, as index is above, and buf is supplied by the
    // caller.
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
    bool getString(INDEX start, int len, char** buf) const override;
    bool getBinary(INDEX start, int len, int unitLength, unsigned char* buf) const override;
    bool getDecimal32(INDEX start, int len, int scale, int* buf) const override;
    bool getDecimal64(INDEX start, int len, int scale, long long* buf) const override;
    bool getDecimal128(INDEX start, int len, int scale, __int128* buf) const override;

    // For the Const reads the result is the returned pointer, which need not be buf, so callers
    // should read through it.
    const char* getBoolConst(INDEX start, int len, char* buf) const override;
    const char* getCharConst(INDEX start, int len, char* buf) const override;
    const short* getShortConst(INDEX start, int len, short* buf) const override;
    const int* getIntConst(INDEX start, int len, int* buf) const override;
    const long long* getLongConst(INDEX start, int len, long long* buf) const override;
    const INDEX* getIndexConst(INDEX start, int len, INDEX* buf) const override;
    const float* getFloatConst(INDEX start, int len, float* buf) const override;
    const double* getDoubleConst(INDEX start, int len, double* buf) const override;
    const int* getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const override;
    char** getStringConst(INDEX start, int len, char** buf) const override;
    HalcyraString** getStringConst(INDEX start, int len, HalcyraString** buf) const override;
    const unsigned char* getBinaryConst(INDEX start, int len, int unitLength, unsigned char* buf) const override;
    const int* getDecimal32Const(INDEX start, int len, int scale, int* buf) const override;
    const long long* getDecimal64Const(INDEX start, int len, int scale, long long* buf) const override;
    const __int128* getDecimal128Const(INDEX start, int len, int scale, __int128* buf) const override;

    // ---- writes: mutable windows only ----
    void setBool(INDEX index, char val) override;
    // The void setters have no result to report a refusal, so on a read-only window the caller
    // learns of it through the exception.
    void setChar(INDEX index, char val) override;
    void setShort(INDEX index, short val) override;
    void setInt(INDEX index, int val) override;
    void setLong(INDEX index, long long val) override;
    void setIndex(INDEX index, INDEX val) override;
    void setFloat(INDEX index, float val) override;
    void setDouble(INDEX index, double val) override;
    void setString(INDEX index, const std::string& val) override;
    void setBinary(INDEX index, int unitLength, const unsigned char* val) override;
    void setNull(INDEX index) override;
    bool setDecimal32(INDEX index, int scale, int val) override;
    bool setDecimal64(INDEX index, int scale, long long val) override;
    bool setDecimal128(INDEX index, int scale, __int128 val) override;
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    bool setBool(INDEX start, int len, const char* buf) override;
    bool setChar(INDEX start, int len, const char* buf) override;
    bool setShort(INDEX start, int len, const short* buf) override;
    bool setInt(INDEX start, int len, const int* buf) override;
    bool setLong(INDEX start, int len, const long long* buf) override;
    bool setIndex(INDEX start, int len, const INDEX* buf) override;
    bool setFloat(INDEX start, int len, const float* buf) override;
    bool setDouble(INDEX start, int len, const double* buf) override;
    bool setString(INDEX start, int len, const std::string* buf) override;
    bool setString(INDEX start, int len, char** buf) override;
    bool setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) override;
    bool setDecimal32(INDEX start, int len, int scale, const int* buf) override;
    bool setDecimal64(INDEX start, int len, int scale, const long long* buf) override;
    bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) override;
    // start and len refer to the window, whereas valueOffset refers to value.
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

    // A window never grows.
    bool append(const ConstantSP& value, INDEX start, INDEX len) override { return false; }

private:
    // Maps a window position to a source position for one element.
    INDEX at(INDEX index) const;
    // The counterpart of at() for a run of elements; len is long long, wider than the int length
    // of the block reads.
    INDEX from(INDEX start, long long len) const;
    void requireMutable(const char* method) const;

    // The inline readers dereference this without a null test, so it must be set before any of
    // them runs.
    VectorSP source_;
    INDEX offset_;
    // Serves as size, as capacity and as the limit reserve() checks against.
    INDEX length_;
    // Governs writes made through this window only; whoever holds the source can still change it
    // directly, and the window then reads the new values.
    bool mutable_;
};

}  // namespace hcx
