// Loopback connections: who may connect, scripts and function calls on the server session, values
// crossing through the marshal codec, and the server session's lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "hcx/FunctionDef.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Remote.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Users.h"
#include "hcx/Void.h"

namespace {

// Runs the action and returns the message of the exception it throws, or a marker if it returns
// normally. A missing exception then shows up as a plain text mismatch in the calling test.
// Exceptions not derived from std::exception pass through.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

hcx::ConstantSP text(const std::string& s) { return new hcx::String(s); }

// Holds the client side of a connection. The framework builds a new fixture for each test, so no
// test sees another's client variables. connect opens a server session through xdb and returns its
// handle, and runScript sends a script over such a handle through remoteRun, both with the client
// session's heap.
class RemoteTest : public ::testing::Test {
protected:
    RemoteTest() : client(hcx::HalcyraLib::createSession()) { client->setSelf(client.get()); }

    // The defaults are a login that works, so a test spells out only the part it wants to vary.
    hcx::ConstantSP connect(const std::string& host, int port = 8848, const std::string& user = "admin",
                            const std::string& password = "123456") {
        std::vector<hcx::ConstantSP> args{text(host), new hcx::Int(port), text(user), text(password)};
        return hcx::OperatorImp::xdb(client->getHeap(), args);
    }
    hcx::ConstantSP runScript(const hcx::ConstantSP& handle, const std::string& script) {
        std::vector<hcx::ConstantSP> args{handle, text(script)};
        return hcx::OperatorImp::remoteRun(client->getHeap(), args);
    }

    hcx::SessionSP client;
};

TEST_F(RemoteTest, OnlyLoopbackHostsWithAValidPortAndLoginConnect) {
    for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
        hcx::ConstantSP handle = connect(host);
        EXPECT_EQ(handle->getType(), hcx::DT_HANDLE) << host;
        EXPECT_EQ(runScript(handle, "1+1")->getInt(), 2) << host;
    }
    // The lambdas only run in the loop below, inside errorOf. The host must match exactly, as
    // LOCALHOST is refused, and ports 0 and 70000 lie outside 1 to 65535. A wrong password and an
    // unknown user give the same message, so the reply doesn't tell which of the two was wrong.
    const std::pair<std::function<void()>, std::string> refused[] = {
        {[&] { connect("example.com"); }, "Couldn't connect to example.com:8848"},
        {[&] { connect("10.0.0.1", 9000); }, "Couldn't connect to 10.0.0.1:9000"},
        {[&] { connect("LOCALHOST"); }, "Couldn't connect to LOCALHOST:8848"},
        {[&] { connect("localhost", 0); }, "Couldn't connect to localhost:0"},
        {[&] { connect("localhost", 70000); }, "Couldn't connect to localhost:70000"},
        {[&] { connect("localhost", 8848, "admin", "wrong"); }, "The user name or password is incorrect."},
        {[&] { connect("localhost", 8848, "nobody", "123456"); }, "The user name or password is incorrect."},
    };
    for (const auto& c : refused) EXPECT_EQ(errorOf(c.first), c.second);

    // Here the port is text, not an integer. That gets its own message instead of a failed
    // connection, so connect, which builds an Int, can't be used.
    std::vector<hcx::ConstantSP> badPort{text("localhost"), text("8848"), text("admin"), text("123456")};
    EXPECT_EQ(errorOf([&] { hcx::OperatorImp::xdb(client->getHeap(), badPort); }), "xdb: the port must be an integer.");
}

TEST_F(RemoteTest, TheServerSessionRunsAsTheConnectingUserAndKeepsItsVariables) {
    hcx::UserManager::createUser("remoteGuest", "pw", false);
    hcx::ConstantSP handle = connect("127.0.0.1", 8848, "remoteGuest", "pw");
    // The assignment and the read are separate requests, so 42 comes back only if the server
    // session keeps x between them.
    runScript(handle, "x = 41");
    EXPECT_EQ(runScript(handle, "x + 1")->getInt(), 42);
    EXPECT_FALSE(client->contains("x")) << "the client's session is another one";
    // getValue gives a second handle to the same server session, whereas a new connect starts one
    // in which x isn't defined.
    hcx::ConstantSP copy = handle->getValue();
    EXPECT_EQ(runScript(copy, "x")->getInt(), 41) << "a copy of the handle reaches the same server";
    EXPECT_EQ(runScript(connect("localhost"), "defined(\"x\")")->getBool(), 0) << "each connection has its own server";
}

