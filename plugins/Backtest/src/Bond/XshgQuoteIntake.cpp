// The exchange bond stream: single offers and single trades read row by row into per-symbol
// books, whose records reach the XBond simulator engine once per timestamp group and the strategy
// after it; trades become transaction messages.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Exceptions.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

const std::vector<std::string> bondTransactionKeys{"symbol",     "timestamp",  "symbolName",
                                                   "tradeTime",  "tradeClean", "tradeAccruedInterest",
                                                   "tradeDirty", "yield",      "tradeVolume",
                                                   "tradeValue", "tradeType"};
const std::vector<DATA_TYPE> bondTransactionTypes{DT_STRING, DT_TIMESTAMP, DT_STRING, DT_TIMESTAMP,
                                                  DT_DOUBLE, DT_DOUBLE,    DT_DOUBLE, DT_DOUBLE,
                                                  DT_INT,    DT_DOUBLE,    DT_INT};

namespace {

constexpr int QUOTE_ROW = 0;
constexpr int TRADE_ROW = 1;

void assignText(std::string& target, const HalcyraString* text) {
    if (text == nullptr) {
        target.clear();
    } else {
        target.assign(text->data(), text->size());
    }
}

BondCFFEXOfferDetail offerOf(const HalcyraString* party, long long time, long long qty, double clean, double dirty,
                             double yield, double accrued, int id) {
    BondCFFEXOfferDetail offer;
    assignText(offer.party, party);
    offer.time = time;
    offer.qty = qty;
    offer.clean = clean;
    offer.dirty = dirty;
    offer.yield = yield;
    offer.accrued = accrued;
    offer.id = id;
    return offer;
}

}  // namespace

void BondBacktestEngine::checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) {
    // An interbank quote row names the channel its book is kept in.
    if (profile.quotation.isSnapshot() && config.bondType != XSHG && table->contain("symbolSource")) {
        MatchingEnginePlugin::checkBondSources(table->getColumn("symbolSource"), colMap.symbolColumn, true, PREFIX);
    }
    if (!table->contain("msgType")) return;
    int kind = 0;
    const INDEX row = firstRowNotAllowed(table->getColumn("msgType"), colMap.symbolColumn,
                                         [](int k) { return k == QUOTE_ROW || k == TRADE_ROW; }, kind);
    if (row < 0) return;
    throw RuntimeException(PREFIX + "Invalid msgType " + std::to_string(kind) + ". At row " + std::to_string(row) +
                           " (" + symbolAt(colMap.symbolColumn, row) + "): a row is a quote (0) or a trade (1).");
}

bool BondBacktestEngine::pricesBenchmark(const TableSP& table, INDEX row) const {
    // The exchange stream's trade rows, the bars' clean price, the last trade of an interbank quote.
    if (table->contain("msgType")) {
        return table->getColumn("msgType")->getInt(row) == TRADE_ROW && table->contain("tradeClean") &&
               isQuotedPrice(table->getColumn("tradeClean")->getDouble(row));
    }
    if (table->contain("tradeClean")) return isQuotedPrice(table->getColumn("tradeClean")->getDouble(row));
    if (!table->contain("tradePrice")) return true;
    // As the valuation reads an interbank row: no trades when the first is empty, else its last priced one.
    const ConstantSP trades = table->getColumn("tradePrice")->get(row);
    if (trades->size() == 0 || trades->isNull(0)) return false;
    for (INDEX t = 0; t < trades->size(); ++t)
        if (isQuotedPrice(trades->getDouble(t))) return true;
    return false;
}

