// Connections: where engine work goes. A connection knows an engine session and heap and runs
// scripts on them; `with` over a connection makes it the calling thread's current one.
//
//   CorvaneConnection (ConnectionImpl), abstract
//     BaseConnection (BaseConnectionImpl): owns a share of an engine session
//       DefaultSessionConnection (DefaultSessionConnectionImpl); the OLTP and catalog connections
//     HeapConnection: the engine heap of an engine call into Python, never handed to Python
//     (the remote connection derives from CorvaneConnection too)
//
// Connections are shared (std::shared_ptr, also as the Python holder): a context over a
// connection keeps it alive.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "hcx/Session.h"
#include "session/SessionGuard.h"

namespace pybind_halcyra {

namespace py = pybind11;

class CorvaneContext;

class CorvaneConnection : public std::enable_shared_from_this<CorvaneConnection> {
public:
    virtual ~CorvaneConnection() = default;

    // Start a `with` block: push a context over this connection; returns the connection.
    virtual py::object __enter__() = 0;
    // End it: remove what __enter__ pushed. The arguments (exception type, value, traceback) are
    // ignored, so an exception of the block propagates.
    virtual void __exit__(const py::object& type, const py::object& value, const py::object& traceback) = 0;
    // Runs script text on this connection's session, with variables when vars is not None.
    virtual py::object sql(const std::string& sql, const py::object& vars) = 0;
    virtual SessionGuard getSessionGuard() = 0;
    virtual hcx::Heap* getHeap() = 0;
    // A Python Session over this connection's engine session.
    virtual py::object session() = 0;

protected:
    CorvaneConnection() = default;
};

// Registered as the override type of ConnectionImpl; ConnectionImpl has no constructor, so no
// object of it is ever made.
class PyCorvaneConnection : public CorvaneConnection {
public:
    using CorvaneConnection::CorvaneConnection;
};

class BaseConnection : public CorvaneConnection {
public:
    explicit BaseConnection(const hcx::SmartPointer<hcx::Session>& session);

    py::object __enter__() override;
    void __exit__(const py::object& type, const py::object& value, const py::object& traceback) override;
    py::object sql(const std::string& sql, const py::object& vars) override;
    SessionGuard getSessionGuard() override;
    hcx::Heap* getHeap() override;
    py::object session() override;

    // True while a `with` block over this connection is open; then sql runs without pushing.
    bool isEntered() const { return !enteredContexts_.empty(); }
    const hcx::SmartPointer<hcx::Session>& getSession() const { return session_; }

protected:
    hcx::SmartPointer<hcx::Session> session_;

private:
    // The contexts pushed by __enter__, most recent last; __exit__ removes the last one.
    std::vector<std::weak_ptr<CorvaneContext>> enteredContexts_;
};

class DefaultSessionConnection : public BaseConnection {
public:
    using BaseConnection::BaseConnection;
    // Over a new engine session of its own, not entered.
    static std::shared_ptr<DefaultSessionConnection> create();
};

// The engine heap of an engine call into Python. The heap belongs to the engine call: once the
// call has returned (expire()), every operation refuses with ProgrammingError.
class HeapConnection : public CorvaneConnection {
public:
    explicit HeapConnection(hcx::Heap* heap);

    py::object __enter__() override;   // NotSupportedError "Unsupported __enter__ method."
    void __exit__(const py::object& type, const py::object& value, const py::object& traceback) override;
    py::object sql(const std::string& sql, const py::object& vars) override;
    // Borrowed: a fresh counter around the heap's session; empty when the heap has none.
    SessionGuard getSessionGuard() override;
    hcx::Heap* getHeap() override;
    // A Session with a borrowed guard of its own; it refuses use once the call has returned.
    py::object session() override;

    void expire() { alive_->store(false); }

private:
    void checkAlive() const;

    hcx::Heap* heap_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

// A new engine session with its self-reference set, as every session the module makes.
hcx::SmartPointer<hcx::Session> createEngineSession();

}  // namespace pybind_halcyra
