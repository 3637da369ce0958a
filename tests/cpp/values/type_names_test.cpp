// Names, categories and the shared VOID values: the texts that other layers print and parse back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "hcx/Constant.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

using namespace hcx;

namespace {

// Fixes the mapping between numeric codes and the texts for types, forms and categories, and the
// traits of the three shared VOID values. A name's position in its table is its code, so the order
// of the entries matters. An array type is its element's code plus ARRAY_TYPE_BASE for each level,
// and its name carries one "[]" for each level. Parsing answers 0 both for VOID and for a name it
// doesn't know, so a caller can't tell the two apart from the result.
TEST(TypeNames, EveryCodeHasItsNameAndParsesBack) {
    // Code 33 has no name of its own and prints as UNKNOWN with its number; that text must still
    // parse back to 33.
    const char* const names[] = {
        "VOID", "BOOL", "CHAR", "SHORT", "INT", "LONG", "DATE", "MONTH", "TIME", "MINUTE", "SECOND", "DATETIME",
        "TIMESTAMP", "NANOTIME", "NANOTIMESTAMP", "FLOAT", "DOUBLE", "SYMBOL", "STRING", "UUID", "FUNCTIONDEF",
        "HANDLE", "CODE", "DATASOURCE", "RESOURCE", "ANY", "COMPRESS", "DICTIONARY", "DATEHOUR", "DATEMINUTE",
        "IPADDR", "INT128", "BLOB", "UNKNOWN33", "COMPLEX", "POINT", "DURATION", "DECIMAL32", "DECIMAL64",
        "DECIMAL128", "OBJECT"};
    for (int type = 0; type < static_cast<int>(std::size(names)); ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Util::getDataTypeString(type), names[type]);
        // Code 0 is skipped because 0 is also the answer for an unknown name, so the check would
        // prove nothing.
        if (type > 0) {
            EXPECT_EQ(Util::getDataType(names[type]), type);
        }
        EXPECT_EQ(Util::getDataTypeString(type + ARRAY_TYPE_BASE), std::string(names[type]) + "[]");
    }
    // With 64 for each array level, 132 is INT (4) plus two levels, 68 is INT plus one, and 144 is
    // DOUBLE (16) plus two.
    EXPECT_EQ(Util::getDataTypeString(132), "INT[][]");
    EXPECT_EQ(Util::getDataType("INT[]"), 68);
    EXPECT_EQ(Util::getDataType("DOUBLE[][]"), 144);
}

TEST(TypeNames, UnknownNamesGiveZero) {
    // Names must match exactly: no other case, no alias, no leading space. An unknown element
    // makes the whole array name 0, not just its element part.
    for (const char* name : {"", "int", "INTEGER", "[]", "NOPE[]", " INT", "VOID"})
        EXPECT_EQ(Util::getDataType(name), 0) << '"' << name << '"';
}

// Codes and names from outside may nest arrays arbitrarily deep: the name is built and parsed
// without a stack frame per level.
TEST(TypeNames, DeeplyNestedArrayCodesAndNames) {
    auto pairs = [](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "[]";
        return text;
    };
    const int deepest = std::numeric_limits<int>::max();  // 33554431 levels over element 63
    const size_t deepestLevels = deepest / ARRAY_TYPE_BASE;
    std::string name = Util::getDataTypeString(deepest);
    // That is 9 + 2 * 33554431 = 67108871 characters, so the name has to be built in linear time.
    EXPECT_EQ(name.size(), std::string("UNKNOWN63").size() + 2 * deepestLevels);
    // 11 characters cover "UNKNOWN63" and the first pair, which checks the start without building
    // a second text of this size.
    EXPECT_EQ(name.substr(0, 11), "UNKNOWN63[]");
    EXPECT_EQ(Util::getDataTypeString(DT_INT + 1000 * ARRAY_TYPE_BASE), "INT" + pairs(1000));

    EXPECT_EQ(Util::getDataType("INT" + pairs(200000)), DT_INT + 200000 * ARRAY_TYPE_BASE);
    // One level more would need 4 + 33554432 * 64 = 2147483652, just above the largest int, so the
    // answer is 0 and not a wrapped code.
    EXPECT_EQ(Util::getDataType("INT" + pairs(deepestLevels + 1)), 0);  // no int code nests that deep
    EXPECT_EQ(Util::getDataType("NOPE" + pairs(3)), 0);
}

