// Writes a syntax tree back as script text (the script form of meta code). Rules in docs/script.md.
#pragma once

#include <string>

#include "hcx/script/Ast.h"

namespace hcx::script {

// Script text of a node; parsing the text gives the same tree again.
std::string toScript(const Node& node);

}  // namespace hcx::script
