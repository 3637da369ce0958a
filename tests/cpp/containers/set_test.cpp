// Sets: insertion order, typed keys of compatible types, bulk appends across block boundaries.
#include <gtest/gtest.h>

#include "containers/ContainerTestValues.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Set.h"
#include "hcx/SymbolBase.h"
#include "hcx/Void.h"

using namespace hcx;
using namespace containertest;

TEST(Set, FactoryRefusesTypesThatCannotBeKeys) {
    // The types are listed as int because DT_INT + ARRAY_TYPE_BASE is a computed value. Refusal is
    // a null pointer, not an exception.
    for (int type : std::vector<int>{DT_NONE_GIVEN, DT_VOID, DT_ANY, DT_DECIMAL32, DT_DECIMAL128, DT_DICTIONARY, DT_FUNCTIONDEF,
                     DT_INT + ARRAY_TYPE_BASE}) {
        EXPECT_EQ(Util::createSet(static_cast<DATA_TYPE>(type), SymbolBaseSP(), 4), nullptr) << type;
    }
    for (int type : std::vector<int>{DT_BOOL, DT_INT, DT_LONG, DT_DATE, DT_TIMESTAMP, DT_DOUBLE, DT_STRING, DT_SYMBOL, DT_BLOB, DT_UUID}) {
        SetSP set = Util::createSet(static_cast<DATA_TYPE>(type), SymbolBaseSP(), 4);
        ASSERT_TRUE(set) << type;
        EXPECT_EQ(set->getForm(), DF_SET);
        EXPECT_EQ(set->getType(), type);
    }
}

TEST(Set, KeepsDistinctMembersInInsertionOrder) {
    SetSP set = Util::createSet(DT_INT, SymbolBaseSP(), 0);
    EXPECT_TRUE(set->append(new Int(3)));
    EXPECT_TRUE(set->append(new Int(1)));
    // Appending a key that is already there still returns true. The size stays the same and the
    // key keeps its first position.
    EXPECT_TRUE(set->append(new Int(3)));
    // Only 5 and 7 are new here, so the set ends with 3, 1, 5, 7.
    EXPECT_TRUE(set->append(ints({5, 1, 7})));
    EXPECT_EQ(set->size(), 4);
    ConstantSP keys = set->keys();
    EXPECT_EQ(keys->getType(), DT_INT);
    EXPECT_EQ(longsOf(keys), (std::vector<long long>{3, 1, 5, 7}));
}

TEST(Set, LookupsAcceptCompatibleKeyTypes) {
    SetSP set = Util::createSet(DT_LONG, SymbolBaseSP(), 0);
    set->append(longs({5, 6}));
    struct Case { ConstantSP key; bool found; };
    // Integer keys of other widths match by value. Text, void and even a Double of equal value are
    // simply not found, without an exception.
    Case cases[] = {{new Long(5), true}, {new Int(6), true}, {new Short(5), true}, {new Int(7), false},
                    {new String("5"), false}, {Expression::void_, false}, {new Double(5.0), false}};
    for (const Case& c : cases) EXPECT_EQ(set->contains(c.key), c.found) << c.key->getString();
    // A key that cannot be converted makes append return false and leaves the two members as they
    // were.
    EXPECT_FALSE(set->append(new String("x")));
    EXPECT_EQ(set->size(), 2);
}

TEST(Set, TextKeysAndSymbolPools) {
    SymbolBaseSP base(new SymbolBase());
    SetSP set = Util::createSet(DT_SYMBOL, base, 0);
    set->append(strings({"b", "a", "b"}, DT_SYMBOL));
    // A plain String is accepted as a key of a SYMBOL set.
    set->append(new String("c"));
    EXPECT_EQ(textsOf(set->keys()), (std::vector<std::string>{"b", "a", "c"}));
    // The set holds on to the very symbol base it was given.
    EXPECT_EQ(set->getSymbolBase().get(), base.get());
    EXPECT_TRUE(set->contains(new String("a")));
}

TEST(Set, FloatingKeysTreatSignedZeroAsOne) {
    SetSP set = Util::createSet(DT_DOUBLE, SymbolBaseSP(), 0);
    // 0.0 and -0.0 differ in their bits but compare equal, so they must count as one key; with 1.5
    // that makes two.
    set->append(doubles({0.0, -0.0, 1.5}));
    EXPECT_EQ(set->size(), 2);
    // An integer key is found in a DOUBLE set, although the LONG set above does not find a Double.
    EXPECT_TRUE(set->contains(new Int(0)));
}

TEST(Set, BulkInsertAcrossBlocksAndMembershipVector) {
    const int n = 5000;   // several 1024-element blocks
    std::vector<int> values;
    // The values run 0 to 2999 and then repeat 0 to 1999, so 5000 inputs leave 3000 keys. As first
    // appearances are in ascending order, the key at index 2999 is 2999.
    for (int i = 0; i < n; ++i) values.push_back(i % 3000);
    SetSP set = Util::createSet(DT_INT, SymbolBaseSP(), 0);
    set->append(ints(values));
    EXPECT_EQ(set->size(), 3000);
    EXPECT_EQ(set->keys()->getInt(2999), 2999);

    VectorSP probe = ints({-1, 0, 2999, 3000, 1500});
    // The caller supplies the result, sized like the probe, and contain fills in one flag per
    // element. Probes -1 and 3000 sit just outside the stored range.
    VectorSP result = Util::createVector(DT_BOOL, probe->size());
    ASSERT_TRUE(set->contain(probe, result));
    std::vector<long long> got = longsOf(result);
    EXPECT_EQ(got, (std::vector<long long>{0, 1, 1, 0, 1}));
    // A scalar key writes its answer into a scalar result, which starts as false so that the true
    // must come from the call.
    ConstantSP one = new Bool(false);
    ASSERT_TRUE(set->contain(new Int(42), one));
    EXPECT_TRUE(one->getBool());
}

TEST(Set, CopyIsIndependent) {
    SetSP set = Util::createSet(DT_STRING, SymbolBaseSP(), 0);
    set->append(strings({"x", "y"}));
    // The copy is taken before "z" is appended, so it must still hold two members afterwards.
    ConstantSP copy = set->getValue();
    set->append(new String("z"));
    EXPECT_EQ(copy->size(), 2);
    EXPECT_EQ(set->getString(), "set(x,y,z)");
    set->clear();
    EXPECT_EQ(set->size(), 0);
}
