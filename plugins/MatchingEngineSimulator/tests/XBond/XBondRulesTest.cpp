// Bond prices, channels and lot rules.
#include <gtest/gtest.h>

#include <cmath>

#include "XBond/XBondRecords.h"
#include "hcx/Types.h"

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;

// Pins the conversions and quantity rules the bond matching code relies on, each as a table of
// inputs and expected results run through one loop. Prices and quote levels share the scale of
// 100000 but differ on null input, and channel texts and lot rules follow. Each row streams its
// input into the assertion, so a failure names the row that broke.
TEST(XBondRules, PricesScaleBy100000RoundingHalvesAwayFromZero) {
    const std::pair<double, long long> cases[] = {
        {99.999995, 10000000}, {100.2, 10020000}, {-0.000005, -1}, {0.000004, 0}, {NULL_DOUBLE, 0}, {0.0, 0},
    };
    for (const auto& [value, scaled] : cases) EXPECT_EQ(toBondPrice(value), scaled) << value;
    // Scaling back must return the plain price: 10020000 / 100000 = 100.2.
    EXPECT_DOUBLE_EQ(fromBondPrice(10020000), 100.2);
}

TEST(XBondRules, QuoteLevelsKeepZeroApartFromEmpty) {
    // A null or NaN level becomes kNoBondLevel, while a real 0.0 stays 0; toBondPrice would turn
    // the null into 0 and lose that difference.
    const std::pair<double, long long> cases[] = {
        {NULL_DOUBLE, kNoBondLevel}, {std::nan(""), kNoBondLevel}, {0.0, 0}, {-0.000005, -1}, {100.2, 10020000},
    };
    for (const auto& [value, scaled] : cases) EXPECT_EQ(toBondLevel(value), scaled) << value;
}

TEST(XBondRules, ChannelTextsMatchExactly) {
    // Case, a trailing space or a shortened name is enough to give SOURCE_NONE, so callers must
    // pass the text exactly.
    const std::pair<const char*, SourceTypeExtra> cases[] = {
        {"X_BOND", SOURCE_X_BOND}, {"ESP", SOURCE_ESP},   {"CFFEX_BOND", SOURCE_CFFEX_BOND},
        {"x_bond", SOURCE_NONE},   {"ESP ", SOURCE_NONE}, {"CFFEX", SOURCE_NONE}, {"", SOURCE_NONE},
    };
    for (const auto& [text, channel] : cases) EXPECT_EQ(channelOf(text), channel) << '"' << text << '"';
}

TEST(XBondRules, LotRulesAcceptOrderQuantitiesAndCutFills) {
    struct Case {
        BondLotRule rule;
        bool isBuy;
        long long qty;
        bool accepted;
        long long fill;  // what a fill of qty becomes
    };
    // Acceptance and cutting are separate questions. Under Cffex a buy of 150 is refused and a
    // fill of 150 is cut to 100, while a sell of 150 passes whole. Under Lots 150000 stands,
    // 120000 is cut to 100000, and 99999 or 50000 gives 0.
    const Case cases[] = {
        {BondLotRule::Cffex, true, 150, false, 100},          {BondLotRule::Cffex, true, 200, true, 200},
        {BondLotRule::Cffex, false, 150, true, 150},          {BondLotRule::Cffex, false, 0, false, 0},
        {BondLotRule::Lots, true, 100000, true, 100000},      {BondLotRule::Lots, true, 150000, true, 150000},
        {BondLotRule::Lots, false, 120000, false, 100000},    {BondLotRule::Lots, true, 99999, false, 0},
        {BondLotRule::Lots, true, 50000, false, 0},           {BondLotRule::FaceValue, true, 10000000, true, 10000000},
        {BondLotRule::FaceValue, true, 15000000, false, 10000000}, {BondLotRule::FaceValue, false, 9999999, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acceptsOrderQty(c.rule, c.isBuy, c.qty), c.accepted) << static_cast<int>(c.rule) << " " << c.qty;
        EXPECT_EQ(lotFill(c.rule, c.isBuy, c.qty), c.fill) << static_cast<int>(c.rule) << " " << c.qty;
    }
}
