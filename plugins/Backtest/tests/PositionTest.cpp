// The position classes: stock and bond lots closed first in first out, corporate actions and
// coupons; the credit account's collateral, margin-buy and securities-lending positions with
// their reference data by date; futures and option contracts; security reference tables.
#include <climits>
#include <gtest/gtest.h>

#include "OrderTestSupport.h"
#include "backtest/position/FutureOptionPosition.h"
#include "backtest/position/MarginPosition.h"
#include "backtest/position/StockBondPosition.h"
#include "Position/QuantitySums.h"

using namespace bttest;

namespace {

// Renders each lot as qty@price, joined by commas, so a test can compare a whole queue, its order
// included, in one string. The stream keeps its default six significant digits, which is why a
// cost of 500 / 600 is expected as 0.833333.
std::string lots(const std::vector<TradeData>& all) {
    std::string text;
    for (const TradeData& lot : all) {
        std::ostringstream one;
        one << lot.qty << "@" << lot.price;
        text += (text.empty() ? "" : ",") + one.str();
    }
    return text;
}

// symbol -> (INT date -> the day's values).
DictionarySP marginReference(const std::string& symbol, const std::vector<int>& dates, double conversionRatio,
                             double tradingMargin, double lendingMargin) {
    DictionarySP bySymbol = dictionary(DT_STRING, DT_ANY);
    DictionarySP byDate = dictionary(DT_INT, DT_ANY);
    // Each date gets a dictionary of its own with the same three values, so a test can spoil one
    // day's entry without touching the others. A date left out of the list is how the tests make
    // reference data go missing.
    for (int date : dates) {
        DictionarySP day = dictionary(DT_STRING, DT_ANY);
        day->set("conversionRatio", f64(conversionRatio));
        day->set("tradingMargin", f64(tradingMargin));
        day->set("lendingMargin", f64(lendingMargin));
        byDate->set(i32(date), day);
    }
    bySymbol->set(symbol, byDate);
    return bySymbol;
}

// Builds a complete set of contract values that both FuturePosition and OptionPosition accept, so
// a test names only what it wants different. The doubles are deliberate: an INT multiplier is
// refused even when its value is right.
DictionarySP contractReference(const std::string& symbol, const std::vector<std::pair<std::string, ConstantSP>>& values) {
    DictionarySP contract = dictionary(DT_STRING, DT_ANY);
    contract->set("multiplier", f64(10));
    contract->set("marginRatio", f64(0.1));
    contract->set("tradeUnit", f64(1));
    contract->set("commission", f64(0.5));
    contract->set("deliveryCommissionMode", i32(1));
    contract->set("underlyingAssetType", i32(1));
    contract->set("type", i32(1));
    contract->set("strikePrice", f64(3.5));
    // The overrides go in last, so a pair with a key set above replaces both the value and its
    // type, and a pair with a new key adds to the contract.
    for (const auto& [key, value] : values) contract->set(key, value);
    DictionarySP all = dictionary(DT_STRING, DT_ANY);
    all->set(symbol, contract);
    return all;
}

}  // namespace

TEST(StockPositionTest, LotsCloseFirstInFirstOut) {
    StockPosition p("600000.XSHG");
    p.addOpenTrade(true, 10, 10.0);
    p.addOpenTrade(true, 10, 12.0);
    // The return value is the cost of the lots closed, not the profit: 10 x 10.0 from the first
    // lot and 5 x 12.0 from the second give 160. The caller has to set it against the proceeds, 15
    // x 13.0 = 195, which todayCloseValue records.
    EXPECT_DOUBLE_EQ(p.addCloseTrade(true, 15, 13.0), 160.0);
    EXPECT_EQ(lots(p.longLots), "5@12");
    EXPECT_EQ(p.longSide.positionQty, 5);
    EXPECT_EQ(p.longSide.todayCloseQty, 15);
    EXPECT_DOUBLE_EQ(p.longSide.todayCloseValue, 195.0);
    EXPECT_DOUBLE_EQ(p.addCloseTrade(true, 5, 13.0), 60.0);
    EXPECT_TRUE(p.longLots.empty()) << "closing exactly every lot empties them";
    // No lot is left to match the one share. The position was 0 after the previous close and
    // stands at -1 afterwards, so a caller that catches this error must not go on using the
    // position.
    EXPECT_EQ(outcome([&] { p.addCloseTrade(true, 1, 13.0); }), "[PLUGIN::BACKTEST] Close position failed.");
    EXPECT_EQ(p.longSide.positionQty, -1) << "the quantities change before the failure ends the run";

    StockPosition shortSide("000001.XSHE");
    shortSide.addOpenTrade(false, 100, 20.0);
    EXPECT_DOUBLE_EQ(shortSide.computeFloatingPnl(18.0), 200.0);
    // A short is valued at its opening proceeds plus its profit: 2000 + (20 - 18) x 100 = 2200,
    // which is the same as (2 x 20 - 18) x 100. A falling price therefore raises the value.
    EXPECT_DOUBLE_EQ(shortSide.computeMarketValue(18.0), (2 * 20.0 - 18.0) * 100);
    EXPECT_TRUE(shortSide.isHoldingPosition());
}

