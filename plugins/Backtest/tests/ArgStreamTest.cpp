// The typed argument reader: ranges, required and optional arguments, form, type and category
// checks with their texts, conversions and the unchecked mode.
#include <gtest/gtest.h>

#include "backtest/BacktestTypeOps.h"
#include "backtest/ManagerArgs.h"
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

// The first value, 7, is what an integer read of this handle yields; the tests below compare the
// engine id with it.
ConstantSP resource() { return Util::createResource(7, "engine1", ConstantSP(), nullptr); }
ConstantSP longs(std::vector<long long> values) {
    // Size 0 with the final count as capacity matters: a vector created at full size would already
    // hold default elements, and the append would put the values after them.
    VectorSP v = Util::createVector(DT_LONG, 0, static_cast<INDEX>(values.size()));
    v->appendLong(values.data(), static_cast<int>(values.size()));
    return v;
}
ConstantSP tuple(std::vector<ConstantSP> items) {
    // An ANY vector lets its elements differ in type, which the category checks need: they must
    // look at each element, since the vector's own type says nothing about them.
    VectorSP v = Util::createVector(DT_ANY, 0, static_cast<INDEX>(items.size()));
    for (auto& item : items) v->append(item);
    return v;
}

// The range gives the number of required arguments and the last position that is read. With {2,
// 4}, engine and symbol must be present, orders and label may be missing, and account lies beyond
// the range.
std::string readError(std::vector<ConstantSP> args, std::pair<int, int> range) {
    IArgStream in(args, BacktestPlugin::openOrdersArgs, range);
    long long engine = 0;
    std::string symbol;
    std::vector<long> orders;
    std::string label, account;
    try {
        in >> engine >> symbol >> orders >> label >> account;
    } catch (const RuntimeException& e) {
        // Reading stops at the first refusal, so the text names the earliest bad argument. Other
        // exception types pass through and fail the test.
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
         "[PLUGIN::BACKTEST] Invalid data category of arg orders, should be an integer (CHAR, SHORT, INT or LONG)."},
        {"nested vector in a tuple", {resource(), new String("a"), tuple({new Long(1), longs({2})})},
         "[PLUGIN::BACKTEST] Invalid data category of arg orders, should be an integer (CHAR, SHORT, INT or LONG)."},
        {"empty tuple passes", {resource(), new String("a"), tuple({})}, ""},
        {"integral tuple passes", {resource(), new String("a"), tuple({new Long(1), new Int(2)})}, ""},
        {"typed vector of the category passes", {resource(), new String("a"), longs({1, 2})}, ""},
    };
    // A tuple is accepted as order ids when its elements are all integral scalars, so Long and Int
    // may be mixed and an empty one passes. A Double, or a vector inside the tuple, is refused
    // with the category text.
    for (const Case& c : cases) EXPECT_EQ(readError(c.args, {2, 4}), c.message) << c.what;
}

TEST(ArgStream, ResourceSpecRefusesOtherTypesAndLongSpecRefusesResource) {
    // The tolerance works in one direction only. A RESOURCE field accepts a LONG, as the cases
    // above show, but a LONG field refuses a RESOURCE, even though the target variable could hold
    // the handle's number.
    std::vector<ArgField> fields{{"id", DT_LONG, DF_SCALAR, 0}};
    IArgStream in({resource()}, fields, {1, 1});
    long long id = 0;
    try {
        in >> id;
        // Without this line a read that wrongly succeeded would skip the catch block and the test
        // would pass.
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Invalid data type of argument id, should be LONG.");
    }
    IArgStream ok({resource()}, BacktestPlugin::openOrdersArgs, {1, 1});
    ok >> id;
    EXPECT_EQ(id, 7);
}

