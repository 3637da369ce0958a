// Every family's creation, under each setting that changes the roles read, looks up in its column
// maps exactly the roles its declaration lists as read so configured: a lookup outside the
// declaration (or a declared role left unread) would read a column the user was told is ignored.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "SimulatorTestSupport.h"
#include "hcx/simulator/ColumnRoleDeclaration.h"
#include "mes/ColumnRoles.h"

using namespace mestest;

namespace {

// Creates an engine for each example configuration, records the roles looked up in its two column
// maps and compares them with the roles declared as read. The dummy tables carry a column named
// after every role of the family and the maps are empty, so a role is found under its own name.
// Each example's settings are held twice, in the dictionary the engine is created from and in a
// Config the declarations are judged by, and the two must agree. The last test checks the recorder
// on which the comparison rests.
constexpr int SCALE = 8;

// A column of the dummy tables: its element type, whether it holds a list per row, and whether
// its numbers are the crypto engines' decimals.
struct ColumnKind {
    DATA_TYPE element;
    bool list = false;
    bool decimal = false;
};

const ColumnKind TEXT{DT_STRING}, TIME{DT_TIMESTAMP}, CODE{DT_INT}, ID{DT_LONG}, ANY{DT_ANY};
// The decimal flag matters only for crypto data types, where both become DT_DECIMAL128; elsewhere
// they stay double and long. ID has no such flag and remains a long everywhere.
const ColumnKind NUMBER{DT_DOUBLE, false, true}, COUNT{DT_LONG, false, true};
const ColumnKind NUMBERS{DT_DOUBLE, true, true}, COUNTS{DT_LONG, true, true}, CODES{DT_INT, true};

// The kinds of every role some engine reads; a bond's quotes and orders are listed apart where a
// role's kind differs from the other families'.
const std::map<std::string, ColumnKind> QUOTE_KINDS{
    {"symbol", TEXT},         {"symbolSource", TEXT},     {"timestamp", TIME},     {"tradeTime", TIME},
    {"sourceType", CODE},     {"orderType", CODE},        {"price", NUMBER},       {"qty", COUNT},
    {"buyNo", ID},            {"sellNo", ID},             {"direction", CODE},     {"seqNum", ID},
    {"lastPrice", NUMBER},    {"upLimitPrice", NUMBER},   {"downLimitPrice", NUMBER},
    {"totalBidQty", COUNT},   {"totalOfferQty", COUNT},   {"bidPrice", NUMBERS},   {"bidQty", COUNTS},
    {"offerPrice", NUMBERS},  {"offerQty", COUNTS},       {"highPrice", NUMBER},   {"lowPrice", NUMBER},
    {"tradePrice", NUMBERS},  {"tradeQty", COUNTS},       {"orderBookBidPrice", NUMBERS},
    {"orderBookBidQty", COUNTS}, {"orderBookOfferPrice", NUMBERS}, {"orderBookOfferQty", COUNTS},
    {"open", NUMBER},         {"low", NUMBER},            {"high", NUMBER},        {"close", NUMBER},
    {"volume", COUNT},        {"amount", NUMBER}};
// settlType is a list per row here, one code per level, but a single code in ORDER_KINDS.
const std::map<std::string, ColumnKind> BOND_QUOTE_KINDS{
    {"bidMDEntryPx", NUMBERS}, {"bidMDEntrySize", COUNTS}, {"bidSettlType", CODES}, {"askMDEntryPx", NUMBERS},
    {"askMDEntrySize", COUNTS}, {"askSettlType", CODES},   {"tradePrice", NUMBERS}, {"tradeQty", COUNTS},
    {"settlType", CODES},       {"yield", NUMBERS},        {"bidYield", NUMBERS},   {"askYield", NUMBERS},
    {"bidParty", ANY},          {"askParty", ANY}};
const std::map<std::string, ColumnKind> ORDER_KINDS{
    {"symbol", TEXT},    {"symbolSource", TEXT}, {"timestamp", TIME},  {"orderType", CODE},
    {"price", NUMBER},   {"orderQty", COUNT},    {"direction", CODE},  {"orderId", ID},
    {"timeInForce", CODE}, {"stopPrice", NUMBER}, {"settlType", CODE}, {"bidPrice", NUMBER},
    {"bidQty", COUNT},   {"askPrice", NUMBER},   {"askQty", COUNT},    {"channel", TEXT},
    {"bidYield", NUMBER}, {"askYield", NUMBER}};

// The bond kinds are asked first, and only for quotes of data type 3. Roles they lack, such as
// symbol and timestamp, fall through to the shared quote kinds.
ColumnKind kindOf(ColumnMap map, int dataType, const std::string& role) {
    if (map == ColumnMap::QUOTES && dataType == 3 && BOND_QUOTE_KINDS.count(role)) return BOND_QUOTE_KINDS.at(role);
    const auto& kinds = map == ColumnMap::QUOTES ? QUOTE_KINDS : ORDER_KINDS;
    auto kind = kinds.find(role);
    // A role newly declared without a kind stops the test by name instead of getting a guessed
    // type.
    if (kind == kinds.end()) throw RuntimeException("no column kind for role " + role);
    return kind->second;
}

ConstantSP emptyColumn(const ColumnKind& kind, bool crypto) {
    if (kind.element == DT_ANY) return new AnyVector(0, 1);
    const bool decimal = crypto && kind.decimal;
    // The column has no rows; its type alone is what creation has to check. The scale is passed
    // only for decimals.
    VectorSP values = Util::createVector(decimal ? DT_DECIMAL128 : kind.element, 0, 1, true, decimal ? SCALE : 0);
    if (!kind.list) return values;
    // A list column is built from two vectors, the row index and the flat values, both empty here.
    return new FastArrayVector(Util::createVector(DT_INT, 0, 1), values, true);
}

// A dummy table with a column, of the role's own name, for every role the family declares under
// any setting.
TableSP dummyOf(ColumnMap map, int dataType) {
    const bool crypto = isCryptoDataType(dataType);
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    // Roles unread under the current setting get a column too. A wrong lookup of one of them
    // therefore succeeds and shows up in the comparison of sets, not as a creation error.
    for (const std::string& role : columnRolesOfEngine(map, dataType)) {
        names.push_back(role);
        columns.push_back(emptyColumn(kindOf(map, dataType, role), crypto));
    }
    return Util::createTable(names, columns);
}

// The column types follow the same configuration and exchange as the engine, since the output
// columns depend on them.
TableSP detailsOf(const Config& config, const std::string& exchange) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : typesOf(orderDetailColumns(config, exchange, false))) {
        // The size is read before the push, so the names run c0, c1, c2 and are unique.
        names.push_back("c" + std::to_string(names.size()));
        columns.push_back(Util::createVector(type, 0, 1, true, type == DT_DECIMAL128 ? SCALE : 0));
    }
    return Util::createTable(names, columns);
}

