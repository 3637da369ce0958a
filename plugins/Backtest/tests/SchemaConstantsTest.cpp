/*
 * Checks the plugin's constant schemas for consistency and pins their sizes, positions and types
 * to figures written out by hand. Three tests pass a checking macro to a list macro, which applies
 * it to the entries it names, so a schema added to such a list is covered without a change here.
 * The remaining tests look at single constants: the old bond column order, selected column counts
 * and types, the callback names and the simulator plugin object. The tests share no fixture, and
 * each can run alone.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "hcx/Logger.h"
#include "mes/SimulatorPlugin.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

TEST(SchemaConstants, EveryPairHasEqualLengthsAndNoRepeatedName) {
// Token pasting turns one base name into its Names and Types vectors, and the trace prints that
// base when a check fails. A repeated name would make the set smaller than the vector.
#define CHECK_PAIR(base)                                                      \
    {                                                                         \
        SCOPED_TRACE(#base);                                                  \
        EXPECT_FALSE(base##Names.empty());                                    \
        EXPECT_EQ(base##Names.size(), base##Types.size());                    \
        std::set<std::string> unique(base##Names.begin(), base##Names.end()); \
        EXPECT_EQ(unique.size(), base##Names.size());                         \
    }
    BACKTEST_COLUMN_PAIRS(CHECK_PAIR)
#undef CHECK_PAIR
}

TEST(SchemaConstants, EveryLayoutHasOneCategoryPerField) {
// With a start position of 0, rfind can match only at the beginning, so the result 0 means that
// the message starts with the plugin's prefix.
#define CHECK_LAYOUT(base)                                                  \
    {                                                                       \
        SCOPED_TRACE(#base);                                                \
        EXPECT_EQ(base##Fields.size(), base##Categories.size());            \
        EXPECT_EQ(base##Message.rfind("[PLUGIN::BACKTEST] ", 0), 0u);        \
    }
    BACKTEST_ORDER_LAYOUTS(CHECK_LAYOUT)
#undef CHECK_LAYOUT
}

TEST(SchemaConstants, EveryFieldListIsOfPlainColumns) {
// A plain column has scalar form and a type below ARRAY_TYPE_BASE; types from that base upwards
// are arrays.
#define CHECK_FIELDS(base)                                                            \
    {                                                                                 \
        SCOPED_TRACE(#base);                                                          \
        EXPECT_FALSE(base.empty());                                                   \
        for (const Field& f : base) EXPECT_TRUE(f.form == DF_SCALAR && f.type < ARRAY_TYPE_BASE); \
    }
    BACKTEST_FIELD_LISTS(CHECK_FIELDS)
#undef CHECK_FIELDS
}

TEST(SchemaConstants, OldBondOrderIsAPermutationOfTheBondQuoteColumns) {
    // Stops the test on a length mismatch, because the loops below index both containers up to 14.
    ASSERT_EQ(oldBondQuoteColumnOrder.size(), bondQuoteNames.size());
    std::set<int> targets;
    // Fifteen entries that yield exactly the set 0 to 14 leave no position out and use none twice.
    for (int i = 0; i < 15; ++i) targets.insert(oldBondQuoteColumnOrder.at(i));
    EXPECT_EQ(targets, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // The old layout starts with the timestamp and ends with the traded quantity.
    std::vector<std::string> old(15);
    // Entry i is the old position of the current column i, so writing the names through it
    // rebuilds the old layout.
    for (int i = 0; i < 15; ++i) old[oldBondQuoteColumnOrder.at(i)] = bondQuoteNames[i];
    EXPECT_EQ(old.front(), "timestamp");
    EXPECT_EQ(old.back(), "tradeQty");
}

TEST(SchemaConstants, SizesAndDistinctions) {
    struct Case {
        const char* name;
        size_t actual;
        size_t expected;
    };
    // The expected counts are literals, so adding or removing a column in one of these schemas
    // needs a matching change here.
    const std::vector<Case> cases = {
        {"stockTickSnapshotQuote", stockTickSnapshotQuoteNames.size(), 21},
        {"optionBarQuoteJit", optionBarQuoteJitNames.size(), 22},
        {"optionSnapshotQuoteJit", optionSnapshotQuoteJitNames.size(), 25},
        {"xshgBondQuote", xshgBondQuoteNames.size(), 27},
        {"stockBarQuote", stockBarQuoteNames.size(), 9},
        {"simStockBarQuote", simStockBarQuoteNames.size(), 10},
        {"simBondQuoteWithParty", simBondQuoteWithPartyNames.size(), 15},
        {"marginReturnSummaryFields", marginReturnSummaryFields.size(), 17},
        {"marginBottomReturnSummaryFields", marginBottomReturnSummaryFields.size(), 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // Tick input carries symbolSource as INT; the handler's and the simulator's copies as STRING.
    EXPECT_EQ(stockTickQuoteTypes[1], DT_INT);
    EXPECT_EQ(stockTickSnapshotQuoteTypes[1], DT_INT);
    EXPECT_EQ(stockTickHandlerQuoteTypes[1], DT_STRING);
    // The handler's copy differs in type but must keep the same names in the same order.
    EXPECT_EQ(stockTickHandlerQuoteNames, stockTickQuoteNames);
    EXPECT_EQ(simStockBarQuoteNames[7], "amount");
    EXPECT_EQ(multiBarQuoteTypes[0], DT_SYMBOL);
    // An array column is coded as its element type plus ARRAY_TYPE_BASE.
    EXPECT_EQ(bondQuoteTypes[5], DT_DOUBLE + ARRAY_TYPE_BASE);
    // The crypto summary leaves out the benchmark's return; searching by name keeps the check
    // independent of the column order.
    auto hasBenchmark = std::any_of(cryptoReturnSummaryFields.begin(), cryptoReturnSummaryFields.end(),
                                    [](const Field& f) { return f.name == "benchmarkReturn"; });
    EXPECT_FALSE(hasBenchmark);
    EXPECT_EQ(tradeTableBaseNames.back(), "sysReceiveTime");
    EXPECT_EQ(tradeDetailBaseNames.back(), "label");
}

TEST(SchemaConstants, CallbackNamesByKind) {
    ASSERT_EQ(callbackNames.size(), 8u);
    EXPECT_EQ(callbackNames.at(UserCallbackType::finalize), "finalize");
    EXPECT_EQ(callbackNames.at(UserCallbackType::onTrade), "onTrade");
    // A kind with no entry must throw from at() and not yield an empty name.
    EXPECT_THROW(callbackNames.at(static_cast<UserCallbackType>(8)), std::out_of_range);
}

TEST(SchemaConstants, OneSimulatorPluginObject) {
    // Two calls must return the same address, so callers share one plugin object.
    EXPECT_EQ(&simulatorPlugin(), &simulatorPlugin());
    EXPECT_EQ(PluginBacktestPLUGIN_LOG_LEVEL, hcx::log_inst.getLevel());
}

}  // namespace
