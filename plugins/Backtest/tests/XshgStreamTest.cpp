// The exchange bond stream: offers collected per quote time and sorted into one record per symbol,
// the records reaching the simulator once per group and the strategy one quote time late (a day's
// last one before the day is settled), trades as transaction messages that set the bond's latest
// information.
#include <gtest/gtest.h>

#include <climits>

#include "backtest/XshgQuoteBook.h"
#include "XshgTestSupport.h"

namespace bttest {
namespace {

constexpr long long LOT = 100000;

BondCFFEXOfferDetail offer(double clean, long long qty = LOT) {
    BondCFFEXOfferDetail detail;
    detail.clean = clean;
    detail.dirty = clean + 1;
    detail.qty = qty;
    detail.party = "p" + std::to_string(clean);
    return detail;
}

std::string levels(const std::vector<long long>& prices) {
    std::string text;
    for (long long p : prices) text += (text.empty() ? "" : ",") + std::to_string(p);
    return text;
}

TEST(XshgQuoteBook, OffersAreSortedBestFirstAndScaled) {
    const double null = -std::numeric_limits<double>::max();
    const std::string none = std::to_string(MatchingEnginePlugin::kNoBondLevel);
    struct Case {
        std::vector<double> bids, asks;
        std::string bidPrices, askPrices;
    };
    const std::vector<Case> cases{
        {{100.1, 100.3, 100.2}, {100.5, 100.4}, "10030000,10020000,10010000", "10040000,10050000"},
        // Half away from zero at the fifth decimal.
        {{100.123456}, {}, "10012346", ""},
        // An offer without a clean price is no price: an empty level in the record, behind the priced ones.
        {{null, 99}, {null, 101, std::nan("")}, "9900000," + none, "10100000," + none + "," + none},
        // Nor is a clean price of 0: it would be the best offer, and a buy would take it for nothing.
        {{0, 99}, {0, 101}, "9900000," + none, "10100000," + none},
    };
    for (const Case& c : cases) {
        BondCFFEXQuotationHandler handler;
        handler.openQuoteTime(1000);
        BondCFFEXOfferQuotationCache& cache = handler.cacheOf("b1");
        for (double clean : c.bids) handler.addBid(cache, offer(clean));
        for (double clean : c.asks) handler.addAsk(cache, offer(clean));
        handler.openQuoteTime(2000);
        EXPECT_TRUE(handler.snapshotReady);
        ASSERT_EQ(handler.sortedTotals().size(), 1u);
        const BondCFFEXTotalQuotation& total = *handler.sortedTotals()[0];
        EXPECT_EQ(total.record.timestamp, 1000);
        EXPECT_EQ(levels(total.record.bid.price), c.bidPrices);
        EXPECT_EQ(levels(total.record.offer.price), c.askPrices);
        EXPECT_EQ(total.record.bid.settlType, std::vector<int>(c.bids.size(), 2));
    }
}

TEST(XshgQuoteBook, TradesCloseTheQuoteTimeAndJoinTheNextRecord) {
    BondCFFEXQuotationHandler handler;
    handler.openQuoteTime(1000);
    handler.addAsk(handler.cacheOf("b2"), offer(101));
    handler.closeForTrade();
    EXPECT_FALSE(handler.active);
    handler.addTrade("b1", 100.5, LOT, 3.1);
    handler.addTrade("b1", -std::numeric_limits<double>::max(), LOT, 3.2);
    handler.addTrade("b1", 0, LOT, 3.3);
    ASSERT_EQ(handler.sortedTotals().size(), 1u);
    EXPECT_EQ(handler.sortedTotals()[0]->record.trades.tradeCount, 0);
    handler.clearTotals();
    handler.openQuoteTime(2000);
    handler.openQuoteTime(3000);
    // b1 has trades only: a record with empty sides; records come in ascending symbol order.
    ASSERT_EQ(handler.sortedTotals().size(), 1u);
    const BondCFFEXTotalQuotation& total = *handler.sortedTotals()[0];
    EXPECT_EQ(total.symbol, "b1");
    EXPECT_TRUE(total.record.bid.price.empty());
    EXPECT_TRUE(total.record.offer.price.empty());
    const std::string none = std::to_string(MatchingEnginePlugin::kNoBondLevel);
    EXPECT_EQ(levels(total.record.trades.tradePrice), "10050000," + none + "," + none) << "null and 0 trade with nobody";
    EXPECT_EQ(total.record.trades.tradeCount, 3);
    EXPECT_EQ(total.origin.tradeClean.size(), 3u);
}

TEST(XshgQuoteBook, AClosingNeverAddsToARecordWaitingForDelivery) {
    // b1 at 1000 closed by the 2000 rows, its 2000 offers closed by a trade row before delivery,
    // then 2000 offers closed again: three records of b1, each its own closing's levels and time.
    BondCFFEXQuotationHandler handler;
    handler.openQuoteTime(1000);
    handler.addBid(handler.cacheOf("b1"), offer(98));
    handler.openQuoteTime(2000);
    handler.addBid(handler.cacheOf("b1"), offer(99.1));
    handler.addBid(handler.cacheOf("b1"), offer(99.2));
    handler.closeForTrade();
    handler.addTrade("b1", 99, LOT, 3);
    handler.openQuoteTime(2000);
    handler.addBid(handler.cacheOf("b1"), offer(99.5));
    handler.closeForTrade();
    const std::vector<BondCFFEXTotalQuotation*>& totals = handler.sortedTotals();
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0]->record.timestamp, 1000);
    EXPECT_EQ(levels(totals[0]->record.bid.price), "9800000");
    EXPECT_EQ(totals[1]->record.timestamp, 2000);
    EXPECT_EQ(levels(totals[1]->record.bid.price), "9920000,9910000");
    EXPECT_EQ(totals[1]->record.trades.tradeCount, 0);
    EXPECT_EQ(totals[2]->record.timestamp, 2000);
    EXPECT_EQ(levels(totals[2]->record.bid.price), "9950000");
    EXPECT_EQ(levels(totals[2]->record.trades.tradePrice), "9900000") << "the trade joins the next closing's record";
    handler.clearTotals();
    // Delivered: the buffers are reused, the next closing starts the symbol's first record again.
    handler.openQuoteTime(3000);
    handler.addAsk(handler.cacheOf("b1"), offer(101));
    handler.closeForTrade();
    ASSERT_EQ(handler.sortedTotals().size(), 1u);
    EXPECT_TRUE(handler.sortedTotals()[0]->record.bid.price.empty());
    EXPECT_EQ(levels(handler.sortedTotals()[0]->record.offer.price), "10100000");
}

