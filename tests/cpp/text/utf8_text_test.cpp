#include <gtest/gtest.h>

#include <string>

#include "hcx/ScalarFactory.h"
#include "hcx/Types.h"
#include "hcx/Utf8Text.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

// Only well-formed UTF-8 is text: Python refuses to read anything else back as a str.
TEST(Utf8Text, WellFormedOnly) {
    struct Case {
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xc3\xa9", true},                 // U+00E9
        {"\xe2\x82\xac", true},             // U+20AC
        {"\xf0\x9f\x98\x80", true},         // U+1F600
        {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF, the last code point
        {"a\xff" "b", false},
        {"\xc0\xaf", false},                // overlong '/'
        {"\xe0\x80\xaf", false},            // overlong, three bytes
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xf4\x90\x80\x80", false},        // past U+10FFFF
        {"\xc3", false},                    // cut short
        {"\xe2\x82", false},
        {"\xc3" "a", false},                // a lead byte without its continuation
        {"\x80", false},                    // a continuation alone
    };
    for (const Case& c : cases) EXPECT_EQ(Util::isUtf8(c.bytes), c.text) << Util::bytesText(c.bytes);
}

// The length of the sequence at a place, as the escaping of bytes for Python walks a text: a
// sequence cut short by the text's end, or a byte that begins none, is 0 wherever it stands.
TEST(Utf8Text, SequenceLengthAtAPlace) {
    struct Case {
        std::string bytes;
        std::size_t at;
        std::size_t length;
    };
    const Case cases[] = {
        {"a", 0, 1},
        {std::string("x\0", 2), 1, 1},
        {"x\xc3\xa9", 1, 2},
        {"xy\xe2\x82\xac", 2, 3},
        {"\xf0\x9f\x98\x80", 0, 4},
        {"a\xc3", 1, 0},               // cut short by the end
        {"ab\xe2\x82", 2, 0},
        {"\xe2\x82\xac", 1, 0},         // a continuation alone
        {"a\xc0\xaf", 1, 0},           // overlong
        {"\xed\xa0\x80", 0, 0},         // a surrogate
        {"\xf4\x90\x80\x80", 0, 0},     // past U+10FFFF
        {"\xf5\x80\x80\x80", 0, 0},     // no lead byte
        {"\xe2\x82" "a", 0, 0},         // a lead byte without its continuation
    };
    for (const Case& c : cases)
        EXPECT_EQ(Util::utf8SequenceLength(c.bytes.data(), c.bytes.size(), c.at), c.length)
            << Util::bytesText(c.bytes) << " at " << c.at;
}

TEST(Utf8Text, BytesAreNamedAsPythonWritesThem) {
    EXPECT_EQ(Util::bytesText("ab\xff"), "b'ab\\xff'");
    EXPECT_EQ(Util::bytesText("it's\xff"), "b\"it's\\xff\"");
    EXPECT_EQ(Util::bytesText("a\tb\\\n"), "b'a\\tb\\\\\\n'");
    EXPECT_EQ(Util::notUtf8Reason(DT_SYMBOL), " is not UTF-8 text; SYMBOL holds UTF-8 text only.");
}

// The search over a column reads it in blocks: the first bytes that are not text past a block's end
// are found at their own row, a null passes.
TEST(Utf8Text, FirstNotUtf8OfAColumnOrAScalar) {
    const INDEX rows = 2500;
    for (const INDEX bad : {INDEX(0), INDEX(1023), INDEX(1024), INDEX(2499), INDEX(-1)}) {
        VectorSP blobs = Util::createVector(DT_BLOB, rows);
        for (INDEX i = 0; i < rows; ++i) blobs->setString(i, i == 7 ? std::string() : "s" + std::to_string(i));
        if (bad >= 0) blobs->setString(bad, "x\xfe" + std::to_string(bad));
        std::string bytes;
        EXPECT_EQ(Util::firstNotUtf8(*blobs, bytes), bad);
        if (bad >= 0) EXPECT_EQ(bytes, "x\xfe" + std::to_string(bad));
    }
    std::string bytes;
    ConstantSP scalar = Util::createConstant(DT_BLOB);
    scalar->setString("a\xff" "b");
    EXPECT_EQ(Util::firstNotUtf8(*scalar, bytes), 0);
    EXPECT_EQ(bytes, "a\xff" "b");
    scalar->setNull();
    EXPECT_EQ(Util::firstNotUtf8(*scalar, bytes), -1);
}

TEST(Utf8Text, NamesOfBytesThatAreNotTextAreRefused) {
    EXPECT_EQ(Util::notUtf8Name("ok\xc3\xa9"), "");
    EXPECT_EQ(Util::notUtf8Name("a\xff" "b"), "b'a\\xffb' is not UTF-8 text; a name holds UTF-8 text only.");
}
