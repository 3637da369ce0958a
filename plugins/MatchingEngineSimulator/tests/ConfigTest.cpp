// Reading the configuration dictionary and the extra options, and the mode mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "SimulatorTestSupport.h"
#include "mes/ConfigDomains.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"
#include "mes/TradingRules.h"

using namespace mestest;

TEST(Config, DefaultsAndKeys) {
    Config config;
    SimulatorManager::getConfigFromArgument(
        configDict({{"dataType", 1}, {"latency", -1}, {"depth", 5}, {"outputOrderBook", 1}, {"outputTimeInfo", 1},
                    {"registerByName", 0}, {"outputQueuePosition", 2}, {"outputYield", 0}, {"bondPriceQuote", 0},
                    {"unknownKey", 7}}),
        config);
    EXPECT_EQ(config.dataType, 1);
    EXPECT_EQ(config.latency, UNLIMITED_LATENCY);
    EXPECT_EQ(config.depth, 5);
    EXPECT_TRUE(config.outputOrderBook);
    EXPECT_TRUE(config.outputTimeInfo);
    EXPECT_FALSE(config.registerByName);
    EXPECT_EQ(config.outputQueuePosition, 2);
    EXPECT_FALSE(config.outputYield);
    EXPECT_FALSE(config.bondPriceQuote);
    EXPECT_EQ(config.matchingMode, 1);
    EXPECT_TRUE(config.outputAcknowledgement);

    // Lenient about the shape: later checks report it.
    Config untouched;
    SimulatorManager::getConfigFromArgument(new Int(3), untouched);
    EXPECT_EQ(untouched.depth, 10);
}

// The no-latency -1 is held apart from every latency given: the largest is a delay like the others,
// not "no latency" (an order would then meet the quote it was sent at, and a bar engine take it).
TEST(Config, TheLargestLatencyIsADelay) {
    Config config;
    SimulatorManager::getConfigFromArgument(configDict({{"dataType", 1}, {"latency", 2147483647}}), config);
    EXPECT_EQ(config.latency, 2147483647);
    EXPECT_NE(config.latency, UNLIMITED_LATENCY);
    EXPECT_FALSE(TradingRules::isNoLatency(config.latency));
    EXPECT_EQ(TradingRules::effectiveTime(1000, config.latency), 1000 + 2147483647LL);

    EngineArgument arg;
    arg.config = config;
    EXPECT_NO_THROW(getExtraConfig(arg, configDict({{"mutualTrigger", 1}})));
}

TEST(Config, ExtraOptions) {
    EngineArgument arg;
    ExtraType::MESExtraConfig extra = getExtraConfig(arg, configDict({{"outputSeqNum", 1}, {"mutualTrigger", 1},
                                                                      {"immediateOrderConfirmation", 1}}));
    EXPECT_TRUE(extra.outputSeqNum);
    EXPECT_TRUE(extra.mutualTrigger);
    EXPECT_TRUE(extra.immediateOrderConfirmation);
    EXPECT_EQ(extra.seqNum, 1);

    arg.config.latency = UNLIMITED_LATENCY;
    EXPECT_NO_THROW(getExtraConfig(arg, configDict({{"mutualTrigger", 0}})));
    EXPECT_THROW(getExtraConfig(arg, configDict({{"mutualTrigger", 1}})), IllegalArgumentException);
    arg.config.dataType = 3;
    EXPECT_NO_THROW(getExtraConfig(arg, configDict({{"immediateOrderConfirmation", 1}})));
    arg.config.dataType = 6;
    EXPECT_THROW(getExtraConfig(arg, configDict({{"immediateOrderConfirmation", 0}})), RuntimeException);
}

TEST(Config, ModeTwoIsHeldAsSixExceptForStockSnapshots) {
    struct Case {
        int dataType, mode, converted;
    } cases[] = {{1, 2, 2}, {0, 2, 6}, {13, 2, 6}, {0, 4, 4}, {0, 6, 6}};
    for (const Case& c : cases) {
        Config config;
        config.dataType = c.dataType;
        config.matchingMode = c.mode;
        convertConfig(config);
        EXPECT_EQ(config.matchingMode, c.converted) << c.dataType << "/" << c.mode;
        revertConfig(config);
        EXPECT_EQ(config.matchingMode, c.mode == 6 && c.dataType != 1 ? 2 : c.mode);
    }
}

namespace {
void collect(void* context, const char* line, std::size_t length) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
}
}  // namespace

TEST(SimulatorLog, LevelIsTakenWhenTheModuleLoads) {
    EXPECT_EQ(PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL, 1);
    std::vector<std::string> lines;
    Logger::setSink(&collect, &lines);
    log_inst.setLevel(0);  // lowering the engine's level later turns on no simulator debug line
    mesLog<severity_type::debug>("hidden", "");
    mesLog<severity_type::info>("shown", " detail");
    Logger::flush();
    Logger::setSink(nullptr, nullptr);
    log_inst.setLevel(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" <INFO> : [PluginMatchingEngineSimulator] [PLUGIN::MatchingEngineSimulator]: shown detail"),
              std::string::npos)
        << lines[0];
}

