// The crypto family's plain records: one user order or cancellation, one level-2 snapshot, one
// minute or day bar, the queue position of one order (the value of a resting order comes with the
// book header). Every price and quantity is an exact decimal: the unscaled digits of a DECIMAL128
// value at the engine's scale, never a double.
#pragma once

#include <cstdint>
#include <vector>

#include "mes/CryptoBook.h"
#include "mes/CryptoRecords.h"
#include "mes/OrderLastPosition.h"

namespace hcx::MatchingEnginePlugin {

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
