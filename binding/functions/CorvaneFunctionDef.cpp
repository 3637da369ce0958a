// Function objects: construction from an engine definition, a Python callable or script text, and
// their texts. Calls are in FunctionCall.cpp.
#include "functions/CorvaneFunctionDef.h"

#include <climits>
#include <vector>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "functions/BuiltinFunctions.h"
#include "functions/PythonFunctionDef.h"
#include "hcx/MetaCode.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"
#include "runtime/RuntimeState.h"
#include "session/ContextStack.h"
#include "wrappers/Enumerations.h"
#include "wrappers/Scalars.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

// These match the integer values of inspect.Parameter.kind, where 0 is positional-only and 4 is a
// **kwargs parameter.
const int POSITIONAL_OR_KEYWORD = 1;
const int VAR_POSITIONAL = 2;
const int KEYWORD_ONLY = 3;

long long parameterCountOf(const py::object& signature) { return static_cast<long long>(py::len(signature.attr("parameters"))); }

}  // namespace

CorvaneFunctionDef::CorvaneFunctionDef() : signature_(py::none()) {}

CorvaneFunctionDef::CorvaneFunctionDef(const hcx::ConstantSP& definition, int kind, py::object signature, int builtin)
    : CorvaneScalar(definition), kind_(kind), signature_(std::move(signature)), builtin_(builtin != 0) {
    // Reads the member because the argument has already been moved from. With None the count stays
    // 0; *args counts as one parameter.
    if (!signature_.is_none()) paramCount_ = parameterCountOf(signature_);
}

// Walks the callable's signature once, building the engine parameters and the range of positional
// argument counts a call may have. For (a, b=1) the range is 1 to 2; for (a, *rest) it is 1 to
// INT_MAX.
CorvaneFunctionDef::CorvaneFunctionDef(const py::function& func, const std::string& name, int aggregation)
    : kind_(FUNCTION_KIND_PYTHON) {
    py::module_ inspect = py::module_::import("inspect");
    py::object signature = inspect.attr("signature")(func);
    py::object empty = inspect.attr("_empty");
    std::vector<hcx::ParamSP> params;
    int fewestPositional = 0, mostPositional = 0;
    for (py::handle parameter : signature.attr("parameters").attr("values")()) {
        const std::string parameterName = py::str(parameter.attr("name"));
        py::object defaultValue = parameter.attr("default");
        const int kind = py::int_(parameter.attr("kind"));
        if (kind == VAR_POSITIONAL) {
            // Python places no positional parameter after *args, so the increment below cannot
            // overflow this value.
            mostPositional = INT_MAX;
        } else if (kind <= POSITIONAL_OR_KEYWORD) {
            // Positional-only parameters (kind 0) are counted here too. The minimum becomes the
            // position of the last parameter without a default.
            ++mostPositional;
            if (empty.equal(defaultValue)) fewestPositional = mostPositional;
        } else if (kind == KEYWORD_ONLY && empty.equal(defaultValue)) {
            mostPositional = -1;  // a required keyword-only parameter: no positional call fills it
        }
        // Runs for every kind of parameter, so *args and **kwargs also get an entry, without a
        // default. A default is converted once, here, and not again at each call.
        if (empty.equal(defaultValue)) {
            params.emplace_back(new hcx::Param(parameterName, false, hcx::ConstantSP()));
        } else {
            params.emplace_back(new hcx::Param(parameterName, false, converter::Converter::toConstant(defaultValue)));
        }
    }
    auto* python = new PythonFunctionDef(name, params, aggregation != 0, func.ptr());
    python->setPositionalRange(fewestPositional, mostPositional);
    hcx::ConstantSP definition(python);
    definition->setTemporary(false);
    constant_ = definition;
    signature_ = std::move(signature);
}

