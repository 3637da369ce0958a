// One CFETS bond snapshot row of the bond quotation source's current chunk, as the simulator's bond
// quote record: levels and trades scaled to integers of 1/100000, levels of no price (null or 0) left
// out, trades of no price kept as empty ones, and the quote channel its symbol source names.
#include "backtest/engine/CfetsQuote.h"

#include <cstring>
#include <string>

#include "hcx/Exceptions.h"
#include "mes/QuoteChecks.h"
#include "mes/XBondRecords.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int MAX_LEVELS = 1024;

long long quantityOrZero(long long qty) { return qty == LLONG_MIN ? 0 : qty; }

// [begin, end) of row `row` in a flat value array: the previous row's end, or for the chunk's
// first row the end of the previous chunk.
struct Slice {
    int begin;
    int end;
    int size() const { return end - begin; }
};

Slice sliceOf(const ChunkArray<int>& ends, int row, int chunkBegin) {
    return {row == 0 ? chunkBegin : ends[row - 1], ends[row]};
}

// Array columns of one row whose value counts disagree would read past a column's values.
void checkSlice(const VectorSP& values, Slice s) {
    if (s.begin < 0 || s.end < s.begin || s.end > values->size()) {
        throw RuntimeException("the array columns of a CFETS quotation row must have matching lengths.");
    }
}

void readDoubles(const VectorSP& values, Slice s, std::vector<double>& target) {
    checkSlice(values, s);
    target.resize(static_cast<size_t>(s.size()));
    if (s.size() == 0) return;
    const double* p = values->getDoubleConst(s.begin, s.size(), target.data());
    if (p != target.data()) std::memcpy(target.data(), p, sizeof(double) * s.size());
}

void readLongs(const VectorSP& values, Slice s, std::vector<long long>& target) {
    checkSlice(values, s);
    target.resize(static_cast<size_t>(s.size()));
    if (s.size() == 0) return;
    const long long* p = values->getLongConst(s.begin, s.size(), target.data());
    if (p != target.data()) std::memcpy(target.data(), p, sizeof(long long) * s.size());
}

void readInts(const VectorSP& values, Slice s, std::vector<int>& target) {
    checkSlice(values, s);
    target.resize(static_cast<size_t>(s.size()));
    if (s.size() == 0) return;
    const int* p = values->getIntConst(s.begin, s.size(), target.data());
    if (p != target.data()) std::memcpy(target.data(), p, sizeof(int) * s.size());
}

// Answers the highest scaled price of the side, at least `highest`. A level of no price (empty or 0)
// is left out: nothing fills against it, and the simulator would read no level after it.
long long fillSide(MatchingEnginePlugin::BondQuoteSide& side, const std::vector<double>& prices,
                   const std::vector<long long>& qtys, const std::vector<int>& settlTypes, bool withParties,
                   long long highest) {
    const size_t n = prices.size();
    side.price.resize(n);
    side.qty.resize(n);
    side.settlType.resize(n);
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const long long price = MatchingEnginePlugin::toPricedBondLevel(prices[i]);
        if (!MatchingEnginePlugin::isBondLevel(price)) continue;
        side.price[kept] = price;
        highest = price > highest ? price : highest;
        side.qty[kept] = quantityOrZero(qtys[i]);
        side.settlType[kept] = settlTypes[i];
        ++kept;
    }
    side.price.resize(kept);
    side.qty.resize(kept);
    side.settlType.resize(kept);
    if (withParties) side.party.resize(kept);
    return highest;
}

}  // namespace

