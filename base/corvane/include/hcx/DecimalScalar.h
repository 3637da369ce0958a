// hcx::Decimal<U>: a DECIMAL32 (U = int), DECIMAL64 (long long) or DECIMAL128 (__int128) scalar:
// a raw integer and a scale, the number being raw / 10^scale. The most negative raw value is the
// null. Scales run from 0 to 9, 18 and 38.
#pragma once

#include <string>

#include "hcx/Constant.h"
#include "hcx/DecimalScaling.h"

namespace hcx {

template <class U>
class Decimal : public Constant {
public:
    using Constant::getBool; using Constant::getChar; using Constant::getShort; using Constant::getInt;
    using Constant::getLong; using Constant::getIndex; using Constant::getFloat; using Constant::getDouble;
    using Constant::getDecimal32; using Constant::getDecimal64; using Constant::getDecimal128;
    using Constant::setDecimal32; using Constant::setDecimal64; using Constant::setDecimal128;
    using Constant::isNull; using Constant::isValid; using Constant::set; using Constant::serialize;
    using Constant::getString; using Constant::getScript; using Constant::setNull;
    using Constant::setBool; using Constant::setChar; using Constant::setShort; using Constant::setInt;
    using Constant::setLong; using Constant::setIndex; using Constant::setFloat; using Constant::setDouble;
    using Constant::setString;

    // Zero at the scale. Throws RuntimeException for a scale outside 0..maxScale.
    explicit Decimal(int scale) : Decimal(scale, 0) {}
    Decimal(int scale, U raw);

    int getScale() const { return scale_; }
    U getRawData() const { return raw_; }
    void setRawData(U raw) { raw_ = raw; }

    int getExtraParamForType() const override { return scale_; }
    DATA_TYPE getRawType() const override { return decimal_scaling::typeCode<U>(); }
    ConstantSP getInstance() const override { return new Decimal<U>(scale_); }
    ConstantSP getValue() const override { return new Decimal<U>(scale_, raw_); }

    bool isNull() const override { return raw_ == decimal_scaling::nullRaw<U>(); }
    void setNull() override { raw_ = decimal_scaling::nullRaw<U>(); }
    bool isNull(INDEX, int len, char* buf) const override;
    bool isValid(INDEX, int len, char* buf) const override;

    // Integer reads truncate toward zero; a value outside the width reads as its null.
    char getBool() const override;
    char getChar() const override;
    short getShort() const override;
    int getInt() const override;
    long long getLong() const override;
    INDEX getIndex() const override { return getInt(); }
    float getFloat() const override;
    double getDouble() const override;

    // Writes convert into this scale (floating values rounded half away from zero) and throw
    // RuntimeException when the number does not fit.
    void setBool(char v) override;
    void setChar(char v) override;
    void setShort(short v) override;
    void setInt(int v) override;
    void setLong(long long v) override;
    void setIndex(INDEX v) override { setInt(v); }
    void setFloat(float v) override;
    void setDouble(double v) override;
    void setString(const std::string& v) override;

    // The value at another scale, rounded half away from zero; throws when it does not fit.
    int getDecimal32(int scale) const override { return readAs<int>(scale); }
    long long getDecimal64(int scale) const override { return readAs<long long>(scale); }
    __int128 getDecimal128(int scale) const override { return readAs<__int128>(scale); }
    int getDecimal32(INDEX, int scale) const override { return readAs<int>(scale); }
    long long getDecimal64(INDEX, int scale) const override { return readAs<long long>(scale); }
    __int128 getDecimal128(INDEX, int scale) const override { return readAs<__int128>(scale); }
    bool getDecimal32(INDEX, int len, int scale, int* buf) const override { return fillAs(len, scale, buf); }
    bool getDecimal64(INDEX, int len, int scale, long long* buf) const override { return fillAs(len, scale, buf); }
    bool getDecimal128(INDEX, int len, int scale, __int128* buf) const override { return fillAs(len, scale, buf); }
    bool getDecimal32(const INDEX*, int len, int scale, int* buf) const override { return fillAs(len, scale, buf); }
    bool getDecimal64(const INDEX*, int len, int scale, long long* buf) const override { return fillAs(len, scale, buf); }
    bool getDecimal128(const INDEX*, int len, int scale, __int128* buf) const override { return fillAs(len, scale, buf); }
    const int* getDecimal32Const(INDEX, int len, int scale, int* buf) const override { fillAs(len, scale, buf); return buf; }
    const long long* getDecimal64Const(INDEX, int len, int scale, long long* buf) const override { fillAs(len, scale, buf); return buf; }
    const __int128* getDecimal128Const(INDEX, int len, int scale, __int128* buf) const override { fillAs(len, scale, buf); return buf; }
    int* getDecimal32Buffer(INDEX, int len, int scale, int* buf) const override { fillAs(len, scale, buf); return buf; }
    long long* getDecimal64Buffer(INDEX, int len, int scale, long long* buf) const override { fillAs(len, scale, buf); return buf; }
    __int128* getDecimal128Buffer(INDEX, int len, int scale, __int128* buf) const override { fillAs(len, scale, buf); return buf; }

    // One raw value at `scale` into this scale; false when it does not fit or the count is not 1.
    bool setDecimal32(INDEX index, int scale, int val) override { return setDecimal32(index, 1, scale, &val); }
    bool setDecimal64(INDEX index, int scale, long long val) override { return setDecimal64(index, 1, scale, &val); }
    bool setDecimal128(INDEX index, int scale, __int128 val) override { return setDecimal128(index, 1, scale, &val); }
    bool setDecimal32(INDEX start, int len, int scale, const int* buf) override { return setDecimal<int>(start, len, scale, buf); }
    bool setDecimal64(INDEX start, int len, int scale, const long long* buf) override { return setDecimal<long long>(start, len, scale, buf); }
    bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) override { return setDecimal<__int128>(start, len, scale, buf); }
    template <class V>
    bool setDecimal(INDEX start, int len, int scale, const V* buf);

    // INT/LONG (and BOOL, CHAR, SHORT) are scaled by 10^scale, FLOAT/DOUBLE rounded half away from
    // zero, STRING parsed as plain or exponent text, decimals rescaled; a null gives the null. False,
    // with the value unchanged, on overflow, bad text or another type.
    bool assign(const ConstantSP& value) override;
    void nullFill(const ConstantSP& value) override;
    bool set(INDEX, const ConstantSP& value, INDEX valueIndex) override;

    std::string getString() const override;
    std::string getScript() const override;
    unsigned long long hash() const override;
    // Same type and the same number, whatever the scales.
    bool equal(const ConstantSP& target) const override;
    int compare(INDEX, const ConstantSP& target) const override;

    // 1 byte 0, the type code as a little-endian u16, the scale as a little-endian i32, then the raw
    // value's little-endian bytes.
    void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const override;
    int serialize(char* buf, int bufSize, INDEX, int offset, int& numElement, int& partial) const override;
    long long getAllocatedMemory() const override { return sizeof(U) <= 8 ? 32 : 48; }

private:
    template <class V> V readAs(int scale) const;
    template <class V> bool fillAs(int len, int scale, V* buf) const;
    void storeChecked(bool ok, U raw, const std::string& what);
    void setInteger(long long v);

    int scale_;
    U raw_;
};

extern template class Decimal<int>;
extern template class Decimal<long long>;
extern template class Decimal<__int128>;

}  // namespace hcx
