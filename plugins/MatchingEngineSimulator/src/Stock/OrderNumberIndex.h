// Finds a book order's index by its exchange order number. Exchanges number a symbol's orders
// increasingly, so the numbers are kept as a sorted array (8 bytes an order) searched by
// interpolation: one or two probes for evenly spread numbers, a binary search after a few. The first
// number that arrives out of order moves the index to a hash map, which serves any stream.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "hcx/SwissTableImpl.h"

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
