// Calling function objects from Python: keyword aliases and the Python signature turn a Python
// call into the engine's positional argument list; the engine call itself runs without the
// interpreter lock and stops at Ctrl-C (a backtest's or a simulator's script callbacks included).
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "converter/Converter.h"
#include "converter/TextsHoldingNul.h"
#include "errors/BindExceptions.h"
#include "functions/AppendedRows.h"
#include "functions/CorvaneFunctionDef.h"
#include "hcx/MetaCode.h"
#include "hcx/Void.h"
#include "hcxplugin/InfiniteCells.h"
#include "plugins/ConfigWarnings.h"
#include "runtime/Interrupts.h"
#include "session/ContextStack.h"

namespace pybind_halcyra {

namespace {

// A default-argument marker: the engine applies the parameter's own default when it is trimmed.
bool isPlaceholder(const hcx::ConstantSP& value) {
    if (value.isNull() || value->getForm() != hcx::DF_SCALAR || value->getType() != hcx::DT_VOID) return false;
    const auto* v = dynamic_cast<const hcx::Void*>(value.get());
    return v != nullptr && v->isDefault();
}

std::set<std::string> namesOf(const py::handle& mapping) {
    std::set<std::string> names;
    for (py::handle key : mapping) names.insert(py::str(key));
    return names;
}

// `bound` has its defaults applied (an empty *args too): the parameters it lacks are the required
// ones left out. A call short of the engine's count with none left out gives that count.
[[noreturn]] void raiseMissingArguments(const std::string& functionName, const py::object& signature,
                                        const py::object& bound, std::size_t count, int fewest) {
    const std::set<std::string> parameters = namesOf(signature.attr("parameters"));
    const std::set<std::string> given = namesOf(bound.attr("arguments"));
    std::vector<std::string> missing;
    std::set_difference(parameters.begin(), parameters.end(), given.begin(), given.end(), std::back_inserter(missing));
    if (missing.empty())
        throw BindProgrammingException(functionName + " is given " + std::to_string(count) +
                                       " argument(s) by position; it takes at least " + std::to_string(fewest) + ".");
    std::string message = functionName + " missing " + std::to_string(missing.size()) + " required positional arguments: ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) message += ", ";
        message += missing[i];
    }
    throw BindProgrammingException(message);
}

// Keywords that would not reach the engine (it takes positional arguments only): refused, since
// they would be lost without a word. `keys` may hold more than the caller gave (bound **kwargs).
void refuseKeywords(const std::string& functionName, const py::handle& keys, const py::dict& kwargs) {
    std::string names;
    for (py::handle key : keys) {
        if (!kwargs.contains(key)) continue;
        if (!names.empty()) names += ", ";
        names += py::str(key).cast<std::string>();
    }
    if (!names.empty()) {
        throw BindProgrammingException(functionName + " can't pass keyword arguments to the engine: " + names);
    }
}

// The positional list of a call bound to a call form: each parameter up to the last one given, a
// gap taking its documented default; a required parameter left out is the missing-argument error.
py::tuple placeByCallForm(const std::string& functionName, const py::object& callForm, const py::args& args,
                          const py::kwargs& kwargs) {
    py::object bound = callForm.attr("bind_partial")(*args, **kwargs);
    py::dict given = bound.attr("arguments");
    py::object empty = py::module_::import("inspect").attr("Parameter").attr("empty");
    py::list parameters(callForm.attr("parameters").attr("values")());
    std::size_t count = 0;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (given.contains(parameters[i].attr("name"))) count = i + 1;
    }
    py::tuple positional(count);
    for (std::size_t i = 0; i < count; ++i) {
        py::object name = parameters[i].attr("name");
        if (given.contains(name)) {
            positional[i] = given[name];
        } else if (py::object(parameters[i].attr("default")).is(empty)) {
            bound.attr("apply_defaults")();  // name only the parameters without a default
            raiseMissingArguments(functionName, callForm, bound, i, static_cast<int>(i) + 1);
        } else {
            positional[i] = parameters[i].attr("default");
        }
    }
    return positional;
}

py::object wrapResult(const hcx::ConstantSP& result) {
    return CorvaneConstant::wrap(result.isNull() ? hcx::Expression::void_ : result);
}

}  // namespace

py::object CorvaneFunctionDef::call(const py::args& args, const py::kwargs& kwargs) const {
    hcx::FunctionDefSP definition = requireDefinition();
    if (!signature_) throw BindInterfaceException("Invalid Reference of Object.");

    // As Python refuses a parameter given by position and by keyword.
    refuseParameterGivenTwiceByKeyword(kwargs, [](const std::string& parameter, const std::string&, const std::string&) {
        throw py::type_error("multiple values for argument '" + parameter + "'");
    });
    for (const auto& alias : keywordAliases_) {
        py::str pythonName(alias.first);
        if (kwargs.contains(pythonName)) kwargs[py::str(alias.second)] = kwargs.attr("pop")(pythonName);
    }

    py::tuple positional;
    if (signature_.is_none()) {
        // No signature: keywords have nothing to bind to but a documented call form; dropping them
        // would lose what the caller asked for without a word.
        if (kwargs.empty()) {
            positional = args;
        } else if (callForm_ && !callForm_.is_none()) {
            positional = placeByCallForm(definition->getName(), callForm_, args, kwargs);
        } else {
            refuseKeywords(definition->getName(), kwargs, kwargs);
        }
    } else {
        py::object bound = signature_.attr("bind_partial")(*args, **kwargs);
        bound.attr("apply_defaults")();
        positional = py::tuple(bound.attr("args"));
        // A keyword bound to a parameter the engine can't take by keyword (keyword-only) is said as
        // such, before the positional count it leaves short.
        refuseKeywords(definition->getName(), bound.attr("kwargs"), kwargs);
        if (static_cast<int>(positional.size()) < definition->getMinParamCount()) {
            raiseMissingArguments(definition->getName(), signature_, bound, positional.size(),
                                  definition->getMinParamCount());
        }
    }

    // Plugin entry points keep such texts whole and refuse them in their own words.
    if (kind_ != FUNCTION_KIND_PLUGIN) {
        refuseArgumentsHoldingNul(definition->getName(), positional,
                                  [&](std::size_t place) { return definition->placeInTarget(place); });
    }
    switch (kind_) {
        case FUNCTION_KIND_ENGINE:
        case FUNCTION_KIND_PLUGIN:
        case FUNCTION_KIND_PYTHON:
        case FUNCTION_KIND_PARTIAL: return callVectorForm(*definition, positional);
        case FUNCTION_KIND_TWO_OPERAND: return callTwoOperandForm(*definition, positional);
        default: return py::none();
    }
}

