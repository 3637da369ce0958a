// create_partial: fixes arguments of a function object the way a Python call would bind them,
// and gives the engine's partial application with a signature of the parameters left open.
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/TextsHoldingNul.h"
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "hcx/Void.h"
#include "module/Registration.h"

namespace pybind_halcyra {

namespace {

// inspect.Parameter kinds.
enum ParameterKind : int {
    POSITIONAL_ONLY = 0,
    POSITIONAL_OR_KEYWORD = 1,
    VAR_POSITIONAL = 2,
    KEYWORD_ONLY = 3,
};

// An engine function with no Python signature (a handle, a script function, an entry point): the
// arguments fixed are its first ones, by position, up to the engine's own parameter count.
py::object createPartialByPosition(const CorvaneFunctionDef& function, const hcx::FunctionDefSP& definition,
                                   const py::args& args, const py::kwargs& kwargs) {
    const std::string name = definition->getName().empty() ? "an unnamed function" : definition->getName();
    // A partial would skip what the entry point does with its arguments and its result.
    if (function.convertsOwnArguments())
        throw BindNotSupportedException("create_partial can't fix arguments of " + name +
                                        ": it converts its own arguments; call it with all of them.");
    if (!kwargs.empty()) {
        std::string names;
        for (const auto& item : kwargs) names += (names.empty() ? "" : ", ") + std::string(py::str(item.first));
        throw BindProgrammingException("create_partial of " + name +
                                       " takes arguments by position only (it has no parameter names): " + names);
    }
    const int most = definition->getMaxParamCount();
    if (static_cast<long long>(args.size()) > most)
        throw BindProgrammingException("create_partial of " + name + " is given " + std::to_string(args.size()) +
                                       " arguments; it takes at most " + std::to_string(most) + ".");
    // The arguments fixed are the call's as much as those given later: refused as the call refuses them.
    refuseArgumentsHoldingNul(definition->getName(), args,
                              [&](std::size_t place) { return definition->placeInTarget(place); });
    std::vector<hcx::ConstantSP> arguments;
    for (py::handle arg : args) arguments.push_back(converter::Converter::toConstant(arg));
    hcx::FunctionDefSP partial = hcx::Util::createPartialFunction(definition, arguments);
    return py::cast(std::make_unique<CorvaneFunctionDef>(hcx::ConstantSP(partial.get()), FUNCTION_KIND_PARTIAL,
                                                         py::none(), 0));
}

// A Python call refuses positional arguments past the parameters and keywords that name no open
// parameter (unknown, positional-only, or one a positional argument filled): fixed, they would be
// dropped unseen. `left` positional arguments found no parameter.
void refuseWhatNoParameterTakes(const CorvaneFunctionDef& function, std::size_t given, std::size_t left,
                                const py::set& byPosition, const py::set& byKeyword, const py::kwargs& kwargs) {
    const std::string name = function.requireDefinition()->getName();
    const std::string what = "create_partial of " + (name.empty() ? std::string("an unnamed function") : name);
    if (left > 0)
        throw BindProgrammingException(what + " is given " + std::to_string(given) + " arguments; it takes at most " +
                                       std::to_string(given - left) + ".");
    const auto& aliases = function.getKeywordAliases();
    for (const auto& item : kwargs) {
        const std::string keyword = py::str(item.first);
        const auto alias = aliases.find(keyword);
        const py::str target(alias == aliases.end() ? keyword : alias->second);
        if (byKeyword.contains(target)) continue;
        if (byPosition.contains(target))
            throw BindProgrammingException(what + " is given the argument " + std::string(target) +
                                           " twice: by position and as the keyword " + keyword + ".");
        throw BindProgrammingException(what + " is given the keyword " + keyword + ", which names no parameter it "
                                       "takes by keyword.");
    }
}

py::object createPartial(const CorvaneFunctionDef& function, const py::args& args, const py::kwargs& kwargs) {
    const hcx::FunctionDefSP definition = function.requireDefinition();
    if (!function.getSignature()) throw BindInterfaceException("Invalid Reference of Object.");
    if (function.getSignature().is_none()) return createPartialByPosition(function, definition, args, kwargs);
    py::dict parameters(function.getSignature().attr("parameters"));
    const std::size_t n = args.size();

    function.refuseParameterGivenTwiceByKeyword(
        kwargs, [&](const std::string& parameter, const std::string& first, const std::string& second) {
            const std::string name = definition->getName().empty() ? "an unnamed function" : definition->getName();
            throw BindProgrammingException("create_partial of " + name + " is given the argument " + parameter +
                                           " twice: as the keyword " + first + " and as the keyword " + second + ".");
        });
    const auto& aliases = function.getKeywordAliases();
    for (py::handle key : py::list(kwargs.attr("keys")())) {
        auto alias = aliases.find(py::str(key).cast<std::string>());
        if (alias != aliases.end()) kwargs[py::str(alias->second)] = kwargs[key];
    }

    std::vector<hcx::ConstantSP> arguments;
    const auto fixPositional = [&](std::size_t at) {
        refuseArgumentHoldingNul(definition->getName(), definition->placeInTarget(arguments.size() + 1), args[at]);
        arguments.push_back(converter::Converter::toConstant(args[at]));
    };
    py::list open;
    py::set byPosition, byKeyword;
    std::size_t i = 0;
    std::size_t trailingOpen = 0;
    for (auto item : parameters) {
        py::handle parameter = item.second;
        const int kind = parameter.attr("kind").cast<int>();
        if (i < n) {
            if (kind != VAR_POSITIONAL) {
                byPosition.add(parameter.attr("name"));
                fixPositional(i++);
                continue;
            }
            // Every positional argument left goes to *args, as a call binds them; more may follow
            // when the partial is called.
            while (i < n) fixPositional(i++);
            open.append(parameter);
            continue;
        }
        switch (kind) {
            case POSITIONAL_ONLY:
                arguments.push_back(hcx::Expression::void_);
                open.append(parameter);
                break;
            case POSITIONAL_OR_KEYWORD: {
                py::object name = parameter.attr("name");
                if (kwargs.contains(name)) {
                    refuseArgumentHoldingNul(definition->getName(), definition->placeInTarget(arguments.size() + 1),
                                             kwargs[name]);
                    arguments.push_back(converter::Converter::toConstant(kwargs[name]));
                    byKeyword.add(name);
                    trailingOpen = 0;
                } else {
                    arguments.push_back(hcx::Expression::void_);
                    open.append(parameter);
                    ++trailingOpen;
                }
                break;
            }
            case VAR_POSITIONAL: open.append(parameter); break;
            case KEYWORD_ONLY: throw BindNotSupportedException("unsupport keyword_only param.");
            default: throw BindNotSupportedException("unsupport create PartialFunctionDef with **kwargs.");
        }
    }
    arguments.resize(arguments.size() - trailingOpen);
    refuseWhatNoParameterTakes(function, n, n - i, byPosition, byKeyword, kwargs);

    hcx::FunctionDefSP partial = hcx::Util::createPartialFunction(definition, arguments);
    py::object signature = py::module_::import("inspect").attr("Signature")(open);
    return py::cast(std::make_unique<CorvaneFunctionDef>(hcx::ConstantSP(partial.get()), FUNCTION_KIND_PARTIAL,
                                                         signature, 0));
}

}  // namespace

void registerCreatePartial(py::module_& m) { m.def("create_partial", &createPartial); }

}  // namespace pybind_halcyra
