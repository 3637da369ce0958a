// The bond engine up to its first quotation: the configurations it refuses, the bond reference
// data, the simulator engine it registers, and the tear-down.
#include <gtest/gtest.h>

#include "ContractTestSupport.h"
#include "backtest/BondBacktestEngine.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<BondBacktestEngine>;

struct BondRow {
    std::string symbol;
    double couponRate = 3;
    int frequency = 1;
    int valueDate = JAN_3 - 365;
    int maturityDate = JAN_3 + 365;
};

// The five reference columns in another order than the engine reads them, with a column it ignores.
TableSP bondReference(const std::vector<BondRow>& rows, DATA_TYPE valueDateType = DT_DATE) {
    TableSP t = table({"maturityDate", "note", "valueDate", "frequency", "couponRate", "symbol"},
                      {DT_DATE, DT_STRING, valueDateType, DT_INT, DT_DOUBLE, DT_SYMBOL},
                      static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const BondRow& row = rows[r];
        auto col = [&](const char* name) { return t->getColumn(std::string(name)); };
        col("symbol")->setString(r, row.symbol);
        col("couponRate")->setDouble(r, row.couponRate);
        col("frequency")->setInt(r, row.frequency);
        if (valueDateType == DT_DATE) {
            col("valueDate")->setInt(r, row.valueDate);
        } else {
            col("valueDate")->setLong(r, static_cast<long long>(row.valueDate) * 86400000);
        }
        col("maturityDate")->setInt(r, row.maturityDate);
    }
    return t;
}

BacktestConfig bondConfig(int dataType, int matchingMode, BOND_TYPE bondType = CFETS) {
    BacktestConfig c = orderConfig(Strategy::bond, dataType);
    c.matchingMode = matchingMode;
    c.bondType = bondType;
    return c;
}

class BondEngine : public ContractFixture {
public:
    Engine make(const BacktestConfig& c, const TableSP& reference = bondReference({{"b1"}})) {
        return std::make_unique<BondBacktestEngine>(heap(), uniqueName("bond"), c, reference);
    }
    std::string refusal(const BacktestConfig& c, const TableSP& reference = bondReference({{"b1"}})) {
        return outcome([&] { make(c, reference); });
    }
    static std::string referenceText(const BondBacktestEngine& engine, const std::string& symbol) {
        const BondSecuRefData* data = engine.referenceOf(symbol);
        if (data == nullptr) return "none";
        return std::to_string(data->couponRate) + " " + std::to_string(data->frequency) + " " +
               std::to_string(data->valueDate) + " " + std::to_string(data->maturityDate);
    }
};

TEST_F(BondEngine, ConfigurationsAreRefusedWithTheirTexts) {
    BacktestConfig queue = bondConfig(2, 1);
    queue.outputQueuePosition = 1;
    BacktestConfig xshgByEngine = bondConfig(2, 1, XSHG);
    BacktestConfig xshgByBacktester = bondConfig(2, 1, XSHG);
    xshgByBacktester.fromCreateBacktester = true;
    BacktestConfig xshgMode3 = bondConfig(2, 3, XSHG);
    xshgMode3.fromCreateBacktester = true;
    BacktestConfig jit = bondConfig(2, 1);
    jit.jit = true;
    const std::vector<std::pair<BacktestConfig, std::string>> cases{
        {queue, "[PLUGIN::BACKTEST] Invalid config: not support outputQueuePosition in bond backtest."},
        {bondConfig(3, 3, XSHG), "[PLUGIN::BACKTEST] only support cfets bond type backtest in data type 3 and 4."},
        {bondConfig(1, 3), "[PLUGIN::BACKTEST] bond backtest engine only support data type 2, 3 and 4."},
        {bondConfig(5, 3), "[PLUGIN::BACKTEST] bond backtest engine only support data type 2, 3 and 4."},
        {xshgByEngine, "[PLUGIN::BACKTEST] Must use createBacktester to craete a XSHGBond backtest engine."},
        {xshgMode3, "[PLUGIN::BACKTEST] only support matching mode 3 in cfets bond type backtest."},
        {bondConfig(3, 1), "[PLUGIN::BACKTEST] Matching mode should be 3 in data type 3 and 4."},
        {bondConfig(4, 2), "[PLUGIN::BACKTEST] Matching mode should be 3 in data type 3 and 4."},
        {xshgByBacktester, "[PLUGIN::BACKTEST] XSHGBond backtest engine is not available in this build."},
        {jit, "[PLUGIN::BACKTEST] JIT BondBacktestEngine is not available in this build."},
    };
    for (const auto& [config, text] : cases) EXPECT_EQ(refusal(config), text);
}

TEST_F(BondEngine, AcceptedConfigurationsRegisterOneSimulatorEngine) {
    for (const BacktestConfig& config : {bondConfig(2, 1), bondConfig(2, 3), bondConfig(3, 3), bondConfig(4, 3)}) {
        Engine engine = make(config);
        EXPECT_EQ(simulatorEnginesOf(heap(), engine->engineName + "_backtest").size(), 1u);
        EXPECT_EQ(engine->isMatchingMode3, config.matchingMode == 3);
        EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
        EXPECT_TRUE(simulatorEnginesOf(heap(), engine->engineName + "_backtest").empty());
    }
}

TEST_F(BondEngine, ReferenceRowsBecomeBondRecords) {
    Engine engine = make(bondConfig(2, 1), bondReference({{"b1", 2.5, 0, JAN_3 - 100, JAN_3 + 900},
                                                          {"b2", 4, -2},
                                                          {"b1", 9, 4},
                                                          {"b3", 0, 2}}));
    // The coupon is a fraction, a frequency below 1 is 1, the first row of a symbol wins.
    EXPECT_EQ(referenceText(*engine, "b1"), "0.025000 1 " + std::to_string(JAN_3 - 100) + " " +
                                                std::to_string(JAN_3 + 900));
    EXPECT_EQ(referenceText(*engine, "b2").substr(0, 10), "0.040000 1");
    EXPECT_EQ(referenceText(*engine, "b3").substr(0, 10), "0.000000 2");
    std::unordered_map<std::string, Strategy> assets{{"b2", Strategy::stock}, {"other", Strategy::futures}};
    engine->setSymbolAssetMap(assets);
    EXPECT_EQ(assets.size(), 4u);
    for (const char* symbol : {"b1", "b2", "b3"}) EXPECT_EQ(assets[symbol], Strategy::bond);
    EXPECT_EQ(assets["other"], Strategy::futures);
    engine->Uninitialize(heap());
}

TEST_F(BondEngine, BadReferenceTablesLeaveNoSimulatorEngine) {
    const std::vector<std::pair<TableSP, std::string>> cases{
        {bondReference({{"b1"}}, DT_TIMESTAMP),
         "[PLUGIN::BACKTEST] Invalid security info: invalid type of column valueDate, should be DATE type."},
        {without(bondReference({{"b1"}}), "frequency"), "[PLUGIN::BACKTEST] Invalid security info: can't get column frequency."},
        {without(bondReference({{"b1"}}), "symbol"), "[PLUGIN::BACKTEST] Invalid security info: can't get column symbol."},
    };
    const std::vector<std::string> before = simulatorEnginesOf(heap(), "bond");
    for (const auto& [reference, text] : cases) EXPECT_EQ(refusal(bondConfig(2, 1), reference), text);
    EXPECT_EQ(simulatorEnginesOf(heap(), "bond"), before);
}

}  // namespace
}  // namespace bttest