TEST(ArgStream, OptionalsKeepDefaultsAndSurplusIsNeverRead) {
    // The fifth argument lies beyond the range: never inspected, so a wrong type does no harm.
    std::vector<ConstantSP> args{resource(), new String("s"), longs({5, 6}), new Void(), new Double(1)};
    // Only the first argument is required here. The untyped null at position 4 is therefore an
    // absent option, whereas the same null for a required argument is refused.
    IArgStream in(args, BacktestPlugin::openOrdersArgs, {1, 4});
    long long engine = 0;
    std::string symbol, label = "keep", account = "none";
    std::vector<long> orders;
    in >> engine >> symbol >> orders >> label >> account;
    EXPECT_EQ(engine, 7);
    EXPECT_EQ(symbol, "s");
    EXPECT_EQ(orders, (std::vector<long>{5, 6}));
    EXPECT_EQ(label, "keep");    // untyped null: default kept
    EXPECT_EQ(account, "none");  // beyond last: no effect
    // Reads beyond the range still count: five reads were made although the range ends at 4.
    EXPECT_EQ(in.readCount(), 5);

    // Absent optionals keep defaults too, and a typed null converts like any value.
    IArgStream shortArgs({resource(), new String("x")}, BacktestPlugin::openOrdersArgs, {1, 5});
    // The starting element makes a cleared vector visible. An absent argument must leave the
    // target exactly as the caller set it, not empty it.
    std::vector<long> none{9};
    shortArgs >> engine >> symbol >> none >> label;
    EXPECT_EQ(none, (std::vector<long>{9}));
}

TEST(ArgStream, OrderTypeReadsZeroWhenAbsent) {
    std::vector<ArgField> fields{{"orderType", DT_INT, DF_SCALAR, 0}};
    // Starting from 5 shows that the 0 comes from the reader. This target differs from the others,
    // which keep the caller's value when the argument is absent, so a default set before the read
    // is lost.
    auto orderType = static_cast<BacktestPlugin::OrderType>(5);
    IArgStream absent({}, fields, {0, 1});
    absent >> orderType;
    EXPECT_EQ(orderType, 0);
    IArgStream given({new Int(8)}, fields, {0, 1});
    given >> orderType;
    EXPECT_EQ(orderType, 8);
}

TEST(ArgStream, UncheckedSetsExhaustedPastTheEnd) {
    // Built from the arguments alone, the stream has no field list or range, so there is nothing
    // to check types or required arguments against.
    IArgStream in({new Int(3), new Double(2.5)});
    int a = 0;
    double b = 0;
    long long c = 42;
    std::vector<long> fromScalar{1};
    in >> a >> b;
    // Using up the last argument does not set the flag; it takes a read past the end. The third
    // read does that and leaves c at 42.
    EXPECT_FALSE(in.exhausted());
    in >> c;
    EXPECT_TRUE(in.exhausted());
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(c, 42);
    IArgStream scalar({new Long(4)});
    scalar >> fromScalar;
    // Reading a scalar into a vector target raises no error in this mode. The old content is
    // cleared and the 4 is not taken over, so the result is empty and not {4}.
    EXPECT_TRUE(fromScalar.empty());
}

TEST(ArgStream, ConversionsOfEachTarget) {
    // The value 1 << 40 does not fit in 32 bits, so a conversion through int would lose it. 0.125
    // is exact in binary, which allows a plain equality check.
    IArgStream in({new Long(1LL << 40), new Bool(1), new Double(0.125), new Double(1.5)});
    long long big = 0;
    bool flag = false;
    double d = 0;
    decimal128 dec;
    in >> big >> flag >> d >> dec;
    EXPECT_EQ(big, 1LL << 40);
    EXPECT_TRUE(flag);
    EXPECT_EQ(d, 0.125);
    // The raw value of a decimal is the number times a power of ten. Here 1.5 becomes 150000000,
    // which is 1.5 * 10^8, so the conversion uses eight decimal places.
    EXPECT_EQ(dec.raw(), static_cast<__int128>(150000000));
}

TEST(ArgStream, ReadWithoutSpecIsAnInternalError) {
    std::vector<ArgField> one{{"engine", DT_RESOURCE, DF_SCALAR, 0}};
    // The range promises two arguments but the list describes one. The second argument exists, so
    // the failure comes from the missing description and not from the caller's input.
    IArgStream in({resource(), new String("x")}, one, {1, 2});
    long long engine = 0;
    std::string extra;
    in >> engine;
    EXPECT_THROW(in >> extra, RuntimeException);
}

