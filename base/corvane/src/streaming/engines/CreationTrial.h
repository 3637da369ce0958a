// Whether code may be tried over a dummy table's columns when an engine is made. A creation check
// must never act: it runs only code whose every function is a built-in free of effects and which
// reads nothing but the columns, so that nothing it does outlives the check and nothing it reads can
// change before the rows arrive.
#pragma once

#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
namespace streaming {

// False for code built otherwise than from parsed text, and for code that calls or names a function
// not known to be free of effects (a session's, a plugin's, share, undef, append!, dropStreamEngine,
// eval, ...), reads a shared object (`fac.f`, `objByName("fac")`), or holds a query, a statement or
// an assignment. A name found nowhere is no obstacle: reading it fails and acts on nothing.
bool mayTryBeforeRows(const ConstantSP& code, const Table& columns);

}  // namespace streaming
}  // namespace hcx
