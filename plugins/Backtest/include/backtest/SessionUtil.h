// The current session's user and whether a user is an administrator, asked of the engine's
// built-ins by name.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

std::string getSessionUser(Heap* heap);
bool isAdminUser(Heap* heap, const std::string& user);
// The isAdmin flag of a getUserAccess result: one row, column 2 "isAdmin" of type BOOL.
bool readAdminFlag(const ConstantSP& access, const std::string& user);

}  // namespace BacktestPlugin
}  // namespace hcx
