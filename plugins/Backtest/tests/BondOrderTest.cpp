// The bond account's orders on a real XBond simulator engine: the checks and reservations of
// one-sided and two-sided orders, the two-row rejection, the fills, cancellations and rejections
// the simulator reports, the direct fills of matching mode 3, and positions set directly.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "BondTestSupport.h"

namespace bttest {
namespace {

constexpr double CASH = 1e8;
constexpr double COMMISSION = 0.001;
constexpr double TAX = 0.0005;
constexpr long long LOT = 100000;
constexpr const char* OUTSIDE_LIMITS =
    "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";

constexpr const char* QTY_TEXT = "The order qty does not match the requirements.";

using BondOrders = BondAccount;

TEST_F(BondOrders, RefusedOrdersReserveNothingAndSayWhy) {
    const double nan = std::nan("");
    struct Case {
        BondOrder order;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        {{1, 99, LOT, nan, 0}, {"1 1 100000 -1 AskPrice and askQty must be zero when order direction is 1."}},
        // A one-sided row shows its own side: what the other side carries is no part of the order.
        {{1, 99, LOT, 0, 5}, {"1 1 100000 -1 AskPrice and askQty must be zero when order direction is 1."}},
        {{2, 0, 1, 101, LOT}, {"1 2 100000 -1 BidPrice and bidQty must be zero when order direction is 2."}},
        {{1, 99, LOT, 0, LLONG_MAX}, {"1 1 100000 -1 AskPrice and askQty must be zero when order direction is 1."}},
        {{2, 0, 1LL << 62, 101, 1LL << 62},
         {"1 2 4611686018427387904 -1 BidPrice and bidQty must be zero when order direction is 2."}},
        {{1, 1e6, LOT}, {"1 1 100000 -1 Insufficient available cash. (Available cash: 100000000.000000)"}},
        // A two-sided order short of cash is refused before its position is looked at, side by side.
        {{3, 1e6, LOT, 101, LOT},
         {"1 1 100000 -1 Insufficient available cash. (Available cash: 100000000.000000)",
          "1 2 100000 -1 Insufficient available cash. (Available cash: 100000000.000000)"}},
        {{3, 99, LOT, 101, LOT},
         {"1 1 100000 -1 Insufficient position to close. (Order quantity: 100000, closable position: 0)",
          "1 2 100000 -1 Insufficient position to close. (Order quantity: 100000, closable position: 0)"}},
    };
    for (const Case& c : cases) {
        BondBacktestEngine& engine = start(1, CASH);
        quoteDay(engine, heap());
        const ConstantSP ids = submit(engine, {c.order});
        EXPECT_EQ(details(engine), c.rows);
        EXPECT_EQ(log, std::vector<std::string>{"order 1 -1"});
        EXPECT_EQ(engine.accountInfo->cash, CASH);
        EXPECT_EQ(frozenCash(engine), 0.0);
        // Rejected orders keep their ids, as a LONG vector.
        EXPECT_EQ(ids->getType(), DT_LONG);
        EXPECT_EQ(ids->getForm(), DF_VECTOR);
        EXPECT_EQ(ids->getString(), "[1]");
        log.clear();
    }
}

// The side an order trades needs a price, as every engine's order does: an empty one (NaN) is raised
// before the order takes an id, reserves anything or leaves a row, a market order's too. What the
// other side carries is rejected by the side it is on (above).
TEST_F(BondOrders, AnEmptyPriceOnATradedSideIsRaisedBeforeAnId) {
    const double nan = std::nan("");
    struct Case {
        int matchingMode;
        BondOrder order;
    };
    const std::vector<Case> cases{
        {1, {1, nan, LOT}},
        {1, {2, 0, 0, nan, LOT}},
        {1, {3, 99, LOT, nan, LOT}},
        {1, {3, nan, LOT, 101, LOT}},
        {1, {1, nan, LOT, 0, 0, 3}},
        {3, {1, nan, LOT}},
        {3, {2, 0, 0, nan, LOT / 2}},
    };
    for (const Case& c : cases) {
        BondBacktestEngine& engine = start(c.matchingMode, CASH);
        quoteDay(engine, heap());
        EXPECT_EQ(submitText(engine, {c.order}), "[PLUGIN::BACKTEST] Order price can't be NaN.");
        EXPECT_EQ(engine.nextOrderId, 1);
        EXPECT_EQ(details(engine), std::vector<std::string>{});
        EXPECT_EQ(engine.accountInfo->cash, CASH);
        EXPECT_EQ(frozenCash(engine), 0.0);
        EXPECT_EQ(log, std::vector<std::string>{});
    }
}

TEST_F(BondOrders, CostEqualToTheCashIsAccepted) {
    const double cost = 99 * LOT * (1 + COMMISSION);
    BondBacktestEngine& engine = start(1, cost);
    quoteDay(engine, heap());
    submit(engine, {{1, 99, LOT}});  // rests below the offer
    EXPECT_EQ(log, std::vector<std::string>{"order 1 4"});
    EXPECT_EQ(engine.accountInfo->cash, 0.0);
    EXPECT_EQ(frozenCash(engine), cost);
}

TEST_F(BondOrders, AskOrdersReserveTheirQuantityOneAfterTheOther) {
    BondBacktestEngine& engine = start(1, CASH);
    engine.setPositionImpl("b1", 150, 99, 0, false, true);
    quoteDay(engine, heap());
    const ConstantSP ids = submit(engine, {{2, 0, 0, 101, 100}, {2, 0, 0, 101, 100}});
    EXPECT_EQ(ids->getString(), "[1,2]");
    // The first reserves 100 while the call runs; the simulator refuses it afterwards (below a lot)
    // and the reservation comes back.
    const std::vector<std::string> rows = details(engine);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "2 2 100 -1 Insufficient position to close. (Order quantity: 100, closable position: 50)");
    EXPECT_EQ(rows[2].substr(0, 11), "1 2 100 -1 ");
    EXPECT_EQ(engine.positions.at("b1")->unfinishedSellQty, 0);
}

TEST_F(BondOrders, ABidAtTheBestOfferFillsAndPaysItsFee) {
    BondBacktestEngine& engine = start(1, CASH, COMMISSION, TAX);
    quoteDay(engine, heap());
    submit(engine, {{1, 100, LOT}});
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4", "order 1 1", "trade 1 100000@100 side 1"}));
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_DOUBLE_EQ(fees[0], COMMISSION * 100 * LOT);
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, CASH - 100 * LOT * (1 + COMMISSION));
    EXPECT_EQ(engine.positions.at("b1")->positionQty, LOT);
    EXPECT_TRUE(engine.openOrders.empty());
}

