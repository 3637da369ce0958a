// The stock handler base: order validation at its boundaries, acknowledgements, rejections,
// cancels and their windows, and the 15:00 step of mutual triggering.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "mes/StockHandler.h"
#include "mes/TradingRules.h"

using namespace mestest;
using ExtraType::UserOrderInfo;

namespace {

// Times in this file are milliseconds counted from one fixed midnight, so at() only has to add the
// time of day. For example at(9, 15, 0, 1) adds (9 * 60 + 15) * 60 = 33300 seconds, times 1000,
// plus 1, giving DAY + 33300001.
constexpr long long DAY = 19700LL * 86400000LL;  // a date's midnight, ms
long long at(int h, int m, int s, int ms = 0) { return DAY + ((h * 60LL + m) * 60 + s) * 1000 + ms; }

// Gives the handler a result hook that turns a match result into a detail row and hands it to the
// writer. The row may not be in the output table yet at that point, which is why rows() flushes
// before it reads.
class TestHandler : public StockHandler {
public:
    using StockHandler::StockHandler;
    void fillMatchResultTable(const std::string&, const UserOrderInfo& order, long long time, double tradePrice,
                              long long tradeQty, int status, long long, const std::string& text, bool) override {
        writer.add(buildDetail(order, time, tradePrice, tradeQty, status, text));
    }
};

// Holds what one handler needs. The handler is given a pointer to config, so config must outlive
// it; the declaration order below ensures this, because members are destroyed in reverse order and
// the handler goes first. The extra settings and the tables are passed by name to the constructor,
// so they are filled in before the handler is built.
struct Fixture {
    explicit Fixture(const std::string& symbol = "000001", const std::string& exchange = "XSHE", int latency = 0,
                     int dataType = 0, bool mutualTrigger = false) {
        config.dataType = dataType;
        config.latency = latency;
        config.outputRejectDetails = true;
        extra.mutualTrigger = mutualTrigger;
        // The column types are computed from config and the exchange, so the settings above must
        // be in place first. The fixed column numbers used by the tests (8 for the quantity, 9 for
        // the status, 11 for the reason) depend on this layout.
        tables.orderDetailsOutput = tableOfTypes(typesOf(orderDetailColumns(config, exchange, false)));
        handler = std::make_unique<TestHandler>(symbol, exchange, &config, tables, extra);
    }
    // Builds a fresh order with nothing traded: remainQty starts equal to orderQty. The effective
    // time is derived from the fixture's latency, so the same call yields an order that is still
    // waiting in a fixture built with latency 100. The default price of 10000 lies inside the
    // limits 9000 to 11000 used by the validation test.
    UserOrderInfo order(long long id, long long time, long long qty, int type = 5, bool buy = true, long long price = 10000) {
        UserOrderInfo o;
        o.orderId = id;
        o.isBuy = buy;
        o.orderType = type;
        o.orderQty = o.remainQty = qty;
        o.price = o.limitPrice = price;
        o.sendingTime = time;
        o.effectiveTime = TradingRules::effectiveTime(time, config.latency);
        return o;
    }
    // Status and reason of every row written so far.
    std::vector<std::pair<int, std::string>> rows() {
        // Flushes the rows held by the handler; without this the table could be read too early.
        // The table is not emptied, so a second call returns the earlier rows again followed by
        // the new ones.
        handler->outTradeDetail();
        std::vector<std::pair<int, std::string>> out;
        const TableSP& t = tables.orderDetailsOutput;
        for (INDEX i = 0; i < t->size(); ++i) out.emplace_back(t->getColumn(9)->getInt(i), t->getColumn(11)->getString(i));
        return out;
    }
    Config config;
    ExtraType::MESExtraConfig extra;
    OutputTableList tables;
    std::unique_ptr<TestHandler> handler;
};

// The tests compare these texts in full, so a change of wording in the handler must be repeated
// here.
const std::string HOURS = "User orders must be placed during trading hours.";
const std::string QTY = "The order qty does not match the requirements.";
const std::string PRICE = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
const std::string WINDOW = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00].";
const std::string LATER = "The cancelation of an order must be made later than the order time.";
const std::string MISSING = "The order to be canceled does not exist or has been fully traded.";

}  // namespace

