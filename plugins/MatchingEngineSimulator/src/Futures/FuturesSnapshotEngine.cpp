/*
 * Turns tables of futures quotes and user orders into records and passes them to one handler per
 * symbol, which does the matching. A quote table is first checked as a whole, then walked row by
 * row through column iterators that are members of the engine, which is why decoding runs under
 * engineMutex_. Each row becomes a scaled integer snapshot and is matched at once, before the next
 * row is read. Order tables are checked and brought to fixed column types here, then read by
 * decodeUserOrders.
 */
#include "Futures/FuturesSnapshotEngine.h"
#include "mes/QuoteChecks.h"

#include <algorithm>

#include "hcx/simulator/SimulatorManager.h"
#include "mes/EngineCreation.h"
#include "mes/SimulatorLog.h"
#include "mes/UserOrderCodes.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// A column the quote table does not have reads as no value.
double optionalValue(MESUtil::HCXVectorIter<double>& column, bool present) { return present ? column.value() : 0.0; }

}  // namespace

FuturesSnapshotEngine::FuturesSnapshotEngine(const std::string& name, const std::string& userName,
                                             const TableSP& schemaTable, const EngineArgument& argument,
                                             const ExtraType::MESExtraConfig& extra)
    : FuturesEngineBase(name, userName, schemaTable, argument, extra) {
    // Done in the constructor, before makeHandler can give the address of this same config to a
    // handler.
    revertConfig(argument_.config);
}

std::shared_ptr<FuturesHandler> FuturesSnapshotEngine::makeHandler(const std::string& symbol) {
    // The handler receives the address of the engine's own config, not a copy, so a handler must
    // not be used after its engine is gone.
    auto handler = std::make_shared<FuturesSnapshotHandler>(symbol, argument_.exchange, &argument_.config,
                                                            argument_.outputTables, extraConfig_);
    // Snapshots are scaled by the engine and turned back into decimals by the handler, so both
    // need the same scale: at 1000, a price of 12.5 travels as 12500.
    handler->setPriceScale(priceScale_);
    return handler;
}

// Takes no lock and runs none of the checks of handleQuote, so the caller must keep other calls
// out and supply prices already multiplied by the scale.
void FuturesSnapshotEngine::insertMsg(const std::string& symbol, const ExtraType::FuturesSnapshotInfo& record) {
    // Declared outside the call so that shared ownership of the handler lasts until insertQuote
    // has returned.
    std::shared_ptr<FuturesHandler> keep;
    handlerAs<FuturesSnapshotHandler>(symbol, keep).insertQuote(record);
}

// Returns the number of levels written, which becomes the record's depth and tells the handler
// where to stop reading. Prices of 10, null and 9 give a depth of 1, so the 9 is not used.
int FuturesSnapshotEngine::copyLevels(const char* side, MESUtil::HCXArrayVectorIter<double>& prices,
                                      MESUtil::HCXArrayVectorIter<long long>& qtys, int64_t* outPrices,
                                      int64_t* outQtys) {
    int dropped = 0;
    // The record holds 50 levels a side; what lies beyond is dropped, never written past.
    const int depth = MESUtil::copyLevels(prices, qtys, ExtraType::kFuturesBookLevels,
                                          [this](double price) { return scaled(price); }, outPrices, outQtys, dropped);
    // Excess levels are only logged and the row is still matched: of 53 priced levels, 50 are kept
    // and 3 reported.
    if (dropped > 0)
        mesLog<severity_type::info>("FuturesSnapshotEngine drops " + std::to_string(dropped) + " " + side +
                                    " levels beyond ", std::to_string(ExtraType::kFuturesBookLevels));
    return depth;
}

