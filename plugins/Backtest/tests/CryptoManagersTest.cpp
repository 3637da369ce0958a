// The crypto accounts' money in exact decimals: fees, position updates, the spot manager (frozen
// buys settled at their real cost, lots sold oldest first) and the futures manager (margin that
// follows the price, funding of perpetual contracts).
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "backtest/SecurityManager.h"
#include "CryptoTestSupport.h"
#include "hcx/Exceptions.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;
using crypto_test::dec;
using crypto_test::errorOf;

namespace {

// Fees on value (deliveryCommissionMode 2, multiplier 1): maker 0.001, taker 0.002.
Security valueFeeSecurity() {
    // The frozen rate equals the taker rate, the dearer of the two, so what a buy sets aside
    // covers a fill of either kind at its limit price. A fill that turns out to be maker, or
    // better priced, leaves a remainder to give back.
    Security s;
    s.makerRate = dec("0.001");
    s.takerRate = dec("0.002");
    s.frozenFeeRate = dec("0.002");
    s.valueFeeFactor = dec("1");
    return s;
}

// Amounts are passed as text so that they reach the decimal type exactly, without a detour through
// binary floating point. On the spot manager a buy is long and open and a sell is long and not
// open; the futures tests also use the short side.
SecurityOrder order(bool isLong, bool isOpen, const char* qty, const char* price) {
    SecurityOrder o;
    o.isLong = isLong;
    o.isOpen = isOpen;
    o.qty = dec(qty);
    o.price = dec(price);
    return o;
}

}  // namespace

// Fees come back negative, as amounts to add to cash. The quantity factor charges 2 * 0.001 =
// 0.002 whatever the price, while the value factor charges 2 * 100 * 0.001 = 0.2.
TEST(CryptoSecurity, FeesPositionsAndTruncation) {
    Security byQuantity;
    byQuantity.quantityFeeFactor = dec("1");
    Security byValue;
    byValue.valueFeeFactor = dec("1");
    EXPECT_EQ(byQuantity.getFee(dec("2"), dec("100"), dec("0.001")), dec("-0.002"));
    EXPECT_EQ(byValue.getFee(dec("2"), dec("100"), dec("0.001")), dec("-0.2"));
    // The exact product is 0.000000005, which has no place among eight decimals. It is cut to zero
    // and not rounded up to 0.00000001; the later tests on odd prices depend on this.
    EXPECT_EQ(dec("0.00000001") * dec("0.5"), dec("0"));

    Security s;
    // The average is the held value over the held quantity: (200 + 103) / 3 = 101.
    s.updateStatistics(true, {dec("2"), dec("100")});
    s.updateStatistics(true, {dec("1"), dec("103")});
    EXPECT_EQ(s.longPositionAvgPrice, dec("101"));
    // A negative quantity takes value out at the price given with it: 303 - 100 = 203 over the
    // remaining 2 gives 101.5. The price passed for a close therefore acts as the cost being
    // removed, and it moves the average whenever it differs from it.
    s.updateStatistics(true, {dec("-1"), dec("100")});
    // A close leaves the open totals as they were.
    EXPECT_EQ(s.longOpenVolume, dec("3"));
    EXPECT_EQ(s.longOpenValue, dec("303"));
    EXPECT_EQ(s.longPosition, dec("2"));
    EXPECT_EQ(s.longPositionAvgPrice, dec("101.5"));
    // Taking out the last 2 leaves no quantity to divide by, so the average has to fall back to
    // zero.
    s.updateStatistics(true, {dec("-2"), dec("101.5")});
    EXPECT_EQ(s.longPosition, dec("0"));
    EXPECT_EQ(s.longPositionAvgPrice, dec("0"));
}

