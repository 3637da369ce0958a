// Function objects: the Python holder (class FunctionDef) of one engine function definition. The
// same class carries the engine's built-ins, the backtest plugin's entry points, engine function
// values handed to Python, Python callables turned into engine functions, script-defined functions
// and partial applications; `kind` tells which calling form a call takes.
#pragma once

#include <string>
#include <unordered_map>

#include <pybind11/pybind11.h>

#include "hcx/FunctionDef.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace py = pybind11;

// Calling forms of a function object.
enum FunctionDefKind : int {
    FUNCTION_KIND_ENGINE = 0,       // an engine definition (built-ins, wrapped engine values)
    FUNCTION_KIND_TWO_OPERAND = 1,  // an engine definition called with two operands
    FUNCTION_KIND_PLUGIN = 3,       // a backtest plugin entry point
    FUNCTION_KIND_PYTHON = 4,       // defined from Python: a callable or script text
    FUNCTION_KIND_PARTIAL = 5,      // a partial application made by create_partial
};

class CorvaneFunctionDef : public CorvaneScalar {
public:
    // A built-in before binding: no definition, kind 0, signature None, not built-in.
    CorvaneFunctionDef();
    // Over an engine definition (may be empty). A signature other than None records its
    // parameter count.
    CorvaneFunctionDef(const hcx::ConstantSP& definition, int kind, py::object signature, int builtin);
    // A Python callable as an engine function of that name; parameters follow the callable's
    // signature, defaults converted to engine constants.
    CorvaneFunctionDef(const py::function& func, const std::string& name, int aggregation);
    // Script text that evaluates to a function; `state` marks it sequential.
    CorvaneFunctionDef(const std::string& code, int state);
    // Shared static objects are never copied.
    CorvaneFunctionDef(const CorvaneFunctionDef&) = delete;
    CorvaneFunctionDef& operator=(const CorvaneFunctionDef&) = delete;
    ~CorvaneFunctionDef() override;

    py::object getDataType() const override;   // always FUNCTIONDEF
    std::string OperatorStr() const override;
    std::string OperatorRepr() const override;
    py::object toPython() const override;      // the object itself

    // ---- Python protocol ----
    // Runs the engine function (or builds a call expression inside a meta-code context).
    py::object call(const py::args& args, const py::kwargs& kwargs) const;
    // A callable that passes `instance` as the first argument, keeping both objects alive.
    static py::object bindInstance(const py::object& self, const py::object& instance, const py::object& owner);
    // Replaces the signature (and the keyword aliases when `alias` is not None).
    void setMeta(const py::object& signature, const py::object& alias);
    // The documented call form of an object without a signature (the backtest entry points): a
    // call's keywords take their places in it, and the defaults before them fill the gaps; nothing
    // after the last argument given is passed, so the engine applies its own defaults there.
    void setCallForm(const py::object& callForm) { callForm_ = callForm; }
    // How an entry point converts its arguments, where it differs from the plain conversion.
    using ArgumentConversion = hcx::ConstantSP (*)(std::size_t position, py::handle argument);
    void setArgumentConversion(ArgumentConversion conversion) { argumentConversion_ = conversion; }
    // What undoes an entry point's result (drops the engine a creation made) when a warning of its
    // call is turned into an error: the call that raises leaves nothing behind.
    using ResultUndo = void (*)(hcx::Heap* heap, const hcx::ConstantSP& result);
    void setUndoOnWarningError(ResultUndo undo) { undoOnWarningError_ = undo; }
    // Whether a call does more with its arguments than the plain conversion (an entry point).
    bool convertsOwnArguments() const { return argumentConversion_ != nullptr || undoOnWarningError_ != nullptr; }

    // ---- fields ----
    int getKind() const { return kind_; }
    bool isBuiltin() const { return builtin_; }
    const py::object& getSignature() const { return signature_; }
    const std::unordered_map<std::string, std::string>& getKeywordAliases() const { return keywordAliases_; }
    // A parameter given twice among `kwargs`, by its own name and an alias or by two aliases, which
    // neither a call nor a partial application lets one win over the other: twice(parameter, the
    // keyword first seen for it, the other keyword) is expected to throw.
    template <class Twice>
    void refuseParameterGivenTwiceByKeyword(const py::kwargs& kwargs, const Twice& twice) const {
        if (keywordAliases_.empty()) return;
        std::unordered_map<std::string, std::string> seen;  // parameter -> keyword that named it
        for (const auto& item : kwargs) {
            const std::string keyword = py::str(item.first);
            const auto alias = keywordAliases_.find(keyword);
            const std::string parameter = alias == keywordAliases_.end() ? keyword : alias->second;
            const auto [at, fresh] = seen.emplace(parameter, keyword);
            if (!fresh) twice(parameter, at->second, keyword);
        }
    }
    long long getParamCount() const { return paramCount_; }

    // The held engine definition. Refuses an object without one: before the runtime runs with
    // "Please initialize Halcyra runtime first", afterwards with "Invalid Reference of Object."
    // (both InterfaceError).
    hcx::FunctionDefSP requireDefinition() const;

    // ---- built-in binding (the built-in table) ----
    // Holds `definition` (or nothing when it is null) and marks the object built-in.
    void bindBuiltin(const hcx::FunctionDefSP& definition);
    // Lets go of the signature without touching the interpreter (runtime shut-down).
    void forgetSignature() { signature_.release(); }

    // The Python object of an engine FUNCTIONDEF value: a new function object of kind 0.
    static py::object wrapDefinition(const hcx::ConstantSP& value);

private:
    py::object callVectorForm(hcx::FunctionDef& definition, const py::tuple& positional) const;
    py::object callTwoOperandForm(hcx::FunctionDef& definition, const py::tuple& positional) const;

    std::unordered_map<std::string, std::string> keywordAliases_;
    int kind_ = FUNCTION_KIND_ENGINE;
    py::object signature_;
    py::object callForm_;
    ArgumentConversion argumentConversion_ = nullptr;
    ResultUndo undoOnWarningError_ = nullptr;
    long long paramCount_ = 0;
    bool builtin_ = false;
};


}  // namespace pybind_halcyra
