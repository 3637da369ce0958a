/*
 * Checks the exchange rules as plain functions, without an engine: the kind and price scale an
 * exchange text stands for, the rounding of prices, and the hours that govern cancels, pending
 * orders and the commodity trading day. Most tests walk a table of inputs and expected results.
 * Times start as full timestamps on one test day and are cut down to the time of day before a
 * window rule sees them, while the trading day functions take the full timestamp. Cases sit one
 * millisecond either side of a boundary, and some lie before the epoch, where remainders turn
 * negative.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Futures/FuturesExchangeRules.h"
#include "mes/MESUtil.h"
#include "FuturesTestSupport.h"

namespace {

using namespace hcx::MatchingEnginePlugin::Futures;
using futures_test::at;

// The match is case sensitive and has no error path: any text other than the two exact names, the
// empty one included, falls back to Universal and its scale of 100000. A misspelt exchange
// therefore changes the rules silently.
TEST(FuturesExchangeRules, KindAndScaleComeFromTheExactExchangeText) {
    struct Case {
        const char* exchange;
        ExchangeKind kind;
        double scale;
    };
    const Case cases[] = {
        {"commodity", ExchangeKind::Commodity, 1000.0},
        {"equity", ExchangeKind::Equity, 1000.0},
        {"universal", ExchangeKind::Universal, 100000.0},
        {"EQUITY", ExchangeKind::Universal, 100000.0},
        {"Commodity", ExchangeKind::Universal, 100000.0},
        {"", ExchangeKind::Universal, 100000.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exchangeKindOf(c.exchange), c.kind) << c.exchange;
        EXPECT_EQ(priceScaleOf(exchangeKindOf(c.exchange)), c.scale) << c.exchange;
    }
}

TEST(FuturesExchangeRules, PricesScaleWithHalvesAwayFromZero) {
    // The DOUBLE null is the most negative finite double. Times 1e-300 it would come to about
    // -1.8e8, which looks like a real price, so it has to be caught before the multiplication. The
    // smallest 64-bit integer is the LONG null, hence the lower bound one above it.
    constexpr double kNull = -std::numeric_limits<double>::max();
    struct Case {
        double value;
        double scale;
        int64_t expected;
    };
    const Case cases[] = {
        {0.25, 1000.0, 250},
        {0.0025, 100000.0, 250},
        {0.0005, 1000.0, 1},
        {-0.0005, 1000.0, -1},
        {0.5, 1000.0, 500},
        {3500.0, 1000.0, 3'500'000},
        // null and NaN are "no price", never undefined conversions
        {kNull, 1000.0, 0},
        {std::nan(""), 1000.0, 0},
        // however small the scale: the null scaled would look like an ordinary price
        {kNull, 1.0, 0},
        {kNull, 1e-300, 0},
        {-std::numeric_limits<double>::infinity(), 1000.0, 0},
        // beyond 64 bits saturates; the most negative value stays clear of the LONG null
        {1e300, 1000.0, std::numeric_limits<int64_t>::max()},
        {-1e300, 1000.0, std::numeric_limits<int64_t>::min() + 1},
        {std::numeric_limits<double>::infinity(), 1000.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hcx::MatchingEnginePlugin::MESUtil::toScaledPrice(c.value, c.scale), c.expected) << c.value << " x " << c.scale;
}

// Both ends of a window belong to it: for Equity 9:25:00.000 is refused and 9:25:00.001 is free.
// Each kind knows only its own windows, so 9:22 does not stop a Commodity cancel, and Universal
// has none in these cases.
TEST(FuturesExchangeRules, CancelWindowsIncludeTheirBounds) {
    const char* equityText = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00].";
    const char* commodityText = "An order cannot be canceled in [20:59, 21:00] or [08:59, 09:00].";
    struct Case {
        ExchangeKind kind;
        int64_t time;
        const char* refusal;
    };
    const Case cases[] = {
        {ExchangeKind::Equity, at(9, 19, 59, 999), nullptr},
        {ExchangeKind::Equity, at(9, 20), equityText},
        {ExchangeKind::Equity, at(9, 25), equityText},
        {ExchangeKind::Equity, at(9, 25, 0, 1), nullptr},
        {ExchangeKind::Equity, at(14, 57), equityText},
        {ExchangeKind::Equity, at(15, 0), equityText},
        {ExchangeKind::Equity, at(15, 0, 0, 1), nullptr},
        {ExchangeKind::Equity, at(20, 59, 30), nullptr},
        {ExchangeKind::Commodity, at(8, 58, 59, 999), nullptr},
        {ExchangeKind::Commodity, at(8, 59), commodityText},
        {ExchangeKind::Commodity, at(9, 0), commodityText},
        {ExchangeKind::Commodity, at(9, 0, 0, 1), nullptr},
        {ExchangeKind::Commodity, at(20, 59), commodityText},
        {ExchangeKind::Commodity, at(21, 0), commodityText},
        {ExchangeKind::Commodity, at(9, 22), nullptr},
        {ExchangeKind::Universal, at(9, 22), nullptr},
        {ExchangeKind::Universal, at(20, 59, 30), nullptr},
    };
    for (const Case& c : cases) {
        const char* got = cancelRefusal(c.kind, timeOfDay(c.time));
        // A null result means the cancel is allowed. Refusals are compared as text, since equal
        // strings need not share an address.
        if (c.refusal)
            EXPECT_STREQ(got, c.refusal) << timeOfDay(c.time);
        else
            EXPECT_EQ(got, nullptr) << timeOfDay(c.time);
    }
    // A time before the epoch falls in the windows of its own day.
    const int64_t dayBefore = -futures_test::kDay - kMillisPerDay;  // 1969.12.31
    // 9:21:40 on the day before the epoch is -52,700,000 ms. A bare remainder would stay negative
    // and miss every window; one day added gives 33,700,000, which lies inside 9:20 to 9:25.
    EXPECT_STREQ(cancelRefusal(ExchangeKind::Equity, timeOfDay(at(9, 21, 40) + dayBefore)), equityText);
    EXPECT_EQ(cancelRefusal(ExchangeKind::Equity, timeOfDay(at(9, 19) + dayBefore)), nullptr);
}

// These windows are wider than the ones for cancels. Commodity orders wait from 8:55, though
// cancels are refused only from 8:59, and Equity orders wait through 9:30, though cancels are free
// again after 9:25. The bounds are included here too.
TEST(FuturesExchangeRules, PendingOrdersWaitDuringAuctions) {
    struct Case {
        ExchangeKind kind;
        int64_t time;
        bool mayEnter;
    };
    const Case cases[] = {
        {ExchangeKind::Commodity, at(8, 54, 59, 999), true},
        {ExchangeKind::Commodity, at(8, 55), false},
        {ExchangeKind::Commodity, at(9, 0), false},
        {ExchangeKind::Commodity, at(9, 0, 0, 1), true},
        {ExchangeKind::Commodity, at(20, 55), false},
        {ExchangeKind::Commodity, at(21, 0), false},
        {ExchangeKind::Commodity, at(21, 0, 0, 1), true},
        {ExchangeKind::Equity, at(9, 15), false},
        {ExchangeKind::Equity, at(9, 20), false},
        {ExchangeKind::Equity, at(9, 30), false},
        {ExchangeKind::Equity, at(9, 30, 0, 1), true},
        {ExchangeKind::Equity, at(14, 56, 59, 999), true},
        {ExchangeKind::Equity, at(14, 57), false},
        {ExchangeKind::Universal, at(9, 20), true},
    };
    for (const Case& c : cases) EXPECT_EQ(pendingOrdersMayEnter(c.kind, timeOfDay(c.time)), c.mayEnter) << timeOfDay(c.time);
}

// The day session runs from 8:55 up to, but not including, 20:55.
TEST(FuturesExchangeRules, CommodityTradingDay) {
    EXPECT_FALSE(startsCommodityDaySession(timeOfDay(at(8, 54, 59, 999))));
    EXPECT_TRUE(startsCommodityDaySession(timeOfDay(at(8, 55))));
    EXPECT_TRUE(startsCommodityDaySession(timeOfDay(at(20, 54, 59, 999))));
    EXPECT_FALSE(startsCommodityDaySession(timeOfDay(at(20, 55))));

    // The cutoff is the latest 8:55 at or before the given time, so 8:54 still belongs to the day
    // that began the morning before. The night open is 20:55 on the date of that cutoff: it lies
    // ahead of 10:00 but behind 8:00.
    EXPECT_EQ(commodityDayCutoff(at(8, 55)), at(8, 55));
    EXPECT_EQ(commodityDayCutoff(at(14, 0)), at(8, 55));
    EXPECT_EQ(commodityDayCutoff(at(8, 54)), at(8, 55) - kMillisPerDay);
    EXPECT_EQ(commodityNightOpen(at(10, 0)), at(20, 55));
    EXPECT_EQ(commodityNightOpen(at(8, 0)), at(20, 55) - kMillisPerDay);

    // Days before the epoch: each time keeps its own day's clock.
    struct Case {
        int64_t time, timeOfDay, cutoff, nightOpen;
    };
    const int64_t day = kMillisPerDay;
    // The clock of 1970.01.01: at() less the test day.
    auto clock = [](int hours, int minutes) { return at(hours, minutes) - futures_test::kDay; };
    // Expected values are the time, its clock time, the cutoff and the night open. One millisecond
    // before the epoch is 23:59:59.999 of the previous day, so its cutoff is that day's 8:55, or
    // -54,300,000. Exactly one day before is midnight, clock 0, and its cutoff falls a further day
    // back, at -140,700,000.
    const Case cases[] = {
        {-1, day - 1, clock(8, 55) - day, clock(20, 55) - day},
        {clock(8, 55) - day, clock(8, 55), clock(8, 55) - day, clock(20, 55) - day},
        {clock(8, 54) - day, clock(8, 54), clock(8, 55) - 2 * day, clock(20, 55) - 2 * day},
        {clock(21, 0) - 3 * day, clock(21, 0), clock(8, 55) - 3 * day, clock(20, 55) - 3 * day},
        {-day, 0, clock(8, 55) - 2 * day, clock(20, 55) - 2 * day},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeOfDay(c.time), c.timeOfDay) << c.time;
        EXPECT_EQ(commodityDayCutoff(c.time), c.cutoff) << c.time;
        EXPECT_EQ(commodityNightOpen(c.time), c.nightOpen) << c.time;
    }
}

}  // namespace
