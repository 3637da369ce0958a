// Finds a resting book order's slot by its exchange order number. Only orders still in the book are
// held: an order that leaves is removed, so the index stays the size of the book however long the
// stream (a hash map, which also serves streams that number out of order).
#pragma once

#include <cstddef>
#include <new>

#include "hcx/SwissTableImpl.h"

namespace hcx {
namespace MatchingEnginePlugin {

class OrderNumberIndex {
public:
    // Slot of the order with that number, or -1.
    int find(long long orderNo) const {
        const std::size_t at = slots_.find(orderNo);
        return at == SwissTableImpl<long long, int>::npos ? -1 : slots_.valueAt(at);
    }
    // Starts loading what a find of that number reads.
    void prefetch(long long orderNo) const { slots_.prefetch(orderNo); }
    // Files the number under `slot`. False, changing nothing, when the number is already held.
    bool add(long long orderNo, int slot) { return slots_.insert(orderNo, slot) == 0; }
    // Forgets the number of an order that left the book.
    void remove(long long orderNo) { slots_.erase(orderNo); }
    std::size_t size() const { return slots_.size(); }
    std::size_t capacity() const { return slots_.capacity(); }
    // Gives the table's memory back (the table has no clear of its own; its constructor cannot throw).
    void clear() {
        slots_.~SwissTableImpl();
        new (&slots_) SwissTableImpl<long long, int>();
    }

private:
    SwissTableImpl<long long, int> slots_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
