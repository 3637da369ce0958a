// Orders and cancellations waiting for their time: kept in the order of the time they reach the exchange (their
// effective time), not of the calls that placed them, so that an order stamped later than the
// quotes holds back no order placed after it with an earlier stamp. Orders of one time keep the
// order of their calls.
#pragma once

#include <iterator>
#include <list>

namespace hcx::MatchingEnginePlugin {

template <typename Order>
void queueByArrival(std::list<Order>& waiting, const Order& order) {
    auto at = waiting.end();
    while (at != waiting.begin() && std::prev(at)->effectiveTime > order.effectiveTime) --at;
    waiting.insert(at, order);
}

}  // namespace hcx::MatchingEnginePlugin
