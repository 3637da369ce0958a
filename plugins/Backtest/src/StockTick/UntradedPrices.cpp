// The price a stock holding is valued at on tick data (dataType 0, 5, 6) before the symbol's first
// trade of the day: the day's previous close given in prevClosePrice, else the symbol's last price
// of an earlier day. Neither the 0 an exchange snapshot shows then nor the simulator's last trade,
// which its book keeps from an earlier day, is today's price.
#include <cmath>
#include <string>
#include <vector>

#include "StockTick/XshePrevCloses.h"
#include "backtest/StockFeedEngine.h"
#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

void StockFeedEngine::openValuationDay() {
    tradedToday_.clear();
    tradeRecordsNoted_.clear();
    if (config.prevClosePrice.isNull()) return;
    std::vector<std::string> priced;
    priced.reserve(lastPrices.size());
    for (const auto& entry : lastPrices) priced.push_back(entry.first);
    for (const std::string& symbol : priced) {
        const double close = givenPrevClose(config.prevClosePrice, currentTradeDate, symbol);
        if (close > 0) updateLastPrice(symbol, close, false);
    }
}

void StockFeedEngine::noteTradeRecord(const std::string& symbol, const MatchingEnginePlugin::RecordEntry& engine) {
    if (tradedToday_.count(symbol) != 0) return;
    auto [entry, fresh] = tradeRecordsNoted_.try_emplace(symbol);
    if (fresh) entry->second = TradesBefore{&engine, engine.tradesOf(symbol)};
}

void StockFeedEngine::settleTradeRecords() {
    for (const auto& [symbol, before] : tradeRecordsNoted_) {
        if (before.engine->tradesOf(symbol) > before.trades) tradedToday_.insert(symbol);
    }
    tradeRecordsNoted_.clear();
}

void StockFeedEngine::takeQuotedLastPrice(const std::string& symbol, double price, bool tradeShown) {
    if (price > 0 && tradeShown) {
        updateLastPrice(symbol, price, true);
        return;
    }
    const double close = givenPrevClose(config.prevClosePrice, currentTradeDate, symbol);
    if (close > 0) {
        updateLastPrice(symbol, close, true);
        return;
    }
    auto known = lastPrices.find(symbol);
    if (known != lastPrices.end() && known->second > 0) return;
    // No price known yet: an earlier day's trade, or the 0 that keeps the symbol priced.
    updateLastPrice(symbol, price, true);
}

}  // namespace BacktestPlugin
}  // namespace hcx
