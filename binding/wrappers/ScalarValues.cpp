// The typed scalar wrappers: data type, texts, truth value, int conversion and plain Python value.
#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"
#include "wrappers/Enumerations.h"
#include "wrappers/Scalars.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

// Answers for the typed scalar wrappers what Python asks of one engine constant: its form and
// type, its repr, its truth value, its int and its plain value. Each method fetches the constant
// through getConstant(), tests it for null where a null would read as an ordinary value, and only
// then calls a typed getter. Nulls part ways by operation: int and truth conversion raise a
// TypeError, while toPython of the numeric classes gives None. Temporal values and decimals are
// passed on to the converter, and classes with no Python counterpart raise. The explicit
// instantiations at the end emit the two template bases for the classes that derive from them.
[[noreturn]] void refuseConversion(const char* className) {
    // The first operand must be a std::string: two plain char pointers cannot be joined with +.
    throw BindNotSupportedException(std::string("Cannot convert a ") + className + " to python object.");
}

// A null is no number and neither true nor false: read as one it would be the least LONG, or true.
[[noreturn]] void refuseNull(const hcx::ConstantSP& value, const char* what) {
    // The message names the engine type of the value, so one helper serves every class and both
    // refusals, "int value" and "truth value".
    throw py::type_error("A null " + hcx::Util::getDataTypeString(value->getType()) + " has no " + what +
                         ": ask is_null() first.");
}

// Shared by Bool, Char, Short, Int and Long: getLong is asked for whatever the stored width, so
// one body is enough. The null test has to come first, because the getter's result alone would
// look like a real number.
py::object intOfLong(const hcx::ConstantSP& value) {
    if (value->isNull()) refuseNull(value, "int value");
    return py::int_(value->getLong());
}

}  // namespace

// Answers without reading the constant, so the form is the same for a null.
py::object CorvaneScalar::getDataForm() const { return makeDataForm(hcx::DF_SCALAR); }

// ---- shared templates ----

template <class Self>
py::object FixedTypeScalar<Self>::getDataType() const { return makeDataType(Self::TYPE_CODE); }

// The name comes from Self and the text from the wrapper's getString(): a CorvaneInt whose text is
// 5 gives "Int(5)", and a null one gives "Int(null)". Classes that want other wording override
// this.
template <class Self>
std::string FixedTypeScalar<Self>::OperatorRepr() const {
    const hcx::ConstantSP& value = getConstant();
    if (value->isNull()) return std::string(Self::PY_NAME) + "(null)";
    return std::string(Self::PY_NAME) + "(" + getString() + ")";
}

// The constant itself is handed over, since a type code alone could not carry the scale of a
// decimal.
template <class Self>
py::object ParameterizedScalar<Self>::getDataType() const { return makeDataTypeOf(getConstant()); }

// Builds the text in steps and closes the bracket last, so that the scale can go inside it. A
// Decimal32 with text 1.50 and scale 2 gives "Decimal32(1.50, scale=2)".
template <class Self>
std::string ParameterizedScalar<Self>::OperatorRepr() const {
    const hcx::ConstantSP& value = getConstant();
    // Null replaces only the value text, not the scale: a null Decimal64 of scale 4 gives
    // "Decimal64(null, scale=4)".
    const bool null = value->isNull();
    std::string text = std::string(Self::PY_NAME) + "(" + (null ? std::string("null") : getString());
    // Decided at compile time from Self, so for Point this statement is dropped and the scale is
    // never asked for.
    if constexpr (Self::SHOWS_SCALE) text += ", scale=" + std::to_string(value->getExtraParamForType());
    return text + ")";
}

// ---- Void ----

namespace {
// The explicit null is tested first and wins: (true, true) gives null_, (false, true) gives
// default_ and (false, false) gives void_. The reference is to an engine-wide object, not to a new
// one.
const hcx::ConstantSP& sharedVoid(bool explicitNull, bool isDefault) {
    if (explicitNull) return hcx::Expression::null_;
    return isDefault ? hcx::Expression::default_ : hcx::Expression::void_;
}
}  // namespace

