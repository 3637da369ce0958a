// The one-account front's queries: each read in its one-account form (an account argument, where
// a query reads one, is accepted and not used) and answered by the engine's own query.
#include "backtest/AccountFront.h"

#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

ConstantSP AccountFront::getPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    return engine_.getPosition(heap, readSymbolAccount("getPosition", args, 1, 2).symbol);
}

ConstantSP AccountFront::getDailyPosition(Heap*, const std::vector<ConstantSP>& args) {
    return engine_.getDailyPosition(readSymbolAccount("getDailyPosition", args, 1, 2).symbol);
}

ConstantSP AccountFront::getEnableCash(Heap*, const std::vector<ConstantSP>& args) {
    readAccount(args, 1);
    return engine_.getEnableCash();
}

ConstantSP AccountFront::getTodayPnl(const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getTodayPnl", args, 2, 2);
    return engine_.getTodayPnl(read.symbol, read.account);
}

ConstantSP AccountFront::getTradeDetails(Heap*, const std::string&) { return engine_.tradeDetails; }

ConstantSP AccountFront::getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) {
    const OrderSelection read = readOpenOrderSelectionWithPosition(args, 5);
    return engine_.getOpenOrders(heap, read.symbol, read.orders, read.label, read.outputQueuePosition);
}

ConstantSP AccountFront::getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) {
    return engine_.getDailyTotalPortfolios(heap, readAccount(args, 1));
}

ConstantSP AccountFront::getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) {
    readAccount(args, 1);
    return engine_.getReturnSummary(heap);
}

ConstantSP AccountFront::getTotalPortfolios(Heap*, const std::vector<ConstantSP>& args) {
    readAccount(args, 1);
    return engine_.computeRealTimeTotalPortfolios();
}

ConstantSP AccountFront::getLastestPrices(const std::vector<ConstantSP>& args) {
    return engine_.getLastestPrices(readSymbolAccount("getLastestPrices", args, 1, 2).symbol);
}

ConstantSP AccountFront::getTodayTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getTodayTradingStatistics(readSymbolAccount("getTodayTradingStatistics", args, 1, 2).symbol);
}

ConstantSP AccountFront::getDailyTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getDailyTradingStatistics(readSymbolAccount("getDailyTradingStatistics", args, 1, 2).symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