using XshgStream = XshgAccount;

TEST_F(XshgStream, QuoteRowsAddOnlyTheSidesTheyCarry) {
    BondBacktestEngine& engine = startXshg();
    // b1: a bid only; b2: neither side (only its accrued interest and the time); then b1 asks.
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99.5, 0},
                                                   {"b2", 1, 0, 0, 0},
                                                   {"b1", 2, 0, 0, 100.5},
                                                   {"b1", 3, 0, 99, 0}}));
    EXPECT_EQ(log, (std::vector<std::string>{"snapshot b1 @1 bids 99.5 asks  trades  at 1"}));
}

TEST_F(XshgStream, QuotesReachTheSimulatorOnlyOnceTheirTimeIsClosed) {
    BondBacktestEngine& engine = startXshg();
    submitXshg(engine, {{1, 100.4, LOT, 0, 0, 1, "b1", streamTime(0)}});
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 0, 100.4}, {"b1", 2, 0, 99, 0}}));
    // The quote of second 1 is still open while second 2's group waits for a later row.
    EXPECT_EQ(log, std::vector<std::string>{});
    engine.appendQuotationMsg(heap(), streamTable({{"b2", 3, 0, 98, 0}}));
    EXPECT_EQ(log, (std::vector<std::string>{"trade 1 100000@100.4", "snapshot b1 @1 bids  asks 100.4 trades  at 1"}));
}