CorvaneVoid::CorvaneVoid(bool explicitNull, bool isDefault) : FixedTypeScalar(sharedVoid(explicitNull, isDefault)) {}
bool CorvaneVoid::isNull() const { return getConstant()->isNull(); }
// None for all three static objects; use isNothing() and isDefault() to tell them apart.
py::object CorvaneVoid::toPython() const { return py::none(); }
bool CorvaneVoid::isNothing() const { return getConstant()->isNothing(); }
bool CorvaneVoid::isDefault() const {
    // The default flag is known only to hcx::Void, hence the cast. A constant of another class
    // yields a null pointer and so false, not an error.
    const auto* value = dynamic_cast<const hcx::Void*>(getConstant().get());
    return value != nullptr && value->isDefault();
}

// ---- Bool and the integers ----

bool CorvaneBool::OperatorBool() const {
    // Raising here means that `if value:` in Python cannot silently take a branch on a null.
    if (getConstant()->isNull()) refuseNull(getConstant(), "truth value");
    return getConstant()->getBool() != 0;
}
py::object CorvaneBool::OperatorInt() const { return intOfLong(getConstant()); }
// Replaces the template's version so that the words true and false are spelled here and do not
// depend on the engine text.
std::string CorvaneBool::OperatorRepr() const {
    const hcx::ConstantSP& value = getConstant();
    if (value->isNull()) return "Bool(null)";
    return value->getBool() > 0 ? "Bool(true)" : "Bool(false)";
}
py::object CorvaneBool::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    // Unlike OperatorBool, a null is no error here, because None can stand for it.
    if (value->isNull()) return py::none();
    return py::bool_(value->getBool() > 0);
}

// These four differ from toPython only on null: int(x) raises, whereas toPython gives None.
py::object CorvaneChar::OperatorInt() const { return intOfLong(getConstant()); }
py::object CorvaneShort::OperatorInt() const { return intOfLong(getConstant()); }
py::object CorvaneInt::OperatorInt() const { return intOfLong(getConstant()); }
py::object CorvaneLong::OperatorInt() const { return intOfLong(getConstant()); }

py::object CorvaneChar::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    // Both branches are wrapped in py::object because the conditional operator needs one common
    // type, and none and int_ do not convert to each other. The cast keeps the number signed on
    // every platform: the byte 0xFF gives -1, even where plain char is unsigned.
    return value->isNull() ? py::object(py::none()) : py::object(py::int_(static_cast<signed char>(value->getChar())));
}
py::object CorvaneShort::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    return value->isNull() ? py::object(py::none()) : py::object(py::int_(value->getShort()));
}
py::object CorvaneInt::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    return value->isNull() ? py::object(py::none()) : py::object(py::int_(value->getInt()));
}
// Reads the full width; the null test keeps the least LONG from coming out as a number.
py::object CorvaneLong::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    return value->isNull() ? py::object(py::none()) : py::object(py::int_(value->getLong()));
}

// ---- floating ----

py::object CorvaneFloat::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    if (value->isNull()) return py::none();
    // The stored single-precision value itself: a NaN is kept, not read as the null.
    const auto* stored = dynamic_cast<const hcx::Float*>(value.get());
    // The getter is the fallback for a constant that is not an hcx::Float object.
    const float x = stored ? stored->getRawValue() : value->getFloat();
    // Widening is exact, so the digits of the single-precision value show: a stored 0.1f comes out
    // as 0.10000000149011612.
    return py::float_(static_cast<double>(x));
}
py::object CorvaneDouble::toPython() const {
    const hcx::ConstantSP& value = getConstant();
    return value->isNull() ? py::object(py::none()) : py::object(py::float_(value->getDouble()));
}

// ---- texts: the raw bytes, not escaped ----

// A text that is not UTF-8 raises here rather than coming back with bytes missing.
py::object CorvaneString::toPython() const {
    // The constant's own text is taken here, not the wrapper's getString(). There is no null
    // branch, so the result is a str and not None.
    const std::string raw = getConstant()->getString();
    return py::bytes(raw).attr("decode")("utf-8");
}
// Stays bytes with no decoding, so content that is not UTF-8 and embedded zero bytes come through
// with their full length.
py::object CorvaneBlob::toPython() const { return py::bytes(getConstant()->getString()); }