TEST(StockPositionTest, SameDayRestrictionsAndTheChangeOfDay) {
    StockPosition p("600000.XSHG");
    p.setPosition(300, 10.0, 10.5, true);
    EXPECT_EQ(p.longSide.prevPositionQty, 300);
    EXPECT_EQ(p.lastPrice, 10.5);
    p.addOpenTrade(true, 100, 11.0);
    p.increaseUnfinishedCloseNum(50, true);
    // Shares tied up in open close orders are not free: 300 + 100 held less 50 pending leaves 350.
    // The same-day rule then takes off the 100 bought today as well, leaving 250.
    EXPECT_EQ(p.getFreePositionQty(true), 350);
    EXPECT_EQ(p.getRestrictSellClosePosQty(), 250) << "shares bought today cannot be sold today";
    p.decreaseUnfinishedCloseNum(20, true);
    EXPECT_EQ(p.getFreePositionQty(true), 370);
    p.clearUnfinishedCloseNum();
    EXPECT_EQ(p.getFreePositionQty(true), 400);
    // A side that still holds shares needs a price for its symbol to pass to the next day. The map
    // is empty here, so the call fails; the same call succeeds below once the map has the symbol.
    EXPECT_EQ(outcome([&] { p.updateDate({}); }),
              "[PLUGIN::BACKTEST] Market data for symbol 600000.XSHG has not been received yet, and its last price is "
              "unavailable.");
    p.updateDate({{"600000.XSHG", 11.5}});
    EXPECT_EQ(p.lastPrice, 11.5);
    EXPECT_EQ(p.longSide.todayOpenQty, 0);
    EXPECT_EQ(p.longSide.prevPositionQty, 400);
    // After the change of day nothing counts as bought today, so all 400 shares may be sold, where
    // before it the 100 new ones were held back.
    EXPECT_EQ(p.getRestrictSellClosePosQty(), 400);

    StockPosition flat("000001.XSHE");
    flat.addOpenTrade(true, 100, 5.0);
    flat.addCloseTrade(true, 100, 6.0);
    // The same empty map that failed for the held position is accepted here, because the 100
    // shares opened were all closed the same day.
    flat.updateDate({});
    EXPECT_EQ(flat.lastPrice, 0) << "a flat position never needs a last price";
    EXPECT_EQ(flat.longSide.holdingOpenQty, 0) << "a flat side forgets its holding cost";
}

// Follows one holding through the order the calls need: setDividendRecord notes the quantity
// entitled, handleExclude turns it into shares to come and clears it, receiveDividendCash pays the
// cash, and convertExtraPos turns the shares to come into a lot.
TEST(StockPositionTest, CorporateActions) {
    StockPosition p("600000.XSHG");
    p.setPosition(1000, 10.0, 10.0, false);
    p.addOpenTrade(false, 200, 10.0);
    p.setDividendRecord(0.5);
    EXPECT_EQ(p.longSide.dividendRecordQty, 1000);
    // The arguments are conversion, bonus and allotment per share, then the allotment price. Both
    // sides are allotted shares, (1000 + 200) x 0.1 = 120, and the result is their payment at 5.0,
    // 600.
    EXPECT_DOUBLE_EQ(p.handleExclude(0.2, 0.3, 0.1, 5.0), 1200 * 0.1 * 5.0);
    EXPECT_EQ(p.longSide.extraPos, 600) << "bonus 0.3, conversion 0.2 and allotment 0.1 per share";
    EXPECT_EQ(p.longSide.dividendRecordQty, 0);
    EXPECT_DOUBLE_EQ(p.receiveDividendCash(), 500.0 - 100.0) << "the short side pays its dividend";
    // The quantity already includes the shares to come, 1000 + 600, although they form no lot
    // until convertExtraPos runs.
    EXPECT_EQ(p.getPositionQty(true), 1600);
    // Profit and value are taken before the conversion so they can be compared after it. If the
    // pending shares were left out, or counted at a cost other than that of the lot they become,
    // the two figures would differ.
    const double floatingBeforeListing = p.computeFloatingPnl(12.0);
    const double valueBeforeListing = p.computeMarketValue(12.0);
    p.convertExtraPos();
    EXPECT_DOUBLE_EQ(p.computeFloatingPnl(12.0), floatingBeforeListing)
        << "the shares to come count at their cost from the ex-date: listing changes no profit";
    EXPECT_DOUBLE_EQ(p.computeMarketValue(12.0), valueBeforeListing)
        << "nor the market value: the short's allotted shares are a short lot at their cost from the ex-date";
    EXPECT_EQ(p.longSide.positionQty, 1600);
    // The 600 new shares form one lot that carries the allotment's payment: 100 x 5.0 = 500 spread
    // over 600 shares is 0.833333 each. The old lot keeps its price of 10.
    EXPECT_EQ(lots(p.longLots), "1000@10,600@0.833333")
        << "the new shares enter at what they cost: bonus and conversion shares nothing, the allotted 100 at 5.0";

    StockPosition bonus("000001.XSHE");
    bonus.setPosition(1000, 10.0, 10.0, false);
    // A dividend of 0 still records the holding, so the bonus and conversion shares are worked out
    // from 1000 even though no cash is due.
    bonus.setDividendRecord(0);
    bonus.handleExclude(0.2, 0.3, 0, 0);
    EXPECT_EQ(bonus.longSide.extraPos, 500);
    // Before listing, the 500 free shares already count at no cost: 1500 x 8.0 less the 10000 paid
    // is a profit of 2000, where the 1000 old shares alone would show a loss of 2000.
    EXPECT_DOUBLE_EQ(bonus.computeFloatingPnl(8.0), 1500 * 8.0 - 10000.0);
    bonus.convertExtraPos();
    EXPECT_EQ(bonus.longSide.positionQty, 1500);
}

