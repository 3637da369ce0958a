// Trampolines for Python subclasses of Constant, Scalar and Vector: each hooked operation looks
// for a Python method named like the operation ("OperatorStr", "isNull", ...) on the object's
// class and calls it; a missing method raises "Tried to call pure virtual function ...".
#pragma once

#include <string>

#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

// Every operation of the family except item access and membership is hooked: a Python subclass
// of Constant must define each method it uses.
class PyCorvaneConstant : public CorvaneConstant {
public:
    using CorvaneConstant::CorvaneConstant;
    PyCorvaneConstant() = default;

    bool isNull() const override;
    py::object getDataForm() const override;
    py::object getDataType() const override;
    bool OperatorBool() const override;
    py::object OperatorInt() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    py::object OperatorNeg() const override;
    py::object OperatorAbs() const override;
    py::object OperatorAdd(const py::object& other) const override;
    py::object OperatorAddR(const py::object& other) const override;
    py::object OperatorSub(const py::object& other) const override;
    py::object OperatorSubR(const py::object& other) const override;
    py::object OperatorMul(const py::object& other) const override;
    py::object OperatorMulR(const py::object& other) const override;
    py::object OperatorTrueDiv(const py::object& other) const override;
    py::object OperatorTrueDivR(const py::object& other) const override;
    py::object OperatorFloorDiv(const py::object& other) const override;
    py::object OperatorFloorDivR(const py::object& other) const override;
    py::object OperatorMod(const py::object& other) const override;
    py::object OperatorModR(const py::object& other) const override;
    py::object OperatorPow(const py::object& other) const override;
    py::object OperatorPowR(const py::object& other) const override;
    py::object OperatorLT(const py::object& other) const override;
    py::object OperatorLE(const py::object& other) const override;
    py::object OperatorEQ(const py::object& other) const override;
    py::object OperatorNE(const py::object& other) const override;
    py::object OperatorGT(const py::object& other) const override;
    py::object OperatorGE(const py::object& other) const override;
    py::object OperatorAnd(const py::object& other) const override;
    py::object OperatorAndR(const py::object& other) const override;
    py::object OperatorOr(const py::object& other) const override;
    py::object OperatorOrR(const py::object& other) const override;
    py::object OperatorXor(const py::object& other) const override;
    py::object OperatorXorR(const py::object& other) const override;
};

// Only the scalar's own four operations are hooked; the rest stay the base's.
class PyCorvaneScalar : public CorvaneScalar {
public:
    PyCorvaneScalar() = default;

    py::object getDataType() const override;
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    py::object toPython() const override;
};

class PyCorvaneVector : public CorvaneVector {
public:
    PyCorvaneVector() = default;

    std::string OperatorRepr() const override;
    py::object toNumpy() const override;
    py::object toList() const override;
};

}  // namespace pybind_halcyra
