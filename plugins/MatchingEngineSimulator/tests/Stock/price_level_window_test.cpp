// The price window over a side's levels: which prices have an entry, how it follows the prices met
// without losing what it knows, and a book whose prices wander far and off the tick keeping the
// same levels as a plain model.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>

#include "Stock/PriceLevelWindow.h"
#include "Stock/XSHEStockOrderBook.h"

namespace {

using hcx::MatchingEnginePlugin::PriceLevelWindow;
using hcx::MatchingEnginePlugin::XSHEStockOrderBook;

// Stands in for map iterators: 0 is "not known".
using Window = PriceLevelWindow<long long>;

Window windowAt(long long firstPrice) {
    Window w;
    w.reset(0);
    *w.entryMovingTo(firstPrice) = firstPrice;
    return w;
}

TEST(PriceLevelWindow, EntriesOnTheTickInsideTheWindowOnly) {
    Window w = windowAt(100000);  // a 0.01 tick, centred on 100.000
    EXPECT_EQ(*w.entry(100000), 100000);
    EXPECT_NE(w.entry(100010), nullptr);
    EXPECT_EQ(*w.entry(100010), 0);
    EXPECT_EQ(w.entry(100005), nullptr);                       // off the tick
    EXPECT_EQ(w.entry(100000 + 10 * Window::TICKS), nullptr);  // past the window
    EXPECT_EQ(w.entry(LLONG_MAX), nullptr);
    EXPECT_EQ(w.entry(0), nullptr);

    Window fine = windowAt(100005);  // a first price off 0.01: a 0.001 tick
    EXPECT_NE(fine.entry(100006), nullptr);
    EXPECT_EQ(fine.entry(100005 + Window::TICKS), nullptr);
}

TEST(PriceLevelWindow, MovesAfterSeveralPricesOutsideAndKeepsWhatStaysInside) {
    Window w = windowAt(100000);
    *w.entry(100500) = 100500;
    const long long far = 101500;  // outside; a move onto it keeps 100.500 inside
    for (int stray = 0; stray < 3; ++stray) EXPECT_EQ(w.entryMovingTo(far), nullptr) << stray;
    ASSERT_NE(w.entryMovingTo(far), nullptr);
    EXPECT_EQ(*w.entry(far), 0);
    EXPECT_EQ(*w.entry(100500), 100500);  // shifted along
    EXPECT_EQ(w.entry(100000), nullptr);  // now outside

    for (int stray = 0; stray < 4; ++stray) w.entryMovingTo(100000);  // back down
    EXPECT_EQ(*w.entry(100500), 100500);
    EXPECT_EQ(*w.entry(100000), 0);  // the entry was dropped when it left the window

    w.forget(100500, 1);  // another level: kept
    EXPECT_EQ(*w.entry(100500), 100500);
    w.forget(100500, 100500);
    EXPECT_EQ(*w.entry(100500), 0);

    // Off the tick never moves the window.
    for (int stray = 0; stray < 10; ++stray) EXPECT_EQ(w.entryMovingTo(100003), nullptr);
    EXPECT_NE(w.entry(100500), nullptr);
}

TEST(PriceLevelWindow, BookLevelsMatchAModelWhilePricesWanderFarAndOffTheTick) {
    XSHEStockOrderBook book("000001", 100000);
    std::map<long long, long long> bids, offers;  // price -> quantity
    std::map<long long, std::pair<long long, bool>> resting;  // order number -> (price, isBuy), qty 100 each
    std::mt19937_64 random(7);
    long long middle = 100000;
    long long next = 1;
    for (int step = 0; step < 20000; ++step) {
        if (step % 2000 == 0) middle += (step / 2000 % 2 == 0 ? 1 : -1) * 5000;  // jumps of 5.00
        const bool isBuy = random() % 2 == 0;
        if (resting.empty() || random() % 3 != 0) {
            long long price = middle + (isBuy ? -1 : 1) * static_cast<long long>(10 * (1 + random() % 40));
            if (random() % 50 == 0) price += 3;  // off the tick
            book.addOrder(next, next, 0, price, 100, 2, isBuy);
            (isBuy ? bids : offers)[price] += 100;
            resting[next++] = {price, isBuy};
        } else {
            auto it = resting.begin();
            std::advance(it, static_cast<long>(random() % resting.size()));
            book.cancelOrder(next++, 0, 100, it->first);
            auto& side = it->second.second ? bids : offers;
            if ((side[it->second.first] -= 100) == 0) side.erase(it->second.first);
            resting.erase(it);
        }
        if (step % 500 == 0 || step == 19999) {
            auto levels = [](const auto& side) {
                std::map<long long, long long> out;
                for (const auto& [price, level] : side) out[price] = level.qty;
                return out;
            };
            ASSERT_EQ(levels(book.bidLevels()), bids) << step;
            ASSERT_EQ(levels(book.offerLevels()), offers) << step;
        }
    }
}

}  // namespace
