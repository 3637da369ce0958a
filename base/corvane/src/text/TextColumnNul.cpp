// The first text of a column holding a NUL (see TextColumnNul.h).
#include "hcx/TextColumnNul.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "hcx/HalcyraString.h"

namespace hcx {
namespace Util {

// Finds the first text in a string column that holds a NUL character and returns its row with a
// copy of the text. A null column, one of another category or one without a NUL gives the default
// result; a scalar counts as row 0.
TextHoldingNul firstTextHoldingNul(const ConstantSP& column) {
    TextHoldingNul found;
    if (column.isNull() || column->getCategory() != LITERAL) return found;
    if (column->isScalar()) {
        const std::string text = column->getString();
        if (text.find('\0') != std::string::npos) found = {0, text};
        return found;
    }
    if (!column->isArray()) return found;
    constexpr int BLOCK = 1024;
    std::vector<HalcyraString*> buffer(BLOCK);
    for (INDEX start = 0, rows = column->size(); start < rows; start += BLOCK) {
        // The last block may be short: 2500 rows are read as 1024, 1024 and 452.
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        HalcyraString* const* texts = column->getStringConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            const std::string_view text = texts[i]->view();
            if (text.find('\0') == std::string_view::npos) continue;
            // The index i counts within the block, so the block's start is added.
            found.row = start + i;
            found.text.assign(text);
            return found;
        }
    }
    return found;
}

}  // namespace Util
}  // namespace hcx
