/*
 * Turns a type code into a freshly allocated scalar, either a zero or empty one or the type's
 * null. Both public makers answer the void type themselves and send other types through one
 * switch, which takes the value as a 32-bit count, a 64-bit count and a null flag, and each case
 * reads the one that fits its storage. A type code without a case, or a decimal scale out of
 * range, gives an empty pointer, so callers must test the result.
 */
#include "hcx/ScalarFactory.h"

#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

namespace hcx {
namespace Util {

namespace {

// The scale is checked before anything is allocated, against the limit for the storage type U, so
// the same scale may be refused for int and accepted for __int128.
template <class U>
ConstantSP decimalOrNothing(int scale, U raw) {
    if (!decimal_scaling::isValidScale<U>(scale)) return ConstantSP();
    return new Decimal<U>(scale, raw);
}

// The scalar of `type` built from a 32-bit and a 64-bit count; text and binary types take their
// empty value, which for them is also the null.
ConstantSP countScalar(int type, int scale, int count32, long long count64, bool null) {
    switch (type) {
        // NULL_INT is swapped for the narrower type's own null before the cast, because the cast
        // would keep just its low bits and lose the mark.
        case DT_BOOL: return new Bool(static_cast<char>(count32 == NULL_INT ? NULL_BOOL : count32));
        case DT_CHAR: return new Char(static_cast<char>(count32 == NULL_INT ? NULL_CHAR : count32));
        case DT_SHORT: return new Short(static_cast<short>(count32 == NULL_INT ? NULL_SHORT : count32));
        case DT_INT: return new Int(count32);
        case DT_LONG: return new Long(count64);
        // Floating types look at the flag, not at the counts, as their null is a special floating
        // value and no integer count stands for it.
        case DT_FLOAT: return new Float(null ? NULL_FLOAT : 0.0f);
        case DT_DOUBLE: return new Double(null ? NULL_DOUBLE : 0.0);
        case DT_DATE: return new Date(count32);
        case DT_MONTH: return new Month(count32);
        case DT_TIME: return new Time(count32);
        case DT_MINUTE: return new Minute(count32);
        case DT_SECOND: return new Second(count32);
        case DT_DATETIME: return new DateTime(count32);
        case DT_DATEHOUR: return new DateHour(count32);
        case DT_TIMESTAMP: return new Timestamp(count64);
        case DT_NANOTIME: return new NanoTime(count64);
        case DT_NANOTIMESTAMP: return new NanoTimestamp(count64);
        case DT_SYMBOL: return String::symbol(std::string());
        case DT_STRING: return new String(std::string());
        case DT_BLOB: return new String(std::string(), true);
        case DT_UUID: return new Uuid(false);
        case DT_INT128: return new Int128();
        case DT_IPADDR: return new IPAddr();
        case DT_COMPLEX: return null ? new Double2() : new Double2(0.0, 0.0);
        case DT_POINT: return null ? new Point() : new Point(0.0, 0.0);
        case DT_DURATION: return new Duration(DurationUnit::NANOSECOND, count32);
        case DT_DECIMAL32: return decimalOrNothing<int>(scale, null ? NULL_DECIMAL32 : 0);
        case DT_DECIMAL64: return decimalOrNothing<long long>(scale, null ? NULL_DECIMAL64 : 0);
        case DT_DECIMAL128: return decimalOrNothing<__int128>(scale, null ? NULL_DECIMAL128 : 0);
        default: return ConstantSP();
    }
}

}  // namespace

// For decimals `extra` is the scale; the other types ignore it.
ConstantSP createConstant(int type, int extra) {
    if (type == DT_VOID) return new Void(false, false);
    return countScalar(type, extra, 0, 0, false);
}

ConstantSP createNullConstant(int type, int scale) {
    if (type == DT_VOID) return new Void(true, false);
    return countScalar(type, scale, NULL_INT, NULL_LONG, true);
}

Constant* createBoolOrCharScalar(int type, int value) {
    // Just the low byte of `value` survives: 0x141 becomes 0x41. Types other than these two give a
    // null pointer.
    const char low = static_cast<char>(value & 0xFF);
    if (type == DT_BOOL) return new Bool(low);
    if (type == DT_CHAR) return new Char(low);
    return nullptr;
}

}  // namespace Util
}  // namespace hcx
