/*
 * Holds one decimal as a raw integer and a scale: at scale 2, 12.34 is raw 1234. Values come in
 * and go out through the decimal_scaling helpers, which multiply, round and check the range for
 * the width U. Converting setters work on a local raw value and replace the stored one only after
 * success, so a refused value leaves the old one in place. Some report refusal by throwing, others
 * by returning false. The raw type's null marker stands for null and has to be tested before any
 * arithmetic, which would take it for a number.
 */
#include "hcx/DecimalScalar.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "hcx/CodeBuffer.h"
#include "hcx/Scalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"

namespace hcx {

namespace ds = decimal_scaling;

// An invalid scale throws, so no object exists with a scale outside the range of U.
template <class U>
Decimal<U>::Decimal(int scale, U raw)
    : Constant(static_cast<unsigned short>(3), ds::typeCode<U>(), DENARY), scale_(scale), raw_(raw) {
    if (!ds::isValidScale<U>(scale)) ds::throwScaleOutOfRange<U>(scale);
    setLeafObject(true);
}

// The start index is ignored: a scalar answers for any range as if its one value were repeated len
// times.
template <class U>
bool Decimal<U>::isNull(INDEX, int len, char* buf) const {
    for (int i = 0; i < len; ++i) buf[i] = isNull() ? 1 : 0;
    return true;
}

template <class U>
bool Decimal<U>::isValid(INDEX, int len, char* buf) const {
    for (int i = 0; i < len; ++i) buf[i] = isNull() ? 0 : 1;
    return true;
}

namespace {
// The truncated integer of a decimal in width R, or R's null when it does not fit.
template <class R>
R integerIn(__int128 whole) {
    // The smallest value of R is refused along with everything outside the range, so a short takes
    // -32767 to 32767 and 40000 comes back as null.
    if (whole <= std::numeric_limits<R>::min() || whole > std::numeric_limits<R>::max())
        return scalar_detail::nullOf<R>();
    return static_cast<R>(whole);
}
}  // namespace

template <class U>
char Decimal<U>::getBool() const {
    if (isNull()) return NULL_BOOL;
    // Tests the raw value without truncating: 0.50 is true here, though getInt gives 0 for it.
    return raw_ != 0 ? 1 : 0;
}
template <class U>
char Decimal<U>::getChar() const {
    return isNull() ? NULL_CHAR : integerIn<char>(ds::toInteger(raw_, scale_));
}
template <class U>
short Decimal<U>::getShort() const {
    return isNull() ? NULL_SHORT : integerIn<short>(ds::toInteger(raw_, scale_));
}
template <class U>
int Decimal<U>::getInt() const {
    return isNull() ? NULL_INT : integerIn<int>(ds::toInteger(raw_, scale_));
}
template <class U>
long long Decimal<U>::getLong() const {
    return isNull() ? NULL_LONG : integerIn<long long>(ds::toInteger(raw_, scale_));
}
template <class U>
float Decimal<U>::getFloat() const {
    if (isNull()) return NULL_FLOAT;
    const float f = ds::toFloat(raw_, scale_);
    return std::isfinite(f) ? f : NULL_FLOAT;
}
template <class U>
double Decimal<U>::getDouble() const {
    return isNull() ? NULL_DOUBLE : ds::toDouble(raw_, scale_);
}

// The throw comes before the assignment, so an overflow keeps the previous value. The text in what
// serves only the message.
template <class U>
void Decimal<U>::storeChecked(bool ok, U raw, const std::string& what) {
    if (!ok) ds::throwOverflow<U>(what, scale_);
    raw_ = raw;
}

// Scales the whole number up: 12 at scale 2 is stored as raw 1200. Throws when the product doesn't
// fit U.
template <class U>
void Decimal<U>::setInteger(long long v) {
    U raw{};
    const bool ok = ds::fromInteger<U>(v, scale_, raw);
    storeChecked(ok, raw, std::to_string(v));
}

// Each setter tests the null of its own type before widening, since afterwards that marker would
// be stored as an ordinary number.
template <class U> void Decimal<U>::setBool(char v) { v == NULL_BOOL ? setNull() : setInteger(v != 0); }
template <class U> void Decimal<U>::setChar(char v) { v == NULL_CHAR ? setNull() : setInteger(v); }
template <class U> void Decimal<U>::setShort(short v) { v == NULL_SHORT ? setNull() : setInteger(v); }
template <class U> void Decimal<U>::setInt(int v) { v == NULL_INT ? setNull() : setInteger(v); }
template <class U> void Decimal<U>::setLong(long long v) { v == NULL_LONG ? setNull() : setInteger(v); }
template <class U> void Decimal<U>::setFloat(float v) { v == NULL_FLOAT ? setNull() : setDouble(v); }

// NaN becomes null, while an infinity is refused by fromDouble and throws as an overflow. The
// conversion rounds the shortest decimal digits of the double, half away from zero: 0.145 at scale
// 2 gives raw 15. The %g text is only for the error message.
template <class U>
void Decimal<U>::setDouble(double v) {
    if (v == NULL_DOUBLE || std::isnan(v)) {
        setNull();
        return;
    }
    U raw{};
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    const bool ok = ds::fromDouble<U>(v, scale_, raw);
    storeChecked(ok, raw, text);
}

// An empty text means null, matching what getString writes for one. Malformed text and text out of
// range throw the same error, because fromText reports both as false.
template <class U>
void Decimal<U>::setString(const std::string& v) {
    if (v.empty()) {
        setNull();
        return;
    }
    U raw{};
    if (!ds::fromText<U>(v, scale_, raw))
        throw RuntimeException("Can't convert \"" + Util::nulShown(Util::namedByEnds(v)) + "\" to " + Util::getDataTypeString(getType()) + "(" +
                               std::to_string(scale_) + ")");
    raw_ = raw;
}

template <class U>
template <class V>
V Decimal<U>::readAs(int scale) const {
    V out{};
    fillAs(1, scale, &out);
    return out;
}

// Rescales once, then copies the result to every slot. A null becomes the null of V, and a lower
// scale rounds half away from zero: 1.25 read at scale 1 is raw 13. Both throws come before buf is
// written.
template <class U>
template <class V>
bool Decimal<U>::fillAs(int len, int scale, V* buf) const {
    if (!ds::isValidScale<V>(scale)) ds::throwScaleOutOfRange<V>(scale);
    V v = ds::nullRaw<V>();
    if (!isNull() && !ds::rescale<V>(raw_, scale_, scale, v)) ds::throwOverflow<V>(getString(), scale);
    for (int i = 0; i < len; ++i) buf[i] = v;
    return true;
}

// Takes exactly one value and returns false, without throwing, for any other length, a bad scale
// or an overflow; the stored value then stays. The null of V is tested first because rescale would
// treat it as a number.
template <class U>
template <class V>
bool Decimal<U>::setDecimal(INDEX, int len, int scale, const V* buf) {
    if (len != 1 || !ds::isValidScale<V>(scale)) return false;
    if (buf[0] == ds::nullRaw<V>()) {
        setNull();
        return true;
    }
    U raw{};
    if (!ds::rescale<U>(buf[0], scale, scale_, raw)) return false;
    raw_ = raw;
    return true;
}

// The category of the source picks the conversion, so each kind is read in its own form and
// rounded at most once here. Returns false and keeps the old value when the category is not
// handled or the value doesn't fit.
template <class U>
bool Decimal<U>::assign(const ConstantSP& value) {
    if (value->isNull(0)) {
        setNull();
        return true;
    }
    U raw{};
    bool ok = false;
    switch (value->getCategory()) {
        case LOGICAL:
        case INTEGRAL:
            ok = ds::fromInteger<U>(value->getLong(), scale_, raw);
            break;
        case FLOATING:
            ok = ds::fromDouble<U>(value->getDouble(), scale_, raw);
            break;
        case LITERAL:
            ok = ds::fromText<U>(value->getString(), scale_, raw);
            break;
        case DENARY: {
            // The source is read at its own scale, leaving any rounding to the single rescale
            // below.
            const int from = value->getExtraParamForType();
            ok = ds::rescale<U>(value->getDecimal128(from), from, scale_, raw);
            break;
        }
        default:
            ok = false;
    }
    if (ok) raw_ = raw;
    return ok;
}

template <class U>
void Decimal<U>::nullFill(const ConstantSP& value) {
    if (isNull()) assign(value);
}

// The width of U picks the getter, which is asked for the raw value at this scale. The first index
// is ignored, as there is only one element.
template <class U>
bool Decimal<U>::set(INDEX, const ConstantSP& value, INDEX valueIndex) {
    if constexpr (std::is_same_v<U, int>) raw_ = value->getDecimal32(valueIndex, scale_);
    else if constexpr (std::is_same_v<U, long long>) raw_ = value->getDecimal64(valueIndex, scale_);
    else raw_ = value->getDecimal128(valueIndex, scale_);
    return true;
}

template <class U>
std::string Decimal<U>::getString() const {
    return isNull() ? std::string() : ds::toText(raw_, scale_);
}

// A null is written as 00 with the type's symbol, since the empty text of getString would lose
// both the null and its type.
template <class U>
std::string Decimal<U>::getScript() const {
    return isNull() ? std::string("00") + Util::getDataTypeSymbol(getType()) : getString();
}

template <class U>
unsigned long long Decimal<U>::hash() const {
    // Trailing zeros are dropped so that 1.0 and 1.00 hash alike, as they are equal.
    __int128 raw = raw_;
    int scale = scale_;
    while (scale > 0 && raw % 10 == 0) {
        raw /= 10;
        --scale;
    }
    // Made unsigned so that the two 64-bit halves can be cut out cleanly for negative values too.
    // The reduced scale is mixed in as well: 1.5 and 15 both reduce to raw 15 but differ in scale.
    const unsigned __int128 u = static_cast<unsigned __int128>(raw);
    return scalar_detail::mixHash(static_cast<unsigned long long>(u) ^
                                  scalar_detail::mixHash(static_cast<unsigned long long>(u >> 64) + scale));
}

// The types must match but the scales need not: 1.0 and 1.00 of the same type are equal.
template <class U>
bool Decimal<U>::equal(const ConstantSP& target) const {
    return target && target->getType() == getType() && target->getForm() == DF_SCALAR && compare(0, target) == 0;
}

// Null sorts below every other value, and two nulls are equal.
template <class U>
int Decimal<U>::compare(INDEX, const ConstantSP& target) const {
    if (isNull()) return target->isNull() ? 0 : -1;
    if (target->isNull()) return 1;
    const DATA_CATEGORY c = target->getCategory();
    __int128 a = 0, b = 0;
    bool exact = false;
    if (c == DENARY) {
        const int otherScale = target->getExtraParamForType();
        // Both sides are brought to the larger scale, where no digits are lost: 1.5 against 1.45
        // compares 150 with 145.
        const int common = scale_ > otherScale ? scale_ : otherScale;
        exact = ds::rescale<__int128>(raw_, scale_, common, a) &&
                ds::rescale<__int128>(target->getDecimal128(otherScale), otherScale, common, b);
    } else if (c == INTEGRAL || c == LOGICAL) {
        a = raw_;
        exact = ds::fromInteger<__int128>(target->getLong(), scale_, b);
    }
    if (exact) return a == b ? 0 : (a < b ? -1 : 1);
    // Reached for targets of other categories, and when scaling overflowed 128 bits. The
    // comparison is then only as precise as the floating-point values.
    const long double x = ds::toLongDouble(raw_, scale_), y = target->getDouble();
    return x == y ? 0 : (x < y ? -1 : 1);
}

template <class U>
void Decimal<U>::serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const {
    if (!buffer) return;
    // One zero byte, the type in two bytes with the low one first, four bytes of scale, then the
    // raw value in memory order: 11 bytes for int, 15 for long long, 23 for __int128.
    char out[3 + 4 + sizeof(U)];
    out[0] = 0;
    const unsigned short type = static_cast<unsigned short>(getType());
    out[1] = static_cast<char>(type & 0xFF);
    out[2] = static_cast<char>(type >> 8);
    const int scale = scale_;
    std::memcpy(out + 3, &scale, 4);
    std::memcpy(out + 7, &raw_, sizeof(U));
    buffer->write(out, static_cast<int>(sizeof out));
}

// Writes the raw value alone, in as many calls as the buffer needs; offset is the count of bytes
// already sent. With 8 bytes and room for 5, the first call returns 5 with partial 5 and
// numElement 0. The next, at offset 5, returns 3 with partial 0 and numElement 1. An offset
// outside the value or a negative size gives -1.
template <class U>
int Decimal<U>::serialize(char* buf, int bufSize, INDEX, int offset, int& numElement, int& partial) const {
    constexpr int width = static_cast<int>(sizeof(U));
    const int remaining = width - offset;
    if (remaining < 0 || offset < 0 || bufSize < 0) return -1;
    const char* bytes = reinterpret_cast<const char*>(&raw_);
    const int n = bufSize < remaining ? bufSize : remaining;
    std::memcpy(buf, bytes + offset, static_cast<std::size_t>(n));
    numElement = n == remaining ? 1 : 0;
    partial = n == remaining ? 0 : offset + n;
    return n;
}

// The member definitions are in this source file, so each width used elsewhere has to be
// instantiated here.
template class Decimal<int>;
template class Decimal<long long>;
template class Decimal<__int128>;

// Member templates are not instantiated by the class instantiations above; inline callers in other
// translation units need them emitted here.
#define HCX_DECIMAL_MEMBERS(U, V)                                                        \
    template V Decimal<U>::readAs<V>(int) const;                                          \
    template bool Decimal<U>::fillAs<V>(int, int, V*) const;                              \
    template bool Decimal<U>::setDecimal<V>(INDEX, int, int, const V*);
// Pairs one stored width with all three buffer widths, so the three uses below cover nine
// combinations. A new width has to be added both here and there.
#define HCX_DECIMAL_ALL(U) HCX_DECIMAL_MEMBERS(U, int) HCX_DECIMAL_MEMBERS(U, long long) HCX_DECIMAL_MEMBERS(U, __int128)
HCX_DECIMAL_ALL(int)
HCX_DECIMAL_ALL(long long)
HCX_DECIMAL_ALL(__int128)
#undef HCX_DECIMAL_ALL
#undef HCX_DECIMAL_MEMBERS

}  // namespace hcx
