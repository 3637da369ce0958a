// JIT classes and instances of the backtest: builders and defaults, the result classes, the
// context instance, tables and indicator pools as instances, and callbacks' compiled entries.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "BacktestTestValues.h"
#include "ResultTestSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/JitContext.h"
#include "backtest/JitTables.h"
#include "backtest/TableUtil.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FastVector.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Session.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;
using bttest::outcome;

namespace {

// "TYPE text" of a value, "TYPE null" for a null scalar.
std::string describe(const ConstantSP& v) {
    // The null test applies to scalars only, so a vector is always shown by its own text. An INT
    // holding 3 reads "INT 3" and an unset DATE reads "DATE null".
    return Util::getDataTypeString(v->getType()) + " " + (v->isScalar() && v->isNull() ? "null" : v->getString());
}

// Reads the value held by the instance. The tests call describe on getAttributeType when they want
// the class's own prototype, which can differ: a context's engine is "LONG 0" in the instance and
// "LONG null" in the class.
std::string attribute(const JITInstanceSP& instance, const std::string& name) {
    return describe(instance->getMember(name));
}

// The names come in index order, so comparing the result checks the layout as well as the names.
// Writes by attribute index and initJITContextIndex depend on that order.
std::vector<std::string> attributeNames(const HalcyraClass& cls) {
    std::vector<std::string> names;
    for (int i = 0; i < cls.getAttributeCount(); ++i) names.push_back(cls.getAttributeName(i));
    return names;
}

}  // namespace

// Builds one class with scalar fields and a vector field, then checks the starting value of each.
// createJITClass gives text, zeros and the epoch as defaults, whereas initJITClass in a later test
// gives typed nulls.
TEST(JitClassBuilder, FreshInstancesHoldTheDefaultsOfTheirFields) {
    const std::vector<Field> fields = {{"symbol", DT_STRING, DF_SCALAR}, {"source", DT_SYMBOL, DF_SCALAR},
                                       {"amount", DT_DECIMAL128, DF_SCALAR}, {"qty", DT_LONG, DF_SCALAR},
                                       {"price", DT_DOUBLE, DF_SCALAR}, {"time", DT_TIMESTAMP, DF_SCALAR},
                                       {"bids", DT_DOUBLE, DF_VECTOR}};
    // The last argument asks for an instance along with the class. With false the second half of
    // the pair is null, as the end of this test checks.
    auto [cls, instance] = createJITClass("onOrderMsg", fields, true);
    ASSERT_FALSE(instance.isNull());
    EXPECT_EQ(cls->getFullName(), "BacktestClass::onOrderMsg");
    EXPECT_TRUE(cls->isJitClass());
    EXPECT_EQ(attributeNames(*cls), (std::vector<std::string>{"symbol", "source", "amount", "qty", "price", "time", "bids"}));
    const std::pair<const char*, const char*> expected[] = {
        {"symbol", "STRING string"}, {"source", "STRING string"}, {"amount", "DECIMAL128 0.00000000"},
        {"qty", "LONG 0"},           {"price", "DOUBLE 0"},       {"time", "TIMESTAMP 1970.01.01T00:00:00.000"},
        {"bids", "FAST DOUBLE VECTOR "}};
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(name);
        // The vector is checked by form, element type and zero length instead of by its text. It
        // starts as an empty vector, not a null, so a callback can ask for its size straight away.
        if (std::string(name) == "bids") {
            ConstantSP bids = instance->getMember(name);
            EXPECT_TRUE(bids->isVector());
            EXPECT_EQ(bids->getType(), DT_DOUBLE);
            EXPECT_EQ(bids->size(), 0);
        } else {
            EXPECT_EQ(attribute(instance, name), text);
        }
    }
    // Each instance owns its defaults: a second one does not share the first one's text object.
    JITInstanceSP second = createJITInstance(cls, fields);
    EXPECT_NE(instance->getMember("symbol").get(), second->getMember("symbol").get());
    // The class's prototype is a separate object too. An in-place change such as setString on the
    // member would otherwise alter the default that later instances start from.
    EXPECT_NE(cls->getAttributeType(0).get(), instance->getMember("symbol").get());

    auto [withoutInstance, none] = createJITClass("onOrderMsg", fields, false);
    EXPECT_TRUE(none.isNull());
    // Asking again under the same name makes a new class with the next id instead of returning the
    // first one. The difference is exactly 1 only while nothing else registers a class in between,
    // so createJITInstance must not use up an id.
    EXPECT_EQ(withoutInstance->getClassId(), cls->getClassId() + 1);
}

// No instance is requested here, so the refusal comes from building the class itself: its
// prototype already needs a constant of the field's form.
TEST(JitClassBuilder, UnknownFieldFormIsRefused) {
    EXPECT_EQ(outcome([] { createJITClass("x", {{"m", DT_INT, DF_MATRIX}}, false); }),
              "[PLUGIN::BACKTEST] unsupport form for createConstantByTypeForm 3");
}

