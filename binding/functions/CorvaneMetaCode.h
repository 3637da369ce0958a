// MetaCode: the Python face of an engine CODE value. Its operators build larger expressions
// instead of computing values; eval runs the code on an engine heap.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace py = pybind11;

class CorvaneMetaCode : public CorvaneScalar {
public:
    CorvaneMetaCode() = default;
    explicit CorvaneMetaCode(const hcx::ConstantSP& value) : CorvaneScalar(value) {}

    py::object getDataType() const override;   // always CODE
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    py::object toPython() const override;      // refuses: code has no Python value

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

    // Evaluates the code on the heap of `conn` (None: the calling thread's current heap).
    py::object eval(const py::object& conn) const;

    // The Python object of an engine CODE value.
    static py::object wrapCode(const hcx::ConstantSP& value);
};


}  // namespace pybind_halcyra
