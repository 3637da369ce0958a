// Users: getCurrentSessionAndUser, getUserAccess, and the test aids createUser and login.
#include "hcx/BuiltinSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Heap.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/UserLookup.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace builtins {

namespace {

// Gives null both for a missing heap and for a heap whose session is null, so callers test one
// pointer.
Session* sessionOf(Heap* heap) { return heap == nullptr ? nullptr : heap->getSession(); }

// Accepts exactly DT_STRING, so another text type is refused even when its content would do. The
// null test comes first because the later tests dereference the value, and the final read relies
// on argumentError not returning.
std::string requireText(const char* function, const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getType() != DT_STRING) {
        argumentError(function, std::string(what) + " must be a STRING scalar.");
    }
    return value->getString();
}

// [LONG session id, STRING user, STRING "admin"]
ConstantSP currentSessionAndUserEntry(Heap* heap, std::vector<ConstantSP>&) {
    Session* session = sessionOf(heap);
    // The default user stands in twice: here when there is no session, and on the next line when
    // the session has no user. After both steps the user can be dereferenced.
    AuthenticatedUserSP user = session != nullptr ? session->getUser() : UserManager::defaultUser();
    if (user.isNull()) user = UserManager::defaultUser();
    VectorSP result = Util::createVector(DT_ANY, 0, 3);
    // Without a session the id is reported as 0, which keeps the result at three elements.
    result->append(ConstantSP(new Long(session != nullptr ? session->getSessionId() : 0)));
    result->append(ConstantSP(new String(user->getUserId())));
    // This element is the DEFAULT_USER constant whoever is calling; the caller's own name is the
    // element before it.
    result->append(ConstantSP(new String(UserManager::DEFAULT_USER)));
    return result;
}

// One row: userId, groups, isAdmin, execute.
ConstantSP userAccessEntry(Heap*, std::vector<ConstantSP>& args) {
    const std::string name = requireText("getUserAccess", args[0], "userId");
    AuthenticatedUserSP user = findUser(name);
    if (user.isNull()) argumentError("getUserAccess", "The user [" + name + "] doesn't exist.");
    // Four single values become the four columns, so the table has one row. An administrator "ann"
    // gives ("ann", "", true, "allow"), another user "bob" gives ("bob", "", false, "").
    std::vector<ConstantSP> cols{new String(name), new String(""), new Bool(user->isAdmin() ? 1 : 0),
                                 new String(user->isAdmin() ? "allow" : "")};
    return Util::createTable({"userId", "groups", "isAdmin", "execute"}, cols);
}

// createUser(userId, password[, isAdmin=false])
ConstantSP createUserEntry(Heap*, std::vector<ConstantSP>& args) {
    const std::string name = requireText("createUser", args[0], "userId");
    const std::string password = requireText("createUser", args[1], "password");
    bool admin = false;
    // A void third argument counts as omitted and leaves admin false. The flag is checked before
    // createUser runs, so a bad one creates no user.
    if (args.size() > 2 && !isVoidArg(args[2])) {
        if (!args[2]->isScalar() || args[2]->getType() != DT_BOOL) argumentError("createUser", "isAdmin must be a BOOL scalar.");
        admin = args[2]->getBool() != 0;
    }
    UserManager::createUser(name, password, admin);
    return new Void(false, false);
}

// login(userId, password): the calling session runs as that user from now on.
ConstantSP loginEntry(Heap* heap, std::vector<ConstantSP>& args) {
    const std::string name = requireText("login", args[0], "userId");
    const std::string password = requireText("login", args[1], "password");
    // The session's user is replaced in the last step, so an exception from the credentials or
    // from the missing session leaves the session running as it did before.
    AuthenticatedUserSP user = UserManager::login(name, password);
    Session* session = sessionOf(heap);
    if (session == nullptr) throw RuntimeException("login needs a session.");
    session->setUser(user);
    return new Void(false, false);
}

// Each row gives the script name, the entry function and the least and most arguments. The entries
// index args up to the minimum without testing its size; createUser, with 2 to 3, tests the size
// before reading args[2].
const BuiltinRegistrar registrars[] = {
    {"getCurrentSessionAndUser", &currentSessionAndUserEntry, 0, 0, false},
    {"getUserAccess", &userAccessEntry, 1, 1, false},
    {"createUser", &createUserEntry, 2, 3, false},
    {"login", &loginEntry, 2, 2, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