// One engine to create: its data type, exchange and the keys that change the roles it reads.
struct Example {
    int dataType;
    const char* exchange;
    std::vector<std::pair<const char*, double>> keys;
};

// Gives 23 engines: 8 with no extra keys, 4 modes of data type 1, 3 modes of data type 13 and 8
// bond combinations.
std::vector<Example> examples() {
    std::vector<Example> all{{0, "XSHE", {}},      {4, "XSHE", {}},   {5, "XSHE", {}},  {6, "equity", {}},
                             {7, "commodity", {}}, {8, "commodity", {}}, {14, "crypto", {}}, {15, "crypto", {}}};
    for (double mode : {1, 2, 3, 4}) all.push_back({1, "XSHE", {{"matchingMode", mode}}});
    for (double mode : {1, 2, 3}) all.push_back({13, "crypto", {{"matchingMode", mode}}});
    // Price or yield, yield output and exchange each change the bond roles read, so all 2 x 2 x 2
    // combinations are tried.
    for (double price : {1, 0})
        for (double yields : {1, 0})
            for (const char* exchange : {"XSHE", "CFFEX"})
                all.push_back({3, exchange, {{"bondPriceQuote", price}, {"outputYield", yields}}});
    return all;
}

std::string describe(const Example& example) {
    std::string text = "data type " + std::to_string(example.dataType) + " on " + example.exchange;
    for (const auto& [key, value] : example.keys) text += " " + std::string(key) + "=" + std::to_string(int(value));
    return text;
}

class ColumnRoleReadsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test early, so the engines made so far don't remain for
    // later tests.
    ~ColumnRoleReadsTest() override { dropAllEngines(); }
};