namespace {
// The keys named by "Unknown config key ... is ignored." lines while an engine is created, and the
// creation's error ("" when it succeeded).
std::vector<std::string> unknownKeysLogged(std::vector<ConstantSP> args, std::string& error) {
    std::vector<std::string> lines;
    Logger::setSink(&collect, &lines);
    error.clear();
    try {
        create(args);
    } catch (const std::exception& e) {
        error = e.what();
    }
    Logger::flush();
    Logger::setSink(nullptr, nullptr);
    std::vector<std::string> named;
    const std::string head = "[PLUGIN::MatchingEngineSimulator]: Unknown config key ";
    for (const std::string& line : lines) {
        const auto at = line.find(head);
        const auto end = line.rfind(" is ignored.");
        if (at != std::string::npos && end != std::string::npos)
            named.push_back(line.substr(at + head.size(), end - at - head.size()));
    }
    return named;
}
}  // namespace

// A misspelt key is named when the engine is created, before the error it leads to; the keys the
// engines read, the backtest's among them, are not.
TEST(Config, UnknownKeysAreNamedAtCreation) {
    FakeFamily family;
    TableSP snapshotDummy = table({"symbol", "timestamp", "lastPrice"}, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE});
    struct Case {
        const char* name;
        ConstantSP config;
        TableSP quoteDummy;
        std::vector<std::string> named;
        const char* error;
    } cases[] = {
        {"a misspelt data type", configDict({{"dataTyp", 1}}), snapshotDummy, {"dataTyp"},
         "Can't find column sourceType in tick quote table"},
        {"two unknown keys", configDict({{"dataType", 0}, {"Latency", 5}, {"mutualTriger", 1}}), tickQuoteDummy(),
         {"Latency", "mutualTriger"}, ""},
        {"every key an engine reads",
         configDict({{"dataType", 0}, {"latency", 0}, {"orderBookMatchingRatio", 1}, {"matchingRatio", 1}, {"depth", 10},
                     {"outputInterval", 1000}, {"outputOrderBook", 0}, {"outputComposite", 0}, {"outputTimeInfo", 0},
                     {"matchingMode", 1}, {"registerByName", 0}, {"outputAcknowledgement", 1}, {"outputQueuePosition", 0},
                     {"outputRejectDetails", 0}, {"outputYield", 1}, {"outputOrderTradeFlag", 0}, {"outputUserOrderId", 0},
                     {"bondPriceQuote", 1}, {"outputSeqNum", 0}, {"mutualTrigger", 0}, {"immediateOrderConfirmation", 0},
                     {"immediateCancel", 0}, {"tradeInLots", 1}, {"detectionInList", 0}}),
         tickQuoteDummy(), {}, ""},
    };
    int engines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConstantSP> args = tickArgs("keys" + std::to_string(engines++), c.config);
        args[3] = c.quoteDummy;
        std::string error;
        std::vector<std::string> named = unknownKeysLogged(args, error);
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, c.named);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (c.error[0] == '\0') {
            EXPECT_EQ(error, "");
        }
    }
}

// The guide's key table shows each key's default from the domain table: it must be what an engine
// created without the key runs with.
TEST(Config, DomainTableDefaultsAreTheReadersDefaults) {
    Config config;
    SimulatorManager::getConfigFromArgument(configDict({}), config);
    const ExtraType::MESExtraConfig extra;
    const ExtraType::XBondExtraConfig bond;
    const std::map<std::string, double> readers{
        {"dataType", config.dataType}, {"latency", config.latency}, {"matchingMode", config.matchingMode},
        {"orderBookMatchingRatio", config.orderBookMatchingRatio}, {"matchingRatio", config.matchingRatio},
        {"depth", config.depth}, {"outputInterval", static_cast<double>(config.outputInterval)},
        {"outputQueuePosition", config.outputQueuePosition}, {"outputOrderBook", config.outputOrderBook},
        {"outputComposite", config.outputComposite}, {"outputTimeInfo", config.outputTimeInfo},
        {"registerByName", config.registerByName}, {"outputAcknowledgement", config.outputAcknowledgement},
        {"outputRejectDetails", config.outputRejectDetails}, {"outputYield", config.outputYield},
        {"outputOrderTradeFlag", config.outputOrderTradeFlag}, {"outputUserOrderId", config.outputUserOrderId},
        {"bondPriceQuote", config.bondPriceQuote}, {"outputSeqNum", extra.outputSeqNum},
        {"mutualTrigger", extra.mutualTrigger}, {"immediateOrderConfirmation", extra.immediateOrderConfirmation},
        {"immediateCancel", bond.immediateCancel}, {"tradeInLots", bond.tradeInLots},
        // taken and acted on by no engine: what an engine does without it is what it does with it
        {"detectionInList", 0}};
    for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
        if (domain.fallback == nullptr) continue;
        auto reader = readers.find(domain.key);
        ASSERT_NE(reader, readers.end()) << domain.key << " is listed but has no reader default here";
        EXPECT_EQ(std::stod(domain.fallback), reader->second) << domain.key;
    }
}

