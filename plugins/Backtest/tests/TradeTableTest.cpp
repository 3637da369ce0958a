/*
 * Exercises a table whose append hands each row to a callback and keeps nothing, together with the
 * helpers that derive trade columns from a backtest configuration. The append tests send rows to
 * such a table and look at what the hook received, what happened to the caller's output arguments
 * and whether the table stayed empty. The column tests vary a BacktestConfig and compare the
 * result first with literal names, then with the matching engine's own layout.
 */
#include <functional>

#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestTradeTable.h"
#include "mes/OutputTables.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

const std::vector<Field> someFields = {{"orderId", DT_LONG, DF_SCALAR}, {"amount", DT_DECIMAL128, DF_SCALAR}};

// Invoking an empty std::function throws std::bad_function_call, so the exception shows that
// append calls the hook unconditionally and lets its errors through.
TEST(TradeTable, EmptyHookRaisesAndStoresNothing) {
    TableSP t = createBacktestTable(someFields, TradeHook());
    std::vector<ConstantSP> row = {i64(1), i64(2)};
    INDEX inserted = 0;
    std::string error;
    EXPECT_THROW(t->append(row, inserted, error), std::bad_function_call);
    EXPECT_EQ(t->size(), 0);
}

TEST(TradeTable, AppendHandsTheValuesToTheHookAndStaysEmpty) {
    // Declared before the table because the hook holds a reference to it and must not outlive it.
    std::vector<long long> seen;
    TableSP t = createBacktestTable(someFields, [&](std::vector<ConstantSP>& values) {
        seen.push_back(values[0]->getLong());
    });
    for (long long id : {7LL, 8LL}) {
        std::vector<ConstantSP> row = {i64(id), i64(0)};
        // Neither start value is a natural result, so a count or a cleared error text written by
        // append would show. Success is reported by the return value alone; inserted cannot be
        // used as a row count.
        INDEX inserted = -1;
        std::string error = "untouched";
        EXPECT_TRUE(t->append(row, inserted, error));
        EXPECT_EQ(inserted, -1);
        EXPECT_EQ(error, "untouched");
    }
    EXPECT_EQ(seen, (std::vector<long long>{7, 8}));
    EXPECT_EQ(t->size(), 0);
    EXPECT_EQ(t->getColumn(0)->size(), 0);
    EXPECT_EQ(t->getColumnName(1), "amount");
}

// The hook's exception passes through append with its text unaltered; it is not turned into a
// false return with the error string filled.
TEST(TradeTable, HookErrorsReachTheCaller) {
    TableSP t = createBacktestTable(someFields, [](std::vector<ConstantSP>&) { throw hcx::RuntimeException("bad row"); });
    std::vector<ConstantSP> row = {i64(1), i64(2)};
    INDEX inserted = 0;
    std::string error;
    EXPECT_EQ(outcome([&] { t->append(row, inserted, error); }), "bad row");
}

TEST(TradeTable, DecimalFieldsHaveScaleEight) {
    // The 2 is the number of rows each column starts with; the number of columns comes from the
    // field list.
    std::vector<ConstantSP> columns = initTable(someFields, 2);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0]->size(), 2);
    EXPECT_EQ(columns[0]->getExtraParamForType(), 0);
    EXPECT_EQ(columns[1]->getType(), DT_DECIMAL128);
    // With scale 8 a stored integer of 100000000 stands for 1.0. The LONG column has no scale and
    // reports 0.
    EXPECT_EQ(columns[1]->getExtraParamForType(), 8);
    EXPECT_EQ(getNames(someFields), (std::vector<std::string>{"orderId", "amount"}));
}

TEST(TradeTable, ColumnsFollowTheConfiguration) {
    struct Case {
        const char* name;
        std::function<void(BacktestConfig&)> change;
        // Names expected after the eleven fixed columns, in output order.
        std::vector<std::string> added;
    };
    // Optional columns keep their relative order whichever are on: yield comes first and seqNum
    // last. In the final case the five queue columns sit between rejectInfo and seqNum, giving 11
    // + 9 = 20 columns.
    const std::vector<Case> cases = {
        {"stock", [](BacktestConfig&) {}, {}},
        {"cfets bond", [](BacktestConfig& c) { c.strategyGroup = Strategy::bond; }, {"yield"}},
        {"stock with order info and seqNum",
         [](BacktestConfig& c) {
             c.outputOrderInfo = true;
             c.outputSeqNum = true;
         },
         {"rejectInfo", "seqNum"}},
        {"xshg bond with every option",
         [](BacktestConfig& c) {
             c.strategyGroup = Strategy::bond;
             c.bondType = XSHG;
             c.outputOrderInfo = true;
             c.outputQueuePosition = 1;
             c.outputSeqNum = true;
         },
         {"yield", "quoteParty", "rejectInfo", "openVolumeWithBetterPrice", "openVolumeWithWorsePrice",
          "openVolumeAtOrderPrice", "priorOpenVolumeAtOrderPrice", "depthWithBetterPrice", "seqNum"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BacktestConfig config;
        c.change(config);
        std::vector<std::string> names;
        std::vector<DATA_TYPE> types;
        getTradeTableColumns(config, names, types);
        std::vector<std::string> expected = {"orderId", "symbol", "direction", "sendTime", "orderPrice", "orderQty",
                                             "tradeTime", "tradePrice", "tradeQty", "orderStatus", "sysReceiveTime"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(names, expected);
        ASSERT_EQ(types.size(), names.size());
        // Index 10 is sysReceiveTime, the last fixed column, so its position does not depend on
        // the options.
        EXPECT_EQ(types[10], DT_NANOTIMESTAMP);
    }
}

// The simulator checks an engine's trade table against its own order-details layout: the two must
// agree on every optional column.
TEST(TradeTable, MatchesTheSimulatorsOrderDetailsLayout) {
    struct Case {
        const char* name;
        bool xshgBond;
        const char* exchange;
        int simulatorDataType;
    };
    const std::vector<Case> cases = {{"stock", false, "XSHE", 1}, {"xshg bond", true, "CFFEX", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BacktestConfig config;
        if (c.xshgBond) {
            config.strategyGroup = Strategy::bond;
            config.bondType = XSHG;
        }
        // The options are switched on for both sides, outputOrderInfo here being matched by
        // outputRejectDetails there. Turning one on for a single side would make the layouts
        // differ.
        config.outputOrderInfo = true;
        config.outputQueuePosition = 1;
        config.outputSeqNum = true;
        hcx::MatchingEnginePlugin::Config simulator;
        simulator.dataType = c.simulatorDataType;
        simulator.outputRejectDetails = true;
        simulator.outputQueuePosition = 1;
        TableSP t = createTradeTable(config, [](std::vector<ConstantSP>&) {});
        std::vector<DATA_TYPE> types;
        for (INDEX i = 0; i < t->columns(); ++i) types.push_back(t->getColumnType(static_cast<int>(i)));
        // Types are compared position by position and names are not, so a new optional column has
        // to go into both layouts at the same place.
        EXPECT_EQ(types, hcx::MatchingEnginePlugin::typesOf(
                             hcx::MatchingEnginePlugin::orderDetailColumns(simulator, c.exchange, true)));
    }
}

}  // namespace