// isValidUserOrder answers with an empty text for a good order and with the reason otherwise. Most
// cases come in pairs around a limit: on the 68 board a limit order of 100000 passes and 100001
// fails, while 100001 passes again with data type 5. Otherwise valid values are used beside the
// one being probed, so a failing case points at a single rule.
TEST(StockHandler, ValidationBoundaries) {
    struct Case {
        const char* name;
        std::string symbol, exchange;
        int dataType;
        bool mutualTrigger;
        long long time, qty;
        int type;
        bool buy;
        long long price;
        std::string expected;
    } cases[] = {
        {"09:15:00.000 refused", "000001", "XSHE", 0, false, at(9, 15, 0), 100, 5, true, 10000, HOURS},
        {"09:15:00.001 accepted", "000001", "XSHE", 0, false, at(9, 15, 0, 1), 100, 5, true, 10000, ""},
        {"14:59:59.999 accepted", "000001", "XSHE", 0, false, at(14, 59, 59, 999), 100, 5, true, 10000, ""},
        {"15:00:00.000 refused", "000001", "XSHE", 0, false, at(15, 0, 0), 100, 5, true, 10000, HOURS},
        {"hours not checked with mutualTrigger", "000001", "XSHE", 0, true, at(15, 0, 0), 100, 5, true, 10000, ""},
        {"hours not checked for day bars", "000001", "XSHE", 5, false, at(8, 0, 0), 100, 5, true, 10000, ""},
        {"zero quantity", "000001", "XSHE", 0, false, at(10, 0, 0), 0, 5, true, 10000, QTY},
        {"XSHG 68 board 199 refused", "688001", "XSHG", 0, false, at(10, 0, 0), 199, 5, true, 10000, QTY},
        {"XSHG 68 board 200 accepted", "688001", "XSHG", 0, false, at(10, 0, 0), 200, 5, true, 10000, ""},
        {"XSHG 68 limit 100000 accepted", "688001", "XSHG", 0, false, at(10, 0, 0), 100000, 5, true, 10000, ""},
        {"XSHG 68 limit 100001 refused", "688001", "XSHG", 0, false, at(10, 0, 0), 100001, 5, true, 10000, QTY},
        {"XSHG 68 market 50001 refused", "688001", "XSHG", 0, false, at(10, 0, 0), 50001, 1, true, 0, QTY},
        {"XSHG 68 day bar 100001 accepted", "688001", "XSHG", 5, false, at(10, 0, 0), 100001, 5, true, 10000, ""},
        {"XSHG 11 board 15 refused", "113001", "XSHG", 0, false, at(10, 0, 0), 15, 5, false, 10000, QTY},
        {"XSHG 11 board 20 accepted", "113001", "XSHG", 0, false, at(10, 0, 0), 20, 5, true, 10000, ""},
        {"XSHE 12 board 15 refused", "123001", "XSHE", 0, false, at(10, 0, 0), 15, 5, true, 10000, QTY},
        {"ordinary buy 150 refused", "000001", "XSHE", 0, false, at(10, 0, 0), 150, 5, true, 10000, QTY},
        {"ordinary sell 150 accepted", "000001", "XSHE", 0, false, at(10, 0, 0), 150, 5, false, 10000, ""},
        {"bonds have no board", "688001", "XSHG", 3, false, at(10, 0, 0), 150, 5, false, 10000, ""},
        {"price at the up limit", "000001", "XSHE", 0, false, at(10, 0, 0), 100, 5, true, 11000, ""},
        {"price one unit above", "000001", "XSHE", 0, false, at(10, 0, 0), 100, 5, true, 11001, PRICE},
        {"price one unit below the down limit", "000001", "XSHE", 0, false, at(10, 0, 0), 100, 5, true, 8999, PRICE},
        {"market orders skip the price check", "000001", "XSHE", 0, false, at(10, 0, 0), 100, 2, true, 99999, ""},
    };
    for (const Case& c : cases) {
        Fixture f(c.symbol, c.exchange, 0, c.dataType, c.mutualTrigger);
        // Both limits are inclusive: 11000 is accepted, while 11001 and 8999 are refused. The
        // market order at 99999 is far outside them and still passes, because its type is exempt
        // from the price check.
        f.handler->upLimitPrice = 11000;
        f.handler->downLimitPrice = 9000;
        EXPECT_EQ(f.handler->isValidUserOrder(f.order(1, c.time, c.qty, c.type, c.buy, c.price)), c.expected) << c.name;
    }
    // A quote later than the order decides when it is after the close.
    Fixture f;
    f.handler->lastQuoteTime = at(15, 0, 30);
    EXPECT_EQ(f.handler->isValidUserOrder(f.order(1, at(10, 0, 0), 100)), HOURS);
}