TEST(CryptoSpotManager, BuysFreezeAndSettleAtTheirRealCost) {
    struct Case {
        const char* what;
        const char* fillQty;
        const char* fillPrice;
        bool isTaker;
        const char* cashAfterFill;
        const char* fee;
    };
    // Start 1000; a limit buy of 2 at 100 freezes 200 + 0.4.
    const Case cases[] = {
        {"taker fill below the price", "2", "99", true, "801.604", "-0.396"},
        {"maker fill at the price", "2", "100", false, "799.8", "-0.2"},
        {"taker fill at the price", "2", "100", true, "799.6", "-0.4"},
    };
    // Each case begins with a new manager and the same frozen 200.4, so only the fill's price and
    // its maker or taker role decide the final cash. Buying at 99 as taker costs 198 + 0.396,
    // which leaves 801.604.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpotManager m;
        m.securities["BTC"] = valueFeeSecurity();
        m.pnl.cash = dec("1000");
        SecurityOrder o = order(true, true, "2", "100");
        // An order goes through prepareOrder, which can refuse it, and then commitOrder, which
        // files it under its id. Fills and cancels find it by that id, so both calls must come
        // first.
        ASSERT_TRUE(m.prepareOrder("BTC", o));
        m.commitOrder(1, "BTC", o);
        EXPECT_EQ(m.pnl.cash, dec("799.6"));
        // Cash has already dropped by the frozen sum, and calcPreductCash gives that sum back from
        // the pending orders. The two together still make 1000.
        EXPECT_EQ(m.calcPreductCash(), dec("200.4"));
        ASSERT_TRUE(m.openPosition(1, "BTC", {dec(c.fillQty), dec(c.fillPrice)}, c.isTaker));
        const Security& s = m.securities["BTC"];
        EXPECT_EQ(m.pnl.cash, dec(c.cashAfterFill));
        EXPECT_EQ(m.pnl.fee, dec(c.fee));
        // The fee is booked into the account's realized pnl at once, even for a buy that has
        // closed nothing.
        EXPECT_EQ(m.pnl.realizedPnl, dec(c.fee));
        EXPECT_EQ(s.longPosition, dec("2"));
        EXPECT_EQ(s.longPositionAvgPrice, dec(c.fillPrice));
        EXPECT_EQ(s.longAvailable, dec("2"));
        // A fully filled order stays in the list with nothing frozen on it. Any remainder left
        // here would be counted as frozen money by calcPreductCash.
        EXPECT_EQ(s.orders.at(1).value, dec("0"));
        EXPECT_EQ(s.orders.at(1).fee, dec("0"));
        EXPECT_EQ(m.calcPreductCash(), dec("0"));
    }
}

// Half of the buy is filled before the cancel, so the frozen 200.4 is split in two: 100.2 pays for
// the unit bought and 100.2 returns to cash.
TEST(CryptoSpotManager, CancelsAndRefusals) {
    SpotManager m;
    m.securities["BTC"] = valueFeeSecurity();
    m.pnl.cash = dec("1000");
    SecurityOrder buy = order(true, true, "2", "100");
    ASSERT_TRUE(m.prepareOrder("BTC", buy));
    m.commitOrder(1, "BTC", buy);
    m.openPosition(1, "BTC", {dec("1"), dec("100")}, true);
    m.cancelOrder(1, "BTC");
    // The unfilled half returns 100 + 0.2; the filled half cost 100 + 0.2.
    EXPECT_EQ(m.pnl.cash, dec("899.8"));
    EXPECT_TRUE(m.securities["BTC"].orders.empty());

    // Only 1 is held after the partial fill, so a sell of 2 is refused.
    SecurityOrder tooBig = order(true, false, "2", "100");
    EXPECT_FALSE(m.prepareOrder("BTC", tooBig));
    // The value of 1000 plus a fee of 2 exceeds the 899.8 in cash.
    SecurityOrder tooDear = order(true, true, "10", "100");
    EXPECT_FALSE(m.prepareOrder("BTC", tooDear));
    // The cancel removed order 1 from the list, so a fill arriving for it afterwards raises an
    // error instead of quietly changing the position.
    EXPECT_EQ(errorOf([&] { m.openPosition(1, "BTC", {dec("1"), dec("100")}, true); }),
              "[PLUGIN::BACKTEST] Internal error: order 1 is not pending in the account.");
}