// The type code DT_DOUBLE + 64 stands for a column of DOUBLE vectors, and its attribute must come
// out as a DOUBLE vector. The true flag appends the five bar fields after the given names, so
// three names give eight attributes, with open at index 3 and volume at index 7.
TEST(JitClassBuilder, ClassesFromNameAndTypeListsDefaultToNulls) {
    HalcyraClassSP cls =
        initJITClass("bar", {"symbol", "qty", "bids"}, {DT_STRING, DT_INT, static_cast<DATA_TYPE>(DT_DOUBLE + 64)}, true,
                     "SomeModule");
    EXPECT_EQ(cls->getFullName(), "SomeModule::bar");
    EXPECT_TRUE(cls->isJitClass());
    EXPECT_EQ(attributeNames(*cls),
              (std::vector<std::string>{"symbol", "qty", "bids", "open", "close", "low", "high", "volume"}));
    // Scalar prototypes are typed nulls here, so an attribute that was never filled can be told
    // from a real zero or an empty text.
    EXPECT_EQ(describe(cls->getAttributeType(0)), "STRING null");
    EXPECT_EQ(describe(cls->getAttributeType(1)), "INT null");
    EXPECT_TRUE(cls->getAttributeType(2)->isVector());
    EXPECT_EQ(cls->getAttributeType(2)->getType(), DT_DOUBLE);
    EXPECT_EQ(describe(cls->getAttributeType(3)), "DOUBLE null");
    EXPECT_EQ(describe(cls->getAttributeType(7)), "LONG null");
}

TEST(JitResultClasses, BuiltOnceWithTheirNamesAndLayouts) {
    // The getter is a plain function pointer. The futures and option variants take a bool, so they
    // are wrapped in lambdas without captures, which convert to such a pointer.
    struct Case {
        HalcyraClassSP (*get)();
        const char* fullName;
        int attributes;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {getStockTotalPortfoliosClass, "BacktestClass::StockTotalPortfolios", 13, "tradeDate", "frozenFunds"},
        {[] { return getFuturesOptionTotalPortfoliosClass(true); }, "BacktestClass::FuturesPortfolios", 13, "tradeDate",
         "totalFee"},
        {[] { return getFuturesOptionTotalPortfoliosClass(false); }, "BacktestClass::OptionPortfolios", 14, "tradeDate",
         "totalFee"},
        {getBondPositionClass, "BacktestClass::BondPosition", 17, "symbol", "DV01"},
        {getPositionClass, "BacktestClass::NormalPosition", 11, "symbol", "todaySellValue"},
        {getCryptocurrencyPositionClass, "Backtest::CryptocurrencyPosition", 12, "symbol", "todaySellValue"},
        {getCryptocurrencyEquityClass, "Backtest::CryptocurrencyTotalPortfolio", 16, "tradeDate", "totalFundingFee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullName);
        HalcyraClassSP cls = c.get();
        // The getter is called a second time and the two addresses are compared: a class rebuilt
        // with the same name and layout would fail here.
        EXPECT_EQ(cls.get(), c.get().get());
        EXPECT_EQ(cls->getFullName(), c.fullName);
        EXPECT_TRUE(cls->isJitClass());
        // This must stop the test on a mismatch, because the last name is looked up at index
        // attributes - 1.
        ASSERT_EQ(cls->getAttributeCount(), c.attributes);
        EXPECT_EQ(cls->getAttributeName(0), c.first);
        EXPECT_EQ(cls->getAttributeName(c.attributes - 1), c.last);
    }
    // One getter serves two cached classes, chosen by its flag. They must stay apart because their
    // layouts differ: 13 attributes for futures and 14 for options.
    EXPECT_NE(getFuturesOptionTotalPortfoliosClass(true).get(), getFuturesOptionTotalPortfoliosClass(false).get());
    EXPECT_EQ(describe(getStockTotalPortfoliosClass()->getAttributeType(0)), "DATE null");
    EXPECT_EQ(describe(getPositionClass()->getAttributeType(1)), "LONG null");
    EXPECT_EQ(getCryptocurrencyEquityClass()->getAttributeType(2)->getType(), DT_DECIMAL128);
}

// The first round of calls builds whatever is still missing, so the counted round sees only
// repeated requests. The warm-up asks for the option variant and the counted part for the futures
// one; when this test runs alone, zero allocations therefore also requires that one request
// prepares both variants.
TEST(JitResultClasses, LaterRequestsAllocateNothing) {
    getStockTotalPortfoliosClass();
    getFuturesOptionTotalPortfoliosClass(false);
    getBondPositionClass();
    getPositionClass();
    getCryptocurrencyPositionClass();
    getCryptocurrencyEquityClass();
    EXPECT_EQ(bttest::allocationsOf([] {
                  getStockTotalPortfoliosClass();
                  getFuturesOptionTotalPortfoliosClass(true);
                  getBondPositionClass();
                  getPositionClass();
                  getCryptocurrencyPositionClass();
                  getCryptocurrencyEquityClass();
              }),
              0);
}

TEST(JitResultClasses, ThreadsAskingTogetherGetOneClass) {
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed. The elements are read after every join, and the pointers are
    // only compared, never followed.
    std::vector<HalcyraClass*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = getBondPositionClass().get(); });
    }
    for (std::thread& t : threads) t.join();
    for (HalcyraClass* cls : seen) EXPECT_EQ(cls, seen[0]);
}

// ---- context ----

