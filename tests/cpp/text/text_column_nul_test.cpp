// The first text of a column holding a NUL, read whole: a C-string reader would end it at the NUL
// and pass it as its head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcx/StringScalar.h"
#include "hcx/TextColumnNul.h"
#include "hcx/TextUtil.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// The texts go in as std::string with a count, so a NUL inside one is kept. The column starts with
// no rows, which makes row numbers equal to positions in the list.
ConstantSP textColumn(DATA_TYPE type, const std::vector<std::string>& texts) {
    VectorSP column(Util::createVector(type, 0));
    column->appendString(texts.data(), static_cast<int>(texts.size()));
    return column;
}

TEST(TextColumnNul, FindsTheFirstRowHoldingANulWhole) {
    std::vector<std::string> late(2500, "X_BOND");
    // Two rows hold a NUL, 1700 and 2400, and the earlier one must be reported.
    late[1700] = std::string("X_BOND\0a", 8);  // past the first block
    late[2400] = std::string("\0", 1);
    struct Case {
        const char* label;
        ConstantSP column;
        // -1, together with an empty text, means that nothing was found.
        INDEX row;
        std::string text;
    };
    // A scalar counts as a single row 0. An INT column and an empty handle are not errors: they
    // give -1 like a column of plain texts. Texts with a NUL are built with their length, because
    // a bare literal would be cut at the NUL before the search ever saw it.
    const Case cases[] = {
        {"none", textColumn(DT_STRING, {"X_BOND", "", "ESP"}), -1, ""},
        {"string tail", textColumn(DT_STRING, {"X_BOND", std::string("X_BOND\0junk", 11)}), 1,
         std::string("X_BOND\0junk", 11)},
        {"nul first", textColumn(DT_STRING, {std::string("\0IF2404", 7), std::string("a\0", 2)}), 0,
         std::string("\0IF2404", 7)},
        {"nul alone", textColumn(DT_STRING, {"a", std::string("\0", 1)}), 1, std::string("\0", 1)},
        {"symbol", textColumn(DT_SYMBOL, {"A", "A", std::string("A\0b", 3), "A"}), 2, std::string("A\0b", 3)},
        {"blob", textColumn(DT_BLOB, {"x", std::string("x\0y", 3)}), 1, std::string("x\0y", 3)},
        {"past the first block", textColumn(DT_STRING, late), 1700, std::string("X_BOND\0a", 8)},
        {"scalar", ConstantSP(new String(std::string("entrust\0x", 9))), 0, std::string("entrust\0x", 9)},
        {"plain scalar", ConstantSP(new String("entrust")), -1, ""},
        {"no texts", ConstantSP(Util::createVector(DT_INT, 3)), -1, ""},
        {"no column", ConstantSP(), -1, ""},
    };
    for (const Case& c : cases) {
        const Util::TextHoldingNul found = Util::firstTextHoldingNul(c.column);
        EXPECT_EQ(found.row, c.row) << c.label;
        // The comparison covers the bytes after the NUL too; nulShown makes the NUL visible in the
        // failure message.
        EXPECT_EQ(found.text, c.text) << c.label << ": " << Util::nulShown(found.text);
    }
}

}  // namespace
