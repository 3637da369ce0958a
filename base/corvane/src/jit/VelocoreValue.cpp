// Value cells: kind names, the engine-type mapping, nulls, conversion to constants and the cast
// table of assignments between kinds.
#include "hcx/VelocoreValue.h"

#include <climits>
#include <cmath>

#include "hcx/OOClass.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

namespace hcx {
namespace Velocore {

namespace {

bool isKnownKind(std::int32_t type) { return type >= VT_BOOL && type <= VT_COUNTER; }
// The range takes in the temporal kinds as well, so a DATE or TIMESTAMP is cast like any other
// number. DECIMAL64, COUNTER and NO_VALUE fall outside it.
bool isNumberKind(std::int32_t type) { return type >= VT_BOOL && type <= VT_DOUBLE; }
bool isFloatingKind(std::int32_t type) { return type == VT_FLOAT || type == VT_DOUBLE; }

// Integral payloads, sign-extended from their width.
long long readIntegral(const VelocoreValue& v) {
    switch (v.type) {
        case VT_BOOL:
        // The signedness of plain char depends on the platform. The cast fixes it, so a byte of
        // 0xFF reads as -1 everywhere and not as 255.
        case VT_CHAR: return static_cast<signed char>(v.value.charVal);
        case VT_SHORT: return v.value.shortVal;
        case VT_LONG:
        case VT_TIMESTAMP: return v.value.longVal;
        default: return v.value.intVal;  // INT, TIME, SECOND, DATE
    }
}

double readFloating(const VelocoreValue& v) {
    // Anything but FLOAT is read as a double, so callers must have checked isFloatingKind() first.
    return v.type == VT_FLOAT ? static_cast<double>(v.value.floatVal) : v.value.doubleVal;
}

// Truncation toward zero. A value the width cannot hold (or NaN) gives the width's minimum, as
// the processor's conversion does, instead of an undefined result.
int truncateTo32(double x) {
    // The open bounds let through fractions that still truncate into range: -2147483648.9 becomes
    // -2147483648. NaN fails both comparisons, so the negated test catches it too.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT_MIN;
    return static_cast<int>(x);
}
long long truncateTo64(double x) {
    // The lower bound is inclusive here because a double cannot represent -2^63 - 1. The next
    // double below -2^63 is already out of range.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return LLONG_MIN;
    return static_cast<long long>(x);
}

// Writes an integral value into a number kind: integral targets keep its low bytes.
void writeIntegral(VelocoreValue& t, long long x) {
    // Clearing first keeps bytes of an earlier, wider value from surviving beside a narrow one.
    t.value.bits = 0;
    switch (t.type) {
        case VT_BOOL:
        // Writing 300 (0x12C) to a CHAR keeps 0x2C, which is 44.
        case VT_CHAR: t.value.charVal = static_cast<char>(x); break;
        case VT_SHORT: t.value.shortVal = static_cast<short>(x); break;
        case VT_LONG:
        case VT_TIMESTAMP: t.value.longVal = x; break;
        case VT_FLOAT: t.value.floatVal = static_cast<float>(x); break;
        case VT_DOUBLE: t.value.doubleVal = static_cast<double>(x); break;
        default: t.value.intVal = static_cast<int>(x); break;  // INT, TIME, SECOND, DATE
    }
}

// Writes a floating value: integral targets take it truncated to 32 bits (64 for LONG and
// TIMESTAMP), then their low bytes.
void writeFloating(VelocoreValue& t, double x) {
    switch (t.type) {
        case VT_FLOAT: t.value.bits = 0; t.value.floatVal = static_cast<float>(x); return;
        case VT_DOUBLE: t.value.doubleVal = x; return;
        case VT_LONG:
        case VT_TIMESTAMP: writeIntegral(t, truncateTo64(x)); return;
        // The narrowing takes two steps: 70000.9 into a SHORT is first 70000, then its low 16
        // bits, 4464. A value beyond 32 bits, such as 3e9, becomes INT_MIN and leaves 0 in a
        // SHORT.
        default: writeIntegral(t, truncateTo32(x)); return;
    }
}

std::string attributeName(const HalcyraClass* cls, int index) {
    // A missing class or an index out of range falls back to the bare number, so building an error
    // message does not itself fail on them.
    if (cls != nullptr && index >= 0 && index < cls->getAttributeCount()) return cls->getAttributeName(index);
    return std::to_string(index);
}

}  // namespace

std::string ValueTypeToString(ValueType type) {
    // The table is indexed by the kind's numeric value, so its order must follow the enumerators.
    // A kind added between VT_BOOL and VT_COUNTER needs its name at the same position.
    static const std::string names[] = {"BOOL",   "CHAR",      "SHORT",  "INT",  "LONG",
                                        "TIME",   "TIMESTAMP", "SECOND", "DATE", "FLOAT",
                                        "DOUBLE", "DECIMAL64", "COUNTER"};
    if (isKnownKind(type)) return names[type];
    if (type == VT_NO_VALUE) return "NO_VALUE";
    return std::to_string(static_cast<int>(type));
}

ValueType cellTypeOfScalarType(int dataType) {
    switch (dataType) {
        case DT_BOOL: return VT_BOOL;
        case DT_CHAR: return VT_CHAR;
        case DT_SHORT: return VT_SHORT;
        case DT_INT: return VT_INT;
        case DT_LONG: return VT_LONG;
        case DT_DATE: return VT_DATE;
        case DT_TIME: return VT_TIME;
        case DT_SECOND: return VT_SECOND;
        case DT_TIMESTAMP: return VT_TIMESTAMP;
        case DT_FLOAT: return VT_FLOAT;
        case DT_DOUBLE: return VT_DOUBLE;
        // Any other data type is carried as an object pointer. DECIMAL64 is not produced by this
        // mapping, which is why fromConstant() has no case for it.
        default: return VT_COUNTER;
    }
}

ValueType cellTypeOf(const Constant& value) {
    // A constant that is not a scalar is held as an object, whatever getType() reports for it.
    return value.isScalar() ? cellTypeOfScalarType(value.getType()) : VT_COUNTER;
}

// A null shows either in the flag or as the kind's sentinel in the payload, so a cell that
// received a sentinel without the flag still counts as null. Object kinds are judged by isNull()
// alone; the object itself is not asked.
bool VelocoreValue::holdsNull() const {
    if (isNull()) return true;
    switch (type) {
        case VT_BOOL:
        case VT_CHAR: return value.charVal == NULL_CHAR;
        case VT_SHORT: return value.shortVal == NULL_SHORT;
        case VT_INT:
        case VT_TIME:
        case VT_SECOND:
        case VT_DATE: return value.intVal == NULL_INT;
        case VT_LONG:
        case VT_TIMESTAMP: return value.longVal == NULL_LONG;
        case VT_FLOAT: return value.floatVal == NULL_FLOAT;
        // NaN and infinities count as null, matching toConstantSP(), which turns them into
        // NULL_DOUBLE.
        case VT_DOUBLE: return value.doubleVal == NULL_DOUBLE || !std::isfinite(value.doubleVal);
        default: return false;
    }
}

void VelocoreValue::setNull(bool isNull) {
    if (!isNull) {
        // Only the flag is cleared. A sentinel written by an earlier setNull(true) stays in the
        // payload, and holdsNull() keeps answering true until a real value is stored.
        flags &= ~FLAG_NULL;
        return;
    }
    switch (type) {
        case VT_BOOL:
        case VT_CHAR: value.bits = 0; value.charVal = NULL_CHAR; break;
        case VT_SHORT: value.bits = 0; value.shortVal = NULL_SHORT; break;
        case VT_INT:
        case VT_TIME:
        case VT_SECOND:
        case VT_DATE: value.bits = 0; value.intVal = NULL_INT; break;
        case VT_LONG:
        case VT_TIMESTAMP: value.longVal = NULL_LONG; break;
        case VT_FLOAT: value.bits = 0; value.floatVal = NULL_FLOAT; break;
        case VT_DOUBLE: value.doubleVal = NULL_DOUBLE; break;
        case VT_DECIMAL64:
        case VT_COUNTER:
            // This changes the constant itself, so everyone else holding the same object sees it
            // become null. A cell without an object gets just the flag.
            if (value.object != nullptr) value.object->setNull();
            break;
        // Returns before the flag is set: a cell without a value is not turned into a null.
        case VT_NO_VALUE: return;
        default:
            throw RuntimeException("VelocoreValue::setNull not support type: " +
                                   ValueTypeToString(static_cast<ValueType>(type)));
    }
    flags |= FLAG_NULL;
}

// Scalar kinds yield a fresh constant, while object kinds share the cell's own object, so
// stealReference matters for those alone. The cell keeps its pointer after a steal, and its count
// must not be released a second time.
ConstantSP VelocoreValue::toConstantSP(bool stealReference) const {
    ConstantSP result;
    switch (type) {
        case VT_BOOL: result = new Bool(value.charVal); break;
        case VT_CHAR: result = new Char(value.charVal); break;
        case VT_SHORT: result = new Short(value.shortVal); break;
        case VT_INT: result = new Int(value.intVal); break;
        case VT_LONG: result = new Long(value.longVal); break;
        case VT_TIME: result = new Time(value.intVal); break;
        case VT_TIMESTAMP: result = new Timestamp(value.longVal); break;
        case VT_SECOND: result = new Second(value.intVal); break;
        case VT_DATE: result = new Date(value.intVal); break;
        case VT_FLOAT: result = new Float(value.floatVal); break;
        case VT_DOUBLE: result = new Double(std::isfinite(value.doubleVal) ? value.doubleVal : NULL_DOUBLE); break;
        case VT_DECIMAL64:
        case VT_COUNTER:
            if (value.object == nullptr) {
                result = new Void(false, false);
                break;
            }
            result = value.object;
            // The cell's own count passes to the result; a cell that held none (the result's count
            // is the only one) has nothing to pass, and dropping a count would free the constant.
            if (stealReference && value.object->refCount() > 1) value.object->release();
            break;
        case VT_NO_VALUE: return new Void(false, false);
        default: throw RuntimeException("JIT internal error.");
    }
    // For object kinds the result is the cell's own object, so the null mark lands on the shared
    // constant.
    if (isNull()) result->setNull();
    return result;
}

void VelocoreValue::castAssignment(VelocoreValue& target, const VelocoreValue& source, HalcyraClass* cls, int index) {
    // Equal kinds copy the whole cell, flags included. This is the one way to assign DECIMAL64,
    // COUNTER or NO_VALUE cells, since the conversions below accept number kinds only.
    if (target.type == source.type) {
        target = source;
        return;
    }
    if (!isNumberKind(target.type)) {
        throw RuntimeException("JIT: Data type does not match when assign value to attribute '" +
                               attributeName(cls, index) + "' in class '" + (cls ? cls->getName() : std::string()) +
                               "'.");
    }
    if (!isNumberKind(source.type)) throw RuntimeException("JIT internal error");
    // The source kind picks the path: a DOUBLE of -2.9 goes into an INT as -2, an INT of 7 into a
    // DOUBLE as 7.0. Temporal kinds move as bare numbers with no change of unit.
    if (isFloatingKind(source.type)) writeFloating(target, readFloating(source));
    else writeIntegral(target, readIntegral(source));
}

VelocoreValue VelocoreValue::fromConstant(const ConstantSP& constant) {
    VelocoreValue cell;
    if (constant.isNull()) {
        // A null pointer, unlike a constant that is null, has no kind to report and becomes
        // NO_VALUE.
        cell.type = VT_NO_VALUE;
        return cell;
    }
    Constant& c = *constant;
    cell.type = cellTypeOf(c);
    switch (cell.type) {
        case VT_BOOL: cell.value.charVal = c.getBool(); break;
        case VT_CHAR: cell.value.charVal = c.getChar(); break;
        case VT_SHORT: cell.value.shortVal = c.getShort(); break;
        case VT_LONG:
        case VT_TIMESTAMP: cell.value.longVal = c.getLong(); break;
        case VT_FLOAT: cell.value.floatVal = c.getFloat(); break;
        case VT_DOUBLE: cell.value.doubleVal = c.getDouble(); break;
        // The raw pointer is stored without taking a count, so the constant must be kept alive
        // elsewhere while the cell is in use. The count check in toConstantSP() covers such cells.
        case VT_COUNTER: cell.value.object = constant.get(); break;
        default: cell.value.intVal = c.getInt(); break;  // INT, TIME, SECOND, DATE
    }
    // Replaces the payload just read with the kind's sentinel and sets the flag, so both signs of
    // a null agree.
    if (c.isNull()) cell.setNull(true);
    c.setTemporary(false);
    return cell;
}

}  // namespace Velocore
}  // namespace hcx