// Parses and evaluates the text on the current session's heap, then builds a Python signature from
// the parameters of the resulting function.
CorvaneFunctionDef::CorvaneFunctionDef(const std::string& code, int state)
    : kind_(FUNCTION_KIND_PYTHON), signature_(py::none()) {
    hcx::Heap* heap = ContextStack::currentHeap();
    std::vector<hcx::ConstantSP> text{hcx::ConstantSP(new hcx::String(code))};
    std::vector<hcx::ConstantSP> parsed{hcx::OperatorImp::parseExpression(heap, text)};
    hcx::ConstantSP value = hcx::OperatorImp::evaluate(heap, parsed);
    // The null test must come first, since the others dereference the value. Passing all three is
    // what makes the static_cast below valid.
    if (value.isNull() || value->getForm() != hcx::DF_SCALAR || value->getType() != hcx::DT_FUNCTIONDEF) {
        throw BindProgrammingException("Invalid user defined function code.");
    }
    auto* definition = static_cast<hcx::FunctionDef*>(value.get());
    definition->setSequentialFunction(state != 0);

    py::module_ inspect = py::module_::import("inspect");
    py::object parameterClass = inspect.attr("Parameter");
    py::list parameters;
    const int count = definition->getMaxParamCount();
    for (int i = 0; i < count; ++i) {
        const hcx::ParamSP& param = definition->getParam(i);
        const hcx::ConstantSP& defaultValue = param->getDefaultValue();
        // A null or "nothing" default means the parameter is required. For a script function (a,
        // b=2), a is added without a default and b shows the placeholder, not 2.
        if (!defaultValue.isNull() && !defaultValue->isNothing()) {
            // The signature shows the default-argument placeholder; the engine applies its own value.
            py::object placeholder = newWrapper<CorvaneVoid>(hcx::Expression::default_);
            parameters.append(parameterClass(param->getName(), POSITIONAL_OR_KEYWORD, py::arg("default") = placeholder));
        } else {
            parameters.append(parameterClass(param->getName(), POSITIONAL_OR_KEYWORD));
        }
    }
    // inspect.Signature validates the list and raises ValueError for a duplicate name or for a
    // required parameter after one with a default; construction then fails.
    signature_ = inspect.attr("Signature")(parameters);
    value->setTemporary(false);
    constant_ = value;
}

// Dropping a live signature decrements a Python reference count, so the GIL must be held then.
// After forgetSignature the handle is null and the interpreter is not involved.
CorvaneFunctionDef::~CorvaneFunctionDef() {
    // A signature forgotten at runtime shut-down is empty and must not be touched.
    if (signature_) signature_ = py::object();
    keywordAliases_.clear();
}

py::object CorvaneFunctionDef::getDataType() const { return makeDataType(hcx::DT_FUNCTIONDEF); }

std::string CorvaneFunctionDef::OperatorStr() const { return getString(); }

std::string CorvaneFunctionDef::OperatorRepr() const { return "FunctionDef(" + getString() + ")"; }

py::object CorvaneFunctionDef::toPython() const {
    // pybind11 returns the wrapper already registered for this address if there is one. The
    // reference policy keeps a new wrapper from taking ownership, which the static built-ins
    // depend on.
    return py::cast(this, py::return_value_policy::reference);
}

hcx::FunctionDefSP CorvaneFunctionDef::requireDefinition() const {
    if (constant_.isNull()) {
        // Checked before the reference error is built, so an object used before start-up reports
        // the uninitialized runtime instead. An object that holds a definition skips this check.
        checkRuntimeInitialized();
        BindInterfaceException empty(INVALID_REFERENCE_MESSAGE);
        // A published built-in the running engine does not provide: the note names it.
        const std::string name = builtin_ ? builtinEngineName(this) : "";
        // The name is empty for objects that are not built-in, which get the plain error without a
        // note.
        if (!name.empty()) empty.setNote("The engine has no function " + name + ": " + builtinAttributeName(name) +
                                         " holds nothing to call.");
        throw empty;
    }
    // The cast is unchecked. The constructor taking a definition does not test its type, so its
    // callers must pass function definitions only.
    return hcx::FunctionDefSP(static_cast<hcx::FunctionDef*>(constant_.get()));
}

// Each binding pass replaces whatever the object held before. A null definition empties it, and a
// later call is then refused by requireDefinition, while the built-in mark is set either way.
void CorvaneFunctionDef::bindBuiltin(const hcx::FunctionDefSP& definition) {
    hcx::ConstantSP held(definition.get());
    if (!held.isNull()) held->setTemporary(false);
    constant_ = held;
    builtin_ = true;
    // A restarted runtime makes its built-ins callable again: the signature given up at shut-down
    // comes back as None.
    if (!signature_) signature_ = py::none();
}

py::object CorvaneFunctionDef::wrapDefinition(const hcx::ConstantSP& value) {
    // The unique_ptr hands ownership to Python, so this wrapper is destroyed with its Python
    // object, unlike the static built-ins.
    return py::cast(std::make_unique<CorvaneFunctionDef>(value, FUNCTION_KIND_ENGINE, py::none(), 0));
}

}  // namespace pybind_halcyra