// The keys read are the keys declared: the engine library's readers are a table of its own, and
// the plugin reads through declaredConfigValue, which refuses a key the table lacks and records
// the keys it was asked. A reader added for a key the table lacks fails here.
TEST(Config, EveryKeyReadIsDeclared) {
    for (const std::string& key : SimulatorManager::configKeysRead()) {
        EXPECT_NE(declaredSimulatorKey(key), nullptr) << key << " is read but not declared";
    }
    const ConstantSP config = configDict({{"outputSeqNum", 1}});
    const auto& dict = static_cast<const Dictionary&>(*config);
    EXPECT_EQ(errorOf([&] { declaredConfigValue(dict, "detectionInLst"); }),
              "The simulator reads config key detectionInLst, which its key table does not declare.");
    takeAskedSimulatorKeys();  // starts the recording
    EXPECT_TRUE(declaredConfigValue(dict, "outputSeqNum"));
    EXPECT_FALSE(declaredConfigValue(dict, "mutualTrigger")) << "absent reads as null";
    EXPECT_EQ(takeAskedSimulatorKeys(), (std::vector<std::string>{"outputSeqNum", "mutualTrigger"}));
    EXPECT_TRUE(takeAskedSimulatorKeys().empty()) << "taking forgets";
}

// Every declared key some engine acts in has a reader: the engine library's, or one the plugin's
// creation asks (the extra options here; the bond options in the bond engine's tests).
TEST(Config, EveryDeclaredKeyIsRead) {
    const std::vector<std::string> library = SimulatorManager::configKeysRead();
    takeAskedSimulatorKeys();
    EngineArgument arg;
    getExtraConfig(arg, configDict({}));
    const std::vector<std::string> asked = takeAskedSimulatorKeys();
    const std::vector<std::string> bondOptions{"immediateCancel", "tradeInLots"};
    for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
        if (domain.acts == NO_ENGINE) continue;
        const auto has = [&](const std::vector<std::string>& keys) {
            return std::find(keys.begin(), keys.end(), domain.key) != keys.end();
        };
        EXPECT_TRUE(has(library) || has(asked) || has(bondOptions)) << domain.key << " is declared but never read";
    }
}

TEST(Config, EnginesOfAKeyInWords) {
    EXPECT_EQ(describeEngines(ALL_ENGINES), "all");
    EXPECT_EQ(describeEngines(NO_ENGINE), "none");
    EXPECT_EQ(describeEngines(1u << 3), "3");
    EXPECT_EQ(describeEngines((1u << 0) | (1u << 1) | (1u << 13)), "0, 1 and 13");
}

// The bounds the refusals print are the bounds checked: each printed end is taken, the value just
// past it refused.
TEST(Config, PrintedEndsAreTakenAndJustPastAreRefused) {
    for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
        const std::string text = describeSimulatorDomain(domain);
        std::vector<double> ends;
        if (text == "0 or 1") {
            ends = {0, 1};
        } else {
            const size_t lowAt = text.find(domain.lowOpen ? " above " : " from ");
            const size_t highAt = text.find(domain.lowOpen ? " and at most " : " to ");
            ASSERT_NE(lowAt, std::string::npos) << text;
            ends = {std::strtod(text.c_str() + lowAt + (domain.lowOpen ? 7 : 6), nullptr),
                    std::strtod(text.c_str() + highAt + (domain.lowOpen ? 13 : 4), nullptr)};
        }
        const auto refusal = [&](double value) {
            return errorOf([&] { checkConfigDomains(configDict({{domain.key, value}})); });
        };
        const double low = ends[0], high = ends[1];
        EXPECT_EQ(refusal(high), "no error") << domain.key << " refuses its printed high end " << text;
        const double past = domain.whole && std::fabs(high) < 9e15 ? high + 1 : std::nextafter(high, INFINITY);
        EXPECT_NE(refusal(past), "no error") << domain.key << " takes past its high end";
        if (domain.lowOpen) {
            EXPECT_NE(refusal(low), "no error") << domain.key << " takes its open low end";
            EXPECT_EQ(refusal(std::nextafter(low, INFINITY)), "no error") << domain.key;
        } else {
            EXPECT_EQ(refusal(low), "no error") << domain.key << " refuses its printed low end " << text;
            const double below = domain.whole && std::fabs(low) < 9e15 ? low - 1 : std::nextafter(low, -INFINITY);
            EXPECT_NE(refusal(below), "no error") << domain.key << " takes below its low end";
        }
    }
}
