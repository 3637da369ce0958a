// The crypto family's plain records: one user order or cancellation, one level-2 snapshot, one
// minute or day bar, the value of a resting order and the queue position of one order. Every
// price and quantity is an exact decimal: the unscaled digits of a DECIMAL128 value at the
// engine's scale, never a double.
#pragma once

#include <cstdint>
#include <vector>

#include "mes/CryptoRecords.h"

namespace hcx::MatchingEnginePlugin {

// Value of a resting order in a book.
struct CryptoOrderRemainInfo {
    Scaled remainQty = 0;
    Scaled queueAhead = 0;
};

// Book order of one side: better price first, then earlier effective time, then lower id.
struct CryptoUserOrderCmp {
    bool operator()(const CryptoUserOrderInfo& a, const CryptoUserOrderInfo& b) const {
        if (a.price != b.price) return a.isBuy ? a.price > b.price : a.price < b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime < b.effectiveTime;
        return a.orderId < b.orderId;
    }
};

// Queue position of one order against the same side of a snapshot.
struct CryptoOrderLastPosition {
    Scaled openVolumeWithBetterPrice = 0;
    Scaled openVolumeWithWorsePrice = 0;
    Scaled openVolumeAtOrderPrice = 0;
    Scaled priorOpenVolumeAtOrderPrice = 0;
    int32_t depthWithBetterPrice = 0;
};

namespace ExtraType {
struct CryptoMatchTraceUserInfo {
    bool isBuy = false;
    Scaled price = 0;
    int64_t unused = 0;
};
}  // namespace ExtraType

}  // namespace hcx::MatchingEnginePlugin