// Five calls on two orders leave only three rows. The repeated acknowledgement and the repeated
// cancellation write nothing, and the rejection writes its own row without an acknowledgement
// before it.
TEST(StockHandler, AcknowledgeOnceRejectAndCancelRemain) {
    Fixture f;
    // Type 1 is a market order, yet it is given a price of 5000 here, so that the zero seen after
    // the acknowledgement can only come from outputEntrustInfo changing the order it was passed.
    UserOrderInfo o = f.order(1, at(10, 0, 0), 300, 1, true, 5000);
    f.handler->outputEntrustInfo(o, at(10, 0, 0), 0);
    f.handler->outputEntrustInfo(o, at(10, 0, 0), 0);
    EXPECT_EQ(o.price, 0);  // a market order without price shows none
    f.handler->cancelRemainQty(o, at(10, 0, 1), 0, false);
    f.handler->cancelRemainQty(o, at(10, 0, 2), 0, false);  // nothing left
    UserOrderInfo bad = f.order(2, at(10, 0, 0), 300);
    f.handler->rejectOrder(bad, at(10, 0, 0), ORDER_REJECTED, "no");
    // A rejection also uses up the open quantity, so the order keeps nothing that a later
    // cancellation could report.
    EXPECT_EQ(bad.remainQty, 0);
    const std::vector<std::pair<int, std::string>> expected{{4, ""}, {2, ""}, {-1, "no"}};
    EXPECT_EQ(f.rows(), expected);

    Fixture silent;
    // The setting is changed after the handler was built and still takes effect, because the
    // handler reads the fixture's config through its pointer. With acknowledgements off the
    // order's price stays at 5000: clearing it is part of acknowledging.
    silent.config.outputAcknowledgement = false;
    UserOrderInfo m = silent.order(1, at(10, 0, 0), 300, 1, true, 5000);
    silent.handler->outputEntrustInfo(m, at(10, 0, 0), 0);
    EXPECT_EQ(m.price, 5000);
    EXPECT_TRUE(silent.rows().empty());
}

// Both windows are closed intervals. 9:20:00.000 and 9:25:00.000 are refused, while one
// millisecond outside, at 9:19:59.999 and 9:25:00.001, the request gets past the window check.
TEST(StockHandler, CancelWindowsAtTheirEdges) {
    struct Case {
        long long time;
        bool refused;
    } cases[] = {{at(9, 20, 0), true},  {at(9, 25, 0), true},        {at(14, 57, 0), true}, {at(15, 0, 0), true},
                 {at(9, 19, 59, 999), false}, {at(9, 25, 0, 1), false}, {at(14, 56, 59, 999), false}};
    for (const Case& c : cases) {
        Fixture f;
        // Type 6 is a cancellation. No order 99 exists, so a request that passes the window check
        // still fails, but with the other reason. The text therefore tells which check decided,
        // and shows that the window is tested before the order is looked up.
        UserOrderInfo cancel = f.order(99, c.time, 0, 6);
        f.handler->cancelUserOrder(cancel, c.time);
        auto rows = f.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].second, c.refused ? WINDOW : MISSING) << c.time;
    }
}

