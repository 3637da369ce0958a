// The texts of a column read whole, for the checks that run before any row. A reader of C strings
// ends a text at its first NUL: a name, code or kind holding one would pass such a check as its head,
// then name nothing (or another) when its row runs. A check finds it here and refuses it first.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {
namespace Util {

struct TextHoldingNul {
    INDEX row = -1;    // -1: no text of the column holds a NUL
    std::string text;  // the text of `row`, whole
};

// The first row of a text column (a scalar text is row 0) whose text holds a NUL; none for a column
// of another kind. Read block by block.
TextHoldingNul firstTextHoldingNul(const ConstantSP& column);

}  // namespace Util
}  // namespace hcx
