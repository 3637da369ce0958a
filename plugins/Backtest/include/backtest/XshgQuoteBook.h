// The exchange bond stream's books: single offers and single trades collected per symbol until a
// quote time closes, then sorted into one quote record per symbol and closing (its levels, the trades since the
// last record) that the XBond simulator engine and the strategy's snapshot message take.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "mes/XBondRecords.h"

namespace hcx {
namespace BacktestPlugin {

// One offer of a quote row's side.
struct BondCFFEXOfferDetail {
    std::string party;
    long long time = 0;
    long long qty = 0;
    double clean = 0;
    double dirty = 0;
    double yield = 0;
    double accrued = 0;  // the accrued interest of the offer's row
    int id = 0;
};

// The pending offers of one symbol, in arrival order until sorted.
struct BondCFFEXOfferQuotationCache {
    std::vector<BondCFFEXOfferDetail> bids, asks;
    const std::string* symbol = nullptr;  // the map's key
    bool listed = false;                  // on the handler's list of caches with pending offers
};

// The trades of one symbol since its last record: scaled for the record, clean prices as given.
struct BondCFFEXPendingTrades {
    MatchingEnginePlugin::BondTradeInfo trades;
    std::vector<double> clean;
    const std::string* symbol = nullptr;
    bool listed = false;
};

// The unscaled values of a record, level by level, that the strategy's message shows.
struct BondCFFEXSnapshotOriginInfo {
    std::vector<double> bidClean, bidDirty, bidYield, bidAccrued, askClean, askDirty, askYield, askAccrued, tradeClean;
};

struct BondCFFEXSymbolRecords;

// A symbol's record of one closing: its offers and trades (and the trades of a record of trades
// alone it took over), never another closing's offers.
struct BondCFFEXTotalQuotation {
    std::string symbol;
    MatchingEnginePlugin::XBondSnapshotExtraInfo record;
    BondCFFEXSnapshotOriginInfo origin;
    bool pending = false;  // holds levels or trades not yet delivered
    // The highest scaled price among the record's levels (0 when it has none), kept as they are added.
    long long highestLevelPrice = 0;
    long long closing = -1;                  // the closing that filled it
    BondCFFEXSymbolRecords* owner = nullptr;  // the symbol's records
};

// A symbol's records waiting for one delivery, in closing order; their buffers are reused.
struct BondCFFEXSymbolRecords {
    std::deque<BondCFFEXTotalQuotation> records;
    size_t used = 0;
    // The highest price of the latest record given to the simulator; none before the first.
    double quotedCeiling = 0;
    bool quoted = false;
};

class BondCFFEXQuotationHandler {
public:
    // A quote row of `time`: a later time than the pending one closes it first.
    void openQuoteTime(long long time);
    // The symbol's offer cache, made on first use.
    BondCFFEXOfferQuotationCache& cacheOf(const std::string& symbol);
    void addBid(BondCFFEXOfferQuotationCache& cache, BondCFFEXOfferDetail&& offer);
    void addAsk(BondCFFEXOfferQuotationCache& cache, BondCFFEXOfferDetail&& offer);
    // A trade row: the pending quote time closes first, so the trade joins the next record.
    void closeForTrade();
    void addTrade(const std::string& symbol, double clean, long long qty, double yield);
    // The day or the data ends: the pending quote time, and the trades since the last record, are
    // closed as a later quote time would close them. False when nothing was pending.
    bool closePending();
    // Sorts each symbol's pending offers (bids best first, then asks best first) onto a record of
    // this closing, and moves its pending trades there: a book still waiting for delivery keeps its
    // own time's levels, the next closing gets a record of its own (a record of trades alone takes it).
    void handleQuotation();
    // The records with something to deliver, in time order, then ascending symbol, then closing order.
    const std::vector<BondCFFEXTotalQuotation*>& sortedTotals();
    // Empties the delivered records (their buffers stay).
    void clearTotals();
    bool hasTotals() const { return !pendingTotals_.empty(); }
    bool hasOfferCaches() const { return !offerCaches_.empty(); }
    // The symbol's records; null when it never had one.
    const BondCFFEXSymbolRecords* findRecords(const std::string& symbol) const;

    bool active = false;
    bool snapshotReady = false;
    long long time = 0;

private:
    void touch(BondCFFEXOfferQuotationCache& cache);
    BondCFFEXTotalQuotation& totalOf(const std::string& symbol);

    // Entries stay for the engine's life; only their lists are emptied.
    std::unordered_map<std::string, BondCFFEXOfferQuotationCache> offerCaches_;
    std::unordered_map<std::string, BondCFFEXPendingTrades> pendingTrades_;
    std::unordered_map<std::string, BondCFFEXSymbolRecords> totals_;
    // Only the symbols touched since the last aggregation or delivery are walked.
    std::vector<BondCFFEXOfferQuotationCache*> touchedCaches_;
    std::vector<BondCFFEXPendingTrades*> touchedTrades_;
    std::vector<BondCFFEXTotalQuotation*> pendingTotals_;
    bool totalsSorted_ = true;
    long long closing_ = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