void BondBacktestEngine::parseCffexSnapshotRows(int first, int end) {
    const BondQuotationCache& c = source.bondCache;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        assignText(symbol, c.symbol[r]);
        if (!universe.empty() && universe.count(symbol) == 0) continue;
        const int kind = c.msgType[r];
        if (kind == QUOTE_ROW) {
            cffexHandler.openQuoteTime(c.timestamp[r]);
            BondCFFEXOfferQuotationCache& cache = cffexHandler.cacheOf(symbol);
            if (c.askId[r] != INT_MIN) {
                cffexHandler.addAsk(cache, offerOf(c.askParty[r], c.askTime[r], c.askQty[r], c.askClean[r],
                                                   c.askDirty[r], c.askYield[r], c.accruedInterest[r], c.askId[r]));
            }
            if (c.bidId[r] != INT_MIN) {
                cffexHandler.addBid(cache, offerOf(c.bidParty[r], c.bidTime[r], c.bidQty[r], c.bidClean[r],
                                                   c.bidDirty[r], c.bidYield[r], c.accruedInterest[r], c.bidId[r]));
            }
        } else if (kind == TRADE_ROW) {
            const int batchRow = source.chunkStart + r;
            selectedRows->appendInt(&batchRow, 1);
            if (config.jit) {
                jitTransactions.appendCffexBondTransaction(source, symbol, r);
            } else {
                if (transactionMsgs.count == transactionMsgs.capacity) {
                    transactionMsgs.init(bondTransactionKeys, bondTransactionTypes);
                    transactionMsgs.expand();
                }
                transactionMsgs.appendBond(source, symbol, r);
            }
            const double clean = c.tradeClean[r];
            rememberTrade(symbol, clean, c.yield[r], c.tradeAccruedInterest[r], c.tradeDirty[r]);
            // The pending quote time closes first, so this trade joins the next record.
            cffexHandler.closeForTrade();
            cffexHandler.addTrade(symbol, clean, c.tradeVolume[r] == INT_MIN ? 0 : c.tradeVolume[r], c.yield[r]);
        } else {
            throw RuntimeException(PREFIX + "Invalid msgType " + std::to_string(kind));
        }
    }
}

void BondBacktestEngine::insertCffexTotals(size_t& next, long long upTo) {
    if (!cffexHandler.snapshotReady || isMatchingMode3) return;
    const std::vector<BondCFFEXTotalQuotation*>& totals = cffexHandler.sortedTotals();
    MatchingEnginePlugin::RecordEntry& entry = recordEntry();
    for (; next < totals.size() && totals[next]->record.timestamp <= upTo; ++next) {
        BondCFFEXTotalQuotation& total = *totals[next];
        noteQuotedCeiling(total);
        entry.insertRecord(total.symbol, total.record, MatchingEnginePlugin::SOURCE_CFFEX_BOND);
    }
}

void BondBacktestEngine::updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                                 bool parseOnly) {
    if (config.bondType != XSHG) {
        AccountEngine::updateSnapshotQuotation(heap, cursor, end, time, closeBar, parseOnly);
        return;
    }
    prepareUpdateQuotation(cursor, end, source.chunkStart, source.chunkEnd);
    if (updateQuotationHelper(heap, cursor, end, parseOnly)) return;
    // Once per group, after its last chunk: a group read in two chunks reaches the simulator once,
    // each closed record as it is handed on.
    bool snapshotTailUsed = false;
    bool barTailUsed = false;
    QuotationGroup group = handleSnapshotHelper(cursor, end, closeBar, snapshotTailUsed, barTailUsed);
    handleCFFEXSnapshot(heap);
    // The transaction indicators read the group's trade rows alone, one row per onTransaction call:
    // the quote rows of its time (and of a group held back from the last table) are left out.
    TableSP trades = group.message;
    if (!trades.isNull() && indicatorInfo.record(IndicatorKind::transaction).active()) {
        trades = rowsWhereIntColumnIsView(trades, "msgType", TRADE_ROW);
    }
    handleTransaction(heap, trades);
    clearQuotationTail(quotationTail.snapshotTail->size() > 0, barTailUsed);
    cursor = end;
}

void BondBacktestEngine::updateCffexQuotation(const std::string& symbol, const BondCFFEXSnapshotOriginInfo& origin) {
    BondLastestInfos& info = getLastestInfo(symbol, false);
    if (info.traded) return;
    // Each side at its best clean price, with the yield, dirty price and accrued interest quoted there.
    const QuotedSide bid = quotedSide(origin.bidClean, origin.bidDirty, origin.bidYield, origin.bidAccrued);
    const QuotedSide ask = quotedSide(origin.askClean, origin.askDirty, origin.askYield, origin.askAccrued);
    const double estimate = calculateApproximateValue(bid.clean, ask.clean);
    updateQuotedEstimate(symbol, estimate);
    // A book with no side priced values nothing: the last valuation stays whole, its accrued interest too.
    if (estimate <= 0) return;
    info.yield = percentToFraction(middleOfGiven(bid.yield, ask.yield));
    const FullPrice full = fullPriceOfSides(bid, ask);
    info.fullPrice = full.full;
    info.accruedInterest = full.accrued;
}

}  // namespace BacktestPlugin
}  // namespace hcx