// Short of cash, an allotment takes whole shares, the long side's first, and the cash never goes below
// what it pays; bonus shares come whole whatever the cash. 1,000 long and 200 short shares are
// allotted 0.1 a share at 5.0 (600 in all) with 0.3 bonus shares.
TEST(StockPositionTest, AllotmentPaidFromTheCashThereIs) {
    // Each row gives the cash and the whole shares it buys at 5.0. 599.99 buys 119, so the long
    // side gets its 100 and the short side 19; 504.0 buys exactly 100 and leaves the short side
    // none; 0.3 does not reach one share.
    struct Case {
        double cash;
        long long longTaken, shortTaken;
    } cases[] = {{600.0, 100, 20}, {1e9, 100, 20}, {599.99, 100, 19}, {504.0, 100, 0}, {0.3, 0, 0}, {0.0, 0, 0}};
    for (const Case& c : cases) {
        StockPosition p("600000.XSHG");
        p.setPosition(1000, 10.0, 10.0, false);
        p.addOpenTrade(false, 200, 10.0);
        p.setDividendRecord(0);
        const AllotmentTaken taken = p.handleExcludeWithin(c.cash, 0, 0.3, 0.1, 5.0);
        SCOPED_TRACE(c.cash);
        // The shares due are reported apart from the shares taken, so allotted stays at 100 + 20 =
        // 120 in every row, including those where the cash buys none.
        EXPECT_EQ(taken.allotted, 120);
        EXPECT_EQ(taken.taken, c.longTaken + c.shortTaken);
        EXPECT_DOUBLE_EQ(taken.payment, 5.0 * static_cast<double>(c.longTaken + c.shortTaken));
        EXPECT_LE(taken.payment, c.cash);
        // Bonus shares, 1000 x 0.3 = 300 and 200 x 0.3 = 60, arrive in full beside whatever part
        // of the allotment was paid for. Only the latter adds to extraCost.
        EXPECT_EQ(p.longSide.extraPos, 300 + c.longTaken);
        EXPECT_EQ(p.shortSide.extraPos, 60 + c.shortTaken);
        EXPECT_DOUBLE_EQ(p.longSide.extraCost, 5.0 * static_cast<double>(c.longTaken));
        // The record is cleared even when part of the allotment is given up for want of cash, so
        // the untaken shares are not carried over to a later call.
        EXPECT_EQ(p.longSide.dividendRecordQty, 0);
    }
}

// 1,000 held at 0.1234 allot 123.4 shares: 123 are taken and paid for, whatever the cash beyond
// their cost; the fraction is neither paid nor held.
TEST(StockPositionTest, FractionalAllotmentPaysForWholeShares) {
    // 617.0 is exactly what 123.4 shares would cost, yet only 123 are taken, for 615.0. One cent
    // less than 615.0 covers 122.998 shares, so 122 are taken.
    struct Case {
        double cash;
        long long taken;
    } cases[] = {{1e9, 123}, {617.0, 123}, {615.0, 123}, {614.99, 122}};
    for (const Case& c : cases) {
        StockPosition p("600000.XSHG");
        p.setPosition(1000, 10.0, 10.0, false);
        p.setDividendRecord(0);
        const AllotmentTaken taken = p.handleExcludeWithin(c.cash, 0, 0, 0.1234, 5.0);
        SCOPED_TRACE(c.cash);
        EXPECT_EQ(taken.allotted, 123);
        EXPECT_EQ(taken.taken, c.taken);
        EXPECT_DOUBLE_EQ(taken.payment, 5.0 * static_cast<double>(c.taken));
        EXPECT_EQ(p.longSide.extraPos, c.taken);
        EXPECT_DOUBLE_EQ(p.longSide.extraCost, taken.payment);
        EXPECT_DOUBLE_EQ(p.longSide.todayExtraCost, taken.payment) << "the day's profit counts what was paid";
    }
}

