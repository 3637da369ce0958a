// The typed scalar wrappers (Void, Bool ... Decimal128, Point, Handle, Resource): each reports its
// data type, its two texts and its plain Python value; everything else is the scalar base's.
#pragma once

#include <string>

#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

// Shared behaviour of the classes whose data type code is fixed: `type` never reads the
// constant; repr is the Python class name with the engine text in brackets, or "(null)".
template <class Self>
class FixedTypeScalar : public CorvaneScalar {
public:
    FixedTypeScalar() = default;
    // Adds no state of its own: the constant is kept by CorvaneScalar, and this layer only
    // supplies behaviour chosen through Self.
    explicit FixedTypeScalar(const hcx::ConstantSP& value) : CorvaneScalar(value) {}

    // Defined in the source file, where Self is complete. While this base is being instantiated
    // Self is still incomplete, so TYPE_CODE and PY_NAME may be used in member bodies but not in
    // the class body itself.
    py::object getDataType() const override;
    // The bare text without the class name: for an Int with text 5, str gives "5" and repr gives
    // "Int(5)".
    std::string OperatorStr() const override { return getString(); }
    std::string OperatorRepr() const override;
};

// Declares a fixed-type scalar class with its Python name and type code.
#define CORVANE_FIXED_SCALAR_BEGIN(Class, PyName, Code)                                      \
    class Class : public FixedTypeScalar<Class> {                                             \
    public:                                                                                   \
        static constexpr const char* PY_NAME = PyName;                                        \
        static constexpr int TYPE_CODE = Code;                                                \
        Class() = default;                                                                    \
        explicit Class(const hcx::ConstantSP& value) : FixedTypeScalar<Class>(value) {}       \
        py::object toPython() const override;

// Closes the class that BEGIN left open. Whatever stands between the two becomes a public member,
// which is how a class adds overrides of its own.
#define CORVANE_FIXED_SCALAR_END };

// Besides the two constructors from BEGIN, this class has one that picks a shared engine object by
// flags, so no constant has to be supplied.
CORVANE_FIXED_SCALAR_BEGIN(CorvaneVoid, "Void", 0)
    // The static objects: explicit null gives Expression::null_, else default gives
    // Expression::default_, else Expression::void_.
    CorvaneVoid(bool explicitNull, bool isDefault);
    // Asks the constant held, not the constructor flags, which are not stored.
    bool isNull() const override;
    // Fixed text for every Void, whichever of the static objects it holds.
    std::string OperatorStr() const override { return "NULL"; }
    // Empty on purpose of the override: neither the class name nor "(null)" from the template
    // appears.
    std::string OperatorRepr() const override { return ""; }
    // These two are new members, not overrides, so they can be reached only through CorvaneVoid.
    // They query the engine object, so they also work for a Void wrapped around an existing
    // constant.
    bool isNothing() const;
    bool isDefault() const;
CORVANE_FIXED_SCALAR_END

CORVANE_FIXED_SCALAR_BEGIN(CorvaneBool, "Bool", 1)
    bool OperatorBool() const override;
    // Of the classes in this header, only Bool, Char, Short, Int and Long override the int
    // conversion; the others keep what the base does.
    py::object OperatorInt() const override;
    // Gives "Bool(true)", "Bool(false)" or "Bool(null)".
    std::string OperatorRepr() const override;
CORVANE_FIXED_SCALAR_END

CORVANE_FIXED_SCALAR_BEGIN(CorvaneChar, "Char", 2)
    py::object OperatorInt() const override;
CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneShort, "Short", 3)
    py::object OperatorInt() const override;
CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneInt, "Int", 4)
    py::object OperatorInt() const override;
CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneLong, "Long", 5)
    py::object OperatorInt() const override;
// The fixed classes after this one put nothing between BEGIN and END, so toPython is the only
// method they define themselves.
CORVANE_FIXED_SCALAR_END

CORVANE_FIXED_SCALAR_BEGIN(CorvaneDate, "Date", 6) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneMonth, "Month", 7) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneTime, "Time", 8) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneMinute, "Minute", 9) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneSecond, "Second", 10) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneDateTime, "DateTime", 11) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneTimestamp, "Timestamp", 12) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneNanoTime, "NanoTime", 13) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneNanoTimestamp, "NanoTimestamp", 14) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneFloat, "Float", 15) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneDouble, "Double", 16) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneString, "String", 18) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneUuid, "Uuid", 19) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneHandle, "Handle", 21) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneResource, "Resource", 24) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneDateHour, "DateHour", 28) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneIpaddr, "Ipaddr", 30) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneInt128, "Int128", 31) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneBlob, "Blob", 32) CORVANE_FIXED_SCALAR_END
CORVANE_FIXED_SCALAR_BEGIN(CorvaneDuration, "Duration", 36) CORVANE_FIXED_SCALAR_END

#undef CORVANE_FIXED_SCALAR_BEGIN
#undef CORVANE_FIXED_SCALAR_END

// Classes whose `type` is read from the constant (its own code and scale).
template <class Self>
class ParameterizedScalar : public CorvaneScalar {
public:
    ParameterizedScalar() = default;
    // As with the fixed classes, the constant goes to CorvaneScalar and nothing is stored here.
    explicit ParameterizedScalar(const hcx::ConstantSP& value) : CorvaneScalar(value) {}

    // Two Decimal32 values with scales 2 and 4 can report different types, which is why no
    // TYPE_CODE is asked of Self.
    py::object getDataType() const override;
    std::string OperatorStr() const override { return getString(); }
    // Needs both PY_NAME and SHOWS_SCALE from Self, so each class deriving from this template must
    // define the two.
    std::string OperatorRepr() const override;
};

// Written out by hand because the decimal macro below fixes SHOWS_SCALE to true.
class CorvanePoint : public ParameterizedScalar<CorvanePoint> {
public:
    static constexpr const char* PY_NAME = "Point";
    // Must be a compile-time constant: the repr tests it with `if constexpr`. With false, a Point
    // shows only its text in the brackets.
    static constexpr bool SHOWS_SCALE = false;
    CorvanePoint() = default;
    explicit CorvanePoint(const hcx::ConstantSP& value) : ParameterizedScalar(value) {}
    // Raises for every Point; there is no plain Python value for it.
    py::object toPython() const override;
};

// Emits a whole class, closing brace included, so unlike the BEGIN and END pair it leaves no room
// for extra members. A decimal that needs another override has to be written out like
// CorvanePoint.
#define CORVANE_DECIMAL_SCALAR(Class, PyName)                                                 \
    class Class : public ParameterizedScalar<Class> {                                         \
    public:                                                                                   \
        static constexpr const char* PY_NAME = PyName;                                        \
        static constexpr bool SHOWS_SCALE = true;                                             \
        Class() = default;                                                                    \
        explicit Class(const hcx::ConstantSP& value) : ParameterizedScalar(value) {}          \
        py::object toPython() const override;                                                 \
    };

// The second argument is the name seen in the repr, as in "Decimal32(1.50, scale=2)". Each class
// named here also needs its toPython and its instantiation in the source file.
CORVANE_DECIMAL_SCALAR(CorvaneDecimal32, "Decimal32")
CORVANE_DECIMAL_SCALAR(CorvaneDecimal64, "Decimal64")
CORVANE_DECIMAL_SCALAR(CorvaneDecimal128, "Decimal128")

#undef CORVANE_DECIMAL_SCALAR

}  // namespace pybind_halcyra