// The table-wide checks come before the first row is delivered, so a table they refuse leaves the
// handlers' books and orders as they were.
void FuturesSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = quoteTableOf(msg);
    const FuturesSnapshotQuoteTableIndex& q = argument_.futuresSnapshotQuoteIndex;
    checkColumnsType(table, {q.symbol, q.timestamp, q.bidPrice, q.bidQty, q.offerPrice, q.offerQty},
                     {LITERAL, TEMPORAL, FLOATING, INTEGRAL, FLOATING, INTEGRAL},
                     {false, false, true, true, true, true}, -1);
    checkTimeKind(table, q.timestamp, true);
    // The result replaces the table, and later steps must read from it: the handler compares quote
    // times with order times in milliseconds.
    table = withMillisecondTimes(table, {q.timestamp});
    checkQuoteSymbols(table, q.symbol);
    checkQuoteTimes(table, q.symbol, q.timestamp);
    checkColumnsType(table, {q.totalBidQty, q.totalOfferQty, q.lastPrice, q.downLimitPrice, q.upLimitPrice},
                     {INTEGRAL, INTEGRAL, FLOATING, FLOATING, FLOATING}, {}, -1);
    // High and low are optional; when given they must be numbers like the other prices.
    const bool hasHigh = q.highPrice >= 0, hasLow = q.lowPrice >= 0;
    if (hasHigh) checkColumnsType(table, {q.highPrice}, {FLOATING}, {}, -1);
    if (hasLow) checkColumnsType(table, {q.lowPrice}, {FLOATING}, {}, -1);
    checkSymbolCodes(table->getColumn(q.symbol), "FuturesSnapshotEngine invalid Quote symbol vector");
    // The highPrice and lowPrice indexes are passed even when negative, meaning absent. The price
    // bound depends on the scale because prices are stored multiplied by it.
    checkQuotePriceColumns(table, q.symbol, {q.lastPrice, q.upLimitPrice, q.downLimitPrice, q.bidPrice, q.offerPrice, q.highPrice,
                                   q.lowPrice},
                           priceLimitOfScale(priceScale_));
    checkQuoteQuantityColumns(table, q.symbol, {q.totalBidQty, q.totalOfferQty, q.bidQty, q.offerQty});
    // Prices and quantities are paired by position within a row, so unequal counts would leave a
    // level without its partner.
    checkLevelCounts(table, q.symbol,
                     {{q.bidPrice, q.bidQty, "the size of bid price and bid qty must be equal"},
                      {q.offerPrice, q.offerQty, "the size of offer price and offer qty must be equal"}});
    checkQuoteLevels(table, q.symbol, q.bidPrice, q.offerPrice);
    checkQuoteLimitColumns(table, q.symbol, q.upLimitPrice, q.downLimitPrice);

    const int rows = static_cast<int>(table->getColumn(q.timestamp)->size());
    // An empty table still has its column types checked, then returns without touching the
    // iterators or any handler.
    if (rows == 0) return;
    symbols_.setVector(table->getColumn(q.symbol));
    timestamps_.setVector(table->getColumn(q.timestamp));
    totalBidQtys_.setVector(table->getColumn(q.totalBidQty));
    totalOfferQtys_.setVector(table->getColumn(q.totalOfferQty));
    lastPrices_.setVector(table->getColumn(q.lastPrice));
    upLimits_.setVector(table->getColumn(q.upLimitPrice));
    downLimits_.setVector(table->getColumn(q.downLimitPrice));
    if (hasHigh) highPrices_.setVector(table->getColumn(q.highPrice));
    if (hasLow) lowPrices_.setVector(table->getColumn(q.lowPrice));
    bidPrices_.setVector(table->getColumn(q.bidPrice));
    bidQtys_.setVector(table->getColumn(q.bidQty));
    offerPrices_.setVector(table->getColumn(q.offerPrice));
    offerQtys_.setVector(table->getColumn(q.offerQty));

    // The iterators yield doubles whatever the column's type, so whether a limit came from a FLOAT
    // column is noted here for quoteLimit.
    const bool upFloat = table->getColumnType(q.upLimitPrice) == DT_FLOAT;
    const bool downFloat = table->getColumnType(q.downLimitPrice) == DT_FLOAT;
    for (int row = 0; row < rows; ++row) {
        // Each bound iterator must advance exactly once per row, since a missed step would mix
        // values of different rows in one record.
        for (auto* column : {&timestamps_, &totalBidQtys_, &totalOfferQtys_}) column->next();
        for (auto* column : {&lastPrices_, &upLimits_, &downLimits_}) column->next();
        if (hasHigh) highPrices_.next();
        if (hasLow) lowPrices_.next();
        symbols_.next();
        bidPrices_.next();
        bidQtys_.next();
        offerPrices_.next();
        offerQtys_.next();

        ExtraType::FuturesSnapshotInfo record;
        const HalcyraString* symbolText = symbols_.value();
        const std::string symbol = symbolText ? symbolText->str() : std::string();
        record.timestamp = timestamps_.value();
        record.totalBidQty = totalBidQtys_.value();
        record.totalOfferQty = totalOfferQtys_.value();
        // Null prices are "no price" (0), null limits "no limit" (0).
        record.lastPrice = scaled(lastPrices_.value());
        // An absent high or low becomes 0, which switches off the handler's new-extreme fills:
        // they need a nonzero value in both this quote and the previous one.
        record.highPrice = scaled(optionalValue(highPrices_, hasHigh));
        record.lowPrice = scaled(optionalValue(lowPrices_, hasLow));
        record.upLimitPrice = quoteLimit(upLimits_.value(), true, upFloat);
        record.downLimitPrice = quoteLimit(downLimits_.value(), false, downFloat);
        // Both counts are checked before any level is copied.
        if (bidPrices_.rowSize() != bidQtys_.rowSize())
            throw RuntimeException("the size of bid price and bid qty must be equal");
        if (offerPrices_.rowSize() != offerQtys_.rowSize())
            throw RuntimeException("the size of offer price and offer qty must be equal");
        record.bidDepth = copyLevels("bid", bidPrices_, bidQtys_, record.bidPrice, record.bidQty);
        record.offerDepth = copyLevels("offer", offerPrices_, offerQtys_, record.offerPrice, record.offerQty);

        std::shared_ptr<FuturesHandler> keep;
        // Row order affects fills: after the symbol's first quote, waiting orders that are due
        // meet the book of the earlier row before this one replaces it.
        handlerAs<FuturesSnapshotHandler>(symbol, keep).insertQuote(record);
    }
}

