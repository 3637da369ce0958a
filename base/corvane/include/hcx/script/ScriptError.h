// Errors raised while reading script text. Every one names the line and column where reading stopped,
// so a user can find the fault in a long script.
#pragma once

#include <stdexcept>
#include <string>

namespace hcx::script {

// A place in the script text: 1-based line and column (columns count characters, not bytes).
struct SourcePos {
    int line = 1;
    int column = 1;
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(const std::string& message, SourcePos pos) : std::runtime_error(message), pos_(pos) {}

    SourcePos position() const { return pos_; }
    int line() const { return pos_.line; }
    int column() const { return pos_.column; }

private:
    SourcePos pos_;
};

// "Syntax error at line L, column C: <detail>"
[[noreturn]] void throwSyntaxError(SourcePos pos, const std::string& detail);

}  // namespace hcx::script
