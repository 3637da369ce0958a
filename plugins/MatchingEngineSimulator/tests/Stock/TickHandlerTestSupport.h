// A Shenzhen or Shanghai tick handler over a small book and an order-details table, with the rows
// read back as (status, quantity, trade price, text).
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "SimulatorTestSupport.h"
#include "Stock/BookTestSupport.h"
#include "Stock/XSHEStockTickHandler.h"
#include "Stock/XSHGStockTickHandler.h"
#include "hcx/simulator/SimulatorManager.h"

namespace ticktest {

using namespace mestest;
using booktest::at;
using booktest::buy;
using booktest::Op;
using booktest::replay;
using booktest::sell;
using ExtraType::UserOrderInfo;

// status, quantity, trade price, text
using Row = std::tuple<int, long long, double, std::string>;
// Gives a tick handler a ready order book and reduces what it writes to short tuples a test can
// compare. Fixture picks the handler of the exchange, replays the book records straight into its
// orderBook and then sets the last quote time. A test drives the handler with the orders and
// exchange records built here, and rows() reads the details table back in table order. The row
// helpers state the expected tuples; those without a trade have trade price 0.
inline Row ack() { return {ORDER_ACCEPTED, 0, 0.0, ""}; }
inline Row fill(int status, long long qty, double price) { return {status, qty, price, ""}; }
// The cancelled quantity is expected in the traded-quantity column.
inline Row cancelled(long long qty) { return {ORDER_CANCELLED, qty, 0.0, ""}; }
inline Row refused(const std::string& text, int status = ORDER_REJECTED) { return {status, 0, 0.0, text}; }

// Default for both the last quote and an order's sending time, so unless a test says otherwise an
// order is sent at the very time of the last quote.
constexpr long long CONTINUOUS = at(9, 31, 0);

// The defaults give a Shenzhen handler with an empty book and no latency; a test changes just the
// fields it is about.
struct HandlerSetup {
    bool shanghai = false;
    std::string symbol = "000001";
    int latency = 0;
    int depth = 10;
    double ratio = 1.0;
    bool mutualTrigger = false;
    long long lastQuoteTime = CONTINUOUS;
    std::vector<Op> book;
};

struct Fixture {
    explicit Fixture(const HandlerSetup& s) {
        // rows() reads the reject text, so its column must be in the layout.
        config.outputRejectDetails = true;
        config.latency = s.latency;
        config.depth = s.depth;
        config.orderBookMatchingRatio = s.ratio;
        extra.mutualTrigger = s.mutualTrigger;
        // The exchange takes part in the layout and has to match the handler built below.
        layout = orderDetailColumns(config, s.shanghai ? "XSHG" : "XSHE", false);
        details = tableOfTypes(typesOf(layout));
        tables.orderDetailsOutput = details;
        if (s.shanghai) {
            auto h = std::make_unique<XSHGStockTickHandler>(s.symbol, &config, tables, extra);
            // Feeds the book directly, without a call to a handler method, so the set-up does not
            // run the handler's own record processing.
            replay(h->orderBook, s.book);
            handler = std::move(h);
        } else {
            auto h = std::make_unique<XSHEStockTickHandler>(s.symbol, &config, tables, extra, 10000);
            replay(h->orderBook, s.book);
            handler = std::move(h);
        }
        // Set by hand because the replay bypasses the handler. It comes after the replay and holds
        // whatever times the book records carry.
        handler->lastQuoteTime = s.lastQuoteTime;
    }
    int col(DetailField field) const {
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].field == field) return static_cast<int>(i);
        // Callers must ask for fields the layout has, since -1 is no column index.
        return -1;
    }
    std::vector<Row> rows() const {
        std::vector<Row> out;
        for (INDEX i = 0; i < details->size(); ++i) {
            out.emplace_back(details->getColumn(col(DetailField::OrderStatus))->getInt(i),
                             details->getColumn(col(DetailField::TradeQty))->getLong(i),
                             details->getColumn(col(DetailField::TradePrice))->getDouble(i),
                             details->getColumn(col(DetailField::RejectText))->getString(i));
        }
        return out;
    }
    long long longAt(DetailField field, INDEX row) const { return details->getColumn(col(field))->getLong(row); }

    Config config;
    ExtraType::MESExtraConfig extra;
    OutputTableList tables;
    std::vector<DetailColumn> layout;
    TableSP details;
    // Last member, so it goes away before the config and tables it was given.
    std::unique_ptr<StockTickHandler> handler;
};

// Fills the same fields as the order builder of the snapshot fixtures, but here the kind comes
// before the side.
inline UserOrderInfo order(long long id, int kind, bool isBuy, long long price, long long qty, long long sent = CONTINUOUS) {
    UserOrderInfo o;
    o.orderId = id;
    o.orderType = kind;
    o.isBuy = isBuy;
    o.price = o.limitPrice = price;
    o.orderQty = o.remainQty = qty;
    o.sendingTime = sent;
    return o;
}

// Exchange records as the engine hands them over; the order's own number is its sequence number.
inline HqTickOrderInfo orderRecord(long long seq, long long time, bool isBuy, long long price, long long qty,
                                   int type = 2) {
    // The second field, 0 here and 1 in tradeRecord, tells orders from trades. The number goes to
    // one side only: a buy with seq 5 has buyNo 5 and sellNo 0, a sell the reverse.
    return {time, 0, type, price, qty, isBuy ? seq : 0, isBuy ? 0 : seq, isBuy, seq};
}
inline HqTickOrderInfo tradeRecord(long long seq, long long time, long long price, long long qty, long long buyNo,
                                   long long sellNo) {
    // A trade names both orders; its order type is 0 and its side flag false.
    return {time, 1, 0, price, qty, buyNo, sellNo, false, seq};
}
// A resting user order put straight into its side's map.
inline void rest(StockTickHandler& h, long long id, bool isBuy, long long price, long long qty, long long effective) {
    // Bypasses order submission, so the handler neither acknowledges nor matches the order here.
    // The order is the map key, so effectiveTime has to be set before the insertion, and emplace
    // leaves an entry with an equal key as it is.
    UserOrderInfo o = order(id, 5, isBuy, price, qty, effective);
    o.effectiveTime = effective;
    (isBuy ? h.buyOrders : h.sellOrders).emplace(o, OrderRemainInfo{qty, 0});
}

}  // namespace ticktest
