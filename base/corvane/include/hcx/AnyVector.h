// hcx::AnyVector: a vector of type ANY whose elements are constants of any form (scalars,
// vectors, dictionaries, ...). The elements are the stored objects themselves, never copies.
//
// append(value) adds `value` as ONE element, whatever its form (a tuple of columns is built by
// appending each column). append(value, start, len) adds elements [start, start + len) of a
// vector one by one (a scalar len times).
#pragma once

#include <vector>

#include "hcx/Vector.h"

namespace hcx {

class AnyVector : public Vector {
public:
    AnyVector(INDEX size, INDEX capacity);
    ~AnyVector() override = default;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Constant::get;
    using Constant::set;

    // The type an empty column of this vector stands for (ANY unless set).
    DATA_TYPE getElementType() const { return elementType_; }
    void setElementType(DATA_TYPE type) { elementType_ = type; }

    DATA_TYPE getRawType() const override { return DT_ANY; }
    INDEX size() const override { return static_cast<INDEX>(elements_.size()); }
    INDEX capacity() const override { return static_cast<INDEX>(elements_.capacity()); }
    bool resize(INDEX size) override;
    void clear() override;
    bool reserve(INDEX capacity) override;
    int getUnitLength() const override { return static_cast<int>(sizeof(ConstantSP)); }
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override;
    bool hasNull(INDEX start, INDEX len) const override;

    // Element access raises for an index outside [0, size()).
    ConstantSP get(INDEX index) const override;
    ConstantSP get(const ConstantSP& index) const override;
    bool isNull(INDEX index) const override;
    char getBool(INDEX index) const override { return at(index)->getBool(); }
    char getChar(INDEX index) const override { return at(index)->getChar(); }
    short getShort(INDEX index) const override { return at(index)->getShort(); }
    int getInt(INDEX index) const override { return at(index)->getInt(); }
    long long getLong(INDEX index) const override { return at(index)->getLong(); }
    INDEX getIndex(INDEX index) const override { return at(index)->getIndex(); }
    float getFloat(INDEX index) const override { return at(index)->getFloat(); }
    double getDouble(INDEX index) const override { return at(index)->getDouble(); }
    std::string getString(INDEX index) const override { return at(index)->getString(); }
    Guid getInt128(INDEX index) const override { return at(index)->getInt128(); }
    int getDecimal32(INDEX index, int scale) const override { return at(index)->getDecimal32(scale); }
    long long getDecimal64(INDEX index, int scale) const override { return at(index)->getDecimal64(scale); }
    __int128 getDecimal128(INDEX index, int scale) const override { return at(index)->getDecimal128(scale); }

    // Block reads of scalar elements; an element that is not a scalar raises.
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

    void setNull(INDEX index) override;
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    bool assign(const ConstantSP& value) override;

    bool append(const ConstantSP& value) override;
    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

    std::string getString() const override;
    std::string getScript() const override;

private:
    const ConstantSP& at(INDEX index) const;
    void checkRange(INDEX start, long long len) const;
    template <class E, class Read>
    void readScalars(INDEX start, int len, E* buf, Read read) const;

    std::vector<ConstantSP> elements_;
    DATA_TYPE elementType_ = DT_ANY;
};

}  // namespace hcx
