// The Python Session: an engine session and the four session operations, overridable from Python
// through PyCorvaneSession.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "session/SessionGuard.h"

namespace pybind_halcyra {

namespace py = pybind11;

class CorvaneSession {
public:
    // Over a new engine session of its own.
    CorvaneSession();
    explicit CorvaneSession(SessionGuard guard) : guard(std::move(guard)) {}
    // Over a session lent for as long as *lenderAlive is true (an engine call's session): once it is
    // false every operation refuses with ProgrammingError.
    CorvaneSession(SessionGuard guard, std::shared_ptr<const std::atomic<bool>> lenderAlive)
        : guard(std::move(guard)), lenderAlive_(std::move(lenderAlive)) {}
    CorvaneSession(const CorvaneSession&) = delete;
    CorvaneSession& operator=(const CorvaneSession&) = delete;
    virtual ~CorvaneSession() = default;

    virtual py::object exec(const std::string& scripts, const py::object& vars);
    virtual py::object call(const std::string& name, const py::args& args);
    virtual bool vars(const py::dict& vars);
    virtual void undef(const std::string& name);

    SessionGuard guard;

protected:
    // A further owner of the session for the length of one operation.
    hcx::SmartPointer<hcx::Session> usableSession() const;

private:
    std::shared_ptr<const std::atomic<bool>> lenderAlive_;
};

// A Python subclass of Session must define each operation it uses ("exec", "call", "vars",
// "undef"); a missing one raises RuntimeError "Tried to call pure virtual function ...".
class PyCorvaneSession : public CorvaneSession {
public:
    using CorvaneSession::CorvaneSession;

    py::object exec(const std::string& scripts, const py::object& vars) override;
    py::object call(const std::string& name, const py::args& args) override;
    bool vars(const py::dict& vars) override;
    void undef(const std::string& name) override;
};

}  // namespace pybind_halcyra
