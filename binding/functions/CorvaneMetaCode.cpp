// MetaCode: operators build engine expressions from the held code and the other operand, using
// the operator definitions of the calling thread's current session.
#include "functions/CorvaneMetaCode.h"

#include <vector>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Exceptions.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"
#include "hcx/Void.h"
#include "runtime/Interrupts.h"
#include "session/Connections.h"
#include "session/ContextStack.h"
#include "wrappers/Enumerations.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

// Turns Python operators on a held code value into larger engine expressions and runs that code on
// request. Each operator method, generated by one of two macros, passes an operator name and a
// Form to buildExpression, which looks the operator up, converts the other operand and orders the
// argument list to suit the form. DIRECT has the held code as left operand, REFLECTED as right.
// Nothing is computed until eval, which picks a heap and evaluates the code there.
enum class Form { UNARY, DIRECT, REFLECTED };

// Looked up afresh for each expression, because the current session depends on the calling thread.
hcx::ConstantSP operatorDefinition(const char* name) {
    return hcx::ConstantSP(ContextStack::currentSession()->getOperator(name).get());
}

// `other` may be null for UNARY only; the two binary forms dereference it unchecked.
py::object buildExpression(Form form, const char* operatorName, const hcx::ConstantSP& self, const py::object* other) {
    try {
        hcx::ConstantSP op = operatorDefinition(operatorName);
        std::vector<hcx::ConstantSP> arguments;
        hcx::Heap* heap = ContextStack::currentHeap();
        switch (form) {
            case Form::UNARY:
                arguments = {op, self};
                return CorvaneConstant::wrap(hcx::OperatorImp::expression(heap, arguments));
            case Form::DIRECT:
                arguments = {self, op, converter::Converter::toConstant(*other)};
                return CorvaneConstant::wrap(hcx::OperatorImp::expression(heap, arguments));
            case Form::REFLECTED:
                // The outside operand stays on the left: for `5 - code` the list is 5, code,
                // `-_2`. binaryExpr takes the operator last, whereas expression above takes it
                // between the operands.
                arguments = {converter::Converter::toConstant(*other), self, op};
                return CorvaneConstant::wrap(hcx::OperatorImp::binaryExpr(heap, arguments));
        }
    } catch (const hcx::IncompatibleTypeException& e) {
        // An operand type the engine rejects reaches Python as NotImplementedError with the
        // engine's text. The error must be set first, since error_already_set picks up the pending
        // Python error.
        PyErr_SetString(PyExc_NotImplementedError, e.what());
        throw py::error_already_set();
    }
    // Each of the three forms returns or throws above, so this only gives the function a value on
    // its remaining path.
    return py::none();
}

}  // namespace

py::object CorvaneMetaCode::getDataType() const { return makeDataType(hcx::DT_CODE); }

std::string CorvaneMetaCode::OperatorStr() const { return getString(); }

std::string CorvaneMetaCode::OperatorRepr() const {
    // Tested first so that getString is not called for a null constant.
    if (getConstant()->isNull()) return "MetaCode(null)";
    return "MetaCode(" + getString() + ")";
}

py::object CorvaneMetaCode::toPython() const {
    throw BindNotSupportedException("Cannot convert a MetaCode to python object.");
}

// `Shape` is pasted after `Form::` in the binary macro, so it must be the bare name of an
// enumerator.
#define CORVANE_META_UNARY(Method, Name) \
    py::object CorvaneMetaCode::Method() const { return buildExpression(Form::UNARY, Name, getConstant(), nullptr); }
#define CORVANE_META_BINARY(Method, Name, Shape)                               \
    py::object CorvaneMetaCode::Method(const py::object& other) const {        \
        return buildExpression(Form::Shape, Name, getConstant(), &other);      \
    }

// `-_1` here and `-_2` below keep negation and subtraction apart. Comparisons have no reflected
// entries: Python turns `5 < code` into `code > 5`.
CORVANE_META_UNARY(OperatorNeg, "-_1")
CORVANE_META_UNARY(OperatorAbs, "abs")
CORVANE_META_BINARY(OperatorAdd, "+_2", DIRECT)
CORVANE_META_BINARY(OperatorAddR, "+_2", REFLECTED)
CORVANE_META_BINARY(OperatorSub, "-_2", DIRECT)
CORVANE_META_BINARY(OperatorSubR, "-_2", REFLECTED)
CORVANE_META_BINARY(OperatorMul, "*_2", DIRECT)
CORVANE_META_BINARY(OperatorMulR, "*_2", REFLECTED)
// True division is the engine's backslash operator, floor division its slash.
CORVANE_META_BINARY(OperatorTrueDiv, "\\_2", DIRECT)
CORVANE_META_BINARY(OperatorTrueDivR, "\\_2", REFLECTED)
CORVANE_META_BINARY(OperatorFloorDiv, "/_2", DIRECT)
CORVANE_META_BINARY(OperatorFloorDivR, "/_2", REFLECTED)
CORVANE_META_BINARY(OperatorMod, "%_2", DIRECT)
CORVANE_META_BINARY(OperatorModR, "%_2", REFLECTED)
CORVANE_META_BINARY(OperatorPow, "pow", DIRECT)
CORVANE_META_BINARY(OperatorPowR, "pow", REFLECTED)
CORVANE_META_BINARY(OperatorLT, "<_2", DIRECT)
CORVANE_META_BINARY(OperatorLE, "<=_2", DIRECT)
CORVANE_META_BINARY(OperatorEQ, "==_2", DIRECT)
CORVANE_META_BINARY(OperatorNE, "!=_2", DIRECT)
CORVANE_META_BINARY(OperatorGT, ">_2", DIRECT)
CORVANE_META_BINARY(OperatorGE, ">=_2", DIRECT)
CORVANE_META_BINARY(OperatorAnd, "&_2", DIRECT)
CORVANE_META_BINARY(OperatorAndR, "&_2", REFLECTED)
CORVANE_META_BINARY(OperatorOr, "|_2", DIRECT)
CORVANE_META_BINARY(OperatorOrR, "|_2", REFLECTED)
CORVANE_META_BINARY(OperatorXor, "^_2", DIRECT)
CORVANE_META_BINARY(OperatorXorR, "^_2", REFLECTED)

#undef CORVANE_META_UNARY
#undef CORVANE_META_BINARY

py::object CorvaneMetaCode::eval(const py::object& conn) const {
    hcx::Heap* heap = nullptr;
    if (conn.is_none()) {
        heap = ContextStack::currentHeap();
    } else {
        // An object without this attribute raises Python's AttributeError here, before the check
        // below.
        py::object connection = conn.attr("__cv_connection__");
        if (connection.is_none() || !py::isinstance<CorvaneConnection>(connection)) {
            throw BindProgrammingException("Invalid Connection.");
        }
        heap = connection.cast<CorvaneConnection&>().getHeap();
    }
    std::vector<hcx::ConstantSP> arguments{getConstant()};
    // A null result is replaced by the void constant before wrapping.
    hcx::ConstantSP value = interruptibly([&] { return hcx::OperatorImp::evaluate(heap, arguments); });
    return CorvaneConstant::wrap(value.isNull() ? hcx::Expression::void_ : value);
}

py::object CorvaneMetaCode::wrapCode(const hcx::ConstantSP& value) {
    return py::cast(std::make_unique<CorvaneMetaCode>(value));
}

}  // namespace pybind_halcyra
