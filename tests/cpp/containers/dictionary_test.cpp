// Dictionaries: insertion order for every key type, replacement, missing keys, identity of stored
// objects, typed value conversion and bulk sets.
#include <gtest/gtest.h>

#include "containers/ContainerTestValues.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

using namespace hcx;
using namespace containertest;

namespace {

struct KeyCase {
    DATA_TYPE type;
    std::vector<ConstantSP> keys;   // four distinct keys; the test also re-sets keys[1]
};

}  // namespace

TEST(Dictionary, EveryKeyTypeKeepsInsertionOrderAndReplaces) {
    KeyCase cases[] = {
        {DT_STRING, {new String("z"), new String("a"), new String("m"), new String("b")}},
        {DT_SYMBOL, {new String("z"), new String("a"), new String("m"), new String("b")}},
        {DT_INT, {new Int(9), new Int(-1), new Int(4), new Int(0)}},
        {DT_LONG, {new Long(9), new Long(1LL << 40), new Long(4), new Long(-7)}},
        {DT_SECOND, {new Second(9), new Second(1), new Second(4000), new Second(3)}},
        {DT_DATE, {new Date(19000), new Date(1), new Date(20000), new Date(3)}},
        {DT_DOUBLE, {new Double(2.5), new Double(-1), new Double(1e10), new Double(0.125)}},
    };
    for (KeyCase& c : cases) {
        for (bool ordered : {true, false}) {
            DictionarySP d = Util::createDictionary(c.type, SymbolBaseSP(), DT_INT, SymbolBaseSP(), ordered);
            ASSERT_TRUE(d) << c.type;
            EXPECT_EQ(d->isOrdered(), ordered);
            EXPECT_EQ(d->getKeyType(), c.type);
            EXPECT_EQ(d->getType(), DT_INT);
            for (int i = 0; i < 4; ++i) d->set(c.keys[i], new Int(i));
            d->set(c.keys[1], new Int(100));   // replaces in place, keeps the position
            EXPECT_EQ(d->size(), 4);
            ConstantSP keys = d->keys();
            EXPECT_EQ(keys->getType(), c.type);
            ConstantSP values = d->values();
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(keys->getString(i), c.keys[i]->getString()) << c.type << " " << i;
                EXPECT_EQ(values->getInt(i), i == 1 ? 100 : i);
            }
            EXPECT_EQ(d->getMember(c.keys[2])->getInt(), 2);
        }
    }
}

TEST(Dictionary, MissingKeyGivesTheNothingVoid) {
    DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true);
    d->set("a", new Double(1.5));
    ConstantSP missing = d->getMember(new String("b"));
    EXPECT_EQ(missing.get(), Expression::void_.get());
    EXPECT_TRUE(missing->isNothing());
    EXPECT_EQ(d->getMember(std::string("b")).get(), Expression::void_.get());
    EXPECT_EQ(d->getMember(new Int(1)).get(), Expression::void_.get());   // a key of another kind
    EXPECT_EQ(d->get(new String("a"))->getDouble(), 1.5);
    EXPECT_TRUE(d->contains(new String("a")));
    EXPECT_FALSE(d->contains(new String("b")));
}

TEST(Dictionary, AnyValuesAreTheStoredObjects) {
    DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    ConstantSP price = new Double(10.0);
    VectorSP history = doubles({1, 2});
    d->set("price", price);
    d->set("history", history);
    EXPECT_EQ(d->getMember(std::string("price")).get(), price.get());
    EXPECT_EQ(d->getMember(new String("history")).get(), history.get());
    price->setDouble(11.0);   // a write into the member is seen through the dictionary
    EXPECT_EQ(d->getMember(std::string("price"))->getDouble(), 11.0);
    ConstantSP values = d->values();
    EXPECT_EQ(values->getType(), DT_ANY);
    EXPECT_EQ(values->get(1).get(), history.get());
}