// A whole-number product that doubles hold just below its value (100 x 0.29 is 28.999999999999996)
// is that whole number; a real fraction of a share is still dropped, however near the next whole.
TEST(StockPositionTest, SharesPerHeldShareAreWholeWithinARoundingError) {
    // Each row pairs a holding and a ratio with the whole shares expected. 3 x 0.3333 = 0.9999
    // gives 0 and 100 x 0.2999999 = 29.99999 gives 29, so a tolerance wide enough to lift these to
    // the next whole would fail here.
    struct Case {
        long long held;
        double perShare;
        long long shares;
    } cases[] = {{100, 0.29, 29}, {100, 0.57, 57}, {100, 0.58, 58}, {1000, 0.1234, 123}, {3, 0.3333, 0},
                 {7, 0.5, 3},     {0, 0.29, 0},    {100, 0.0, 0},   {100, 0.2999999, 29},
                 // huge holdings keep their real fraction, however small beside the count
                 {20000000100, 0.9999, 19998000099}, {2000000000100, 0.4999, 999800000049},
                 // a fraction a few ulps below the next whole at the largest holdings is no rounding
                 {999999999999999, 0.1, 99999999999999}, {999999999999813, 0.123, 122999999999976},
                 {999999999999999, 0.3, 299999999999999}, {999999999999999, 2.5, 2499999999999997},
                 // past LONG, of either sign, the largest count, never a conversion out of range
                 {LLONG_MAX / 2, 4.0, LLONG_MAX}, {-(LLONG_MAX / 2), 4.0, LLONG_MIN + 1}, {LLONG_MAX, 1e300, LLONG_MAX}};
    for (const Case& c : cases) {
        // std::to_string prints six decimals, so the trace shows the ratio 0.2999999 as 0.300000.
        // Tell such rows apart by the expected count.
        SCOPED_TRACE(std::to_string(c.held) + " x " + std::to_string(c.perShare));
        EXPECT_EQ(wholeSharesOf(c.held, c.perShare), c.shares);
    }
    // Two ratios given together are added as written: 0.1 + 0.7 is 0.8, not 0.7999999999999999.
    const Case sums[] = {{10, 0.1, 8}, {999999999999999, 0.05, 99999999999999}, {100, 0.0, 29}};
    // Paired by index with the rows above: perShare is the first ratio and this the second. 0.05 +
    // 0.05 on 999999999999999 shares is 99999999999999.9, whose fraction is dropped, and 0.0 +
    // 0.29 must give the same 29 as the single ratio.
    const double others[] = {0.7, 0.05, 0.29};
    for (size_t i = 0; i < std::size(sums); ++i) {
        SCOPED_TRACE(std::to_string(sums[i].held) + " x (" + std::to_string(sums[i].perShare) + " + " +
                     std::to_string(others[i]) + ")");
        EXPECT_EQ(wholeSharesOf(sums[i].held, sums[i].perShare, others[i]), sums[i].shares);
    }
    // Bonus and allotted shares alike, on both sides.
    StockPosition p("600000.XSHG");
    p.setPosition(100, 10.0, 10.0, false);
    p.addOpenTrade(false, 100, 10.0);
    p.setDividendRecord(0);
    // Cash is ample, so only the rounding is tested: 100 x 0.29 gives 29 bonus shares and 100 x
    // 0.58 gives 58 allotted ones on each side, hence 116 allotted in all. Plain truncation would
    // give 28 and 57.
    const AllotmentTaken taken = p.handleExcludeWithin(1e9, 0, 0.29, 0.58, 1.0);
    EXPECT_EQ(taken.allotted, 116);
    EXPECT_EQ(p.longSide.extraPos, 29 + 58);
    EXPECT_EQ(p.shortSide.extraPos, 29 + 58);
}

