// Every type and form survives marshalling, through Util::marshall/unmarshall, through the
// factories over memory, and through a sink and a source that move a few bytes at a time.
#include <gtest/gtest.h>

#include "MarshalCases.h"
#include "hcx/Marshal.h"

using namespace hcx;
using namespace marshaltest;

namespace {

// Each TEST_P below runs once for every case in the three suites instantiated further down,
// building its own value with make().
class RoundTrip : public ::testing::TestWithParam<MarshalCase> {};

TEST_P(RoundTrip, ThroughUtilMarshall) {
    ConstantSP original = GetParam().make();
    std::string bytes = Util::marshall(original);
    // ASSERT stops the test here, because the next checks index the first two bytes.
    ASSERT_GE(bytes.size(), 2u);
    // The flag's bytes are [type, form].
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), original->getType());
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), original->getForm());
    ConstantSP back = Util::unmarshall(bytes);
    EXPECT_EQ(difference(original, back), "");
    // Marshalling what came back gives the same bytes again.
    EXPECT_EQ(Util::marshall(back), bytes);
}

TEST_P(RoundTrip, ThroughFactoriesInMemory) {
    ConstantSP original = GetParam().make();
    DataOutputStreamSP out(new DataOutputStream(static_cast<std::size_t>(2048)));
    ASSERT_EQ(dumpTo(out, original), OK);
    // The length is given explicitly, as the encoding contains zero bytes.
    std::string bytes(out->getBuffer(), out->size());
    // The factories and Util::marshall must write identical bytes, so either reader can take the
    // output of either writer.
    EXPECT_EQ(bytes, Util::marshall(original));

    DataInputStreamSP in(new DataInputStream(bytes.data(), static_cast<int>(bytes.size()), false));
    // Left unset on purpose of the call below: loadFrom assigns it before anything else.
    IO_ERR err;
    std::string message;
    ConstantSP back = loadFrom(in, err, nullptr, &message);
    ASSERT_EQ(err, OK) << message;
    EXPECT_EQ(difference(original, back), "");
    // Equal values alone wouldn't show unread bytes left behind the constant.
    EXPECT_TRUE(in->isEndOfStream());
}

TEST_P(RoundTrip, ThroughSinkAndSourceInSmallPieces) {
    ConstantSP original = GetParam().make();
    // The plain pointer gives access to `pieces` and all(), which the base class lacks. `out` owns
    // the sink, so the pointer is valid as long as `out` lives.
    auto* sink = new PieceSink(7);
    DataOutputStreamSP out(sink);
    ASSERT_EQ(dumpTo(out, original), OK);
    for (const std::string& piece : sink->pieces) EXPECT_LE(piece.size(), 7u);
    std::string bytes = sink->all();
    EXPECT_EQ(bytes, Util::marshall(original));

    // At 3 bytes per request, a 4-byte size or element takes at least two reads to assemble.
    auto* source = new TrickleSource(bytes, 3);
    DataInputStreamSP in(source);
    IO_ERR err;
    std::string message;
    ConstantSP back = loadFrom(in, err, nullptr, &message);
    ASSERT_EQ(err, OK) << message;
    EXPECT_EQ(difference(original, back), "");
    // The source was never asked past the constant's last byte.
    EXPECT_EQ(source->position(), bytes.size());
}

// GoogleTest accepts only letters, digits and underscores here, so "decimal64 scale 10" becomes
// "decimal64_scale_10". Names must stay distinct within a suite after this replacement. The cast
// is needed because isalnum is undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<MarshalCase>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scalars, RoundTrip, ::testing::ValuesIn(scalarCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Vectors, RoundTrip, ::testing::ValuesIn(vectorCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Containers, RoundTrip, ::testing::ValuesIn(containerCases()), caseName);

