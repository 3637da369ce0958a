// Whether a symbol is blank (empty, or white space and invisible characters only): see hcx/BlankText.h.
#pragma once

#include <string_view>

#include "hcx/BlankText.h"

namespace hcxplugin {

inline bool isBlankSymbol(std::string_view symbol) { return hcx::Util::isBlankText(symbol); }

}  // namespace hcxplugin
