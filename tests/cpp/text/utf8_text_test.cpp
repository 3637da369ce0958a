#include <gtest/gtest.h>

#include <string>

#include "hcx/Types.h"
#include "hcx/Utf8Text.h"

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
