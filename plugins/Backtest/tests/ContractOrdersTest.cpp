// Orders and fills of the futures and options engines: what an order reserves and why it is
// refused, what a simulator report moves, matching mode 3, and the fee reported with a fill.
#include <gtest/gtest.h>

#include "ContractTestSupport.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/OptionBacktestEngine.h"
#include "SilentUserPolicy.h"
#include "hcx/StringScalar.h"

namespace bttest {
namespace {

using Futures = std::unique_ptr<FutureBacktestEngine>;
using Options = std::unique_ptr<OptionBacktestEngine>;

// The trade-detail rows: "status qty@price reason" per row.
std::vector<std::string> details(const BacktestEngine& engine) {
    // Each row becomes one string, so a test can compare status, quantity, price and reason of a
    // whole run in one go. A plain fill of two lots at 100 reads "1 2@100 " with the space kept
    // before the empty reason; a refusal reads "-1 0@0 " followed by its text.
    std::vector<std::string> rows;
    const TableSP& t = engine.tradeDetails;
    for (INDEX r = 0; r < t->rows(); ++r) {
        rows.push_back(t->getColumn("orderStatus")->getString(r) + " " + t->getColumn("tradeQty")->getString(r) +
                       "@" + t->getColumn("tradePrice")->getString(r) + " " + t->getColumn("orderInfo")->getString(r));
    }
    return rows;
}

// Returns the reason of the newest row only. The result is empty when the table has no rows and
// also when the last order was accepted, so it cannot tell these two cases apart.
std::string lastReason(const BacktestEngine& engine) {
    const TableSP& t = engine.tradeDetails;
    return t->rows() == 0 ? "" : t->getColumn("orderInfo")->getString(t->rows() - 1);
}

// Plays the simulator's part: it builds one result row for an open order and feeds it to onTrade.
// The tests pass status 0 for a part fill, 1 for the final fill, 2 for a cancel and -2 for a
// refused cancel. The order must still be in openOrders, because at() throws for an id that has
// already ended.
void report(BacktestEngine& engine, long long orderId, int direction, long long qty, double price, int status) {
    AccountEngine& account = static_cast<AccountEngine&>(engine);
    // The row carries a plain buy or sell side, so the closing directions are folded: 3, closing a
    // long, becomes the sell side 2, and 4 becomes the buy side 1. Directions 1 and 2 pass
    // unchanged.
    std::vector<ConstantSP> row = resultRow(engine.config, engine.openOrders.at(orderId).matchOrderId, "IF",
                                            direction > 2 ? (direction == 3 ? 2 : 1) : direction, 100, qty, price,
                                            status);
    account.onTrade(row);
}

class ContractOrders : public ContractFixture {
public:
    // "IF": unit 4, margin ratio 0.25, 2 per lot (the figures of the order table).
    Futures futures(double cash, int matchingMode = 1, FuturesRow row = {"IF", 4, 0.25, 2, 1}) {
        // Starts from the shared contract settings and overrides what these tests depend on.
        // outputOrderInfo matters to details and lastReason, which read the orderInfo column.
        BacktestConfig c = contractConfig(Strategy::futures, 3);
        c.cash = cash;
        c.matchingMode = matchingMode;
        c.enableAlgoOrder = true;
        c.outputOrderInfo = true;
        Futures e = std::make_unique<FutureBacktestEngine>(heap(), uniqueName("ford"), c, futuresReference({row}));
        // The mode is given twice, as a number in the configuration and as this flag on the
        // finished engine. A test that changes the mode later would have to keep both in step.
        e->isMatchingMode3 = matchingMode == 3;
        // The last price of 100 is the base of the round figures below: one lot at 100 takes 4 ×
        // 100 × 0.25 = 100 of margin and 2 in fees. With both limits at 0 no positive price is
        // refused for its limit, so 100 and 110 both trade in matching mode 3.
        e->updateLastPrice("IF", 100, false);
        e->upLimitPrices["IF"] = 0;
        e->downLimitPrices["IF"] = 0;
        return e;
    }
    // Returns one id per order row, refused rows included. In each row the third to fifth values
    // are price, quantity and direction, where 1 opens a long, 2 opens a short and 3 closes a
    // long.
    ConstantSP submit(BacktestEngine& e, const std::vector<FuturesOrder>& orders, int algoType = 0) {
        return e.submitUserOrder(heap(), "L", futuresOrders(orders), algoType, "");
    }
};

TEST_F(ContractOrders, FuturesOpeningNeedsMarginAndFeeInAvailableCash) {
    struct Case {
        double price;
        const char* reason;
    };
    // 4 × 998 × 0.25 + 2 = 1000 fits exactly; 998.5 needs 1000.5.
    for (const Case& c : {Case{998, ""}, Case{998.5, "Insufficient available cash. (Available cash: 1000.000000)"}}) {
        // A new engine for each case, since an accepted order would leave its reservation behind
        // and change the available cash of the next case.
        Futures e = futures(1000);
        ConstantSP ids = submit(*e, {{"IF", 5, c.price, 1, 1}});
        EXPECT_EQ(lastReason(*e), c.reason) << c.price;
        // The refused order still gets an id, which is looked up here. An empty reason expects the
        // order to be resting under that id, any other reason expects no entry.
        EXPECT_EQ(e->openOrders.count(ids->getLong(0)), *c.reason ? 0u : 1u);
    }
    Futures e = futures(1000);
    submit(*e, {{"IF", 5, 998, 1, 1}});
    // The reservation counts against the next order.
    EXPECT_DOUBLE_EQ(e->getEnableCashHelper(), 0);
}

TEST_F(ContractOrders, FuturesIdsAreLongAndKeptByRejectedOrders) {
    Futures e = futures(1000);
    const long long next = e->nextOrderId;
    // The first order reserves 102 of the 1000. The second needs 100 × 102 = 10200 and is refused,
    // yet it uses up an id, and the third still fits into the remaining 898. A refusal in the
    // middle of a table therefore does not stop the rows after it.
    ConstantSP ids = submit(*e, {{"IF", 5, 100, 1, 1}, {"IF", 5, 100, 100, 1}, {"IF", 5, 100, 1, 2}});
    ASSERT_EQ(ids->getType(), DT_LONG);
    ASSERT_EQ(ids->size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ids->getLong(i), next + i);
    EXPECT_EQ(e->openOrders.size(), 2u);
    // An unknown direction fails the whole call with an error, unlike a lack of cash, which only
    // refuses the one row and records a reason.
    EXPECT_EQ(outcome([&] { submit(*e, {{"IF", 5, 100, 1, 5}}); }), "[PLUGIN::BACKTEST] Invalid order direction 5.");
}

TEST_F(ContractOrders, CloseOrdersReserveTheirLotsUntilTheyEnd) {
    Futures e = futures(100000);
    e->setPosition("IF", 2, 100, 100, "");
    // Asking for 3 lots against 2 held is refused as a whole; it is not cut down to the 2 that
    // could be closed.
    submit(*e, {{"IF", 5, 100, 3, 3}});
    EXPECT_EQ(lastReason(*e), "Insufficient position to close. (Order quantity: 3, closable position: 2)");
    // This order takes both lots, so the closable quantity drops to 0 although the position itself
    // is untouched. That is what makes the next one-lot close fail.
    const long long id = submit(*e, {{"IF", 5, 100, 2, 3}})->getLong(0);
    EXPECT_EQ(e->getLongPosition("IF").closableQty(), 0);
    submit(*e, {{"IF", 5, 100, 1, 3}});
    EXPECT_EQ(lastReason(*e), "Insufficient position to close. (Order quantity: 1, closable position: 0)");
    // A refused cancel changes nothing; a cancel gives the lots back.
    report(*e, id, 3, 0, 0, -2);
    EXPECT_EQ(e->getLongPosition("IF").closableQty(), 0);
    // A cancel passes the cancelled lots as quantity with price 0. It ends the order, so no
    // further report can be made for this id.
    report(*e, id, 3, 2, 0, 2);
    EXPECT_EQ(e->getLongPosition("IF").closableQty(), 2);
    EXPECT_EQ(e->openOrders.count(id), 0u);
}

TEST_F(ContractOrders, AutomaticOrdersCloseWhenTheSideHoldsEnough) {
    // The two holdings sit on either side of the boundary for an order of 10 lots. With 10 held,
    // direction 1 turns into 3 and closes; with 9 held it stays 1 for the full quantity and is not
    // split into a close of 9 and an opening of 1.
    for (long long held : {10LL, 9LL}) {
        Futures e = futures(1000000);
        e->setPosition("IF", held, 100, 100, "");
        const long long id = submit(*e, {{"IF", 5, 100, 10, 1}}, 9)->getLong(0);
        EXPECT_EQ(e->openOrders.at(id).direction, held == 10 ? 3 : 1) << held;
    }
}

TEST_F(ContractOrders, FuturesFillsReleaseWhatTheOrderReserved) {
    Futures e = futures(100000);
    const long long id = submit(*e, {{"IF", 5, 100, 3, 1}})->getLong(0);
    // At the order price of 100 the three lots reserve 3 × 100 of margin plus 3 × 2 in fees, 306
    // in all.
    EXPECT_DOUBLE_EQ(e->openOrders.at(id).frozenCash, 3 * (4 * 100 * 0.25) + 6);
    report(*e, id, 1, 1, 90, 0);
    // The first part releases its own margin and fee at the fill price.
    EXPECT_DOUBLE_EQ(e->openOrders.at(id).frozenCash, 306 - (90 + 2));
    EXPECT_DOUBLE_EQ(e->openOrders.at(id).tradeValue, 1 * 90 * 4);
    // Status 1 ends the order. 214 is still reserved at this point, while two lots at 95 account
    // for only 2 × (95 + 2) = 194. The 20 left over because the fills were cheaper than the order
    // price must be released with it, which the zero pre-deducted margin at the end confirms.
    report(*e, id, 1, 2, 95, 1);
    EXPECT_EQ(e->openOrders.count(id), 0u);
    EXPECT_EQ(e->getLongPosition("IF").positionQty, 3);
    EXPECT_DOUBLE_EQ(e->summary.totalFee, 6);
    // Opening realizes no price gain, so the profit so far is just the three lots' fees as a loss.
    EXPECT_DOUBLE_EQ(e->realizedProfit, -6);
    const long long close = submit(*e, {{"IF", 5, 100, 3, 3}})->getLong(0);
    report(*e, close, 3, 3, 100, 1);
    // Closed first in, first out: (100 − 90) × 4 + 2 × (100 − 95) × 4, minus 6 in fees.
    EXPECT_DOUBLE_EQ(e->realizedProfit, -6 + 40 + 40 - 6);
    // The close has to clear its own lot reservation when it fills, otherwise a later position in
    // this contract would show too few closable lots.
    EXPECT_EQ(e->getLongPosition("IF").unfinishedCloseQty, 0);
    EXPECT_DOUBLE_EQ(e->computePreDeductedMargin(), 0);
}

TEST_F(ContractOrders, ReportedFeeIsTheFeeChargedOnBothRoads) {
    // The last value of the row selects how the fee is counted. Here 2 makes 0.0001 a share of the
    // traded value, where the default row's 1 charges a fixed amount per lot.
    Futures e = futures(1000000, 1, {"IF", 10, 0.1, 0.0001, 2});
    GeneralOrderInfo order;
    order.symbol = "IF";
    order.direction = 1;
    order.tradeQty = 2;
    // The simulator road's traded value carries the unit, the immediate road's does not.
    order.tradeValue = 2 * 100 * 10;
    // 2 × 100 × 10 × 0.0001 = 0.2, with the unit already in the value. computeTotalFee gets 200
    // and has to bring in the unit of 10 itself to reach the same 0.2. Swapping the two functions
    // would put the fee off by a factor of ten.
    EXPECT_NEAR(e->reportedFillFee(order), 0.2, 1e-12);
    order.tradeValue = 2 * 100;
    EXPECT_NEAR(e->computeTotalFee(order), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(e->getCoefficient("IF", 2), 10);
    const long long id = submit(*e, {{"IF", 5, 100, 2, 1}})->getLong(0);
    // Status 0 keeps the order open, so that its accumulated traded value can still be read. One
    // lot is worth 1000 and costs 0.1, and the reported fee must agree with the fee added to the
    // summary.
    report(*e, id, 1, 1, 100, 0);
    EXPECT_NEAR(e->reportedFillFee(e->openOrders.at(id)), 0.1, 1e-12);
    EXPECT_NEAR(e->summary.totalFee, 0.1, 1e-12);
}

TEST_F(ContractOrders, MatchingMode3FillsAtOnceAtTheOrderPrice) {
    Futures e = futures(1000, 3);
    // The rows are handled in turn, each seeing the result of the one before. Two lots take 200 of
    // margin and 4 in fees, leaving 796; ten more would need 1020 and are refused; the close then
    // sells one of the lots just bought.
    submit(*e, {{"IF", 5, 100, 2, 1}, {"IF", 5, 100, 10, 1}, {"IF", 5, 110, 1, 3}});
    EXPECT_EQ(details(*e), (std::vector<std::string>{"1 2@100 ", "-1 0@0 Insufficient available cash. (Available cash: 796.000000)",
                                                     "1 1@110 "}));
    EXPECT_EQ(e->getLongPosition("IF").positionQty, 1);
    // Fees of 4 for the opening, a gain of (110 − 100) × 4 = 40 on the closed lot and a fee of 2
    // for closing it give 34.
    EXPECT_DOUBLE_EQ(e->realizedProfit, -4 + 40 - 2);
    EXPECT_TRUE(e->openOrders.empty());
}

// Under matching mode 3 nothing but the limits tells what could trade: an order beyond either of
// them is refused, futures and options alike.
TEST_F(ContractOrders, MatchingMode3RefusesPricesBeyondEitherLimit) {
    const std::string overUp = "-1 0@0 The order price is greater than or equal to the limit up price.";
    const std::string underDown = "-1 0@0 The order price is less than or equal to the limit down price.";
    struct Case {
        double price;
        int direction;
        std::string row;
    };
    // The refused cases are a sell above the upper limit and a buy below the lower one. Prices
    // exactly on a limit, 4000 and 3600, still fill.
    const std::vector<Case> cases{{4200, 2, overUp}, {3500, 1, underDown}, {4000, 2, "1 1@4000 "},
                                  {3600, 1, "1 1@3600 "}, {3800, 1, "1 1@3800 "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.price) + " direction " + std::to_string(c.direction));
        // The cash is far above the margin of a single lot, so a refusal here can only come from
        // the price.
        Futures e = futures(1e9, 3);
        e->upLimitPrices["IF"] = 4000;
        e->downLimitPrices["IF"] = 3600;
        // The day's range is narrower than the limits. The fills at 4000 and 3600 lie outside 3700
        // to 3900, which shows that the high and low do not decide whether an order trades in this
        // mode.
        e->lowPrices["IF"] = 3700;
        e->highPrices["IF"] = 3900;
        submit(*e, {{"IF", 5, c.price, 1, c.direction}});
        EXPECT_EQ(details(*e), std::vector<std::string>{c.row});
    }
}

// Deriving from ContractOrders gives option tests futures() and submit as well, so one test can
// run both engines. The option is listed under the code "IF", the code that report writes into its
// rows, so that helper works for options too.
class OptionOrders : public ContractOrders {
public:
    // "O1": a commodity call, unit 10, commission 1 per lot.
    Options options(double cash, int matchingMode = 1, bool algoOrders = false) {
        BacktestConfig c = contractConfig(Strategy::option, 3);
        c.cash = cash;
        c.matchingMode = matchingMode;
        c.enableAlgoOrder = algoOrders;
        c.outputOrderInfo = true;
        Options e = std::make_unique<OptionBacktestEngine>(heap(), uniqueName("oord"), c,
                                                           optionReference({{"IF", 1, 1, 100, 10}}));
        e->isMatchingMode3 = matchingMode == 3;
        // Long and short positions each hold their own contract terms, so both are filled in. The
        // commission of 1 per lot is the fee counted in the cash figures below.
        for (OptionPosition* p : {&e->getLongPosition("IF"), &e->getShortPosition("IF")}) {
            p->tradeUnit = 1;
            p->commission = 1;
            p->marginRatio = 0.1;
        }
        e->updateLastPrice("IF", 5, false);
        e->upLimitPrices["IF"] = 0;
        e->downLimitPrices["IF"] = 0;
        e->latestUnderlyingPrices["IF"] = 100;
        return e;
    }
};

TEST_F(OptionOrders, BuyOpenPaysFromCashAndGetsBackWhatItDidNotUse) {
    Options e = options(1000);
    const long long id = e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 2, 1}}), 0, "")->getLong(0);
    // Premium 5 × 2 × 10 plus 2 in fees leaves the cash at once.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 1000 - 102);
    // A refused cancel keeps the reservation.
    report(*e, id, 1, 0, 0, -2);
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 898);
    EXPECT_DOUBLE_EQ(e->openOrders.at(id).frozenCash, 102);
    report(*e, id, 1, 2, 4, 1);
    // Filled at 4: premium 80 and fee 2 paid, 20 back.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 1000 - 82);
    EXPECT_DOUBLE_EQ(e->realizedProfit, -82);
    EXPECT_EQ(e->getLongPosition("IF").positionQty, 2);
    // One lot at 5 takes 50 of premium and 1 in fees, bringing 918 down to 867. A cancel without
    // any fill gives back all 51, the fee included, so the cash returns to 918.
    const long long second = e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 1, 1}}), 0, "")->getLong(0);
    report(*e, second, 1, 1, 0, 2);
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 918);
}

