// The one-account front's queries: each read in its one-account form and answered by the engine's
// own query. An account argument, where a query reads one, must name the one account (empty,
// "stock" or the engine's own kind): a strategy naming another account would otherwise be answered
// for this one without a word.
#include "backtest/AccountFront.h"

#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

// The check answers nothing: whatever oneAccountOwner returns is dropped, so a refusal can leave
// here only as an exception. Callers count on that and go straight on to the engine once this
// returns.
void AccountFront::checkNamedAccount(const char* operation, const std::string& account) const {
    engine_.oneAccountOwner(account, operation);
}

// The symbol is handed back only after the account read with it has passed the check, so a query
// nested around this call never starts for a refused account. Only the symbol survives: a query
// that also needs the account has to read both itself, as getTodayPnl does.
std::string AccountFront::symbolOfOwnAccount(const char* operation, const std::vector<ConstantSP>& args,
                                             int required) const {
    const SymbolAccount read = readSymbolAccount(operation, args, required, 3);
    checkNamedAccount(operation, read.account);
    return read.symbol;
}

void AccountFront::readOwnAccount(const char* operation, const std::vector<ConstantSP>& args) const {
    checkNamedAccount(operation, readAccount(args, 2));
}

ConstantSP AccountFront::getPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    return engine_.getPosition(heap, symbolOfOwnAccount("getPosition", args, 1));
}

ConstantSP AccountFront::getDailyPosition(Heap*, const std::vector<ConstantSP>& args) {
    return engine_.getDailyPosition(symbolOfOwnAccount("getDailyPosition", args, 1));
}

// The check runs under the name "getAvailableCash", which differs from this method's own name.
ConstantSP AccountFront::getEnableCash(Heap*, const std::vector<ConstantSP>& args) {
    readOwnAccount("getAvailableCash", args);
    return engine_.getEnableCash();
}

// Unlike the other symbol queries, two arguments are required here, and the engine's query takes
// the account too. It is passed on as it was read, not turned into one fixed name.
ConstantSP AccountFront::getTodayPnl(const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getTodayPnl", args, 2, 3);
    checkNamedAccount("getTodayPnl", read.account);
    return engine_.getTodayPnl(read.symbol, read.account);
}

ConstantSP AccountFront::getTradeDetails(Heap*, const std::string& account) {
    checkNamedAccount("getTradeDetails", account);
    // This hands out the engine's own table, not a snapshot: submissions and fills work on the
    // same object.
    return engine_.tradeDetails;
}

ConstantSP AccountFront::getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) {
    const OrderSelection read = readOpenOrderSelectionWithPosition(args, 6);
    // The engine's query takes no account, so this is the one place where the account in the
    // selection counts.
    checkNamedAccount("backtestGetOpenOrders", read.account);
    return engine_.getOpenOrders(heap, read.symbol, read.orders, read.label, read.outputQueuePosition);
}

ConstantSP AccountFront::getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) {
    readOwnAccount("getDailyTotalPortfolios", args);
    // The account that was read has done its work in the check and is not passed on.
    return engine_.getDailyTotalPortfolios(heap, "");
}

ConstantSP AccountFront::getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) {
    readOwnAccount("getReturnSummary", args);
    return engine_.getReturnSummary(heap);
}

ConstantSP AccountFront::getTotalPortfolios(Heap*, const std::vector<ConstantSP>& args) {
    // Checked first, so that a refused account leaves before any figures are computed.
    readOwnAccount("getTotalPortfolios", args);
    return engine_.computeRealTimeTotalPortfolios();
}

ConstantSP AccountFront::getLastestPrices(const std::vector<ConstantSP>& args) {
    return engine_.getLastestPrices(symbolOfOwnAccount("getLastestPrices", args, 1));
}

// Shares its argument reading with getPosition, getDailyPosition, getLastestPrices and
// getDailyTradingStatistics: one required argument, then the account check. A change to
// symbolOfOwnAccount reaches all five.
ConstantSP AccountFront::getTodayTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getTodayTradingStatistics(symbolOfOwnAccount("getTodayTradingStatistics", args, 1));
}

ConstantSP AccountFront::getDailyTradingStatistics(const std::vector<ConstantSP>& args) {
    return engine_.getDailyTradingStatistics(symbolOfOwnAccount("getDailyTradingStatistics", args, 1));
}

}  // namespace BacktestPlugin
}  // namespace hcx
