// The conversion of one CFETS bond snapshot row into the simulator's bond quote record, which the
// bond engine feeds straight into its simulator engine.
#pragma once

#include <vector>

#include "backtest/QuotationSources.h"
#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

// Reused from row to row: the values of one row as read from the source.
struct CfetsVecBuffer {
    std::vector<double> bidPrice, offerPrice, tradePrice, tradeYield;
    std::vector<long long> bidQty, offerQty, tradeQty;
    std::vector<int> bidSettlType, offerSettlType, tradeSettlType;
    // The highest scaled level price of the row's quote, either side (0 when none).
    long long highestLevelPrice = 0;
};

// Fills `quote` from chunk row `row` of the source and answers the quote channel of the row's
// symbol source: 1 "X_BOND", 2 "ESP", 3 "CFFEX_BOND". `scratch` keeps the row's trade prices
// unscaled (null as 0). Its texts carry no plugin prefix.
int parseCfetsSnapshotMatchingEngine(const MatchingEnginePlugin::RecordEntry* engine,
                                     BondQuotationSource& source, MatchingEnginePlugin::XBondSnapshotExtraInfo& quote,
                                     CfetsVecBuffer& scratch, int row);

}  // namespace BacktestPlugin
}  // namespace hcx
