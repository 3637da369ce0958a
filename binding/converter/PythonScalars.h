// Python scalars to engine scalars: the rules of Converter::toConstant_Scalar and the small makers
// that build one scalar of a requested type from a native value (shared with the wrapper classes).
// Makers named _try_* return an empty pointer for a target outside their family and never raise.
#pragma once

#include <string>

#include "converter/Converter.h"

namespace converter {

// Broken-down time of a Python date/time object (month 1..12; a datetime.time has year 0, month 0, day 1).
struct TemporalFields {
    int year = 0, month = 0, day = 1, hour = 0, minute = 0, second = 0;
};

hcx::ConstantSP _create_Scalar_With_LONG(const Type& type, const std::string& name, long long value, bool rawDecimal);
hcx::ConstantSP _create_Scalar_With_INT(const Type& type, const std::string& name, int value, bool rawDecimal);
hcx::ConstantSP _create_Scalar_With_DOUBLE(const Type& type, const std::string& name, double value);
hcx::ConstantSP _create_Scalar_With_BOOL(const Type& type, bool value);
hcx::ConstantSP _create_Scalar_With_STRING(const Type& type, const std::string& name, const std::string& text);

hcx::ConstantSP _try_Create_Scalar_With_INT32(const Type& type, int value, bool rawDecimal);
hcx::ConstantSP _try_Create_Scalar_With_INT64(const Type& type, long long value, bool rawDecimal);
hcx::ConstantSP _try_Create_Scalar_With_FLOAT(const Type& type, bool allowDecimal, float value);
hcx::ConstantSP _try_Create_Scalar_With_DOUBLE(const Type& type, bool allowDecimal, double value);
hcx::ConstantSP createBoolOrCharScalar(int type, int value);

hcx::ConstantSP _create_Temporal_With_FIELDS(const TemporalFields& fields, int microsecond, const Type& type);
hcx::ConstantSP _create_Null_Constant(const Type& type);
// A Python bool, int, float, str or bytes given `type`, by the rules of toConstant_Scalar; empty for
// any other value. Reads no module cache but for an int past 64 bits given a decimal type (the
// scalar classes, none of them a decimal's, take Python's values before pyobjs_init).
hcx::ConstantSP _try_Python_Scalar(py::handle obj, const Type& type);

// Whether a datetime64 dtype is one of the supported units; sets the natural type and the factor
// rule (months offset, minutes x60, microseconds x1000) shared by the scalar and sequence rules.
enum class Datetime64Unit { NANO, DAY, MONTH, MINUTE, SECOND, HOUR, MILLI, MICRO, NONE };
bool datetime64UnitOf(py::handle dtype, Datetime64Unit& unit, int& naturalType);
// The type a datetime (a pandas.Timestamp too) is read as where no type is given: TIMESTAMP, or
// NANOTIMESTAMP when it has digits below the millisecond, which TIMESTAMP would drop (past
// NANOTIMESTAMP's years, NANOTIMESTAMP refuses it by its range).
HELPER_TYPE momentType(py::handle obj);

// A datetime.datetime (pandas.Timestamp included) or datetime.time that carries a time zone (one
// whose utcoffset() is not None).
bool hasTimeZone(py::handle obj);
// Refuses such a value as an element of a list or column: kept as wall times, values in different
// zones would stand for instants they are not (a time-zone aware column is refused likewise).
void refuseZonedElement(py::handle element, int position, const VectorInfo& info);
// The words of such a refusal: `named` says which value ("The value ... (at index 0)"), `instead`
// what to give in its place.
std::string zonedValueRefusal(const std::string& named, const std::string& instead);
// An element of an object column as the scalar conversion takes it: a NumPy unsigned integer or
// float16, which that conversion refuses alone, as the Python int or float of the same value, so
// that a column given a decimal or temporal type takes it as it takes a NumPy int16 or float32
// (and as its integral and float types already do). Any other element is itself.
py::object widenedElement(py::handle element);

}  // namespace converter