py::object CorvaneFunctionDef::callVectorForm(hcx::FunctionDef& definition, const py::tuple& positional) const {
    const int optional = definition.getMaxParamCount() - definition.getMinParamCount();
    const bool buildCall = ContextStack::inMetaCodeContext();
    hcx::Heap* heap = ContextStack::currentHeap();

    // The infinities an entry point's conversion notes belong to this call alone.
    hcxplugin::InfiniteCellsScope infiniteCells;
    std::vector<hcx::ConstantSP> arguments;
    arguments.reserve(positional.size() + 1);
    if (buildCall) arguments.push_back(constant_);
    int trailingPlaceholders = 0;
    const bool appends = !argumentConversion_ && appendsToFirstArgument(definition.getName());
    for (py::handle item : positional) {
        const std::size_t position = arguments.size() - (buildCall ? 1 : 0);
        if (argumentConversion_) {
            arguments.push_back(argumentConversion_(position, item));
        } else if (appends && position == 1) {
            arguments.push_back(toAppendedRows(arguments[arguments.size() - 1], item));
        } else {
            arguments.push_back(converter::Converter::toConstant(item));
        }
        trailingPlaceholders = isPlaceholder(arguments.back()) ? trailingPlaceholders + 1 : 0;
    }
    const int trimmed = std::min(trailingPlaceholders, std::max(optional, 0));
    arguments.resize(arguments.size() - static_cast<std::size_t>(trimmed));

    auto run = [&] {
        return interruptibly([&] {
            return buildCall ? hcx::OperatorImp::makeCall(heap, arguments) : definition.call(heap, arguments);
        });
    };
    // Any engine function may create an engine (a plugin entry, a handle a script handed back, a
    // script function calling one): the configuration keys the call kept are shown, as for a script.
    hcx::ConstantSP result = showingIgnoredConfigKeys(run, [&](const hcx::ConstantSP& done) {
        if (undoOnWarningError_ != nullptr) undoOnWarningError_(heap, done);
    });
    return wrapResult(result);
}

py::object CorvaneFunctionDef::callTwoOperandForm(hcx::FunctionDef& definition, const py::tuple& positional) const {
    const hcx::ConstantSP voidValue = converter::Converter::getVoid();
    hcx::ConstantSP first = voidValue;
    hcx::ConstantSP second = voidValue;
    const std::size_t n = positional.size();
    if (n != 0) first = converter::Converter::toConstant(positional[0]);
    if (n == 2) {
        second = appendsToFirstArgument(definition.getName()) ? toAppendedRows(first, positional[1])
                                                               : converter::Converter::toConstant(positional[1]);
    }
    const bool buildCall = ContextStack::inMetaCodeContext();
    hcx::Heap* heap = ContextStack::currentHeap();

    hcx::ConstantSP result = showingIgnoredConfigKeys([&] {
        return interruptibly([&] {
            if (!buildCall) return definition.call(heap, first, second);
            std::vector<hcx::ConstantSP> arguments{constant_};
            const int maxParams = definition.getMaxParamCount();
            if (maxParams == 2) {
                arguments.push_back(first);
                arguments.push_back(second);
            } else if (maxParams == 1) {
                arguments.push_back(first);
            }
            return hcx::OperatorImp::makeCall(heap, arguments);
        });
    });
    return wrapResult(result);
}

py::object CorvaneFunctionDef::bindInstance(const py::object& self, const py::object& instance, const py::object&) {
    // The bound callable owns both the function object and the instance: either may otherwise go
    // away while the callable is still held.
    return py::cpp_function([self, instance](const py::args& args, const py::kwargs& kwargs) -> py::object {
        py::tuple withInstance(args.size() + 1);
        withInstance[0] = instance;
        for (std::size_t i = 0; i < args.size(); ++i) withInstance[i + 1] = args[i];
        return self.cast<const CorvaneFunctionDef&>().call(py::args(withInstance), kwargs);
    });
}

void CorvaneFunctionDef::setMeta(const py::object& signature, const py::object& alias) {
    if (!alias.is_none()) keywordAliases_ = alias.cast<std::unordered_map<std::string, std::string>>();
    signature_ = signature;
    paramCount_ = static_cast<long long>(py::len(signature_.attr("parameters")));
}

}  // namespace pybind_halcyra