TEST_F(BondOrders, AMarketBidReservedAtTheLastPriceGetsTheDifferenceBack) {
    BondBacktestEngine& engine = start(1, CASH);
    // b1's last price is its first trade, 100.5; the bid fills at the offer, 100.
    engine.appendQuotationMsg(heap(), snapshotTable({{"b1", 30, {{99, 3.1}}, {{100, 2.9}}, {{100.5, 3.0}}, 1000000},
                                                     {"b2", 31, {{98, 3.2}}, {{99, 3.0}}, {}, 1000000}}));
    submit(engine, {{1, 0, LOT, 0, 0, 3}});
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4", "order 1 1", "trade 1 100000@100 side 1"}));
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, CASH - 100 * LOT * (1 + COMMISSION));
}

// A cancellation takes effect with the symbol's next quote.
void quoteAgain(BondBacktestEngine& engine, Heap* heap) {
    engine.appendQuotationMsg(heap, snapshotTable({{"b1", 32, {{99, 3.1}}, {{100.5, 2.9}}, {}, 1000000},
                                                   {"b2", 33, {{98, 3.2}}, {{99, 3.0}}, {}, 1000000}}));
}

TEST_F(BondOrders, APartFilledBidKeepsTheRestReservedUntilCancelled) {
    const double cash = 1e9;
    BondBacktestEngine& engine = start(1, cash);
    quoteDay(engine, heap());
    submit(engine, {{1, 100, 15 * LOT}});  // the offer holds 10 lots
    const double reserve = 100 * 15 * LOT * (1 + COMMISSION);
    const double cost = 100 * 10 * LOT * (1 + COMMISSION);
    EXPECT_DOUBLE_EQ(frozenCash(engine), reserve - cost);
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, cash - reserve);
    engine.cancelOrder(heap(), 1);
    quoteAgain(engine, heap());
    EXPECT_TRUE(engine.openOrders.empty());
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash, cash - cost);
    EXPECT_EQ(log.back(), "order 1 2");
}

