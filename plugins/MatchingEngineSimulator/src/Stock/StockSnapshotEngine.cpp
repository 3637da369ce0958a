/*
 * Turns a table of snapshot rows into one scaled record per row and hands each record to its
 * symbol's handler. handleQuote holds the engine lock for the whole message, binds the column
 * iterators, then decodes, completes and delivers one row before it touches the next. The
 * iterators and the type flags are members shared by these steps, so bindColumns comes first,
 * decodeRow moves to a row and placeLimits reads that same row. insertMsg skips the decoding and
 * passes a finished record straight on.
 */
#include "Stock/StockSnapshotEngine.h"

#include "mes/SimulatorLog.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::HqSnapshotInfo;

namespace {

// Prices are held in thousandths: 10.25 becomes 10250.
long long scaledPrice(double price) { return MESUtil::toScaledPrice(price, 1000); }

// One side's levels of the current row; levels beyond the record's fifty are dropped, never
// written past.
int copyLevels(const char* side, const MESUtil::HCXArrayVectorIter<double>& prices,
               const MESUtil::HCXArrayVectorIter<long long>& qtys, long long* outPrices, long long* outQtys) {
    int dropped = 0;
    // With 60 levels in a row and room for 50, the first 50 are written and dropped becomes 10.
    const int levels =
        MESUtil::copyLevels(prices, qtys, ExtraType::SNAPSHOT_LEVELS, scaledPrice, outPrices, outQtys, dropped);
    if (dropped > 0)
        mesLog<severity_type::info>("StockSnapshotEngine drops " + std::to_string(dropped) + " " + side +
                                    " levels beyond ", std::to_string(ExtraType::SNAPSHOT_LEVELS));
    return levels;
}

}  // namespace

StockSnapshotEngine::StockSnapshotEngine(const std::string& name, const std::string& userName,
                                         const TableSP& schemaTable, const EngineArgument& argument,
                                         const ExtraType::MESExtraConfig& extra)
    : StockEngineFrame("MATCHING_ENGINE_SNAP", name, userName, schemaTable, argument, extra, true) {}

void StockSnapshotEngine::bindColumns(const TableSP& table) {
    const SnapshotQuoteTableIndex& s = argument_.snapshotQuoteIndex;
    symbolIter_.setVector(table->getColumn(s.symbol));
    timestampIter_.setVector(table->getColumn(s.timestamp));
    totalBidQtyIter_.setVector(table->getColumn(s.totalBidQty));
    totalOfferQtyIter_.setVector(table->getColumn(s.totalOfferQty));
    lastPriceIter_.setVector(table->getColumn(s.lastPrice));
    upLimitPriceIter_.setVector(table->getColumn(s.upLimitPrice));
    downLimitPriceIter_.setVector(table->getColumn(s.downLimitPrice));
    // placeLimits passes these flags on, because a FLOAT limit carries its rounding into the
    // double: 12.34 reads back as about 12.34000015.
    upLimitFloat_ = table->getColumnType(s.upLimitPrice) == DT_FLOAT;
    downLimitFloat_ = table->getColumnType(s.downLimitPrice) == DT_FLOAT;
    bidPriceIter_.setVector(table->getColumn(s.bidPrice));
    offerPriceIter_.setVector(table->getColumn(s.offerPrice));
    bidQtyIter_.setVector(table->getColumn(s.bidQty));
    offerQtyIter_.setVector(table->getColumn(s.offerQty));
    // Fixed per message, so that decodeRow steps the trade iterators only when they were bound to
    // this table.
    readsTrades_ = argument_.config.matchingMode == 2;
    if (readsTrades_) {
        tradePriceIter_.setVector(table->getColumn(s.tradePrice));
        tradeQtyIter_.setVector(table->getColumn(s.tradeQty));
    }
}

