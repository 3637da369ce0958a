/*
 * Checks the conversion between text and 16-byte values for UUIDs, INT128 values and IP addresses.
 * The three share one layout, in which the most significant byte comes first in the text and last
 * in memory, so the expected arrays are built by a helper that reverses them. Each group goes from
 * text to bytes and back, then tries texts that must be refused. Null values are checked as
 * sixteen zero bytes, in buffers that hold other data beforehand wherever leftover zeros could
 * hide a missing write.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "hcx/BinaryText.h"
#include "hcx/Guid.h"
#include "hcx/TextUtil.h"

using namespace hcx;

namespace {

using Bytes = std::array<unsigned char, 16>;

// Bytes written most significant first, as in the text; stored reversed.
Bytes fromTextOrder(std::initializer_list<int> textOrder) {
    // The first value goes to index 15 and each following one a place lower. A list shorter than
    // 16 would leave the low indexes zero; a longer one would run below index 0, so callers must
    // pass at most 16 values.
    Bytes b{};
    int i = 15;
    for (int v : textOrder) b[i--] = static_cast<unsigned char>(v);
    return b;
}

Bytes zeros() { return Bytes{}; }

}  // namespace

TEST(UuidText, TextAndBytesRoundTrip) {
    const char* text = "5d212a78-cc48-e3b1-4235-b4d91473ee87";
    Bytes expected = fromTextOrder({0x5d, 0x21, 0x2a, 0x78, 0xcc, 0x48, 0xe3, 0xb1,
                                    0x42, 0x35, 0xb4, 0xd9, 0x14, 0x73, 0xee, 0x87});
    Bytes b{};
    ASSERT_TRUE(Guid::fromGuid(text, b.data()));
    EXPECT_EQ(b, expected);
    EXPECT_EQ(Guid::toGuid(b.data()), text);
    EXPECT_EQ(Guid(b.data()).getString(), text);

    // Upper-case digits are read as well, but formatting gives lower case.
    ASSERT_TRUE(text::parseUuid("5D212A78-CC48-E3B1-4235-B4D91473EE87", b.data()));
    EXPECT_EQ(b, expected);
    EXPECT_EQ(text::formatUuid(b.data()), text);
}

TEST(UuidText, NullIsAllZeroBytes) {
    Bytes b;
    // The buffer starts non-zero, so the zeros checked below must have been written by the parse.
    b.fill(7);
    ASSERT_TRUE(text::parseUuid("", b.data()));
    EXPECT_EQ(b, zeros());
    EXPECT_TRUE(Guid().isZero());
    EXPECT_TRUE(Guid(false).isZero());
    EXPECT_EQ(Guid().getString(), "00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(Guid::fromGuid("00000000-0000-0000-0000-000000000000", b.data()));
    EXPECT_EQ(b, zeros());
}

TEST(UuidText, BadTextsAreRefused) {
    const char* refused[] = {
        "",                                       // fromGuid itself wants all 36 characters
        "5d212a78-cc48-e3b1-4235-b4d91473ee8",    // 35
        "5d212a78-cc48-e3b1-4235-b4d91473ee877",  // 37
        "5d212a78cc48-e3b1-4235-b4d91473ee877",   // dash missing
        "5d212a7-8cc48-e3b1-4235-b4d91473ee87",   // dash misplaced
        "5d212a78-cc48-e3b1-4235-b4d91473ee8g",   // not hexadecimal
        "{5d212a78-cc48-e3b1-4235-b4d91473ee8}",
        "5d212a78_cc48_e3b1_4235_b4d91473ee87",
        "5d212a78-cc48-e3b1-4235-b4d91473ee 7",
    };
    for (const char* t : refused) {
        Bytes b{};
        EXPECT_FALSE(Guid::fromGuid(t, b.data())) << t;
        // The empty text is left out here because parseUuid, unlike fromGuid, accepts it as the
        // null.
        if (*t) {
            EXPECT_FALSE(text::parseUuid(t, b.data())) << t;
        }
    }
    Bytes b{};
    // The view is exactly 36 characters long, 34 of text, a NUL and a 7, so the length check
    // passes and the NUL itself must be refused as a digit. The literal is split before the 7
    // because "\07" would be read as a single octal escape.
    EXPECT_FALSE(Guid::fromGuid(std::string_view("5d212a78-cc48-e3b1-4235-b4d91473ee\0" "7", 36), b.data()));
}

TEST(UuidText, RandomUuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        Guid g(true);
        std::string s = g.getString();
        ASSERT_EQ(s.size(), 36u);
        // Index 14 is the first digit of the third group and holds the version, 4. Index 19 starts
        // the fourth group and holds the variant, whose top two bits are 10, which leaves only 8,
        // 9, a or b.
        EXPECT_EQ(s[14], '4') << s;
        EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
        EXPECT_FALSE(g.isZero());
        Bytes back{};
        ASSERT_TRUE(Guid::fromGuid(s, back.data()));
        EXPECT_TRUE(Guid(back.data()) == g);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Int128Text, TextAndBytesRoundTrip) {
    const char* text = "0123456789abcdef0011223344556677";
    Bytes b{};
    ASSERT_TRUE(text::parseInt128(text, b.data()));
    EXPECT_EQ(b[15], 0x01);  // most significant first in the text, last in memory
    // The eighth pair of digits, ef, lands at 15 - 7 = 8.
    EXPECT_EQ(b[8], 0xef);
    EXPECT_EQ(b[0], 0x77);
    EXPECT_EQ(text::formatInt128(b.data()), text);
    EXPECT_EQ(Util::toHex(b.data(), 16), text);

    ASSERT_TRUE(text::parseInt128("0123456789ABCDEF0011223344556677", b.data()));
    EXPECT_EQ(text::formatInt128(b.data()), text);

    // The same bytes read as a UUID: both types share the byte order.
    EXPECT_EQ(Guid::toGuid(b.data()), "01234567-89ab-cdef-0011-223344556677");

    ASSERT_TRUE(text::parseInt128("", b.data()));
    EXPECT_EQ(b, zeros());
    EXPECT_EQ(text::formatInt128(b.data()), "00000000000000000000000000000000");
}

TEST(Int128Text, BadTextsAreRefused) {
    // Exactly 32 hexadecimal digits are wanted: no prefix, no spaces, and no dashes even where
    // they would form a valid UUID.
    const char* refused[] = {
        "0123456789abcdef001122334455667",    // 31 digits
        "0123456789abcdef00112233445566778",  // 33 digits
        "0x23456789abcdef0011223344556677",
        "0123456789abcdef001122334455667g",
        "01234567-89ab-cdef-0011-223344556677",
        " 123456789abcdef0011223344556677",
    };
    for (const char* t : refused) {
        Bytes b{};
        EXPECT_FALSE(text::parseInt128(t, b.data())) << t;
    }
}

namespace {
struct IPCase {
    const char* input;
    const char* shown;  // the text the parsed bytes format to
};
}  // namespace

TEST(IPAddrText, ParseAndFormat) {
    const IPCase cases[] = {
        {"192.168.1.1", "192.168.1.1"},
        {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4", "1.2.3.4"},
        {"::1", "::1"},
        {"::2", "::2"},
        {"2001:db8::ff00:42:8329", "2001:db8::ff00:42:8329"},
        {"2001:0DB8:0000:0000:0000:FF00:0042:8329", "2001:db8::ff00:42:8329"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"fe80::", "fe80::"},
        {"::ffff:10.0.0.1", "10.0.0.1"},  // IPv4-mapped is the IPv4 address
        {"::ffff:a00:1", "10.0.0.1"},
        {"", "0.0.0.0"},
        {"0.0.0.0", "0.0.0.0"},
        {"::", "0.0.0.0"},
        {"::ffff:0.0.0.0", "0.0.0.0"},
    };
    for (const IPCase& c : cases) {
        SCOPED_TRACE(c.input);
        Bytes b{};
        ASSERT_TRUE(text::parseIPAddr(c.input, b.data()));
        std::string shown = text::formatIPAddr(b.data());
        EXPECT_EQ(shown, c.shown);
        Bytes again{};
        // The shown text may differ from the input but must stand for the same bytes.
        ASSERT_TRUE(text::parseIPAddr(shown, again.data()));
        EXPECT_EQ(again, b);
    }
}

TEST(IPAddrText, ByteLayout) {
    Bytes b{};
    ASSERT_TRUE(text::parseIPAddr("192.168.1.2", b.data()));
    // An IPv4 address is stored in its mapped form: 192 is at index 3, the final 2 at index 0, and
    // the two 0xff bytes at indexes 5 and 4. The null texts below are the exception and carry no
    // 0xff marker.
    EXPECT_EQ(b, fromTextOrder({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 2}));
    ASSERT_TRUE(text::parseIPAddr("2001:db8::1", b.data()));
    EXPECT_EQ(b, fromTextOrder({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    for (const char* nullText : {"", "0.0.0.0", "::"}) {
        b.fill(9);
        ASSERT_TRUE(text::parseIPAddr(nullText, b.data()));
        EXPECT_EQ(b, zeros()) << nullText;
    }
}

TEST(IPAddrText, BadTextsAreRefused) {
    // Only a bare address is accepted: leading zeros in an IPv4 part, a prefix length, a zone name
    // and a host name are all refused.
    const char* refused[] = {
        "256.1.1.1", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4", "1.2.3.-4", "1.2.3.4/24",
        "::1::2", "12345::", "gggg::", "fe80::1%eth0", "1:2:3:4:5:6:7:8:9", ":", "localhost",
        "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",  // longer than any address
    };
    for (const char* t : refused) {
        Bytes b{};
        EXPECT_FALSE(text::parseIPAddr(t, b.data())) << t;
    }
    Bytes b{};
    EXPECT_FALSE(text::parseIPAddr(std::string_view("1.2.3.4\0junk", 12), b.data()));
    EXPECT_FALSE(text::parseIPAddr(std::string(1000, '1'), b.data()));
}