TEST(StockPositionTest, QuantitySumsNeverWrap) {
    // One such quantity fits in a long long, but two make 2^63 + 200, past the largest value of
    // 2^63 - 1. Any sum that takes it twice must therefore be refused before the addition is done.
    const long long half = (1LL << 62) + 100;
    const std::string outOfRange = "[PLUGIN::BACKTEST] 600000.XSHG's position quantity is out of range.";
    StockPosition p("600000.XSHG");
    p.addOpenTrade(true, half, 10.0);
    EXPECT_EQ(outcome([&] { p.addOpenTrade(true, half, 10.0); }), outOfRange);
    EXPECT_EQ(p.longSide.positionQty, half) << "a refused fill changes nothing";
    EXPECT_EQ(p.longSide.todayOpenQty, half);
    EXPECT_EQ(p.longLots.size(), 1u);
    // The quantity alone would fit, so the refusal shows that setPosition adds to what the side
    // already has instead of replacing it.
    EXPECT_EQ(outcome([&] { p.setPosition(half, 10.0, 10.0, false); }), outOfRange);
    // The unfinished quantity may reach LLONG_MAX itself; the limit is inclusive, and only the one
    // share after it is refused.
    EXPECT_EQ(outcome([&] { p.increaseUnfinishedCloseNum(LLONG_MAX, true); }), "ok");
    EXPECT_EQ(outcome([&] { p.increaseUnfinishedCloseNum(1, true); }), outOfRange);

    // Flat again: the day's bought volume is what would wrap.
    p.clearUnfinishedCloseNum();
    // Closing brings the position back to 0 but leaves todayOpenQty at its earlier total. Each
    // running sum therefore needs its own range check, not only the position.
    p.addCloseTrade(true, half, 10.0);
    EXPECT_EQ(outcome([&] { p.addOpenTrade(true, half, 10.0); }), outOfRange);
    EXPECT_EQ(p.longSide.positionQty, 0);

    // Bonus shares that fit alone but not beside the holding they join are refused on the ex-date,
    // before any day's position holds them.
    StockPosition allotted("000001.XSHE");
    allotted.setPosition(half, 10.0, 10.0, false);
    allotted.setDividendRecord(0);
    // One new share per held share doubles the holding past the range. The check covers the sum
    // with the holding, and extraPos stays 0 after the refusal.
    EXPECT_EQ(outcome([&] { allotted.handleExclude(1.0, 0, 0, 0); }),
              "[PLUGIN::BACKTEST] 000001.XSHE's position quantity is out of range.");
    EXPECT_EQ(allotted.longSide.extraPos, 0);
    // Written directly because handleExclude would not let this value through. It shows that
    // convertExtraPos checks the sum again for itself and leaves positionQty as it was.
    allotted.longSide.extraPos = half;
    EXPECT_EQ(outcome([&] { allotted.convertExtraPos(); }),
              "[PLUGIN::BACKTEST] 000001.XSHE's position quantity is out of range.");
    EXPECT_EQ(allotted.longSide.positionQty, half);
    // The pending shares are cleared and the holding recorded again, so the next refusal can come
    // only from the huge ratio.
    allotted.longSide.extraPos = 0;
    allotted.setDividendRecord(0);
    EXPECT_EQ(outcome([&] { allotted.handleExclude(1e300, 0, 0, 0); }),
              "[PLUGIN::BACKTEST] 000001.XSHE's position quantity is out of range.")
        << "an allotment beyond the range is not converted to a quantity";
}

TEST(BondPositionTest, CouponsAndLots) {
    BondSecuRefData ref;
    ref.couponRate = 0.0365;
    BondPosition p(ref, JAN_3, false);
    p.initBottomPosition(1000, 99.0, true);
    EXPECT_EQ(p.prevPositionQty, 1000);
    p.addBuyTrade(500, 101.0);
    // Interest covers the calendar days since the last date, not the number of calls: 0.0365 / 365
    // is 0.0001, so 3 x 100 x 0.0001 x 1500 is 45.
    p.updateDate(JAN_3 + 3, 100.0);  // over a weekend
    EXPECT_DOUBLE_EQ(p.accruedInterest, 3 * 100 * 0.0365 * 1500 / 365);
    const double accrued = p.accruedInterest;
    // The same date again makes zero days, and updateInterest is then given a negative count;
    // neither may add to or take from what has accrued.
    p.updateDate(JAN_3 + 3, 100.0);
    p.updateInterest(-2);
    EXPECT_EQ(p.accruedInterest, accrued) << "no day, no interest";
    // The 1000 at 99 gain 1.0 each and the 500 at 101 lose 1.0 each; the net 500 is divided by 100
    // to give 5. The accrued interest is not part of this figure.
    EXPECT_DOUBLE_EQ(p.getFloatingProfit(100.0), (1000 * 1.0 - 500 * 1.0) / 100);
    p.addBuyTrade(100, 102.0);
    p.addSellTrade(1200, 100.0);
    // The sale uses up the initial 1000 at 99 and then 200 of the lot at 101: (120000 - 119200) /
    // 100 = 8. That leaves 300 at 101 and 100 at 102, the 400 checked next.
    EXPECT_DOUBLE_EQ(p.realizedProfit, (1200 * 100.0 - (1000 * 99.0 + 200 * 101.0)) / 100);
    EXPECT_EQ(p.positionQty, 400);
    EXPECT_EQ(outcome([&] { p.addSellTrade(401, 100.0); }), "[PLUGIN::BACKTEST] fatal error occurs in closing position.");
}

