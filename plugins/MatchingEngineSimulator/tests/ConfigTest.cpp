// Reading the configuration dictionary and the extra options, and the mode mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "SimulatorTestSupport.h"
#include "mes/ConfigDomains.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"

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
        {"immediateCancel", bond.immediateCancel}, {"tradeInLots", bond.tradeInLots}};
    for (const SimulatorKeyDomain& domain : simulatorConfigDomains()) {
        if (domain.fallback == nullptr) continue;
        auto reader = readers.find(domain.key);
        ASSERT_NE(reader, readers.end()) << domain.key << " is listed but has no reader default here";
        EXPECT_EQ(std::stod(domain.fallback), reader->second) << domain.key;
    }
}