TEST_F(RemoteTest, FunctionsAreCalledOnTheServerWithTheirArgumentsSentAcross) {
    hcx::ConstantSP handle = connect("localhost");
    runScript(handle, "y = 100");
    // The arguments after the function are those of runSQL: the script, then a slot left void,
    // then optionally a dictionary of variables. y lives on the server, so the result is 100 * 2 =
    // 200.
    std::vector<hcx::ConstantSP> sqlArgs{handle, client->getFunctionDef("runSQL"), text("y * 2"), new hcx::Void(false, false)};
    EXPECT_EQ(hcx::OperatorImp::remoteRun(client->getHeap(), sqlArgs)->getInt(), 200);

    hcx::ConstantSP withVars = hcx::HalcyraLib::execute(client, "{\"a\": 5, \"b\": 7}");
    // a and b come from the dictionary sent along and y from the server session: 5 * 7 + 100 =
    // 135.
    std::vector<hcx::ConstantSP> sqlVars{handle, client->getFunctionDef("runSQL"), text("a * b + y"), new hcx::Void(false, false), withVars};
    EXPECT_EQ(hcx::OperatorImp::remoteRun(client->getHeap(), sqlVars)->getInt(), 135);

    // The function is defined in the client session, but y was only assigned on the server.
    // Getting 1 + 2 + 100 = 103 shows that the body runs there and looks y up there.
    hcx::ConstantSP add = hcx::HalcyraLib::execute(client, "def (p, q) {return p + q + y}");
    std::vector<hcx::ConstantSP> callArgs{handle, add, new hcx::Int(1), new hcx::Int(2)};
    EXPECT_EQ(hcx::OperatorImp::remoteRun(client->getHeap(), callArgs)->getInt(), 103) << "runs where y is 100";

    // An INT in the place of the variables dictionary must be refused with this exact message.
    std::vector<hcx::ConstantSP> badVars{handle, client->getFunctionDef("runSQL"), text("1"), new hcx::Void(false, false), new hcx::Int(3)};
    EXPECT_EQ(errorOf([&] { hcx::OperatorImp::remoteRun(client->getHeap(), badVars); }),
              "runSQL: vars must be a dictionary from variable names to values.");
}

TEST_F(RemoteTest, ResultsAreCopiesAndValuesThatCantTravelAreRefused) {
    hcx::ConstantSP handle = connect("localhost");
    runScript(handle, "v = [1, 2, 3]");
    hcx::ConstantSP received = runScript(handle, "v");
    EXPECT_EQ(received->getString(), "[1,2,3]");
    // Changes the server's vector in place after the client has received it. A result that shared
    // storage would now read [9,2,3].
    runScript(handle, "v[0] = 9");
    EXPECT_EQ(received->getString(), "[1,2,3]") << "the client holds its own copy";

    // The handle itself is passed as an argument. The wording of the error is left open here and
    // in the next check; only a failure is required.
    std::vector<hcx::ConstantSP> sendHandle{handle, client->getFunctionDef("runSQL"), text("1"), new hcx::Void(false, false), handle};
    EXPECT_NE(errorOf([&] { hcx::OperatorImp::remoteRun(client->getHeap(), sendHandle); }), "<no error>");
    EXPECT_NE(errorOf([&] { runScript(handle, "undefinedName + 1"); }), "<no error>");
    EXPECT_EQ(runScript(handle, "v")->getString(), "[9,2,3]") << "a failed request leaves the server usable";
}

TEST_F(RemoteTest, MalformedRequestsAreRefused) {
    hcx::ConstantSP handle = connect("localhost");
    // Each row breaks one rule of the argument list: too few arguments, no handle first, a script
    // that isn't a string, extra arguments after a script, and an empty pointer among the
    // arguments.
    const std::pair<std::vector<hcx::ConstantSP>, std::string> cases[] = {
        {{handle}, "remoteRun: expects a connection and a script or function."},
        {{text("h"), text("1")}, "remoteRun: the first argument must be a remote connection handle."},
        {{handle, new hcx::Int(1)}, "remoteRun: the script must be a STRING scalar."},
        {{handle, text("1"), text("2")}, "remoteRun: a script takes no further arguments."},
        {{handle, hcx::ConstantSP(), text("1")}, "remoteRun: an argument is missing (null)."},
    };
    // Each row is copied, so remoteRun gets a vector it may modify while the table stays const.
    for (auto c : cases) EXPECT_EQ(errorOf([&] { hcx::OperatorImp::remoteRun(client->getHeap(), c.first); }), c.second);
}

// A value the server keeps that reports when it dies, so the test sees the server session go.
std::atomic<int> liveTrackers{0};

class Tracker : public hcx::String {
public:
    Tracker() : hcx::String("tracker") { ++liveTrackers; }
    ~Tracker() override { --liveTrackers; }
};

// Has the signature of a builtin so that a script can create a tracker by name; it uses neither
// parameter.
hcx::ConstantSP makeTracker(hcx::Heap*, std::vector<hcx::ConstantSP>&) { return new Tracker(); }

TEST_F(RemoteTest, TheLastHandleReleasedFreesTheServerSession) {
    // The builtin is registered for the whole process, which lets the server session find it
    // although only the test knows it. Both parameter counts are 0, so scripts call it without
    // arguments.
    hcx::FunctionRegistry::registerBuiltin("remoteTestTracker", &makeTracker, 0, 0, false);
    hcx::ConstantSP handle = connect("localhost");
    // The closing 0 makes the request return a plain number, leaving the tracker held by the
    // server's variable and not sent back as the result.
    runScript(handle, "kept = remoteTestTracker(); 0");
    // Asserted because the later checks mean nothing without a live tracker: a count of 0 at the
    // end would pass even if none had been made.
    ASSERT_EQ(liveTrackers.load(), 1);
    hcx::ConstantSP copy = handle->getValue();
    // Assigning an empty pointer releases the first handle. The server session must survive this
    // as long as the copy exists.
    handle = hcx::ConstantSP();
    EXPECT_EQ(liveTrackers.load(), 1) << "a copy of the handle still holds the server";
    EXPECT_EQ(runScript(copy, "kept")->getString(), "tracker");
    copy = hcx::ConstantSP();
    // Read straight after the release with no waiting, so the session and its variables must be
    // gone by the time the assignment returns.
    EXPECT_EQ(liveTrackers.load(), 0);
}

}  // namespace
