/*
 * Wraps one raw element value in a scalar object, picked first by the storage width and then by
 * the type tag. Several types share a width, so the tag decides which class receives the value,
 * and a tag without a case of its own falls to the plain class of that width. Only the decimal
 * branches use the scale.
 */
#include "ElementScalars.h"

#include "hcx/DecimalScalar.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace elements {

ConstantSP makeText(DATA_TYPE type, std::string_view text) {
    // Symbols are obtained through String::symbol; for the other text types the flag below tells a
    // BLOB from a STRING.
    if (type == DT_SYMBOL) return String::symbol(std::string(text));
    return new String(std::string(text), type == DT_BLOB);
}

ConstantSP makeChar(DATA_TYPE type, char v) {
    if (type == DT_BOOL) return new Bool(v);
    return new Char(v);
}

ConstantSP makeShort(DATA_TYPE, short v) {
    return new Short(v);
}

ConstantSP makeInt(DATA_TYPE type, int v, int scale) {
    switch (type) {
        case DT_DATE: return new Date(v);
        case DT_MONTH: return new Month(v);
        case DT_TIME: return new Time(v);
        case DT_MINUTE: return new Minute(v);
        case DT_SECOND: return new Second(v);
        case DT_DATETIME: return new DateTime(v);
        case DT_DATEHOUR: return new DateHour(v);
        // Scale goes first, value second. Both are ints here, so swapping them would still
        // compile: 314 with scale 2 stands for 3.14.
        case DT_DECIMAL32: return new Decimal<int>(scale, v);
        default: return new Int(v);
    }
}

ConstantSP makeLong(DATA_TYPE type, long long v, int scale) {
    switch (type) {
        case DT_TIMESTAMP: return new Timestamp(v);
        case DT_NANOTIME: return new NanoTime(v);
        case DT_NANOTIMESTAMP: return new NanoTimestamp(v);
        case DT_DECIMAL64: return new Decimal<long long>(scale, v);
        default: return new Long(v);
    }
}

ConstantSP makeFloat(DATA_TYPE, float v) {
    return new Float(v);
}

ConstantSP makeDouble(DATA_TYPE, double v) {
    return new Double(v);
}

ConstantSP makeBinary(DATA_TYPE type, const unsigned char* bytes16) {
    switch (type) {
        case DT_UUID: return new Uuid(bytes16);
        case DT_IPADDR: return new IPAddr(bytes16);
        case DT_POINT: return new Point(bytes16);
        case DT_COMPLEX: return new Double2(bytes16);
        default: return new Int128(bytes16);
    }
}

ConstantSP makeDecimal128(DATA_TYPE, __int128 v, int scale) {
    return new Decimal<__int128>(scale, v);
}

}  // namespace elements
}  // namespace hcx
