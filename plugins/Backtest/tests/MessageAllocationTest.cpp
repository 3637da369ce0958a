// Order events and JIT fills allocate nothing once the message texts have grown to the longest
// label, symbol and account seen: the ordinary onOrder message in both engine forms, the onOrder
// instance and the reused trade instance, each into a native callback that does nothing.
#include <gtest/gtest.h>

#include "backtest/OnOrderData.h"
#include "backtest/TradeRecordList.h"
#include "MessageTestSupport.h"
#include "ResultTestSupport.h"

using msgtest::ConfigCase;
using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Returns one kept value: a function returning nothing gets a new VOID from the engine per call,
// which is the callee's cost, not the message's.
ConstantSP doNothing(Heap*, std::vector<ConstantSP>&) {
    static const ConstantSP kept(new Int(0));
    return kept;
}
void doNothingJit(char*, Heap*, char*, int) {}

FunctionDefSP noopCallback() {
    FunctionDefSP def = Util::createSystemFunction("noop", &doNothing, 2, 2, false);
    def->registerVelocoreImplementation(reinterpret_cast<void*>(&doNothingJit));
    return def;
}

// Orders whose texts alternate between short ones and ones too long for inline storage, with
// every status the message treats apart (partly filled, cancelled, rejected).
std::vector<GeneralOrderInfo> events() {
    std::vector<GeneralOrderInfo> all;
    const char* labels[] = {"a", "a label far too long for any inline text storage", "", "mid-sized label"};
    const char* symbols[] = {"600000.XSHG", "IF2401", "a symbol of unusual length for a text scalar"};
    const int statuses[] = {0, 1, 2, -1, 4};
    for (int i = 0; i < 60; ++i) {
        GeneralOrderInfo o = msgtest::stockOrder();
        o.orderId = i + 1;
        o.label = labels[i % 4];
        o.symbol = symbols[i % 3];
        o.symbolSource = i % 2 ? "XSHG" : "an exchange name longer than inline storage";
        o.account = i % 2 ? "acct" : "an account name longer than inline storage";
        o.status = statuses[i % 5];
        o.cancelQty = 700;
        o.cancelOnBidSide = i % 2 == 0;
        all.push_back(o);
    }
    return all;
}

struct EventCase {
    const char* name;
    ConfigCase config;
};

const std::vector<EventCase>& eventCases() {
    static const std::vector<EventCase> cases = {
        {"stock, message in a tuple", {Strategy::stock}},
        {"stock, bare message", {Strategy::stock, true}},
        {"futures with account and sequence numbers", {Strategy::futures, false, true, true, true}},
        {"bond", {Strategy::bond, false, false, true, false}},
    };
    return cases;
}

TEST(MessageAllocations, OrdinaryOnOrderEventsAllocateNothing) {
    const std::vector<GeneralOrderInfo> all = events();
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        OnOrderData data(msgtest::configOf(c.config));
        data.initOnOrderFunc(noopCallback(), false);
        ConstantSP context(createMessageDictionary());
        MotherOrderMap mothers;
        for (const GeneralOrderInfo& o : all) data.callOnOrder(nullptr, o, context, mothers);
        EXPECT_EQ(bttest::allocationsOf([&] {
                      for (const GeneralOrderInfo& o : all) data.callOnOrder(nullptr, o, context, mothers);
                  }),
                  0);
        EXPECT_EQ(data.messageDict()->getMember("orderId")->getLong(), 60) << "the last event is in the message";
    }
}

TEST(MessageAllocations, JitOnOrderEventsAllocateNothing) {
    const std::vector<GeneralOrderInfo> all = events();
    Velocore::VelocoreValue context;
    context.type = Velocore::VT_LONG;
    context.value.longVal = 0;
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(c.name);
        OnOrderData data(msgtest::configOf(c.config));
        data.initOnOrderFunc(noopCallback(), true);
        for (const GeneralOrderInfo& o : all) data.callOnOrderJIT(nullptr, o, context);
        EXPECT_EQ(bttest::allocationsOf([&] {
                      for (const GeneralOrderInfo& o : all) data.callOnOrderJIT(nullptr, o, context);
                  }),
                  0);
        EXPECT_EQ(data.jitInstance()->getMember("orderId")->getLong(), 60);
    }
}

TEST(MessageAllocations, JitFillsAllocateNothing) {
    const std::vector<GeneralOrderInfo> all = events();
    OnTradeData data(msgtest::configOf(ConfigCase{Strategy::stock, false, true, true, true}));
    data.initOnTradeFunc(noopCallback(), true);
    Velocore::VelocoreValue context;
    context.type = Velocore::VT_LONG;
    context.value.longVal = 0;
    // Batches of ten fills, recorded before the batch as the engine records them.
    std::vector<std::vector<JitFill>> batches;
    for (size_t start = 0; start < all.size(); start += 10) {
        std::vector<std::vector<ConstantSP>> rows(10);
        TradeRecordList batch(rows);
        for (size_t k = start; k < start + 10; ++k) {
            TradeRecordData row;
            row.tradeQty = 100;
            row.tradePrice = 10.5;
            row.tradeTime = 1000 + static_cast<long long>(k);
            row.orderPrice = 10.5;
            batch.onTradeResultJIT(all[k], row, 0.5);
            batch.jitTrades.emplace_back(batch.fillInfo, all[k].account);
        }
        batches.push_back(batch.jitTrades);
    }
    for (const auto& fills : batches) data.callOnTradeJIT(nullptr, fills, context);
    EXPECT_EQ(bttest::allocationsOf([&] {
                  for (const auto& fills : batches) data.callOnTradeJIT(nullptr, fills, context);
              }),
              0);
    EXPECT_EQ(data.jitInstance()->getMember("tradeTime")->getLong(), 1059);
}

}  // namespace
