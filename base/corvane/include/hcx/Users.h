// Engine users. Every session starts as "admin", an administrator; createUser and login let tests
// act as another user.
#pragma once

#include <string>

#include "hcx/Object.h"

namespace hcx {

class AuthenticatedUser {
public:
    AuthenticatedUser(const std::string& userId, bool isAdmin) : userId_(userId), admin_(isAdmin) {}
    const std::string& getUserId() const { return userId_; }
    bool isAdmin() const { return admin_; }

private:
    std::string userId_;
    bool admin_;
};

typedef SmartPointer<AuthenticatedUser> AuthenticatedUserSP;

class UserManager {
public:
    static const char* const DEFAULT_USER;  // "admin"

    // The user every new session runs as.
    static AuthenticatedUserSP defaultUser();
    // RuntimeException when the name is empty or already taken.
    static void createUser(const std::string& userId, const std::string& password, bool isAdmin);
    // RuntimeException when the name is unknown or the password wrong.
    static AuthenticatedUserSP login(const std::string& userId, const std::string& password);
};

}  // namespace hcx