TEST_F(XshgStream, ATradeRowClosesTheQuoteTimeAndJoinsTheNextRecord) {
    BondBacktestEngine& engine = startXshg();
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 101},
                                                   {"b1", 2, 1, 0, 0, LOT, 100.2},
                                                   {"b2", 2, 1, 0, 0, LOT, 98.7},
                                                   {"b1", 3, 0, 99.1, 0},
                                                   {"b1", 4, 0, 99.2, 0},
                                                   {"b1", 5, 0, 99.3, 0}}));
    EXPECT_EQ(log, (std::vector<std::string>{"snapshot b1 @1 bids 99 asks 101 trades  at 1",
                                             "transaction b1 100.2 #-", "transaction b2 98.7 #-",
                                             "snapshot b1 @3 bids 99.1 asks  trades 100.2 at 3",
                                             "snapshot b2 @3 bids  asks  trades 98.7 at 3"}));
    // Both traded bonds take their last trade: price, accrued interest, full price, yield.
    for (const auto& [symbol, clean] : {std::pair<std::string, double>{"b1", 100.2}, {"b2", 98.7}}) {
        const BondLastestInfos& info = engine.getLastestInfo(symbol, true);
        EXPECT_TRUE(info.traded);
        EXPECT_DOUBLE_EQ(info.accruedInterest, 1.25);
        EXPECT_DOUBLE_EQ(info.fullPrice, clean + 1.25);
        EXPECT_DOUBLE_EQ(info.yield, 0.03);
        EXPECT_DOUBLE_EQ(engine.lastPrices.at(symbol), clean);
    }
}

TEST_F(XshgStream, UntradedBondsArePricedByTheirBestOffers) {
    BondBacktestEngine& engine = startXshg();
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 0},
                                                   {"b1", 1, 0, 99.5, 0},
                                                   {"b1", 1, 0, 0, 100.5},
                                                   {"b2", 1, 0, 98, 0},
                                                   {"b1", 2, 0, 99, 0},
                                                   {"b1", 3, 0, 99, 0}}));
    EXPECT_DOUBLE_EQ(engine.lastPrices.at("b1"), 100);
    EXPECT_DOUBLE_EQ(engine.lastPrices.at("b2"), 98);
    const BondLastestInfos& info = engine.getLastestInfo("b1", true);
    EXPECT_FALSE(info.traded);
    EXPECT_DOUBLE_EQ(info.fullPrice, 101);
    EXPECT_DOUBLE_EQ(info.accruedInterest, 1);
    EXPECT_DOUBLE_EQ(info.yield, 0.029);
}

TEST_F(XshgStream, AnUnknownMessageTypeIsRefused) {
    BondBacktestEngine& engine = startXshg();
    const std::string text = outcome([&] {
        engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 0}, {"b1", 2, 2}, {"b1", 3, 0, 99, 0}}));
    });
    EXPECT_EQ(text, "[PLUGIN::BACKTEST] Invalid msgType 2. At row 1 (b1): a row is a quote (0) or a trade (1).");
}

// The bid fills against the quote of second 1; a record inserted twice would fill it twice.
long long filledWithGroupAt(XshgAccount& fixture, int firstRowOfGroup) {
    BondBacktestEngine& engine = fixture.startXshg();
    fixture.submitXshg(engine, {{1, 100.4, 5 * LOT, 0, 0, 1, "b1", streamTime(0)}});
    std::vector<StreamRow> rows;
    for (int i = 0; i + 1 < firstRowOfGroup; ++i) rows.push_back({"b2", 0, 0, 90, 0});
    rows.push_back({"b1", 1, 0, 0, 100.4});
    for (int i = 0; i <= 100; ++i) rows.push_back({"b2", 2, 0, 90 + i * 0.01, 0});
    rows.push_back({"b2", 3, 0, 90, 0});
    rows.push_back({"b2", 4, 0, 90, 0});
    engine.appendQuotationMsg(fixture.heap(), streamTable(rows));
    return engine.positions.count("b1") == 0 ? 0 : engine.positions.at("b1")->positionQty;
}

TEST_F(XshgStream, AGroupReadInTwoChunksReachesTheSimulatorOnce) {
    // Rows 1000 to 1100 share one time: the group is read in two chunks.
    EXPECT_EQ(filledWithGroupAt(*this, 1000), LOT);
    EXPECT_EQ(filledWithGroupAt(*this, 1), LOT);
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

TEST(XshgSnapshotMessage, AVectorGrownPastItsCapacityIsWrittenThroughItsNewBuffer) {
    VectorFiller<double> filler;
    filler.setVector(Util::createVector(DT_DOUBLE, 0, 2));
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(40), size_t(0), size_t(5)}) {
        std::vector<double> values(n);
        for (size_t i = 0; i < n; ++i) values[i] = 100 + static_cast<double>(i);
        filler.fill(values);
        ASSERT_EQ(filler.vector()->size(), static_cast<INDEX>(n));
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(filler.vector()->getDouble(static_cast<INDEX>(i)), values[i]);
    }
}

