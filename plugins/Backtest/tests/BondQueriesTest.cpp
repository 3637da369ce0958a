// The bond engine's open orders and indicator subscriptions.
#include <gtest/gtest.h>

#include "backtest/BondSnapshotMessage.h"
#include "XshgTestSupport.h"

namespace bttest {
namespace {

// Checks how open orders are listed and filtered, and when indicator subscriptions are refused or
// fed. The order tests fill the engine's open orders, by submitting or by direct insertion, and
// compare the result of getOpenOrders as one line of text. The subscription tests queue arguments
// in indicatorInfo before calling subscribeIndicatorImpl, which works through that queue. The last
// test skips subscribing and sets up the snapshot record by hand, then sends messages through it.
constexpr long long LOT = 100000;

using BondQueries = XshgAccount;

// The open orders as "<orderId>:<bidPrice>/<bidTotalQty>/<bidRemainQty>:<askPrice>/..:<direction>".
std::string openOrderText(const ConstantSP& orders) {
    std::string text;
    for (INDEX i = 0; i < orders->size(); ++i) {
        const ConstantSP o = orders->get(i);
        // The blank goes only between orders, so an empty result reads as an empty string.
        text += (i == 0 ? "" : " ") + member(o, "orderId") + ":" + member(o, "bidPrice") + "/" +
                member(o, "bidTotalQty") + "/" + member(o, "bidRemainQty") + ":" + member(o, "askPrice") + "/" +
                member(o, "askTotalQty") + "/" + member(o, "askRemainQty") + ":" + member(o, "direction");
    }
    return text;
}

TEST_F(BondQueries, OpenOrdersBySymbolLabelAndId) {
    BondBacktestEngine& engine = start(1, 1e9);
    quoteDay(engine, heap());
    // The position has to exist before the orders are sent: order 3 also sells two lots and would
    // be rejected with nothing to close.
    engine.setPositionImpl("b1", 10 * LOT, 99, 0, false, true);
    // 1 rests, 2 fills at the offer, 3 is two-sided and rests, 4 rests on b2.
    submit(engine, {{1, 98, LOT}, {1, 100, LOT}, {3, 97, LOT, 102, 2 * LOT}, {1, 90, LOT, 0, 0, 1, "b2"}});
    struct Case {
        std::string symbol;
        std::vector<long long> ids;
        std::string label;
        std::string expected;
    };
    // An empty symbol, id list or label sets no limit. Given ids decide the order of the result,
    // so {4, 1} lists 4 first, while the filled order 2 and the unknown 99 are skipped without an
    // error. The label "L" is the one submit puts on its orders.
    const std::vector<Case> cases{
        {"", {}, "", "1:98/100000/100000:0/0/0:1 3:97/100000/100000:102/200000/200000:3 4:90/100000/100000:0/0/0:1"},
        {"b1", {}, "", "1:98/100000/100000:0/0/0:1 3:97/100000/100000:102/200000/200000:3"},
        {"", {4, 1}, "", "4:90/100000/100000:0/0/0:1 1:98/100000/100000:0/0/0:1"},
        {"", {2, 99}, "", ""},
        {"", {}, "other", ""},
        {"b2", {}, "L", "4:90/100000/100000:0/0/0:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openOrderText(engine.getOpenOrders(heap(), c.symbol, c.ids, c.label, false)), c.expected)
            << c.symbol << " " << c.label;
    }
    const ConstantSP first = engine.getOpenOrders(heap(), "", {1}, "", false)->get(0);
    EXPECT_EQ(static_cast<Dictionary*>(first.get())->getMember("time")->getLong(), jan3At(9, 30));
    // The eleven members are the eight that openOrderText prints plus time, label and symbol.
    EXPECT_EQ(static_cast<Dictionary*>(first.get())->keys()->size(), 11);
    EXPECT_EQ(member(first, "label"), "L");
    EXPECT_EQ(member(first, "symbol"), "b1");
    EXPECT_EQ(outcome([&] { engine.getOpenOrders(heap(), "", {}, "", true); }),
              "[PLUGIN::BACKTEST] Not support isIncludeUpdateOrderLastPosition in bond backtest.");
}

// The order is put straight into openOrders because submitting one with a NaN price raises an
// error. Infinity and NaN must both read as null, while the untouched quantities read 0.
TEST_F(BondQueries, APriceThatIsNoNumberReadsNull) {
    BondBacktestEngine& engine = start(1, 1e9);
    GeneralOrderInfo order;
    order.orderId = 7;
    order.symbol = "b1";
    order.direction = 3;
    order.bidPrice = std::numeric_limits<double>::infinity();
    order.askPrice = std::nan("");
    engine.openOrders[7] = order;
    EXPECT_EQ(openOrderText(engine.getOpenOrders(heap(), "", {}, "", false)), "7:null/0/0:null/0/0:3");
}

// The dictionary names no indicators, so the refusals below depend on the kind of subscription and
// the engine's setup alone.
DictionarySP metrics() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true); }

TEST_F(BondQueries, SubscriptionsTheBondTypesRefuse) {
    struct Case {
        bool xshg;
        bool withTransaction;
        std::vector<std::string> kinds;
        std::string text;
    };
    const std::vector<Case> cases{
        {true, true, {"kline"}, "[PLUGIN::BACKTEST] Only support to subscribe kline in cfets bond."},
        {true, false, {"transaction"},
         "[PLUGIN::BACKTEST] Can't subscribe transaction indicator when not set onTransaction callback."},
        {false, true, {"transaction"}, "[PLUGIN::BACKTEST] Only support subscribe transaction in CFFEX bond backtest."},
    };
    for (const Case& c : cases) {
        // Only the XSHG start takes the transaction flag; for the other bond type the kind is
        // refused regardless of it.
        BondBacktestEngine& engine = c.xshg ? startXshg(1e9, false, c.withTransaction) : start(1, 1e9);
        for (const std::string& kind : c.kinds) {
            engine.indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{kind, "stock", metrics()});
        }
        EXPECT_EQ(outcome([&] { engine.subscribeIndicatorImpl(heap(), streamTable({})); }), c.text);
    }
}