TEST_F(OptionOrders, SellOpenReservesMarginAndPaysItsFeeWhenFilled) {
    Options e = options(100000);
    // The expected margin is asked from the engine before the order exists. The test therefore
    // pins down that margin plus one lot's fee is reserved, not how the margin itself is computed.
    const double margin = e->computeOptionMargin(e->getShortPosition("IF"), "IF", 1);
    const long long id = e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 1, 2}}), 0, "")->getLong(0);
    EXPECT_DOUBLE_EQ(e->openOrders.at(id).frozenCash, margin + 1);
    // Unlike a buy, a sell-open holds its reservation only in frozenCash while the cash balance
    // stays whole. The fill then takes the fee of 1 from it.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 100000);
    report(*e, id, 2, 1, 5, 1);
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 99999);
    EXPECT_EQ(e->getShortPosition("IF").positionQty, 1);
    EXPECT_EQ(outcome([&] { e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 1, 5}}), 0, ""); }),
              "[PLUGIN::BACKTEST] Invalid order direction 5.");
}

TEST_F(OptionOrders, MatchingMode3BuysAndSellsAtOnce) {
    Options e = options(1000, 3);
    // Both rows go in with one call, and the second can sell only because the first has already
    // been filled and booked by then.
    e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 2, 1}, {"IF", 5, 6, 2, 3}}), 0, "");
    // −(100 + 2) for the purchase, +(120 − 2) for the sale.
    EXPECT_DOUBLE_EQ(e->accountInfo->cash, 1000 - 102 + 118);
    EXPECT_DOUBLE_EQ(e->summary.totalFee, 4);
    EXPECT_EQ(e->getLongPosition("IF").positionQty, 0);
}

