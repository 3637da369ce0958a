/*
 * Sends scripts and SQL to a remote engine server and wraps what comes back for Python. Connecting
 * logs in to obtain a handle, then pairs it with a separate local engine session; requests put
 * that handle first in their argument list and run on that session's heap through remoteRun.
 * Sessions lent out share both the handle and the local session with their connection. Operations
 * that would need direct access to the session or heap raise a programming error instead.
 */
#include "session/RemoteConnection.h"

#include <vector>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Remote.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

// Being noreturn is what lets the overrides below that return a value, even a SessionGuard,
// consist of this call alone with no return statement.
[[noreturn]] void unsupported(const char* method) {
    throw BindProgrammingException(std::string("Unsupported ") + method + " method.");
}

// The heap requests are sent from: that of the connection's own engine session.
hcx::Heap* heapOf(const SessionGuard& guard) {
    if (guard.isNull()) throw BindProgrammingException("The remote session holds no engine session.");
    return guard.get()->getHeap();
}

}  // namespace

// ---- RemoteSession ----

py::object RemoteSession::exec(const std::string& scripts, const py::object& vars) {
    if (!vars.is_none()) throw BindProgrammingException("RemoteSession.exec does not support the vars parameter.");
    std::vector<hcx::ConstantSP> args{handle, new hcx::String(scripts)};
    return CorvaneConstant::wrap(hcx::OperatorImp::remoteRun(heapOf(guard), args));
}

py::object RemoteSession::call(const std::string&, const py::args&) { unsupported("call"); }

bool RemoteSession::vars(const py::dict&) { unsupported("variable"); }

void RemoteSession::undef(const std::string&) { unsupported("undef"); }

// ---- RemoteConnection ----

RemoteConnection::RemoteConnection(const hcx::SmartPointer<hcx::Session>& session, hcx::ConstantSP handle)
    : remoteSession_(SessionGuard(session), std::move(handle)) {}

// The function definition came from the local session, so it is let go while remoteSession_,
// destroyed after this body, still holds that session.
RemoteConnection::~RemoteConnection() { runSqlDef_ = hcx::ConstantSP(); }

std::shared_ptr<RemoteConnection> RemoteConnection::connect(const std::string& host, int port, const std::string& user,
                                                            const std::string& password) {
    // Declared outside the block so that the handle outlives the reference to the session used for
    // logging in.
    hcx::ConstantSP handle;
    {
        hcx::SmartPointer<hcx::Session> temporary = hcx::HalcyraLib::createSession();
        std::vector<hcx::ConstantSP> args{new hcx::String(host), new hcx::Int(port), new hcx::String(user),
                                          new hcx::String(password)};
        handle = hcx::OperatorImp::xdb(temporary->getHeap(), args);
    }
    auto connection = std::make_shared<RemoteConnection>(createEngineSession(), handle);
    // Kept as found: a session without "runSQL" leaves it empty, and sql then reports that.
    connection->runSqlDef_ = connection->remoteSession_.guard.get()->getFunctionDef("runSQL");
    return connection;
}

py::object RemoteConnection::__enter__() { unsupported("__enter__"); }

void RemoteConnection::__exit__(const py::object&, const py::object&, const py::object&) { unsupported("__exit__"); }

SessionGuard RemoteConnection::getSessionGuard() { unsupported("getSessionGuard"); }

hcx::Heap* RemoteConnection::getHeap() { unsupported("getHeap"); }

py::object RemoteConnection::sql(const std::string& sql, const py::object& vars) {
    hcx::ConstantSP converted;
    if (!vars.is_none()) converted = converter::Converter::toConstant(vars);
    // The order is positional: handle, function, query text, void, then the converted vars. With
    // vars None the list has four entries, otherwise five; exec instead passes the script text
    // right after the handle.
    std::vector<hcx::ConstantSP> args{remoteSession_.handle, runSqlDef_, new hcx::String(sql), hcx::Expression::void_};
    if (!converted.isNull()) args.push_back(converted);
    return CorvaneConstant::wrap(hcx::OperatorImp::remoteRun(heapOf(remoteSession_.guard), args));
}

py::object RemoteConnection::session() {
    // The unique_ptr hands the new object to Python, which then owns it.
    return py::cast(std::make_unique<RemoteSession>(SessionGuard(remoteSession_.guard.session()), remoteSession_.handle));
}

py::object RemoteConnection::handle() const { return CorvaneConstant::wrap(remoteSession_.handle); }

void registerRemoteSessionClass(py::module_& m) { py::class_<RemoteSession, CorvaneSession>(m, "RemoteSession"); }

void registerRemoteConnectionClass(py::module_& m) {
    // The shared_ptr holder matches what connect returns. No constructor is bound, so Python code
    // obtains a connection through connect.
    py::class_<RemoteConnection, CorvaneConnection, std::shared_ptr<RemoteConnection>>(m, "RemoteConnectionImpl")
        .def_static("connect", &RemoteConnection::connect)
        .def_property_readonly("__cv_constant__", &RemoteConnection::handle);
}

}  // namespace pybind_halcyra
