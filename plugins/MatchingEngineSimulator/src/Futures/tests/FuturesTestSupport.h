// Small fixtures for the futures handler suites: a sink that records rows, order and quote
// builders, and times of day.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hcx/Exceptions.h"

#include "../FuturesRecords.h"
#include "../CoreStandIn.h"

namespace futures_test {

using namespace hcx::MatchingEnginePlugin;

// A whole number of days in milliseconds, 1,728,000,000,000 in all, so the value is a midnight and
// times of day can simply be added to it.
constexpr int64_t kDay = 20'000LL * 86'400'000LL;

// Milliseconds since the epoch for a time on the test day: at(9, 30, 1, 500) is kDay + 34,201,500.
// Nothing is range-checked, so at(24, 0) is the next midnight.
constexpr int64_t at(int hours, int minutes, int seconds = 0, int millis = 0) {
    return kDay + ((hours * 60LL + minutes) * 60LL + seconds) * 1000LL + millis;
}

struct RecordingSink : FuturesRowSink {
    std::vector<FutureTradeDetail> rows;
    // How many of the coming appends are to throw; a test sets it to see how a handler copes with
    // a failing sink.
    int failuresLeft = 0;
    void append(const FutureTradeDetail& row) override {
        // The count drops before the throw and the row is not kept, so with failuresLeft at 1 the
        // first append fails and a retry is recorded.
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("append matchResult Table Fail for test");
        }
        rows.push_back(row);
    }
    // The latest row; a missing row is a test failure, never a read past the vector.
    const FutureTradeDetail& last() const {
        // Static, because the function returns a reference that must outlive the call; ADD_FAILURE
        // marks the test failed but lets it run on.
        static const FutureTradeDetail none;
        if (rows.empty()) {
            ADD_FAILURE() << "no result row";
            return none;
        }
        return rows.back();
    }
    // In the order of appending, so that a test can compare the whole sequence at once.
    std::vector<int32_t> statuses() const {
        std::vector<int32_t> out;
        for (const auto& r : rows) out.push_back(r.status);
        return out;
    }
    std::vector<int64_t> quantities() const {
        std::vector<int64_t> out;
        for (const auto& r : rows) out.push_back(r.tradeQty);
        return out;
    }
};

// The price and quantity pairs start equal, which is the state of an order nothing has filled yet.
inline FuturesUserOrderInfo limitOrder(int64_t id, bool buy, int64_t price, int64_t qty, int64_t time) {
    FuturesUserOrderInfo o;
    o.orderId = id;
    o.isBuy = buy;
    o.direction = buy ? 1 : 2;
    o.orderType = 5;
    o.price = o.originalPrice = price;
    o.orderQty = o.remainQty = qty;
    o.orderTime = time;
    return o;
}

inline FuturesUserOrderInfo marketOrder(int64_t id, bool buy, int64_t qty, int64_t time) {
    FuturesUserOrderInfo o = limitOrder(id, buy, 0, qty, time);
    o.orderType = 0;
    return o;
}

// The order id is that of the order to cancel, not one of its own; side, price and quantity are
// fillers.
inline FuturesUserOrderInfo cancelOrder(int64_t targetId, int64_t time) {
    FuturesUserOrderInfo o = limitOrder(targetId, true, 0, 0, time);
    o.orderType = 6;
    return o;
}

using Levels = std::vector<std::pair<int64_t, int64_t>>;   // (price, qty), best first

// Totals and depths are derived from the lists: asks of (101, 5) and (102, 7) give a totalOfferQty
// of 12 and an offerDepth of 2. The lists must fit the fixed level arrays, as their length is not
// checked.
inline ExtraType::FuturesSnapshotInfo snapshot(int64_t time, int64_t last, const Levels& asks, const Levels& bids) {
    ExtraType::FuturesSnapshotInfo s;
    s.timestamp = time;
    s.lastPrice = last;
    for (size_t i = 0; i < asks.size(); ++i) {
        s.offerPrice[i] = asks[i].first;
        s.offerQty[i] = asks[i].second;
        s.totalOfferQty += asks[i].second;
    }
    for (size_t i = 0; i < bids.size(); ++i) {
        s.bidPrice[i] = bids[i].first;
        s.bidQty[i] = bids[i].second;
        s.totalBidQty += bids[i].second;
    }
    s.offerDepth = static_cast<int32_t>(asks.size());
    s.bidDepth = static_cast<int32_t>(bids.size());
    return s;
}

// Low and high come before close here; all are plain integers, so swapped arguments would compile
// unnoticed.
inline MidLowFreqHqInfo bar(int64_t time, int64_t open, int64_t low, int64_t high, int64_t close, int64_t volume) {
    MidLowFreqHqInfo b;
    b.tradeTime = time;
    b.open = open;
    b.low = low;
    b.high = high;
    b.close = close;
    b.volume = volume;
    return b;
}

}  // namespace futures_test
