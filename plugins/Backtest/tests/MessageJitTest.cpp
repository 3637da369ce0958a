// JIT calls of the onOrder and onTrade messages: through native compiled entries and through the
// engine's bridge to script callbacks. Each call passes the context cell first and the reused
// message instance second, with the instance's lowest flag bit cleared.
#include <gtest/gtest.h>

#include "backtest/OnOrderData.h"
#include "backtest/TradeRecordList.h"
#include "MessageTestSupport.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/Session.h"

using namespace msgtest;
using hcx::Velocore::JITHalcyraInstance;
using hcx::Velocore::VelocoreValue;

namespace {

// One record per call of the compiled callback. The text is taken during the call, because the
// message instance is reused and the next event overwrites its values.
struct JitCall {
    int count;
    VelocoreValue context;
    // Kept for identity checks; the record takes no ownership, so the contents are compared
    // through text instead.
    JITHalcyraInstance* instance;
    // Read before nativeEntry sets the bit again, so it shows the state the caller handed over.
    int lowestBitAtEntry;
    std::string text;
};

// One list shared by the whole test program. nativeCallback() empties it, so a test must take its
// callback before the first call it wants recorded.
std::vector<JitCall>& jitCalls() {
    static std::vector<JitCall> calls;
    return calls;
}

// Has the signature of a compiled entry: the arguments arrive as one packed block of cells, not as
// separate parameters. The heap is ignored, which is why the native tests can pass nullptr for it.
void nativeEntry(char*, Heap*, char* arguments, int count) {
    auto* cells = reinterpret_cast<VelocoreValue*>(arguments);
    auto* instance = static_cast<JITHalcyraInstance*>(cells[1].value.object);
    // The members of a braced list are evaluated left to right, so the flag is read before the
    // text is built and before setTemporary below changes it.
    jitCalls().push_back({count, cells[0], instance, instance->getFlags() & 1,
                          instanceText(ObjectPtr<JITHalcyraInstance>(instance))});
    instance->setTemporary(true);  // the next call has to clear it again
}

// The definition has two bodies: recordCall for interpreted calls and nativeEntry as its compiled
// one. A call that took the interpreted path would land in recordedCalls() and leave jitCalls()
// empty, so the size checks in the tests also prove which path ran.
FunctionDefSP nativeCallback() {
    jitCalls().clear();
    FunctionDefSP def = Util::createSystemFunction("nativeCallback", &recordCall, 2, 2, false);
    def->registerVelocoreImplementation(reinterpret_cast<void*>(&nativeEntry));
    return def;
}

// A plain number is enough as a context for the native tests, since nativeEntry stores the cell
// without looking into it.
VelocoreValue longCell(long long v) {
    VelocoreValue cell;
    cell.type = hcx::Velocore::VT_LONG;
    cell.value.longVal = v;
    return cell;
}

// Only the raw pointer goes into the cell and no reference is taken here, so the caller has to
// keep the object alive for the whole call.
VelocoreValue objectCell(Constant* object) {
    VelocoreValue cell;
    cell.type = hcx::Velocore::VT_COUNTER;
    cell.value.object = object;
    return cell;
}

// Two objects with equal configurations get the same orders, one through the JIT instance and one
// through the dictionary. Comparing their texts holds both ways of filling to the same names,
// order and values.
TEST(MessageJit, OnOrderWritesTheDictionaryValuesIntoItsInstance) {
    const ConfigCase config{Strategy::futures, false, true, true, true};
    OnOrderData jit(configOf(config));
    OnOrderData interpreted(configOf(config));
    jit.initOnOrderFunc(nativeCallback(), true);
    const ObjectPtr<JITHalcyraInstance>& instance = jit.jitInstance();
    EXPECT_EQ(instance->getHalcyraClass()->getFullName(), "BacktestClass::onOrderMsg");
    EXPECT_TRUE(instance->getHalcyraClass()->isJitClass());
    EXPECT_EQ(instance->getMember("symbol")->getString(), "string") << "the class's default before any order";

    GeneralOrderInfo partly = stockOrder();
    GeneralOrderInfo cancelled = stockOrder();
    // Only the fields that matter change: tradeQty stays 300 and tradeValue 3150 from
    // stockOrder(), so the checks below can tell whether the cancel replaced them.
    cancelled.orderId = 12;
    cancelled.symbol = "IF2401";
    cancelled.status = 2;
    cancelled.cancelQty = 700;
    // Sets the bit before the first event as well. The second event finds it set by nativeEntry,
    // so both calls have something to clear.
    instance->setTemporary(true);
    for (const GeneralOrderInfo& order : {partly, cancelled}) jit.callOnOrderJIT(nullptr, order, longCell(42));

    // Stops here on a wrong count, because the loop below indexes two records.
    ASSERT_EQ(jitCalls().size(), 2u);
    const GeneralOrderInfo* orders[] = {&partly, &cancelled};
    for (size_t k = 0; k < 2; ++k) {
        const JitCall& call = jitCalls()[k];
        EXPECT_EQ(call.count, 2);
        EXPECT_EQ(call.context.type, hcx::Velocore::VT_LONG);
        EXPECT_EQ(call.context.value.longVal, 42) << "the context cell comes first";
        EXPECT_EQ(call.instance, instance.get()) << "the same instance on every event";
        EXPECT_EQ(call.lowestBitAtEntry, 0);
        // The dictionary side is filled in the same sequence as the JIT side, so both have the
        // same history when they are compared.
        interpreted.fillOnOrder(*orders[k]);
        EXPECT_EQ(call.text, messageText(interpreted.messageDict()));
    }
    // With status 2 the message reports the cancelled 700 as tradeQty, not the 300 traded before,
    // and its tradeValue is 0.
    EXPECT_NE(jitCalls()[1].text.find("status=2 direction=1 tradeQty=700 tradeValue=0"), std::string::npos);
}

// Bond messages have quantities for both sides. The test cancels on the ask side and compares the
// instance with the dictionary, as the futures test does.
TEST(MessageJit, OnOrderBondInstance) {
    OnOrderData jit(configOf({Strategy::bond}));
    OnOrderData interpreted(configOf({Strategy::bond}));
    jit.initOnOrderFunc(nativeCallback(), true);
    GeneralOrderInfo order = stockOrder();
    order.status = 2;
    order.cancelQty = 140;
    // Sends the cancelled quantity to the ask side: askTotalVolume becomes 140, the cancelQty, and
    // not the askQty of 200.
    order.cancelOnBidSide = false;
    order.askQty = 200;
    jit.callOnOrderJIT(nullptr, order, longCell(1));
    interpreted.fillOnOrder(order);
    ASSERT_EQ(jitCalls().size(), 1u);
    EXPECT_EQ(jitCalls()[0].text, messageText(interpreted.messageDict()));
    EXPECT_NE(jitCalls()[0].text.find("askTotalVolume=140"), std::string::npos);
}

// Covers both forms of callOnTradeJIT: a batch, where each fill brings its own account and
// sequence numbers, and a single pending fill, where they are passed as arguments.
TEST(MessageJit, OnTradeCallsOncePerFillWithItsOwnSequenceNumbers) {
    OnOrderData order(configOf({Strategy::stock, false, true, true, true}));
    order.initOnOrderFunc(nativeCallback(), true);
    OnTradeData data(configOf({Strategy::stock, false, true, true, true}));
    data.initOnTradeFunc(nativeCallback(), true);
    const HalcyraClass* cls = data.jitInstance()->getHalcyraClass();
    EXPECT_EQ(cls->getFullName(), "BacktestClass::onOrderMsg");
    // The order and trade message classes share their full name, so the class id is what tells
    // them apart.
    EXPECT_NE(cls->getClassId(), order.jitInstance()->getHalcyraClass()->getClassId());
    // The last three attributes, account, seqNum and tradeSeqNum, match the three options switched
    // on in the configuration above.
    EXPECT_EQ(attributeTypes(data.jitInstance()),
              "orderId:LONG symbol:STRING tradePrice:DOUBLE tradeQty:LONG tradeValue:DOUBLE totalFee:DOUBLE "
              "totalVolume:LONG totalValue:DOUBLE direction:INT tradeTime:TIMESTAMP orderPrice:DOUBLE label:STRING "
              "account:STRING seqNum:LONG tradeSeqNum:LONG");

    std::vector<std::vector<ConstantSP>> rows(3);
    TradeRecordList batch(rows);
    GeneralOrderInfo filled = stockOrder();
    // The rows differ by index so that a mix-up shows: row 1, for example, has quantity 200 and
    // time 2000.
    for (int i = 0; i < 3; ++i) {
        TradeRecordData row;
        row.tradeQty = 100 * (i + 1);
        row.tradePrice = 10.5;
        row.tradeTime = 1000 * (i + 1);
        row.orderPrice = 11;
        // fillInfo is reused for each row, so the sequence numbers are set after this call and
        // before the fill is stored in jitTrades.
        batch.onTradeResultJIT(filled, row, 0.5);
        batch.fillInfo.seqNum = 40 + i;
        batch.fillInfo.tradeSeqNum = 50 + i;
        // The last fill gets another account, which shows that the account is taken per fill and
        // not once per batch.
        batch.jitTrades.emplace_back(batch.fillInfo, i == 2 ? "other" : "acct");
    }
    // The callback only records this object's address. The ObjectPtr keeps it alive while
    // objectCell's raw pointer is in use.
    ObjectPtr<JITHalcyraInstance> context(new JITHalcyraInstance(createJitClass({{"x", DT_INT, DF_SCALAR}}, "ctx")));
    data.callOnTradeJIT(nullptr, batch.jitTrades, objectCell(context.get()));
    ASSERT_EQ(jitCalls().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const JitCall& call = jitCalls()[i];
        EXPECT_EQ(call.context.value.object, context.get());
        EXPECT_EQ(call.instance, data.jitInstance().get());
        EXPECT_EQ(call.lowestBitAtEntry, 0);
    }
    // The second fill: tradeValue is 200 * 10.5 = 2100, a tradeTime of 2000 ms prints as two
    // seconds after the epoch, and the sequence numbers are 40 + 1 and 50 + 1.
    EXPECT_EQ(jitCalls()[1].text,
              "orderId=11 symbol=600000.XSHG tradePrice=10.5 tradeQty=200 tradeValue=2100 totalFee=0.5 "
              "totalVolume=300 totalValue=3150 direction=1 tradeTime=1970.01.01T00:00:02.000 orderPrice=11 "
              "label=lbl account=acct seqNum=41 tradeSeqNum=51");
    EXPECT_NE(jitCalls()[2].text.find("account=other seqNum=42 tradeSeqNum=52"), std::string::npos);

    // A single fill: pendingTrade with the given account and sequence numbers.
    jitCalls().clear();
    // Has to run before the call below, which takes no fill of its own. The price 10.5 and
    // quantity 200 give the tradeValue of 2100, and 1.25 becomes totalFee.
    data.getOnTradeInfo(filled, 10.0, 5000, 10.5, 200, 1.25);
    data.callOnTradeJIT(nullptr, longCell(7), "single", 61, 62);
    ASSERT_EQ(jitCalls().size(), 1u);
    EXPECT_NE(jitCalls()[0].text.find("tradeValue=2100 totalFee=1.25"), std::string::npos);
    EXPECT_NE(jitCalls()[0].text.find("account=single seqNum=61 tradeSeqNum=62"), std::string::npos);
}

// Two instances of one class are filled by the same OnTradeData. If they shared a string object,
// the second fill would change the text seen through the first.
TEST(MessageJit, AnotherInstanceOfTheClassGetsItsOwnTexts) {
    OnTradeData data(configOf({}));
    data.initOnTradeFunc(nativeCallback(), true);
    ObjectPtr<JITHalcyraInstance> other(new JITHalcyraInstance(data.jitInstance()->getHalcyraClass()));
    GeneralOnTradeInfo fill;
    fill.symbol = "A";
    fill.label = "first";
    data.fillOnTradeMsgInstance({fill, ""}, other, 1, 2);
    // Taken before the second fill, so a string overwritten in place would show up as "B" in the
    // check below.
    ConstantSP symbol = other->getMember("symbol");
    fill.symbol = "B";
    data.fillOnTradeMsgInstance({fill, ""}, data.jitInstance(), 1, 2);
    EXPECT_EQ(symbol->getString(), "A");
    EXPECT_EQ(data.jitInstance()->getMember("symbol")->getString(), "B");
}

// Three kinds of callback without compiled code of their own: a function that can't be compiled,
// the empty placeholder, and none at all.
TEST(MessageJit, CallbacksWithoutACompiledEntry) {
    SessionSP session = HalcyraLib::createSession();
    OnOrderData order(configOf({}));
    // The refusal comes when the callback is registered, not at the first event, and it names both
    // the message and the function.
    EXPECT_EQ(outcome([&] { order.initOnOrderFunc(session->getFunctionDef("abs"), true); }),
              "compile function onOrder fail, reason: abs is not a function that have a JIT-compatible "
              "implementation or can be JIT-compiled.");
    OnTradeData trade(configOf({}));
    EXPECT_EQ(outcome([&] { trade.initOnTradeFunc(session->getFunctionDef("abs"), true); }),
              "compile function onTrade fail, reason: abs is not a function that have a JIT-compatible "
              "implementation or can be JIT-compiled.");
    // The placeholder of a callback not given runs its empty entry.
    order.initOnOrderFunc(new JITEmptyFunctionDef(), true);
    // The object that refused abs accepts the placeholder afterwards. The message is still filled
    // although the callback does nothing, so orderId reads 11.
    order.callOnOrderJIT(session->getHeap(), stockOrder(), longCell(0));
    EXPECT_EQ(order.jitInstance()->getMember("orderId")->getLong(), 11);
    // No callback at all: nothing is called.
    OnTradeData none(configOf({}));
    none.initOnTradeFunc(FunctionDefSP(), true);
    // There is nothing to compare here: the test passes when the call returns without throwing.
    none.callOnTradeJIT(session->getHeap(), longCell(0), "", 0, 0);
}

// Runs script functions as callbacks. Each test gets a new session and a new context, so totals
// don't carry over from one test to the next.
class MessageBridge : public ::testing::Test {
protected:
    void SetUp() override {
        session = HalcyraLib::createSession();
        context = new JITHalcyraInstance(
            createJitClass({{"total", DT_LONG, DF_SCALAR}, {"calls", DT_INT, DF_SCALAR}, {"last", DT_STRING, DF_SCALAR}},
                           "bridgeContext"));
        // total and calls start at 0 because the scripts add to them; last is only assigned, so it
        // needs no start value.
        context->set(ConstantSP(new String("total")), ConstantSP(new Long(0)));
        context->set(ConstantSP(new String("calls")), ConstantSP(new Int(0)));
    }
    // The text has to evaluate to a function definition, since the result is taken as a
    // FunctionDef. It runs in the fixture's session, whose heap the tests also pass to the calls.
    FunctionDefSP script(const std::string& text) {
        return FunctionDefSP(HalcyraLib::execute(session, text).getAs<FunctionDef>());
    }

