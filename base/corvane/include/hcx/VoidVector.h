// hcx::VoidVector: a vector of type VOID, what a list of nothing but missing values (or no values)
// becomes before any value gives it a type. Every element is null; it stores only its length.
// It takes nulls (null scalars, VOID vectors) and refuses every other value.
#pragma once

#include "hcx/Vector.h"

namespace hcx {

class VoidVector : public Vector {
public:
    VoidVector(INDEX size, INDEX capacity);
    ~VoidVector() override = default;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Constant::get;
    using Constant::set;

    DATA_TYPE getRawType() const override { return DT_VOID; }
    INDEX size() const override { return size_; }
    INDEX capacity() const override { return capacity_; }
    bool resize(INDEX size) override;
    void clear() override { size_ = 0; containsNull_ = false; }
    bool reserve(INDEX capacity) override;
    int getUnitLength() const override { return 0; }
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override { checkRange(start, len); }
    bool hasNull(INDEX start, INDEX len) const override;

    // Element reads raise for an index outside [0, size()); inside, every read is the null.
    ConstantSP get(INDEX index) const override;
    ConstantSP get(const ConstantSP& index) const override;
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

    bool isNull(INDEX start, int len, char* buf) const override;
    bool isValid(INDEX start, int len, char* buf) const override;
    const char* getBoolConst(INDEX start, int len, char* buf) const override;
    const char* getCharConst(INDEX start, int len, char* buf) const override;
    const short* getShortConst(INDEX start, int len, short* buf) const override;
    const int* getIntConst(INDEX start, int len, int* buf) const override;
    const long long* getLongConst(INDEX start, int len, long long* buf) const override;
    const INDEX* getIndexConst(INDEX start, int len, INDEX* buf) const override;
    const float* getFloatConst(INDEX start, int len, float* buf) const override;
    const double* getDoubleConst(INDEX start, int len, double* buf) const override;
    bool getBool(INDEX start, int len, char* buf) const override;
    bool getChar(INDEX start, int len, char* buf) const override;
    bool getShort(INDEX start, int len, short* buf) const override;
    bool getInt(INDEX start, int len, int* buf) const override;
    bool getLong(INDEX start, int len, long long* buf) const override;
    bool getIndex(INDEX start, int len, INDEX* buf) const override;
    bool getFloat(INDEX start, int len, float* buf) const override;
    bool getDouble(INDEX start, int len, double* buf) const override;

    // Writes and appends take nulls only: a null scalar of any type, or a VOID vector.
    void setNull(INDEX index) override { checkIndex(index); }
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    bool assign(const ConstantSP& value) override;
    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

private:
    void checkIndex(INDEX index) const;
    void checkRange(INDEX start, long long len) const;
    // True for a value that stands for nulls only: a null scalar or a VOID vector.
    static bool holdsOnlyNulls(const ConstantSP& value);

    INDEX size_;
    INDEX capacity_;
};

}  // namespace hcx
