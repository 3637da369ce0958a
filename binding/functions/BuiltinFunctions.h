// The engine's built-in functions as module attributes: one static function object per name of
// the built-in table, published at import as "_" + name ("!" becomes "_") and bound to the
// engine's definition by every cv_init.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>

#include <pybind11/pybind11.h>

#include "hcx/Session.h"

namespace pybind_halcyra {

class CorvaneFunctionDef;

constexpr std::size_t BUILTIN_FUNCTION_COUNT = 947;

// Engine names in ascending byte order: the publishing and binding order.
extern const std::array<const char*, BUILTIN_FUNCTION_COUNT> BUILTIN_FUNCTION_NAMES;

// The static object of row `index`; built on first use, never destroyed.
CorvaneFunctionDef& builtinFunctionObject(std::size_t index);
// "_" + name with every "!" replaced by "_".
std::string builtinAttributeName(const std::string& engineName);

// The engine name of a built-in object indexed by a binding pass; "" for any other object.
std::string builtinEngineName(const CorvaneFunctionDef* object);

// Engine name -> its object; filled by the binding passes, never shrinks.
std::unordered_map<std::string, CorvaneFunctionDef*>& builtinFunctionIndex();

// Binds one object to what `session` knows under `name` (nothing when unknown) and indexes it.
void bindBuiltinFunction(CorvaneFunctionDef& object, const std::string& name, hcx::Session& session);
// The binding pass of cv_init (declared for the runtime in runtime/Lifecycle.h).
void initBuiltinFunctions();
void releaseBuiltinFunctionSignatures();


}  // namespace pybind_halcyra
