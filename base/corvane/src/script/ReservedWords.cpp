// The words the parser keeps for itself; in the script area so that the parser needs nothing of
// the runtime, and the runtime's variable-name check reads the same list.
#include <algorithm>
#include <iterator>

#include "hcx/VariableNames.h"

namespace hcx {

namespace {

const char* const kReservedWords[] = {"def",   "if",       "else",   "for",  "while", "do",
                                      "break", "continue", "return", "true", "false", "NULL",
                                      "not",   "select",   "exec",   "update", "delete", "insert"};

}  // namespace

bool isReservedWord(const std::string& word) {
    return std::any_of(std::begin(kReservedWords), std::end(kReservedWords),
                       [&](const char* w) { return word == w; });
}

}  // namespace hcx