TEST(CryptoSpotManager, SellsTakeLotsOldestFirst) {
    SpotManager m;
    m.securities["BTC"] = valueFeeSecurity();
    m.pnl.cash = dec("1000");
    // This reference is read after each later call, so the checks on s see the live state of the
    // account and not a copy.
    Security& s = m.securities["BTC"];
    long long id = 1;
    // Two lots of 2 are built, one at 90 and then one at 100. Their different costs make the order
    // in which lots are consumed visible in the realized profit.
    for (const char* price : {"90", "100"}) {
        SecurityOrder buy = order(true, true, "2", price);
        ASSERT_TRUE(m.prepareOrder("BTC", buy));
        m.commitOrder(id, "BTC", buy);
        m.openPosition(id, "BTC", {dec("2"), dec(price)}, false);
        ++id;
    }
    m.updatePrice("BTC", dec("110"));
    const decimal128 cashBefore = m.pnl.cash;
    SecurityOrder sell = order(true, false, "3", "110");
    ASSERT_TRUE(m.prepareOrder("BTC", sell));
    m.commitOrder(id, "BTC", sell);
    // Committing a sell reserves its quantity before any fill: 4 held less 3 on order leaves 1 to
    // sell.
    EXPECT_EQ(s.longAvailable, dec("1"));
    m.closePosition(id, "BTC", {dec("3"), dec("110")}, false);
    // The sell takes both units bought at 90 and one bought at 100: 2 * 20 + 1 * 10 = 50. Taking
    // the newest lot first would give 40. The security's figure holds the price difference alone,
    // without the fees that the account's realized pnl includes.
    EXPECT_EQ(s.realizedPnl, dec("50"));
    ASSERT_EQ(s.longLots.size(), 1u);
    EXPECT_EQ(s.longLots.front().qty, dec("1"));
    EXPECT_EQ(s.longLots.front().price, dec("100"));
    // The average follows the lots that remain. It was 95 over all four units and becomes 100 once
    // only the second lot is left.
    EXPECT_EQ(s.longPositionAvgPrice, dec("100"));
    // 330 received less the maker fee 0.33.
    EXPECT_EQ(m.pnl.cash, cashBefore + dec("329.67"));

    // A sell of 1 more filled nothing and cancelled: its quantity is available again, cash unchanged.
    SecurityOrder last = order(true, false, "1", "110");
    ASSERT_TRUE(m.prepareOrder("BTC", last));
    m.commitOrder(id + 1, "BTC", last);
    const decimal128 cashNow = m.pnl.cash;
    m.cancelOrder(id + 1, "BTC");
    EXPECT_EQ(s.longAvailable, dec("1"));
    EXPECT_EQ(m.pnl.cash, cashNow);

    // The id still names the filled sell, which stays in the list, so the call gets past the order
    // lookup and fails on the lots: 2 are asked for and 1 is left.
    EXPECT_EQ(errorOf([&] { m.closePosition(id, "BTC", {dec("2"), dec("110")}, false); }),
              "[PLUGIN::BACKTEST] Internal error: a close found fewer open lots than its quantity.");
}

// A sell reserves quantity and no money. Of the 5 reserved, 2 are sold and the cancel frees the
// other 3; cash has already received the proceeds of the fill and must not move again.
TEST(CryptoSpotManager, CancelOfAPartlyFilledSell) {
    SpotManager m;
    m.securities["BTC"] = valueFeeSecurity();
    m.pnl.cash = dec("1000");
    SecurityOrder buy = order(true, true, "5", "10");
    m.prepareOrder("BTC", buy);
    m.commitOrder(1, "BTC", buy);
    m.openPosition(1, "BTC", {dec("5"), dec("10")}, false);
    SecurityOrder sell = order(true, false, "5", "10");
    ASSERT_TRUE(m.prepareOrder("BTC", sell));
    m.commitOrder(2, "BTC", sell);
    m.closePosition(2, "BTC", {dec("2"), dec("10")}, false);
    const decimal128 cash = m.pnl.cash;
    m.cancelOrder(2, "BTC");
    EXPECT_EQ(m.securities["BTC"].longAvailable, dec("3"));
    EXPECT_EQ(m.pnl.cash, cash);
}

