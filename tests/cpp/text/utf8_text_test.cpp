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
