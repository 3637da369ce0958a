// Waiting orders in the order of their effective time, those of one time in their calls' order.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <vector>

#include "mes/ArrivalQueue.h"

namespace {

// Checks that queueByArrival keeps a list sorted by effective time and puts an order behind those
// of the same time. Each id stands for one call, so idsOf shows the resulting order.
struct Waiting {
    int64_t effectiveTime;
    int id;
};

std::vector<int> idsOf(const std::list<Waiting>& waiting) {
    std::vector<int> ids;
    for (const Waiting& w : waiting) ids.push_back(w.id);
    return ids;
}

}  // namespace

TEST(ArrivalQueue, AnOrderStampedEarlierGoesBeforeOneStampedLater) {
    std::list<Waiting> waiting;
    hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{1330, 1});
    // 1301 arrives second but goes ahead of 1330, hence 2 before 1.
    hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{1301, 2});
    hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{1400, 3});
    EXPECT_EQ(idsOf(waiting), (std::vector<int>{2, 1, 3}));
}

TEST(ArrivalQueue, OrdersOfOneTimeKeepTheirCallsOrder) {
    std::list<Waiting> waiting;
    for (int id : {1, 2, 3}) hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{1000, id});
    hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{900, 4});
    // This one joins behind 1, 2 and 3, which share its time, even though 900 went to the front in
    // between.
    hcx::MatchingEnginePlugin::queueByArrival(waiting, Waiting{1000, 5});
    EXPECT_EQ(idsOf(waiting), (std::vector<int>{4, 1, 2, 3, 5}));
}
