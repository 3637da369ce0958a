// The open-orders result every family answers getOpenOrders with: one row per open order, in the
// layout of the engine's open-order names and types (8 columns, or 14 with queue positions;
// DECIMAL128 amounts for crypto).
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "hcx/Table.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct OpenOrderRow {
    long long orderId = 0;
    long long timestamp = 0;  // ms
    std::string symbol;
    double price = 0;
    long long totalQty = 0;
    long long openQty = 0;
    int direction = 1;        // 1 buy, 2 sell
    bool isMatching = false;  // the order has taken effect
    // openVolumeWithBetterPrice, openVolumeWithWorsePrice, openVolumeAtOrderPrice,
    // priorOpenVolumeAtOrderPrice (null when not computed), depthWithBetterPrice, updateTime.
    long long positionValues[4] = {LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN};
    int depthWithBetterPrice = INT_MIN;
    long long updateTime = LLONG_MIN;
    // Crypto amounts, raw at the engine's scale.
    __int128 decimalPrice = 0, decimalTotalQty = 0, decimalOpenQty = 0;
    __int128 decimalPositionValues[4] = {0, 0, 0, 0};
};

// A new table of the given layout holding the rows in order.
TableSP makeOpenOrderTable(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
                           const std::vector<OpenOrderRow>& rows, int decimalScale = 0);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
