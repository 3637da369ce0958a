// Small fixtures for the bond suites: a handler over a readable order-details table, and order and
// quote builders in plain prices.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Futures/FuturesTestSupport.h"
#include "XBond/XBondSnapshotHandler.h"

namespace xbond_test {

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;
using futures_test::DetailsTable;
using futures_test::Row;

// Turns plain prices and short argument lists into the scaled records the bond handler takes, and
// runs a handler whose output rows a test can read back. A test fills in the fixture's settings,
// calls make, then feeds orders and quotes through put and compares statuses or quantities.
// Calling put before make would dereference an empty handler pointer.
inline long long px(double price) { return toBondPrice(price); }

// (price, quantity, settlement type)
using Level = std::tuple<double, long long, int>;

inline XBondSnapshotExtraInfo quote(long long time, const std::vector<Level>& offers, const std::vector<Level>& bids,
                                    const std::vector<Level>& trades = {}) {
    XBondSnapshotExtraInfo q;
    q.timestamp = time;
    // The pairs hold pointers because the elements of a braced list are const copies; through them
    // the pushes reach q itself.
    for (auto [side, levels] : {std::pair{&q.offer, &offers}, std::pair{&q.bid, &bids}}) {
        for (const auto& [price, qty, settl] : *levels) {
            // toBondLevel rather than px, so that a null price stays an empty level instead of
            // becoming a price of 0.
            side->price.push_back(toBondLevel(price));
            side->qty.push_back(qty);
            side->settlType.push_back(settl);
        }
    }
    for (const auto& [price, qty, settl] : trades) {
        q.trades.tradePrice.push_back(toBondLevel(price));
        q.trades.tradeQty.push_back(qty);
        q.trades.tradeSettlType.push_back(settl);
        // A filler that keeps the yield list as long as the other trade lists.
        q.trades.tradeYield.push_back(0.0);
    }
    q.trades.tradeCount = static_cast<long long>(trades.size());
    return q;
}

inline XBondUserOrderExtraInfo order(long long id, bool buy, int type, double price, long long qty, long long time,
                                     int settlType = 0) {
    XBondUserOrderExtraInfo o;
    o.orderId = id;
    o.isBuy = buy;
    o.orderType = type;
    // The shown price starts equal to the real one, and below the remaining quantity starts at the
    // full order quantity, as for an order with no fills yet.
    o.price = o.displayPrice = px(price);
    o.orderQty = o.remainQty = qty;
    o.orderTime = time;
    o.settlType = settlType;
    return o;
}

// A cancel names its target through orderId; price and quantity keep the record's defaults.
inline XBondUserOrderExtraInfo cancelOf(long long id, long long time) {
    XBondUserOrderExtraInfo o;
    o.orderId = id;
    o.isBuy = false;
    o.orderType = BOND_CANCEL;
    o.orderTime = time;
    return o;
}

// One handler of symbol "B" and the table its rows go to.
struct HandlerFixture {
    Config config;
    ExtraType::MESExtraConfig extra;
    ExtraType::XBondExtraConfig bond;
    DetailsTable details;
    // Declared last and so destroyed first, while the config and the details table it was given
    // still exist.
    std::unique_ptr<XBondSnapshotHandler> handler;

    HandlerFixture() { config.dataType = 3; }

    XBondSnapshotHandler& make(const std::string& exchange = "XSHE", OutputTableList tables = {}) {
        // The details table is built before its tables are handed to the handler. Settings in
        // extra and bond have to be made before this call, since they are passed on here.
        details.build(config, exchange, extra.outputSeqNum);
        OutputTableList all = details.tables();
        // Only this one table is taken from the caller; other members set in `tables` are ignored.
        all.orderDetailsAndSnapshotOutput = tables.orderDetailsAndSnapshotOutput;
        handler = std::make_unique<XBondSnapshotHandler>("B", exchange, &config, all, bond, exchange == "CFFEX", extra);
        return *handler;
    }
    // Taking the order by value lets a test pass the result of order() or cancelOf() directly,
    // while the handler receives a named copy.
    void put(XBondUserOrderExtraInfo o) { handler->insertUserOrder(o); }
    void put(const XBondSnapshotExtraInfo& q) { handler->insertQuote(q); }
    std::vector<int> statuses() const { return details.statuses(); }
    std::vector<long long> quantities() const {
        std::vector<long long> out;
        // One entry per details row, in row order, so the result lines up with the rows
        // themselves.
        for (const Row& r : details.rows()) out.push_back(r.tradeQty);
        return out;
    }
};

}  // namespace xbond_test