TEST(Dictionary, TypedValuesConvertOnSet) {
    struct Case { DATA_TYPE valueType; ConstantSP value; std::string expected; };
    Case cases[] = {
        {DT_DOUBLE, new Bool(1), "1"},
        {DT_DOUBLE, new Bool(0), "0"},
        {DT_DOUBLE, new Int(2), "2"},
        {DT_LONG, new Int(-3), "-3"},
        {DT_STRING, String::symbol("s"), "s"},
        {DT_INT, Expression::null_, ""},
    };
    for (const Case& c : cases) {
        DictionarySP d = Util::createDictionary(DT_INT, SymbolBaseSP(), c.valueType, SymbolBaseSP(), true);
        d->set(new Int(1), c.value);
        ConstantSP stored = d->getMember(new Int(1));
        EXPECT_EQ(stored->getType(), c.valueType);
        EXPECT_EQ(stored->getString(), c.expected);
    }
    DictionarySP d = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true);
    EXPECT_EQ(d->set(new Int(1), new Bool(1)) && d->getMember(new Int(1))->getDouble() == 1.0, true);
    EXPECT_THROW(d->set(new Int(2), new String("x")), RuntimeException);
    EXPECT_THROW(d->set(new Int(2), doubles({1})), RuntimeException);
    EXPECT_THROW(d->set(new String("k"), new Double(1)), RuntimeException);
    EXPECT_EQ(d->size(), 1);
    // A typed dictionary keeps its own copy: later writes to the argument do not reach it.
    ConstantSP v = new Double(5);
    d->set(new Int(3), v);
    v->setDouble(6);
    EXPECT_EQ(d->getMember(new Int(3))->getDouble(), 5.0);
}

