// hcx::Velocore::VelocoreValue: the typed value cell of JIT code (arguments, results and object
// attributes), its conversions to and from engine constants, and the calling form of compiled
// JIT entries.
//
// A cell is 16 bytes: a kind, a flag word (bit 0: null) and an 8-byte payload. Kinds 0 to 10 hold
// a number in the payload's low bytes; kinds 11 and 12 (DECIMAL64, COUNTER) point to an engine
// constant. Kind -128 marks an argument slot without a value.
#pragma once

#include <cstdint>
#include <string>

#include "hcx/Constant.h"

namespace hcx {

class HalcyraClass;

namespace Velocore {

enum ValueType : std::int32_t {
    VT_BOOL = 0, VT_CHAR, VT_SHORT, VT_INT, VT_LONG, VT_TIME, VT_TIMESTAMP, VT_SECOND, VT_DATE, VT_FLOAT,
    VT_DOUBLE, VT_DECIMAL64, VT_COUNTER,
    VT_NO_VALUE = -128
};

// "BOOL" ... "COUNTER" for kinds 0 to 12; "NO_VALUE" for -128; any other kind gives its number.
std::string ValueTypeToString(ValueType type);

// The cell kind of an engine value: the kind of the same name for BOOL, CHAR, SHORT, INT, LONG,
// DATE, TIME, SECOND, TIMESTAMP, FLOAT and DOUBLE scalars; COUNTER for everything else.
ValueType cellTypeOf(const Constant& value);
// The same by data type code, for a scalar of that type.
ValueType cellTypeOfScalarType(int dataType);

struct VelocoreValue {
    static constexpr std::uint32_t FLAG_NULL = 1;

    std::int32_t type = VT_COUNTER;
    std::uint32_t flags = 0;
    union Payload {
        char charVal;
        short shortVal;
        int intVal;
        long long longVal;
        float floatVal;
        double doubleVal;
        Constant* object;
        std::uint64_t bits;
    } value{.bits = 0};  // all eight bytes: a union's {} zeroes only its first member

    bool isNull() const { return (flags & FLAG_NULL) != 0; }
    // Whether the cell holds a null: its flag is set, or a number kind's payload is the engine's
    // null of that kind (a non-finite DOUBLE included, as toConstantSP reads it). Cells filled
    // straight from a column carry the engine's mark only.
    bool holdsNull() const;
    // false clears the null flag and keeps the payload; true sets the flag and writes the kind's
    // null payload (a referenced constant is made null in place). A no-op on kind -128.
    // RuntimeException "VelocoreValue::setNull not support type: <kind>" for an unknown kind.
    void setNull(bool isNull);

    // A new engine scalar of the cell's kind (null when the flag is set); for DECIMAL64 and
    // COUNTER the referenced constant (a new VOID when there is none); a nothing VOID for kind
    // -128. With stealReference the cell's own count on its constant passes to the result.
    // RuntimeException "JIT internal error." for an unknown kind.
    ConstantSP toConstantSP(bool stealReference) const;

    // Assigns source to target (attribute `index` of cls, named in errors): same kinds copy the
    // whole cell; otherwise the payload is converted to the target's kind, which keeps its kind
    // and flags (a null source's payload converts as a number: setAttribute writes the target's
    // null). A reference target of another kind raises "JIT: Data type does not match when
    // assign value to attribute '<name>' in class '<class>'."; a reference source "JIT internal
    // error".
    static void castAssignment(VelocoreValue& target, const VelocoreValue& source, HalcyraClass* cls, int index);

    // A cell holding an engine constant: its kind and value (null flag set for a null), or a
    // COUNTER cell pointing at it (no count taken). Bit 0 of the constant's flag word is cleared.
    static VelocoreValue fromConstant(const ConstantSP& value);
};

static_assert(sizeof(VelocoreValue) == 16, "a JIT value cell is 16 bytes");

}  // namespace Velocore

// The calling form of a compiled JIT entry: a result cell, the caller's heap, an array of `count`
// argument cells.
typedef void (*JitEntry)(char* result, Heap* heap, char* arguments, int count);

}  // namespace hcx
