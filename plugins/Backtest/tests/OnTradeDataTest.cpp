// The onTrade messages: one new dictionary per fill with its keys per configuration, batches in
// the two engine forms, single fills, bilateral legs, and the batch record of trade rows.
#include <gtest/gtest.h>

#include <cmath>

#include "backtest/TradeRecordList.h"
#include "MessageTestSupport.h"

using namespace msgtest;

namespace {

// Fixes the order price 10.0, trade time 3000, fee 1.25 and sequence numbers 21 and 22, so that
// tests vary only price, quantity and direction. 21 and 22 differ from the order's own 5 and 6,
// which shows where a message took its numbers from.
DictionarySP fillOf(OnTradeData& data, const GeneralOrderInfo& order, double price, long long qty,
                    MotherOrderMap& mothers, int direction = -1) {
    return data.setTradeDict(order, 10.0, 3000, price, qty, 1.25, 21, 22, mothers, direction);
}

TEST(OnTradeMessage, KeysAndValuesFollowTheStrategyGroupAndTheFlags) {
    struct Case {
        ConfigCase config;
        std::string expected;
    };
    // The head describes the single fill: tradeValue is 10.5 * 200 = 2100. The total figures
    // further on (300 and 3150) are the order's running sums and do not depend on this fill.
    const std::string head = "orderId=11 symbol=600000.XSHG tradePrice=10.5 tradeQty=200 tradeValue=2100 totalFee=1.25 ";
    const std::string tail = " tradeTime=1970.01.01T00:00:03.000 orderPrice=10 label=lbl";
    const std::string ordinary = head + "totalVolume=300 totalValue=3150 direction=1" + tail;
    const std::string bond = head + "bidTotalQty=40 bidTotalValue=3980 askTotalQty=60 askTotalValue=6030 direction=2" + tail;
    // Direction 2 is passed in every case, but only the bond message shows it; ordinary messages
    // keep the order's own direction 1. Unlike the onOrder message, futures add no symbolSource
    // here.
    const std::vector<Case> cases = {
        {{Strategy::stock}, ordinary},
        {{Strategy::futures}, ordinary},
        {{Strategy::stock, false, false, true, true}, ordinary + " seqNum=21 tradeSeqNum=22"},
        {{Strategy::futures, true, true, true, true}, ordinary + " account=acct seqNum=21 tradeSeqNum=22"},
        {{Strategy::stock, false, true}, ordinary + " account=acct"},
        {{Strategy::bond}, bond},
        {{Strategy::bond, false, false, false, true}, bond + " tradeSeqNum=22"},
    };
    GeneralOrderInfo order = stockOrder();
    order.bidTradeQty = 40;
    order.askTradeQty = 60;
    order.bidTradeValue = 3980;
    order.askTradeValue = 6030;
    MotherOrderMap mothers;
    for (const Case& c : cases) {
        OnTradeData data(configOf(c.config));
        DictionarySP first = fillOf(data, order, 10.5, 200, mothers, 2);
        EXPECT_EQ(messageText(first), c.expected);
        DictionarySP second = fillOf(data, order, 11, 100, mothers, 2);
        // Fills of one batch are collected and handed over together, so they cannot share one
        // reused dictionary as onOrder messages do: the second fill would overwrite the first.
        EXPECT_NE(first.get(), second.get()) << "each fill is a new dictionary";
        EXPECT_EQ(first->getMember("tradeQty")->getLong(), 200) << "an earlier fill keeps its values";
    }
    OnTradeData data(configOf({Strategy::bond}));
    EXPECT_EQ(keyTypes(fillOf(data, order, 10.5, 200, mothers, 2)),
              "orderId:LONG symbol:STRING tradePrice:DOUBLE tradeQty:LONG tradeValue:DOUBLE totalFee:DOUBLE "
              "bidTotalQty:LONG bidTotalValue:DOUBLE askTotalQty:LONG askTotalValue:DOUBLE direction:INT "
              "tradeTime:TIMESTAMP orderPrice:DOUBLE label:STRING");
}

TEST(OnTradeMessage, NonFiniteFiguresArriveAsTheDoubleNull) {
    OnTradeData data(configOf({}));
    MotherOrderMap mothers;
    // tradeValue is price times 200, so a NaN or infinite price makes it non-finite as well, and
    // both keys must be replaced.
    for (double price : {std::nan(""), HUGE_VAL}) {
        DictionarySP trade = fillOf(data, stockOrder(), price, 200, mothers);
        for (const char* key : {"tradePrice", "tradeValue"}) {
            ConstantSP v = trade->getMember(key);
            EXPECT_EQ(v->getType(), DT_DOUBLE) << key;
            EXPECT_TRUE(v->isNull()) << key;
            // NaN compares unequal to everything, itself included, so this equality also proves
            // that no NaN was passed through.
            EXPECT_EQ(v->getDouble(), NULL_DOUBLE) << key;
        }
    }
}

TEST(OnTradeMessage, BatchesMakeOneCallOrOnePerFill) {
    MotherOrderMap mothers;
    DictionarySP context = dictionary();
    struct Case {
        bool bare;
        int fills;
        size_t calls;
    };
    // The fields are bare, fills and calls. Three fills make one call with the vector or three
    // calls with one dictionary each. An empty batch makes no call in either form, so a callback
    // never gets an empty vector.
    for (const Case& c : std::vector<Case>{{false, 3, 1}, {true, 3, 3}, {false, 0, 0}, {true, 0, 0}}) {
        OnTradeData data(configOf({Strategy::stock, c.bare}));
        data.initOnTradeFunc(recordingCallback(), false);
        std::vector<std::vector<ConstantSP>> rows(c.fills);
        TradeRecordList batch(rows);
        // The list takes the rows over from the caller's vector and leaves it empty, so the caller
        // must not use its rows afterwards.
        EXPECT_TRUE(rows.empty());
        // The quantities 100, 101 and 102 mark the fills, so the bare form can be checked for
        // passing them in the order they were appended.
        for (int i = 0; i < c.fills; ++i) batch.trades->append(fillOf(data, stockOrder(), 10.5, 100 + i, mothers));
        EXPECT_EQ(batch.trades->capacity(), c.fills) << "room for every fill from the start";
        data.callOnTrade(nullptr, batch.trades, context);
        const auto& calls = recordedCalls();
        ASSERT_EQ(calls.size(), c.calls);
        for (size_t k = 0; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k][0].get(), context.get());
            if (c.bare) {
                EXPECT_EQ(calls[k][1].get(), batch.trades->get(static_cast<INDEX>(k)).get());
                EXPECT_EQ(calls[k][1]->getMember("tradeQty")->getLong(), 100 + static_cast<long long>(k));
            } else {
                EXPECT_EQ(calls[k][1].get(), batch.trades.get()) << "the whole vector of 3";
                EXPECT_EQ(calls[k][1]->size(), 3);
            }
        }
    }
}

