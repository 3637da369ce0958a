// The typed argument reader: ranges, required and optional arguments, form, type and category
// checks with their texts, conversions and the unchecked mode.
#include <gtest/gtest.h>

#include "backtest/BacktestTypeOps.h"
#include "hcx/Scalar.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcxplugin/IArgStream.h"

using namespace hcx;

namespace {

ConstantSP resource() { return Util::createResource(7, "engine1", ConstantSP(), nullptr); }
ConstantSP longs(std::vector<long long> values) {
    VectorSP v = Util::createVector(DT_LONG, 0, static_cast<INDEX>(values.size()));
    v->appendLong(values.data(), static_cast<int>(values.size()));
    return v;
}
ConstantSP tuple(std::vector<ConstantSP> items) {
    VectorSP v = Util::createVector(DT_ANY, 0, static_cast<INDEX>(items.size()));
    for (auto& item : items) v->append(item);
    return v;
}

const std::vector<ArgField> cancelFields{{"engine", DT_RESOURCE, DF_SCALAR, 0},
                                         {"symbol", DT_STRING, DF_SCALAR, 0},
                                         {"orders", DT_INT, DF_VECTOR, INTEGRAL},
                                         {"label", DT_STRING, DF_SCALAR, 0},
                                         {"account", DT_STRING, DF_SCALAR, 0}};

std::string readError(std::vector<ConstantSP> args, std::pair<int, int> range) {
    IArgStream in(args, cancelFields, range);
    long long engine = 0;
    std::string symbol;
    std::vector<long> orders;
    std::string label, account;
    try {
        in >> engine >> symbol >> orders >> label >> account;
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ArgStream, RefusalsNameTheArgument) {
    struct Case {
        const char* what;
        std::vector<ConstantSP> args;
        std::string message;
    };
    const Case cases[] = {
        {"missing required symbol", {resource()}, "[PLUGIN::BACKTEST] Failed to read argument symbol."},
        {"untyped null for a required one", {resource(), new Void()},
         "[PLUGIN::BACKTEST] Invalid data type of argument symbol, should be STRING."},
        {"RESOURCE where LONG is wanted is fine, LONG for RESOURCE too", {new Long(3), new String("a")}, ""},
        {"vector where a scalar is wanted", {resource(), longs({1})},
         "[PLUGIN::BACKTEST] Invalid data form of argument symbol, should be SCALAR."},
        {"wrong category", {resource(), new String("a"), tuple({new Double(1.5)})},
         "[PLUGIN::BACKTEST] Invalid data category of arg orders, should be INTEGRAL type."},
        {"nested vector in a tuple", {resource(), new String("a"), tuple({new Long(1), longs({2})})},
         "[PLUGIN::BACKTEST] Invalid data category of arg orders, should be INTEGRAL type."},
        {"empty tuple passes", {resource(), new String("a"), tuple({})}, ""},
        {"integral tuple passes", {resource(), new String("a"), tuple({new Long(1), new Int(2)})}, ""},
        {"typed vector of the category passes", {resource(), new String("a"), longs({1, 2})}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(readError(c.args, {2, 4}), c.message) << c.what;
}

TEST(ArgStream, ResourceSpecRefusesOtherTypesAndLongSpecRefusesResource) {
    std::vector<ArgField> fields{{"id", DT_LONG, DF_SCALAR, 0}};
    IArgStream in({resource()}, fields, {1, 1});
    long long id = 0;
    try {
        in >> id;
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Invalid data type of argument id, should be LONG.");
    }
    IArgStream ok({resource()}, cancelFields, {1, 1});
    ok >> id;
    EXPECT_EQ(id, 7);
}

TEST(ArgStream, OptionalsKeepDefaultsAndSurplusIsNeverRead) {
    // The fifth argument lies beyond the range: never inspected, so a wrong type does no harm.
    std::vector<ConstantSP> args{resource(), new String("s"), longs({5, 6}), new Void(), new Double(1)};
    IArgStream in(args, cancelFields, {1, 4});
    long long engine = 0;
    std::string symbol, label = "keep", account = "none";
    std::vector<long> orders;
    in >> engine >> symbol >> orders >> label >> account;
    EXPECT_EQ(engine, 7);
    EXPECT_EQ(symbol, "s");
    EXPECT_EQ(orders, (std::vector<long>{5, 6}));
    EXPECT_EQ(label, "keep");    // untyped null: default kept
    EXPECT_EQ(account, "none");  // beyond last: no effect
    EXPECT_EQ(in.readCount(), 5);

    // Absent optionals keep defaults too, and a typed null converts like any value.
    IArgStream shortArgs({resource(), new String("x")}, cancelFields, {1, 5});
    std::vector<long> none{9};
    shortArgs >> engine >> symbol >> none >> label;
    EXPECT_EQ(none, (std::vector<long>{9}));
}

TEST(ArgStream, OrderTypeReadsZeroWhenAbsent) {
    std::vector<ArgField> fields{{"orderType", DT_INT, DF_SCALAR, 0}};
    auto orderType = static_cast<BacktestPlugin::OrderType>(5);
    IArgStream absent({}, fields, {0, 1});
    absent >> orderType;
    EXPECT_EQ(orderType, 0);
    IArgStream given({new Int(8)}, fields, {0, 1});
    given >> orderType;
    EXPECT_EQ(orderType, 8);
}

TEST(ArgStream, UncheckedSetsExhaustedPastTheEnd) {
    IArgStream in({new Int(3), new Double(2.5)});
    int a = 0;
    double b = 0;
    long long c = 42;
    std::vector<long> fromScalar{1};
    in >> a >> b;
    EXPECT_FALSE(in.exhausted());
    in >> c;
    EXPECT_TRUE(in.exhausted());
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(c, 42);
    IArgStream scalar({new Long(4)});
    scalar >> fromScalar;
    EXPECT_TRUE(fromScalar.empty());
}

TEST(ArgStream, ConversionsOfEachTarget) {
    IArgStream in({new Long(1LL << 40), new Bool(1), new Double(0.125), new Double(1.5)});
    long long big = 0;
    bool flag = false;
    double d = 0;
    decimal128 dec;
    in >> big >> flag >> d >> dec;
    EXPECT_EQ(big, 1LL << 40);
    EXPECT_TRUE(flag);
    EXPECT_EQ(d, 0.125);
    EXPECT_EQ(dec.raw(), static_cast<__int128>(150000000));
}

TEST(ArgStream, ReadWithoutSpecIsAnInternalError) {
    std::vector<ArgField> one{{"engine", DT_RESOURCE, DF_SCALAR, 0}};
    IArgStream in({resource(), new String("x")}, one, {1, 2});
    long long engine = 0;
    std::string extra;
    in >> engine;
    EXPECT_THROW(in >> extra, RuntimeException);
}