TEST(JitContext, RefusedContexts) {
    // The reserved key is placed beside an ordinary cash entry, so the context is otherwise
    // acceptable and the outcome depends on the added key alone.
    auto withKey = [](const std::string& key, ConstantSP value) {
        DictionarySP d = bttest::dictionary();
        d->set("cash", bttest::f64(1));
        d->set(key, value);
        return ConstantSP(d);
    };
    // The expected texts are compared in full, so a change of wording, punctuation or key order in
    // the message has to be made here as well.
    const std::string reserved =
        "[PLUGIN::BACKTEST] Invalid config: config context dictionary should't have these keys: tradeTime, "
        "tradeDate, barTime, engine.";
    const std::string notStringAny = "[PLUGIN::BACKTEST] Invalid config: config context must be a string->any dictionary";
    // The rows fall into three groups. A reserved key with a value is refused whatever its type; a
    // dictionary must have both STRING keys and ANY values; other forms are refused as not being a
    // dictionary. The last four rows pass, because a null under a reserved key counts as not
    // given, whether it is VOID or a typed null, and so does a missing or VOID context.
    const struct {
        const char* name;
        ConstantSP context;
        std::string expected;
    } cases[] = {
        {"engine 1", withKey("engine", bttest::i32(1)), reserved},
        {"tradeTime set", withKey("tradeTime", new Timestamp(5)), reserved},
        {"barTime as text", withKey("barTime", bttest::str("x")), reserved},
        {"INT keys", bttest::dictionary(DT_INT, DT_ANY), notStringAny},
        {"DOUBLE values", bttest::dictionary(DT_STRING, DT_DOUBLE), notStringAny},
        {"a table", bttest::table({"a"}, {DT_INT}, 1),
         "[PLUGIN::BACKTEST] Invalid config: config context must be a dictionary"},
        {"a vector", bttest::doubles({1.0}), "[PLUGIN::BACKTEST] Invalid config: config context must be a dictionary"},
        {"null engine", withKey("engine", bttest::null()), "ok"},
        {"null INT tradeDate", withKey("tradeDate", Util::createNullConstant(DT_INT)), "ok"},
        {"no context", ConstantSP(), "ok"},
        {"VOID context", bttest::null(), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { convertDictToJITClassInstance(c.context, "stockContext"); }), c.expected);
    }
}

// With no context the instance still carries the engine's own attributes at indexes 0 to 3. They
// start at zero or the epoch, so they hold a typed value before the first event is handled.
TEST(JitContext, NullContextGivesTheFourEngineAttributes) {
    JITInstanceSP instance = convertDictToJITClassInstance(ConstantSP(), "stockContext");
    const HalcyraClass& cls = *instance->getHalcyraClass();
    EXPECT_EQ(cls.getFullName(), "BacktestClass::stockContext");
    EXPECT_TRUE(cls.isJitClass());
    EXPECT_EQ(attributeNames(cls), (std::vector<std::string>{"tradeTime", "tradeDate", "barTime", "engine"}));
    EXPECT_EQ(attribute(instance, "tradeTime"), "TIMESTAMP 1970.01.01T00:00:00.000");
    EXPECT_EQ(attribute(instance, "tradeDate"), "DATE 1970.01.01");
    EXPECT_EQ(attribute(instance, "barTime"), "TIMESTAMP 1970.01.01T00:00:00.000");
    EXPECT_EQ(attribute(instance, "engine"), "LONG 0");
    EXPECT_EQ(describe(cls.getAttributeType(3)), "LONG null");

    CommonContextInfo info;
    // All indexes are set to -1 first, so the check below passes only if initJITContextIndex
    // writes each of them and cannot succeed on values already in the struct.
    info.tradeTimeIndex = info.tradeDateIndex = info.barTimeIndex = info.engineIndex = -1;
    // The call takes no class, so the positions must be the same for every context. That holds
    // because the engine's attributes come first and the user's keys are appended after them.
    initJITContextIndex(info);
    EXPECT_EQ((std::vector<int>{info.tradeTimeIndex, info.tradeDateIndex, info.barTimeIndex, info.engineIndex}),
              (std::vector<int>{0, 1, 2, 3}));
}

TEST(JitContext, KeysFollowInOrderAndValuesAreCopies) {
    SessionSP session = HalcyraLib::createSession();
    ConstantSP func = HalcyraLib::execute(session, "def (x) { return x }");
    DictionarySP context = bttest::dictionary();
    context->set("count", bttest::i32(3));
    context->set("name", bttest::str("abc"));
    context->set("engine", bttest::null());  // nothing: the engine's own attribute stays
    context->set("prices", bttest::doubles({1.5, 2.5}));
    context->set("f", func);
    JITInstanceSP instance = convertDictToJITClassInstance(context, "futureContext");
    // Five keys go in but only four are appended, because the null engine entry adds no second
    // attribute. The first user key therefore sits at index 4, right behind the engine's four.
    EXPECT_EQ(attributeNames(*instance->getHalcyraClass()),
              (std::vector<std::string>{"tradeTime", "tradeDate", "barTime", "engine", "count", "name", "prices", "f"}));
    EXPECT_EQ(attribute(instance, "count"), "INT 3");
    EXPECT_EQ(attribute(instance, "name"), "STRING abc");
    EXPECT_EQ(attribute(instance, "engine"), "LONG 0");

    // The strategy's writes stay in the instance.
    instance->set(bttest::str("count"), bttest::i32(7));
    // This write and the next change the member object in place instead of replacing it. If the
    // instance shared its values with the dictionary, the context would now read "changed" and
    // 9.0, which the checks below rule out.
    instance->getMember("name")->setString("changed");
    instance->getMember("prices")->setDouble(0, 9.0);
    EXPECT_EQ(attribute(instance, "count"), "INT 7");
    EXPECT_EQ(context->getMember("count")->getInt(), 3);
    EXPECT_EQ(context->getMember("name")->getString(), "abc");
    EXPECT_EQ(context->getMember("prices")->getDouble(0), 1.5);
    // A function definition is held as itself.
    EXPECT_EQ(instance->getMember("f").get(), func.get());
}