TEST(TypeNames, FormNames) {
    const char* const forms[] = {"SCALAR", "VECTOR", "PAIR", "MATRIX", "SET", "DICTIONARY",
                                 "TABLE", "CHART", "CHUNK", "SYSOBJ", "TENSOR", "FORM11"};
    // The last entry, FORM11, is the fallback for a form without a name.
    for (int form = 0; form < 12; ++form) EXPECT_EQ(Util::getDataFormString(form), forms[form]);
}

TEST(Categories, OfEachTypeAndTheirNames) {
    const struct {
        // A plain int, because an array code such as DT_INT + ARRAY_TYPE_BASE is a sum and not one
        // of the named types.
        int type;
        DATA_CATEGORY category;
        const char* name;
    } cases[] = {
        {DT_VOID, NOTHING, "NOTHING"},        {DT_BOOL, LOGICAL, "LOGICAL"},
        {DT_CHAR, INTEGRAL, "INTEGRAL"},      {DT_LONG, INTEGRAL, "INTEGRAL"},
        {DT_FLOAT, FLOATING, "FLOATING"},     {DT_DOUBLE, FLOATING, "FLOATING"},
        {DT_DATE, TEMPORAL, "TEMPORAL"},      {DT_NANOTIMESTAMP, TEMPORAL, "TEMPORAL"},
        {DT_DATEHOUR, TEMPORAL, "TEMPORAL"},  {DT_SYMBOL, LITERAL, "LITERAL"},
        {DT_BLOB, LITERAL, "LITERAL"},        {DT_FUNCTIONDEF, SYSTEM, "SYSTEM"},
        {DT_DICTIONARY, SYSTEM, "SYSTEM"},    {DT_DURATION, SYSTEM, "SYSTEM"},
        {DT_OBJECT, SYSTEM, "SYSTEM"},        {DT_ANY, MIXED, "MIXED"},
        {DT_UUID, BINARY, "BINARY"},          {DT_INT128, BINARY, "BINARY"},
        {DT_POINT, COMPLEX, "COMPLEX"},       {DT_COMPLEX, COMPLEX, "COMPLEX"},
        {DT_INT + ARRAY_TYPE_BASE, ARRAY, "ARRAY"}, {DT_DECIMAL128, DENARY, "DENARY"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::getCategory(c.type), c.category) << Util::getDataTypeString(c.type);
        EXPECT_STREQ(getCategoryString(c.category), c.name);
    }
    // Values on either side of the known categories get a fixed text.
    EXPECT_STREQ(getCategoryString(12), "UNKNOWN");
    EXPECT_STREQ(getCategoryString(-1), "UNKNOWN");
}

TEST(SharedVoids, NothingNullAndDefaultStayApart) {
    const struct {
        const char* what;
        const ConstantSP& value;
        // The traits overlap: default_ also counts as nothing, so code that must recognise it has
        // to ask isDefault before settling for isNothing. isNull is true for all three and can't
        // separate them.
        bool nothing, explicitNull, isDefault;
    } cases[] = {
        {"void_", Expression::void_, true, false, false},
        {"null_", Expression::null_, false, true, false},
        {"default_", Expression::default_, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.value);
        const auto* v = static_cast<const Void*>(c.value.get());
        EXPECT_EQ(v->getType(), DT_VOID);
        EXPECT_EQ(v->getForm(), DF_SCALAR);
        EXPECT_TRUE(v->isNull());
        EXPECT_EQ(v->isNothing(), c.nothing);
        EXPECT_EQ(v->isExplicitNull(), c.explicitNull);
        EXPECT_EQ(v->isDefault(), c.isDefault);
        // Although a VOID holds no number, a numeric read gives that type's null and doesn't
        // throw.
        EXPECT_EQ(v->getLong(), NULL_LONG);
        ConstantSP copy = v->getValue();
        EXPECT_EQ(static_cast<const Void*>(copy.get())->isDefault(), c.isDefault) << "a copy keeps its flavour";
    }
}

}  // namespace
