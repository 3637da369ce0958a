// The binding layer's session guard and the output of calls by name, against the engine's own
// sessions.
#include <gtest/gtest.h>

#include "../../../binding/session/DummyOutput.h"
#include "../../../binding/session/SessionGuard.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Scalar.h"
#include "hcx/Void.h"

using pybind_halcyra::DummyOutput;
using pybind_halcyra::SessionGuard;

// Exercises the guard that holds a session either as an owner or as a borrower, and the output
// object that catches the result of a call by name. The guard tests watch the session's reference
// count: an owning guard adds one and gives it back, while a borrowed guard must leave the count
// and the session as they were. The output tests check its fixed answers first, then install it in
// a real session, run a function and read the value back.
TEST(SessionGuard, OwningGuardIsOneMoreOwner) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    {
        SessionGuard guard(session);
        EXPECT_FALSE(guard.isBorrowed());
        EXPECT_EQ(guard.get(), session.get());
        EXPECT_EQ(session.count(), 2);
    }
    EXPECT_EQ(session.count(), 1);
}

TEST(SessionGuard, OwningGuardKeepsTheSessionAfterOtherOwnersGo) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    // The variable serves as a marker: reading it back later shows that the session's contents
    // outlived the other owner.
    session->setVariable("v", new hcx::Int(3));
    SessionGuard guard(session);
    // Drops the first owner, which leaves the guard's reference to keep the session alive.
    session.clear();
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(guard.get()->getVariable("v")->getInt(), 3);
}

TEST(SessionGuard, EndingABorrowedGuardLeavesTheSessionAlive) {
    hcx::SessionSP owner = hcx::HalcyraLib::createSession();
    owner->setVariable("v", new hcx::Int(7));
    // Several rounds, so that a reference lost at the end of one would show in a later round or in
    // the final count.
    for (int round = 0; round < 3; ++round) {
        SessionGuard guard = SessionGuard::borrow(owner.get());
        EXPECT_TRUE(guard.isBorrowed());
        EXPECT_EQ(guard.get(), owner.get());
        // a further reference for the length of one operation, as the script functions take
        hcx::SmartPointer<hcx::Session> further(guard.session());
        EXPECT_EQ(further->getVariable("v")->getInt(), 7);
    }
    EXPECT_EQ(owner.count(), 1);
    EXPECT_EQ(owner->getVariable("v")->getInt(), 7);
}

// An empty guard can be of either kind: borrowing null still sets the borrowed mark, while a
// default-made guard is empty and unmarked.
TEST(SessionGuard, BorrowingNothingGivesAnEmptyBorrowedGuard) {
    SessionGuard guard = SessionGuard::borrow(nullptr);
    EXPECT_TRUE(guard.isBorrowed());
    EXPECT_TRUE(guard.isNull());
    SessionGuard empty;
    EXPECT_FALSE(empty.isBorrowed());
    EXPECT_TRUE(empty.isNull());
}

TEST(SessionGuard, MovesCarryTheBorrowedMark) {
    hcx::SessionSP owner = hcx::HalcyraLib::createSession();
    SessionGuard first = SessionGuard::borrow(owner.get());
    SessionGuard second(std::move(first));
    EXPECT_TRUE(second.isBorrowed());
    // The mark has to leave the source along with the pointer, so that just one guard is
    // responsible for detaching.
    EXPECT_FALSE(first.isBorrowed());
    EXPECT_TRUE(first.isNull());
    SessionGuard third;
    third = std::move(second);
    EXPECT_TRUE(third.isBorrowed());
    third = SessionGuard(owner);  // ends the borrowed guard: detached, not deleted
    EXPECT_FALSE(third.isBorrowed());
    // One count is the local owner's and one is the guard's; the borrowed guard that was replaced
    // took none away.
    EXPECT_EQ(owner.count(), 2);
    third.reset();
    EXPECT_EQ(owner.count(), 1);
    // The session still has its heap, so neither ending the borrow nor the reset tore it down.
    EXPECT_NE(owner->getHeap(), nullptr);
}

TEST(DummyOutput, KeepsTheLastValueWritten) {
    DummyOutput output;
    // Before a write, and again after reset, the value is the shared void object, compared here by
    // address.
    EXPECT_EQ(output.getLastValue().get(), hcx::Expression::void_.get());
    output.write(new hcx::Int(1));
    output.write(new hcx::Int(2));
    EXPECT_EQ(output.getLastValue()->getInt(), 2);
    output.reset();
    EXPECT_EQ(output.getLastValue().get(), hcx::Expression::void_.get());
}

TEST(DummyOutput, AnswersOfTheOtherOperations) {
    DummyOutput output;
    EXPECT_TRUE(output.timeElapsed(5));
    EXPECT_TRUE(output.message("x"));
    EXPECT_TRUE(output.start());
    EXPECT_TRUE(output.start("x"));
    EXPECT_FALSE(output.done());
    EXPECT_FALSE(output.done("x"));
    EXPECT_FALSE(output.writeReady());
    EXPECT_FALSE(output.flush());
    EXPECT_EQ(output.getOutputType(), -1);
}

TEST(DummyOutput, CallByNameWritesItsResultThere) {
    hcx::SessionSP session = hcx::HalcyraLib::createSession();
    // The test holds its own pointer to the output, so that it can read the value after the
    // session has written it.
    hcx::SmartPointer<DummyOutput> output(new DummyOutput());
    // Kept so that the session gets its own output back at the end.
    hcx::OutputSP saved = session->getOutput();
    session->setOutput(hcx::OutputSP(output));
    std::vector<hcx::ConstantSP> args{new hcx::Int(1), new hcx::Int(2)};
    ASSERT_TRUE(session->run("add", args));
    EXPECT_EQ(output->getLastValue()->getLong(), 3);
    std::vector<hcx::ConstantSP> none;
    // An unknown name is reported by a false return and the session's last error message, not by
    // an exception.
    EXPECT_FALSE(session->run("noSuchFunctionXyz", none));
    EXPECT_EQ(session->getLastErrorMessage(), "Can't recognize function: noSuchFunctionXyz");
    session->setOutput(saved);
}
