// The bond engine up to its orders: the configurations it refuses, the bond reference data, the
// simulator engine it registers, the tear-down, and the prices its snapshot and bar rows set.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "BondTestSupport.h"

namespace bttest {
namespace {

// Builds bond engines from a configuration and a reference table, and checks what construction
// accepts, raises and records. The tests call make for an engine they go on to inspect, or refusal
// for the text of the error that construction raises. BondQuotes goes one step further: it
// initializes the engine with a callback that does nothing, feeds it table rows and reads back the
// price state they leave. Each accepted engine registers a simulator engine on the shared heap, so
// tests end with Uninitialize, which removes it again.
class BondEngine : public ContractFixture {
public:
    // The simulator engine is registered under the engine's name plus "_backtest", so a unique
    // name lets a test look up its own engine among others on the same heap.
    Engine make(const BacktestConfig& c, const TableSP& reference = bondReference({{"b1"}})) {
        return std::make_unique<BondBacktestEngine>(heap(), uniqueName("bond"), c, reference);
    }
    // Construction does all the checking, so the engine is dropped at once and only the outcome is
    // kept: the error's text, or "ok" when nothing was raised.
    std::string refusal(const BacktestConfig& c, const TableSP& reference = bondReference({{"b1"}})) {
        return outcome([&] { make(c, reference); });
    }
    // The fields are joined in the order coupon, frequency, value date, maturity date.
    // std::to_string gives a double six decimals, so a coupon of 0.025 reads "0.025000". A symbol
    // without a record gives "none" instead of a null dereference.
    static std::string referenceText(const BondBacktestEngine& engine, const std::string& symbol) {
        const BondSecuRefData* data = engine.referenceOf(symbol);
        if (data == nullptr) return "none";
        return std::to_string(data->couponRate) + " " + std::to_string(data->frequency) + " " +
               std::to_string(data->valueDate) + " " + std::to_string(data->maturityDate);
    }
};

// The arguments of bondConfig are the data type, the matching mode and, where given, the bond
// type. Texts are compared whole, so any change to an engine message, even in spelling, has to be
// made here as well.
TEST_F(BondEngine, ConfigurationsAreRefusedWithTheirTexts) {
    BacktestConfig queue = bondConfig(2, 1);
    queue.outputQueuePosition = 1;
    // Left without fromCreateBacktester, this configuration is refused for the way it is created;
    // the same one with the flag set is accepted in the next test.
    BacktestConfig xshgByEngine = bondConfig(2, 1, XSHG);
    BacktestConfig xshgMode3 = bondConfig(2, 3, XSHG);
    // With the flag set, the creation check passes and the refusal comes from matching mode 3
    // itself.
    xshgMode3.fromCreateBacktester = true;
    const std::vector<std::pair<BacktestConfig, std::string>> cases{
        {queue, "[PLUGIN::BACKTEST] Invalid config: not support outputQueuePosition in bond backtest."},
        {bondConfig(3, 3, XSHG), "[PLUGIN::BACKTEST] only support cfets bond type backtest in data type 3 and 4."},
        {bondConfig(1, 3), "[PLUGIN::BACKTEST] bond backtest engine only support data type 2, 3 and 4."},
        {bondConfig(5, 3), "[PLUGIN::BACKTEST] bond backtest engine only support data type 2, 3 and 4."},
        {xshgByEngine, "[PLUGIN::BACKTEST] Must use createBacktester to craete a XSHGBond backtest engine."},
        {xshgMode3, "[PLUGIN::BACKTEST] only support matching mode 3 in cfets bond type backtest."},
        {bondConfig(3, 1), "[PLUGIN::BACKTEST] Matching mode should be 3 in data type 3 and 4."},
        {bondConfig(4, 2), "[PLUGIN::BACKTEST] Matching mode should be 3 in data type 3 and 4."},
    };
    for (const auto& [config, text] : cases) EXPECT_EQ(refusal(config), text);
}

// The accepted combinations are data type 2 with matching mode 1 or 3, and data types 3 and 4 with
// mode 3 only. XSHG is taken with data type 2 and mode 1 once the flag is set, and jit changes
// none of this for either bond type.
TEST_F(BondEngine, AcceptedConfigurationsRegisterOneSimulatorEngine) {
    BacktestConfig xshg = bondConfig(2, 1, XSHG);
    xshg.fromCreateBacktester = true;
    BacktestConfig xshgJit = xshg;
    xshgJit.jit = true;
    BacktestConfig cfetsJit = bondConfig(2, 1);
    cfetsJit.jit = true;
    for (const BacktestConfig& config :
         {bondConfig(2, 1), bondConfig(2, 3), bondConfig(3, 3), bondConfig(4, 3), xshg, xshgJit, cfetsJit}) {
        Engine engine = make(config);
        EXPECT_EQ(simulatorEnginesOf(heap(), engine->engineName + "_backtest").size(), 1u);
        EXPECT_EQ(engine->isMatchingMode3, config.matchingMode == 3);
        EXPECT_EQ(engine->dirtyPriceFunction->getMaxParamCount(), 5);
        // The lookup is repeated after the tear-down because a true result alone would not show
        // that the simulator engine has left the heap.
        EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
        EXPECT_TRUE(simulatorEnginesOf(heap(), engine->engineName + "_backtest").empty());
    }
}

TEST_F(BondEngine, ReferenceRowsBecomeBondRecords) {
    Engine engine = make(bondConfig(2, 1), bondReference({{"b1", 2.5, 1, JAN_3 - 100, JAN_3 + 900},
                                                          {"b2", 4, 12},
                                                          {"b1", 9, 4},
                                                          {"b3", 0, 2}}));
    // The coupon is a fraction, the first row of a symbol wins.
    EXPECT_EQ(referenceText(*engine, "b1"), "0.025000 1 " + std::to_string(JAN_3 - 100) + " " +
                                                std::to_string(JAN_3 + 900));
    // This row gives no dates, so the helper's defaults apply and only the leading text is
    // compared: "0.040000 12" is 11 characters, and "0.000000 2" below is 10.
    EXPECT_EQ(referenceText(*engine, "b2").substr(0, 11), "0.040000 12");
    EXPECT_EQ(referenceText(*engine, "b3").substr(0, 10), "0.000000 2");
    // The map starts with b2 under another asset type and with a symbol the engine does not know.
    // The engine must overwrite the first, add b1 and b3, and leave the second alone, which makes
    // four entries.
    std::unordered_map<std::string, Strategy> assets{{"b2", Strategy::stock}, {"other", Strategy::futures}};
    engine->setSymbolAssetMap(assets);
    EXPECT_EQ(assets.size(), 4u);
    for (const char* symbol : {"b1", "b2", "b3"}) EXPECT_EQ(assets[symbol], Strategy::bond);
    EXPECT_EQ(assets["other"], Strategy::futures);
    engine->Uninitialize(heap());
}

// Most bad rows follow a good b1, which shows that checking goes on past the first row. Row
// numbers in the texts count from 0. A repeated symbol is checked too: the second b1 row is
// refused for its frequency of -1, although only the first row of a symbol would be kept. INT_MIN
// is the null of the integer and date columns, and date 0 is 1970.01.01.
TEST_F(BondEngine, BadReferenceTablesLeaveNoSimulatorEngine) {
    const std::string range = ", should be 0 or above and at most 1e+15.";
    const std::vector<std::pair<TableSP, std::string>> cases{
        {bondReference({{"b1"}}, DT_TIMESTAMP),
         "[PLUGIN::BACKTEST] Invalid security info: invalid type of column valueDate, should be DATE type."},
        {without(bondReference({{"b1"}}), "frequency"), "[PLUGIN::BACKTEST] Invalid security info: can't get column frequency."},
        {without(bondReference({{"b1"}}), "symbol"), "[PLUGIN::BACKTEST] Invalid security info: can't get column symbol."},
        // The coupon rate multiplies every valuation: 0 (a zero-coupon bond) is taken, these are not.
        {bondReference({{"b1"}, {"b2", -1}}), "[PLUGIN::BACKTEST] Invalid security info: couponRate of b2 is -1" + range},
        {bondReference({{"b1"}, {"b2", NULL_DOUBLE}}),
         "[PLUGIN::BACKTEST] Invalid security info: couponRate of b2 is null" + range},
        {bondReference({{"b1"}, {"b2", std::nan("")}}),  // kept as null by the engine
         "[PLUGIN::BACKTEST] Invalid security info: couponRate of b2 is null" + range},
        {bondReference({{"b1"}, {"b2", 1e308}}),
         "[PLUGIN::BACKTEST] Invalid security info: couponRate of b2 is 1e+308" + range},
        // A frequency the valuation cannot discount by, a first row of its symbol or not.
        {bondReference({{"b1"}, {"b2", 3, 0}}),
         "[PLUGIN::BACKTEST] Invalid bond reference: column [frequency] holds 0 at row 1 (b2), should be 1, 2, 3, 4, "
         "6 or 12."},
        {bondReference({{"b1"}, {"b1", 3, -1}}),
         "[PLUGIN::BACKTEST] Invalid bond reference: column [frequency] holds -1 at row 1 (b1), should be 1, 2, 3, 4, "
         "6 or 12."},
        {bondReference({{"b1", 3, INT_MIN}}),
         "[PLUGIN::BACKTEST] Invalid bond reference: column [frequency] holds null at row 0 (b1), should be 1, 2, 3, "
         "4, 6 or 12."},
        // Every valuation counts from the bond's dates.
        {bondReference({{"b1"}, {"b2", 3, 1, INT_MIN}}),
         "[PLUGIN::BACKTEST] Invalid security info: valueDate of b2 is null, should be a date."},
        {bondReference({{"b1"}, {"b2", 3, 1, JAN_3, INT_MIN}}),
         "[PLUGIN::BACKTEST] Invalid security info: maturityDate of b2 is null, should be a date."},
        // A bond that matures before (or on) its value date has nothing to value on any day.
        {bondReference({{"b1"}, {"b2", 3, 1, JAN_3, 0}}),
         "[PLUGIN::BACKTEST] Invalid security info: maturityDate of b2 is 1970.01.01, should be after its valueDate "
         "2023.01.03."},
        {bondReference({{"b1"}, {"b2", 3, 1, JAN_3, JAN_3}}),
         "[PLUGIN::BACKTEST] Invalid security info: maturityDate of b2 is 2023.01.03, should be after its valueDate "
         "2023.01.03."},
    };
    // The list is taken before the refusals and compared as a whole, so the check holds even if
    // other bond engines are registered at the time.
    const std::vector<std::string> before = simulatorEnginesOf(heap(), "bond");
    for (const auto& [reference, text] : cases) EXPECT_EQ(refusal(bondConfig(2, 1), reference), text);
    EXPECT_EQ(simulatorEnginesOf(heap(), "bond"), before);
}

// Quotes need an initialized engine, while BondEngine's own tests stop at construction.
class BondQuotes : public BondEngine {
public:
    Engine started(int dataType, int matchingMode) {
        BacktestConfig c = bondConfig(dataType, matchingMode);
        c.fromCreateBacktester = true;
        Engine engine = make(c, bondReference({{"b1"}, {"b2"}}));
        FunctionDefSP none;
        FunctionDefSP quote = new TestCallback("quote", [](std::vector<ConstantSP>&) {});
        // Data type 2 delivers snapshots and the others bars. The callback goes into the slot that
        // matches the data type, and the other slot stays empty.
        const bool bars = dataType != 2;
        engine->initializeEngine(heap(), none, none, bars ? quote : none, bars ? none : quote, none, none, none, none,
                                 none, nullptr);
        return engine;
    }
    // Both lookups raise for a symbol they do not hold, so a missing price fails the test instead
    // of reading as null. The suffix tells a price set by a trade from one estimated from quotes.
    static std::string state(BondBacktestEngine& engine, const std::string& symbol) {
        const BondLastestInfos& info = engine.getLastestInfo(symbol, true);
        auto number = [](double v) { return v == NULL_DOUBLE ? std::string("null") : std::to_string(v); };
        return number(engine.lastPrices.at(symbol)) + " " + number(info.yield) + (info.traded ? " traded" : "");
    }
};

TEST_F(BondQuotes, SnapshotsPriceByLastTradeOrUntilThenByBestQuotes) {
    Engine engine = started(2, 1);
    engine->appendQuotationMsg(heap(), snapshotTable({
        {"b1", 30, {{99, 3.1}}, {{101, 2.9}}, {}},
        {"b2", 30, {{98, 3.0}}, {}, {{98.5, NULL_DOUBLE}}},
        {"b1", 31, {{99, 3.1}}, {}, {{NULL_DOUBLE, 3.4}, {100.2, 3.5}}},
        {"b2", 31, {{97, 3.3}}, {{97.5, 3.2}}, {{NULL_DOUBLE, 3.6}}},
    }));
    // A row whose first trade price is null has no trades: b1 is still estimated from its bid,
    // b2 keeps its trade; a null trade yield stays null.
    EXPECT_EQ(state(*engine, "b1"), "99.000000 0.031000");
    EXPECT_EQ(state(*engine, "b2"), "98.500000 null traded");
    EXPECT_EQ(outcome([&] { engine->getLastestInfo("b3", true); }),
              "[PLUGIN::BACKTEST] The lastest info of b3 is not exist.");
    engine->Uninitialize(heap());
}

TEST_F(BondQuotes, AQuoteSideHoldsAtMost1024Levels) {
    for (const auto& [levels, text] : std::vector<std::pair<int, std::string>>{
             {1024, "ok"},
             {1025, "[PLUGIN::BACKTEST] the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025. At "
                    "row 0 (b1) bidPrice holds 1025 levels."}}) {
        // Each level count gets a fresh engine, so the refused message cannot be influenced by the
        // accepted one.
        Engine engine = started(2, 1);
        std::vector<std::pair<double, double>> bid;
        // Prices fall by 0.001 a level to keep the bid side in descending order: 1024 levels run
        // from 99 down to 97.977.
        for (int k = 0; k < levels; ++k) bid.emplace_back(99 - k * 0.001, 3);
        EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), snapshotTable({{"b1", 30, bid, {}, {}}})); }), text);
        engine->Uninitialize(heap());
    }
}

