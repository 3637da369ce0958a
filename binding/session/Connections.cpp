/*
 * Runs scripts either in an engine session the connection shares in owning or in the one lent by
 * the heap of a running engine call. The thread's engine work finds its heap through ContextStack,
 * so sql puts a context over its connection there for the length of the call, unless an open
 * `with` block has already pushed one. The lent heap ends with its engine call: an alive flag,
 * shared with the sessions handed out, is checked before the heap is touched.
 */
#include "session/Connections.h"

#include "errors/BindExceptions.h"
#include "hcx/HalcyraLib.h"
#include "session/ContextStack.h"
#include "session/Contexts.h"
#include "session/CorvaneSession.h"
#include "session/SessionOperations.h"

namespace pybind_halcyra {

namespace {

// Pushes a context over `connection` for one call and removes it however the call ends.
class TemporaryContext {
public:
    explicit TemporaryContext(std::shared_ptr<CorvaneConnection> connection)
        : context_(std::make_shared<DefaultContext>(std::move(connection))) {
        ContextStack::push(context_);
    }
    // Looked up by identity rather than popped, so an entry that the script left above this one
    // stays.
    ~TemporaryContext() { ContextStack::remove(context_.get()); }
    TemporaryContext(const TemporaryContext&) = delete;
    TemporaryContext& operator=(const TemporaryContext&) = delete;

private:
    std::shared_ptr<CorvaneContext> context_;
};

}  // namespace

hcx::SmartPointer<hcx::Session> createEngineSession() {
    hcx::SmartPointer<hcx::Session> session = hcx::HalcyraLib::createSession();
    if (!session.isNull()) session->setSelf(session.get());
    return session;
}

// ---- BaseConnection ----

BaseConnection::BaseConnection(const hcx::SmartPointer<hcx::Session>& session) : session_(session) {}

py::object BaseConnection::__enter__() {
    auto context = std::make_shared<DefaultContext>(shared_from_this());
    ContextStack::push(context);
    // Weak, because the stack owns the context and the context owns this connection: a shared
    // pointer here would close a cycle until the exit.
    enteredContexts_.push_back(context);
    return py::cast(shared_from_this());
}

void BaseConnection::__exit__(const py::object&, const py::object&, const py::object&) {
    // An exit without a matching enter changes nothing.
    if (enteredContexts_.empty()) return;
    std::shared_ptr<CorvaneContext> context = enteredContexts_.back().lock();
    // Dropped even when the context is already gone, so isEntered turns false after as many exits
    // as enters: two enters and one exit leave it true.
    enteredContexts_.pop_back();
    if (context) ContextStack::remove(context.get());
}

py::object BaseConnection::sql(const std::string& sql, const py::object& vars) {
    if (isEntered()) return execInSession(session_, sql, vars);
    TemporaryContext context(shared_from_this());
    return execInSession(session_, sql, vars);
}

SessionGuard BaseConnection::getSessionGuard() { return SessionGuard(session_); }

hcx::Heap* BaseConnection::getHeap() {
    if (session_.isNull()) throw BindProgrammingException("The connection holds no session.");
    return session_->getHeap();
}

py::object BaseConnection::session() {
    return py::cast(std::make_unique<CorvaneSession>(SessionGuard(session_)));
}

std::shared_ptr<DefaultSessionConnection> DefaultSessionConnection::create() {
    return std::make_shared<DefaultSessionConnection>(createEngineSession());
}

// ---- HeapConnection ----

HeapConnection::HeapConnection(hcx::Heap* heap) : heap_(heap), alive_(std::make_shared<std::atomic<bool>>(true)) {}

void HeapConnection::checkAlive() const {
    if (!alive_->load())
        throw BindProgrammingException(
            "This connection belongs to an engine call that has returned; it can't be used any more.");
}

py::object HeapConnection::__enter__() { throw BindNotSupportedException("Unsupported __enter__ method."); }

void HeapConnection::__exit__(const py::object&, const py::object&, const py::object&) {
    throw BindNotSupportedException("Unsupported __exit__ method.");
}

py::object HeapConnection::sql(const std::string& sql, const py::object& vars) {
    checkAlive();
    // There is no entered state to consult here, since __enter__ always throws.
    TemporaryContext context(shared_from_this());
    SessionGuard guard = getSessionGuard();
    return execInSession(guard.session(), sql, vars);
}

SessionGuard HeapConnection::getSessionGuard() {
    checkAlive();
    return SessionGuard::borrow(heap_ != nullptr ? heap_->getSession() : nullptr);
}

hcx::Heap* HeapConnection::getHeap() {
    checkAlive();
    return heap_;
}

py::object HeapConnection::session() {
    checkAlive();
    // The flag goes along by shared pointer, because the Python session may outlive this
    // connection and must still see expire().
    return py::cast(std::make_unique<CorvaneSession>(getSessionGuard(), alive_));
}

}  // namespace pybind_halcyra