TEST(CryptoSpotManager, ManySmallFillsSumExactly) {
    SpotManager m;
    Security s;
    m.securities["BTC"] = s;
    m.pnl.cash = dec("1000");
    SecurityOrder buy = order(true, true, "1", "0.1");
    m.prepareOrder("BTC", buy);
    m.commitOrder(1, "BTC", buy);
    // Each fill is worth 0.001 * 0.1 = 0.0001, which fits in eight decimals, so nothing is cut and
    // a thousand of them make exactly 0.1. Sums in binary floating point could drift here.
    for (int i = 0; i < 1000; ++i) m.openPosition(1, "BTC", {dec("0.001"), dec("0.1")}, true);
    EXPECT_EQ(m.securities["BTC"].todayBuyValue, dec("0.1"));
    EXPECT_EQ(m.securities["BTC"].longPosition, dec("1"));
    EXPECT_EQ(m.pnl.cash, dec("999.9"));
}

namespace {

// Prices with eight decimals, where every product with a fractional quantity truncates.
std::vector<const char*> oddPrices() {
    return {"100.00000007", "99.99999993", "100.12345679", "100.98765431", "99.00000003", "101.11111117"};
}

}  // namespace

// Quantity times price needs up to sixteen decimals here, so each valuation is cut. Were the
// account's totals kept by adding up cut differences, small remainders could outlive the position;
// the test demands exact zeros once everything is sold.
TEST(CryptoSpotManager, ASoldOutPositionHoldsNothing) {
    SpotManager m;
    m.securities["BTC"] = valueFeeSecurity();
    m.pnl.cash = dec("100000");
    m.updatePrice("BTC", dec("100.00000003"));
    SecurityOrder buy = order(true, true, "0.33333333", "100.00000003");
    ASSERT_TRUE(m.prepareOrder("BTC", buy));
    m.commitOrder(1, "BTC", buy);
    ASSERT_TRUE(m.openPosition(1, "BTC", {dec("0.33333333"), dec("100.00000003")}, true));
    // Thirty price moves give an error of one unit in the eighth place many chances to pile up.
    for (int round = 0; round < 5; ++round) {
        for (const char* price : oddPrices()) m.updatePrice("BTC", dec(price));
    }
    const Security& s = m.securities["BTC"];
    // While held, the account's figure is the security's at the last price.
    EXPECT_EQ(m.pnl.marketValue, s.lastPrice * s.longPosition);
    SecurityOrder sell = order(true, false, "0.33333333", "101");
    ASSERT_TRUE(m.prepareOrder("BTC", sell));
    m.commitOrder(2, "BTC", sell);
    // The two parts add up to exactly 0.33333333. The price moves between them, so the remaining
    // part is revalued before it is sold and the final zero can't come from two identical
    // valuations cancelling out.
    m.closePosition(2, "BTC", {dec("0.11111111"), dec("101.00000001")}, true);
    m.updatePrice("BTC", dec("100.33333337"));
    m.closePosition(2, "BTC", {dec("0.22222222"), dec("101.00000001")}, true);
    EXPECT_EQ(s.longPosition, dec("0"));
    EXPECT_EQ(m.pnl.marketValue, dec("0"));
    EXPECT_EQ(m.pnl.floatingPnl, dec("0"));
    EXPECT_EQ(s.floatingPnl, dec("0"));
}

