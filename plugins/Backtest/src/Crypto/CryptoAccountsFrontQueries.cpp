// The crypto engine's front: the queries by account, run with the caller's heap installed.
#include "backtest/CryptoAccountsFront.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

namespace {

// The spot account answers the cash and portfolio queries that name none.
std::string accountOrSpot(const std::string& account) { return account.empty() ? "spot" : account; }

}  // namespace

ConstantSP CryptoAccountsFront::getPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount(args, 1, 3);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        return crypto.getAccountPosition(read.account, read.symbol);
    });
}

ConstantSP CryptoAccountsFront::getDailyPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    const std::string account = readAccount(args, 2);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) { return crypto.getPositionHistory(account); });
}

ConstantSP CryptoAccountsFront::getEnableCash(Heap* heap, const std::vector<ConstantSP>& args) {
    const std::string account = readAccount(args, 2);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        return crypto.getAccount(accountOrSpot(account)).getCash();
    });
}

ConstantSP CryptoAccountsFront::getTradeDetails(Heap* heap, const std::string& account) {
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) { return crypto.getTradeHistory(account); });
}

ConstantSP CryptoAccountsFront::getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) {
    const OrderSelection read = readOpenOrderSelection(args);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        return crypto.getAccount(read.account).getAccountOpenOrders(read.orders, read.symbol, read.label);
    });
}

ConstantSP CryptoAccountsFront::getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) {
    const std::string account = readAccount(args, 2);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) { return crypto.getEquityHistory(account); });
}

ConstantSP CryptoAccountsFront::getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) {
    const std::string account = readAccount(args, 2);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) { return crypto.getSummary(account); });
}

ConstantSP CryptoAccountsFront::getTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) {
    const std::string account = readAccount(args, 2);
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) { return crypto.getEquity(accountOrSpot(account)); });
}

}  // namespace BacktestPlugin
}  // namespace hcx
