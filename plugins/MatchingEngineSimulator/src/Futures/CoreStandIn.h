// The pieces of the simulator core that the futures handlers read (matching configuration,
// the engine's extra options, result statuses, the row sink), until the core's own headers take
// their place. Kept in a namespace of their own so that they never meet the core's definitions.
#pragma once

#include <cstdint>

namespace hcx::MatchingEnginePlugin::FuturesStandIn {

namespace OrderStatus {
constexpr int32_t ACCEPTED = 4;
constexpr int32_t PARTIAL_FILLED = 0;
constexpr int32_t FILLED = 1;
constexpr int32_t CANCELED = 2;
constexpr int32_t REJECTED = -1;
constexpr int32_t CANCEL_REJECTED = -2;
}  // namespace OrderStatus

struct Config {
    int32_t dataType = 6;
    int32_t latency = 0;
    double matchingRatio = 1.0;
    double secondMatchingRatio = 1.0;
    int32_t depth = 10;
    bool outputOrderBook = false;
    bool outputComposite = false;
    bool outputTimeInfo = false;
    int32_t matchingMode = 1;
    bool outputAck = true;
    int32_t outputQueuePosition = 0;
    bool outputRejectText = false;
    bool outputFillRole = false;
    bool outputUserOrderId = false;
};

namespace ExtraType {
struct MESExtraConfig {
    bool outputSeqNum = false;
    int64_t seqNum = 1;
    bool mutualTrigger = false;
};
}  // namespace ExtraType

}  // namespace hcx::MatchingEnginePlugin::FuturesStandIn

namespace hcx::MatchingEnginePlugin {
namespace OrderStatus = FuturesStandIn::OrderStatus;
using FuturesStandIn::Config;
namespace ExtraType {
using FuturesStandIn::ExtraType::MESExtraConfig;
}

struct FutureTradeDetail;
// Where a handler's result rows go; throws on a failed append.
struct FuturesRowSink {
    virtual ~FuturesRowSink() = default;
    virtual void append(const FutureTradeDetail& row) = 0;
};
}  // namespace hcx::MatchingEnginePlugin
