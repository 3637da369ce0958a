// A connection to an engine server: every request goes through the engine's remote run with the
// connection's handle. It lends out neither session nor heap, so it can't be entered or become a
// thread's current connection; its session only runs scripts remotely.
#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "session/Connections.h"
#include "session/CorvaneSession.h"

namespace pybind_halcyra {

namespace py = pybind11;

class RemoteSession : public CorvaneSession {
public:
    RemoteSession(SessionGuard guard, hcx::ConstantSP handle) : CorvaneSession(std::move(guard)), handle(std::move(handle)) {}
    // Drops the handle before the guard ends the session.
    ~RemoteSession() override { handle = hcx::ConstantSP(); }

    // Runs the script on the server; ProgrammingError when vars is given.
    py::object exec(const std::string& scripts, const py::object& vars) override;
    // ProgrammingError: only scripts run remotely.
    py::object call(const std::string& name, const py::args& args) override;
    bool vars(const py::dict& vars) override;
    void undef(const std::string& name) override;

    hcx::ConstantSP handle;
};

class RemoteConnection : public CorvaneConnection {
public:
    // Opens the connection (the engine's xdb); its errors (unknown host, refused login) propagate.
    static std::shared_ptr<RemoteConnection> connect(const std::string& host, int port, const std::string& user,
                                                     const std::string& password);
    ~RemoteConnection() override;

    py::object __enter__() override;  // ProgrammingError, as the three below
    void __exit__(const py::object& type, const py::object& value, const py::object& traceback) override;
    SessionGuard getSessionGuard() override;
    hcx::Heap* getHeap() override;
    // Runs SQL on the server through its "runSQL"; vars (any convertible value) is sent along.
    py::object sql(const std::string& sql, const py::object& vars) override;
    // A new RemoteSession sharing this connection's session and handle.
    py::object session() override;
    // The handle, as the value the converter takes for this connection.
    py::object handle() const;

    RemoteConnection(const hcx::SmartPointer<hcx::Session>& session, hcx::ConstantSP handle);

private:
    RemoteSession remoteSession_;
    hcx::ConstantSP runSqlDef_;
};

// Registers RemoteSession (after Session) and RemoteConnectionImpl (after BaseConnectionImpl).
void registerRemoteSessionClass(py::module_& m);
void registerRemoteConnectionClass(py::module_& m);

}  // namespace pybind_halcyra