// An entry keeps the type it had in the config, and a write must fit that type without loss. For
// an INT entry, 8.0 is stored as 8 while 2.5 is refused and leaves the old 3 in place.
TEST(JitContext, AWriteKeepsTheEntrysTypeByIndexAndInACopyToo) {
    DictionarySP context = bttest::dictionary();
    context->set("count", bttest::i32(3));
    JITInstanceSP instance = convertDictToJITClassInstance(context, "stockContext");
    const std::string refused =
        "JIT: The context entry 'count' is of type INT, as config context gave it. The value 2.5 is not a whole "
        "number, as INT needs; DOUBLE holds it.";
    // By name, by attribute index, and in a copy of the instance: one rule.
    ConstantSP copy = instance->getValue();
    EXPECT_EQ(outcome([&] { instance->set(bttest::str("count"), bttest::f64(2.5)); }), refused);
    // Index 4 is the count entry: the engine's attributes take 0 to 3. The message still names the
    // entry although the write used its number.
    EXPECT_EQ(outcome([&] { instance->set(bttest::i32(4), bttest::f64(2.5)); }), refused);
    EXPECT_EQ(outcome([&] { copy->set(bttest::str("count"), bttest::f64(2.5)); }), refused);
    EXPECT_EQ(attribute(instance, "count"), "INT 3");
    instance->set(bttest::i32(4), bttest::f64(8.0));
    EXPECT_EQ(attribute(instance, "count"), "INT 8");
}

// ---- tables and indicator pools ----

namespace {

// A DOUBLE vector that records the length of every block read.
class RecordingDoubles : public FastVector<double> {
public:
    // The size is passed twice, as length and as capacity, so every row exists at once and can be
    // written by index.
    explicit RecordingDoubles(INDEX size) : FastVector<double>(DT_DOUBLE, size, size) {}
    // Notes the requested length and then lets the base class do the read, so the values are
    // unchanged. Reads made through other getters leave no entry in blocks.
    const double* getDoubleConst(INDEX start, int len, double* buf) const override {
        blocks.push_back(len);
        return FastVector<double>::getDoubleConst(start, len, buf);
    }
    // Mutable because getDoubleConst is const and still has to record its calls.
    mutable std::vector<int> blocks;
};

// The count gives two full blocks of 1024 rows and a short one of 452. It also exceeds the 2400
// distinct symbols by 100, so rows 2400 to 2499 repeat S0 to S99.
constexpr INDEX ROWS = 2500;
const long long BASE_TIME = 1700000000000LL;

// Row r: symbol "S<r % 2400>" (rows 2400.. repeat earlier symbols), every type in its own column;
// every 7th row holds nulls.
TableSP quotationTable(ObjectPtr<RecordingDoubles>& prices) {
    VectorSP symbols = Util::createVector(DT_STRING, ROWS);
    VectorSP times = Util::createVector(DT_TIMESTAMP, ROWS);
    VectorSP dates = Util::createVector(DT_DATE, ROWS);
    VectorSP qty = Util::createVector(DT_INT, ROWS);
    VectorSP flags = Util::createVector(DT_BOOL, ROWS);
    // Handed back through the reference parameter and also used as the price column, so the caller
    // can see which block reads a conversion made.
    prices = new RecordingDoubles(ROWS);
    VectorSP ends = Util::createVector(DT_INT, ROWS);
    VectorSP values = Util::createVector(DT_DOUBLE, 2 * ROWS);
    for (INDEX r = 0; r < ROWS; ++r) {
        // The symbol and the bids are filled in these rows too; only the five scalar columns
        // between them become null. Row 2453 is such a row, since 2453 = 7 * 350 + 3.
        const bool nulls = r % 7 == 3;
        symbols->setString(r, std::string("S").append(std::to_string(r % 2400)));
        times->setLong(r, nulls ? NULL_LONG : BASE_TIME + r);
        dates->setInt(r, nulls ? NULL_INT : 19000 + static_cast<int>(r));
        qty->setInt(r, nulls ? NULL_INT : static_cast<int>(r) * 10);
        flags->setBool(r, nulls ? NULL_BOOL : static_cast<char>(r % 2));
        prices->setDouble(r, nulls ? NULL_DOUBLE : r + 0.25);
        // Each entry is the running end position of the row's values, not their count. Every row
        // has two values, so row 0 ends at 2, row 1 at 4 and row r at 2r + 2, matching the slots
        // 2r and 2r + 1 filled below.
        ends->setInt(r, static_cast<int>(2 * r + 2));
        values->setDouble(2 * r, static_cast<double>(r));
        values->setDouble(2 * r + 1, r + 0.5);
    }
    ConstantSP bids(new FastArrayVector(ends, values, true));
    return Util::createTable({"symbol", "tradeTime", "tradeDate", "qty", "flag", "price", "bids"},
                             {symbols, times, dates, qty, flags, ConstantSP(prices), bids});
}

// Names and types are taken from the table in column order, so attribute i belongs to column i,
// the pairing the conversion needs. The false flag keeps the bar fields from being appended.
HalcyraClassSP classOf(const TableSP& table) {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    for (int c = 0; c < table->columns(); ++c) {
        names.push_back(table->getColumnName(c));
        types.push_back(table->getColumnType(c));
    }
    return initJITClass("snapshotMsg", names, types, false, "BacktestClass");
}

}  // namespace