TEST(MarginPositionTest, MarginBuyMarginInterestAndRepayment) {
    DictionarySP ref = marginReference("600000.XSHG", {JAN_3, JAN_3 + 1}, 0.7, 0.5, 0.6);
    MarginBuyPosition p("600000.XSHG", ref, JAN_3, 0.1);
    GeneralOrderInfo order;
    order.orderQty = 100;
    // Reserves 100 x 10.0 = 1000 of credit and writes the price used into the order as
    // creditPrice. The fill below passes the same price and quantity, so the reservation is
    // released exactly.
    p.increaseUnfinishedBalance(order, 10.0);
    EXPECT_EQ(order.creditPrice, 10.0);
    EXPECT_DOUBLE_EQ(p.computeMargin(12.0), -1000.0) << "credit reserved by the open order";
    p.addTradeOrder(10.0, 100, 10.0, 100, 0.0);
    // With the reservation gone, the gain counts at the conversion ratio and the debt costs its
    // trading margin: 200 x 0.7 - 1000 x 0.5 = -360. At 9.0 the loss of 100 is not scaled, so the
    // result is -100 - 500 = -600.
    EXPECT_DOUBLE_EQ(p.computeMargin(12.0), 100 * 2.0 * 0.7 - 10.0 * 100 * 0.5);
    EXPECT_DOUBLE_EQ(p.computeMargin(12.0), -360.0);
    EXPECT_DOUBLE_EQ(p.computeMargin(9.0), -600.0) << "a loss counts in full";
    // The gain of 0.0001 is taken whole here, while at 10.0001 the gain of 0.01 is scaled by 0.7.
    // The tolerance of 1e-9 is tight enough to tell the two factors apart.
    EXPECT_NEAR(p.computeMargin(10.000001), 0.0001 - 500.0, 1e-9) << "within 0.00001 of the lot price the factor is 1";
    EXPECT_NEAR(p.computeMargin(10.0001), 0.01 * 0.7 - 500.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.debt, 1000.0);

    MarginBuyPosition interest("600000.XSHG", ref, JAN_3, 0.1);
    // The debt is set by hand to give a round figure: 360 x 0.1 / 360 = 0.1 for one day. The
    // margin account divides by 360, where the bond coupon divides by 365. The interest goes both
    // to the position and to the caller's running total.
    interest.debt = 360.0;
    double total = 0;
    interest.updateInterest(total);
    EXPECT_DOUBLE_EQ(total, 0.1);
    EXPECT_DOUBLE_EQ(interest.accruedInterest, 0.1);

    double cash = 50;
    double repayFund = 0;
    // Set directly because no day passes in this test. Proceeds of 1200 repay the debt of 1000,
    // and the remaining 200 less 2.0 of interest raises cash from 50 to 248.
    p.accruedInterest = 2.0;
    p.addCloseOrder(12.0, 100, 0.0, cash, repayFund);
    EXPECT_EQ(p.debt, 0);
    EXPECT_DOUBLE_EQ(cash, 50 + 1200 - 1000 - 2.0) << "the surplus over the debt goes to cash, which pays the interest";
    EXPECT_EQ(p.accruedInterest, 0);
    EXPECT_EQ(outcome([&] { p.addCloseOrder(12.0, 1, 0.0, cash, repayFund); }),
              "[PLUGIN::BACKTEST] Close position failed.");
}

TEST(MarginPositionTest, SecuritiesLentTodayAreReturnedFromTomorrow) {
    DictionarySP ref = marginReference("600000.XSHG", {JAN_3, JAN_3 + 1}, 0.7, 0.5, 0.6);
    SecuLendingPosition p("600000.XSHG", ref, JAN_3, 0.0);
    p.addTradeOrder(10.0, 100, 10.0, 100, 0.0);
    EXPECT_EQ(p.getClosableTotalQty(), 0) << "sold short today";
    double cash = 0, repayFund = 0;
    // The shares exist but were lent today, so the close fails as if nothing were held. A caller
    // should ask getClosableTotalQty first.
    EXPECT_EQ(outcome([&] { p.addCloseOrder(9.0, 100, 0.0, cash, repayFund); }),
              "[PLUGIN::BACKTEST] Close position failed.");
    SecuLendingPosition q("600000.XSHG", ref, JAN_3, 0.0);
    q.addTradeOrder(10.0, 100, 10.0, 100, 0.0);
    // The change of day moves the lot out of today's, which is all it takes to make the 100 shares
    // returnable.
    q.updateDate(10.0);
    EXPECT_EQ(q.getClosableTotalQty(), 100);
    q.addCloseOrder(9.0, 100, 0.0, cash, repayFund);
    // The variable was also passed to the refused close above, so 100 x (10 - 9) = 100 shows as
    // well that the failure put nothing into it.
    EXPECT_DOUBLE_EQ(repayFund, 100.0) << "bought back 1.0 cheaper than sold";
    EXPECT_DOUBLE_EQ(q.computeMargin(12.0), 0.0) << "nothing left";
}

