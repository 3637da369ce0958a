// Contexts: what the calling thread's ContextStack holds. A context names a connection; the top
// context decides where the thread's engine work goes.
//
//   CorvaneContext (ContextImpl), abstract
//     BaseContext     the thread's default context
//     DefaultContext  pushed by a connection's __enter__ and by sql
//     HeapContext     pushed around an engine call into Python; refuses __enter__/__exit__
//     EmptyContext (EmptyContextImpl), MetaCodeContext (MetaCodeContextImpl): made from Python
//
// A context holds its connection shared, so the connection lives as long as any context over it.
#pragma once

#include <memory>

#include <pybind11/pybind11.h>

#include "session/Connections.h"

namespace pybind_halcyra {

namespace py = pybind11;

// Kinds of context: an ordinary one, and one whose function-object calls build meta code.
enum ContextKind : int { ORDINARY_CONTEXT = 0, META_CODE_CONTEXT = 1 };

class CorvaneContext : public std::enable_shared_from_this<CorvaneContext> {
public:
    CorvaneContext(int kind, std::shared_ptr<CorvaneConnection> connection)
        : kind(kind), connection(std::move(connection)) {}
    virtual ~CorvaneContext() = default;

    // Push this context on the calling thread's stack; returns the context.
    virtual py::object __enter__();
    // Remove this context from the calling thread's stack (its topmost entry); nothing when it
    // is not there. Arguments ignored.
    virtual void __exit__(const py::object& type, const py::object& value, const py::object& traceback);

    CorvaneConnection& getConnection() const { return *connection; }
    const std::shared_ptr<CorvaneConnection>& getConnectionShared() const { return connection; }

    const int kind;
    const std::shared_ptr<CorvaneConnection> connection;
};

// Registered as the override type of ContextImpl; never instantiated.
class PyCorvaneContext : public CorvaneContext {
public:
    using CorvaneContext::CorvaneContext;
};

class BaseContext : public CorvaneContext {
public:
    explicit BaseContext(std::shared_ptr<CorvaneConnection> connection)
        : CorvaneContext(ORDINARY_CONTEXT, std::move(connection)) {}
};

class DefaultContext : public CorvaneContext {
public:
    explicit DefaultContext(std::shared_ptr<CorvaneConnection> connection)
        : CorvaneContext(ORDINARY_CONTEXT, std::move(connection)) {}
};

class HeapContext : public CorvaneContext {
public:
    explicit HeapContext(std::shared_ptr<HeapConnection> connection)
        : CorvaneContext(ORDINARY_CONTEXT, std::move(connection)) {}

    py::object __enter__() override;   // NotSupportedError "Unsupported __enter__ method."
    void __exit__(const py::object& type, const py::object& value, const py::object& traceback) override;
};

class EmptyContext : public CorvaneContext {
public:
    explicit EmptyContext(std::shared_ptr<CorvaneConnection> connection)
        : CorvaneContext(ORDINARY_CONTEXT, std::move(connection)) {}
    // Over the connection of the calling thread's current context.
    static std::shared_ptr<EmptyContext> create();
};

// Its expression builders (var, col, const, ...) work on the connection captured at creation.
class MetaCodeContext : public CorvaneContext {
public:
    explicit MetaCodeContext(std::shared_ptr<CorvaneConnection> connection)
        : CorvaneContext(META_CODE_CONTEXT, std::move(connection)) {}
    // Over the connection of the calling thread's current context.
    static std::shared_ptr<MetaCodeContext> create();
};

}  // namespace pybind_halcyra
