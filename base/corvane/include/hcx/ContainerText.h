// Texts of container elements shared by the set, dictionary, matrix and table displays.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

// At most this many members or rows are shown; the rest are elided with "...".
constexpr int DISPLAY_LIMIT = 1024;

// Containers show their members through the members' own texts, one chain of stack frames per
// level. One level of that: nesting deeper than MAX_TEXT_NESTING is refused with an error instead
// of being followed until the stack runs out.
constexpr int MAX_TEXT_NESTING = 256;
class TextNestingLevel {
public:
    TextNestingLevel();
    ~TextNestingLevel();
    TextNestingLevel(const TextNestingLevel&) = delete;
    TextNestingLevel& operator=(const TextNestingLevel&) = delete;
};

// The display text of one element; texts are shown quoted when `quoteText`.
std::string elementText(const ConstantSP& value, bool quoteText);

// Columns side by side under their headers and a dashed rule, each padded to its widest cell;
// the first `rows` (at most DISPLAY_LIMIT) rows. A leading label column gets a blank rule.
std::string formatGrid(const std::vector<std::string>& headers, const std::vector<ConstantSP>& columns, INDEX rows,
                       bool firstIsLabel = false);

}  // namespace hcx
