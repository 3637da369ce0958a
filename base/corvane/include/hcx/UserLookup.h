// Looking a user up by name, for the access built-ins.
#pragma once

#include <string>

#include "hcx/Users.h"

namespace hcx {

// The user of that name; null when unknown.
AuthenticatedUserSP findUser(const std::string& userId);

}  // namespace hcx
