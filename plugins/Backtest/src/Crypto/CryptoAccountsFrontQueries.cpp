// The crypto engine's front: the queries by account, run with the caller's heap installed.
#include "backtest/CryptoAccountsFront.h"

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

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
    // The account comes fifth; a call in the form the other engines take gives outputQueuePosition
    // there and the account sixth. The crypto books keep no queue positions: only false is taken.
    const bool withPosition = isGiven(args, 4) && isScalarOf(args[4], DT_BOOL);
    const OrderSelection read = withPosition ? readOpenOrderSelectionWithPosition(args, 6) : readOpenOrderSelection(args);
    if (read.outputQueuePosition) {
        throw RuntimeException(PREFIX + "outputQueuePosition is not supported by the cryptocurrency engine: its orders "
                                        "have no queue positions.");
    }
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
