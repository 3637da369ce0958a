// The manager's routes into the crypto engine (group 5): per-account operations with the caller's
// heap installed for exactly the call, its callback map, its account defaults, and a drop that
// tears down every account engine even when one fails.
#include <gtest/gtest.h>

#include "ManagerProbe.h"
#include "hcx/VelocoreValue.h"

using namespace bttest;

namespace {

struct Crypto : ManagerFixture {
    ConstantSP handle;
    Crypto() { handle = create("c", "cryptocurrency", refTable()); }
    CryptoProbe& probe() {
        LockedEngine engine = BacktestManagerImpl::getInstance()->lockBacktestEngine(handle);
        return dynamic_cast<CryptoProbe&>(*engine);
    }
};

ConstantSP skipped() { return new Void(); }

}  // namespace

TEST_F(Crypto, CreationHandsOverReferenceDataAndTheCallbackMap) {
    EXPECT_EQ(probe().calls[0], "setSecurityInfo(1)");
    EXPECT_EQ(probe().calls[1], "setCallbacks(init before bar snap order trade after final )");
    EXPECT_EQ(probe().calls[2], "initializePolicy(heaps 1)");
    EXPECT_TRUE(probe().heaps.empty());
    // afterTrading may be left out; when given, the callback map checks its parameter count.
    std::vector<ConstantSP> args = positional("c2", probeConfig("cryptocurrency"), refTable());
    args[9] = null();
    EXPECT_EQ(outcomeOf(&createBacktestEngine, args), "ok");
    args = positional("c3", probeConfig("cryptocurrency"), refTable());
    args[9] = callback("after", 2);
    EXPECT_EQ(outcomeOf(&createBacktestEngine, args),
              "[PLUGIN::BACKTEST] afterTrading expect 1 parameter(s), but after has 2");
    EXPECT_EQ(engineNames(), (std::vector<std::string>{"c", "c2"}));
}

TEST_F(Crypto, OperationsByAccount) {
    struct Case {
        const char* what;
        SysFunc entry;
        std::vector<ConstantSP> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"position, the account as given", &getPosition, {handle, str("BTC"), str("futures")},
         "position(futures,BTC,heaps 1)"},
        {"crypto position entry", &getCryptocurrencyPosition, {handle}, "position(,,heaps 1)"},
        {"cash of spot by default", &getAvailableCash, {handle}, "cash(spot)"},
        {"total portfolios of spot by default", &getTotalPortfolios, {handle}, "equity(spot)"},
        {"crypto total portfolios entry", &getCryptocurrencyTotalPortfolios, {handle, str("option")}, "equity(option)"},
        {"open orders of the first account", &backtestGetOpenOrders, {handle}, "openOrders(spot,0,,)"},
        {"open orders of an unknown account", &backtestGetOpenOrders, {handle, str(""), skipped(), str(""), str("bogus")},
         "getAccount: [PLUGIN::BACKTEST] unknown accountType: bogus"},
        {"daily positions", &getDailyPosition, {handle, str("spot")}, "history(spot)"},
        {"daily total portfolios", &getDailyTotalPortfolios, {handle, str("spot")}, "equityHistory(spot)"},
        {"return summary", &getReturnSummary, {handle}, "summary()"},
        {"trade details", &getTradeDetails, {handle, str("futures")}, "trades(futures)"},
        {"trade details of a null account, as the other queries read it", &getTradeDetails, {handle, null()},
         "trades()"},
        {"submit with five arguments", &submitOrder, {handle, refTable(), str("L"), i32(0), str("spot")},
         "submit(spot,L)"},
        {"submit with the type left out", &submitOrder, {handle, refTable(), str("L"), null(), str("spot")},
         "submit(spot,L)"},
        // The engine has no algorithm orders: a type other than 0 would be placed as a plain order.
        {"submit of an algorithm order type", &submitOrder, {handle, refTable(), str("L"), i32(9), str("spot")},
         "submitOrder: [PLUGIN::BACKTEST] Algorithm order type 9 is not one of the cryptocurrency engine's: 0."},
        // Read as every engine reads it: a LONG 2^32 is no type, never the 0 a cast would make of it.
        {"submit of a LONG type", &submitOrder, {handle, refTable(), str("L"), i64(1LL << 32), str("spot")},
         "submitOrder: [PLUGIN::BACKTEST] OrderType must be an INT scalar."},
        {"submit with four", &submitOrder, {handle, refTable(), str("L"), i32(1)},
         "submitOrder: [PLUGIN::BACKTEST] cryptocurrency submitOrder(engine, msg, label, algoType, account) need 5 "
         "arguments"},
        // As on every engine: a call naming nothing would cancel every open order, of all three accounts.
        {"cancel without a condition", &cancelOrder, {handle},
         "cancelOrder: [PLUGIN::BACKTEST] Must specify at least one condition in cancelOrder."},
        {"cancel naming an account alone", &cancelOrder, {handle, str(""), skipped(), str(""), str("spot")},
         "cancelOrder: [PLUGIN::BACKTEST] Must specify at least one condition in cancelOrder."},
        // Given no account, the crypto engine's indicator columns are its spot account's.
        {"columns without the heap", &genIndicatorColumns, {handle, str("ohlc")}, "columns(kline,spot,heaps 0)"},
        {"stock portfolios refused", &getStockTotalPortfolios, {handle},
         "[PLUGIN::BACKTEST] only stock engine support getStockTotalPortfolios"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answerOf(c.entry, c.args), c.expected) << c.what;
        EXPECT_TRUE(probe().heaps.empty()) << c.what << ": the heap is restored on every exit";
    }
    call(&cancelOrder, {handle, str("BTC")});
    call(&subscribeIndicator, {handle, str("ohlc"), dictionary(), str("spot")});
    call(&appendQuotationMsg, {handle, refTable()});
    const std::vector<std::string>& calls = probe().calls;
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"cancel(,,0,BTC)", "subscribe(kline,spot)", "appendQuotation(1)"}))
        << "\"ohlc\" is \"kline\", as on every engine";
    EXPECT_EQ(outcomeOf(&subscribeIndicator, {handle, str("ohlc"), dictionary()}),
              "subscribeIndicator: [PLUGIN::BACKTEST] subscribeIndicator needs at least 4 arguments: engine, "
              "marketDataType, dict, account.");

    DictionarySP outputs = dictionary();
    DictionarySP futures = dictionary();
    futures->set("position", table({"p"}, {DT_INT}, 0));
    outputs->set("futures", futures);
    call(&setRealTimeOutputTable, {handle, outputs});
    EXPECT_EQ(probe().calls.back(), "outputs(-,futures,-)");
    outputs->set("spot", i32(1));
    EXPECT_EQ(outcomeOf(&setRealTimeOutputTable, {handle, outputs}),
              "setRealTimeOutputTable: [PLUGIN::BACKTEST] the output tables of account spot must be given as a "
              "dictionary.");
}

