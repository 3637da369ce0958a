/*
 * Checks small text helpers and the clock functions, mostly by running tables of inputs against
 * exact results. The text part covers case, suffixes, splitting, hex, name rules, the messages for
 * texts with a NUL and the shortening of long texts. The clock part compares readings taken one
 * after another, then switches the process time zone through a scoped guard to check the local
 * offset. Because that guard changes the environment of the whole process, those checks must not
 * run beside other threads that read the time zone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Clock.h"
#include "hcx/TextUtil.h"

using namespace hcx;

TEST(TextUtil, Upper) {
    EXPECT_EQ(Util::upper("decimal32(4)[]"), "DECIMAL32(4)[]");
    EXPECT_EQ(Util::upper(""), "");
    EXPECT_EQ(Util::upper("\xc3\xa9z"), "\xc3\xa9Z");  // non-ASCII bytes untouched
}

TEST(TextUtil, EndWith) {
    EXPECT_TRUE(Util::endWith("INT[]", "[]"));
    EXPECT_TRUE(Util::endWith("[]", "[]"));
    EXPECT_TRUE(Util::endWith("INT", ""));
    // A suffix longer than the text must give false; comparing from size minus suffix length
    // without a check would start before the text.
    EXPECT_FALSE(Util::endWith("]", "[]"));
    EXPECT_FALSE(Util::endWith("INT[", "[]"));
    EXPECT_FALSE(Util::endWith("", "[]"));
}

TEST(TextUtil, Split) {
    struct Case {
        std::string text;
        char separator;
        std::vector<std::string> pieces;
    };
    // There is one more piece than there are separators, so none is dropped: /a/ gives an empty
    // piece, a, and another empty piece, and an empty text gives one empty piece.
    const Case cases[] = {
        {"local/trades/act", '/', {"local", "trades", "act"}},
        {"3.00.4.3 2025.10.23", ' ', {"3.00.4.3", "2025.10.23"}},
        {"a//b", '/', {"a", "", "b"}},
        {"/a/", '/', {"", "a", ""}},
        {"abc", '/', {"abc"}},
        {"", '/', {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::split(c.text, c.separator), c.pieces) << c.text;
}

TEST(TextUtil, ToHexReadsLittleEndian) {
    const unsigned char bytes[4] = {0x01, 0x02, 0xab, 0xff};
    // Bytes are written from last to first, two digits each: 01 02 ab ff becomes ffab0201, the
    // number those bytes form in little-endian order.
    EXPECT_EQ(Util::toHex(bytes, 4), "ffab0201");
    EXPECT_EQ(Util::toHex(bytes, 0), "");
}

TEST(TextUtil, IsVariableCandidate) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The first character must be an ASCII letter; digits and underscores may only follow it. So
    // e3b1 passes while 5d21 and _a do not.
    const Case cases[] = {
        {"a", true},   {"Trades_2024", true}, {"x1y2", true}, {"", false},     {"_a", false},
        {"1abc", false}, {"ab-c", false},     {"a b", false}, {"a.b", false},  {"\xc3\xa9t", false},
        {"5d21", false}, {"e3b1", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::isVariableCandidate(c.name), c.accepted) << c.name;
}

// A text holding a NUL is named whole, the NUL shown, with what it would be read as: the bytes
// before the NUL, or an empty name when the NUL comes first; a long text by its ends.
TEST(TextUtil, NulInTextNamesWhatTheTextWouldBeReadAs) {
    // With a NUL added this makes 301 characters, enough for the message to shorten both the text
    // and the name it would be read as.
    const std::string longHead(300, 'k');
    struct Case {
        std::string text;
        std::string readAs;
        std::string refusal;
    };
    // The NUL counts as one character when the text is cut and only then is written as \x00, so
    // the last 64 characters are 63 k and the NUL. The part before the NUL is shortened by itself
    // and ends in 64 k.
    const Case cases[] = {
        {"plain", "", ""},
        {"", "", ""},
        {std::string("a\0b", 3), "a", "'a\\x00b' holds a NUL character: a name ends at it, and would be read as a."},
        {std::string("\0a", 2), "an empty name",
         "'\\x00a' holds a NUL character: a name ends at it, and would be read as an empty name."},
        {std::string("a\0\0", 3), "a", "'a\\x00\\x00' holds a NUL character: a name ends at it, and would be read as a."},
        {longHead + std::string(1, '\0'), std::string(64, 'k') + "..." + std::string(64, 'k'),
         "'" + std::string(64, 'k') + "..." + std::string(63, 'k') +
             "\\x00' holds a NUL character: a name ends at it, and would be read as " + std::string(64, 'k') + "..." +
             std::string(64, 'k') + "."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::readUpToNul(c.text, "name"), c.readAs) << Util::nulShown(c.text);
        EXPECT_EQ(Util::nulInText(c.text, "name"), c.refusal) << Util::nulShown(c.text);
    }
}

// A text kept whole, refused only where it may be read as a name, says so, and what it would be
// as one; a text without a NUL gives nothing.
TEST(TextUtil, NulWhereNameEndsSaysWhatTheTextWouldBeAsAName) {
    // The same texts as above but a different wording: here the text itself is kept and only its
    // use as a name is at issue.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", ""},
        {std::string("a\0b", 3), "'a\\x00b' holds a NUL character, where a name ends: read as a name, it would be a."},
        {std::string("\0a", 2),
         "'\\x00a' holds a NUL character, where a name ends: read as a name, it would be an empty name."},
        {std::string(300, 'k') + std::string(1, '\0'),
         "'" + std::string(64, 'k') + "..." + std::string(63, 'k') +
             "\\x00' holds a NUL character, where a name ends: read as a name, it would be " + std::string(64, 'k') +
             "..." + std::string(64, 'k') + "."},
    };
    for (const auto& [text, refusal] : cases) EXPECT_EQ(Util::nulWhereNameEnds(text), refusal) << Util::nulShown(text);
}

namespace {
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}
}  // namespace

// A long text is named by its first and last 64 characters, never by bytes: a cut inside a
// character would show bytes nobody gave. Up to 200 characters it is named whole.
TEST(TextUtil, NamedByEndsCutsBetweenCharacters) {
    // These take two, three and four bytes in UTF-8, so a limit counted in bytes gives other
    // results than one counted in characters.
    const std::string e = "\u00e9", euro = "\u20ac", face = "\U0001F600";
    struct Case {
        const char* label;
        std::string text;
        std::string named;
    };
    // 200 two-byte characters are 400 bytes and still appear whole; one more causes the cut. With
    // the odd ASCII head, 64 bytes would end in the middle of a character. Stray continuation
    // bytes belong to no character, and each counts as one.
    const Case cases[] = {
        {"ascii past 200", repeated("k", 300), repeated("k", 64) + "..." + repeated("k", 64)},
        {"200 two-byte characters", repeated(e, 200), repeated(e, 200)},
        {"201 two-byte characters", repeated(e, 201), repeated(e, 64) + "..." + repeated(e, 64)},
        {"odd ascii head", "a" + repeated(e, 250), "a" + repeated(e, 63) + "..." + repeated(e, 64)},
        {"odd ascii tail", repeated(e, 250) + "z", repeated(e, 64) + "..." + repeated(e, 63) + "z"},
        {"three-byte characters", "ab" + repeated(euro, 300), "ab" + repeated(euro, 62) + "..." + repeated(euro, 64)},
        {"four-byte characters", "abc" + repeated(face, 300) + "x",
         "abc" + repeated(face, 61) + "..." + repeated(face, 63) + "x"},
        {"stray continuation bytes", repeated("\x80", 300), repeated("\x80", 64) + "..." + repeated("\x80", 64)},
    };
    for (const Case& c : cases) EXPECT_EQ(Util::namedByEnds(c.text), c.named) << c.label;
    // Twenty characters are the a and 19 two-byte ones; unlike namedByEnds, no dots mark the cut.
    EXPECT_EQ(Util::firstCharacters("a" + repeated(e, 30), 20), "a" + repeated(e, 19));
    EXPECT_EQ(Util::firstCharacters("short", 20), "short");
}

// The nanosecond reading is taken between two millisecond readings and must lie between them,
// which shows that both use the same epoch. The order of the three calls is what makes the
// comparison valid.
TEST(Clock, EpochReadingsAgree) {
    long long ms = Util::getEpochTime();
    long long ns = Util::getNanoEpochTime();
    long long msAfter = Util::getEpochTime();
    EXPECT_GT(ms, 1600000000000LL);  // after 2020
    EXPECT_GE(ns / 1000000, ms);
    EXPECT_LE(ns / 1000000, msAfter);
}

namespace {
// Sets the process time zone for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        // Remembers whether TZ was set at all, since unset and empty are different states to
        // restore.
        hadOld_ = old != nullptr;
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the variable changes.
        if (hadOld_) old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; changing the variable alone need not affect
        // conversions already set up.
        tzset();
    }
    // Runs at the end of the enclosing block, so each zone below is undone before the next one is
    // set.
    ~TimeZone() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_;
    std::string old_;
};
}  // namespace

TEST(Clock, LocalNanoTimestampAddsTheZoneOffset) {
    const long long hour = 3600LL * 1000000000LL;
    {
        TimeZone utc("UTC");
        EXPECT_EQ(Util::toLocalNanoTimestamp(0), 0);
        EXPECT_EQ(Util::toLocalNanoTimestamp(-1), -1);
    }
    {
        TimeZone east("XYZ-8");  // POSIX: eight hours east of UTC
        EXPECT_EQ(Util::toLocalNanoTimestamp(0), 8 * hour);
        EXPECT_EQ(Util::toLocalNanoTimestamp(-5), 8 * hour - 5);
        EXPECT_EQ(Util::toLocalNanoTimestamp(LLONG_MAX), LLONG_MIN);  // out of range: null
        EXPECT_EQ(Util::toLocalNanoTimestamp(LLONG_MIN), LLONG_MIN);  // null stays null
    }
    {
        // POSIX offsets count westward, so +5 means five hours behind UTC.
        TimeZone west("XYZ+5");
        EXPECT_EQ(Util::toLocalNanoTimestamp(0), -5 * hour);
        // Subtracting five hours would pass below LLONG_MIN, so the result is null and not a
        // wrapped value.
        EXPECT_EQ(Util::toLocalNanoTimestamp(LLONG_MIN + 1), LLONG_MIN);
    }
}
