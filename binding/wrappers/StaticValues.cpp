/*
 * Supplies the module's shared wrapper objects through accessor functions, each of which holds its
 * result in a function-local static. The first call builds the object on the heap and later calls
 * return the same one; C++ makes that first initialization safe when several threads arrive
 * together. The statics are plain pointers or references, so no destructor is registered for
 * process exit. Null values come from one macro over the `keep` helper, with Decimal128 written
 * out by hand, and the enumeration list is filled in a single pass by a lambda that runs inside
 * its static's initializer.
 */
#include "wrappers/StaticValues.h"

#include "hcx/DecimalScalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

namespace pybind_halcyra {

// Two constructor flags tell the three Void objects apart: neither is set here, the first for the
// null one and the second for the default one.
CorvaneVoid& voidValue() {
    static auto* value = new CorvaneVoid(false, false);
    return *value;
}

CorvaneVoid& nullVoidValue() {
    static auto* value = new CorvaneVoid(true, false);
    return *value;
}

CorvaneVoid& defaultVoidValue() {
    static auto* value = new CorvaneVoid(false, true);
    return *value;
}

namespace {

// The raw engine pointer goes straight into a ConstantSP, which takes ownership, and the wrapper
// made from it is never deleted. Each call allocates anew, so call it only from a static's
// initializer, as the macro below does.
template <class W>
W& keep(hcx::Constant* value) {
    return *new W(hcx::ConstantSP(value));
}

}  // namespace

// `engineValue` is pasted into the static's initializer, so its `new` expression runs once, on the
// first call for that class, and not at load time. The static is a reference, which has nothing to
// destroy.
#define CORVANE_NULL_VALUE(Class, engineValue)                                                \
    template <>                                                                               \
    Class& nullValueOf<Class>() {                                                             \
        static Class& value = keep<Class>(engineValue);                                       \
        return value;                                                                         \
    }

// The marker has to match the integer the engine class stores: Date, Month, Time, Minute, Second,
// DateTime and DateHour take NULL_INT, while Timestamp, NanoTime and NanoTimestamp take NULL_LONG.
CORVANE_NULL_VALUE(CorvaneBool, new hcx::Bool(hcx::NULL_BOOL))
CORVANE_NULL_VALUE(CorvaneChar, new hcx::Char(hcx::NULL_CHAR))
CORVANE_NULL_VALUE(CorvaneShort, new hcx::Short(hcx::NULL_SHORT))
CORVANE_NULL_VALUE(CorvaneInt, new hcx::Int(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneLong, new hcx::Long(hcx::NULL_LONG))
CORVANE_NULL_VALUE(CorvaneFloat, new hcx::Float(hcx::NULL_FLOAT))
CORVANE_NULL_VALUE(CorvaneDouble, new hcx::Double(hcx::NULL_DOUBLE))
CORVANE_NULL_VALUE(CorvaneString, new hcx::String(std::string()))
CORVANE_NULL_VALUE(CorvaneBlob, new hcx::String(std::string(), true))
CORVANE_NULL_VALUE(CorvaneDate, new hcx::Date(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneMonth, new hcx::Month(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneTime, new hcx::Time(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneMinute, new hcx::Minute(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneSecond, new hcx::Second(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneDateTime, new hcx::DateTime(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneTimestamp, new hcx::Timestamp(hcx::NULL_LONG))
CORVANE_NULL_VALUE(CorvaneNanoTime, new hcx::NanoTime(hcx::NULL_LONG))
CORVANE_NULL_VALUE(CorvaneNanoTimestamp, new hcx::NanoTimestamp(hcx::NULL_LONG))
CORVANE_NULL_VALUE(CorvaneDateHour, new hcx::DateHour(hcx::NULL_INT))
CORVANE_NULL_VALUE(CorvaneUuid, new hcx::Uuid(false))
CORVANE_NULL_VALUE(CorvaneInt128, new hcx::Int128())
CORVANE_NULL_VALUE(CorvaneIpaddr, new hcx::IPAddr())
CORVANE_NULL_VALUE(CorvaneDecimal32, new hcx::Decimal<int>(0, hcx::NULL_DECIMAL32))
CORVANE_NULL_VALUE(CorvaneDecimal64, new hcx::Decimal<long long>(0, hcx::NULL_DECIMAL64))
CORVANE_NULL_VALUE(CorvaneDuration, new hcx::Duration(hcx::Duration::getDuration("ns"), hcx::NULL_INT))

#undef CORVANE_NULL_VALUE

template <>
CorvaneDecimal128& nullValueOf<CorvaneDecimal128>() {
    // Here the engine's factory makes the null from the type code, with 0 as its extra parameter,
    // so no `new` expression is passed through `keep`.
    static auto* value = new CorvaneDecimal128(hcx::Util::createNullConstant(hcx::DT_DECIMAL128, 0));
    return *value;
}

const std::vector<EnumerationConstant>& enumerationConstants() {
    // The lambda is called on the spot, so the whole list is complete before any caller sees it,
    // and the stored pointers stay valid because neither list nor objects are deleted.
    static const auto* constants = [] {
        auto* list = new std::vector<EnumerationConstant>();
        auto add = [&](const std::string& attribute, const CorvaneEnumInt* object) {
            list->push_back({attribute, object});
        };
        // ALL and NONE share the value 0 but are separate objects, so the value alone doesn't tell
        // them apart.
        static const std::pair<const char*, int> markers[] = {{"ALL", 0}, {"FIRST", 1}, {"LAST", 2}, {"NONE", 0}};
        for (const auto& [name, value] : markers) add(name, new CorvaneEnumInt(name, value, CorvaneEnumInt::GENERIC));
        // Codes are spelled out because they have gaps: 26, 29, 33 and 37 to 39 are absent, so a
        // position in this table is not a code.
        static const std::pair<const char*, int> dataTypes[] = {
            {"VOID", 0}, {"BOOL", 1}, {"CHAR", 2}, {"SHORT", 3}, {"INT", 4}, {"LONG", 5}, {"DATE", 6},
            {"MONTH", 7}, {"TIME", 8}, {"MINUTE", 9}, {"SECOND", 10}, {"DATETIME", 11}, {"TIMESTAMP", 12},
            {"NANOTIME", 13}, {"NANOTIMESTAMP", 14}, {"FLOAT", 15}, {"DOUBLE", 16}, {"SYMBOL", 17},
            {"STRING", 18}, {"UUID", 19}, {"FUNCTIONDEF", 20}, {"HANDLE", 21}, {"CODE", 22},
            {"DATASOURCE", 23}, {"RESOURCE", 24}, {"ANY", 25}, {"DICTIONARY", 27}, {"DATEHOUR", 28},
            {"IPADDR", 30}, {"INT128", 31}, {"BLOB", 32}, {"COMPLEX", 34}, {"POINT", 35}, {"DURATION", 36},
            {"OBJECT", 40}};
        // Only the code reaches the object; the name serves as the attribute.
        for (const auto& [name, code] : dataTypes) add(name, new CorvaneDataType(code));
        static const char* const forms[] = {"SCALAR", "VECTOR", "PAIR", "MATRIX", "SET", "DICT", "TABLE"};
        // A form's code is its position, SCALAR 0 to TABLE 6, so reordering the names changes the
        // codes, and the bound 7 must follow the array's length.
        for (int form = 0; form < 7; ++form) add(forms[form], new CorvaneDataForm(form));
        static const std::pair<const char*, int> objectTypes[] = {{"VAR", 1}, {"SHARED", 14}, {"DEF", 0}};
        for (const auto& [name, value] : objectTypes) add(name, new CorvaneObjectType(name, value));
        // List order is not numeric order: ERROR (3) precedes WARNING (2), as RANGE (2) precedes
        // VALUE (1) below.
        static const std::pair<const char*, int> logLevels[] = {{"DEBUG", 0}, {"INFO", 1}, {"ERROR", 3}, {"WARNING", 2}};
        for (const auto& [name, value] : logLevels) add(name, new CorvaneLogLevel(name, value));
        static const std::pair<const char*, int> partitionTypes[] = {{"SEQ", 0},  {"RANGE", 2}, {"VALUE", 1},
                                                                     {"LIST", 3}, {"COMPO", 4}, {"HASH", 5}};
        for (const auto& [name, value] : partitionTypes) add(name, new CorvanePartitionType(name, value));
        return list;
    }();
    return *constants;
}

}  // namespace pybind_halcyra