// ---- temporal values and decimals go through the converter ----

#define CORVANE_TEMPORAL_TO_PYTHON(Class)                                                     \
    py::object Class::toPython() const { return converter::Converter::toPython_Temporal(getConstant()); }

// Each line defines toPython for one class that the header only declares; a new temporal class
// needs a line here as well as its instantiation below.
CORVANE_TEMPORAL_TO_PYTHON(CorvaneDate)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneMonth)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneTime)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneMinute)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneSecond)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneDateTime)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneTimestamp)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneNanoTime)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneNanoTimestamp)
CORVANE_TEMPORAL_TO_PYTHON(CorvaneDateHour)
#undef CORVANE_TEMPORAL_TO_PYTHON

py::object CorvaneDecimal32::toPython() const { return converter::Converter::toPython_Scalar(getConstant()); }
py::object CorvaneDecimal64::toPython() const { return converter::Converter::toPython_Scalar(getConstant()); }
// Decimals use the converter's scalar entry, not the temporal one; no null test is made on this
// side.
py::object CorvaneDecimal128::toPython() const { return converter::Converter::toPython_Scalar(getConstant()); }

// ---- values without a Python counterpart ----

py::object CorvaneUuid::toPython() const { refuseConversion("Uuid"); }
// No return is needed, as refuseConversion is marked noreturn. The constant is not looked at, so a
// null raises as well.
py::object CorvaneHandle::toPython() const { refuseConversion("Handle"); }
py::object CorvaneResource::toPython() const { refuseConversion("Resource"); }
py::object CorvaneIpaddr::toPython() const { refuseConversion("Ipaddr"); }
py::object CorvaneInt128::toPython() const { refuseConversion("Int128"); }
py::object CorvaneDuration::toPython() const { refuseConversion("Duration"); }
py::object CorvanePoint::toPython() const { refuseConversion("Point"); }

// ---- explicit instantiations of the shared templates ----

template class FixedTypeScalar<CorvaneVoid>;
// The template bodies live in this source file, so a class without a line here would fail to link.
// Bool needs one despite its own repr, because getDataType still comes from the template.
template class FixedTypeScalar<CorvaneBool>;
template class FixedTypeScalar<CorvaneChar>;
template class FixedTypeScalar<CorvaneShort>;
template class FixedTypeScalar<CorvaneInt>;
template class FixedTypeScalar<CorvaneLong>;
template class FixedTypeScalar<CorvaneDate>;
template class FixedTypeScalar<CorvaneMonth>;
template class FixedTypeScalar<CorvaneTime>;
template class FixedTypeScalar<CorvaneMinute>;
template class FixedTypeScalar<CorvaneSecond>;
template class FixedTypeScalar<CorvaneDateTime>;
template class FixedTypeScalar<CorvaneTimestamp>;
template class FixedTypeScalar<CorvaneNanoTime>;
template class FixedTypeScalar<CorvaneNanoTimestamp>;
template class FixedTypeScalar<CorvaneFloat>;
template class FixedTypeScalar<CorvaneDouble>;
template class FixedTypeScalar<CorvaneString>;
template class FixedTypeScalar<CorvaneUuid>;
template class FixedTypeScalar<CorvaneHandle>;
template class FixedTypeScalar<CorvaneResource>;
template class FixedTypeScalar<CorvaneDateHour>;
template class FixedTypeScalar<CorvaneIpaddr>;
template class FixedTypeScalar<CorvaneInt128>;
template class FixedTypeScalar<CorvaneBlob>;
template class FixedTypeScalar<CorvaneDuration>;
// From here on the other base is used; the template named must match the one the class derives
// from in the header.
template class ParameterizedScalar<CorvanePoint>;
template class ParameterizedScalar<CorvaneDecimal32>;
template class ParameterizedScalar<CorvaneDecimal64>;
template class ParameterizedScalar<CorvaneDecimal128>;

}  // namespace pybind_halcyra
