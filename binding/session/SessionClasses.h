// The Python classes of sessions, connections and contexts, as registered on the module.
#pragma once

#include <memory>

#include <pybind11/pybind11.h>

#include "session/Contexts.h"

namespace pybind_halcyra {

using MetaCodeContextClass = pybind11::class_<MetaCodeContext, CorvaneContext, std::shared_ptr<MetaCodeContext>>;

// Adds the expression builders (var, col, const, col_alias, parse, call, tablejoiner, casewhen) to
// MetaCodeContextImpl, right after its factory. Defined with the meta-code objects.
void registerMetaCodeContextBuilders(MetaCodeContextClass& cls);

}  // namespace pybind_halcyra