// Unlike a snapshot's yield, a bar's is stored as given: 3.5 stays 3.5 and is not turned into
// 0.035. A null yield does not spoil the bar, so b2 still gets its price of 98 and counts as
// traded.
TEST_F(BondQuotes, BarsKeepTheirYieldAndANullCleanPriceIsNoPrice) {
    Engine engine = started(3, 3);
    engine->appendQuotationMsg(heap(), barTable({{"b1", 31, 100.5, 3.5}, {"b2", 31, 98, NULL_DOUBLE},
                                                 {"b1", 32, NULL_DOUBLE, 3.6}}));
    // A bar of no price takes nothing of it: b1 keeps its price and yield.
    EXPECT_EQ(state(*engine, "b1"), "100.500000 3.500000 traded");
    EXPECT_EQ(state(*engine, "b2"), "98.000000 null traded");
    engine->Uninitialize(heap());
}

// What the bond engine decides otherwise than the other engines, as its policy hooks answer: an
// XSHG backtest takes no indicator optimisation, and real-time position rows are in the bond layout.
TEST_F(BondEngine, TheBondRulesAreTheEnginesPolicyHooks) {
    BacktestConfig xshgConfig = bondConfig(2, 1, XSHG);
    xshgConfig.fromCreateBacktester = true;
    Engine cfets = make(bondConfig(2, 1));
    Engine xshg = make(xshgConfig);
    // The casts put the same base-class call to both engines, so the different answers come from
    // the engine's bond type and not from the call.
    EXPECT_TRUE(static_cast<BacktestEngine&>(*cfets).allowsIndicatorOptimize());
    EXPECT_FALSE(static_cast<BacktestEngine&>(*xshg).allowsIndicatorOptimize());
    EXPECT_TRUE(static_cast<AccountEngine&>(*cfets).bondPositionRows());
    for (Engine* engine : {&cfets, &xshg}) (*engine)->Uninitialize(heap());
}

}  // namespace
}  // namespace bttest
