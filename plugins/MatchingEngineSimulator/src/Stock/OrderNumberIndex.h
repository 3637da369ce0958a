// Finds a book order's index by its exchange order number. Exchanges number a symbol's orders
// increasingly, so the numbers are kept as a sorted array (8 bytes an order) searched by
// interpolation: one or two probes for evenly spread numbers, a binary search after a few. The first
// number that arrives out of order moves the index to a hash map, which serves any stream.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "hcx/SwissTableImpl.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

class OrderNumberIndex {
public:
    OrderNumberIndex();
    ~OrderNumberIndex();
    OrderNumberIndex(const OrderNumberIndex&) = delete;
    OrderNumberIndex& operator=(const OrderNumberIndex&) = delete;

    // Index of the order with that number, or -1.
    int find(long long orderNo) const;
    // Where the order with that number is when the numbers so far are consecutive, for a prefetch:
    // an index below size(), or -1.
    int likelyIndex(long long orderNo) const {
        if (hashed_ || sorted_.empty()) return -1;
        const unsigned long long offset =
            static_cast<unsigned long long>(orderNo) - static_cast<unsigned long long>(sorted_.front());
        return offset < sorted_.size() ? static_cast<int>(offset) : -1;
    }
    // Starts loading the entry of an index that likelyIndex gave.
    void prefetch(int index) const { MESUtil::prefetchLine(sorted_.data() + index); }
    // Gives the number the next index (the count so far). False, changing nothing, when the number is
    // already taken.
    bool add(long long orderNo);
    std::size_t size() const { return count_; }
    void clear();

private:
    int findSorted(long long orderNo) const;

    std::vector<long long> sorted_;                           // numbers by index while they increase
    std::unique_ptr<SwissTableImpl<long long, int>> hashed_;  // every number, once one came out of order
    std::size_t count_ = 0;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