int parseCfetsSnapshotMatchingEngine(const MatchingEnginePlugin::RecordEntry* engine,
                                     BondQuotationSource& source, MatchingEnginePlugin::XBondSnapshotExtraInfo& quote,
                                     CfetsVecBuffer& scratch, int row) {
    const BondQuotationCache& c = source.bondCache;
    const Slice bidPrices = sliceOf(c.bidPriceEnds, row, c.prevBidEnd);
    const Slice bidQtys = sliceOf(c.bidQtyEnds, row, c.prevBidEnd);
    const Slice bidSettl = sliceOf(c.bidSettlTypeEnds, row, c.prevBidEnd);
    const Slice offerPrices = sliceOf(c.askPriceEnds, row, c.prevAskEnd);
    const Slice offerQtys = sliceOf(c.askQtyEnds, row, c.prevAskEnd);
    const Slice offerSettl = sliceOf(c.askSettlTypeEnds, row, c.prevAskEnd);
    if (bidPrices.size() != bidQtys.size()) throw RuntimeException("the number of bidPrice and bidQty must be equal. ");
    if (offerPrices.size() != offerQtys.size()) {
        throw RuntimeException("the number of askPrice and askQty must be equal. ");
    }
    if (bidPrices.size() != bidSettl.size()) {
        throw RuntimeException("the number of bidPrice and bidSettlType must be equal. ");
    }
    if (offerPrices.size() != offerSettl.size()) {
        throw RuntimeException("the number of askPrice and askSettlType must be equal. ");
    }
    if (bidPrices.size() > MAX_LEVELS || offerPrices.size() > MAX_LEVELS) {
        throw RuntimeException(MatchingEnginePlugin::levelLimitText(MAX_LEVELS));
    }
    const int symbolSourceRow = row;
    const HalcyraString* sourceText = c.symbolSource[symbolSourceRow];
    const std::string symbolSource = sourceText == nullptr ? "" : std::string(sourceText->data(), sourceText->size());
    int kind;
    if (symbolSource == "X_BOND") {
        kind = 1;
    } else if (symbolSource == "ESP") {
        kind = 2;
    } else if (symbolSource == "CFFEX_BOND") {
        kind = 3;
    } else {
        throw RuntimeException("symbolSource must be X_BOND, ESP or CFFEX_BOND");
    }

    quote.timestamp = c.timestamp[row];
    const bool parties = engine != nullptr && engine->keepsQuoteParties();
    readDoubles(c.bidPriceValues, bidPrices, scratch.bidPrice);
    readLongs(c.bidQtyValues, bidQtys, scratch.bidQty);
    readInts(c.bidSettlTypeValues, bidSettl, scratch.bidSettlType);
    readDoubles(c.askPriceValues, offerPrices, scratch.offerPrice);
    readLongs(c.askQtyValues, offerQtys, scratch.offerQty);
    readInts(c.askSettlTypeValues, offerSettl, scratch.offerSettlType);
    // Read here, as the levels are scaled: the bond engine keeps it as the quote's ceiling.
    const long long highestBid = fillSide(quote.bid, scratch.bidPrice, scratch.bidQty, scratch.bidSettlType, parties, 0);
    scratch.highestLevelPrice =
        fillSide(quote.offer, scratch.offerPrice, scratch.offerQty, scratch.offerSettlType, parties, highestBid);

    // The trade entries follow the trade prices; a row whose first trade price is null has none.
    const Slice trades = sliceOf(c.tradePriceEnds, row, c.prevTradeEnd);
    readDoubles(c.tradePriceValues, trades, scratch.tradePrice);
    readLongs(c.tradeQtyValues, trades, scratch.tradeQty);
    readInts(c.settlTypeValues, trades, scratch.tradeSettlType);
    readDoubles(c.yieldValues, trades, scratch.tradeYield);
    const bool none = trades.size() == 0 || scratch.tradePrice[0] == NULL_DOUBLE;
    const size_t count = none ? 0 : static_cast<size_t>(trades.size());
    MatchingEnginePlugin::BondTradeInfo& t = quote.trades;
    t.tradeCount = static_cast<long long>(count);
    t.tradeCursor = 0;
    t.tradePrice.resize(count);
    t.tradeQty.resize(count);
    t.tradeSettlType.resize(count);
    t.tradeYield.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const double price = scratch.tradePrice[i];
        t.tradePrice[i] = MatchingEnginePlugin::toPricedBondLevel(price);
        t.tradeQty[i] = quantityOrZero(scratch.tradeQty[i]);
        t.tradeSettlType[i] = scratch.tradeSettlType[i];
        t.tradeYield[i] = scratch.tradeYield[i];
        // The bond engine reads the trade prices as given.
        scratch.tradePrice[i] = price == NULL_DOUBLE ? 0 : price;
    }
    scratch.tradePrice.resize(count);
    return kind;
}

}  // namespace BacktestPlugin
}  // namespace hcx
