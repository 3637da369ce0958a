// The one place that words syntax errors, so every stage reports positions alike.
#include "hcx/script/ScriptError.h"

namespace hcx::script {

void throwSyntaxError(SourcePos pos, const std::string& detail) {
    throw ScriptError("Syntax error at line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column) +
                          ": " + detail,
                      pos);
}

}  // namespace hcx::script