TEST(MarginPositionTest, ReferenceDataByDate) {
    DictionarySP ref = marginReference("600000.XSHG", {JAN_3}, 0.7, 0.5, 0.6);
    // The constructor looks up the symbol first and then the date, with a separate message for
    // each, and throws when either is absent. No position can therefore start without the day's
    // ratios.
    EXPECT_EQ(outcome([&] { CollateralPosition p("600001.XSHG", ref, JAN_3); }),
              "[PLUGIN::BACKTEST] Can't get margin trading infomation of symbol 600001.XSHG.");
    EXPECT_EQ(outcome([&] { CollateralPosition p("600000.XSHG", ref, JAN_3 + 1); }),
              "[PLUGIN::BACKTEST] Can't get margin trading infomation of 600000.XSHG at date 2023.01.04.");
    CollateralPosition collateral("600000.XSHG", ref, JAN_3);
    EXPECT_EQ(collateral.todayLot.conversionRatio, 0.7);
    collateral.updatePosition(1, 100, 10.0);
    // A position that holds shares cannot move to a day without data. After this failure it has no
    // valid ratios, so updatePosition refuses too, until a date with data is loaded.
    EXPECT_EQ(outcome([&] { collateral.updateDateSecurityReferenceData(JAN_3 + 1); }),
              "[PLUGIN::BACKTEST] Can't get margin trading infomation of symbol 600000.XSHG at date 2023.01.04.");
    EXPECT_EQ(outcome([&] { collateral.updatePosition(1, 1, 10.0); }),
              "[PLUGIN::BACKTEST] Can't update collateral position because miss margin trading infomation of symbol "
              "600000.XSHG at date 2023.01.04.");
    CollateralPosition empty("600000.XSHG", ref, JAN_3);
    // With nothing held the missing day is tolerated: hasRefInfo turns false and the ratios become
    // 0 instead of keeping the previous day's values.
    empty.updateDateSecurityReferenceData(JAN_3 + 1);
    EXPECT_FALSE(empty.hasRefInfo);
    EXPECT_EQ(empty.todayLot.conversionRatio, 0) << "a position holding nothing takes ratios of 0";
    EXPECT_EQ(outcome([&] { collateral.updatePosition(3, 1, 10.0); }),
              "[PLUGIN::BACKTEST] Can't update collateral position because miss margin trading infomation of symbol "
              "600000.XSHG at date 2023.01.04.");

    CollateralPosition sold("600000.XSHG", ref, JAN_3);
    sold.updatePosition(1, 100, 10.0);
    // Only the lots roll over here. The reference data stays that of JAN_3 because
    // updateDateSecurityReferenceData is not called, so the purchase that follows is accepted.
    sold.updateDate();
    sold.updatePosition(1, 50, 10.0);
    // Direction 1 adds and direction 2 takes away. The 120 use up the 100 from the day before and
    // 20 of today's 50, leaving 30 in todayLot.
    sold.updatePosition(2, 120, 11.0);
    EXPECT_EQ(sold.positionQty, 30);
    EXPECT_EQ(sold.todayLot.qty, 30) << "yesterday's lot first, then today's";
    EXPECT_EQ(outcome([&] { sold.updatePosition(9, 1, 1.0); }), "[PLUGIN::BACKTEST] Unknown trade direction 9.");

    DictionarySP bad = marginReference("600000.XSHG", {JAN_3}, 0.7, 0.5, 0.6);
    // Walks from symbol to date to the day's values and replaces one of them in place, which
    // relies on getMember giving the stored dictionary and not a copy. The new value is refused
    // for its INT type.
    static_cast<Dictionary*>(static_cast<Dictionary*>(bad->getMember("600000.XSHG").get())->getMember(i32(JAN_3)).get())
        ->set("tradingMargin", i32(1));
    EXPECT_EQ(outcome([&] { MarginBuyPosition p("600000.XSHG", bad, JAN_3, 0.1); }),
              "[PLUGIN::BACKTEST] Invalid margin trading infomation, can't get tradingMargin.");
}

TEST(FuturePositionTest, ClosesFirstInFirstOutByContract) {
    DictionarySP ref = contractReference("IF2301", {});
    FuturePosition longPosition("IF2301", ref);
    longPosition.openPosition(350.0, 2);
    longPosition.openPosition(360.0, 1);
    // The result is the profit: (370 - 350) x 2 x 10 = 400, from the older lot alone.
    // positionValue then holds price times quantity of what is left, 360, without the multiplier.
    EXPECT_DOUBLE_EQ(longPosition.closePosition(370.0, 2, true, false), 400.0);
    EXPECT_EQ(lots(longPosition.todayLots), "1@360");
    EXPECT_EQ(longPosition.positionQty, 1);
    EXPECT_DOUBLE_EQ(longPosition.positionValue, 360.0);
    // The margin follows the price passed in, not the opening price of 360: 370 x 10 x 0.1 for the
    // one contract left.
    EXPECT_DOUBLE_EQ(longPosition.computeMargin(370.0), 370.0 * 10 * 0.1);

    FuturePosition shortPosition("IF2301", ref);
    shortPosition.openPosition(350.0, 2);
    shortPosition.openPosition(360.0, 1);
    // Moves the open lots out of today's, so the close that follows has to find them among the
    // earlier ones. The third argument, false for a short, turns the sign: (350 - 370) x 2 x 10 =
    // -400.
    shortPosition.updateDate();
    EXPECT_DOUBLE_EQ(shortPosition.closePosition(370.0, 2, false, false), -400.0);
    // One contract is left of three, so closing two is refused.
    EXPECT_EQ(outcome([&] { shortPosition.closePosition(370.0, 2, false, false); }), "[PLUGIN::BACKTEST] Close num invalid.");

    OptionPosition option("IF2301", ref);
    option.openPosition(0.5, 4);
    // The last argument selects the option's settlement: the sale returns 0.2 x 4 x 10 = 8, not
    // the loss of 12 against the opening price of 0.5.
    EXPECT_DOUBLE_EQ(option.closePosition(0.2, 4, true, true), 4 * 0.2 * 10) << "a long option returns its proceeds";
    EXPECT_EQ(option.strikePrice, 3.5);
}

