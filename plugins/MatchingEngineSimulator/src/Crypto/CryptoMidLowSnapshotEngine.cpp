/*
 * Decodes tables of crypto bars and hands each row, in table order, to the handler of its symbol.
 * A table passes its checks as a whole before the first row is read, so one refused by them
 * changes no handler. Ready-made bars skip the table work and enter at updatePrice, where both
 * paths meet.
 */
#include "Crypto/CryptoMidLowSnapshotEngine.h"
#include <limits>
#include "mes/QuoteChecks.h"

#include "hcx/simulator/SimulatorManager.h"
#include "mes/EngineCreation.h"
#include "mes/ResultSet.h"

namespace hcx::MatchingEnginePlugin {

CryptoMidLowSnapshotEngine::CryptoMidLowSnapshotEngine(const std::string& name, const std::string& userName,
                                                       const TableSP& schemaTable, const EngineArgument& argument,
                                                       const CryptoMidLowFreqTableIndex& quoteIndex,
                                                       const CryptoUserOrderTableIndex& userOrderIndex, int scale,
                                                       const ExtraType::MESExtraConfig& extra)
    : CryptoEngineBase(argument.config.dataType == 14 ? "MATCHING_ENGINE_CRYPTO_MINUTE" : "MATCHING_ENGINE_CRYPTO_DAY",
                       name, userName, schemaTable, argument, userOrderIndex, scale, extra),
      quoteIndex_(quoteIndex) {
    revertConfig(argument_.config);
}

std::shared_ptr<CryptoHandler> CryptoMidLowSnapshotEngine::makeHandler(const std::string& symbol) {
    // The handler gets the address of the engine's own config and reads it while matching, so
    // argument_ must outlive the handlers and stay in place.
    return std::make_shared<CryptoMidLowSnapshotHandler>(symbol, &argument_.config, argument_.outputTables, scale_,
                                                         extraConfig_);
}

// Takes no lock: handleQuote already holds engineMutex_ when it calls this, and other callers must
// do their own locking.
void CryptoMidLowSnapshotEngine::updatePrice(const std::string& symbol, const CryptoMidFreqHqInfo& bar) {
    std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
    // The cast is unchecked and relies on makeHandler creating just this handler type.
    static_cast<CryptoMidLowSnapshotHandler&>(*handler).insertQuote(bar);
}

void CryptoMidLowSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = quoteTableOf(msg);
    const CryptoMidLowFreqTableIndex& q = quoteIndex_;
    checkPresentColumns(table,
                     {q.symbol, q.symbolSource, q.tradeTime, q.open, q.low, q.high, q.close, q.volume, q.upLimitPrice,
                      q.downLimitPrice},
                     {LITERAL, LITERAL, TEMPORAL, DENARY, DENARY, DENARY, DENARY, DENARY, DENARY, DENARY}, {}, -1);
    // The rows below are read as raw digits and compared directly with order prices, so another
    // scale would shift values by powers of ten: 1.25 is 125 at scale 2 but 1250 at scale 3.
    checkColumnScales(table, {q.open, q.low, q.high, q.close, q.volume, q.upLimitPrice, q.downLimitPrice}, scale_);
    // Not read, so of any scale; but a decimal, as the schema declares.
    checkOptionalColumnKinds(table, {q.amount}, {DENARY}, {false});
    checkTimeKind(table, q.tradeTime, true);
    // User orders go through the same conversion, so the handler can compare bar and order times
    // directly.
    table = withMillisecondTimes(table, {q.tradeTime});
    checkQuoteSymbols(table, q.symbol);
    checkQuoteTimes(table, q.symbol, q.tradeTime);
    checkQuotePriceColumns(table, q.symbol, {q.open, q.low, q.high, q.close, q.upLimitPrice, q.downLimitPrice},
                           std::numeric_limits<double>::infinity());
    checkQuoteQuantityColumns(table, q.symbol, {q.volume});
    ResultSet rows(table);
    const int n = rows.rows();
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        CryptoMidFreqHqInfo bar;
        const std::string symbol = rows.getString(q.symbol);
        bar.timestamp = rows.getLong(q.tradeTime);
        bar.open = rows.getDecimal128(q.open);
        bar.low = rows.getDecimal128(q.low);
        bar.high = rows.getDecimal128(q.high);
        bar.close = rows.getDecimal128(q.close);
        bar.volume = rows.getDecimal128(q.volume);
        // A null must become 0 below. The handler takes any non-zero limit as set, and null, being
        // the most negative value, would put every limit order's price above the up limit.
        bar.upLimitPrice = rows.getDecimal128(q.upLimitPrice);
        bar.downLimitPrice = rows.getDecimal128(q.downLimitPrice);
        // Null limits are no limits.
        if (bar.upLimitPrice == kDecimalNull) bar.upLimitPrice = 0;
        if (bar.downLimitPrice == kDecimalNull) bar.downLimitPrice = 0;
        updatePrice(symbol, bar);
    }
}

// The caller owns the returned engine.
MatchEngine* makeCryptoBarEngine(EngineCreation& c) {
    return new CryptoMidLowSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.cryptoBarIndex,
                                          c.cryptoUserOrderIndex, c.scale, c.extra);
}

}  // namespace hcx::MatchingEnginePlugin