TEST(OnTradeMessage, ASingleFillIsBareOrInAOneElementVector) {
    MotherOrderMap mothers;
    for (bool bare : {true, false}) {
        OnTradeData data(configOf({Strategy::stock, bare}));
        data.initOnTradeFunc(recordingCallback(), false);
        DictionarySP trade = fillOf(data, stockOrder(), 10.5, 200, mothers);
        // In this overload the context comes before the trade, while the batch overload takes the
        // trades first and the context last.
        data.callOnTrade(nullptr, dictionary(), trade);
        ASSERT_EQ(recordedCalls().size(), 1u);
        const ConstantSP& message = recordedCalls()[0][1];
        if (bare) {
            EXPECT_EQ(message.get(), trade.get());
        } else {
            EXPECT_EQ(message->getType(), DT_ANY);
            ASSERT_EQ(message->size(), 1);
            EXPECT_EQ(message->get(0).get(), trade.get());
        }
    }
    // With an empty callback the call must simply return; reaching the end of the test is the
    // whole check.
    OnTradeData silent(configOf({}));
    silent.initOnTradeFunc(FunctionDefSP(), false);
    silent.callOnTrade(nullptr, dictionary(), ConstantSP(dictionary()));  // no callback: nothing to call
}

TEST(OnTradeMessage, ABilateralLegFillShowsItsMotherWithRemainsOfVolumeMinusTraded) {
    OnTradeData data(configOf({Strategy::bond, false, false, true, false}));
    GeneralOrderInfo mother;
    mother.orderId = 77;
    mother.bidQty = 100;
    mother.askQty = 200;
    mother.askStatus = 2;
    mother.askTradeQty = 150;
    MotherOrderMap mothers{{77, mother}};
    GeneralOrderInfo leg = stockOrder();
    leg.submitType = BILATERAL_SUBMIT_TYPE;
    leg.motherOrderId = 77;
    leg.direction = 1;
    leg.status = 0;
    leg.tradeQty = 30;
    // Building the trade message also merges the leg into its mother: the bid side had no traded
    // quantity before and shows the leg's 30 afterwards.
    DictionarySP message = fillOf(data, leg, 10.5, 30, mothers);
    const std::string text = messageText(message);
    // The bid has 100 - 30 = 70 left and the ask 200 - 150 = 50. The ask stays at 50 although its
    // status is 2, whereas the onOrder message reports 0 for a cancelled side. seqNum is the leg's
    // own 5, not the 21 passed in.
    EXPECT_NE(text.find("orderStatus=0 seqNum=5 bidVolumeRemain=70 bidTradeVolume=30 askVolumeRemain=50 "
                        "askTradeVolume=150"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("tradeSeqNum"), std::string::npos);
    leg.motherOrderId = 78;
    EXPECT_EQ(outcome([&] { fillOf(data, leg, 10.5, 30, mothers); }),
              "[PLUGIN::BACKTEST] Can't get mother order info, order id is 78");
}

TEST(OnTradeMessage, FillFiguresForTheJitCallback) {
    OnTradeData data(configOf({}));
    GeneralOrderInfo order = stockOrder();
    // The JIT path builds no dictionary: the figures are stored in the object and read back
    // through pendingTrade(). Volume and value totals come from the order, the remaining amounts
    // from the arguments.
    data.getOnTradeInfo(order, 10.0, 3000, 10.5, 200, 1.25);
    const GeneralOnTradeInfo& p = data.pendingTrade();
    EXPECT_EQ(p.orderId, 11);
    EXPECT_EQ(p.symbol, "600000.XSHG");
    EXPECT_EQ(p.label, "lbl");
    EXPECT_EQ(p.direction, 1);
    EXPECT_EQ(p.totalVolume, 300);
    EXPECT_EQ(p.totalValue, 3150);
    EXPECT_EQ(p.tradeQty, 200);
    EXPECT_EQ(p.tradeValue, 2100);
    EXPECT_EQ(p.tradeTime, 3000);
    EXPECT_EQ(p.orderPrice, 10.0);
    EXPECT_EQ(p.totalFee, 1.25);

    std::vector<std::vector<ConstantSP>> rows(2);
    TradeRecordList batch(rows);
    TradeRecordData row;
    row.tradeQty = 200;
    row.tradePrice = 10.5;
    row.tradeTime = 4000;
    row.orderPrice = 10.25;
    // Price, quantity, time and order price come from the row, the totals and texts from the
    // order, and the fee from the last argument. So tradeValue is 200 * 10.5 = 2100, and
    // orderPrice is the row's 10.25.
    batch.onTradeResultJIT(order, row, 2.5);
    EXPECT_EQ(batch.fillInfo.tradeValue, 2100);
    EXPECT_EQ(batch.fillInfo.orderPrice, 10.25);
    EXPECT_EQ(batch.fillInfo.tradeTime, 4000);
    EXPECT_EQ(batch.fillInfo.totalVolume, 300);
    EXPECT_EQ(batch.fillInfo.totalFee, 2.5);
    EXPECT_EQ(batch.fillInfo.symbol, "600000.XSHG");
    EXPECT_EQ(batch.rows.size(), 2u);
    // The call writes its result to fillInfo only; the two rows taken over and the current record
    // stay as they were.
    EXPECT_TRUE(batch.current.symbol.empty());
}

}  // namespace
