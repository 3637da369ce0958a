// The built-in function objects: built once, never destroyed (nothing at process exit may reach
// the engine or the interpreter through them), published at import and bound by cv_init.
#include "functions/BuiltinFunctions.h"

#include <memory>

#include "functions/CorvaneFunctionDef.h"
#include "module/Registration.h"
#include "runtime/Lifecycle.h"
#include "runtime/RuntimeState.h"
#include "session/ContextStack.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

CorvaneFunctionDef* buildBuiltinObjects() {
    // Storage without destruction: the objects outlive every static destructor.
    auto* objects = new CorvaneFunctionDef[BUILTIN_FUNCTION_COUNT];
    return objects;
}

}  // namespace

// The function-local static runs the build once, on the first call, and holds only a pointer, so
// no destructor is registered for the array. The index is not range-checked: callers stay below
// BUILTIN_FUNCTION_COUNT.
CorvaneFunctionDef& builtinFunctionObject(std::size_t index) {
    static CorvaneFunctionDef* const objects = buildBuiltinObjects();
    return objects[index];
}

std::string builtinAttributeName(const std::string& engineName) {
    std::string attribute = "_" + engineName;
    // For example, "append!" becomes "_append_".
    for (char& c : attribute) {
        if (c == '!') c = '_';
    }
    return attribute;
}

std::unordered_map<std::string, CorvaneFunctionDef*>& builtinFunctionIndex() {
    static auto* const index = new std::unordered_map<std::string, CorvaneFunctionDef*>();
    return *index;
}

std::string builtinEngineName(const CorvaneFunctionDef* object) {
    // A linear scan by object address, as the map is keyed by name.
    for (const auto& entry : builtinFunctionIndex())
        if (entry.second == object) return entry.first;
    return "";
}

void bindBuiltinFunction(CorvaneFunctionDef& object, const std::string& name, hcx::Session& session) {
    object.bindBuiltin(session.getFunctionDef(name));
    // Indexed even when the session returned no definition, so that requireDefinition can still
    // name the function. A repeated pass overwrites the same key.
    builtinFunctionIndex()[name] = &object;
}

void initBuiltinFunctions() {
    py::gil_scoped_acquire gil;
    // Must come before the session is fetched, because the loop dereferences that pointer without
    // a null test.
    checkRuntimeInitialized();
    hcx::Session* session = ContextStack::currentSession();
    for (std::size_t i = 0; i < BUILTIN_FUNCTION_COUNT; ++i) {
        bindBuiltinFunction(builtinFunctionObject(i), BUILTIN_FUNCTION_NAMES[i], *session);
    }
}

void releaseBuiltinFunctionSignatures() {
    // Drops each reference without decrementing it; bindBuiltin later sets None on the emptied
    // signatures.
    for (auto& entry : builtinFunctionIndex()) entry.second->forgetSignature();
}

void registerBuiltinFunctionAttributes(py::module_& m) {
    for (std::size_t i = 0; i < BUILTIN_FUNCTION_COUNT; ++i) {
        // The reference policy keeps Python from ever deleting an element of the static array.
        py::object attribute = py::cast(&builtinFunctionObject(i), py::return_value_policy::reference);
        m.add_object(builtinAttributeName(BUILTIN_FUNCTION_NAMES[i]).c_str(), attribute);
    }
}

}  // namespace pybind_halcyra