TEST_F(BondOrders, ATwoSidedOrderCompletedByItsAskReturnsTheRestOfItsBidReserve) {
    BondBacktestEngine& engine = start(1, CASH);
    engine.setPositionImpl("b1", LOT, 99, 0, false, true);
    quoteDay(engine, heap());
    // The bid (limit 100.5) fills at the offer, 100; the ask rests at 101.
    submit(engine, {{3, 100.5, LOT, 101, LOT}});
    // Each side is acknowledged; the bid's fill leaves the order open.
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4", "order 1 0", "order 1 4", "trade 1 100000@100 side 1"}));
    EXPECT_EQ(engine.positions.at("b1")->unfinishedSellQty, LOT);
    // A later quote bidding 101 takes the ask.
    engine.appendQuotationMsg(heap(), snapshotTable({{"b1", 32, {{101, 2.8}}, {{102, 2.7}}, {}, 1000000},
                                                     {"b2", 33, {{98, 3.2}}, {{99, 3.0}}, {}, 1000000}}));
    EXPECT_EQ(log.back(), "trade 1 100000@101 side 2");
    EXPECT_TRUE(engine.openOrders.empty());
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash,
                     CASH - 100 * LOT * (1 + COMMISSION) + 101 * LOT * (1 - COMMISSION - TAX));
    EXPECT_EQ(engine.positions.at("b1")->unfinishedSellQty, 0);
    EXPECT_DOUBLE_EQ(fees.back(), COMMISSION * 100 * LOT + (COMMISSION + TAX) * 101 * LOT);
}

TEST_F(BondOrders, CancellingATwoSidedOrderReturnsBothReservations) {
    BondBacktestEngine& engine = start(1, CASH);
    engine.setPositionImpl("b1", LOT, 99, 0, false, true);
    quoteDay(engine, heap());
    submit(engine, {{3, 98, LOT, 102, LOT}});
    EXPECT_DOUBLE_EQ(frozenCash(engine), 98 * LOT * (1 + COMMISSION));
    engine.cancelOrder(heap(), 1);
    quoteAgain(engine, heap());
    EXPECT_EQ(engine.accountInfo->cash, CASH);
    EXPECT_EQ(engine.positions.at("b1")->unfinishedSellQty, 0);
    EXPECT_TRUE(engine.openOrders.empty());
}

TEST_F(BondOrders, ABadDirectionStopsTheCallAfterTheEarlierOrdersFillsAreApplied) {
    BondBacktestEngine& engine = start(1, CASH);
    quoteDay(engine, heap());
    EXPECT_EQ(submitText(engine, {{1, 100, LOT}, {4, 100, LOT}}), "[PLUGIN::BACKTEST] Invalid UserOrder direction 4");
    EXPECT_EQ(engine.positions.at("b1")->positionQty, LOT);
    EXPECT_TRUE(engine.pendingTrades.empty());
    EXPECT_TRUE(engine.openOrders.empty());
    // The next day opens and the day end finds nothing left over.
    EXPECT_EQ(outcome([&] { quoteDay(engine, heap(), 1); }), "ok");
}

TEST_F(BondOrders, OnlyPlainOrdersAreTaken) {
    BondBacktestEngine& engine = start(1, CASH);
    quoteDay(engine, heap());
    EXPECT_EQ(submitText(engine, {{1, 100, LOT}}, 1),
              "[PLUGIN::BACKTEST] Algorithm order type 1 is not one of the CFETSBond engine's: 0.");
    EXPECT_EQ(engine.nextOrderId, 1);
}

TEST_F(BondOrders, MatchingMode3FillsOneSidedOrdersAtOnce) {
    BondBacktestEngine& engine = start(3, CASH);
    quoteDay(engine, heap());  // b1's last price: 99.5
    submit(engine, {{1, 99, LOT}, {2, 0, 0, 0, LOT / 2, 3}});
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4", "order 1 1", "trade 1 100000@99 side 1", "order 2 4",
                                             "order 2 1", "trade 2 50000@99.5 side 2"}));
    EXPECT_DOUBLE_EQ(fees[0], COMMISSION * 99 * LOT);
    EXPECT_DOUBLE_EQ(engine.accountInfo->cash,
                     CASH - 99 * LOT * (1 + COMMISSION) + 99.5 * LOT / 2 * (1 - COMMISSION - TAX));
    EXPECT_EQ(engine.positions.at("b1")->positionQty, LOT / 2);
    const double cash = engine.accountInfo->cash;
    const std::vector<std::pair<BondOrder, std::string>> refused{
        {{2, 0, 0, 99, LOT}, "3 2 100000 -1 Insufficient position to close. (Order quantity: 100000, closable position: 50000)"},
        {{1, 1e6, LOT}, "4 1 100000 -1 Insufficient available cash. (Available cash: " +
                            std::to_string(engine.accountInfo->cash) + ")"},
        // A priced order needs a positive price, as the simulator requires in the other modes.
        {{1, 0, LOT}, "5 1 100000 -1 " + std::string(OUTSIDE_LIMITS)},
        {{2, 0, 0, 0, LOT / 2}, "6 2 50000 -1 " + std::string(OUTSIDE_LIMITS)},
        // An order of nothing is refused as the simulator refuses it in the other modes, whatever its price.
        {{1, 5e-324, 0}, "7 1 0 -1 " + std::string(QTY_TEXT)},
        {{1, 1e-9, 0}, "8 1 0 -1 " + std::string(QTY_TEXT)},
        {{2, 0, 0, 99, 0}, "9 2 0 -1 " + std::string(QTY_TEXT)},
        {{2, 0, 0, 0, 0, 3}, "10 2 0 -1 " + std::string(QTY_TEXT)},
    };
    for (const auto& [order, row] : refused) {
        submit(engine, {order});
        EXPECT_EQ(details(engine).back(), row);
    }
    EXPECT_EQ(engine.accountInfo->cash, cash);
    EXPECT_EQ(engine.positions.at("b1")->positionQty, LOT / 2);
    EXPECT_EQ(submitText(engine, {{3, 99, LOT, 101, LOT}}), "[PLUGIN::BACKTEST] Invalid order direction 3");
}

