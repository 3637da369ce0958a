// Turns script text into a syntax tree (recursive descent, with precedence climbing for operators).
// The grammar and the precedence table are in docs/script.md.
#pragma once

#include <string_view>

#include "hcx/script/Ast.h"

namespace hcx::script {

// Nested constructs (brackets, blocks, prefix operators) deeper than this are refused, so that
// reading and later walks of the tree cannot exhaust the stack.
inline constexpr int kMaxNesting = 256;
// Tallest syntax tree accepted; long operator chains (a + b + ... ) grow the tree without nesting.
inline constexpr int kMaxTreeHeight = 1000;

// A whole script: statements separated by ';' or line breaks. Returns a Block node.
NodePtr parseScript(std::string_view source);

// Exactly one expression (a trailing ';' is allowed). Inside it '=' compares.
NodePtr parseExpression(std::string_view source);

}  // namespace hcx::script
