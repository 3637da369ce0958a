// Where a user order stands in its book or latest quote, as the queue-position columns of result
// rows and open orders report it. Shared by every family.
#pragma once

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

}  // namespace MatchingEnginePlugin
}  // namespace hcx