TEST_F(OptionOrders, MatchingMode3RefusesPricesBeyondEitherLimit) {
    struct Case {
        double price;
        int direction;
        std::string row;
    };
    const std::vector<Case> cases{
        {9, 2, "-1 0@0 The order price is greater than or equal to the limit up price."},
        {2, 1, "-1 0@0 The order price is less than or equal to the limit down price."},
        {5, 1, "1 1@5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.price) + " direction " + std::to_string(c.direction));
        Options e = options(1e9, 3);
        // The limits of 3 and 8 enclose the day's range of 4 to 6. 9 and 2 fall outside the limits
        // and are refused, while 5 trades.
        e->upLimitPrices["IF"] = 8;
        e->downLimitPrices["IF"] = 3;
        e->lowPrices["IF"] = 4;
        e->highPrices["IF"] = 6;
        e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, c.price, 1, c.direction}}), 0, "");
        EXPECT_EQ(details(*e), std::vector<std::string>{c.row});
    }
}

TEST_F(OptionOrders, ALimitPriceThatIsNotPositiveIsRefusedInEveryMode) {
    // Both limits are 0 in these engines and so is the order price, yet the refusal carries this
    // text and not one of the two limit messages of matching mode 3.
    const std::string outside =
        "-1 0@0 The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
    struct Case {
        double price;
        int direction;
        std::string row;
    };
    const std::vector<Case> cases{
        {0.0, 1, outside},
        {0.0, 2, outside},
    };
    for (int mode : {1, 3}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " price " + std::to_string(c.price) + " direction " +
                         std::to_string(c.direction));
            Futures f = futures(100000, mode);
            submit(*f, {{"IF", 5, c.price, 1, c.direction}});
            // The other modes first acknowledge the order, then the simulator refuses it.
            ASSERT_FALSE(details(*f).empty());
            EXPECT_EQ(details(*f).back(), c.row);
            EXPECT_EQ(f->getLongPosition("IF").positionQty + f->getShortPosition("IF").positionQty, 0);
            // The refusal must also undo any reservation made when the order was acknowledged, the
            // fee included, so the full 100000 is available again.
            EXPECT_DOUBLE_EQ(f->getEnableCashHelper(), 100000);
            Options o = options(100000, mode);
            submit(*o, {{"IF", 5, c.price, 1, c.direction}});
            ASSERT_FALSE(details(*o).empty());
            EXPECT_EQ(details(*o).back(), c.row);
            EXPECT_EQ(o->getLongPosition("IF").positionQty + o->getShortPosition("IF").positionQty, 0);
            EXPECT_DOUBLE_EQ(o->accountInfo->cash, 100000);
        }
    }
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