TEST_F(BondOrders, SetPositionPaysOrChangesNothing) {
    BondBacktestEngine& engine = start(1, 1000.0, 0.01);
    // 10 at 50 with a last price of 95: the fee on the price, the last price paid: 5 + 950.
    engine.setPositionImpl("b1", 10, 50, 95, true, true);
    EXPECT_EQ(engine.accountInfo->cash, 45.0);
    EXPECT_EQ(engine.lastPrices.at("b1"), 95);
    // A cost equal to the cash (1 + 44) is refused, and nothing is set.
    EXPECT_EQ(outcome([&] { engine.setPositionImpl("b2", 1, 100, 44, true, true); }),
              "Insufficient available cash to setPosition. (Available cash: 45.000000)");
    EXPECT_EQ(engine.positions.count("b2"), 0u);
    EXPECT_EQ(engine.lastPrices.count("b2"), 0u);
    EXPECT_EQ(engine.accountInfo->cash, 45.0);
    EXPECT_EQ(outcome([&] { engine.setPositionImpl("b9", 1, 1, 1, false, true); }),
              "[PLUGIN::BACKTEST] There is no security reference data for symbol b9.");
    // Unpaid positions count in the initial equity.
    engine.setPositionImpl("b2", 30, 98, 0, false, true);
    EXPECT_EQ(engine.initialEquity(), 1000.0 + 30 * 98);
    EXPECT_EQ(engine.positions.at("b2")->positionQty, 30);
}

ConstantSP price(double value) { return new Double(value); }

TEST_F(BondOrders, LiveBookingsFillAtOnceOrAreRejected) {
    BondBacktestEngine& engine = start(1, 10000.0, 0.0, 0.0);
    // The mode is answered first, whatever the price.
    for (const ConstantSP& given : {price(100), ConstantSP(new String("abc")), ConstantSP()}) {
        EXPECT_EQ(outcome([&] { engine.updatePosition(heap(), "b1", 30, given); }),
                  "[PLUGIN::BACKTEST] updatePosition can only be called when isBacktestMode is false");
    }
    engine.isBacktestMode = false;
    EXPECT_EQ(outcome([&] { engine.updatePosition(heap(), "b1", 30, new String("abc")); }),
              "updatePosition: [PLUGIN::BACKTEST] The 4th arg price must be a number scalar.");
    EXPECT_EQ(engine.updatePosition(heap(), "b1", 30, price(100))->getLong(), 1);
    EXPECT_EQ(engine.accountInfo->cash, 7000.0);
    EXPECT_EQ(engine.updatePosition(heap(), "b1", -50, price(100))->getLong(), 2);
    EXPECT_EQ(details(engine).back(), "2 2 50 -1 Fail to updatePosition for insufficient position to close. "
                                      "(Order quantity: 50, closable position: 30)");
    EXPECT_EQ(engine.updatePosition(heap(), "b1", 100, price(100))->getLong(), 3);
    EXPECT_EQ(details(engine).back(), "3 1 100 -1 Fail to updatePosition for insufficient available cash. "
                                      "(Available cash: 7000.000000)");
    EXPECT_EQ(engine.updatePosition(heap(), "b1", -30, price(110))->getLong(), 4);
    EXPECT_EQ(engine.accountInfo->cash, 10300.0);
    EXPECT_EQ(engine.positions.at("b1")->positionQty, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 1", "trade 1 30@100 side 1", "order 2 -1", "order 3 -1",
                                             "order 4 1", "trade 4 30@110 side 2"}));
}

}  // namespace
}  // namespace bttest
