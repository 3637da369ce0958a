// xdb and remoteRun over an in-process server session, and the server-side runSQL.
#include <mutex>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Heap.h"
#include "hcx/Marshal.h"
#include "hcx/Remote.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"
#include "hcx/script/Evaluator.h"

namespace hcx {

namespace {

// The server side of one connection. Shared by every copy of its handle.
struct RemoteServer {
    // Created by xdb for this connection, so what one remoteRun defines in it is there for the
    // next.
    SessionSP session;
    std::recursive_mutex mutex;  // one request at a time, as over one socket
};

// The value a script holds for a connection. It carries a reference to the server side, not the
// session's contents.
class RemoteHandle : public Handle {
public:
    static constexpr int REMOTE_HANDLE = 3;
    RemoteHandle(SmartPointer<RemoteServer> server, const std::string& name)
        : Handle(REMOTE_HANDLE, name), server_(std::move(server)) {}
    // A copied handle speaks to the same session and takes the same mutex; copying doesn't open a
    // second connection.
    ConstantSP getValue() const override { return new RemoteHandle(server_, getString()); }
    ConstantSP getInstance() const override { return getValue(); }
    const SmartPointer<RemoteServer>& server() const { return server_; }

private:
    // Shared ownership: the server session lives until the last handle, or the last call still
    // using it, lets go.
    SmartPointer<RemoteServer> server_;
};

// The pointer is tested first because the other tests dereference it. The function name and what
// build the message, as in "xdb: the host must be a STRING scalar."
std::string requireText(const char* function, const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getCategory() != LITERAL) {
        throw IllegalArgumentException(function, std::string(function) + ": " + what + " must be a STRING scalar.");
    }
    return value->getString();
}

// One value sent across: what the other side reads back from its binary form.
ConstantSP send(const ConstantSP& value, Session* receiver) { return Util::unmarshall(Util::marshall(value), receiver); }

// Without a heap the answer is null, which remoteRun passes on as the receiver and runSqlEntry
// refuses.
Session* sessionOf(Heap* heap) { return heap == nullptr ? nullptr : heap->getSession(); }

}  // namespace

namespace OperatorImp {

// No socket is opened. The host and port are only checked and put in the handle's name, while the
// server side is a fresh session in this process, run as the user who logged in.
ConstantSP xdb(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 4) throw IllegalArgumentException("xdb", "xdb: expects a host, a port, a user and a password.");
    std::string host = requireText("xdb", args[0], "the host");
    // This tests for a missing argument. An integer that is present but holds null passes here and
    // fails below as a connection that can't be made.
    if (args[1].isNull() || !args[1]->isScalar() || args[1]->getCategory() != INTEGRAL) {
        throw IllegalArgumentException("xdb", "xdb: the port must be an integer.");
    }
    long long port = args[1]->getLong();
    std::string user = requireText("xdb", args[2], "the user");
    std::string password = requireText("xdb", args[3], "the password");
    // A null port is left blank, giving "localhost:", so that the number standing for null isn't
    // shown.
    std::string address = host + ":" + (args[1]->isNull() ? std::string() : std::to_string(port));
    bool loopback = host == "localhost" || host == "127.0.0.1" || host == "::1";
    if (!loopback || args[1]->isNull() || port <= 0 || port > 65535) {
        throw RuntimeException("Couldn't connect to " + address);
    }
    // Login comes before the session is created, so a login that throws leaves no server behind.
    AuthenticatedUserSP login = UserManager::login(user, password);
    SmartPointer<RemoteServer> server(new RemoteServer());
    server->session = HalcyraLib::createSession();
    // The Session constructor leaves the self pointer null, so it has to be set here.
    server->session->setSelf(server->session.get());
    server->session->setUser(login);
    return new RemoteHandle(server, "RemoteConnection[" + address + "]");
}

// Runs a function or a script in the connection's session. Whatever crosses, in either direction,
// goes through send, so each side works with its own copy.
ConstantSP remoteRun(Heap* heap, std::vector<ConstantSP>& args) {
    if (args.size() < 2) throw IllegalArgumentException("remoteRun", "remoteRun: expects a connection and a script or function.");
    for (const ConstantSP& arg : args) {
        if (arg.isNull()) throw IllegalArgumentException("remoteRun", "remoteRun: an argument is missing (null).");
    }
    const auto* handle = dynamic_cast<const RemoteHandle*>(args[0].get());
    if (handle == nullptr) {
        throw IllegalArgumentException("remoteRun", "remoteRun: the first argument must be a remote connection handle.");
    }
    // This reference keeps the server alive for the whole call, even if the handle is released
    // while the request runs.
    SmartPointer<RemoteServer> server = handle->server();
    Session& serverSession = *server->session;
    ConstantSP result;
    {
        // Held while the arguments are sent and the request runs. Being recursive, it lets a
        // request on this thread call remoteRun on the same connection again without blocking
        // itself.
        std::lock_guard<std::recursive_mutex> lock(server->mutex);
        if (args[1]->getType() == DT_FUNCTIONDEF) {
            ConstantSP function = send(args[1], &serverSession);
            std::vector<ConstantSP> arguments;
            // The first two arguments are the connection and the function; the function's own
            // arguments start at index 2.
            for (std::size_t i = 2; i < args.size(); ++i) arguments.push_back(send(args[i], &serverSession));
            result = static_cast<FunctionDef&>(*function).call(serverSession.getHeap(), arguments);
        } else {
            if (args.size() != 2) {
                throw IllegalArgumentException("remoteRun", "remoteRun: a script takes no further arguments.");
            }
            std::string script = send(new String(requireText("remoteRun", args[1], "the script")), &serverSession)->getString();
            result = script::runScript(serverSession, script);
        }
        // A request without a result still has to give send a value to marshal.
        if (result.isNull()) result = new Void(false, false);
    }
    // The result is read back for the caller's session, after the server's mutex has been
    // released.
    return send(result, sessionOf(heap));
}

}  // namespace OperatorImp

namespace {

// runSQL(sql, void[, vars]): the script in the session, with the variables of the dictionary
// `vars` (names to values) defined first.
ConstantSP runSqlEntry(Heap* heap, std::vector<ConstantSP>& args) {
    // The second argument is accepted but not read.
    std::string sql = requireText("runSQL", args[0], "the SQL text");
    Session* session = sessionOf(heap);
    if (session == nullptr) throw RuntimeException("runSQL: there is no session to run in.");
    if (args.size() > 2) {
        const ConstantSP& vars = args[2];
        if (vars.isNull() || !vars->isDictionary() || vars->keys()->getCategory() != LITERAL) {
            throw IllegalArgumentException("runSQL", "runSQL: vars must be a dictionary from variable names to values.");
        }
        // upload pairs names and values by position, so the loop below fills both lists in step.
        ConstantSP names = vars->keys();
        ConstantSP values = vars->values();
        std::vector<std::string> nameList;
        std::vector<ConstantSP> valueList;
        for (INDEX i = 0; i < names->size(); ++i) {
            nameList.push_back(names->getString(i));
            valueList.push_back(values->get(i));
        }
        // upload checks every entry before it sets one, so after a refusal no variable is defined
        // and the script isn't run. After a success the variables stay in the session when the
        // script ends.
        if (!session->upload(nameList, valueList)) throw RuntimeException(session->getLastErrorMessage());
    }
    return script::runScript(*session, sql);
}

// The constructor registers the function during static initialisation, with two arguments required
// and a third allowed.
const BuiltinRegistrar registrar{"runSQL", &runSqlEntry, 2, 3, false};

}  // namespace
}  // namespace hcx