TEST(XshgSnapshotMessage, ACopyTakenBetweenFillsKeepsItsValues) {
    // Fills of the same size, of another size, and of the same texts: a copy a strategy took
    // before each fill shares the storage and must keep what it saw.
    const std::vector<std::vector<double>> prices{{1, 2}, {3, 4}, {5}, {5}, {}, {6, 7, 8}};
    const std::vector<std::vector<std::string>> parties{{"a", "b"}, {"a", "c"}, {"a"}, {"a"}, {}, {"", "d", "d"}};
    VectorFiller<double> numbers;
    numbers.setVector(Util::createVector(DT_DOUBLE, 0, 4));
    TextFiller texts;
    texts.setVector(Util::createVector(DT_STRING, 0, 4));
    ConstantSP heldNumbers, heldTexts;
    std::vector<double> seenNumbers;
    std::vector<std::string> seenTexts;
    for (size_t k = 0; k < prices.size(); ++k) {
        numbers.fill(prices[k]);
        texts.fill(parties[k]);
        if (!heldNumbers.isNull()) {
            ASSERT_EQ(heldNumbers->size(), static_cast<INDEX>(seenNumbers.size())) << k;
            for (size_t i = 0; i < seenNumbers.size(); ++i) EXPECT_EQ(heldNumbers->getDouble(i), seenNumbers[i]) << k;
            ASSERT_EQ(heldTexts->size(), static_cast<INDEX>(seenTexts.size())) << k;
            for (size_t i = 0; i < seenTexts.size(); ++i) EXPECT_EQ(heldTexts->getString(i), seenTexts[i]) << k;
        }
        ASSERT_EQ(numbers.vector()->size(), static_cast<INDEX>(prices[k].size())) << k;
        for (size_t i = 0; i < prices[k].size(); ++i) EXPECT_EQ(numbers.vector()->getDouble(i), prices[k][i]) << k;
        ASSERT_EQ(texts.vector()->size(), static_cast<INDEX>(parties[k].size())) << k;
        for (size_t i = 0; i < parties[k].size(); ++i) EXPECT_EQ(texts.vector()->getString(i), parties[k][i]) << k;
        heldNumbers = numbers.vector()->getValue();
        heldTexts = texts.vector()->getValue();
        seenNumbers = prices[k];
        seenTexts = parties[k];
    }
    // "" is the null text.
    EXPECT_TRUE(texts.vector()->hasNull());
}

