/*
 * Reads configuration dictionaries into BacktestConfig and checks the fields, the errors and the
 * log lines that result. Most tests start from a small dictionary that is accepted, change one or
 * a few keys and read it again, so a different outcome can be traced to that change. Refusals are
 * compared as full text through outcome(), which gives "ok" when nothing is thrown. Further tests
 * watch the logger for keys that are ignored, look at the record of keys asked for, and cover the
 * context dictionary and the margin account's ordered triples. The logger's sink and the record of
 * asked keys are shared state, so the tests that use them first clear what earlier reads left
 * behind.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "backtest/BacktestConfig.h"
#include "backtest/ConfigDomains.h"
#include "hcx/Logger.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

// The base the stock cases start from, with just five keys, so that other settings show their
// defaults. A new dictionary is built on each call, which lets a case change it without touching
// the next one.
DictionarySP validStockConfig() {
    DictionarySP dict = dictionary();
    dict->set("startDate", date(2024, 1, 2));
    dict->set("endDate", date(2024, 1, 5));
    dict->set("dataType", i32(1));
    dict->set("strategyGroup", str("stock"));
    dict->set("cash", f64(1e6));
    return dict;
}

// One change to the stock configuration and what must come of it. Members left out of a case take
// their defaults, so `fromCreateBacktester` is written only where it is true.
struct ConfigCase {
    const char* name;
    std::function<void(Dictionary&)> change;
    std::string expected;                           // "ok" or the error as outcome() gives it
    // A nullptr in the table makes an empty function, which the test looks for before calling it.
    std::function<bool(const BacktestConfig&)> check;  // on success; may be empty
    bool fromCreateBacktester = false;
};

void set(Dictionary& d, const char* key, const ConstantSP& value) { d.set(key, value); }
// Stores a null under the key instead of removing it, so the reader sees a key that is present but
// empty. The difference matters: without a "depth" key the default of 10 applies, while a null
// "depth" is refused.
void erase(Dictionary& d, const char* key) { d.set(key, null()); }
// One row that passes the schema and price checks, so the cases using it turn on the dataType
// alone.
TableSP prevCloseTable() {
    TableSP t = table({"symbol", "tradeDate", "prevClose"}, {DT_SYMBOL, DT_DATE, DT_DOUBLE}, 1);
    t->getColumn(0)->setString(0, "A");
    t->getColumn(1)->setInt(0, Date(2024, 1, 2).getInt());
    t->getColumn(2)->setDouble(0, 10.5);
    return t;
}

// Built once and shared by reference; the lambdas run later, each on a new dictionary. Many cases
// sit on both sides of a rule. matchingRatio takes 0.0 and 1.0 but not 1.5, while
// orderBookMatchingRatio takes 1 but not 0. An INT is accepted where a DOUBLE is wanted, as with
// cash 100, but a LONG is not accepted for an INT such as depth.
const std::vector<ConfigCase>& configCases() {
    static const std::vector<ConfigCase> cases = {
        {"valid stock configuration", [](Dictionary&) {}, "ok",
         [](const BacktestConfig& c) {
             // These are the defaults of keys the dictionary does not hold. A matchingRatio that
             // was not given is kept as NULL_DOUBLE, which keeps it apart from a given 0.0.
             // combineQuotation is true here because frequency is 0; the cases that set a
             // frequency expect it false.
             return c.strategyGroup == Strategy::stock && c.matchingMode == 1 && c.depth == 10 && c.cash == 1e6 &&
                    c.matchingRatio == hcx::NULL_DOUBLE && c.tradeInLots && c.futuresType == "commodity" &&
                    c.combineQuotation && c.frequency == 0;
         }},
        {"missing cash", [](Dictionary& d) { erase(d, "cash"); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: cash must be a DOUBLE scalar, not an empty value (NaN, None or an "
         "infinity).", nullptr},
        {"cash as INT", [](Dictionary& d) { set(d, "cash", i32(100)); }, "ok",
         [](const BacktestConfig& c) { return c.cash == 100; }},
        {"cash zero", [](Dictionary& d) { set(d, "cash", f64(0)); },
         "[PLUGIN::BACKTEST] Initial cash must greater than zero.", nullptr},
        {"cryptocurrency reads no cash",
         [](Dictionary& d) {
             set(d, "strategyGroup", str("cryptocurrency"));
             // Both changes would be refused for a stock engine: a null cash and a text
             // commission. Getting "ok" therefore shows that neither key is read for this group,
             // and cash stays at 0.
             erase(d, "cash");
             set(d, "commission", str("wrong type"));
         },
         "ok", [](const BacktestConfig& c) { return c.strategyGroup == Strategy::cryptocurrency && c.cash == 0; }},
        {"multiAsset reads no cash", [](Dictionary& d) { set(d, "strategyGroup", str("multiAsset")); erase(d, "cash"); },
         "ok", [](const BacktestConfig& c) { return c.strategyGroup == Strategy::multiAsset; }},
        {"universal", [](Dictionary& d) { set(d, "strategyGroup", str("universal")); }, "ok",
         [](const BacktestConfig& c) {
             // "universal" is not a strategy of its own in the result: it becomes the futures
             // strategy, and futuresType tells it apart. The 0.75 is a default, since the
             // dictionary gives no maintenanceMargin.
             return c.strategyGroup == Strategy::futures && c.futuresType == "universal" && c.maintenanceMargin == 0.75;
         }},
        {"cfets_bond alias", [](Dictionary& d) { set(d, "strategyGroup", str("cfets_bond")); set(d, "dataType", i32(2)); },
         "ok", [](const BacktestConfig& c) { return c.strategyGroup == Strategy::bond && c.bondType == CFETS; }},
        {"XSHGBond", [](Dictionary& d) { set(d, "strategyGroup", str("XSHGBond")); set(d, "dataType", i32(2)); }, "ok",
         [](const BacktestConfig& c) { return c.strategyGroup == Strategy::bond && c.bondType == XSHG; }},
        {"capitalised group", [](Dictionary& d) { set(d, "strategyGroup", str("Stock")); },
         "[PLUGIN::BACKTEST] Invalid config: can't recognize strategyGroup Stock. The strategyGroup is one of: stock, "
         "futures, universal, option, securityCreditAccount, cryptocurrency, CFETSBond, XSHGBond, multiAsset.",
         nullptr},
        {"strategyGroup as INT", [](Dictionary& d) { set(d, "strategyGroup", i32(0)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: strategyGroup must be a STRING scalar.", nullptr},
        {"dataType 7", [](Dictionary& d) { set(d, "dataType", i32(7)); },
         "checkDataTypeInvalid: [PLUGIN::BACKTEST] Invalid config: dataType must from 0 to 6.", nullptr},
        {"dataType negative", [](Dictionary& d) { set(d, "dataType", i32(-1)); },
         "checkDataTypeInvalid: [PLUGIN::BACKTEST] Invalid config: dataType must from 0 to 6.", nullptr},
        {"matchingMode 2 with snapshots", [](Dictionary& d) { set(d, "matchingMode", i32(2)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: matchingMode must be 1 or 3 on snapshots (dataType 1 or 2), not 2.", nullptr},
        {"matchingMode 2 with bars", [](Dictionary& d) { set(d, "matchingMode", i32(2)); set(d, "dataType", i32(3)); },
         "ok", nullptr},
        {"matchingMode 4 with bars", [](Dictionary& d) { set(d, "matchingMode", i32(4)); set(d, "dataType", i32(3)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: matchingMode must be 1, 2 or 3 on bars (dataType 3 or 4), not 4.", nullptr},
        // The simulator's stock tick engine has no mode 2: taken, it would change nothing.
        {"matchingMode 2 on ticks for stock", [](Dictionary& d) { set(d, "matchingMode", i32(2)); set(d, "dataType", i32(5)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: matchingMode must be 1 or 3 on tick data (dataType 0, 5 or 6), not 2.", nullptr},
        {"matchingMode 4 on ticks for stock", [](Dictionary& d) { set(d, "matchingMode", i32(4)); set(d, "dataType", i32(0)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: matchingMode must be 1 or 3 on tick data (dataType 0, 5 or 6), not 4.", nullptr},
        {"matchingMode 4 on snapshots for crypto",
         [](Dictionary& d) {
             set(d, "matchingMode", i32(4));
             set(d, "strategyGroup", str("cryptocurrency"));
         },
         "ok", nullptr},
        {"tick data for crypto",
         [](Dictionary& d) {
             set(d, "dataType", i32(0));
             set(d, "strategyGroup", str("cryptocurrency"));
         },
         "checkDataTypeInvalid: [PLUGIN::BACKTEST] Invalid config: dataType must be 1, 2, 3 or 4 in cryptocurrency "
         "backtest.",
         nullptr},
        {"msgAsTable for bonds",
         [](Dictionary& d) {
             set(d, "strategyGroup", str("CFETSBond"));
             set(d, "dataType", i32(2));
             set(d, "msgAsTable", flag(true));
         },
         "[PLUGIN::BACKTEST] StrategyGroup CCFX_bond only support msgAsTable is false.", nullptr},
        {"enableAlgoOrder for bonds",
         [](Dictionary& d) {
             set(d, "strategyGroup", str("CFETSBond"));
             set(d, "dataType", i32(2));
             set(d, "enableAlgoOrder", flag(true));
         },
         "[PLUGIN::BACKTEST] Invalid config: only support enableAlgoOrder in stock, futures, and option type.", nullptr},
        {"matchingRatio 1.5", [](Dictionary& d) { set(d, "matchingRatio", f64(1.5)); },
         "checkMatchingRatioInvalid: [PLUGIN::BACKTEST] Invalid config: matchingRatio must not larger than 1 or less than 0, not 1.5.",
         nullptr},
        {"matchingRatio 0.0", [](Dictionary& d) { set(d, "matchingRatio", f64(0.0)); }, "ok",
         [](const BacktestConfig& c) { return c.matchingRatio == 0.0; }},
        {"matchingRatio 1.0", [](Dictionary& d) { set(d, "matchingRatio", f64(1.0)); }, "ok",
         [](const BacktestConfig& c) { return c.matchingRatio == 1.0; }},
        {"matchingRatio as INT", [](Dictionary& d) { set(d, "matchingRatio", i32(1)); }, "ok",
         [](const BacktestConfig& c) { return c.matchingRatio == 1.0; }},
        {"matchingRatio as text", [](Dictionary& d) { set(d, "matchingRatio", str("1")); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: matchingRatio must be a DOUBLE scalar.", nullptr},
        {"orderBookMatchingRatio 7", [](Dictionary& d) { set(d, "orderBookMatchingRatio", f64(7)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: orderBookMatchingRatio must be a finite number above 0 and of "
         "at most 1, not 7.",
         nullptr},
        {"orderBookMatchingRatio 0", [](Dictionary& d) { set(d, "orderBookMatchingRatio", f64(0)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: orderBookMatchingRatio must be a finite number above 0 and of "
         "at most 1, not 0.",
         nullptr},
        {"orderBookMatchingRatio 1", [](Dictionary& d) { set(d, "orderBookMatchingRatio", i32(1)); }, "ok",
         [](const BacktestConfig& c) { return c.orderBookMatchingRatio == 1.0; }},
        {"orderBookMatchingRatio negative", [](Dictionary& d) { set(d, "orderBookMatchingRatio", f64(-0.1)); },
         "checkOrderBookMatchingRatioInvalid: [PLUGIN::BACKTEST] Invalid config: orderBookMatchingRatio must not less than 0",
         nullptr},
        {"depth as LONG", [](Dictionary& d) { set(d, "depth", i64(5)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: depth must be an INT scalar.", nullptr},
        {"frequency as LONG", [](Dictionary& d) { set(d, "frequency", i64(5)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: frequency must be an INT scalar.", nullptr},
        {"no depth", [](Dictionary&) {}, "ok", [](const BacktestConfig& c) { return c.depth == 10; }},
        {"null depth", [](Dictionary& d) { erase(d, "depth"); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: depth must be a whole number from 0 to 1024, not null (NaN, None or an infinity).", nullptr},
        {"depth beyond the simulator's", [](Dictionary& d) { set(d, "depth", i32(1025)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: depth must be a whole number from 0 to 1024, not 1025.", nullptr},
        {"latency below -1", [](Dictionary& d) { set(d, "latency", i32(-2)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: latency must be a whole number from -1 to 2147483647, not -2.",
         nullptr},
        {"null commission (NaN or None)", [](Dictionary& d) { set(d, "commission", f64(hcx::NULL_DOUBLE)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: commission must be a finite number from 0 to 1, not null (NaN, None or an infinity).",
         nullptr},
        {"negative commission", [](Dictionary& d) { set(d, "commission", f64(-0.01)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: commission must be a finite number from 0 to 1, not -0.01.",
         nullptr},
        {"tax above 1", [](Dictionary& d) { set(d, "tax", f64(2)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: tax must be a finite number from 0 to 1, not 2.", nullptr},
        {"infinite cash (the engine's null)", [](Dictionary& d) { set(d, "cash", f64(INFINITY)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: cash must be a DOUBLE scalar, not an empty value (NaN, None or an "
         "infinity).", nullptr},
        {"end before start", [](Dictionary& d) { set(d, "endDate", date(2024, 1, 1)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: endDate must be startDate (2024.01.02) or later, not "
         "2024.01.01.",
         nullptr},
        {"one day", [](Dictionary& d) { set(d, "endDate", date(2024, 1, 2)); }, "ok", nullptr},
        {"empty futuresType for futures",
         [](Dictionary& d) { set(d, "strategyGroup", str("futures")); set(d, "futuresType", str("")); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: futuresType must be one of \"commodity\", \"equity\", "
         "\"universal\", not \"\".",
         nullptr},
        {"futuresType of a stock engine is not read",
         [](Dictionary& d) { set(d, "futuresType", str("")); }, "ok", nullptr},
        {"futures data type outside the group's",
         [](Dictionary& d) { set(d, "strategyGroup", str("futures")); set(d, "dataType", i32(7)); },
         "checkDataTypeInvalid: [PLUGIN::BACKTEST] Invalid data type for futures or option engine.", nullptr},
        {"credit data type outside 0 to 6",
         [](Dictionary& d) { set(d, "strategyGroup", str("securityCreditAccount")); set(d, "dataType", i32(9)); },
         "checkDataTypeInvalid: [PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4.",
         nullptr},
        {"frequency set: ticks not combined", [](Dictionary& d) { set(d, "frequency", i32(3000)); }, "ok",
         [](const BacktestConfig& c) { return c.frequency == 3000 && !c.combineQuotation; }},
        {"tick orders and trades without frequency: combined stream", [](Dictionary& d) { set(d, "dataType", i32(0)); },
         "ok", [](const BacktestConfig& c) { return c.dataType == 0 && c.frequency == 0 && c.combineQuotation; }},
        {"tick orders and trades with frequency: not combined",
         [](Dictionary& d) { set(d, "dataType", i32(0)); set(d, "frequency", i32(60000)); }, "ok",
         [](const BacktestConfig& c) { return c.frequency == 60000 && !c.combineQuotation; }},
        {"startDate as INT", [](Dictionary& d) { set(d, "startDate", i32(19000)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: startDate must be a DATE scalar.", nullptr},
        {"commission as INT", [](Dictionary& d) { set(d, "commission", i32(0)); }, "ok",
         [](const BacktestConfig& c) { return c.commission == 0; }},
        {"outputQueuePosition with enableAlgoOrder",
         [](Dictionary& d) { set(d, "outputQueuePosition", i32(1)); set(d, "enableAlgoOrder", flag(true)); },
         "[PLUGIN::BACKTEST] Not support outputQueuePosition when enableAlgoOrder is true yet. ", nullptr},
        {"minimum fee outside stock",
         [](Dictionary& d) { set(d, "strategyGroup", str("futures")); set(d, "enableMinimumPerTransactionFee", flag(true)); },
         "getBacktestConfig: [PLUGIN::BACKTEST] Invalid config: only stock support enableMinimumPerTransactionFee.", nullptr},
        {"prevClosePrice with dataType 1", [](Dictionary& d) { set(d, "prevClosePrice", prevCloseTable()); },
         "[PLUGIN::BACKTEST] Invalid config: prevClosePrice must be set in dataType 0.", nullptr},
        {"prevClosePrice with dataType 5",
         [](Dictionary& d) { set(d, "prevClosePrice", prevCloseTable()); set(d, "dataType", i32(5)); set(d, "frequency", i32(1000)); },
         "ok", [](const BacktestConfig& c) { return !c.prevClosePrice.isNull() && c.prevClosePrice->size() == 1; }},
        {"prevClosePrice not a table", [](Dictionary& d) { set(d, "prevClosePrice", f64(1)); },
         "getBacktestConfig: [PLUGIN::BACKTEST] Invalid config: prevClosePrice must be a table.", nullptr},
        {"stockDividend not a table", [](Dictionary& d) { set(d, "stockDividend", str("x")); },
         "getBacktestConfig: [PLUGIN::BACKTEST] Invalid config: stockDividend must be a table.", nullptr},
        {"createBacktester forces msgAsTable false", [](Dictionary& d) { set(d, "msgAsTable", flag(true)); }, "ok",
         [](const BacktestConfig& c) { return !c.msgAsTable && c.fromCreateBacktester && c.context->size() == 0; }, true},
        {"createBacktester context with INT keys",
         [](Dictionary& d) { set(d, "context", dictionary(DT_INT, DT_ANY)); },
         "[PLUGIN::BACKTEST] Invalid context type, must be a dictionary with string -> any type.", nullptr, true},
        {"createBacktester context not a dictionary", [](Dictionary& d) { set(d, "context", i32(1)); },
         "[PLUGIN::BACKTEST] Invalid context type, must be a dictionary with string -> any type.", nullptr, true},
        {"createBacktester context of one value type",
         [](Dictionary& d) {
             // A dictionary whose values are all DOUBLE. It has string keys, so it is accepted,
             // unlike the one with INT keys above.
             DictionarySP numbers = dictionary(DT_STRING, DT_DOUBLE);
             numbers->set("lots", f64(2));
             set(d, "context", numbers);
         },
         "ok",
         [](const BacktestConfig& c) {
             // The stored context must have values of type ANY, so that entries of other types can
             // be added later, and must still hold the 2 given under "lots".
             return c.context->getType() == DT_ANY && c.context->getMember("lots")->getDouble() == 2;
         },
         true},
    };
    return cases;
}

// Runs the whole table. A new dictionary and a new configuration for each case keep one case's
// change or half-read state from reaching the next. SCOPED_TRACE puts the case's name into a
// failure message, which matters because all cases fail on the same few lines.
TEST(BacktestConfig, DeltasAgainstOneValidStockConfiguration) {
    for (const ConfigCase& c : configCases()) {
        SCOPED_TRACE(c.name);
        DictionarySP dict = validStockConfig();
        // The change is made before the read and may touch several keys; where a case changes the
        // strategy group, the other base keys stay in place.
        c.change(*dict);
        BacktestConfig config;
        EXPECT_EQ(outcome([&] { config.getBacktestConfig(dict, c.fromCreateBacktester, false); }), c.expected);
        // After an expected refusal the configuration may be only partly filled, so its fields are
        // looked at only in cases that should succeed.
        if (c.expected == "ok" && c.check) {
            EXPECT_TRUE(c.check(config));
        }
    }
}

// Sink function for the logger. The untyped pointer is the vector handed to setSink along with it.
// The string is built from pointer and length, so the line does not have to end in a zero byte.
void collectLine(void* lines, const char* line, std::size_t length) {
    static_cast<std::vector<std::string>*>(lines)->emplace_back(line, length);
}

// The log lines written while a configuration is read.
std::vector<std::string> linesLoggedReading(const DictionarySP& dict, std::string& outcomeText) {
    std::vector<std::string> lines;
    // Delivers lines still waiting from earlier work before the sink is in place, so they are not
    // counted as belonging to this read.
    hcx::Logger::flush();
    hcx::Logger::setSink(&collectLine, &lines);
    BacktestConfig config;
    // outcome() turns a refusal into text, so the lines after it run in that case too and the sink
    // is taken down again.
    outcomeText = outcome([&] { config.getBacktestConfig(dict, false, false); });
    // The second flush brings in the lines this read produced; without it, some could still be
    // waiting when the sink is removed.
    hcx::Logger::flush();
    // The sink points to the local vector, so it has to be removed before the function returns and
    // that vector goes out of scope.
    hcx::Logger::setSink(nullptr, nullptr);
    return lines;
}

// The keys named by the log lines "<head><key><tail>", sorted.
std::vector<std::string> keysNamed(const std::vector<std::string>& lines, const std::string& head,
                                   const std::string& tail) {
    std::vector<std::string> named;
    for (const std::string& line : lines) {
        // Cuts out the text between head and tail: "[PLUGIN::BACKTEST] Unknown config key
        // comission is ignored." gives "comission". A line lacking either part is passed over, so
        // lines of another kind do not disturb the result. rfind takes the last occurrence of the
        // tail, as it closes the line.
        const auto at = line.find(head);
        const auto end = line.rfind(tail);
        if (at != std::string::npos && end != std::string::npos) {
            named.push_back(line.substr(at + head.size(), end - at - head.size()));
        }
    }
    // Makes the result independent of the order of logging. Expected lists must therefore be
    // sorted as well, by byte value, which puts "Cash" before "latencyMs".
    std::sort(named.begin(), named.end());
    return named;
}

// A key that is not recognised does not stop the run, but it must be named in the log. Keys are
// case-sensitive: "Cash" is unknown although "cash" is read. Keys of another group get a different
// line, so a user can tell a typo from a setting that has no effect on this engine.
TEST(BacktestConfig, KeysNoEngineReadsAreLoggedAndTheRunGoesOn) {
    struct Case {
        const char* name;
        std::function<void(Dictionary&)> change;
        // Kept apart from the log expectations because both are checked in each case: a read can
        // log a key and still be refused.
        std::string expected;  // the outcome of reading
        std::vector<std::string> unknown;
        std::vector<std::string> unreadByStock{};  // keys of other groups: known, said as not read here
    };
    const std::vector<Case> cases = {
        {"every key known", [](Dictionary& d) { set(d, "commission", f64(0.001)); }, "ok", {}},
        {"a typo", [](Dictionary& d) { set(d, "comission", f64(0.001)); }, "ok", {"comission"}},
        {"two, and the keys of other groups are known but not read here",
         [](Dictionary& d) {
             set(d, "Cash", f64(1));
             set(d, "fundingRate", f64(1));
             set(d, "lineOfCredit", f64(1));
             set(d, "latencyMs", i32(1));
         },
         "ok", {"Cash", "latencyMs"}, {"fundingRate", "lineOfCredit"}},
        {"before a refusal the typo explains",
         [](Dictionary& d) {
             // The real cash is null and the misspelt "cahs" holds the value. The read is refused
             // over cash, yet the line about "cahs" must be there, so unknown keys have to be
             // logged before the refusal is thrown.
             erase(d, "cash");
             set(d, "cahs", f64(1));
         },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: cash must be a DOUBLE scalar, not an empty value (NaN, None or "
         "an infinity).", {"cahs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictionarySP dict = validStockConfig();
        c.change(*dict);
        std::string outcomeText;
        const std::vector<std::string> lines = linesLoggedReading(dict, outcomeText);
        EXPECT_EQ(outcomeText, c.expected);
        EXPECT_EQ(keysNamed(lines, "[PLUGIN::BACKTEST] Unknown config key ", " is ignored."), c.unknown);
        // The two searches do not overlap. "Config key " with a capital C does not occur in the
        // "Unknown config key" lines, and the head of the first search does not occur in these.
        EXPECT_EQ(keysNamed(lines, "[PLUGIN::BACKTEST] Config key ", " is not read by the stock engine and is ignored."),
                  c.unreadByStock);
        // The total has to match as well, so a line of any other kind written during the read, or
        // a key logged twice, fails the case.
        EXPECT_EQ(lines.size(), c.unknown.size() + c.unreadByStock.size());
    }
}

// An engine cannot act on a key its group does not declare, given or not, and every key it asks
// for is recorded under the group the configuration names.
TEST(BacktestConfig, GivenAnswersOnlyTheGroupsDeclaredKeysAndRecordsEachAsked) {
    DictionarySP dict = validStockConfig();
    set(*dict, "fundingRate", f64(1));
    set(*dict, "commission", f64(0.001));
    // The result is dropped on purpose: the call clears what earlier reads recorded, so that the
    // one below returns the keys asked for in this test.
    takeConfigKeysAsked();
    BacktestConfig config;
    config.getBacktestConfig(dict, false, false);
    // The dictionary does hold fundingRate, but the stock group does not declare it, so given()
    // answers null as if it were absent. commission is declared and given, and comes through.
    EXPECT_TRUE(config.given("fundingRate").isNull());
    EXPECT_FALSE(config.given("commission").isNull());
    EXPECT_TRUE(config.given("tax").isNull());  // declared, absent
    const auto asked = takeConfigKeysAsked();
    // An ASSERT and not an EXPECT, because at() on the next line would throw if the group had no
    // entry.
    ASSERT_EQ(asked.count(Strategy::stock), 1u);
    const std::set<std::string>& keys = asked.at(Strategy::stock);
    EXPECT_EQ(keys.count("startDate"), 1u);  // asked before the group was known, recorded after
    EXPECT_EQ(keys.count("fundingRate"), 1u);  // asked above: the test suite's check names it
    // Apart from the one key asked for by this test itself, everything the reader asked for must
    // be declared for stock. Code that starts to read a new key without declaring it for the group
    // fails here, with the key's name in the message.
    for (const std::string& key : keys) {
        if (key != "fundingRate") EXPECT_TRUE(isDeclaredFor(key, Strategy::stock)) << key;
    }
}

// Here the flag for createBacktester is true, as in the context cases of the table. The dictionary
// given there with DOUBLE values had to end up with type ANY; this one must be kept as it is.
TEST(BacktestConfig, GivenContextIsStoredNotCopied) {
    DictionarySP dict = validStockConfig();
    DictionarySP context = dictionary();
    dict->set("context", context);
    BacktestConfig config;
    config.getBacktestConfig(dict, true, true);
    // Compares addresses: the configuration and the caller share one dictionary, so what is
    // written to the context on one side is seen on the other.
    EXPECT_EQ(config.context.get(), context.get());
    // The third argument of getBacktestConfig ends up in this field; the other tests pass false.
    EXPECT_TRUE(config.jit);
}

// The stock base with the group changed and the credit keys added. Its dataType 1 is among those
// the margin engine supports. The three maintenanceMargin values are the caution, margin and
// bottom lines, in falling order as the checks require.
DictionarySP validMarginConfig() {
    DictionarySP dict = validStockConfig();
    dict->set("strategyGroup", str("securityCreditAccount"));
    dict->set("lineOfCredit", f64(1e5));
    dict->set("marginTradingInterestRate", f64(0.08));
    dict->set("secuLendingInterestRate", f64(0.1));
    dict->set("maintenanceMargin", doubles({1.5, 1.3, 1.1}));
    return dict;
}

// Covers the credit keys: first the sign of the numbers, then the shape of the vectors, then the
// order within them. The negative lines -1.1, -1.3, -1.5 do fall in order, so only the sign check
// can refuse them.
TEST(BacktestConfig, CreditAccountKeys) {
    struct Case {
        const char* name;
        std::function<void(Dictionary&)> change;
        std::string expected;
    };
    // The concentration messages count positions after the vector is reversed. {0.3, 0.4, 0.5}
    // becomes 0.5, 0.4, 0.3, where the third value is below the second. {0.5, 0.3, 0.4} becomes
    // 0.4, 0.3, 0.5, where the second is below the first. The first example breaks both rules and
    // reports the third value, so that pair is compared first. Equal neighbours pass, as the case
    // with three lines of 1.3 shows.
    const std::vector<Case> cases = {
        {"valid", [](Dictionary&) {}, "ok"},
        {"rate as INT", [](Dictionary& d) { d.set("lineOfCredit", i32(1)); }, "ok"},
        {"negative line of credit", [](Dictionary& d) { d.set("lineOfCredit", f64(-1)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: lineOfCredit must be a finite number of at least 0, not -1."},
        {"negative interest", [](Dictionary& d) { d.set("marginTradingInterestRate", f64(-0.05)); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: marginTradingInterestRate must be a finite number of at least "
         "0, not -0.05."},
        {"negative lines", [](Dictionary& d) { d.set("maintenanceMargin", doubles({-1.1, -1.3, -1.5})); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: maintenanceMargin must be a vector of three finite numbers of "
         "at least 0, not a vector holding -1.1."},
        {"negative concentration", [](Dictionary& d) { d.set("longConcentration", doubles({0.5, 0.4, -0.3})); },
         "setConfig: [PLUGIN::BACKTEST] Invalid config: longConcentration must be a vector of three finite numbers of "
         "at least 0, not a vector holding -0.3."},
        {"maintenanceMargin scalar", [](Dictionary& d) { d.set("maintenanceMargin", f64(1)); },
         "getMarginTradingConfig: [PLUGIN::BACKTEST] Invalid config: maintenanceMargin must be a double vector."},
        {"maintenanceMargin of two", [](Dictionary& d) { d.set("maintenanceMargin", doubles({1.5, 1.3})); },
         "[PLUGIN::BACKTEST] Invalid config: maintenanceMargin should be a double vector with 3 elements."},
        {"margin line above caution line", [](Dictionary& d) { d.set("maintenanceMargin", doubles({1.3, 1.5, 1.1})); },
         "[PLUGIN::BACKTEST] The caution line of marginCallRatio can't less than the margin line."},
        {"bottom line above margin line", [](Dictionary& d) { d.set("maintenanceMargin", doubles({1.5, 1.1, 1.3})); },
         "[PLUGIN::BACKTEST] The margin line of marginCallRatio can't less than the bottom line."},
        {"equal lines", [](Dictionary& d) { d.set("maintenanceMargin", doubles({1.3, 1.3, 1.3})); }, "ok"},
        {"increasing longConcentration", [](Dictionary& d) { d.set("longConcentration", doubles({0.3, 0.4, 0.5})); },
         "[PLUGIN::BACKTEST] The third value of longConcentration can't less than the second value."},
        {"last element too large", [](Dictionary& d) { d.set("shortConcentration", doubles({0.5, 0.3, 0.4})); },
         "[PLUGIN::BACKTEST] The second value of shortConcentration can't less than the first value."},
        {"shortConcentration of INT", [](Dictionary& d) { d.set("shortConcentration", i32(1)); },
         "getMarginTradingConfig: [PLUGIN::BACKTEST] Invalid config: shortConcentration must be a double vector."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictionarySP dict = validMarginConfig();
        c.change(*dict);
        BacktestConfig config;
        // Neither created by createBacktester nor jit, so the plain reading path is tested.
        EXPECT_EQ(outcome([&] { config.getBacktestConfig(dict, false, false); }), c.expected);
    }
}

// Users give concentrations from high to low and the configuration holds them from low to high, so
// code that indexes the stored array must count from the smallest value.
TEST(BacktestConfig, ConcentrationsAreStoredReversed) {
    DictionarySP dict = validMarginConfig();
    dict->set("longConcentration", doubles({0.5, 0.4, 0.3}));
    BacktestConfig config;
    config.getBacktestConfig(dict, false, false);
    EXPECT_TRUE(config.hasLongConcentration);
    // Only the long vector was given. The flags tell a vector that was set from one left out, so
    // the short array should not be read without looking at its flag.
    EXPECT_FALSE(config.hasShortConcentration);
    EXPECT_EQ(config.longConcentration[0], 0.3);
    EXPECT_EQ(config.longConcentration[1], 0.4);
    EXPECT_EQ(config.longConcentration[2], 0.5);
    // The margin lines are not reversed: index 0 is still the caution line of 1.5 and index 2 the
    // bottom line of 1.1. The two kinds of triple therefore run in opposite directions.
    EXPECT_EQ(config.marginCallRatio[0], 1.5);
    EXPECT_EQ(config.marginCallRatio[2], 1.1);
}

}  // namespace