// The account's equity (cash, frozen money and market value) and its pnl move by the same exact
// amounts, in the day and once the day's end drops the finished orders: a position's floating
// profit counts from what its lots cost, not from the average price cut to eight places, and an
// order filled in parts gives back all it froze, though the parts' fees need not add up to the
// frozen whole.
TEST(CryptoSpotManager, EquityMovesWithThePnlExactly) {
    struct Step {
        const char* what;
        bool isBuy;
        std::vector<const char*> fills;  // the quantity of each fill, none for a price move only
        const char* price;
        const char* lastPrice;
    };
    const std::vector<Step> steps = {
        {"buy 1 at 100", true, {"1"}, "100", "100"},
        {"buy 1 at 100 again", true, {"1"}, "100", "100"},
        {"buy 1 at 101: the average 100.33333333 is cut", true, {"1"}, "101", "100"},
        {"price moves", true, {}, "0", "100.00000007"},
        {"buy a fraction at an odd price", true, {"0.33333333"}, "99.99999993", "100.12345679"},
        {"buy in three fills whose fees are cut apart", true, {"1", "1", "0.12345679"}, "106.12345678",
         "100.12345678"},
        {"buy in odd fractions", true, {"0.33333333", "0.33333333", "0.33333334"}, "99.99999999", "100.1"},
        {"sell part of the oldest lot", false, {"0.7"}, "100.98765431", "99.00000003"},
        {"sell across lots in parts", false, {"1.11111111", "0.5"}, "101.11111117", "100.33333337"},
    };
    SpotManager m;
    m.securities["BTC"] = valueFeeSecurity();
    const decimal128 initialCash = dec("10000");
    m.pnl.cash = initialCash;
    long long id = 1;
    // One account runs through all steps, so lots, fees and cut amounts from earlier steps carry
    // over into later ones. A step must keep its place: the sells rely on the lots bought before
    // them.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!step.fills.empty()) {
            decimal128 qty;
            for (const char* part : step.fills) qty = qty + dec(part);
            // The zero quantity is only a placeholder, replaced on the next line by the sum of the
            // fills. The order is thus filled exactly, with no remainder left open.
            SecurityOrder o = order(true, step.isBuy, "0", step.price);
            o.qty = qty;
            ASSERT_TRUE(m.prepareOrder("BTC", o));
            m.commitOrder(id, "BTC", o);
            for (const char* part : step.fills) {
                if (step.isBuy) {
                    ASSERT_TRUE(m.openPosition(id, "BTC", {dec(part), dec(step.price)}, true));
                } else {
                    // Parts may cross lot borders. After the sale of 0.7 the oldest lot holds 0.3,
                    // so the part of 1.11111111 takes that and 0.81111111 of the second lot; the
                    // part of 0.5 then takes the second lot's last 0.18888889 and 0.31111111 of
                    // the third.
                    m.closePosition(id, "BTC", {dec(part), dec(step.price)}, true);
                }
                // The check runs after each part, while the rest of a buy is still frozen, so the
                // frozen money has to count as equity here. Without it the two sides would differ
                // until the last fill.
                EXPECT_EQ((m.pnl.cash + m.calcPreductCash()) + m.pnl.marketValue,
                          initialCash + (m.pnl.floatingPnl + m.pnl.realizedPnl));
            }
            ++id;
        }
        m.updatePrice("BTC", dec(step.lastPrice));
        EXPECT_EQ((m.pnl.cash + m.calcPreductCash()) + m.pnl.marketValue,
                  initialCash + (m.pnl.floatingPnl + m.pnl.realizedPnl));
        EXPECT_EQ(m.pnl.floatingPnl, m.securities["BTC"].floatingPnl);
        // Every order is filled: nothing stays frozen for the day's end to drop.
        EXPECT_EQ(m.calcPreductCash(), decimal128());
    }
    // The day's end drops the finished orders; the equity is then cash and market value alone.
    m.securities["BTC"].orders.clear();
    // Frozen money no longer appears in the sum. Had a finished order kept even 0.00000001,
    // clearing the list would have lost it and the two sides would part.
    EXPECT_EQ(m.pnl.cash + m.pnl.marketValue, initialCash + (m.pnl.floatingPnl + m.pnl.realizedPnl));
    // Three bought at 100, 100 and 101 and valued at 100 float a loss of exactly 1.
    SpotManager three;
    // A plain security without fees isolates the floating profit. The lots cost 301 and are worth
    // 300, which gives -1; three times the cut average 100.33333333 would give -0.99999999.
    three.securities["BTC"] = Security();
    three.pnl.cash = dec("1000");
    for (const char* price : {"100", "100", "101"}) {
        SecurityOrder o = order(true, true, "1", price);
        ASSERT_TRUE(three.prepareOrder("BTC", o));
        three.commitOrder(id, "BTC", o);
        ASSERT_TRUE(three.openPosition(id, "BTC", {dec("1"), dec(price)}, true));
        ++id;
    }
    three.updatePrice("BTC", dec("100"));
    EXPECT_EQ(three.pnl.floatingPnl, dec("-1"));
}

namespace {

// Multiplier 1, marginFactor 0.1, no fees.
FutureManager futures(const char* cash) {
    FutureManager m;
    Security s;
    s.marginFactor = dec("0.1");
    s.valueFeeFactor = dec("1");
    m.securities["P"] = s;
    m.pnl.cash = dec(cash);
    return m;
}

// The order is filled completely at its own limit price. A failed ASSERT leaves only this helper
// and not the calling test, which then runs on without the position.
void openAt(FutureManager& m, long long id, bool isLong, const char* qty, const char* price) {
    SecurityOrder o = order(isLong, true, qty, price);
    ASSERT_TRUE(m.prepareOrder("P", o));
    m.commitOrder(id, "P", o);
    ASSERT_TRUE(m.openPosition(id, "P", {dec(qty), dec(price)}, true));
}

}  // namespace

