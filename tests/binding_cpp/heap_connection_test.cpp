// The connection and context of an engine call into Python. Python never holds either of them
// (only the contexts and sessions made from them while the call runs), so they are tested here, in
// an embedded interpreter, against the binding's own session classes.
//
// The session operations are replaced by recorders: these tests are about which session and which
// context stack a connection hands to them, not about running scripts.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "errors/BindExceptions.h"
#include "hcx/HalcyraLib.h"
#include "session/Connections.h"
#include "session/ContextStack.h"
#include "session/Contexts.h"
#include "session/CorvaneSession.h"
#include "session/SessionOperations.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {
struct Recorded {
    hcx::Session* session = nullptr;
    bool borrowedSessionCounted = false;
    hcx::Heap* currentHeap = nullptr;
    std::size_t depth = 0;
    int calls = 0;
} recorded;

// The context stack has to be read here, while the operation runs: the context pushed for it is
// gone once sql returns, so a test could not read these values afterwards.
void record(const hcx::SmartPointer<hcx::Session>& session) {
    // Kept as a bare address for comparison; it takes no count, so recording can't disturb the
    // tests that check the session's count.
    recorded.session = session.get();
    recorded.borrowedSessionCounted = session.count() >= 1;
    recorded.currentHeap = ContextStack::currentHeap();
    recorded.depth = ContextStack::depth();
    ++recorded.calls;
}
}  // namespace

py::object execInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string& script,
                         const py::object&) {
    // Recording comes before the throw, so a script that fails still counts as a call that reached
    // the session.
    record(session);
    if (script == "fail") throw hcx::RuntimeException("script failed");
    return py::none();
}
py::object callInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string&, const py::tuple&) {
    record(session);
    return py::none();
}
bool setVarsInSession(const hcx::SmartPointer<hcx::Session>& session, const py::dict&) {
    record(session);
    return true;
}
void undefInSession(const hcx::SmartPointer<hcx::Session>& session, const std::string&) { record(session); }

}  // namespace pybind_halcyra

// Connections hand sessions out as Python objects, and pybind11 can convert a CorvaneSession to
// one and back only after its class is registered. The registration happens when the module is
// first imported.
PYBIND11_EMBEDDED_MODULE(heap_connection_test, m) {
    py::class_<pybind_halcyra::CorvaneSession>(m, "Session");
}

namespace {

using pybind_halcyra::BindNotSupportedException;
using pybind_halcyra::BindProgrammingException;
using pybind_halcyra::ContextStack;
using pybind_halcyra::CorvaneSession;
using pybind_halcyra::HeapConnection;
using pybind_halcyra::HeapContext;
using pybind_halcyra::HeapContextScope;

// Gives each test an engine session of its own, with that session's heap, and a cleared record.
class HeapConnectionTest : public ::testing::Test {
protected:
    // The import runs the module body that registers the class. It needs a running interpreter,
    // which a global test environment provides because gtest sets those up before any suite.
    static void SetUpTestSuite() { py::module_::import("heap_connection_test"); }

    void SetUp() override {
        engineSession_ = hcx::HalcyraLib::createSession();
        engineSession_->setSelf(engineSession_.get());
        // A plain pointer the fixture never frees; engineSession_ is held beside it for the whole
        // test.
        heap_ = engineSession_->getHeap();
        pybind_halcyra::recorded = {};
    }

    // Checks type and text in one comparison. An exception of an unrelated type passes through and
    // fails the test, and an action that throws nothing returns a text that matches no expected
    // message.
    template <class Exception, class Action>
    static std::string messageOf(Action&& action) {
        try {
            action();
        } catch (const Exception& e) {
            return e.what();
        }
        return "(nothing raised)";
    }

