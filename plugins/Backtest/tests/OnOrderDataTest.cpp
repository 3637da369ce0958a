// The onOrder message: keys per configuration, values of ordinary and bond orders (cancellations
// included), the two engine forms, the reused message object, bilateral quotes merged into their
// mother orders, and the JIT message instance.
#include <gtest/gtest.h>

#include <limits>

#include "backtest/OnOrderData.h"
#include "MessageTestSupport.h"
#include "hcx/JitClass.h"

using namespace msgtest;

namespace {

// Expected text of name:TYPE pairs. It is compared as a whole, so the order of the keys matters as
// much as their names and types, and optional keys are appended behind it.
const char* const ORDINARY_KEYS =
    "orderId:LONG symbol:STRING timestamp:TIMESTAMP qty:LONG price:DOUBLE status:INT direction:INT tradeQty:LONG "
    "tradeValue:DOUBLE label:STRING updateTime:TIMESTAMP";
// Bond orders carry quantity, price and traded figures once per side, while status, direction,
// label and both times stay single.
const char* const BOND_KEYS =
    "orderId:LONG symbol:STRING timestamp:TIMESTAMP bidQty:LONG bidPrice:DOUBLE bidTotalVolume:LONG askQty:LONG "
    "askPrice:DOUBLE askTotalVolume:LONG status:INT direction:INT bidTradeValue:DOUBLE askTradeValue:DOUBLE "
    "label:STRING updateTime:TIMESTAMP";

TEST(OnOrderMessage, KeysFollowTheStrategyGroupAndTheFlags) {
    struct Case {
        ConfigCase config;
        std::string expected;
    };
    const std::string ordinary = ORDINARY_KEYS;
    // After the strategy come four flags. The first adds no key; the other three add account,
    // seqNum and tradeSeqNum, in that order. So {stock, false, false, false, true} appends only
    // tradeSeqNum. Futures put symbolSource before all of these.
    const std::vector<Case> cases = {
        {{Strategy::stock}, ordinary},
        {{Strategy::futures}, ordinary + " symbolSource:STRING"},
        {{Strategy::option}, ordinary},
        {{Strategy::stock, false, true}, ordinary + " account:STRING"},
        {{Strategy::stock, false, false, true, true}, ordinary + " seqNum:LONG tradeSeqNum:LONG"},
        {{Strategy::stock, false, false, false, true}, ordinary + " tradeSeqNum:LONG"},
        {{Strategy::futures, true, true, true, true},
         ordinary + " symbolSource:STRING account:STRING seqNum:LONG tradeSeqNum:LONG"},
        {{Strategy::bond}, BOND_KEYS},
        {{Strategy::bond, false, true, true, false}, std::string(BOND_KEYS) + " account:STRING seqNum:LONG"},
    };
    for (const Case& c : cases) {
        OnOrderData data(configOf(c.config));
        EXPECT_EQ(keyTypes(data.messageDict()), c.expected);
        // The JIT instance is read only after this call with true as its second argument. Checking
        // both forms on one object keeps the dictionary and the JIT class from drifting apart in
        // keys or order.
        data.initOnOrderFunc(new JITEmptyFunctionDef(), true);
        EXPECT_EQ(attributeTypes(data.jitInstance()), c.expected) << "the JIT class has the same keys";
    }
}

TEST(OnOrderMessage, ValuesOfOrdinaryOrders) {
    struct Case {
        const char* name;
        int status;
        double cancelQty;
        std::string expected;
    };
    const std::string head = "orderId=11 symbol=600000.XSHG timestamp=1970.01.01T00:00:01.000 qty=1000 price=10.5 ";
    const std::string tail = " label=lbl updateTime=1970.01.01T00:00:02.000 symbolSource=CFFEX account=acct seqNum=5 "
                             "tradeSeqNum=6";
    // Only status 2 swaps the traded figures for the cancelled ones: tradeQty becomes cancelQty
    // cut to a whole number (699.9 gives 699, not 700) and tradeValue becomes 0. The rejected
    // order also has a cancelQty of 700 but still shows its 300 traded and 3150.
    const std::vector<Case> cases = {
        {"partly filled", 0, 0, head + "status=0 direction=1 tradeQty=300 tradeValue=3150" + tail},
        {"cancelled after 300 of 1000, reporting 700", 2, 700,
         head + "status=2 direction=1 tradeQty=700 tradeValue=0" + tail},
        {"cancelled quantity truncated", 2, 699.9, head + "status=2 direction=1 tradeQty=699 tradeValue=0" + tail},
        {"rejected", -1, 700, head + "status=-1 direction=1 tradeQty=300 tradeValue=3150" + tail},
    };
    // One object serves all cases, so a value left over from the case before would show up: the
    // rejected order must replace the zero tradeValue that the cancellations wrote. All optional
    // keys are switched on so that their values are checked too.
    OnOrderData data(configOf({Strategy::futures, false, true, true, true}));
    for (const Case& c : cases) {
        GeneralOrderInfo order = stockOrder();
        order.status = c.status;
        order.cancelQty = c.cancelQty;
        data.fillOnOrder(order);
        EXPECT_EQ(messageText(data.messageDict()), c.expected) << c.name;
    }
}

TEST(OnOrderMessage, TextsOfAnyLengthAreWrittenIntoTheSameObjects) {
    OnOrderData data(configOf({}));
    data.initOnOrderFunc(new JITEmptyFunctionDef(), true);
    // The raw pointer serves as an identity check. It stays valid as long as the dictionary keeps
    // this label object, which is exactly what the loop asserts after each fill.
    const Constant* labelObject = data.messageDict()->getMember("label").get();
    // The lengths go long, short, empty, then longest, so the text has to shrink, be cleared and
    // grow again inside one object. A fill that skipped empty labels would leave "short" behind.
    for (const char* label : {"a label longer than the inline text", "short", "", "another label, longer still, to grow"}) {
        GeneralOrderInfo order = stockOrder();
        order.label = label;
        data.fillOnOrder(order);
        // The dictionary and the JIT instance are filled by separate calls, so a change to how one
        // of them writes texts does not reach the other by itself.
        data.fillOnOrderJIT(order, data.jitInstance());
        EXPECT_EQ(data.messageDict()->getMember("label")->getString(), label);
        EXPECT_EQ(data.messageDict()->getMember("label").get(), labelObject);
        EXPECT_EQ(data.jitInstance()->getMember("label")->getString(), label);
    }
}

TEST(OnOrderMessage, BondCancellationsReportTheQuantityOnTheirSide) {
    GeneralOrderInfo order = stockOrder();
    order.bidQty = 100;
    order.askQty = 200;
    order.bidPrice = 99.5;
    order.askPrice = 100.5;
    order.bidTradeQty = 40;
    order.askTradeQty = 60;
    order.bidTradeValue = 3980;
    order.askTradeValue = 6030;
    // 140 is what the ask side has left (200 - 60), but it is more than the whole bidQty of 100.
    // The bid case still expects 140, so the quantity is reported as given, neither recomputed nor
    // capped by side.
    order.cancelQty = 140;
    struct Case {
        const char* name;
        int status;
        bool bidSide;
        std::string expected;
    };
    // With status 2, cancelOnBidSide picks the total volume that receives 140. The other side
    // shows 0 instead of its traded 40 or 60, and both trade values become 0. With status 0 the
    // side flag has no effect on the message.
    const std::vector<Case> cases = {
        {"traded", 0, true,
         "bidTotalVolume=40 askQty=200 askPrice=100.5 askTotalVolume=60 status=0 direction=1 bidTradeValue=3980 "
         "askTradeValue=6030"},
        {"cancelled on the ask side", 2, false,
         "bidTotalVolume=0 askQty=200 askPrice=100.5 askTotalVolume=140 status=2 direction=1 bidTradeValue=0 "
         "askTradeValue=0"},
        {"cancelled on the bid side", 2, true,
         "bidTotalVolume=140 askQty=200 askPrice=100.5 askTotalVolume=0 status=2 direction=1 bidTradeValue=0 "
         "askTradeValue=0"},
    };
    OnOrderData data(configOf({Strategy::bond}));
    for (const Case& c : cases) {
        order.status = c.status;
        order.cancelOnBidSide = c.bidSide;
        data.fillOnOrder(order);
        EXPECT_EQ(messageText(data.messageDict()),
                  "orderId=11 symbol=600000.XSHG timestamp=1970.01.01T00:00:01.000 bidQty=100 bidPrice=99.5 " +
                      c.expected + " label=lbl updateTime=1970.01.01T00:00:02.000")
            << c.name;
    }
}

TEST(OnOrderMessage, TheEngineFormsPassTheSameObjectOnEveryEvent) {
    MotherOrderMap mothers;
    ConstantSP context = dictionary();
    // The two forms differ only in the second argument of the callback: the message dictionary
    // itself, or a one-element tuple around it.
    for (bool bare : {true, false}) {
        OnOrderData data(configOf({Strategy::stock, bare}));
        data.initOnOrderFunc(recordingCallback(), false);
        GeneralOrderInfo first = stockOrder();
        GeneralOrderInfo second = stockOrder();
        second.orderId = 12;
        second.symbol = "000001.XSHE";
        data.callOnOrder(nullptr, first, context, mothers);
        data.callOnOrder(nullptr, second, context, mothers);
        const auto& calls = recordedCalls();
        // Two calls are expected in each pass, so the recorded list has to start afresh when
        // recordingCallback() is called for the second form.
        ASSERT_EQ(calls.size(), 2u);
        for (const auto& args : calls) {
            ASSERT_EQ(args.size(), 2u);
            EXPECT_EQ(args[0].get(), context.get()) << "the context comes first";
            if (bare) {
                EXPECT_EQ(args[1].get(), data.messageDict().get()) << "createBacktester: the dictionary itself";
            } else {
                ASSERT_EQ(args[1].get(), data.messageTuple().get()) << "createBacktestEngine: the tuple";
                ASSERT_EQ(args[1]->size(), 1);
                EXPECT_EQ(args[1]->get(0).get(), data.messageDict().get());
            }
        }
        // Both recorded calls hold the same dictionary, so after the second event it shows order
        // 12 and nothing of order 11 is left. A callback that wants to keep a message must copy
        // its values.
        EXPECT_EQ(data.messageDict()->getMember("symbol")->getString(), "000001.XSHE");
        EXPECT_EQ(data.messageDict()->getMember("orderId")->getLong(), 12);
    }
}

TEST(OnOrderMessage, ACallbackThatChangesItsArgumentVectorDoesNotChangeTheNextCall) {
    // A static local can be used in the lambda without a capture, and only a lambda without
    // captures converts to a plain function pointer.
    static int seen = 0;
    FunctionDefSP grow = Util::createSystemFunction(
        "grow",
        [](Heap*, std::vector<ConstantSP>& args) {
            // The size is taken before the push, so it shows what the engine passed. If the engine
            // handed out one kept vector without restoring it, the second call would see 3
            // arguments instead of 2.
            seen = static_cast<int>(args.size());
            args.push_back(args[0]);
            return ConstantSP();
        },
        2, 3, false);
    OnOrderData data(configOf({}));
    data.initOnOrderFunc(grow, false);
    MotherOrderMap mothers;
    for (int i = 0; i < 2; ++i) {
        data.callOnOrder(nullptr, stockOrder(), dictionary(), mothers);
        EXPECT_EQ(seen, 2);
    }
}

TEST(OnOrderMessage, NoCallbackNoCallButBilateralLegsStillMerge) {
    OnOrderData data(configOf({}));
    data.initOnOrderFunc(FunctionDefSP(), false);
    MotherOrderMap mothers;
    // The subscript creates the mother order with default values, so only the status of the bid
    // leg is set here.
    mothers[77].bidStatus = 4;
    GeneralOrderInfo leg = stockOrder();
    leg.submitType = BILATERAL_SUBMIT_TYPE;
    leg.motherOrderId = 77;
    leg.status = 1;
    // The leg keeps the direction 1 of stockOrder(), which makes it the bid leg. Its status must
    // reach the mother even with an empty callback, because the merge is bookkeeping that later
    // events build on, not just part of the message.
    data.callOnOrder(nullptr, leg, dictionary(), mothers);
    EXPECT_EQ(mothers[77].bidStatus, 1);
}

// Mother status after one leg update, from the legs' statuses before it.
TEST(BilateralQuote, MergingALegSetsTheMotherStatus) {
    struct Case {
        const char* name;
        int bidBefore, askBefore, motherBefore;
        int legDirection, legStatus;
        int expected;
    };
    // The leg's status is stored first and the mother's is then judged from both sides. In the
    // first case the bid goes from 4 to 1 beside an ask of 2, and the mother becomes 1. A -1 or -2
    // on either side wins over the other side's status in these cases. The 7 is a value no other
    // case produces, so it proves that the mother's status was left alone.
    const std::vector<Case> cases = {
        {"bid 1, ask 2", 4, 2, 0, 1, 1, 1},
        {"bid 2, ask 2", 4, 2, 0, 1, 2, 2},
        {"bid 2, ask -1", 4, -1, 0, 1, 2, -1},
        {"bid -2, ask 4", 4, 4, 0, 1, -2, -2},
        {"ask -2, bid 1", 1, 4, 0, 2, -2, -2},
        {"bid -1, ask -1", 4, -1, 4, 1, -1, -1},
        {"bid update to 0 while ask 4", 4, 4, 4, 1, 0, 0},
        {"ask fills while bid 4", 4, 4, 4, 2, 1, 0},
        {"ask update to 4 while bid 4: unchanged", 4, 4, 7, 2, 4, 7},
        {"bid cancelled while ask open: unchanged", 4, 0, 0, 1, 2, 0},
        {"direction 3 is the bid leg", 4, 2, 0, 3, 1, 1},
    };
    for (const Case& c : cases) {
        GeneralOrderInfo mother;
        mother.bidStatus = c.bidBefore;
        mother.askStatus = c.askBefore;
        mother.status = c.motherBefore;
        GeneralOrderInfo leg;
        leg.direction = c.legDirection;
        leg.status = c.legStatus;
        updateMotherOrder(mother, leg);
        EXPECT_EQ(mother.status, c.expected) << c.name;
        // Direction 2 alone means the ask leg; 1 and 3 both go to the bid. The leg's own status is
        // stored even in the cases where the mother's status stays unchanged.
        const bool bidLeg = c.legDirection != 2;
        EXPECT_EQ(bidLeg ? mother.bidStatus : mother.askStatus, c.legStatus) << c.name;
    }
}

TEST(BilateralQuote, TheLegCarriesItsTradedQuantityAndSequenceNumbers) {
    GeneralOrderInfo mother;
    GeneralOrderInfo leg;
    leg.direction = 3;
    leg.status = 0;
    leg.tradeQty = 30;
    leg.seqNum = 8;
    leg.tradeSeqNum = 9;
    updateMotherOrder(mother, leg);
    EXPECT_EQ(mother.bidTradeQty, 30);
    // A leg writes only to its own side, so the ask quantity keeps its initial 0 after a bid leg.
    EXPECT_EQ(mother.askTradeQty, 0);
    EXPECT_EQ(mother.seqNum, 8);
    EXPECT_EQ(mother.tradeSeqNum, 9);
    leg.direction = 2;
    leg.status = 2;
    leg.cancelQty = 70;
    updateMotherOrder(mother, leg);
    // The leg still holds tradeQty 30 from the first update. The result is 70, not 30 or 100, so
    // the cancelled quantity replaces the traded one and is not added to it.
    EXPECT_EQ(mother.askTradeQty, 70) << "a cancelled leg carries the cancelled quantity";
}

GeneralOrderInfo bilateralMother() {
    GeneralOrderInfo mother;
    mother.orderId = 77;
    mother.algoOrderType = 8;
    mother.symbolSource = "XSHG";
    mother.orderType = 8;
    mother.bidOffsetFlag = 1;
    mother.askOffsetFlag = 2;
    mother.bidPrice = 99.5;
    // An infinite price stands for a figure that cannot be shown; the message is expected to carry
    // it as the DOUBLE null.
    mother.askPrice = std::numeric_limits<double>::infinity();
    mother.bidQty = 100;
    mother.askQty = 200;
    mother.bidChildOrderId = 78;
    mother.askChildOrderId = 79;
    mother.status = 4;
    return mother;
}

TEST(BilateralQuote, TheMessageShowsTheMotherAfterTheLeg) {
    for (bool bare : {true, false}) {
        OnOrderData data(configOf({Strategy::bond, bare, true, true, true}));
        data.initOnOrderFunc(recordingCallback(), false);
        MotherOrderMap mothers{{77, bilateralMother()}};
        GeneralOrderInfo leg = stockOrder();
        leg.submitType = BILATERAL_SUBMIT_TYPE;
        leg.motherOrderId = 77;
        leg.direction = 2;
        leg.status = 2;
        leg.cancelQty = 150;
        leg.seqNum = 12;
        leg.tradeSeqNum = 13;
        data.callOnOrder(nullptr, leg, dictionary(), mothers);
        ASSERT_EQ(recordedCalls().size(), 1u);
        // Argument 0 is the context, so the message is argument 1. In the tuple form it is
        // unwrapped below, and both forms then go through the same checks.
        ConstantSP message = recordedCalls()[0][1];
        if (!bare) {
            ASSERT_EQ(message->size(), 1);
            message = message->get(0);
        }
        EXPECT_EQ(message.get(), data.bilateralDict().get());
        // The ask leg cancelled 150 of 200, yet askVolumeRemain is 0 and not 50, because a
        // cancelled side has nothing left open. The cancelled 150 appears as askTradeVolume. The
        // bid side is untouched with all 100 remaining, and a bid of 4 beside an ask of 2 leaves
        // orderStatus at 4.
        EXPECT_EQ(messageText(message),
                  "orderId=77 algoOrderType=8 symbolSource=XSHG orderType=8 bidOffsetFlag=1 bidPrice=99.5 "
                  "bidVolume=100 askOffsetFlag=2 askPrice=DOUBLE(null) askVolume=200 bidOrderId=78 askOrderId=79 "
                  "bidOrderStatus=4 askOrderStatus=2 orderStatus=4 seqNum=12 tradeSeqNum=13 bidVolumeRemain=100 "
                  "bidTradeVolume=0 askVolumeRemain=0 askTradeVolume=150");
        // The account flag is on in this configuration, but the bilateral message has no account
        // key; only the two sequence numbers appear here.
        EXPECT_EQ(keyTypes(message),
                  "orderId:LONG algoOrderType:INT symbolSource:STRING orderType:INT bidOffsetFlag:INT "
                  "bidPrice:DOUBLE bidVolume:LONG askOffsetFlag:INT askPrice:DOUBLE askVolume:LONG bidOrderId:LONG "
                  "askOrderId:LONG bidOrderStatus:INT askOrderStatus:INT orderStatus:INT seqNum:LONG "
                  "tradeSeqNum:LONG bidVolumeRemain:LONG bidTradeVolume:LONG askVolumeRemain:LONG "
                  "askTradeVolume:LONG");
    }
}

TEST(BilateralQuote, AMissingMotherIsRefused) {
    OnOrderData data(configOf({}));
    data.initOnOrderFunc(recordingCallback(), false);
    // The map holds only order 76, so the lookup of 77 fails. The error has to come before the
    // callback runs, which the empty call list confirms.
    MotherOrderMap mothers{{76, bilateralMother()}};
    GeneralOrderInfo leg = stockOrder();
    leg.submitType = BILATERAL_SUBMIT_TYPE;
    leg.motherOrderId = 77;
    EXPECT_EQ(outcome([&] { data.callOnOrder(nullptr, leg, dictionary(), mothers); }),
              "[PLUGIN::BACKTEST] Can't get mother order info, order id is 77");
    EXPECT_TRUE(recordedCalls().empty());
}

TEST(BilateralQuote, WithoutAlgoOrdersTheMessageIsStillBuilt) {
    BacktestConfig config = configOf({});
    // The flag must be changed before OnOrderData is constructed, since the check right after
    // construction already finds no bilateral dictionary.
    config.enableAlgoOrder = false;
    OnOrderData data(config);
    EXPECT_TRUE(data.bilateralDict().isNull());
    MotherOrderMap mothers{{77, bilateralMother()}};
    GeneralOrderInfo leg = stockOrder();
    leg.submitType = BILATERAL_SUBMIT_TYPE;
    leg.motherOrderId = 77;
    // The arguments are requested directly, without a callback being set. The missing dictionary
    // must be built on demand, and the result is the one-element tuple form.
    ConstantSP message = data.getOnOrderBilateralArgs(leg, mothers);
    EXPECT_EQ(message->size(), 1);
}

TEST(OnOrderMessage, AnEngineBaseWithoutConfigurationRefusesToFill) {
    // A default-constructed object has strategy group 5 and no message dictionary. Filling it must
    // raise the error instead of writing through a missing dictionary.
    OnOrderData data;
    EXPECT_EQ(data.strategyGroup(), 5);
    EXPECT_EQ(outcome([&] { data.fillOnOrder(stockOrder()); }),
              "[PLUGIN::BACKTEST] Internal error: the onOrder message is not built.");
}

}  // namespace
