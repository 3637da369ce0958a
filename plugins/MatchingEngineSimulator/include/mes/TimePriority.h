// The resting orders of both sides in the order they took effect: one bar's share of volume goes
// to the orders it reaches first come, first served, whatever their side.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace hcx::MatchingEnginePlugin {

template <typename Side>
using SideEntry = std::pair<Side*, typename Side::iterator>;

// Fills `out` with the entries of `sells` and `buys` that `due` accepts, earliest effective time
// first (then the lower id, the earlier order); entries with nothing left are dropped on the way.
template <typename Side, typename Due>
void collectInTimeOrder(Side& sells, Side& buys, Due due, std::vector<SideEntry<Side>>& out) {
    out.clear();
    for (Side* side : {&sells, &buys}) {
        for (auto it = side->begin(); it != side->end();) {
            if (it->second.remainQty == 0) {
                it = side->erase(it);
                continue;
            }
            if (due(it->first)) out.emplace_back(side, it);
            ++it;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const SideEntry<Side>& a, const SideEntry<Side>& b) {
        const auto& x = a.second->first;
        const auto& y = b.second->first;
        return x.effectiveTime != y.effectiveTime ? x.effectiveTime < y.effectiveTime : x.orderId < y.orderId;
    });
}

// Matches the resting orders that `due` accepts against one bar, earliest first, so that the bar's
// volume is counted once across both sides: `match` gets a copy of each order holding what is left
// of it, and what it leaves is written back (the order dropped when nothing is). `scratch` is the
// caller's, kept to reuse its storage.
template <typename Side, typename Due, typename Match>
void matchInTimeOrder(Side& sells, Side& buys, Due due, std::vector<SideEntry<Side>>& scratch, Match match) {
    collectInTimeOrder(sells, buys, due, scratch);
    for (auto& [side, it] : scratch) {
        auto order = it->first;
        order.remainQty = it->second.remainQty;
        match(order);
        if (order.remainQty == 0) side->erase(it);
        else it->second.remainQty = order.remainQty;
    }
}

}  // namespace hcx::MatchingEnginePlugin