TEST(FuturePositionTest, QuantitySumsNeverWrap) {
    const long long half = (1LL << 62) + 100;
    // The same sums as for stock, checked on the contract side: the refusal must come before the
    // quantity changes or a second lot is stored.
    FuturePosition p("IF2301", contractReference("IF2301", {}));
    p.openPosition(350.0, half);
    EXPECT_EQ(outcome([&] { p.openPosition(350.0, half); }), "[PLUGIN::BACKTEST] IF2301's position quantity is out of range.");
    EXPECT_EQ(p.positionQty, half) << "a refused fill changes nothing";
    EXPECT_EQ(p.todayLots.size(), 1u);
}

TEST(FuturePositionTest, ReferenceValuesAreChecked) {
    const struct {
        std::vector<std::pair<std::string, ConstantSP>> values;
        bool option;
        const char* expected;
    } cases[] = {
        {{{"deliveryCommissionMode", i32(3)}}, false, "[PLUGIN::BACKTEST] Invalid deliveryCommissionMode, should be 1 or 2."},
        {{{"multiplier", i32(10)}}, false,
         "[PLUGIN::BACKTEST] Invalid security reference data: multiplier should be DOUBLE type."},
        {{{"commission", f64(NULL_DOUBLE)}}, false, "[PLUGIN::BACKTEST] Invalid security reference data: commission is NULL."},
        {{{"underlyingAssetType", i32(4)}}, true, "[PLUGIN::BACKTEST] Invalid option underlyingAssetType, should be 1, 2 or 3."},
        {{{"type", i32(3)}}, true, "[PLUGIN::BACKTEST] Invalid option type, should be 1(call) or 2(put)."},
        {{{"underlyingCode", str("IF2301")}, {"lastTradingDay", new Date(JAN_3 + 20)}}, true, "ok"},
    };
    for (const auto& c : cases) {
        DictionarySP ref = contractReference("IO2301", c.values);
        EXPECT_EQ(outcome([&] {
                      // The row decides which class reads the reference. A throwing row never
                      // reaches the two expectations, so they check only the row expected to be
                      // ok. Both of its extra keys are optional, since other tests build an
                      // OptionPosition without them.
                      if (c.option) {
                          OptionPosition p("IO2301", ref);
                          EXPECT_EQ(p.underlyingCode, "IF2301");
                          EXPECT_EQ(p.lastTradingDay, JAN_3 + 20);
                      } else {
                          FuturePosition p("IO2301", ref);
                      }
                  }),
                  c.expected);
    }
    // The position looks up its own symbol, so a valid reference filed under another symbol does
    // not serve.
    EXPECT_EQ(outcome([&] { FuturePosition p("IC2301", contractReference("IO2301", {})); }),
              "[PLUGIN::BACKTEST] Can't get security reference data of symbol IC2301.");
}

TEST_F(OrderFixture, SecurityReferenceTablesByName) {
    TestAssetEngine engine(heap(), "reference", orderConfig(Strategy::futures, 1));
    const char* const futures = "futures reference";
    TableSP table = orderRows({"multiplier", "symbol"}, {DT_DOUBLE, DT_SYMBOL}, {});
    EXPECT_EQ(outcome([&] {
                  // Columns come back in the order asked for, not in the table's order: symbol is
                  // second in the table and first in the result. Callers may therefore rely on
                  // their own positions.
                  std::vector<ConstantSP> columns = engine.sortSecuRefTb(table, futures, {"symbol", "multiplier"});
                  EXPECT_EQ(columns[0]->getType(), DT_SYMBOL) << "SYMBOL serves for STRING";
                  EXPECT_EQ(columns[1]->getType(), DT_DOUBLE);
              }),
              "ok");
    EXPECT_EQ(outcome([&] { engine.sortSecuRefTb(table, futures, {"tradeUnit"}); }),
              "[PLUGIN::BACKTEST] Invalid security info: can't get column tradeUnit.");
    // A number column of another type is read as DOUBLE by its value; characters are no number.
    TableSP whole = orderRows({"multiplier"}, {DT_INT}, {});
    // The table reader is more lenient than the position classes: it turns this INT column into
    // DOUBLE, while a contract dictionary with an INT multiplier is refused.
    EXPECT_EQ(outcome([&] {
                  std::vector<ConstantSP> columns = engine.sortSecuRefTb(whole, futures, {"multiplier"});
                  EXPECT_EQ(columns[0]->getType(), DT_DOUBLE);
              }),
              "ok");
    TableSP chars = orderRows({"multiplier"}, {DT_CHAR}, {});
    EXPECT_EQ(outcome([&] { engine.sortSecuRefTb(chars, futures, {"multiplier"}); }),
              "[PLUGIN::BACKTEST] Invalid security info: invalid type of column multiplier, should be DOUBLE type.");
    // A column the declaration lacks is never read, present or not.
    TableSP strikes = orderRows({"strikePrice"}, {DT_DOUBLE}, {});
    // The column is in the table and has a fitting type, yet the request fails, because the
    // declaration is consulted and not only the table.
    EXPECT_EQ(outcome([&] { engine.sortSecuRefTb(strikes, futures, {"strikePrice"}); }),
              "[PLUGIN::BACKTEST] The engine reads column strikePrice of the futures reference, which the reference "
              "declaration lacks.");
}