TEST_F(XshgStream, PerSymbolMessagesAreRefilledAndPiecesAreCopies) {
    const std::vector<StreamRow> rows{{"b2", 1, 0, 98, 0}, {"b1", 1, 0, 0, 101}, {"b1", 2, 0, 99, 0}, {"b1", 3, 0, 99, 0}};
    for (bool pieces : {false, true}) {
        BondBacktestEngine& engine = startXshg(1e9, pieces);
        engine.appendQuotationMsg(heap(), streamTable(rows));
        ASSERT_EQ(kept.size(), 2u);
        // Ascending symbols; the context's trade time is the quote time inside the callback.
        // The context's trade time is the quote time inside a per-symbol callback; the pieces
        // form is called once, at the group's time.
        const std::string at = pieces ? "2" : "1";
        const std::vector<std::string> expected{"snapshot b1 @1 bids  asks 101 trades  at " + at,
                                                "snapshot b2 @1 bids 98 asks  trades  at " + at};
        std::vector<std::string> seen(log.end() - 2, log.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(static_cast<Dictionary*>(kept[0].get())->getMember("symbolSource")->getString(), "");
        // The per-symbol form hands the same dictionary twice; the pieces keep their own values.
        EXPECT_EQ(member(kept[0], "symbol"), pieces ? "b1" : "b2");
        EXPECT_EQ(kept[0].get() == kept[1].get(), !pieces);
        kept.clear();
        log.clear();
    }
}

TEST_F(XshgStream, TheEndOfDataDeliversEachPendingQuoteTimeOnItsOwn) {
    for (bool pieces : {false, true}) {
        BondBacktestEngine& engine = startXshg(1e9, pieces);
        engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 100},
                                                       {"b1", 2, 0, 99.5, 100.5},
                                                       {"b1", 3, 0, 99.6, 100.6}}));
        log.clear();
        engine.appendEndMarker(heap());
        // Second 2 was closed by the last group, second 3 only by the end of data: two books, in
        // time order, neither crossed by the other's offers.
        const std::vector<std::string> expected =
            pieces ? std::vector<std::string>{"pieces 1", "snapshot b1 @2 bids 99.5 asks 100.5 trades  at 3",
                                              "pieces 1", "snapshot b1 @3 bids 99.6 asks 100.6 trades  at 3"}
                   : std::vector<std::string>{"snapshot b1 @2 bids 99.5 asks 100.5 trades  at 2",
                                              "snapshot b1 @3 bids 99.6 asks 100.6 trades  at 3"};
        EXPECT_EQ(log, expected);
        // The last book prices the bond.
        EXPECT_DOUBLE_EQ(engine.lastPrices.at("b1"), 100.1);
        log.clear();
        // Nothing pending: the pieces form is still called at the end, with two empty dictionaries.
        engine.closeDayQuotations(heap());
        EXPECT_EQ(log, pieces ? std::vector<std::string>{"pieces 0"} : std::vector<std::string>{});
        log.clear();
    }
}

TEST_F(XshgStream, ADaysLastQuoteTimeReachesTheSimulatorAndTheStrategyBeforeTheDayIsSettled) {
    constexpr int NEXT_DAY = 86400;
    BondBacktestEngine& engine = startXshg();
    engine.functions.afterTrading = new TestCallback("afterTrading", [this, &engine](std::vector<ConstantSP>&) {
        log.push_back("afterTrading " + std::to_string(engine.lastPrices.at("b1")));
    });
    // A bid resting at 100.4 fills against the day's last offer only.
    submitXshg(engine, {{1, 100.4, LOT, 0, 0, 1, "b1", streamTime(0)}});
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 0, 99, 101},
                                                   {"b1", 2, 0, 99.5, 100.4},
                                                   {"b1", NEXT_DAY + 1, 0, 98, 99}}));
    EXPECT_EQ(log, (std::vector<std::string>{"snapshot b1 @1 bids 99 asks 101 trades  at 1", "trade 1 100000@100.4",
                                             "snapshot b1 @2 bids 99.5 asks 100.4 trades  at 2",
                                             "afterTrading 99.950000"}));
    EXPECT_EQ(engine.positions.at("b1")->positionQty, LOT);
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

TEST_F(XshgStream, EachTradeOfAGroupIsOneTransactionWithItsIndicatorRow) {
    BondBacktestEngine& engine = startXshg();
    IndicatorEngine& record = engine.indicatorInfo.record(IndicatorKind::transaction);
    record.streamEngine = table(xshgBondQuoteNames, xshgBondQuoteTypes, 0);
    TableSP output = table({"symbol", "v"}, {DT_STRING, DT_DOUBLE}, 3);
    for (INDEX r = 0; r < 3; ++r) output->getColumn(1)->setDouble(r, 10 + static_cast<double>(r));
    record.outputTable = output;
    engine.appendQuotationMsg(heap(), streamTable({{"b1", 1, 1, 0, 0, 100000, 100.1},
                                                   {"b2", 1, 1, 0, 0, 100000, 98.2},
                                                   {"b1", 1, 1, 0, 0, 100000, 100.3},
                                                   {"b1", 2, 0, 99, 0}}));
    EXPECT_EQ(log, (std::vector<std::string>{"transaction b1 100.1 #10", "transaction b2 98.2 #11",
                                             "transaction b1 100.3 #12"}));
    // The group's trade rows reached the indicators, its quote rows did not.
    EXPECT_EQ(asType<Table>(record.streamEngine)->rows(), 3);
    EXPECT_DOUBLE_EQ(engine.lastPrices.at("b1"), 100.3);
    EXPECT_DOUBLE_EQ(engine.lastPrices.at("b2"), 98.2);
}

}  // namespace
}  // namespace bttest
