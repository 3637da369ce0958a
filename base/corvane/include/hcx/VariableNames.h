// What a script can name: an identifier (a letter or _, then letters, digits or _) that is no
// reserved word. A variable set from outside a script under any other name could never be read.
#pragma once

#include <string>

namespace hcx {

// def if else for while do break continue return true false NULL not select exec update delete insert
bool isReservedWord(const std::string& word);

// Why `name` can't name a variable, placed as the variable at `position` of those given; empty
// when it can.
std::string whyNoVariableName(const std::string& name, std::size_t position);

}  // namespace hcx
