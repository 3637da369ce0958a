/*
 * Turns values and columns into display text. Nested values are rendered through their own
 * getString(), which can come back here, so a TextNestingLevel guards each such call and a
 * per-thread counter bounds the recursion. The grid is built column by column and then joined line
 * by line, because a column's width is known only once its last cell is read.
 */
#include "hcx/ContainerText.h"

#include <algorithm>

namespace hcx {

namespace {
thread_local int textNesting = 0;
}  // namespace

TextNestingLevel::TextNestingLevel() {
    // The check comes before the increment: a throwing constructor gets no destructor call, so the
    // count stays balanced.
    if (textNesting >= MAX_TEXT_NESTING)
        throw RuntimeException("The value is nested too deeply to show (more than " + std::to_string(MAX_TEXT_NESTING) +
                               " levels).");
    ++textNesting;
}

TextNestingLevel::~TextNestingLevel() { --textNesting; }

std::string elementText(const ConstantSP& value, bool quoteText) {
    if (!value) return "";
    if (!value->isScalar()) {
        // Must live until getString() returns, as that call may render further nested values.
        TextNestingLevel level;
        return value->getString();
    }
    std::string text = value->getString();
    if (quoteText && value->getCategory() == LITERAL) return "\"" + text + "\"";
    return text;
}

std::string formatGrid(const std::vector<std::string>& headers, const std::vector<ConstantSP>& columns, INDEX rows,
                       bool firstIsLabel) {
    INDEX shown = std::min<INDEX>(rows, DISPLAY_LIMIT);
    std::vector<std::vector<std::string>> cells(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        auto& col = cells[c];
        col.push_back(c < headers.size() ? headers[c] : "");
        // Holds the place of the rule line, whose length depends on the cells still to come.
        col.emplace_back();
        for (INDEX r = 0; r < shown; ++r) {
            ConstantSP cell = columns[c]->get(r);
            if (cell->isScalar()) {
                col.push_back(cell->getString());
            } else {
                TextNestingLevel level;
                col.push_back("[" + cell->getString() + "]");
            }
        }
        // Widths count bytes. Header "id" over cells "7" and "12345" gives 5: a rule of five
        // dashes, and "7" padded with four spaces.
        size_t width = 0;
        for (auto& s : col) width = std::max(width, s.size());
        col[1] = std::string(width, firstIsLabel && c == 0 ? ' ' : '-');
        for (auto& s : col) s.resize(width, ' ');
    }
    std::string text;
    for (INDEX line = 0; line < shown + 2; ++line) {
        std::string row;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c) row += ' ';
            row += cells[c][line];
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row;
        text += '\n';
    }
    if (rows > shown) text += "...\n";
    return text;
}

}  // namespace hcx
