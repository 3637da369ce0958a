// Enumeration wrappers: engine INT scalars carrying a name (hcx::EnumInt), with a kind telling
// which enumeration they belong to. The type and form properties of every wrapper return new
// DataType / DataForm objects built here.
#pragma once

#include <string>

#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

// A scale argument meaning "no scale given".
constexpr int NO_SCALE = -2147483647 - 1;

class CorvaneEnumInt : public CorvaneScalar {
public:
    enum Kind : int { GENERIC = 0, DATA_TYPE = 1, DATA_FORM = 2, OBJECT_TYPE = 3, LOG_LEVEL = 4, PARTITION_TYPE = 5 };

    CorvaneEnumInt(const std::string& name, int value, int kind);
    CorvaneEnumInt(const CorvaneEnumInt&) = default;
    CorvaneEnumInt(CorvaneEnumInt&&) = default;
    ~CorvaneEnumInt() override;

    py::object getDataType() const override;             // the INT data type
    py::object OperatorInt() const override;             // the value
    std::string OperatorStr() const override;            // the name
    std::string OperatorRepr() const override;           // "EnumInt(" name ", val=" value ")"
    py::object OperatorGetItem(const py::object& key) const override;
    py::object toPython() const override;                // the value

    // Installs the callable that answers item access on a data form (None included).
    void setFunction(const py::object& func);

    int kind() const { return kind_; }
    int value() const;                                   // raises on an empty wrapper

protected:
    // The repr with another class name in front.
    std::string reprAs(const char* className) const;

private:
    int kind_;
    py::object function_;
};

class CorvaneDataType : public CorvaneEnumInt {
public:
    // A type code alone: a decimal type gets the scale 0 (name suffix "(0)", packed value).
    explicit CorvaneDataType(int type);
    // A type code and a scale (NO_SCALE counts as 0). Decimal types and arrays of them carry the
    // scale in their name and pack it into the value (code bits 0-15, scale 16-30, bit 31 set).
    CorvaneDataType(int type, int scale);
    std::string OperatorRepr() const override;
};

class CorvaneDataForm : public CorvaneEnumInt {
public:
    explicit CorvaneDataForm(int form);
    std::string OperatorRepr() const override;
};

class CorvaneObjectType : public CorvaneEnumInt {
public:
    CorvaneObjectType(const std::string& name, int value) : CorvaneEnumInt(name, value, OBJECT_TYPE) {}
    std::string OperatorRepr() const override;
};

class CorvaneLogLevel : public CorvaneEnumInt {
public:
    CorvaneLogLevel(const std::string& name, int value) : CorvaneEnumInt(name, value, LOG_LEVEL) {}
    std::string OperatorRepr() const override;
};

class CorvanePartitionType : public CorvaneEnumInt {
public:
    CorvanePartitionType(const std::string& name, int value) : CorvaneEnumInt(name, value, PARTITION_TYPE) {}
    std::string OperatorRepr() const override;
};

// New Python DataType / DataForm objects (what the type and form properties return).
py::object makeDataType(int type, int scale = NO_SCALE);
py::object makeDataTypeOf(const hcx::ConstantSP& value);  // the value's type code and scale
py::object makeDataForm(int form);

// The DataType of the array of dt's type; refuses (DataError) when the result would not be a
// valid array type code.
py::object createArrayTypeEnum(const CorvaneDataType& dt);

}  // namespace pybind_halcyra
