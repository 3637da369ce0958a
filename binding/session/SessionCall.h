// A call by name on an engine session, whose result the session writes to its output. The output
// is swapped for the call, so calls on one session take turns; everything else of the session may
// run beside them. Free of Python: runs with the interpreter lock released.
#pragma once

#include <string>
#include <vector>

#include "hcx/Session.h"

namespace pybind_halcyra {

// The value the call wrote (the void constant when none); BindDatabaseException with the session's
// error text when the call fails. A call the function makes back into the same session, on the
// same thread, runs at once.
hcx::ConstantSP callByName(hcx::Session& session, const std::string& name, std::vector<hcx::ConstantSP>& arguments);

}  // namespace pybind_halcyra
