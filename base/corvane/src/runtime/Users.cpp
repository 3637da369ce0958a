/*
 * Holds the process-wide accounts in memory and turns them into AuthenticatedUser objects.
 * createUser adds a record, login matches a name with its password, and findUser looks up a name
 * alone. The three share one map and take its mutex before touching it.
 */
#include "hcx/Users.h"
#include "hcx/UserLookup.h"

#include <mutex>
#include <unordered_map>

#include "hcx/Exceptions.h"

namespace hcx {

const char* const UserManager::DEFAULT_USER = "admin";

namespace {

struct UserRecord {
    std::string password;
    bool isAdmin;
};

struct UserTable {
    std::mutex mutex;
    std::unordered_map<std::string, UserRecord> users{{UserManager::DEFAULT_USER, {"123456", true}}};
};

// Never destroyed, like the other process-wide tables, so that late sessions still find it.
UserTable& table() {
    static UserTable* instance = new UserTable();
    return *instance;
}

}  // namespace

// Built straight from the constant, without reading the table or taking its lock.
AuthenticatedUserSP UserManager::defaultUser() { return AuthenticatedUserSP(new AuthenticatedUser(DEFAULT_USER, true)); }

void UserManager::createUser(const std::string& userId, const std::string& password, bool isAdmin) {
    if (userId.empty()) throw RuntimeException("The user name can't be empty.");
    UserTable& users = table();
    std::lock_guard<std::mutex> lock(users.mutex);
    // emplace leaves an existing record as it was, so a duplicate name throws without changing its
    // password or admin flag.
    if (!users.users.emplace(userId, UserRecord{password, isAdmin}).second) {
        throw RuntimeException("The user [" + userId + "] already exists.");
    }
}

AuthenticatedUserSP UserManager::login(const std::string& userId, const std::string& password) {
    UserTable& users = table();
    std::lock_guard<std::mutex> lock(users.mutex);
    auto it = users.users.find(userId);
    // An unknown name and a wrong password give the same message, so the caller can't tell which
    // of them failed.
    if (it == users.users.end() || it->second.password != password) {
        throw RuntimeException("The user name or password is incorrect.");
    }
    return AuthenticatedUserSP(new AuthenticatedUser(userId, it->second.isAdmin));
}

AuthenticatedUserSP findUser(const std::string& userId) {
    UserTable& users = table();
    std::lock_guard<std::mutex> lock(users.mutex);
    auto it = users.users.find(userId);
    // An unknown name gives a null pointer here, where login throws.
    if (it == users.users.end()) return AuthenticatedUserSP();
    return AuthenticatedUserSP(new AuthenticatedUser(userId, it->second.isAdmin));
}

}  // namespace hcx