TEST_F(ContractOrders, AlgorithmChildClosesWhatItsMotherFilled) {
    Futures e = futures(1000000);
    GeneralOrderInfo mother;
    mother.orderId = 99;
    mother.symbol = "IF";
    mother.direction = 1;
    mother.orderQty = 10;
    mother.tradeQty = 10;  // 3 filled, 7 cancelled
    mother.cancelQty = 7;
    mother.status = 2;
    mother.price = 100;
    mother.stopPrice = 90;
    mother.takeProfitPrice = 110;
    mother.algoOrderType = 5;
    // The child is a closing order and needs lots to close. The position matches the three lots
    // the mother really filled, 10 less the 7 cancelled.
    e->setPosition("IF", 3, 100, 100, "");
    AlgorithmOrder algo = algorithmOrderOf(mother);
    // The child's id is not taken from the call, so the next free id is noted first and the child
    // is looked up under it.
    const long long next = e->nextOrderId;
    e->submitAlgoSubOrder(heap(), algo, mother, JAN_3_0930);
    ASSERT_EQ(e->openOrders.count(next), 1u);
    EXPECT_EQ(e->openOrders.at(next).orderQty, 3);
    EXPECT_EQ(e->openOrders.at(next).direction, 3);
    // The child reserves its lots like a close sent by the user, leaving none for another close.
    EXPECT_EQ(e->getLongPosition("IF").closableQty(), 0);
}