TEST(JitTables, EveryColumnArrivesInItsOwnTypeInBlocksOf1024) {
    ObjectPtr<RecordingDoubles> prices;
    TableSP table = quotationTable(prices);
    HalcyraClassSP cls = classOf(table);
    std::vector<JITInstanceSP> pool;
    DictionarySP bySymbol = convertEngineTableToDictOfClass(table, pool, cls);
    // The price column must be read in blocks, not cell by cell: 1024 + 1024 + 452 = 2500 rows.
    // Another block size in the conversion would change this list.
    EXPECT_EQ(prices->blocks, (std::vector<int>{1024, 1024, 452}));
    // The pool has one instance per row, while the dictionary has one entry per distinct symbol,
    // so 100 instances are reachable only through the pool. The size must be right before the rows
    // below are used as indexes.
    ASSERT_EQ(pool.size(), 2500u);
    EXPECT_EQ(bySymbol->size(), 2400);

    struct Row {
        INDEX row;
        std::vector<std::string> expected;  // symbol, tradeTime, tradeDate, qty, flag, price
    };
    // The rows are picked for their position: the first row, both sides of the first block border
    // (1023 and 1024), one inside the second block, the last row, and a null row in the short
    // block. An offset mistake at a border would show up as a neighbour's value.
    const Row rows[] = {
        {0, {"STRING S0", "TIMESTAMP 2023.11.14T22:13:20.000", "DATE 2022.01.08", "INT 0", "BOOL false", "DOUBLE 0.25"}},
        {1023, {"STRING S1023", "TIMESTAMP 2023.11.14T22:13:21.023", "DATE 2024.10.27", "INT 10230", "BOOL true",
                "DOUBLE 1023.25"}},
        {1024, {"STRING S1024", "TIMESTAMP 2023.11.14T22:13:21.024", "DATE 2024.10.28", "INT 10240", "BOOL false",
                "DOUBLE 1024.25"}},
        {2000, {"STRING S2000", "TIMESTAMP 2023.11.14T22:13:22.000", "DATE 2027.07.01", "INT 20000", "BOOL false",
                "DOUBLE 2000.25"}},
        {2499, {"STRING S99", "TIMESTAMP 2023.11.14T22:13:22.499", "DATE 2028.11.11", "INT 24990", "BOOL true",
                "DOUBLE 2499.25"}},
        {2453, {"STRING S53", "TIMESTAMP null", "DATE null", "INT null", "BOOL null", "DOUBLE null"}},
    };
    const char* names[] = {"symbol", "tradeTime", "tradeDate", "qty", "flag", "price"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        const JITInstanceSP& instance = pool[static_cast<size_t>(row.row)];
        for (int c = 0; c < 6; ++c) EXPECT_EQ(attribute(instance, names[c]), row.expected[static_cast<size_t>(c)]);
        ConstantSP bids = instance->getMember("bids");
        ASSERT_EQ(bids->size(), 2);
        EXPECT_EQ(bids->getDouble(0), static_cast<double>(row.row));
        EXPECT_EQ(bids->getDouble(1), row.row + 0.5);
    }
    EXPECT_EQ(bySymbol->getMember("S2000").get(), pool[2000].get());
    // A repeated symbol keeps the later row's instance.
    EXPECT_EQ(bySymbol->getMember("S99").get(), pool[2499].get());
    // S100 occurs once, because its next row would be 2500, so it still points at its first and
    // only instance.
    EXPECT_EQ(bySymbol->getMember("S100").get(), pool[100].get());
}

