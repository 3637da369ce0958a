/*
 * Passes each Session operation to its helper on an engine session, while a Python subclass has
 * the same calls routed to its own methods. The C++ operations obtain the session through
 * usableSession, which first refuses if the engine call that lent it has returned.
 */
#include "session/CorvaneSession.h"

#include "errors/BindExceptions.h"
#include "session/Connections.h"
#include "session/SessionOperations.h"

namespace pybind_halcyra {

CorvaneSession::CorvaneSession() : guard(createEngineSession()) {}

hcx::SmartPointer<hcx::Session> CorvaneSession::usableSession() const {
    // A null flag means no lender was named, so the check is skipped.
    if (lenderAlive_ && !lenderAlive_->load())
        throw BindProgrammingException(
            "This session belongs to an engine call that has returned; it can't be used any more.");
    return guard.session();
}

py::object CorvaneSession::exec(const std::string& scripts, const py::object& vars) {
    return execInSession(usableSession(), scripts, vars);
}

py::object CorvaneSession::call(const std::string& name, const py::args& args) {
    return callInSession(usableSession(), name, args);
}

bool CorvaneSession::vars(const py::dict& vars) { return setVarsInSession(usableSession(), vars); }

void CorvaneSession::undef(const std::string& name) { undefInSession(usableSession(), name); }

py::object PyCorvaneSession::exec(const std::string& scripts, const py::object& vars) {
    PYBIND11_OVERRIDE_PURE(py::object, CorvaneSession, exec, scripts, vars);
}

py::object PyCorvaneSession::call(const std::string& name, const py::args& args) {
    // The positional arguments reach the override as one tuple.
    PYBIND11_OVERRIDE_PURE(py::object, CorvaneSession, call, name, py::tuple(args));
}

// The override's result is converted to bool, so a method that returns nothing yields false.
bool PyCorvaneSession::vars(const py::dict& vars) { PYBIND11_OVERRIDE_PURE(bool, CorvaneSession, vars, vars); }

void PyCorvaneSession::undef(const std::string& name) { PYBIND11_OVERRIDE_PURE(void, CorvaneSession, undef, name); }

}  // namespace pybind_halcyra
