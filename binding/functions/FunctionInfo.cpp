// Module functions that answer questions about engine functions and values without calling them.
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "module/Registration.h"
#include "runtime/RuntimeState.h"

namespace pybind_halcyra {

namespace {

// Shared gate of the checks that take a function object. The type test runs before the cast, so a
// wrong argument raises the binding's own exception instead of pybind11's cast error. The returned
// reference points into the Python object, so it is valid only while the caller holds `func`.
const CorvaneFunctionDef& requireFunctionObject(const py::object& func) {
    if (!py::isinstance<CorvaneFunctionDef>(func)) throw BindProgrammingException("Except FunctionDef.");
    return func.cast<const CorvaneFunctionDef&>();
}

bool checkAggregateFunction(const py::object& func, int argNums) {
    const hcx::FunctionDefSP definition = requireFunctionObject(func).requireDefinition();
    const bool aggregate = definition->isAggregateFunction();
    // -1 means no argument count was given: the answer is then just whether the function is an
    // aggregate.
    if (argNums == -1) return aggregate;
    if (!aggregate) return false;
    const int count = definition->getAggregationCount();
    // A count of 0 accepts any `argNums`. Otherwise the counts must be equal: with a count of 2,
    // asking for 2 gives true and asking for 3 gives false.
    return count == 0 || count == argNums;
}

bool checkBuiltinFunction(const py::object& func) { return requireFunctionObject(func).isBuiltin(); }

// Takes wrapped constants only: a plain Python None is no CorvaneConstant and raises instead of
// answering true.
bool checkIsNothing(const py::object& obj) {
    if (!py::isinstance<CorvaneConstant>(obj)) throw BindProgrammingException("Except Constant.");
    return obj.cast<const CorvaneConstant&>().getConstant()->isNothing();
}

// Looks the name up in a session created for this one call, not in the current context's. An
// unknown name gives None rather than an exception, so callers can probe for a function.
py::object getFunctionInfo(const std::string& name) {
    checkRuntimeInitialized();
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    hcx::FunctionDefSP definition = session->getFunctionDef(name);
    if (definition.isNull()) return py::none();
    py::dict info;
    info["is_agg"] = py::bool_(definition->isAggregateFunction());
    info["is_seq"] = py::bool_(definition->isSequentialFunction());
    info["min_param"] = py::int_(definition->getMinParamCount());
    info["max_param"] = py::int_(definition->getMaxParamCount());
    info["agg_count"] = py::int_(static_cast<int>(definition->getAggregationCount()));
    return std::move(info);
}

}  // namespace

void registerFunctionInfo(py::module_& m) {
    // The default of -1 must match the value checkAggregateFunction tests for.
    m.def("check_aggregate_function", &checkAggregateFunction, py::arg("func"), py::arg("arg_nums") = -1);
    m.def("check_builtin_function", &checkBuiltinFunction, py::arg("func"));
    m.def("check_is_nothing", &checkIsNothing, py::arg("obj"));
    m.def("get_function_info", &getFunctionInfo, py::arg("name"));
}

}  // namespace pybind_halcyra
