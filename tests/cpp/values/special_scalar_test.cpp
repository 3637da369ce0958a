// 16-byte scalars, durations, strings, system scalars and the small factories.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "hcx/CodeBuffer.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"

using namespace hcx;

namespace {

// Checks scalars that are more than plain numbers: 16-byte values, durations, strings, system
// objects, and BOOL or CHAR values made by a factory. The table tests send a text through a parser
// and compare what the result prints with the text it came from. Two outcomes must be kept apart
// throughout: an empty pointer means that the text was refused, while a null value is a real
// object that answers isNull.
ConstantSP parse(ConstantSP (*parser)(const char*, int), const std::string& text) {
    return parser(text.data(), static_cast<int>(text.size()));
}

TEST(BinaryScalars, TextRoundTripAndRefusals) {
    struct Case {
        ConstantSP (*parser)(const char*, int);
        DATA_TYPE type;
        const char* text;
        bool ok;
    } cases[] = {
        {&Uuid::parseUuid, DT_UUID, "5d212a78-cc48-e3b1-4235-b4d91473ee87", true},
        {&Uuid::parseUuid, DT_UUID, "5d212a78-cc48-e3b1-4235-b4d91473ee8", false},
        {&Uuid::parseUuid, DT_UUID, "zd212a78-cc48-e3b1-4235-b4d91473ee87", false},
        {&Int128::parseInt128, DT_INT128, "e1671797c52e15f763380b45e841ec32", true},
        {&Int128::parseInt128, DT_INT128, "e1671797c52e15f763380b45e841ec3", false},
        {&IPAddr::parseIPAddr, DT_IPADDR, "192.168.1.13", true},
        {&IPAddr::parseIPAddr, DT_IPADDR, "2001:db8::ff00:42:8329", true},
        {&IPAddr::parseIPAddr, DT_IPADDR, "256.1.1.1", false},
        {&IPAddr::parseIPAddr, DT_IPADDR, "1.2.3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConstantSP v = parse(c.parser, c.text);
        // This stops the test before v is dereferenced if a good text was refused; the rows with
        // ok false have nothing more to check and end at the next line.
        ASSERT_EQ(static_cast<bool>(v), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v->getType(), c.type);
        EXPECT_EQ(v->getCategory(), BINARY);
        EXPECT_EQ(v->getString(), c.text);
        EXPECT_FALSE(v->isNull());
        ConstantSP again = parse(c.parser, v->getString());
        EXPECT_TRUE(again->equal(v));
        // Values that compare equal must hash alike, or a hash table would lose one of them.
        EXPECT_EQ(again->hash(), v->hash());
        EXPECT_EQ(again->compare(0, v), 0);
        // The empty text is the null of every 16-byte type.
        ConstantSP null = parse(c.parser, "");
        ASSERT_TRUE(null);
        EXPECT_TRUE(null->isNull());
        EXPECT_EQ(null->getString(), "");
        // The null sorts before a real value.
        EXPECT_EQ(null->compare(0, v), -1);
    }
}

TEST(BinaryScalars, ConstructionAndCopies) {
    Uuid a(true), b(true);
    EXPECT_FALSE(a.isNull());
    // Two values made with true must differ from each other; a fixed non-null constant would pass
    // the check above but fail here.
    EXPECT_FALSE(a.equal(b.getValue()));
    EXPECT_TRUE(Uuid(false).isNull());
    EXPECT_TRUE(Int128().isNull());
    EXPECT_TRUE(IPAddr().isNull());
    IPAddr ip("10.0.0.1", 8);
    EXPECT_EQ(ip.getString(), "10.0.0.1");
    EXPECT_THROW(IPAddr("nonsense", 8), RuntimeException);
    ConstantSP copy = ip.getValue();
    EXPECT_TRUE(copy->equal(ConstantSP(ip.getValue())));
    EXPECT_EQ(copy->getType(), DT_IPADDR);
    Int128 target;
    // Assignment between two different 16-byte types carries the bytes over unchanged, as the
    // memcmp confirms.
    EXPECT_TRUE(target.assign(copy));
    EXPECT_EQ(std::memcmp(target.getBinary(), ip.getBinary(), 16), 0);
    SmartPointer<ByteArrayCodeBuffer> buf(new ByteArrayCodeBuffer());
    ip.serialize(buf);
    // 3 header bytes and 16 value bytes; the type code is the second byte of the header.
    EXPECT_EQ(buf->size(), 19u);
    EXPECT_EQ(buf->getBuffer()[1], DT_IPADDR);
}

TEST(DurationScalar, UnitsTextAndNull) {
    struct Case {
        const char* unit;
        int count;
        const char* text;
    } cases[] = {{"ns", 5, "5ns"}, {"ms", 100, "100ms"}, {"s", -30, "-30s"}, {"m", 1, "1m"},
                 {"H", 2, "2H"},   {"d", 5, "5d"},      {"w", 1, "1w"},    {"M", 3, "3M"}, {"y", 1, "1y"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Case matters in a unit: "m" and "M" have to give different units, since they print back
        // as "1m" and "3M".
        Duration d(Duration::getDuration(c.unit), c.count);
        EXPECT_EQ(d.getString(), c.text);
        EXPECT_EQ(d.getType(), DT_DURATION);
        ConstantSP parsed = Duration::parseDuration(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(parsed->equal(d.getValue()));
    }
    EXPECT_THROW(Duration::getDuration("fortnight"), RuntimeException);
    EXPECT_FALSE(Duration::parseDuration("5 days"));
    // Unlike the 16-byte parsers, this one refuses the empty text instead of returning a null.
    EXPECT_FALSE(Duration::parseDuration(""));
    // The null is carried by the count, so the unit doesn't matter to it.
    Duration null(DurationUnit::SECOND, NULL_INT);
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.getString(), "");
    // Equality compares the unit as well as the count: 5 seconds are not 5 minutes.
    EXPECT_FALSE(Duration(DurationUnit::SECOND, 5).equal(new Duration(DurationUnit::MINUTE, 5)));
}

TEST(StringScalar, TextBlobAndSymbol) {
    String s("abc");
    EXPECT_EQ(s.getType(), DT_STRING);
    EXPECT_EQ(s.getCategory(), LITERAL);
    EXPECT_EQ(s.getString(), "abc");
    EXPECT_EQ(s.getStringRef(), "abc");
    EXPECT_EQ(s.getScript(), "\"abc\"");
    // Each quote and backslash inside the text gains a backslash. The 9 characters of the text
    // become 12, and the enclosing quotes make 14.
    EXPECT_EQ(String("say \"hi\"\\").getScript(), "\"say \\\"hi\\\"\\\\\"");
    EXPECT_TRUE(String("").isNull());
    EXPECT_THROW(s.getInt(), RuntimeException);
    // The length of 3 is given explicitly, because a plain C string would end at the embedded zero
    // and lose the "b".
    String blob(HalcyraString(std::string("a\0b", 3)), true);
    EXPECT_EQ(blob.getType(), DT_BLOB);
    EXPECT_EQ(blob.getString().size(), 3u);
    // The bytes are the same, but a BLOB never equals a STRING here, whereas the SYMBOL below does
    // equal a STRING of the same text.
    EXPECT_FALSE(blob.equal(new String(std::string("a\0b", 3))));
    ConstantSP sym(String::symbol("abc"));
    EXPECT_EQ(sym->getType(), DT_SYMBOL);
    EXPECT_TRUE(sym->equal(new String("abc")));
    EXPECT_EQ(sym->getValue()->getType(), DT_SYMBOL);
    EXPECT_EQ(s.compare(0, new String("abd")), -1);
    EXPECT_EQ(String("").compare(0, new String("a")), -1);
    EXPECT_TRUE(s.assign(new Int(5)));
    EXPECT_EQ(s.getString(), "5");
    HalcyraString* hs[2];
    // A scalar answers a block read by repeating its value, so position 1 of the 2 asked for also
    // reads "5".
    EXPECT_EQ(s.getStringConst(0, 2, hs)[1]->str(), "5");
    SmartPointer<ByteArrayCodeBuffer> buf(new ByteArrayCodeBuffer());
    s.serialize(buf);
    EXPECT_EQ(buf->size(), 5u);  // 3 header bytes, "5", terminating zero
}

TEST(SystemScalars, ResourceAndHandle) {
    ConstantSP closeProc(new String("onClose"));
    ConstantSP r = Util::createResource(42, "engine1", closeProc, nullptr);
    EXPECT_EQ(r->getType(), DT_RESOURCE);
    EXPECT_EQ(r->getLong(), 42);
    EXPECT_EQ(r->getString(), "engine1");
    // The resource hands back the very object it was given, not a copy of it.
    EXPECT_EQ(dynamic_cast<Resource*>(r.get())->getCloseProc().get(), closeProc.get());
    Handle h(3, "conn");
    EXPECT_EQ(h.getType(), DT_HANDLE);
    EXPECT_EQ(h.getKind(), 3);
    EXPECT_EQ(h.getCategory(), SYSTEM);
}

TEST(ScalarFactory, BoolOrChar) {
    std::unique_ptr<Constant> b(Util::createBoolOrCharScalar(DT_BOOL, 0x101));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getType(), DT_BOOL);
    EXPECT_EQ(b->getCategory(), LOGICAL);
    EXPECT_EQ(b->getBool(), 1);
    // The factory returns a raw pointer that no smart pointer has counted yet, which is why a
    // unique_ptr can own it here.
    EXPECT_EQ(b->refCount(), 0);
    EXPECT_EQ(b->getFlags(), 3);
    // Just the low byte of the argument is kept, so 0x141 becomes 0x41.
    std::unique_ptr<Constant> c(Util::createBoolOrCharScalar(DT_CHAR, 0x141));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getType(), DT_CHAR);
    EXPECT_EQ(c->getCategory(), INTEGRAL);
    EXPECT_EQ(c->getChar(), 0x41);
    // Type 3 is neither BOOL nor CHAR, so the factory makes nothing.
    EXPECT_EQ(Util::createBoolOrCharScalar(3, 5), nullptr);
    // As a signed byte 0x80 is -128, the value that stands for the null.
    std::unique_ptr<Constant> nb(Util::createBoolOrCharScalar(DT_BOOL, 0x80));
    EXPECT_TRUE(nb->isNull());
}

}  // namespace