// Takes no lock itself; handleUserOrder calls it with engineMutex_ held.
TableSP FuturesSnapshotEngine::getFuturesTableForUserOrder(const ConstantSP& msg) {
    TableSP table = userOrderTableOf(msg);
    const FuturesUserOrderTableIndex& u = argument_.futuresUserOrderIndex;
    checkColumnsType(table, {u.symbol, u.timestamp, u.orderType, u.direction, u.orderId},
                     {LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, INTEGRAL}, {}, -1);
    checkTimeKind(table, u.timestamp, false);
    table = withMillisecondTimes(table, {u.timestamp});
    checkUserOrderTimes(table, u.symbol, u.timestamp);
    checkColumnsType(table, {u.price, u.orderQty}, {FLOATING, INTEGRAL}, {}, -1);
    if (u.timeInForce >= 0) checkColumnsType(table, {u.timeInForce}, {INTEGRAL}, {}, -1);
    // Never read, but of their kinds like every column the schema maps.
    if (u.symbolSource >= 0) checkColumnsType(table, {u.symbolSource}, {LITERAL}, {}, -1);
    if (u.stopPrice >= 0) checkColumnsType(table, {u.stopPrice}, {FLOATING}, {}, -1);
    // Quantities and ids are widened first, then the code columns are converted, and the code
    // check below reads the converted table. The timeInForce index may be negative here when the
    // column is absent.
    table = withIntOrderCodes(withWideIntegers(table, {u.orderQty, u.orderId}),
                              {u.orderType, u.direction, u.timeInForce});
    checkUserOrderCodesGiven(table, u.symbol, u.orderType, u.timeInForce, kFillConditionNeeded);
    sayUnreadOrderRoles(table);
    return table;
}

// Shares the mutex with handleQuote, so orders are never decoded halfway through a quote table.
ConstantSP FuturesSnapshotEngine::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP orders = getFuturesTableForUserOrder(msg);
    const FuturesUserOrderTableIndex& u = argument_.futuresUserOrderIndex;
    // The column indexes are passed by position, so their order here carries meaning and must not
    // be changed alone.
    return decodeUserOrders(
        orders, {u.symbol, u.timestamp, u.orderType, u.price, u.orderQty, u.direction, u.orderId, u.timeInForce},
        returnIds);
}

// Returns a bare pointer from new, so the caller takes ownership.
MatchEngine* makeFuturesSnapshotEngine(EngineCreation& c) {
    return new FuturesSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
}

}  // namespace hcx::MatchingEnginePlugin