// The order freezes margin at its own price: 101 * 0.1 = 10.1 leaves 989.9. The fill replaces that
// with margin at 100, so 0.1 returns to cash. The account keeps margin as a negative number, so
// more margin held means a lower figure.
TEST(CryptoFutureManager, MarginAtTheLastPrice) {
    FutureManager m = futures("1000");
    m.updatePrice("P", dec("100"));
    SecurityOrder o = order(true, true, "1", "101");
    ASSERT_TRUE(m.prepareOrder("P", o));
    m.commitOrder(1, "P", o);
    EXPECT_EQ(m.pnl.cash, dec("989.9"));
    ASSERT_TRUE(m.openPosition(1, "P", {dec("1"), dec("100")}, true));
    EXPECT_EQ(m.pnl.cash, dec("990"));
    EXPECT_EQ(m.pnl.margin, dec("-10"));
    EXPECT_EQ(m.securities["P"].orders.at(1).margin, dec("0"));
}

// An order filled in parts gives back all the margin and fee it froze, though the parts' shares
// are cut apart: cash less margin plus the floating profit is the cash put in plus the pnl.
TEST(CryptoFutureManager, AnOrderFilledInPartsLeavesNothingFrozen) {
    FutureManager m = futures("1000");
    Security& s = m.securities["P"];
    // Equal rates make the frozen fee and the charged fee agree in principle, so a remainder on
    // the order can only come from cutting the parts.
    s.makerRate = s.takerRate = s.frozenFeeRate = dec("0.001");
    m.updatePrice("P", dec("100.1"));
    SecurityOrder o = order(true, true, "1", "99.99999999");
    ASSERT_TRUE(m.prepareOrder("P", o));
    m.commitOrder(1, "P", o);
    for (const char* part : {"0.33333333", "0.33333333", "0.33333334"}) {
        ASSERT_TRUE(m.openPosition(1, "P", {dec(part), dec("99.99999999")}, true));
    }
    const SecurityOrder& filled = s.orders.at(1);
    EXPECT_EQ(filled.margin, decimal128());
    EXPECT_EQ(filled.fee, decimal128());
    // Margin is negative, so subtracting it adds the held amount back to cash. The floating profit
    // stands on both sides and cancels out, leaving cash plus held margin equal to 1000 plus the
    // realized pnl, which holds the fees.
    EXPECT_EQ((m.pnl.cash - m.pnl.margin) + m.pnl.floatingPnl, dec("1000") + (m.pnl.floatingPnl + m.pnl.realizedPnl));
}

// Long 2 from 100 and short 1 from 110 are held together without netting. At 108 the long gains 16
// and the short 2, hence 18.
TEST(CryptoFutureManager, RemarginAndFloatingProfit) {
    FutureManager m = futures("1000");
    m.updatePrice("P", dec("100"));
    openAt(m, 1, true, "2", "100");
    m.updatePrice("P", dec("110"));
    openAt(m, 2, false, "1", "110");
    m.updatePrice("P", dec("105"));
    const Pnl before = m.pnl;
    EXPECT_EQ(m.updatePrice("P", dec("108")), 0);
    EXPECT_EQ(m.securities["P"].floatingPnl, dec("18"));
    // Margin is charged on both sides: 3 contracts * a rise of 3 * 0.1 = 0.9. It leaves cash and
    // makes the negative margin figure larger by the same amount, while the floating profit isn't
    // paid into cash.
    EXPECT_EQ(m.pnl.cash - before.cash, dec("-0.9"));
    EXPECT_EQ(m.pnl.margin - before.margin, dec("-0.9"));
    // The same price changes nothing.
    EXPECT_EQ(m.updatePrice("P", dec("108")), 0);
    EXPECT_EQ(m.pnl.cash - before.cash, dec("-0.9"));

    // Closing more than the side holds is refused; a close takes the oldest lot.
    SecurityOrder close = order(true, false, "3", "108");
    EXPECT_FALSE(m.prepareOrder("P", close));
    close.qty = dec("1");
    ASSERT_TRUE(m.prepareOrder("P", close));
    m.commitOrder(3, "P", close);
    const Pnl beforeClose = m.pnl;
    // The position has been re-margined at 108, so closing one contract releases 108 * 0.1 = 10.8
    // and not the 10 charged when it was opened. The profit of 8 is counted from the lot's price
    // of 100.
    m.closePosition(3, "P", {dec("1"), dec("108")}, true);
    EXPECT_EQ(m.securities["P"].realizedPnl, dec("8"));
    EXPECT_EQ(m.pnl.margin - beforeClose.margin, dec("10.8"));
    // Cash: the price difference 8 plus the released margin 10.8.
    EXPECT_EQ(m.pnl.cash - beforeClose.cash, dec("18.8"));
    EXPECT_EQ(m.securities["P"].longPosition, dec("1"));
}

