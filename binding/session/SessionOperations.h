// The four things Python asks of an engine session: run a script, call a function by name, upload
// variables, remove one. Arguments are converted with the interpreter lock held; the lock is
// released only while the engine runs a script or a call by name.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "hcx/Session.h"

namespace pybind_halcyra {

namespace py = pybind11;

// vars: None, or a dict of name (str, bytes) to Python value, defined in the session first; another key
// is refused as setVarsInSession refuses it.
py::object execInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& script,
                         const py::object& vars);
// DatabaseError with the session's error text when the call fails.
py::object callInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& name,
                         const py::tuple& args);
// ProgrammingError "non-string key in upload dictionary is not allowed." for a key that is
// neither str nor bytes; the session is untouched then.
bool setVarsInSession(const hcx::SmartPointer<hcx::Session>& session, const py::dict& vars);
// Removing a name the session does not know is not an error.
void undefInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& name);

}  // namespace pybind_halcyra