    hcx::SessionSP engineSession_;
    hcx::Heap* heap_ = nullptr;
};

TEST_F(HeapConnectionTest, ConnectionAndContextRefuseWithBlocks) {
    auto connection = std::make_shared<HeapConnection>(heap_);
    HeapContext context(connection);
    const py::object none = py::none();
    // Taken after the connection and context are built, so the later comparison covers the four
    // refused calls alone.
    const std::size_t depth = ContextStack::depth();

    EXPECT_EQ(messageOf<BindNotSupportedException>([&] { connection->__enter__(); }), "Unsupported __enter__ method.");
    EXPECT_EQ(messageOf<BindNotSupportedException>([&] { connection->__exit__(none, none, none); }),
              "Unsupported __exit__ method.");
    EXPECT_EQ(messageOf<BindNotSupportedException>([&] { context.__enter__(); }), "Unsupported __enter__ method.");
    EXPECT_EQ(messageOf<BindNotSupportedException>([&] { context.__exit__(none, none, none); }),
              "Unsupported __exit__ method.");
    // The refusals are NotSupportedError in Python, and changed nothing.
    EXPECT_EQ(ContextStack::depth(), depth);
    EXPECT_EQ(context.kind, pybind_halcyra::ORDINARY_CONTEXT);
}

TEST_F(HeapConnectionTest, LendsTheHeapsSessionBorrowed) {
    HeapConnection connection(heap_);
    EXPECT_EQ(connection.getHeap(), heap_);
    // The count is compared after three guards have come and gone: a guard that released a count
    // it never took would leave it three lower, and one that kept a count three higher.
    const long before = engineSession_.count();
    for (int round = 0; round < 3; ++round) {
        pybind_halcyra::SessionGuard guard = connection.getSessionGuard();
        EXPECT_TRUE(guard.isBorrowed());
        EXPECT_EQ(guard.get(), engineSession_.get());
    }
    // Ending the borrowed guards neither deleted nor counted the session.
    EXPECT_EQ(engineSession_.count(), before);
    EXPECT_EQ(heap_->getSession(), engineSession_.get());
}

// A heap with no session is not an error at this point: the guard comes back null, yet still
// marked as borrowed.
TEST_F(HeapConnectionTest, HeapWithoutSessionLendsAnEmptyBorrowedGuard) {
    hcx::Heap lonelyHeap;
    HeapConnection connection(&lonelyHeap);
    pybind_halcyra::SessionGuard guard = connection.getSessionGuard();
    EXPECT_TRUE(guard.isBorrowed());
    EXPECT_TRUE(guard.isNull());
}

TEST_F(HeapConnectionTest, SqlRunsOnTheHeapsSessionInAContextOfItsOwn) {
    auto connection = std::make_shared<HeapConnection>(heap_);
    const std::size_t depth = ContextStack::depth();
    connection->sql("1+1", py::none());
    EXPECT_EQ(pybind_halcyra::recorded.session, engineSession_.get());
    EXPECT_EQ(pybind_halcyra::recorded.currentHeap, heap_);
    // An empty stack counts as one entry before the push: starting at depth 0 the script sees 2,
    // and starting at 1 it also sees 2.
    EXPECT_EQ(pybind_halcyra::recorded.depth, (depth == 0 ? 1 : depth) + 1);
    // Just the pushed context goes away. Starting from 0, the depth afterwards is 1, not 0, which
    // is why the failure check below takes a new starting depth.
    EXPECT_EQ(ContextStack::depth(), pybind_halcyra::recorded.depth - 1);

    // A failing script removes the context too.
    const std::size_t before = ContextStack::depth();
    EXPECT_EQ(messageOf<hcx::RuntimeException>([&] { connection->sql("fail", py::none()); }), "script failed");
    EXPECT_EQ(ContextStack::depth(), before);
    // Equal depth alone would not show which context is on top, so the heap is checked too.
    EXPECT_NE(ContextStack::currentHeap(), heap_);
}

TEST_F(HeapConnectionTest, ScopeMakesTheHeapCurrentForTheCallOnly) {
    hcx::Heap* outside = ContextStack::currentHeap();
    const std::size_t depth = ContextStack::depth();
    std::shared_ptr<pybind_halcyra::CorvaneConnection> captured;
    {
        HeapContextScope scope(heap_);
        EXPECT_EQ(ContextStack::currentHeap(), heap_);
        EXPECT_EQ(ContextStack::currentSession(), engineSession_.get());
        EXPECT_EQ(ContextStack::depth(), depth + 1);
        EXPECT_FALSE(ContextStack::inMetaCodeContext());
        // The shared pointer keeps the connection object alive past the scope, so the calls below
        // reach a live object that refuses rather than a destroyed one.
        captured = ContextStack::top().getConnectionShared();
    }
    EXPECT_EQ(ContextStack::depth(), depth);
    EXPECT_EQ(ContextStack::currentHeap(), outside);

    // What was captured of the call refuses once it has returned; the engine heap is untouched.
    const std::string expired =
        "This connection belongs to an engine call that has returned; it can't be used any more.";
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { captured->getHeap(); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { captured->getSessionGuard(); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { captured->sql("1+1", py::none()); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { captured->session(); }), expired);
    // Still zero, so the refused sql call stopped before it reached the session operation.
    EXPECT_EQ(pybind_halcyra::recorded.calls, 0);
    EXPECT_EQ(heap_->getSession(), engineSession_.get());
}

TEST_F(HeapConnectionTest, SessionFromTheCallRefusesAfterItReturns) {
    py::object session;
    {
        HeapContextScope scope(heap_);
        // The Python object is declared outside the scope and outlives it, as a session kept by a
        // callback would.
        session = ContextStack::top().getConnection().session();
        auto& inside = session.cast<CorvaneSession&>();
        EXPECT_TRUE(inside.guard.isBorrowed());
        EXPECT_EQ(inside.guard.get(), engineSession_.get());
        inside.exec("1+1", py::none());
        EXPECT_EQ(pybind_halcyra::recorded.session, engineSession_.get());
    }
    auto& after = session.cast<CorvaneSession&>();
    const std::string expired = "This session belongs to an engine call that has returned; it can't be used any more.";
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { after.exec("1+1", py::none()); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { after.call("add", py::args(py::tuple())); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { after.vars(py::dict()); }), expired);
    EXPECT_EQ(messageOf<BindProgrammingException>([&] { after.undef("x"); }), expired);
    // The one call is the exec made inside the scope; the four refused afterwards never reached a
    // recorder.
    EXPECT_EQ(pybind_halcyra::recorded.calls, 1);

    // Dropping the Python session leaves the engine's session alone.
    session = py::object();
    EXPECT_EQ(heap_->getSession(), engineSession_.get());
    // The fixture's engineSession_ is the sole counted owner left, so neither the borrowed guard
    // nor setSelf may hold a count.
    EXPECT_EQ(engineSession_.count(), 1);
}

TEST_F(HeapConnectionTest, NestedScopesUnwindInOrder) {
    // Declared before both scopes, so the session outlives the scope that makes its heap current.
    hcx::SessionSP inner = hcx::HalcyraLib::createSession();
    const std::size_t depth = ContextStack::depth();
    {
        HeapContextScope outer(heap_);
        {
            HeapContextScope nested(inner->getHeap());
            EXPECT_EQ(ContextStack::currentHeap(), inner->getHeap());
        }
        // Leaving the nested scope must bring back the enclosing call's heap, not the one current
        // before both.
        EXPECT_EQ(ContextStack::currentHeap(), heap_);
    }
    EXPECT_EQ(ContextStack::depth(), depth);
}

}  // namespace