TEST(StockHandler, CancelsOfRestingAndPendingOrders) {
    Fixture f;
    UserOrderInfo resting = f.order(1, at(10, 0, 0), 300);
    // The order is put in the book directly, so it has no acknowledgement row. Its own remainQty
    // is 300 while the book entry says 200; the cancellation row must take the quantity from the
    // book entry, which the check of column 8 below confirms.
    f.handler->buyOrders.emplace(resting, OrderRemainInfo{200, 7});
    // Equal times: refused, the order stays.
    UserOrderInfo sameTime = f.order(1, at(10, 0, 0), 0, 6);
    f.handler->cancelUserOrder(sameTime, at(10, 0, 0));
    EXPECT_EQ(f.handler->buyOrders.size(), 1u);
    // Later: the remaining 200 are cancelled.
    UserOrderInfo later = f.order(1, at(10, 0, 1), 0, 6);
    f.handler->cancelUserOrder(later, at(10, 0, 1));
    EXPECT_TRUE(f.handler->buyOrders.empty());
    // The request is made as a sell on purpose, so that the buy direction seen afterwards must
    // have been set by the handler.
    UserOrderInfo unknown = f.order(5, at(10, 0, 2), 0, 6, false);
    f.handler->cancelUserOrder(unknown, at(10, 0, 2));
    EXPECT_TRUE(unknown.isBuy);  // a refused cancel shows the buy direction and no quantity
    EXPECT_EQ(unknown.orderQty, 0);
    const std::vector<std::pair<int, std::string>> expected{{-2, LATER}, {2, ""}, {-2, MISSING}};
    EXPECT_EQ(f.rows(), expected);
    EXPECT_EQ(f.tables.orderDetailsOutput->getColumn(8)->getLong(1), 200);

    // An order that has not taken effect (latency 100) is found and cancelled.
    Fixture slow("000001", "XSHE", 100);
    // The order is queued without having been acknowledged. The cancellation arrives 50 ms after
    // the order was sent, before its latency of 100 ms has passed. It must therefore search the
    // waiting orders too, and it writes the missing acknowledgement (4) before the cancellation
    // (2), so that no order ends without having been confirmed.
    slow.handler->unhandledOrders.push_back(slow.order(3, at(10, 0, 0), 300));
    UserOrderInfo cancel = slow.order(3, at(10, 0, 0, 50), 0, 6);
    slow.handler->cancelUserOrder(cancel, at(10, 0, 0, 50));
    EXPECT_TRUE(slow.handler->unhandledOrders.empty());
    const std::vector<std::pair<int, std::string>> pendingRows{{4, ""}, {2, ""}};
    EXPECT_EQ(slow.rows(), pendingRows);
}

// At the 15:00 step waiting cancellations are answered first, then the waiting orders in queue
// order. Each of the three orders is acknowledged before its outcome: order 2 is refused as a
// market order, order 3 rests without a further row, and order 4 fails the ordinary validation
// because a buy of 150 is not allowed.
TEST(StockHandler, MutualTriggerAfterThreePm) {
    Fixture f("000001", "XSHE", 0, 0, true);
    f.handler->unhandledCancels.push_back(f.order(1, at(15, 0, 0), 0, 6));
    f.handler->unhandledOrders.push_back(f.order(2, at(14, 59, 0), 100, 1, true, 0));
    f.handler->unhandledOrders.push_back(f.order(3, at(14, 59, 0), 100, 5, false, 10000));
    f.handler->unhandledOrders.push_back(f.order(4, at(14, 59, 0), 150, 5, true, 10000));
    f.handler->triggerMarketOrderAfter1500InMutualTrigger(at(15, 0, 0));
    const std::vector<std::pair<int, std::string>> expected{
        {-2, "In mutualTrigger mode, user orders cannot be canceled after the quote at 15:00. "},
        {4, ""},
        {-1, "In mutualTrigger mode, market orders cannot be handled after the quote at 15:00. "},
        {4, ""},
        {4, ""},
        {-1, QTY}};
    EXPECT_EQ(f.rows(), expected);
    // Order 3 is the only one that survives. Both queues end empty, so running the step does not
    // leave work that would be answered a second time.
    EXPECT_EQ(f.handler->sellOrders.size(), 1u);
    EXPECT_TRUE(f.handler->unhandledOrders.empty());
    EXPECT_TRUE(f.handler->unhandledCancels.empty());
}

// The comparison goes by price, then effective time, then order id. Order a has the larger id, so
// it leads at first only because its time is 1000 against 1001; once the times are equal, id 1
// goes before id 9.
TEST(StockHandler, RestingOrderPriority) {
    ExtraType::UserOrderCmp before;
    UserOrderInfo a, b;
    a.isBuy = b.isBuy = true;
    a.price = b.price = 10000;
    a.effectiveTime = 1000;
    b.effectiveTime = 1001;
    a.orderId = 9;
    b.orderId = 1;
    EXPECT_TRUE(before(a, b));
    b.effectiveTime = 1000;
    EXPECT_FALSE(before(a, b));
    EXPECT_TRUE(before(b, a));
    b.price = 10001;
    EXPECT_TRUE(before(b, a));  // a higher bid first
    // With the side switched to sell, the same prices rank the other way round: a at 10000 now
    // leads b at 10001, although b has the smaller id.
    a.isBuy = b.isBuy = false;
    EXPECT_TRUE(before(a, b));  // a lower offer first
}
