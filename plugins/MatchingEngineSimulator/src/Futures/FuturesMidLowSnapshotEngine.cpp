/*
 * Turns bar tables and user-order tables into records and passes them, row by row, to the bar
 * handler of each symbol. Prices are scaled to integers here, so the handlers compare them with no
 * further conversion. The two table entry points hold the engine mutex for the whole table, while
 * insertMsg takes a finished record and locks nothing.
 */
#include "Futures/FuturesMidLowSnapshotEngine.h"

#include "mes/EngineCreation.h"
#include "mes/ResultSet.h"

namespace hcx::MatchingEnginePlugin {

FuturesMidLowSnapshotEngine::FuturesMidLowSnapshotEngine(const std::string& name, const std::string& userName,
                                                         const TableSP& schemaTable, const EngineArgument& argument,
                                                         const ExtraType::MESExtraConfig& extra)
    : FuturesEngineBase(name, userName, schemaTable, argument, extra) {
    // Comes before any handler exists, because makeHandler gives each of them a pointer to this
    // same config.
    revertConfig(argument_.config);
}

std::shared_ptr<FuturesHandler> FuturesMidLowSnapshotEngine::makeHandler(const std::string& symbol) {
    auto handler = std::make_shared<FuturesMidLowSnapshotHandler>(symbol, argument_.exchange, &argument_.config,
                                                                  argument_.outputTables, extraConfig_);
    // The constructor took the exchange's scale, but bars and orders are scaled with the engine's.
    // If the two differed, say 100000 here and 1000 in the handler, rows would show prices 100
    // times too high.
    handler->setPriceScale(priceScale_);
    return handler;
}

void FuturesMidLowSnapshotEngine::insertMsg(const std::string& symbol, const MidLowFreqHqInfo& record) {
    std::shared_ptr<FuturesHandler> keep;
    handlerAs<FuturesMidLowSnapshotHandler>(symbol, keep).insertQuote(record);
}

void FuturesMidLowSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP bars = getTableForStockFuturesMinuteSnapshot(msg, argument_);
    const MidLowFreqTableIndex& b = argument_.barQuoteIndex;
    ResultSet rows(bars);
    const int n = rows.rows();
    // The limit's column type is looked up once per table; quoteLimit needs it because a price
    // held as FLOAT is less exact than a DOUBLE.
    const bool upFloat = bars->getColumnType(b.upLimitPrice) == DT_FLOAT;
    const bool downFloat = bars->getColumnType(b.downLimitPrice) == DT_FLOAT;
    // Each bar is applied as soon as it is decoded, so an exception at row 5 leaves rows 0 to 4
    // applied.
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        MidLowFreqHqInfo bar;
        const std::string symbol = rows.getString(b.symbol);
        bar.tradeTime = rows.getLong(b.tradeTime);
        // Null prices are "no price" (0), null limits "no limit" (0).
        bar.open = scaled(rows.getDouble(b.open));
        bar.low = scaled(rows.getDouble(b.low));
        bar.high = scaled(rows.getDouble(b.high));
        bar.close = scaled(rows.getDouble(b.close));
        // A negative volume is passed on unchanged; the handler counts it as zero when it matches.
        bar.volume = rows.getLong(b.volume);
        bar.upLimitPrice = quoteLimit(rows.getDouble(b.upLimitPrice), true, upFloat);
        bar.downLimitPrice = quoteLimit(rows.getDouble(b.downLimitPrice), false, downFloat);
        std::shared_ptr<FuturesHandler> keep;
        handlerAs<FuturesMidLowSnapshotHandler>(symbol, keep).insertQuote(bar);
    }
}

ConstantSP FuturesMidLowSnapshotEngine::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP orders = getTableForStockFuturesUserOrder(msg, argument_);
    sayUnreadOrderRoles(orders);
    const UserOrderTableIndex& u = argument_.userOrderIndex;
    return decodeUserOrders(orders, {u.symbol, u.timestamp, u.orderType, u.price, u.orderQty, u.direction, u.orderId, -1},
                            returnIds);
}

MatchEngine* makeFuturesBarEngine(EngineCreation& c) {
    return new FuturesMidLowSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.extra);
}

}  // namespace hcx::MatchingEnginePlugin