// Call exactly once per row after bindColumns. It steps every bound iterator except symbolIter_,
// which handleQuote steps; a missed or extra call would pair a symbol with another row's values.
// The record's limits still hold the previous row's values on return.
void StockSnapshotEngine::decodeRow(HqSnapshotInfo& record) {
    for (auto* column : {&timestampIter_, &totalBidQtyIter_, &totalOfferQtyIter_}) column->next();
    for (auto* column : {&lastPriceIter_, &upLimitPriceIter_, &downLimitPriceIter_}) column->next();
    for (auto* column : {&bidPriceIter_, &offerPriceIter_}) column->next();
    for (auto* column : {&bidQtyIter_, &offerQtyIter_}) column->next();
    if (readsTrades_) {
        tradePriceIter_.next();
        tradeQtyIter_.next();
    }
    record.timestamp = timestampIter_.value();
    record.totalBidQty = totalBidQtyIter_.value();
    record.totalOfferQty = totalOfferQtyIter_.value();
    // Null prices are "no price" (0); the limits wait for the row's symbol (placeLimits).
    record.lastPrice = scaledPrice(lastPriceIter_.value());
    // Both sides are checked before any level is copied.
    if (bidPriceIter_.rowSize() != bidQtyIter_.rowSize())
        throw RuntimeException("the size of bid price and bid qty must be equal");
    if (offerPriceIter_.rowSize() != offerQtyIter_.rowSize())
        throw RuntimeException("the size of offer price and offer qty must be equal");
    record.bidLevels = copyLevels("bid", bidPriceIter_, bidQtyIter_, record.bidPrice, record.bidQty);
    record.offerLevels = copyLevels("offer", offerPriceIter_, offerQtyIter_, record.offerPrice, record.offerQty);
    if (!readsTrades_) return;
    const int trades = tradePriceIter_.rowSize();
    // The loop below reads both arrays up to the same count, so unequal lengths must stop here.
    if (trades != tradeQtyIter_.rowSize()) throw RuntimeException("the size of trade price and trade qty must be equal");
    // The handler took the previous row's lists; they are rebuilt for every row. A trade without
    // a price is left out: as price 0 it would pass through every resting buy.
    std::vector<long long>& prices = record.tradeList.tradePrices;
    std::vector<long long>& qtys = record.tradeList.tradeQtys;
    prices.clear();
    qtys.clear();
    prices.reserve(trades);
    qtys.reserve(trades);
    const double* p = tradePriceIter_.rowData();
    const long long* q = tradeQtyIter_.rowData();
    for (int i = 0; i < trades; ++i) {
        const long long price = scaledPrice(p[i]);
        // Price and quantity are skipped together, so an index means the same trade in both lists:
        // prices 10.01, null, 10.02 with quantities 100, 200, 300 give 10010, 10020 and 100, 300.
        // Negative values pass here and are removed by the handler's dropUnusableValues.
        if (price == 0) continue;
        prices.push_back(price);
        qtys.push_back(q[i]);
    }
}

void StockSnapshotEngine::placeLimits(HqSnapshotInfo& record, long long grid) const {
    // Null limits are "no limit" (0).
    const double scale = TradingRules::stockGridScale(grid);
    record.upLimitPrice = TradingRules::quoteLimitUnits(upLimitPriceIter_.value(), scale, 1000, true, upLimitFloat_);
    record.downLimitPrice = TradingRules::quoteLimitUnits(downLimitPriceIter_.value(), scale, 1000, false, downLimitFloat_);
}

void StockSnapshotEngine::insertMsg(const std::string& symbol, HqSnapshotInfo& record) {
    // Held for the call: a table callback may drop the engine meanwhile.
    std::shared_ptr<StockSnapshotHandler> handler = handlerFor(symbol);
    // Only mutualTrigger mode reaches the other handlers: a lone record needs no set of them.
    if (!extraConfig_.mutualTrigger) {
        // The handler edits the record in place and may take its trade lists, so the caller must
        // refill it before using it again.
        handler->insertQuote(record);
        return;
    }
    MessageHandlers handlers(*this);
    deliverQuote(*handler, record, handlers);
}

// Rows take effect one by one: if row 3 has unequal bid sizes, the exception leaves rows 0 to 2
// delivered and the later rows unread.
void StockSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = getStockTableForSnapshot(msg, argument_);
    const ConstantSP symbols = table->getColumn(argument_.snapshotQuoteIndex.symbol);
    // The whole symbol column is checked before the first row is delivered, unlike the level
    // sizes, which are checked row by row.
    checkSymbolCodes(symbols, quoteSymbolError());
    const INDEX rows = symbols->size();
    if (rows == 0) return;
    bindColumns(table);
    // One record serves all rows, so a field that decodeRow or placeLimits did not set would carry
    // over from the row before.
    HqSnapshotInfo record;
    MessageHandlers handlers(*this);
    // A SYMBOL column's rows share their pool's texts; any other column's rows hold their own.
    const bool pooled = symbols->getType() == DT_SYMBOL;
    for (INDEX row = 0; row < rows; ++row) {
        symbolIter_.next();
        decodeRow(record);
        const HalcyraString* symbol = symbolIter_.value();
        // A null symbol pointer becomes an empty view instead of being dereferenced.
        const std::string_view text = symbol ? symbol->view() : std::string_view();
        StockSnapshotHandler& handler = pooled ? handlers.find(text) : handlers.findCell(text);
        // Has to follow the handler lookup, since the price grid belongs to the symbol, and
        // precede delivery, since the handler reads the limits from the record.
        placeLimits(record, handler.priceGrid);
        deliverQuote(handler, record, handlers);
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
