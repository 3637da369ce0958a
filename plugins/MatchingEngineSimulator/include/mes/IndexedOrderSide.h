// One side of a handler's resting user orders, generic over the order record (and so over its
// price type): priority order by `Cmp`, with an id index so that a cancellation finds its order
// without scanning the side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace hcx::MatchingEnginePlugin {

template <typename Order, typename Remain, typename Cmp>
class IndexedOrderSide {
public:
    // A multimap, so two orders with equal keys (ids repeated by a caller) are both kept.
    using Map = std::multimap<Order, Remain, Cmp>;
    using iterator = typename Map::iterator;
    using const_iterator = typename Map::const_iterator;

    iterator insert(const Order& order, const Remain& remain) {
        iterator it = orders_.emplace(order, remain);
        byId_.emplace(order.orderId, it);
        return it;
    }

    iterator erase(iterator it) {
        auto [first, last] = byId_.equal_range(it->first.orderId);
        for (auto idIt = first; idIt != last; ++idIt) {
            if (idIt->second == it) {
                byId_.erase(idIt);
                break;
            }
        }
        return orders_.erase(it);
    }

    // The first order with this id in priority order, or end().
    iterator find(int64_t orderId) {
        auto [first, last] = byId_.equal_range(orderId);
        iterator best = orders_.end();
        for (auto idIt = first; idIt != last; ++idIt) {
            if (best == orders_.end() || orders_.key_comp()(idIt->second->first, best->first)) best = idIt->second;
        }
        return best;
    }

    void clear() noexcept {
        byId_.clear();
        orders_.clear();
    }

    iterator begin() noexcept { return orders_.begin(); }
    iterator end() noexcept { return orders_.end(); }
    const_iterator begin() const noexcept { return orders_.begin(); }
    const_iterator end() const noexcept { return orders_.end(); }
    bool empty() const noexcept { return orders_.empty(); }
    size_t size() const noexcept { return orders_.size(); }

private:
    Map orders_;
    std::unordered_multimap<int64_t, iterator> byId_;
};

}  // namespace hcx::MatchingEnginePlugin
