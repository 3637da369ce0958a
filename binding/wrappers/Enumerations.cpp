// Enumeration wrappers: EnumInt and the five named enumerations, the DataType naming and
// scale-packing rules, and the array-type constructor.
#include "wrappers/Enumerations.h"

#include <cstdio>

#include "errors/BindExceptions.h"
#include "hcx/EnumInt.h"
#include "hcx/TypeNames.h"
#include "runtime/PythonGate.h"

namespace pybind_halcyra {

namespace {

// Bit 31 makes a packed value negative as an int, and createArrayTypeEnum relies on that sign to
// tell a packed decimal type from a plain code.
constexpr unsigned int PACKED_SIGN = 0x80000000u;

// The masks keep the fields apart: 15 bits of scale cannot reach the sign bit, and 16 bits of code
// cannot reach the scale. Scale 4 gives 0x80040000 with the code in the low half. The work is done
// unsigned so that setting the top bit is no signed overflow.
int packDecimal(int code, int scale) {
    return static_cast<int>(PACKED_SIGN | ((static_cast<unsigned int>(scale) & 0x7FFFu) << 16) |
                            (static_cast<unsigned int>(code) & 0xFFFFu));
}

bool isDecimalCode(int code) { return hcx::Util::getCategory(code) == hcx::DENARY; }

// Name and value of a DataType for a code and a scale (NO_SCALE counts as 0).
std::pair<std::string, int> dataTypeNaming(int type, int scale) {
    if (scale == NO_SCALE) scale = 0;
    // For an array type the decimal test and the name use the element code, found by taking the
    // base off, while the packed value keeps the full array code.
    if (type >= hcx::ARRAY_TYPE_BASE && hcx::Util::getCategory(type) == hcx::ARRAY &&
        isDecimalCode(type - hcx::ARRAY_TYPE_BASE)) {
        return {hcx::Util::getDataTypeString(type - hcx::ARRAY_TYPE_BASE) + "(" + std::to_string(scale) + ")[]",
                packDecimal(type, scale)};
    }
    if (type < hcx::ARRAY_TYPE_BASE && isDecimalCode(type)) {
        return {hcx::Util::getDataTypeString(type) + "(" + std::to_string(scale) + ")", packDecimal(type, scale)};
    }
    // A type that is not decimal drops the scale, so its value stays the plain, unpacked code.
    return {hcx::Util::getDataTypeString(type), type};
}

// Building a whole base object lets CorvaneDataType's constructor take name and value from one
// dataTypeNaming call, so the two cannot disagree about the scale.
CorvaneEnumInt makeTypeEnum(int type, int scale) {
    auto [name, value] = dataTypeNaming(type, scale);
    return CorvaneEnumInt(name, value, CorvaneEnumInt::DATA_TYPE);
}

}  // namespace

// ---- EnumInt ----

CorvaneEnumInt::CorvaneEnumInt(const std::string& name, int value, int kind)
    : CorvaneScalar(hcx::ConstantSP(new hcx::EnumInt(name, value))), kind_(kind), function_(py::none()) {}

CorvaneEnumInt::~CorvaneEnumInt() {
    // The installed function is a Python object: drop it under the interpreter lock, taken through
    // the gate; once the interpreter exits it is left to the process.
    if (!function_) return;
    // If the gate does not run the lambda, release() gives the reference up without decrementing
    // it; otherwise the member's own destructor would touch a Python object with no interpreter. A
    // moved-from wrapper holds an empty function_ and returns above.
    if (!withPython([this] { function_ = py::object(); })) function_.release();
}

int CorvaneEnumInt::value() const { return getConstant()->getInt(); }

py::object CorvaneEnumInt::getDataType() const { return makeDataType(hcx::DT_INT); }

py::object CorvaneEnumInt::OperatorInt() const { return py::int_(value()); }

std::string CorvaneEnumInt::OperatorStr() const { return getString(); }

std::string CorvaneEnumInt::reprAs(const char* className) const {
    const int v = value();
    return std::string(className) + "(" + getString() + ", val=" + std::to_string(v) + ")";
}

std::string CorvaneEnumInt::OperatorRepr() const { return reprAs("EnumInt"); }

// Item access answers None, not an error, for any other kind and for a data form with no callable
// installed.
py::object CorvaneEnumInt::OperatorGetItem(const py::object& key) const {
    if (kind_ != DATA_FORM || function_.is_none()) return py::none();
    // The callable gets two positional arguments, the form's name and the key as given.
    py::tuple arguments = py::make_tuple(hcx::Util::getDataFormString(value()), key);
    PyObject* result = callOrWait(function_.ptr(), arguments.ptr());
    if (result == nullptr) throw py::error_already_set();
    // The call returns a new reference, so it is stolen here; borrowing it would leak one
    // reference per access.
    return py::reinterpret_steal<py::object>(result);
}

py::object CorvaneEnumInt::toPython() const { return py::int_(value()); }

// The callable belongs to this object alone: makeDataForm builds a new wrapper each time, and that
// one starts with None.
void CorvaneEnumInt::setFunction(const py::object& func) { function_ = func; }

// ---- the named enumerations ----

CorvaneDataType::CorvaneDataType(int type) : CorvaneDataType(type, 0) {}

CorvaneDataType::CorvaneDataType(int type, int scale) : CorvaneEnumInt(makeTypeEnum(type, scale)) {}

std::string CorvaneDataType::OperatorRepr() const { return reprAs("DataType"); }

// The DATA_FORM kind is what lets OperatorGetItem reach an installed callable.
CorvaneDataForm::CorvaneDataForm(int form) : CorvaneEnumInt(hcx::Util::getDataFormString(form), form, DATA_FORM) {}

std::string CorvaneDataForm::OperatorRepr() const { return reprAs("DataForm"); }
std::string CorvaneObjectType::OperatorRepr() const { return reprAs("ObjectType"); }
std::string CorvaneLogLevel::OperatorRepr() const { return reprAs("LogLevel"); }
std::string CorvanePartitionType::OperatorRepr() const { return reprAs("PartitionType"); }

// ---- new Python objects ----

py::object makeDataType(int type, int scale) { return py::cast(CorvaneDataType(type, scale)); }

// The extra parameter is passed as the scale whatever the type is, since dataTypeNaming ignores it
// unless the elements are decimal.
py::object makeDataTypeOf(const hcx::ConstantSP& value) {
    return makeDataType(value->getType(), value->getExtraParamForType());
}

py::object makeDataForm(int form) { return py::cast(CorvaneDataForm(form)); }

py::object createArrayTypeEnum(const CorvaneDataType& dt) {
    const int v = dt.value();
    // The code is raised by 64 whatever it was; a scale comes along only for decimal elements.
    if (v < 0) {
        // Undoes packDecimal: the low 16 bits are the code and the next 15 the scale, so 0x8004 in
        // the upper half gives scale 4.
        const int code = v & 0xFFFF;
        const int scale = (v >> 16) & 0x7FFF;
        if (!isDecimalCode(code >= hcx::ARRAY_TYPE_BASE ? code - hcx::ARRAY_TYPE_BASE : code))
            return makeDataType(hcx::ARRAY_TYPE_BASE, NO_SCALE);
        // The scale is packed again with the raised code, so an array of a decimal type keeps its
        // element's scale in both name and value.
        return makeDataType(code + hcx::ARRAY_TYPE_BASE, scale);
    }
    const int element = v >= hcx::ARRAY_TYPE_BASE ? v - hcx::ARRAY_TYPE_BASE : v;
    return makeDataType(v + hcx::ARRAY_TYPE_BASE, isDecimalCode(element) ? 0 : NO_SCALE);
}

}  // namespace pybind_halcyra