// A temporal key of another unit is the same moment in the keys' unit on a write, a read and `in`;
// one across the date/time-of-day line is refused on each, never kept or looked up as its count.
TEST(Dictionary, TemporalKeysCrossUnitsAsAnElementWriteDoes) {
    DictionarySP d = Util::createDictionary(DT_TIMESTAMP, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    d->set(new Date(19724), new Int(7));
    EXPECT_EQ(d->keys()->getString(), "[2024.01.02T00:00:00.000]");
    EXPECT_EQ(d->getMember(new Date(19724))->getInt(), 7);
    EXPECT_TRUE(d->getMember(new Timestamp(19724))->isNothing());
    ConstantSP found = new Bool(false);
    ASSERT_TRUE(d->contain(new Date(19724), found));
    EXPECT_TRUE(found->getBool());
    ASSERT_TRUE(d->contain(new Date(19725), found));
    EXPECT_FALSE(found->getBool());

    DictionarySP times = Util::createDictionary(DT_NANOTIME, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    DictionarySP days = Util::createDictionary(DT_DATE, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    const ConstantSP stamp = new Timestamp(1704187800000LL), time = new Time(34200000);
    for (const auto& [dict, key] : {std::pair{times, stamp}, std::pair{days, time}}) {
        EXPECT_THROW(dict->set(key, new Int(1)), RuntimeException) << key->getString();
        EXPECT_THROW(dict->getMember(key), RuntimeException) << key->getString();
        ConstantSP result = new Bool(false);
        EXPECT_THROW(dict->contain(key, result), RuntimeException) << key->getString();
        EXPECT_EQ(dict->size(), 0);
    }
    try {
        days->set(time, new Int(1));
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The key type of the dictionary is DATE; a key of type TIME can't be used.");
    }
}

// A LONG among DOUBLE keys, and a DOUBLE among LONG keys, equals the key of its exact value: 2^53 + 1
// finds nothing where 2^53 is a key (it was read as its nearest double and found 2^53's value), and
// a write of it is refused rather than overwriting 2^53's value; 2.0 finds the LONG key 2, 2.5 none.
TEST(Dictionary, NumberKeysOfTheOtherKindCompareExactly) {
    constexpr long long TWO_TO_53 = 9007199254740992LL;
    DictionarySP doubles = Util::createDictionary(DT_DOUBLE, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    doubles->set(new Double(static_cast<double>(TWO_TO_53)), new Int(1));
    DictionarySP longs = Util::createDictionary(DT_LONG, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    longs->set(new Long(2), new Int(2));
    const struct {
        DictionarySP dict;
        ConstantSP key;
        int found;  // the value read, 0 for none
    } cases[] = {
        {doubles, new Long(TWO_TO_53 + 1), 0},
        {doubles, new Long(TWO_TO_53), 1},
        {longs, new Double(2.0), 2},
        {longs, new Double(2.5), 0},
        {longs, new Double(1e300), 0},
    };
    for (const auto& c : cases) {
        const ConstantSP value = c.dict->getMember(c.key);
        EXPECT_EQ(value->isNothing() ? 0 : value->getInt(), c.found) << c.key->getString();
        ConstantSP found = new Bool(false);
        ASSERT_TRUE(c.dict->contain(c.key, found));
        EXPECT_EQ(found->getBool(), c.found != 0) << c.key->getString();
        if (c.key->getCategory() != INTEGRAL) continue;  // several floats are the script's `in`'s to convert
        VectorSP several = Util::createVector(c.key->getType(), 0, 2);
        several->append(c.key);
        several->append(c.key);
        VectorSP flags = Util::createVector(DT_BOOL, 2);
        ASSERT_TRUE(c.dict->contain(several, flags));
        EXPECT_EQ(flags->getBool(1), c.found != 0) << c.key->getString();
    }
    try {
        doubles->set(new Long(TWO_TO_53 + 1), new Int(7));
        ADD_FAILURE() << "an inexact key was written";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The key 9007199254740993 is no DOUBLE: DOUBLE keys would hold 9007199254740992 in its place.");
    }
    EXPECT_EQ(doubles->getMember(new Long(TWO_TO_53))->getInt(), 1);
    EXPECT_EQ(doubles->size(), 1);
    DictionarySP floats = Util::createDictionary(DT_FLOAT, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
    EXPECT_THROW(floats->set(new Long(16777217), new Int(1)), RuntimeException);
    floats->set(new Long(16777216), new Int(1));
    EXPECT_EQ(floats->size(), 1);
}

// A dictionary of temporal values takes one of another unit as a vector of that type does.
TEST(Dictionary, TemporalValuesOfAnotherUnitAreTheSameMoment) {
    DictionarySP d = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_NANOTIMESTAMP, SymbolBaseSP(), true);
    d->set(new Int(1), new Date(19724));
    EXPECT_EQ(d->getMember(new Int(1))->getLong(), 19724LL * 86400 * 1000000000);
    DictionarySP days = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_DATE, SymbolBaseSP(), true);
    days->set(new Int(1), new Timestamp(19724LL * 86400000));
    EXPECT_EQ(days->getMember(new Int(1))->getInt(), 19724);
    EXPECT_THROW(days->set(new Int(2), new Timestamp(19724LL * 86400000 + 1)), RuntimeException);
    EXPECT_THROW(days->set(new Int(2), new Time(1)), RuntimeException);
    EXPECT_EQ(days->size(), 1);
}

TEST(Dictionary, BulkSetPairsKeysWithValuesInOrder) {
    DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_INT, SymbolBaseSP(), false);
    d->set(strings({"b", "a", "b", "c"}), ints({1, 2, 3, 4}));
    EXPECT_EQ(textsOf(d->keys()), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(longsOf(d->values()), (std::vector<long long>{3, 2, 4}));
    EXPECT_THROW(d->set(strings({"x", "y"}), ints({1})), RuntimeException);
    EXPECT_THROW(d->set(strings({"x", "y"}), strings({"1", "2"})), RuntimeException);
    EXPECT_EQ(d->size(), 3);   // refused bulk sets change nothing
    d->set(strings({"x", "y"}), new Int(9));
    EXPECT_EQ(d->getMember(std::string("y"))->getInt(), 9);
    d->getMember(std::string("x"))->setInt(10);   // each key of a typed dictionary has its own value
    EXPECT_EQ(d->getMember(std::string("y"))->getInt(), 9);

    const int n = 3000;
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) keys.push_back(n - i);
    DictionarySP big = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    big->set(ints(keys), ints(keys));
    EXPECT_EQ(big->size(), n);
    EXPECT_EQ(big->keys()->getInt(0), n);
    EXPECT_EQ(big->getMember(new Long(1))->getInt(), 1);
}

// A read of several keys gives their values in key order, across more than one block of keys, a
// null where a key is missing, for typed and ANY values alike.
TEST(Dictionary, ReadOfSeveralKeysGivesValuesInKeyOrder) {
    const int n = 3000;
    std::vector<int> keys, wanted;
    for (int i = 0; i < n; ++i) keys.push_back(2 * i);
    for (int i = n - 1; i >= 0; --i) wanted.push_back(i);   // odd ones are missing
    for (DATA_TYPE valueType : {DT_INT, DT_ANY}) {
        DictionarySP d = Util::createDictionary(DT_INT, SymbolBaseSP(), valueType, SymbolBaseSP(), false);
        d->set(ints(keys), ints(keys));
        ConstantSP got = d->getMember(ints(wanted));
        ASSERT_EQ(got->size(), n) << valueType;
        for (int i = 0; i < n; ++i) {
            const int key = wanted[i];
            if (key % 2) EXPECT_TRUE(got->get(i)->isNull()) << valueType << " " << key;
            else EXPECT_EQ(got->get(i)->getInt(), key) << valueType << " " << key;
        }
    }
}

TEST(Dictionary, ClearCopyAndText) {
    DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    ConstantSP member = new Int(1);
    d->set("a", member);
    d->set("b", new String("x"));
    EXPECT_EQ(d->getString(), "a->1\nb->x\n");
    DictionarySP copy = static_cast<Dictionary*>(d->getValue().get());
    EXPECT_EQ(copy->getMember(std::string("a")).get(), member.get());   // ANY values are shared by a copy
    d->clear();
    EXPECT_EQ(d->size(), 0);
    EXPECT_EQ(copy->size(), 2);
    EXPECT_EQ(d->keys()->size(), 0);
}

TEST(Dictionary, FactoryRefusals) {
    EXPECT_EQ(Util::createDictionary(DT_ANY, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true), nullptr);
    EXPECT_EQ(Util::createDictionary(DT_DECIMAL64, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true), nullptr);
    EXPECT_EQ(Util::createDictionary(static_cast<DATA_TYPE>(DT_NONE_GIVEN), SymbolBaseSP(), DT_INT, SymbolBaseSP(), true),
              nullptr);
    EXPECT_EQ(Util::createDictionary(DT_STRING, SymbolBaseSP(), static_cast<DATA_TYPE>(DT_NONE_GIVEN), SymbolBaseSP(), true),
              nullptr);
    EXPECT_EQ(Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_FUNCTIONDEF, SymbolBaseSP(), true), nullptr);
    DictionarySP dec = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DECIMAL64, SymbolBaseSP(), true, 0, 2);
    ASSERT_TRUE(dec);
    dec->set("p", new Int(2));
    EXPECT_EQ(dec->getMember(std::string("p"))->getExtraParamForType(), 2);
    EXPECT_EQ(dec->getMember(std::string("p"))->getDecimal64(2), 200);
}

// Values nested far deeper than any display can show (built level by level, so nothing recursed
// to make them) are refused by getString with an error instead of a stack overflow, through
// dictionaries and ANY vectors alike; shallow nesting still shows.
TEST(Dictionary, TextOfDeeplyNestedValuesIsRefused) {
    auto nestDictionaries = [](int levels) {
        ConstantSP value = new Int(1);
        for (int i = 0; i < levels; ++i) {
            DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
            d->set(new String("a"), value);
            value = d;
        }
        return value;
    };
    auto nestAnyVectors = [](int levels) {
        ConstantSP value = new Int(1);
        for (int i = 0; i < levels; ++i) {
            VectorSP v = Util::createVector(DT_ANY, 0, 1);
            v->append(value);
            value = v;
        }
        return value;
    };
    EXPECT_EQ(nestDictionaries(2)->getString(), "a->a->1\n\n");
    EXPECT_EQ(nestAnyVectors(3)->getString(), "(((1)))");
    for (ConstantSP deep : {nestDictionaries(100000), nestAnyVectors(100000)}) {
        try {
            deep->getString();
            ADD_FAILURE() << "a value nested 100000 levels deep was shown";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "The value is nested too deeply to show (more than 256 levels).");
        }
    }
    EXPECT_EQ(nestAnyVectors(1)->getString(), "(1)");  // the level count is restored after a refusal
}
