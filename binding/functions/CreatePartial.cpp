// create_partial: fixes arguments of a function object the way a Python call would bind them,
// and gives the engine's partial application with a signature of the parameters left open.
#include <string>
#include <vector>

#include "converter/Converter.h"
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

py::object createPartial(const CorvaneFunctionDef& function, const py::args& args, const py::kwargs& kwargs) {
    const hcx::FunctionDefSP definition = function.requireDefinition();
    py::dict parameters(function.getSignature().attr("parameters"));
    const std::size_t n = args.size();

    const auto& aliases = function.getKeywordAliases();
    for (py::handle key : py::list(kwargs.attr("keys")())) {
        auto alias = aliases.find(py::str(key).cast<std::string>());
        if (alias != aliases.end()) kwargs[py::str(alias->second)] = kwargs[key];
    }

    std::vector<hcx::ConstantSP> arguments;
    py::list open;
    std::size_t i = 0;
    std::size_t trailingOpen = 0;
    for (auto item : parameters) {
        py::handle parameter = item.second;
        if (i < n) {
            arguments.push_back(converter::Converter::toConstant(args[i]));
            ++i;
            continue;
        }
        const int kind = parameter.attr("kind").cast<int>();
        switch (kind) {
            case POSITIONAL_ONLY:
                arguments.push_back(hcx::Expression::void_);
                open.append(parameter);
                break;
            case POSITIONAL_OR_KEYWORD: {
                py::object name = parameter.attr("name");
                if (kwargs.contains(name)) {
                    arguments.push_back(converter::Converter::toConstant(kwargs[name]));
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

    hcx::FunctionDefSP partial = hcx::Util::createPartialFunction(definition, arguments);
    py::object signature = py::module_::import("inspect").attr("Signature")(open);
    return py::cast(std::make_unique<CorvaneFunctionDef>(hcx::ConstantSP(partial.get()), FUNCTION_KIND_PARTIAL,
                                                         signature, 0));
}

}  // namespace

void registerCreatePartial(py::module_& m) { m.def("create_partial", &createPartial); }

}  // namespace pybind_halcyra
