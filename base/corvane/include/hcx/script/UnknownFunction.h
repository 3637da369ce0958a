// The first function a piece of meta code calls by a name nothing knows: what makes every evaluation
// of it fail ("Can't recognize function: ..."), whatever the rows, so that an engine taking the code
// as a metric refuses it when it takes it rather than at the first rows.
#pragma once

#include <string>

#include "hcx/Constant.h"
#include "hcx/Heap.h"

namespace hcx {
namespace script {

// The name of the first call in `code` whose callee is a plain name that is no built-in, no plugin's
// function, no function or variable of `heap`'s session (nor of `heap` itself), no shared object and
// no parameter of a lambda around it; "" when there is none. Code built from parts (makeCall,
// sqlCol) holds the functions it calls; only its parsed parts are judged. `heap` may be null.
std::string unknownFunctionIn(const ConstantSP& code, Heap* heap);

// The refusal of such a metric, shown as `metric` ("< med(px) >"): "the metric < med(px) > can't be
// computed: Can't recognize function: med.", in the words each evaluation would fail with.
std::string unknownFunctionText(const std::string& metric, const std::string& function);

}  // namespace script
}  // namespace hcx
