// Symbol classifiers, account names, generated orders, schema extensions and snapshot bar bounds.
#include <gtest/gtest.h>

#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {
// The expected texts are matched in full, so any rewording in the library shows up here. A strict
// call names two markets in its refusal, a non-strict one names three, and a symbol without a dot
// gets the format message in both modes.
const std::string twoMarkets = "[PLUGIN::BACKTEST] Invalid symbol source, must be 'XSHG' or 'XSHE'.";
const std::string threeMarkets = "[PLUGIN::BACKTEST] Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'.";
const std::string format = "[PLUGIN::BACKTEST] Invalid symbol format, it should be like 'xxxxxx.XSHG'.";
}  // namespace

// Code and market have to agree: 510050 counts as an ETF on XSHG but not on XSHE, and 159915 the
// other way round. A short code or an empty string answers false instead of throwing.
TEST(SymbolUtil, EtfSymbols) {
    const struct {
        const char* symbol;
        bool etf;
    } cases[] = {{"510050.XSHG", true}, {"159915.XSHE", true}, {"510050.XSHE", false}, {"159915.XSHG", false},
                 {"600000.XSHG", false}, {"51.XSHG", false},    {"", false}};
    for (const auto& c : cases) EXPECT_EQ(isETFSymbol(c.symbol), c.etf) << c.symbol;
}

TEST(SymbolUtil, ShanghaiOrNot) {
    const struct {
        const char* symbol;
        bool strict;
        int result;  // 0 false, 1 true, -1 refused
        // Compared when the call throws; the empty text in the other rows is never read.
        std::string message;
    } cases[] = {
        {"600000.XSHG", true, 1, ""},           {"000001.XSHE", true, 0, ""},
        {"830799.XBJE", true, -1, twoMarkets},  {"600000", true, -1, format},
        {"600000.XSHG.X", true, -1, twoMarkets}, {"830799.XBJE", false, 0, ""},
        {"600000.XHKG", false, -1, threeMarkets}, {"600000", false, -1, format},
    };
    // No FAIL() is needed after the call: a refusal that does not come compares -1 with 0 or 1 and
    // fails, and an unexpected exception fails the check in the handler.
    for (const auto& c : cases) {
        try {
            const bool shanghai = isXSHGSymbol(c.symbol, c.strict);
            EXPECT_EQ(c.result, shanghai ? 1 : 0) << c.symbol;
        } catch (const RuntimeException& e) {
            EXPECT_EQ(c.result, -1) << c.symbol;
            EXPECT_EQ(e.what(), c.message) << c.symbol;
        }
    }
}

TEST(SymbolUtil, AccountNames) {
    EXPECT_EQ(getAccountString(Strategy::stock, false, true), "stocks");
    EXPECT_EQ(getAccountString(Strategy::stock, false, false), "stock");
    EXPECT_EQ(getAccountString(Strategy::futures, false, true), "futures");
    EXPECT_EQ(getAccountString(Strategy::option, false, false), "option");
    EXPECT_EQ(getAccountString(Strategy::option, false, true), "options");
    // The second argument decides how a credit account is treated: true gives an empty name, false
    // throws, as the block below checks.
    EXPECT_EQ(getAccountString(Strategy::securityCreditAccount, true, false), "");
    try {
        getAccountString(Strategy::securityCreditAccount, false, false);
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "[PLUGIN::BACKTEST] Invalid account strategy.");
    }
}

TEST(SymbolUtil, GeneratedOrdersTakeTheCounter) {
    // The counter is passed by reference and read before it is advanced, so two orders take 100
    // and 101 and leave 102 for the next.
    long long next = 100;
    GeneralOrderInfo a = constructOrder(next, "IO2401-C-3000", 1000, 5, 2, 3.5, 3, "exercise", "futures");
    GeneralOrderInfo b = constructOrder(next, "x", 2000, 0, 1, 1.0, 1, "", "");
    EXPECT_EQ(a.orderId, 100);
    EXPECT_EQ(b.orderId, 101);
    EXPECT_EQ(next, 102);
    EXPECT_EQ(a.status, 4);
    EXPECT_EQ(a.timestamp, 1000);
    EXPECT_EQ(a.updateTime, 1000);
    EXPECT_EQ(a.orderQty, 2);
    EXPECT_EQ(a.direction, 3);
    EXPECT_EQ(a.label, "exercise");
    EXPECT_EQ(a.account, "futures");
    // An order built here has matched nothing yet: the match id starts at -1 and the sequence
    // number at LLONG_MIN, below every other long long.
    EXPECT_EQ(a.matchOrderId, -1);
    EXPECT_EQ(a.tradeSeqNum, LLONG_MIN);
}

TEST(SymbolUtil, SchemaExtensions) {
    std::vector<std::string> names{"symbol"};
    std::vector<DATA_TYPE> types{DT_STRING};
    addCallbackForFrequencyFields(0, names, types);
    EXPECT_EQ(names.size(), 1u);
    // The five names go after the caller's own columns and the types grow in step, since both
    // lists describe one schema by position.
    addCallbackForFrequencyFields(1, names, types);
    EXPECT_EQ(names, (std::vector<std::string>{"symbol", "open", "close", "low", "high", "volume"}));
    EXPECT_EQ(types.back(), DT_LONG);

    std::vector<std::string> secu{"symbol"};
    TableSP without = Util::createTable({"symbol"}, {ConstantSP(Util::createVector(DT_STRING, 0))});
    checkAdjustSecuInfo(without, secu);
    // A table without exDate leaves the list alone. With exDate all three names are added,
    // although that table has neither adjStrikePrice nor adjMultiplier.
    EXPECT_EQ(secu.size(), 1u);
    TableSP with = Util::createTable({"symbol", "exDate"}, {ConstantSP(Util::createVector(DT_STRING, 0)),
                                                            ConstantSP(Util::createVector(DT_DATE, 0))});
    checkAdjustSecuInfo(with, secu);
    EXPECT_EQ(secu, (std::vector<std::string>{"symbol", "exDate", "adjStrikePrice", "adjMultiplier"}));
}

TEST(SymbolUtil, BarRowsFromSnapshots) {
    SnapshotMode mode;
    updateBarMap(mode, 0, "a");
    EXPECT_TRUE(mode.barMap.empty()) << "no bars from snapshots";
    mode.callbackForSnapshot = 1;
    // Rows 6 and 7 may share a time: the later is the symbol's latest state, and its bar.
    for (long long row : {5, 6, 7}) updateBarMap(mode, row, "a");
    updateBarMap(mode, 8, "b");
    EXPECT_EQ(mode.barMap, (std::unordered_map<std::string, long long>{{"a", 7}, {"b", 8}}));
}
