// Aggregation of the exchange bond stream into one quote record per symbol.
#include "backtest/XshgQuoteBook.h"

#include <algorithm>
#include <climits>

namespace hcx {
namespace BacktestPlugin {

namespace {

// Offers and trades are first gathered per symbol in caches, and a closing moves everything
// gathered so far into records stamped with the current quote time. A later quote time, a trade
// arriving while a quote time is open, or an explicit closing of what is pending brings a closing
// about. Closed records wait in one pending list, which delivery reads in time order through
// sortedTotals and then empties with clearTotals. Caches and records are kept for reuse, so flags
// and counters, not their existence, tell which hold data.
constexpr int EXCHANGE_SETTLEMENT = 2;

// A null quantity is none.
long long quantityOf(long long qty) { return qty == LLONG_MIN ? 0 : qty; }

// Position i of every vector filled here is the same offer, so the pushes must stay together; an
// offer without a price takes its place too. The price is kept twice, as the simulator's level and
// as the quoted double. The caller passes one highest for both sides, so it ends as the maximum
// over bids and asks.
void appendLevels(const std::vector<BondCFFEXOfferDetail>& offers, MatchingEnginePlugin::BondQuoteSide& side,
                  std::vector<double>& clean, std::vector<double>& dirty, std::vector<double>& yield,
                  std::vector<double>& accrued, long long& highest) {
    for (const BondCFFEXOfferDetail& offer : offers) {
        const long long price = MatchingEnginePlugin::toPricedBondLevel(offer.clean);
        highest = std::max(highest, price);
        side.price.push_back(price);
        side.qty.push_back(quantityOf(offer.qty));
        side.settlType.push_back(EXCHANGE_SETTLEMENT);
        side.party.push_back(offer.party);
        clean.push_back(offer.clean);
        dirty.push_back(offer.dirty);
        yield.push_back(offer.yield);
        accrued.push_back(offer.accrued);
    }
}

// A null, NaN or 0 clean price sorts last on either side: it is no price, and the levels after it
// in the record are not read.
bool hasPrice(double clean) { return clean == clean && clean > 0; }

}  // namespace

// Only a strictly later time closes the open one. Quotes at 1000, 1000 and 1003 give one closing
// with both rows of 1000 when 1003 arrives, and the 1003 row starts the next.
void BondCFFEXQuotationHandler::openQuoteTime(long long quoteTime) {
    if (active && time < quoteTime) {
        handleQuotation();
        snapshotReady = true;
    }
    // Set after the closing, because handleQuotation stamps its records with the old time.
    time = quoteTime;
    active = true;
}

// A new cache is not listed until an offer is added, so a quote row with neither side opens its
// time but adds no record.
BondCFFEXOfferQuotationCache& BondCFFEXQuotationHandler::cacheOf(const std::string& symbol) {
    auto it = offerCaches_.find(symbol);
    if (it == offerCaches_.end()) {
        it = offerCaches_.emplace(symbol, BondCFFEXOfferQuotationCache()).first;
        // The map's nodes do not move, so the key stays where it is.
        it->second.symbol = &it->first;
    }
    return it->second;
}

// The flag keeps each cache in the list once per closing, however many offers it gets;
// handleQuotation takes it back.
void BondCFFEXQuotationHandler::touch(BondCFFEXOfferQuotationCache& cache) {
    if (cache.listed) return;
    cache.listed = true;
    touchedCaches_.push_back(&cache);
}

void BondCFFEXQuotationHandler::addBid(BondCFFEXOfferQuotationCache& cache, BondCFFEXOfferDetail&& offer) {
    cache.bids.push_back(std::move(offer));
    touch(cache);
}

void BondCFFEXQuotationHandler::addAsk(BondCFFEXOfferQuotationCache& cache, BondCFFEXOfferDetail&& offer) {
    cache.asks.push_back(std::move(offer));
    touch(cache);
}

// With a quote at 1000 followed by two trades, the first trade closes 1000 and the second finds
// nothing open. Both then wait in pendingTrades_ for the next closing.
void BondCFFEXQuotationHandler::closeForTrade() {
    if (!active) return;
    handleQuotation();
    active = false;
    snapshotReady = true;
}

// Unlike closeForTrade this also closes when no quote time is open but trades are waiting; they
// are stamped with the last quote time. False means there was nothing to close.
bool BondCFFEXQuotationHandler::closePending() {
    if (!active && touchedCaches_.empty() && touchedTrades_.empty()) return false;
    handleQuotation();
    active = false;
    snapshotReady = true;
    return true;
}

// Trades gather in arrival order and reach a record only at the next closing. A null quantity
// counts as 0, but the trade itself is kept.
void BondCFFEXQuotationHandler::addTrade(const std::string& symbol, double clean, long long qty, double yield) {
    auto it = pendingTrades_.find(symbol);
    if (it == pendingTrades_.end()) {
        it = pendingTrades_.emplace(symbol, BondCFFEXPendingTrades()).first;
        it->second.symbol = &it->first;
    }
    BondCFFEXPendingTrades& pending = it->second;
    MatchingEnginePlugin::BondTradeInfo& trades = pending.trades;
    trades.tradePrice.push_back(MatchingEnginePlugin::toPricedBondLevel(clean));
    trades.tradeQty.push_back(quantityOf(qty));
    trades.tradeSettlType.push_back(EXCHANGE_SETTLEMENT);
    trades.tradeYield.push_back(yield);
    ++trades.tradeCount;
    pending.clean.push_back(clean);
    if (!pending.listed) {
        pending.listed = true;
        touchedTrades_.push_back(&pending);
    }
}

// Null means the symbol never had a record. After clearTotals the entry is still found, with used
// at 0.
const BondCFFEXSymbolRecords* BondCFFEXQuotationHandler::findRecords(const std::string& symbol) const {
    auto it = totals_.find(symbol);
    return it == totals_.end() ? nullptr : &it->second;
}

BondCFFEXTotalQuotation& BondCFFEXQuotationHandler::totalOf(const std::string& symbol) {
    auto it = totals_.find(symbol);
    if (it == totals_.end()) it = totals_.emplace(symbol, BondCFFEXSymbolRecords()).first;
    BondCFFEXSymbolRecords& records = it->second;
    // One book per closing: offers and trades of one closing share it, a later closing never adds
    // to a book still waiting for delivery (it would carry an older time's levels at the later
    // time). A record of trades alone takes the next closing's: a trade joins the next book.
    if (records.used > 0) {
        BondCFFEXTotalQuotation& last = records.records[records.used - 1];
        // If closing 5 left a record of trades alone, closing 6 adds its offers there and
        // renumbers it to 6. Closing 7 then finds levels in it and gets a new record, so one
        // record never mixes the levels of two closings.
        if (last.closing == closing_ || (last.record.bid.price.empty() && last.record.offer.price.empty())) {
            last.closing = closing_;
            return last;
        }
    }
    // Slots past used are left from earlier steps and were emptied by clearTotals. A slot stays
    // with its symbol, so symbol and owner are set only once.
    if (records.used == records.records.size()) {
        BondCFFEXTotalQuotation& added = records.records.emplace_back();
        added.symbol = symbol;
        added.owner = &records;
    }
    BondCFFEXTotalQuotation& total = records.records[records.used++];
    total.closing = closing_;
    total.pending = true;
    pendingTotals_.push_back(&total);
    totalsSorted_ = false;
    return total;
}

void BondCFFEXQuotationHandler::handleQuotation() {
    // Raised before any record is asked for, so this run's offers and trades share a number that
    // no waiting record has.
    ++closing_;
    for (BondCFFEXOfferQuotationCache* cache : touchedCaches_) {
        cache->listed = false;
        // Stable, so offers of one price keep their arrival order.
        std::stable_sort(cache->bids.begin(), cache->bids.end(), [](const auto& a, const auto& b) {
            if (hasPrice(a.clean) != hasPrice(b.clean)) return hasPrice(a.clean);
            return a.clean > b.clean;
        });
        // Asks of 0, 101.2 and 101 become 101, 101.2, 0; by price alone the 0 would lead as the
        // best ask.
        std::stable_sort(cache->asks.begin(), cache->asks.end(), [](const auto& a, const auto& b) {
            if (hasPrice(a.clean) != hasPrice(b.clean)) return hasPrice(a.clean);
            return a.clean < b.clean;
        });
        if (cache->bids.empty() && cache->asks.empty()) continue;
        BondCFFEXTotalQuotation& total = totalOf(*cache->symbol);
        total.record.timestamp = time;
        BondCFFEXSnapshotOriginInfo& origin = total.origin;
        appendLevels(cache->bids, total.record.bid, origin.bidClean, origin.bidDirty, origin.bidYield,
                     origin.bidAccrued, total.highestLevelPrice);
        appendLevels(cache->asks, total.record.offer, origin.askClean, origin.askDirty, origin.askYield,
                     origin.askAccrued, total.highestLevelPrice);
        cache->bids.clear();
        cache->asks.clear();
    }
    touchedCaches_.clear();
    // Trades follow the offers, so totalOf returns the record the symbol's offers just opened
    // under this closing number.
    for (BondCFFEXPendingTrades* pending : touchedTrades_) {
        pending->listed = false;
        if (pending->trades.tradeCount == 0) continue;
        BondCFFEXTotalQuotation& total = totalOf(*pending->symbol);
        // A record of trades only is stamped with the quote time it closes, as one with offers is.
        total.record.timestamp = time;
        MatchingEnginePlugin::BondTradeInfo& trades = total.record.trades;
        const MatchingEnginePlugin::BondTradeInfo& added = pending->trades;
        // Appended, not assigned: a record taken over from an earlier closing already holds older
        // trades, which stay in front.
        trades.tradePrice.insert(trades.tradePrice.end(), added.tradePrice.begin(), added.tradePrice.end());
        trades.tradeQty.insert(trades.tradeQty.end(), added.tradeQty.begin(), added.tradeQty.end());
        trades.tradeSettlType.insert(trades.tradeSettlType.end(), added.tradeSettlType.begin(),
                                     added.tradeSettlType.end());
        trades.tradeYield.insert(trades.tradeYield.end(), added.tradeYield.begin(), added.tradeYield.end());
        trades.tradeCount += added.tradeCount;
        trades.tradeCursor = 0;
        total.origin.tradeClean.insert(total.origin.tradeClean.end(), pending->clean.begin(), pending->clean.end());
        // The entry and its symbol pointer stay in the map for the next trade; only the contents
        // go, or the next closing would add these trades again.
        pending->trades.tradePrice.clear();
        pending->trades.tradeQty.clear();
        pending->trades.tradeSettlType.clear();
        pending->trades.tradeYield.clear();
        pending->trades.tradeCount = 0;
        pending->clean.clear();
    }
    touchedTrades_.clear();
}

// Records of A at 1003, B at 1000 and A at 1000 come out as A 1000, B 1000, A 1003. The reference
// is to the live list, so it is empty once clearTotals has run.
const std::vector<BondCFFEXTotalQuotation*>& BondCFFEXQuotationHandler::sortedTotals() {
    if (!totalsSorted_) {
        // In time order first: books closed in one step may carry different times, and the
        // strategy's clock must not go back from one to the next. Stable: one symbol's records of
        // one time keep their closing order.
        std::stable_sort(pendingTotals_.begin(), pendingTotals_.end(),
                  [](const BondCFFEXTotalQuotation* a, const BondCFFEXTotalQuotation* b) {
                      const long long x = a->record.timestamp, y = b->record.timestamp;
                      return x != y ? x < y : a->symbol < b->symbol;
                  });
        totalsSorted_ = true;
    }
    return pendingTotals_;
}

// To be called once the step's records are delivered, since it empties them in place. The vectors
// are cleared one by one so that the slots can be filled again.
void BondCFFEXQuotationHandler::clearTotals() {
    for (BondCFFEXTotalQuotation* total : pendingTotals_) {
        total->pending = false;
        total->owner->used = 0;
        // appendLevels only ever raises this, so a reused slot would otherwise keep the maximum of
        // an earlier book.
        total->highestLevelPrice = 0;
        MatchingEnginePlugin::XBondSnapshotExtraInfo& record = total->record;
        for (MatchingEnginePlugin::BondQuoteSide* side : {&record.bid, &record.offer}) {
            side->price.clear();
            side->qty.clear();
            side->settlType.clear();
            side->party.clear();
        }
        record.trades.tradePrice.clear();
        record.trades.tradeQty.clear();
        record.trades.tradeSettlType.clear();
        record.trades.tradeYield.clear();
        record.trades.tradeCount = 0;
        record.trades.tradeCursor = 0;
        BondCFFEXSnapshotOriginInfo& origin = total->origin;
        for (std::vector<double>* values : {&origin.bidClean, &origin.bidDirty, &origin.bidYield, &origin.bidAccrued,
                                            &origin.askClean, &origin.askDirty, &origin.askYield, &origin.askAccrued,
                                            &origin.tradeClean}) {
            values->clear();
        }
    }
    pendingTotals_.clear();
    totalsSorted_ = true;
}

}  // namespace BacktestPlugin
}  // namespace hcx