// The error names transaction, which proves that the loop went on after the optimized kline entry.
TEST_F(BondQueries, AnOptimizedSubscriptionDoesNotHideTheNextOne) {
    BacktestConfig c = bondConfig(3, 3);
    c.enableIndicatorOptimize = true;
    Engine engine = std::make_unique<BondBacktestEngine>(heap(), uniqueName("bars"), c, bondReference({{"b1"}}));
    for (const char* kind : {"kline", "transaction"}) {
        engine->indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{kind, "stock", metrics()});
    }
    EXPECT_EQ(outcome([&] { engine->subscribeIndicatorImpl(heap(), barTable({})); }),
              "[PLUGIN::BACKTEST] Only support subscribe transaction in CFFEX bond backtest.");
    // The queue must be empty even though the call raised, or a later subscription would meet the
    // old entries again.
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    engine->Uninitialize(heap());
}

TEST_F(BondQueries, ExchangeSnapshotIndicatorsGiveOneRowPerMessage) {
    for (int outputRows : {0, 1, 2}) {
        BondBacktestEngine& engine = startXshg();
        IndicatorEngine& record = engine.indicatorInfo.record(IndicatorKind::snapshot);
        // A plain table takes the place of the indicator engine, so the rows written to it can be
        // read back.
        record.streamEngine = Util::createTable(bondCffexIndicatorNames, bondCffexIndicatorTypes, 0, 4);
        // The output table's row count is fixed in advance to act out an indicator that returns
        // none, one or two rows; only one is accepted.
        record.outputTable = table({"symbol", "v"}, {DT_STRING, DT_DOUBLE}, outputRows);
        const std::string text = outcome([&] {
            engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 0}, {"b1", 2, 0, 99, 0},
                                                           {"b1", 3, 0, 99, 0}}));
        });
        if (outputRows == 1) {
            EXPECT_EQ(text, "ok");
            // The message row reached the indicator input with its arrays.
            const TableSP input = asType<Table>(record.streamEngine);
            // Three messages were sent, yet the input holds a single row, so rows do not pile up
            // from one message to the next.
            ASSERT_EQ(input->rows(), 1);
            EXPECT_EQ(input->getColumn(4)->get(0)->getString(), "[99]");
        } else {
            EXPECT_EQ(text, "[PLUGIN::BACKTEST] Fail to subscribe snapshot quotation of xshg bond.");
        }
    }
}

}  // namespace
}  // namespace bttest