TEST_F(Crypto, JitGettersInstallTheHeapAndRestoreIt) {
    BacktestManagerImpl& manager = *BacktestManagerImpl::getInstance();
    using Velocore::VelocoreValue;
    // Cells point at their constants without a count: the constants are kept here.
    const ConstantSP btc = str("BTC"), spot = str("spot"), none = str("");
    std::vector<VelocoreValue> cells{VelocoreValue::fromConstant(handle), VelocoreValue::fromConstant(btc),
                                     VelocoreValue::fromConstant(spot)};
    EXPECT_EQ(manager.getCryptocurrencyPositionJIT(heap(), cells.data(), 3)->getString(), "position(spot,BTC,heaps 1)");
    std::vector<VelocoreValue> noAccount{cells[0], VelocoreValue::fromConstant(none)};
    EXPECT_EQ(outcome([&] { manager.getCryptocurrencyPortfolioJIT(heap(), noAccount.data(), 2); }),
              "getEquity: [PLUGIN::BACKTEST] unknown accountType: ");
    EXPECT_TRUE(probe().heaps.empty());
}

TEST_F(Crypto, DropTearsDownEveryAccountEvenWhenOneFails) {
    // Held here (the drop on this thread re-enters), so the probe outlives the drop.
    LockedEngine kept = BacktestManagerImpl::getInstance()->lockBacktestEngine(handle);
    CryptoProbe& dropped = dynamic_cast<CryptoProbe&>(*kept);
    dropped.account(0).failUninit = true;
    EXPECT_EQ(call(&dropBacktestEngine, {str("c")})->getType(), DT_VOID);
    EXPECT_TRUE(engineNames().empty());
    EXPECT_EQ(std::vector<std::string>(dropped.calls.end() - 3, dropped.calls.end()),
              (std::vector<std::string>{"Uninit(spot)", "Uninit(futures)", "Uninit(option)"}));
    EXPECT_TRUE(dropped.heaps.empty());
}