TEST_F(ContractOrders, SequenceNumbersRestartEveryDay) {
    Futures e = futures(1000000, 3);
    submit(*e, {{"IF", 5, 100, 1, 1}, {"IF", 5, 100, 1, 1}});
    // The counters are set by hand to values other than 1, so the check does not depend on how
    // many numbers the two orders used up.
    e->nextSeqNum = 5;
    e->nextTradeSeqNum = 3;
    e->currentTradeDate = JAN_3;
    e->handleAfterTrade(heap(), true);
    EXPECT_EQ(e->nextSeqNum, 1);
    EXPECT_EQ(e->nextTradeSeqNum, 1);
}

TEST_F(OptionOrders, AnExerciseOrderOfAMultiAssetAccountDeliversTheNetOfFreeLots) {
    BacktestConfig c = contractConfig(Strategy::option, 3);
    c.cash = 100000;
    c.isMultiAssetSubEngine = true;
    c.outputOrderInfo = true;
    Options o = std::make_unique<OptionBacktestEngine>(heap(), uniqueName("oex"), c,
                                                       optionReference({{"C1", 1, 1, 100, 10, JAN_3 + 20, "IF"}}, true));
    // Of these three lots one will be tied up by the resting close, leaving two free to exercise.
    o->setPosition("C1", 3, 5, 5, "");
    o->updateLastPrice("C1", 5, false);
    // A resting sell-close of one lot keeps that lot out of the exercise.
    // A multi-asset account's orders come in the twelve-field layout.
    o->submitUserOrder(heap(), "close", algoOrders({{"C1", 3, 5, 0, 0, 1}}), 0, "");
    EXPECT_EQ(o->getLongPosition("C1").closableQty(), 2);
    std::vector<ExerciseOptionInfo> exercises;
    // Direction 5, which submitUserOrder refuses in the tests above, is the exercise order here.
    // For a sub-engine of a multi-asset account the result is handed out through the exercises
    // list, and the engine's own pendingExercises stays empty.
    ConstantSP ids = o->insertAccountUserOrder(heap(), "ex", algoOrders({{"C1", 5, 5, 0, 0, 1}}), 0, "", exercises);
    EXPECT_EQ(ids->size(), 1);
    ASSERT_EQ(exercises.size(), 1u);
    EXPECT_TRUE(o->pendingExercises.empty());
    EXPECT_EQ(exercises[0].underlyingCode, "IF");
    EXPECT_EQ(exercises[0].longQty, 2);
    EXPECT_EQ(exercises[0].label, "ex");
    // The two exercised lots leave the position at once; the remaining one belongs to the resting
    // close.
    EXPECT_EQ(o->getLongPosition("C1").positionQty, 1);

    // The record is carried by hand from the option engine to a futures engine that knows the
    // underlying code "IF". It becomes two long lots there, charged at 2 per lot, hence the total
    // fee of 4.
    Futures f = futures(1000000, 1, {"IF", 10, 0.1, 2, 1});
    f->insertExerciseOptionOrder(heap(), exercises[0]);
    EXPECT_EQ(f->getLongPosition("IF").positionQty, 2);
    EXPECT_DOUBLE_EQ(f->summary.totalFee, 4);
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

// Builds a one-row quote table with one lot on each side. Names, types and values are three
// parallel lists, so a column must be added at the same place in all of them. The flags 1 and 2
// make the bid open a long and the ask open a short.
TableSP bilateralQuote(double bid, double ask) {
    return orderRows({"symbol", "symbolSource", "timestamp", "orderType", "bidOffsetFlag", "bidPrice", "bidQty",
                      "askOffsetFlag", "askPrice", "askQty", "bidDifftolerance", "askDifftolerance", "quantityAllowed"},
                     {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG,
                      DT_DOUBLE, DT_DOUBLE, DT_BOOL},
                     {{str("IF"), str("CFFEX"), new Timestamp(JAN_3_0930), i32(5), i32(1), f64(bid), i64(1), i32(2),
                       f64(ask), i64(1), f64(0), f64(0), new Bool(false)}});
}

TEST_F(ContractOrders, TwoSidedQuoteGoesInAsItsTwoLegs) {
    Futures e = futures(100000);
    const long long quote = e->submitUserOrder(heap(), "q", bilateralQuote(99, 101), 8, "")->getLong(0);
    ASSERT_EQ(e->openOrders.count(quote), 1u);
    // This refers to the entry inside openOrders. It stays usable because nothing is submitted or
    // reported while it is in use.
    const GeneralOrderInfo& q = e->openOrders.at(quote);
    // The quote is kept as an order of its own beside its two legs, and the links run both ways:
    // the quote holds the legs' ids and each leg names the quote as its mother.
    for (long long leg : {q.bidChildOrderId, q.askChildOrderId}) {
        ASSERT_EQ(e->openOrders.count(leg), 1u) << leg;
        EXPECT_EQ(e->openOrders.at(leg).motherOrderId, quote);
    }
    // Each leg reserves margin and fee of its own price: 4 × 99 × 0.25 + 2 and 4 × 101 × 0.25 + 2.
    EXPECT_DOUBLE_EQ(e->openOrders.at(q.bidChildOrderId).frozenCash, 101);
    EXPECT_DOUBLE_EQ(e->openOrders.at(q.askChildOrderId).frozenCash, 103);
    EXPECT_EQ(e->openOrders.at(q.askChildOrderId).direction, 2);
}

// Keeps every onOrder message an engine hands to its strategy caller.
class KeptOrders : public hcx::BacktestPlugin::SilentUserPolicy {
public:
    // One entry per callback, in the order of the calls, so its size is the number of messages
    // since the last clear.
    std::vector<DictionarySP> orders;
    // A copy: the engine refills its message objects. Without dictionary results the message
    // comes in a one-element tuple.
    void onOrder(Heap*, ConstantSP order) override {
        ConstantSP message = order->isDictionary() ? order : order->get(0);
        orders.push_back(DictionarySP(static_cast<Dictionary*>(message->getValue().get())));
    }
};

// A null value reads as -1, which lets a test check that a message carries no id under the given
// key.
long long field(const DictionarySP& message, const char* key) {
    ConstantSP value = message->getMember(new String(key));
    return value->isNull() ? -1 : value->getLong();
}

TEST_F(OptionOrders, LegsOfATwoSidedQuoteReportTheirQuoteToOnOrder) {
    // The last argument switches on enableAlgoOrder, which options() leaves off by default and
    // futures() always sets.
    Options e = options(100000, 1, true);
    auto kept = std::make_shared<KeptOrders>();
    // The recorder is in place before the quote is submitted, so the count of two below also shows
    // that submitting it sends no onOrder message.
    e->userPolicy = kept;
    const long long quote = e->submitUserOrder(heap(), "q", bilateralQuote(4, 6), 8, "")->getLong(0);
    // The leg ids are copied out before the reports, because a filled order leaves openOrders.
    const long long bid = e->openOrders.at(quote).bidChildOrderId;
    const long long ask = e->openOrders.at(quote).askChildOrderId;
    // Each leg's fill is reported with the quote's message: its id and both legs' ids.
    report(*e, bid, 1, 1, 4, 1);
    report(*e, ask, 2, 1, 6, 1);
    ASSERT_EQ(kept->orders.size(), 2u);
    for (const DictionarySP& message : kept->orders) {
        EXPECT_EQ(field(message, "orderId"), quote);
        EXPECT_EQ(field(message, "bidOrderId"), bid);
        EXPECT_EQ(field(message, "askOrderId"), ask);
    }
    // Cleared so that the next count covers the single order alone.
    kept->orders.clear();
    const long long single = e->submitUserOrder(heap(), "L", futuresOrders({{"IF", 5, 5, 1, 1}}), 0, "")->getLong(0);
    report(*e, single, 1, 1, 5, 1);
    ASSERT_EQ(kept->orders.size(), 1u);
    EXPECT_EQ(field(kept->orders.back(), "orderId"), single);
    // An ordinary order has no legs, so its message must not carry over the ids of the quote
    // reported before it.
    EXPECT_EQ(field(kept->orders.back(), "bidOrderId"), -1);
}

}  // namespace
}  // namespace bttest