// Converts a small, a large and again the small table with one pool. Instances are overwritten in
// place and the pool never shrinks, so a dictionary is current only until the next conversion that
// uses the same pool.
TEST(JitTables, PooledInstancesAreReusedAndOnlyGrow) {
    ObjectPtr<RecordingDoubles> prices;
    TableSP table = quotationTable(prices);
    HalcyraClassSP cls = classOf(table);
    // Rows 2000 to 2002 of the big table, as a table of their own.
    TableSP small(table->getInstance(3).getAs<Table>());
    for (int c = 0; c < small->columns(); ++c) {
        ConstantSP column = small->getColumn(c);
        for (INDEX r = 0; r < 3; ++r) column->set(r, table->getColumn(c)->get(2000 + r));
    }
    std::vector<JITInstanceSP> pool;
    DictionarySP early = convertEngineTableToDictOfClass(small, pool, cls);
    ASSERT_EQ(pool.size(), 3u);
    // The addresses are kept to show that the later conversions reuse these very objects instead
    // of replacing them.
    const std::vector<Constant*> firstThree = {pool[0].get(), pool[1].get(), pool[2].get()};

    convertEngineTableToDictOfClass(table, pool, cls);
    ASSERT_EQ(pool.size(), 2500u);
    // The earlier dictionary shows the overwritten instance.
    EXPECT_EQ(describe(early->getMember("S2000")->getMember("symbol")), "STRING S0");

    std::vector<Constant*> before;
    for (const JITInstanceSP& instance : pool) before.push_back(instance.get());
    DictionarySP again = convertEngineTableToDictOfClass(small, pool, cls);
    ASSERT_EQ(pool.size(), before.size());
    for (size_t i = 0; i < pool.size(); ++i) ASSERT_EQ(pool[i].get(), before[i]);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(pool[i].get(), firstThree[i]);
    // The pool still holds 2500 instances after three rows were converted, so its size says
    // nothing about the current table. The dictionary does.
    EXPECT_EQ(again->size(), 3);
    EXPECT_EQ(attribute(pool[0], "symbol"), "STRING S2000");
    EXPECT_EQ(attribute(pool[1], "qty"), "INT 20010");

    // A table without rows gives an empty dictionary, even though the pool is full of instances
    // from earlier calls.
    EXPECT_EQ(convertEngineTableToDictOfClass(TableSP(table->getInstance(0).getAs<Table>()), pool, cls)->size(), 0);
}

TEST(JitTables, TableViewsConvertLikeTables) {
    ObjectPtr<RecordingDoubles> prices;
    TableSP table = quotationTable(prices);
    HalcyraClassSP cls = classOf(table);
    // Rows 5 and 2405: a view whose columns are built on request.
    TableSP view(getSubTableFilterBySymbol(table, table->getColumn(0), "S5"));
    std::vector<JITInstanceSP> pool;
    DictionarySP bySymbol = convertEngineTableToDictOfClass(view, pool, cls);
    ASSERT_EQ(pool.size(), 2u);
    // Both rows carry the symbol S5, as 2405 % 2400 = 5, and the later one wins here as it does
    // for a plain table. The pool follows the view's own row numbers, so row 2405 is instance 1.
    EXPECT_EQ(bySymbol->getMember("S5").get(), pool[1].get());
    EXPECT_EQ(attribute(pool[0], "qty"), "INT 50");
    EXPECT_EQ(attribute(pool[1], "price"), "DOUBLE 2405.25");
    EXPECT_EQ(pool[1]->getMember("bids")->getDouble(1), 2405.5);
}

TEST(JitTables, SymbolAndOtherWidthColumnsKeepTheirValues) {
    TableSP table = bttest::table({"symbol", "source", "volume", "level", "ratio"},
                                  {DT_SYMBOL, DT_SYMBOL, DT_LONG, DT_SHORT, DT_FLOAT}, 3);
    const char* symbols[] = {"A", "B", "A"};
    const char* sources[] = {"XSHG", "XSHE", "a source name longer than inline storage"};
    for (INDEX r = 0; r < 3; ++r) {
        table->getColumn(0)->setString(r, symbols[r]);
        table->getColumn(1)->setString(r, sources[r]);
        // These values do not fit in 32 bits, so reading the column through a narrower type would
        // change them.
        table->getColumn(2)->setLong(r, 5000000000LL + r);
        table->getColumn(3)->setShort(r, static_cast<short>(r + 7));
        table->getColumn(4)->setFloat(r, 0.5f + static_cast<float>(r));
    }
    // Set after the loop, which writes a number into every row and would overwrite the null.
    table->getColumn(2)->setNull(1);
    HalcyraClassSP cls = classOf(table);
    std::vector<JITInstanceSP> pool;
    DictionarySP bySymbol = convertEngineTableToDictOfClass(table, pool, cls);
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(bySymbol->size(), 2);
    EXPECT_EQ(bySymbol->getMember("A").get(), pool[2].get());
    const std::vector<std::vector<std::string>> expected = {
        {"STRING A", "STRING XSHG", "LONG 5000000000", "SHORT 7", "FLOAT 0.5"},
        {"STRING B", "STRING XSHE", "LONG null", "SHORT 8", "FLOAT 1.5"},
        {"STRING A", "STRING a source name longer than inline storage", "LONG 5000000002", "SHORT 9", "FLOAT 2.5"},
    };
    const char* names[] = {"symbol", "source", "volume", "level", "ratio"};
    for (size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        for (size_t c = 0; c < 5; ++c) EXPECT_EQ(attribute(pool[r], names[c]), expected[r][c]);
    }
}

