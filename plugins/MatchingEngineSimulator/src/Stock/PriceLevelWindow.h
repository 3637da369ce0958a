// One side's price levels by price, in a window of consecutive ticks that follows the prices met:
// a new order at a price inside it finds its level in one array read instead of a walk of the
// ordered map, whose nodes are cache misses when many books take turns. The map stays the owner
// of the levels and their order; an entry holds the level's place in it, or `none` when not known
// (no level there, or none met since the window moved). Prices outside the window or off its tick
// go to the map.
#pragma once

#include <algorithm>
#include <iterator>

namespace hcx {
namespace MatchingEnginePlugin {

template <class Iterator>
class PriceLevelWindow {
public:
    static constexpr int TICKS = 256;

    // Empties the window; `none` is the map's end.
    void reset(Iterator none) {
        none_ = none;
        std::fill(std::begin(at_), std::end(at_), none);
    }
    Iterator none() const { return none_; }

    // The entry of a price; null outside the window or off its tick.
    Iterator* entry(long long price) {
        // Unsigned: a price far from the base wraps to a large offset instead of overflowing.
        const unsigned long long offset = static_cast<unsigned long long>(price) - static_cast<unsigned long long>(base_);
        unsigned long long index;
        if (tick_ == 10) {
            index = offset / 10;
        } else if (tick_ == 1) {
            index = offset;
        } else {
            return nullptr;
        }
        if (index >= TICKS || index * static_cast<unsigned long long>(tick_) != offset) return nullptr;
        return &at_[index];
    }
    const Iterator* entry(long long price) const { return const_cast<PriceLevelWindow*>(this)->entry(price); }

    // The entry of a price, the window moved over it first when prices keep falling outside; null
    // when the price stays outside or is off the tick.
    Iterator* entryMovingTo(long long price) {
        if (Iterator* e = entry(price)) return e;
        if (tick_ == 0) {
            // Prices x 1000: the tick is 0.01 when the first price is a multiple of it, else 0.001.
            tick_ = price % 10 == 0 ? 10 : 1;
        } else if (price % tick_ != 0 || ++misses_ < MOVE_AFTER) {
            // One stray price does not move the window away from where the others are.
            return nullptr;
        }
        moveTo(price);
        return entry(price);
    }

    // Forgets a level that leaves the map.
    void forget(long long price, Iterator level) {
        Iterator* e = entry(price);
        if (e != nullptr && *e == level) *e = none_;
    }

private:
    static constexpr int MOVE_AFTER = 4;

    // Centres the window on `price`, keeping the entries of the prices still inside.
    void moveTo(long long price) {
        const unsigned long long span = static_cast<unsigned long long>(TICKS / 2) * static_cast<unsigned long long>(tick_);
        const long long base = static_cast<long long>(static_cast<unsigned long long>(price) - span);
        const unsigned long long ahead = static_cast<unsigned long long>(base) - static_cast<unsigned long long>(base_);
        const unsigned long long behind = static_cast<unsigned long long>(base_) - static_cast<unsigned long long>(base);
        const unsigned long long width = static_cast<unsigned long long>(TICKS) * static_cast<unsigned long long>(tick_);
        if (ahead < width && ahead % tick_ == 0) {
            const auto shift = static_cast<std::ptrdiff_t>(ahead / tick_);
            std::copy(at_ + shift, at_ + TICKS, at_);
            std::fill(at_ + TICKS - shift, at_ + TICKS, none_);
        } else if (behind < width && behind % tick_ == 0) {
            const auto shift = static_cast<std::ptrdiff_t>(behind / tick_);
            std::copy_backward(at_, at_ + TICKS - shift, at_ + TICKS);
            std::fill(at_, at_ + shift, none_);
        } else {
            std::fill(std::begin(at_), std::end(at_), none_);
        }
        base_ = base;
        misses_ = 0;
    }

    long long base_ = 0;  // price of the first entry
    long long tick_ = 0;  // 0 until the side's first price
    int misses_ = 0;      // prices outside the window since it last moved
    Iterator none_{};
    Iterator at_[TICKS];
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
