// Where a user order stands in its book or latest quote, as the queue-position columns of result
// rows and open orders report it. Shared by every family.
#pragma once

#include <climits>

namespace hcx {
namespace MatchingEnginePlugin {

struct OrderLastPosition {
    long long openVolumeWithBetterPrice = 0;
    long long openVolumeWithWorsePrice = 0;
    long long openVolumeAtOrderPrice = 0;
    // The part of the at-price volume ahead of the order, where a family computes it.
    long long priorOpenVolumeAtOrderPrice = 0;
    int depthWithBetterPrice = 0;
};

// Counts one quoted level of the order's own side into `position` (either family's record): at the
// order's price, better (higher for a buy, lower for a sell: one more level ahead) or worse. Levels
// of valid quantities can add past what the column holds, so a sum stops at `most`, never wraps.
template <class Position, class Price, class Qty>
void countQuotedLevel(Position& position, bool isBuy, Price level, Price price, Qty qty, Qty most) {
    const auto add = [most, qty](Qty& sum) {
        if (__builtin_add_overflow(sum, qty, &sum)) sum = most;
    };
    if (level == price) {
        add(position.openVolumeAtOrderPrice);
    } else if (isBuy ? level > price : level < price) {
        add(position.openVolumeWithBetterPrice);
        ++position.depthWithBetterPrice;
    } else {
        add(position.openVolumeWithWorsePrice);
    }
}

// The same for the 64-bit families.
inline void countQuotedLevel(OrderLastPosition& position, bool isBuy, long long level, long long price,
                             long long qty) {
    countQuotedLevel(position, isBuy, level, price, qty, LLONG_MAX);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