// The margin of 10 uses up all the cash, so a rise to 101 takes cash to -0.1 for either side. For
// the long a floating profit of 1 outweighs that and the result is 0; for the short a loss of 1
// comes on top and the result is 3.
TEST(CryptoFutureManager, NegativeCashAfterRemarginIsReportedUnlessTheProfitCoversIt) {
    // A rise re-margins a long out of cash its floating profit covers.
    FutureManager m = futures("10");
    m.updatePrice("P", dec("100"));
    openAt(m, 1, true, "1", "100");
    EXPECT_EQ(m.pnl.cash, dec("0"));
    EXPECT_EQ(m.updatePrice("P", dec("101")), 0);
    EXPECT_LT(m.pnl.cash, dec("0"));
    // A short loses as the price rises: nothing covers its cash.
    FutureManager s = futures("10");
    s.updatePrice("P", dec("100"));
    openAt(s, 1, false, "1", "100");
    EXPECT_EQ(s.updatePrice("P", dec("101")), 3);
    // Without a position nothing is charged.
    FutureManager flat = futures("0");
    EXPECT_EQ(flat.updatePrice("P", dec("5")), 0);
}

// Only the paying side is booked: with a positive rate the longs pay 2 * 100 * 0.0001 = 0.02, and
// the short's share isn't credited against it. A negative rate charges the single short 0.01, and
// a mark price of 200 takes the place of the last price and doubles the longs' charge.
TEST(CryptoFutureManager, FundingChargesThePayingSide) {
    struct Case {
        const char* what;
        const char* rate;
        const char* markPrice;  // "" for none
        const char* paid;
    };
    // Long 2 and short 1 at last price 100.
    const Case cases[] = {
        {"positive rate: longs pay", "0.0001", "", "0.02"},
        {"negative rate: shorts pay", "-0.0001", "", "0.01"},
        {"zero rate: shorts pay nothing", "0", "", "0"},
        {"mark price used when given", "0.0001", "200", "0.04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FutureManager m = futures("1000");
        m.updatePrice("P", dec("100"));
        openAt(m, 1, true, "2", "100");
        openAt(m, 2, false, "1", "100");
        FundingRate row;
        row.settlementTime = 5000;
        row.lastFundingRate = dec(c.rate);
        if (*c.markPrice != '\0') {
            row.markPrice = dec(c.markPrice);
            row.hasMarkPrice = true;
        }
        m.securities["P"].fundingRates = {row};
        const Pnl before = m.pnl;
        // A rate is due once the time reaches its settlement time, equality included, so 4999
        // changes nothing and 5000 charges.
        EXPECT_TRUE(m.checkSettlement(4999));
        EXPECT_EQ(m.pnl.cash, before.cash);
        EXPECT_TRUE(m.checkSettlement(5000));
        EXPECT_EQ(before.cash - m.pnl.cash, dec(c.paid));
        EXPECT_EQ(decimal128() - m.pnl.fundingFee, dec(c.paid));
        // Funding is recorded twice for reporting, under its own heading and within the total
        // fees, but it leaves cash once.
        EXPECT_EQ(decimal128() - m.pnl.fee, dec(c.paid));
        // A settled rate is used up; a later check must not charge it again.
        EXPECT_TRUE(m.checkSettlement(9000));
        EXPECT_EQ(before.cash - m.pnl.cash, dec(c.paid));
    }
}

// Each symbol owes 1 * 100 * 0.1 = 10, and the first charge alone takes the cash of 5 below zero.
// The call returns false, yet all three are charged, so the outcome doesn't depend on which symbol
// comes first.
TEST(CryptoFutureManager, EverySymbolDueSettlesWhenCashTurnsNegative) {
    FutureManager m;
    for (const char* symbol : {"A", "B", "C"}) {
        Security s;
        s.valueFeeFactor = dec("1");
        s.longPosition = dec("1");
        FundingRate row;
        row.settlementTime = 5000;
        row.lastFundingRate = dec("0.1");
        s.fundingRates = {row};
        m.securities[symbol] = s;
        m.updatePrice(symbol, dec("100"));
    }
    // Cash is set after the price updates, so the sum under test starts at exactly 5 whatever
    // those updates did to it.
    m.pnl.cash = dec("5");
    EXPECT_FALSE(m.checkSettlement(5000));
    EXPECT_EQ(m.pnl.fundingFee, dec("-30"));
    EXPECT_EQ(m.pnl.cash, dec("-25"));
    // With no rate left to settle, the next time is the largest value, which lets callers compare
    // times without a special case.
    EXPECT_EQ(m.nextSettlementTime(), std::numeric_limits<long long>::max());
}

TEST(CryptoFutureManager, FundingBeforeTheFirstQuotationIsSkipped) {
    FutureManager m = futures("1000");
    m.updatePrice("P", dec("100"));
    openAt(m, 1, true, "2", "100");
    FundingRate early, onTime;
    early.settlementTime = 1000;
    early.lastFundingRate = dec("0.01");
    onTime.settlementTime = 2000;
    onTime.lastFundingRate = dec("0.0001");
    m.securities["P"].fundingRates = {early, onTime};
    // Rates before the given time are dropped without a charge, and one falling exactly on it is
    // kept. The check then charges 2 * 100 * 0.0001 = 0.02; with the early rate still in the list
    // it would be 2.02.
    m.skipSettlement(2000);
    const decimal128 cash = m.pnl.cash;
    m.checkSettlement(2000);
    EXPECT_EQ(cash - m.pnl.cash, dec("0.02"));
}

// Both sides are held in different odd quantities, and the outer loop swaps which side is the
// larger, so a remainder on either side would show. As with the spot position, repeated
// re-margining on cut products must end in exact zeros.
TEST(CryptoFutureManager, AClosedPositionHoldsNoMargin) {
    for (bool isLong : {true, false}) {
        SCOPED_TRACE(isLong ? "long" : "short");
        FutureManager m = futures("100000");
        m.updatePrice("P", dec("100.00000003"));
        openAt(m, 1, isLong, "0.33333333", "100.00000003");
        openAt(m, 2, !isLong, "0.07777777", "100.00000003");
        for (int round = 0; round < 5; ++round) {
            for (const char* price : oddPrices()) m.updatePrice("P", dec(price));
        }
        const Security& s = m.securities["P"];
        // While held, the account's margin is the security's at the last price.
        EXPECT_EQ(decimal128() - m.pnl.margin, s.heldMargin());
        // The ids carry the LL suffix so that both tuples have the same type, which the braced
        // list needs.
        for (auto [id, side, qty] : {std::tuple{3LL, isLong, "0.33333333"}, std::tuple{4LL, !isLong, "0.07777777"}}) {
            SecurityOrder close = order(side, false, qty, "101");
            ASSERT_TRUE(m.prepareOrder("P", close));
            m.commitOrder(id, "P", close);
            // The fill uses the last price, the one the margin and floating profit were last
            // computed at, and not the order's 101. Both figures must vanish from the account when
            // their side is closed.
            m.closePosition(id, "P", {dec(qty), s.lastPrice}, true);
        }
        EXPECT_EQ(s.longPosition, dec("0"));
        EXPECT_EQ(s.shortPosition, dec("0"));
        EXPECT_EQ(m.pnl.margin, dec("0"));
        EXPECT_EQ(m.pnl.floatingPnl, dec("0"));
        EXPECT_EQ(s.floatingPnl, dec("0"));
    }
}