// Only a mismatch between text and number is refused: a DOUBLE column may fill a LONG attribute.
// The symbol column is checked like the others, and a column without an attribute at its index is
// reported by that index.
TEST(JitTables, ColumnsThatCannotFillTheirAttributeAreRefused) {
    TableSP table = bttest::table({"symbol", "price"}, {DT_STRING, DT_DOUBLE}, 2);
    std::vector<JITInstanceSP> pool;
    const struct {
        const char* name;
        HalcyraClassSP cls;
        const char* expected;
    } cases[] = {
        {"text attribute for a DOUBLE column", initJITClass("c", {"symbol", "price"}, {DT_STRING, DT_STRING}, false, "M"),
         "JIT: Data type does not match when assign value to attribute 'price' in class 'c'."},
        {"INT attribute for the symbol", initJITClass("c", {"symbol", "price"}, {DT_INT, DT_DOUBLE}, false, "M"),
         "JIT: Data type does not match when assign value to attribute 'symbol' in class 'c'."},
        {"fewer attributes than columns", initJITClass("c", {"symbol"}, {DT_STRING}, false, "M"),
         "JIT: member '1' not found in 'M::c'."},
        {"LONG attribute for a DOUBLE column", initJITClass("c", {"symbol", "price"}, {DT_STRING, DT_LONG}, false, "M"),
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HalcyraClassSP cls = c.cls;
        EXPECT_EQ(outcome([&] { convertEngineTableToDictOfClass(table, pool, cls); }), c.expected);
    }
    // The class matches the table exactly here, so the refusal is about the first column alone:
    // its values become the dictionary's keys and must be text.
    TableSP numbered = bttest::table({"id", "price"}, {DT_INT, DT_DOUBLE}, 1);
    HalcyraClassSP cls = initJITClass("c", {"id", "price"}, {DT_INT, DT_DOUBLE}, false, "M");
    EXPECT_EQ(outcome([&] { convertEngineTableToDictOfClass(numbered, pool, cls); }),
              "[PLUGIN::BACKTEST] The first column of a quotation table must be STRING or SYMBOL.");
}

// An indicator column of any number type, computed in its own type, fills the DOUBLE attribute of
// the indicator class with its value: decimal fractions kept, a null a null.
TEST(JitTables, NumberColumnsFillDoubleAttributesWithTheirValues) {
    struct Case {
        const char* name;
        DATA_TYPE type;
        int scale;
        std::function<void(Vector&)> first;  // row 0's value; row 1 stays null
        const char* expected;
    };
    // The decimal rows set the unscaled integer together with its scale: 99 at scale 3 is 0.099,
    // 99250 at scale 3 is 99.25 and 1012500 at scale 5 is 10.125. A conversion that ignored the
    // scale would give the whole number instead.
    const Case cases[] = {
        {"SHORT", DT_SHORT, 0, [](Vector& v) { v.setShort(0, -7); }, "DOUBLE -7"},
        {"INT", DT_INT, 0, [](Vector& v) { v.setInt(0, 99250); }, "DOUBLE 99250"},
        {"LONG", DT_LONG, 0, [](Vector& v) { v.setLong(0, 400); }, "DOUBLE 400"},
        {"FLOAT", DT_FLOAT, 0, [](Vector& v) { v.setFloat(0, 1.5f); }, "DOUBLE 1.5"},
        {"DOUBLE", DT_DOUBLE, 0, [](Vector& v) { v.setDouble(0, 10.37); }, "DOUBLE 10.37"},
        {"DECIMAL32(3)", DT_DECIMAL32, 3, [](Vector& v) { v.setDecimal32(0, 3, 99); }, "DOUBLE 0.099"},
        {"DECIMAL64(3)", DT_DECIMAL64, 3, [](Vector& v) { v.setDecimal64(0, 3, 99250); }, "DOUBLE 99.25"},
        {"DECIMAL128(5)", DT_DECIMAL128, 5, [](Vector& v) { v.setDecimal128(0, 5, static_cast<__int128>(1012500)); },
         "DOUBLE 10.125"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSP symbols = Util::createVector(DT_STRING, 2);
        symbols->setString(0, "A");
        symbols->setString(1, "B");
        VectorSP values = Util::createVector(c.type, 2, 0, true, c.scale);
        values->setNull(1);
        c.first(*values);
        TableSP table = Util::createTable({"symbol", "m"}, {ConstantSP(symbols), ConstantSP(values)});
        HalcyraClassSP cls;
        std::vector<JITInstanceSP> pool;
        // Derives the class from the table's columns and fills the pool, so the conversion below
        // has instances ready for both rows. The attribute is DOUBLE whatever number type the
        // column has, which is why the conversion must translate the values and the nulls.
        prepareIndicatorJIT(cls, "ind", table, pool);
        ASSERT_EQ(Util::getDataTypeString(cls->getAttributeType(1)->getType()), "DOUBLE");
        convertEngineTableToDictOfClass(table, pool, cls);
        EXPECT_EQ(attribute(pool[0], "m"), c.expected);
        EXPECT_EQ(attribute(pool[1], "m"), "DOUBLE null");
    }
}

// The table has no rows, since only its column names and types matter here. The pool grows by a
// fixed step, not by the table's row count.
TEST(JitTables, IndicatorPoolsGrowBy1024NullInstances) {
    TableSP indicators = bttest::table({"symbol", "ma5", "bids"},
                                       {DT_STRING, DT_DOUBLE, static_cast<DATA_TYPE>(DT_DOUBLE + 64)}, 0);
    HalcyraClassSP cls;
    std::vector<JITInstanceSP> pool;
    prepareIndicatorJIT(cls, "indicatorMsg", indicators, pool);
    ASSERT_EQ(pool.size(), 1024u);
    EXPECT_EQ(cls->getFullName(), "BacktestClass::indicatorMsg");
    EXPECT_EQ(attributeNames(*cls), (std::vector<std::string>{"symbol", "ma5", "bids"}));
    EXPECT_EQ(attribute(pool[5], "ma5"), "DOUBLE null");
    // Holds on to the first class while cls is replaced. Without this reference the old class
    // could be freed and the new one placed at the same address, and the comparison below would
    // prove nothing.
    HalcyraClassSP first = cls;
    prepareIndicatorJIT(cls, "indicatorMsg", indicators, pool);
    EXPECT_EQ(pool.size(), 2048u);
    EXPECT_NE(cls.get(), first.get());
    // The instances added by the second call belong to the new class, not to the one that was
    // replaced.
    EXPECT_EQ(pool[2047]->getHalcyraClass(), cls.get());
}

// ---- compiled entries ----

namespace {

// A definition of the given kind that keeps the base's refusal of a JIT entry, as Python callbacks
// and built-ins without a native implementation do.
class PlainDefinition : public FunctionDef {
public:
    PlainDefinition(FUNCTIONDEF_TYPE type, const std::string& name) : FunctionDef(type, name, 0, 0, true, false, false, false) {}
};

// A definition whose compilation gives no entry.
class NoEntryDefinition : public FunctionDef {
public:
    NoEntryDefinition() : FunctionDef(USERDEFFUNC, "f", 0, 0, true, false, false, false) {}
    // Returns no entry without throwing, so getJITVersionFunction has to notice the null pointer
    // itself.
    void* getVelocoreJitFuncPtr() override { return nullptr; }
};

}  // namespace

TEST(JitFunctions, EntriesAndCompileFailures) {
    const JitEntry empty = &JITEmptyFunctionDef::emptyJITFunc;
    EXPECT_EQ(getJITVersionFunction(FunctionDefSP(new JITEmptyFunctionDef("emptyJIT")), "onBar"), empty);
    // A callback that was not given yields the same do-nothing entry as the explicit empty
    // definition, so a caller always gets something it can call.
    EXPECT_EQ(getJITVersionFunction(FunctionDefSP(), "onBar"), empty);
    // The two failures name different things. A definition that refuses is reported by its own
    // name, pyOnOrder, while one without an entry is reported by the callback name passed in,
    // onTrade, and not by its own name f.
    const struct {
        FunctionDefSP def;
        const char* name;
        const char* expected;
    } failures[] = {
        {new PlainDefinition(PYTHONFUNC, "pyOnOrder"), "onOrder",
         "compile function onOrder fail, reason: pyOnOrder is not a function that have a JIT-compatible implementation "
         "or can be JIT-compiled."},
        {new NoEntryDefinition(), "onTrade",
         "compile function onTrade fail, reason: onTrade does not have a JIT version"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(outcome([&] { getJITVersionFunction(f.def, f.name); }), f.expected);
    }
}

// Runs a script function the way compiled code is called: get the entry, pack the arguments as
// VelocoreValue and read the result from a buffer supplied by the caller.
TEST(JitFunctions, ScriptCallbacksRunThroughTheirBridgedEntry) {
    SessionSP session = HalcyraLib::createSession();
    FunctionDefSP def(HalcyraLib::execute(session, "def (ctx, msg) { return msg.qty * 2 }").getAs<FunctionDef>());
    JitEntry entry = getJITVersionFunction(def, "onOrder");
    ASSERT_NE(entry, nullptr);
    // A second request for the same definition must return the same entry, so asking again is
    // harmless.
    EXPECT_EQ(getJITVersionFunction(def, "onOrder"), entry);

    auto [cls, message] = createJITClass("onOrderMsg", {{"qty", DT_LONG, DF_SCALAR}}, true);
    message->set(bttest::str("qty"), bttest::i64(21));
    JITInstanceSP context = convertDictToJITClassInstance(ConstantSP(), "stockContext");
    Velocore::VelocoreValue args[2] = {Velocore::VelocoreValue::fromConstant(context),
                                       Velocore::VelocoreValue::fromConstant(message)};
    Velocore::VelocoreValue result;
    // The entry works on raw memory: it writes its result through the first pointer and reads the
    // arguments as consecutive VelocoreValue objects. The count must therefore match the array,
    // with the context first and the message second, as in the script's parameter list.
    entry(reinterpret_cast<char*>(&result), session->getHeap(), reinterpret_cast<char*>(args), 2);
    // The type has to be checked before the result is read as an object, since value.object is
    // meaningful only for a result that holds one. The script doubles 21, and the answer stays
    // LONG like the qty field.
    ASSERT_EQ(result.type, Velocore::VT_COUNTER);
    EXPECT_EQ(describe(ConstantSP(result.value.object)), "LONG 42");
}
