// Order-number lookup of the tick order books: interpolation over increasing numbers, hash map
// for streams that number out of order.
#include "Stock/OrderNumberIndex.h"

#include <algorithm>

namespace hcx {
namespace MatchingEnginePlugin {

OrderNumberIndex::OrderNumberIndex() = default;
OrderNumberIndex::~OrderNumberIndex() = default;

// Drops both stores, so the next stream starts in the sorted form again with its first number at
// index 0.
void OrderNumberIndex::clear() {
    sorted_.clear();
    sorted_.shrink_to_fit();
    hashed_.reset();
    count_ = 0;
}

// Once `hashed_` exists it holds all the numbers and `sorted_` is empty, so just one store is
// searched.
int OrderNumberIndex::find(long long orderNo) const {
    if (hashed_) {
        const std::size_t slot = hashed_->find(orderNo);
        return slot == SwissTableImpl<long long, int>::npos ? -1 : hashed_->valueAt(slot);
    }
    return findSorted(orderNo);
}

// A number's position in `sorted_` is its index, because numbers are appended there in order of
// arrival.
int OrderNumberIndex::findSorted(long long orderNo) const {
    if (sorted_.empty()) return -1;
    std::size_t lo = 0;
    std::size_t hi = sorted_.size() - 1;
    if (orderNo < sorted_[lo] || orderNo > sorted_[hi]) return -1;
    // Consecutive numbers, the usual stream, are found at once.
    const int likely = likelyIndex(orderNo);
    if (likely >= 0 && sorted_[likely] == orderNo) return likely;
    // Interpolate while it narrows quickly; bursts of numbers then leave the rest to halving.
    for (int probe = 0; lo < hi; ++probe) {
        std::size_t mid;
        if (probe < 4) {
            // Unsigned, since the distance between two long longs can overflow a signed one. It is
            // not zero: lo < hi and the numbers strictly increase.
            const auto span = static_cast<unsigned long long>(sorted_[hi]) - static_cast<unsigned long long>(sorted_[lo]);
            const auto offset = static_cast<unsigned long long>(orderNo) - static_cast<unsigned long long>(sorted_[lo]);
            // With 100, 101, 110, 200 and a search for 110, the first probe is 0 + 10/100 * 3, cut
            // to 0. The next starts from 101: 1 + 9/99 * 2, cut to 1. The third starts at 110
            // itself and finds it.
            mid = lo + static_cast<std::size_t>(static_cast<double>(offset) / static_cast<double>(span) *
                                                static_cast<double>(hi - lo));
            mid = std::min(std::max(mid, lo), hi);
        } else {
            mid = lo + (hi - lo) / 2;
        }
        const long long at = sorted_[mid];
        if (at == orderNo) return static_cast<int>(mid);
        if (at < orderNo) {
            lo = mid + 1;
        } else {
            // `mid` is unsigned, so mid - 1 would wrap at 0.
            if (mid == 0) return -1;
            hi = mid - 1;
        }
        // Keeps the number between both ends, which the next interpolation relies on. lo > hi is
        // tested first because lo may be one past the last element.
        if (lo > hi || orderNo < sorted_[lo] || orderNo > sorted_[hi]) return -1;
    }
    return sorted_[lo] == orderNo ? static_cast<int>(lo) : -1;
}

bool OrderNumberIndex::add(long long orderNo) {
    if (!hashed_) {
        if (sorted_.empty() || orderNo > sorted_.back()) {
            sorted_.push_back(orderNo);
            ++count_;
            return true;
        }
        // A repeated number is refused here, before it could cause the switch to the hash map.
        if (findSorted(orderNo) >= 0) return false;
        auto hashed = std::make_unique<SwissTableImpl<long long, int>>();
        // Earlier numbers keep their indexes: after 5 and 7, adding 6 gives 5 -> 0, 7 -> 1, 6 ->
        // 2.
        for (std::size_t i = 0; i < sorted_.size(); ++i) hashed->insert(sorted_[i], static_cast<int>(i));
        hashed_ = std::move(hashed);
        sorted_.clear();
        sorted_.shrink_to_fit();
    }
    if (hashed_->insert(orderNo, static_cast<int>(count_)) != 0) return false;
    ++count_;
    return true;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