TEST_F(ColumnRoleReadsTest, EachFamilyLooksUpExactlyTheRolesDeclaredReadAsConfigured) {
    int created = 0;
    for (const Example& example : examples()) {
        SCOPED_TRACE(describe(example));
        Config config;
        config.dataType = example.dataType;
        ConstantSP dict = configDict({{"dataType", example.dataType}});
        for (const auto& [key, value] : example.keys) {
            // The value goes to the engine here and to config just below. A new key in examples()
            // needs its own line there, or the declared set would be worked out from the default.
            static_cast<Dictionary*>(dict.get())->set(key, new Double(value));
            const std::string name = key;
            if (name == "matchingMode") config.matchingMode = static_cast<int>(value);
            if (name == "bondPriceQuote") config.bondPriceQuote = value != 0;
            if (name == "outputYield") config.outputYield = value != 0;
        }
        // Both maps stay in named variables because their addresses tell the recorded lookups
        // apart later.
        const ConstantSP quoteMap = stringMap(), orderMap = stringMap();
        // Engines of earlier examples are still alive, so the counter gives each its own name:
        // roles1, roles2 and so on.
        std::vector<ConstantSP> args{str("roles" + std::to_string(++created)), str(example.exchange), dict,
                                     dummyOf(ColumnMap::QUOTES, example.dataType), quoteMap,
                                     dummyOf(ColumnMap::USER_ORDERS, example.dataType), orderMap,
                                     detailsOf(config, example.exchange)};
        // Copied out of the recorder, which ends with the block below. A set counts a repeated
        // lookup once, as with a bond's "yield" when it serves both as trade price and as output.
        std::map<const Dictionary*, std::set<std::string>> looked;
        {
            ColumnLookupRecorder recorder;
            // A failed creation ends the whole test, while a mismatch of roles further down lets
            // the other examples go on.
            ASSERT_EQ(errorOf([&] { createMatchEngine(nullptr, args); }), "no error");
            for (const ColumnLookupRecorder::Lookup& lookup : recorder.lookups()) looked[lookup.map].insert(lookup.role);
        }
        const std::pair<ColumnMap, const Dictionary*> maps[] = {
            {ColumnMap::QUOTES, static_cast<const Dictionary*>(quoteMap.get())},
            {ColumnMap::USER_ORDERS, static_cast<const Dictionary*>(orderMap.get())}};
        for (const auto& [map, given] : maps) {
            std::set<std::string> declared;
            for (const DeclaredColumnRole& role : declaredColumnRoles(map, example.dataType))
                if (roleReadUnder(role.readWhen, config, example.exchange)) declared.insert(role.role);
            // If nothing was looked up in this map, the index operator yields an empty set, and
            // every declared role shows as missing.
            EXPECT_EQ(looked[given], declared) << columnMapName(map);
            // Removing the two known maps leaves only lookups made in some other dictionary, which
            // the check after the loop refuses.
            looked.erase(given);
        }
        EXPECT_TRUE(looked.empty()) << "lookups in a map that is neither of the engine's";
    }
}

// The recorder keeps what is looked up while it lives, in the innermost one alive, and nothing after.
TEST(ColumnLookupRecorderTest, KeepsTheLookupsOfItsOwnLifetimeInTheInnermostRecorder) {
    const ConstantSP map = stringMap({{"price", "p"}});
    const auto* dict = static_cast<const Dictionary*>(map.get());
    const TableSP dummy = table({"p", "qty"}, {DT_DOUBLE, DT_LONG});
    const ObjectPtr<Dictionary> given(static_cast<Dictionary*>(map.get()));
    // Made before any recorder exists, so "unseen" must not turn up in outer.
    SimulatorManager::optionalColumnIndex(dummy, given, "unseen", "t");
    ColumnLookupRecorder outer;
    SimulatorManager::optionalColumnIndex(dummy, given, "price", "t");
    {
        ColumnLookupRecorder inner;
        // "qty" has no entry in the map and is found under its own name. It goes to inner alone,
        // so outer's list below lacks it.
        SimulatorManager::getColumnIndexFromDummyTable(dummy, given, "qty", "t");
        // Asserted, not expected, because element 0 is read next.
        ASSERT_EQ(inner.lookups().size(), 1u);
        EXPECT_EQ(inner.lookups()[0].role, "qty");
        EXPECT_EQ(inner.lookups()[0].map, dict);
    }
    // With inner gone, outer records again. "symbol" is neither mapped nor in the table, which
    // shows that a lookup finding nothing is recorded too.
    SimulatorManager::optionalColumnIndex(dummy, given, "symbol", "t");
    std::vector<std::string> roles;
    for (const ColumnLookupRecorder::Lookup& lookup : outer.lookups()) roles.push_back(lookup.role);
    // A mapped optional role is looked up once, through the required lookup.
    EXPECT_EQ(roles, (std::vector<std::string>{"price", "symbol"}));
}

}  // namespace
