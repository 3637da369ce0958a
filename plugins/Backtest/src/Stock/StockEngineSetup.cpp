// The stock engine's construction (the feed builds the rest: StockFeedSetup.cpp), its factory,
// and the account's cash and positions by symbol.
#include <memory>
#include <string>

#include "backtest/StockBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

StockBacktestEngine::StockBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                         const char* jitContextClass)
    : StockFeedEngine(heap, name, givenConfig, jitContextClass) {}

SmartPointer<BacktestEngine> createStockBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP&) {
    return SmartPointer<BacktestEngine>(new StockBacktestEngine(heap, name, config));
}

// Cash less both margins plus the floating profit: 1000 in cash, 100 and 200 of margin and a
// profit of 50 leave 750. Direct fills compare an opening order's cost, fee included, with this
// figure.
double StockBacktestEngine::availableCash() const {
    const AccountInfo& a = *accountInfo;
    return a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin;
}

// Looks up without creating, so callers must handle a null result.
StockPosition* StockBacktestEngine::findPosition(const std::string& symbol) {
    auto it = positions.find(symbol);
    return it == positions.end() ? nullptr : it->second.get();
}

// Adds an empty position on first use, so being in the map does not mean that anything is held.
// The position lives behind a shared pointer, so the reference outlasts later insertions into the
// map.
StockPosition& StockBacktestEngine::positionOf(const std::string& symbol) {
    auto it = positions.find(symbol);
    if (it == positions.end()) it = positions.emplace(symbol, std::make_shared<StockPosition>(symbol)).first;
    return *it->second;
}

}  // namespace BacktestPlugin
}  // namespace hcx