TEST(ManagerArgs, FieldsInReadOrder) {
    using namespace BacktestPlugin;
    struct Case {
        const char* name;
        const std::vector<ArgField>& fields;
        std::vector<std::string> names;
        std::vector<int> types;
    };
    const Case cases[] = {
        {"engineSymbolAccountArgs", engineSymbolAccountArgs, {"engine", "symbol", "account"},
         {DT_RESOURCE, DT_STRING, DT_STRING}},
        {"engineAccountArgs", engineAccountArgs, {"engine", "account"}, {DT_RESOURCE, DT_STRING}},
        {"openOrdersArgs", openOrdersArgs, {"engine", "symbol", "orders", "label", "account"},
         {DT_RESOURCE, DT_STRING, DT_INT, DT_STRING, DT_STRING}},
        {"openOrdersWithPositionArgs", openOrdersWithPositionArgs,
         {"engine", "symbol", "orders", "label", "outputQueuePosition", "account"},
         {DT_RESOURCE, DT_STRING, DT_INT, DT_STRING, DT_BOOL, DT_STRING}},
    };
    // Arguments are matched to fields by position, so the order of a list is part of its meaning.
    // Swapping two STRING fields would pass the type checks and put values in the wrong variables.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        std::vector<int> types;
        for (const ArgField& f : c.fields) {
            names.push_back(f.name);
            types.push_back(f.type);
            // Only the order ids are a vector, checked by category; every other field is a typed scalar.
            const bool ids = f.name == "orders";
            EXPECT_EQ(f.form, ids ? DF_VECTOR : DF_SCALAR) << f.name;
            // The ids are declared DT_INT, yet a LONG vector is accepted above: where a category
            // is set, it decides and the exact type does not.
            EXPECT_EQ(f.category, ids ? INTEGRAL : 0) << f.name;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(types, c.types);
    }
}

// The manager's widest reads: every read position within the range has its spec, and reads past
// the range leave the caller's defaults.
TEST(ManagerArgs, EntryReadsByRange) {
    using namespace BacktestPlugin;
    {
        // An open-orders query of a multi-asset engine: all six, the queue flag before the account.
        IArgStream in({new Long(3), new String("A.XSHE"), longs({1, 2}), new String("l"), new Bool(1),
                       new String("acc")},
                      openOrdersWithPositionArgs, {1, 6});
        long long engine = 0;
        std::string symbol, label, account;
        std::vector<long> orders;
        // It starts as false so that the expected true can only come from the fifth argument.
        bool queue = false;
        in >> engine >> symbol >> orders >> label >> queue >> account;
        EXPECT_EQ(engine, 3);
        EXPECT_TRUE(queue);
        EXPECT_EQ(account, "acc");
    }
    {
        // A position query of a single-account engine reads (1, 2): a given account is never looked at.
        IArgStream in({resource(), new String("A.XSHE"), new Int(1)}, engineSymbolAccountArgs, {1, 2});
        long long engine = 0;
        std::string symbol, account = "default";
        in >> engine >> symbol >> account;
        EXPECT_EQ(symbol, "A.XSHE");
        EXPECT_EQ(account, "default");
    }
    struct Refusal {
        const char* what;
        std::vector<ConstantSP> args;
        const std::vector<ArgField>& fields;
        std::pair<int, int> range;
        std::string message;
    };
    // The range, not the field list, makes an argument required. The symbol is refused as missing
    // under {2, 3}, while a range starting at 1 lets the same list pass without it.
    const Refusal refusals[] = {
        {"today's PnL needs the symbol", {resource()}, engineSymbolAccountArgs, {2, 3},
         "[PLUGIN::BACKTEST] Failed to read argument symbol."},
        {"account as INT", {resource(), new Int(1)}, engineAccountArgs, {1, 2},
         "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"queue flag as INT", {resource(), new String("s"), longs({1}), new String("l"), new Int(1)},
         openOrdersWithPositionArgs, {1, 6},
         "[PLUGIN::BACKTEST] Invalid data type of argument outputQueuePosition, should be BOOL."},
        {"engine as STRING", {new String("e")}, engineAccountArgs, {1, 2},
         "[PLUGIN::BACKTEST] Invalid data type of argument engine, should be RESOURCE."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        IArgStream in(r.args, r.fields, r.range);
        long long engine = 0;
        std::string second, third, fourth;
        std::vector<long> orders;
        bool queue = false;
        std::string message;
        try {
            // The field count selects the read order, since the six-field list has the ids and a
            // BOOL in between. In that branch `fourth` takes the label and `third` the account. In
            // the other branch the two-field list throws at its first or second read, so the third
            // read is not reached there.
            if (r.fields.size() == 6) in >> engine >> second >> orders >> fourth >> queue >> third;
            else in >> engine >> second >> third;
        } catch (const RuntimeException& e) {
            message = e.what();
        }
        // A read that goes through leaves the message blank, so a refusal that fails to happen
        // shows up here as a mismatch.
        EXPECT_EQ(message, r.message);
    }
}