// Appends value by value, so zeros are kept and 0x80 becomes the single byte 80.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// The layout documented in hcx/Marshal.h, byte for byte.
TEST(MarshalFormat, BytesAreAsDocumented) {
    struct Pinned {
        std::string name;
        ConstantSP value;
        std::string bytes;
    };
    // Decimal32 shows the pattern: type 37, form 0, the scale 2 in four bytes, then the raw 314,
    // which is 0x13a and so 3a 01 00 00. The symbol vector {"b", "a", "b"} has 3 elements, null
    // flag 0, 2 texts, their lengths 1 and 1, the characters "ba", and the codes 0, 1, 0 in order
    // of first use. An intended change of the layout has to be made here too.
    std::vector<Pinned> pinned = {
        {"int", new Int(5), bytesOf({4, 0, 5, 0, 0, 0})},
        {"explicit null", new Void(true, false), bytesOf({0, 0, 1})},
        {"decimal32", new Decimal<int>(2, 314), bytesOf({37, 0, 2, 0, 0, 0, 0x3a, 1, 0, 0})},
        {"string", new String("ab"), bytesOf({18, 0, 2, 0, 0, 0, 'a', 'b'})},
        {"duration", new Duration(DurationUnit::DAY, 3), bytesOf({36, 0, 3, 0, 0, 0, 6, 0, 0, 0})},
        {"int vector with a null", vectorOf<int>(DT_INT, {1, NULL_INT}),
         bytesOf({4, 1, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0x80})},
        {"string vector", texts(DT_STRING, {"x", ""}), bytesOf({18, 1, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 'x'})},
        {"symbol vector", texts(DT_SYMBOL, {"b", "a", "b"}),
         bytesOf({17, 1, 3, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'b', 'a', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"int pair", Util::createPair(new Int(1), new Int(2)), bytesOf({4, 2, 2, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})},
        {"int array vector", arrayVector({1}, vectorOf<int>(DT_INT, {7})),
         bytesOf({68, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1, 1, 0, 0, 0, 0, 7, 0, 0, 0})},
        {"int set", [] {
             // A set is filled by append, so a lambda called on the spot builds it inside the
             // list. Its bytes are its own flag followed by a complete INT vector of the keys.
             ObjectPtr<Set> s = Util::createSet(DT_INT, SymbolBaseSP(), 0);
             s->append(new Int(9));
             return ConstantSP(s);
         }(),
         bytesOf({4, 4, 4, 1, 1, 0, 0, 0, 0, 9, 0, 0, 0})},
        {"table", table("t", {"c"}, {vectorOf<char>(DT_BOOL, {1})}),
         bytesOf({27, 6, 1, 0, 0, 0, 't', 1, 0, 0, 0, 1, 0, 0, 0, 'c', 1, 1, 1, 0, 0, 0, 0, 1})},
    };
    for (const Pinned& p : pinned) EXPECT_EQ(Util::marshall(p.value), p.bytes) << p.name;
}

TEST(MarshalRoundTrip, VoidFlavoursStayApart) {
    for (auto [explicitNull, isDefault] : {std::pair{false, false}, {true, false}, {false, true}}) {
        ConstantSP back = Util::unmarshall(Util::marshall(new Void(explicitNull, isDefault)));
        auto* v = dynamic_cast<Void*>(back.get());
        // The cast gives null if another class came back, and ASSERT stops before it is used.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isExplicitNull(), explicitNull);
        EXPECT_EQ(v->isDefault(), isDefault);
        // A default counts as nothing too; only the explicit null doesn't.
        EXPECT_EQ(v->isNothing(), !explicitNull);
    }
}

TEST(MarshalRoundTrip, DecimalKeepsScaleAndRawValue) {
    ConstantSP back = Util::unmarshall(Util::marshall(new Decimal<long long>(6, -1234567)));
    // The cast also checks the width: a decimal stored in another integer type would give null.
    auto* d = dynamic_cast<Decimal<long long>*>(back.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getScale(), 6);
    EXPECT_EQ(d->getRawData(), -1234567);
    // The raw value is the number times 10^6, so -1234567 prints as -1.234567.
    EXPECT_EQ(back->getString(), "-1.234567");
}

TEST(MarshalRoundTrip, SymbolVectorWritesOnlyTheTextsItUses) {
    SymbolBaseSP base(new SymbolBase());
    for (int i = 0; i < 10000; ++i) base->insert("a long symbol text number " + std::to_string(i));
    VectorSP v = texts(DT_SYMBOL, {"a long symbol text number 9999", ""}, base);
    std::string bytes = Util::marshall(v);
    // The 10,000 texts of the base come to about 299,000 bytes. The one text in use has 30, which
    // leaves room below 100 for the counts and the two codes.
    EXPECT_LT(bytes.size(), 100u);
    ConstantSP back = Util::unmarshall(bytes);
    EXPECT_EQ(back->getString(0), "a long symbol text number 9999");
    EXPECT_TRUE(back->isNull(1));
    // The empty string is a null and adds no entry, so the new base holds one text.
    EXPECT_EQ(static_cast<Vector*>(back.get())->getSymbolBase()->size(), 1);
}

TEST(MarshalRoundTrip, NullFlagIsKeptAndNeverUnderstated) {
    VectorSP withNull = vectorOf<int>(DT_INT, {1, NULL_INT});
    withNull->setNullFlag(false);  // an understated hint is corrected on the way back
    ConstantSP back = Util::unmarshall(Util::marshall(withNull));
    EXPECT_TRUE(back->containsNull());

    // The opposite case: a reader that always raised the flag would pass the check above and fail
    // here.
    VectorSP noNull = vectorOf<int>(DT_INT, {1, 2});
    noNull->setNullFlag(false);
    EXPECT_FALSE(Util::unmarshall(Util::marshall(noNull))->containsNull());
}

TEST(MarshalRoundTrip, AnyDictionaryValuesComeBackAsObjects) {
    DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    // With DT_ANY values the whole vector is stored under one key, so the member read back must be
    // a vector of 3 and not a single number.
    d->set(new String("v"), vectorOf<int>(DT_INT, {1, 2, 3}));
    ConstantSP back = Util::unmarshall(Util::marshall(d));
    ConstantSP member = back->getMember(std::string("v"));
    ASSERT_TRUE(member->isVector());
    EXPECT_EQ(member->size(), 3);
    EXPECT_EQ(member->getInt(2), 3);
}

TEST(MarshalRoundTrip, TableColumnsAreTheTableColumns) {
    ConstantSP t = table("quotes", {"sym", "px"}, {texts(DT_SYMBOL, {"A", "B"}), vectorOf<double>(DT_DOUBLE, {1, 2})});
    ConstantSP back = Util::unmarshall(Util::marshall(t));
    ASSERT_TRUE(back->isTable());
    // From here on the local name hides the builder table(), so it can't be called again in this
    // test.
    auto* table = static_cast<Table*>(back.get());
    EXPECT_EQ(table->getName(), "quotes");
    EXPECT_EQ(table->size(), 2);
    EXPECT_EQ(table->getColumn("px")->getDouble(1), 2.0);
    // The column must come back as SYMBOL and not as plain strings.
    EXPECT_EQ(table->getColumnType(0), DT_SYMBOL);
}

}  // namespace