    // Declared before context, so at the end of a test the context is destroyed first and the
    // session after it.
    SessionSP session;
    ObjectPtr<JITHalcyraInstance> context;
};

// The script reads the message and keeps its results in the context, which is the only way the
// test sees what the script was given.
TEST_F(MessageBridge, ScriptOnOrderReadsTheMessageAndWritesTheContext) {
    OnOrderData data(configOf({Strategy::stock, false, false, true, false}));
    data.initOnOrderFunc(
        script("def (ctx, msg) { ctx.total = ctx.total + msg.tradeQty; ctx.calls = ctx.calls + 1; "
               "ctx.last = msg.label }"),
        true);
    GeneralOrderInfo order = stockOrder();
    data.callOnOrderJIT(session->getHeap(), order, objectCell(context.get()));
    // Turns the order into a cancel, so msg.tradeQty becomes 700 in the second call although the
    // order's own tradeQty is still 300.
    order.status = 2;
    order.cancelQty = 700;
    order.label = "second";
    // Sets the lowest flag bit by hand, because the script, unlike nativeEntry, doesn't set it.
    // The last check then shows that the bridge clears it too.
    data.jitInstance()->setTemporary(true);
    data.callOnOrderJIT(session->getHeap(), order, objectCell(context.get()));
    EXPECT_EQ(context->getMember("total")->getLong(), 1000) << "300 traded, then 700 cancelled";
    EXPECT_EQ(context->getMember("calls")->getInt(), 2);
    EXPECT_EQ(context->getMember("last")->getString(), "second");
    EXPECT_EQ(data.jitInstance()->getFlags() & 1, 0);
}

TEST_F(MessageBridge, ScriptOnTradeSeesEveryFillOfABatch) {
    OnTradeData data(configOf({Strategy::stock, false, false, true, true}));
    data.initOnTradeFunc(
        script("def (ctx, msg) { ctx.total = ctx.total + msg.tradeQty * 1000 + msg.seqNum; ctx.calls = ctx.calls + 1 }"),
        true);
    std::vector<JitFill> fills;
    // Quantity and sequence number both equal i, so the script adds 1001, 2002 and 3003. The
    // factor 1000 keeps the two sums apart in the total of 6006.
    for (int i = 1; i <= 3; ++i) {
        GeneralOnTradeInfo fill;
        fill.tradeQty = i;
        fill.seqNum = i;
        fills.emplace_back(fill, "");
    }
    data.callOnTradeJIT(session->getHeap(), fills, objectCell(context.get()));
    EXPECT_EQ(context->getMember("total")->getLong(), 6006);
    EXPECT_EQ(context->getMember("calls")->getInt(), 3);
    // An error of the callback stops the batch and reaches the engine.
    data.initOnTradeFunc(script("def (ctx, msg) { ctx.calls = ctx.calls + 1; return msg.missing }"), true);
    // The script counts the call before it fails on the unknown member.
    const std::string error = outcome([&] { data.callOnTradeJIT(session->getHeap(), fills, objectCell(context.get())); });
    EXPECT_NE(error.find("JIT: member 'missing' not found in 'BacktestClass::onOrderMsg'."), std::string::npos) << error;
    // From 3 to 4: the count made by the failing call stays, and the second and third fills are
    // not delivered.
    EXPECT_EQ(context->getMember("calls")->getInt(), 4);
}

// The script puts a string of its own into the message and also hands it to the context. A later
// fill must give the message a new text without changing that string.
TEST_F(MessageBridge, AScriptReplacingAMessageTextDoesNotHaveItOverwritten) {
    OnOrderData data(configOf({}));
    data.initOnOrderFunc(script("def (ctx, msg) { msg.symbol = \"kept\"; ctx.last = msg.symbol }"), true);
    data.callOnOrderJIT(session->getHeap(), stockOrder(), objectCell(context.get()));
    ConstantSP kept = context->getMember("last");
    GeneralOrderInfo next = stockOrder();
    next.symbol = "000001.XSHE";
    // Fills the instance without calling the script, so its assignment can't run again and hide
    // what the fill did.
    data.fillOnOrderJIT(next, data.jitInstance());
    EXPECT_EQ(kept->getString(), "kept");
    EXPECT_EQ(data.jitInstance()->getMember("symbol")->getString(), "000001.XSHE");
}

}  // namespace
