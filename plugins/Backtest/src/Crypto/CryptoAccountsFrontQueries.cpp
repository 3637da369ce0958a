// The crypto engine's front: the queries by account, run with the caller's heap installed.
#include "backtest/CryptoAccountsFront.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

namespace {

// The spot account answers the cash and portfolio queries that name none.
std::string accountOrSpot(const std::string& account) { return account.empty() ? "spot" : account; }

}  // namespace

ConstantSP CryptoAccountsFront::getPosition(Heap* heap, const std::vector<ConstantSP>& args) {
    const SymbolAccount read = readSymbolAccount("getPosition", args, 1, 3);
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
    // Two call forms: the account fifth, or the other engines' form with outputQueuePosition fifth
    // and the account sixth (as keywords give it). The fifth argument's type alone tells them apart,
    // so that no account given is dropped: text is the account; nothing, a BOOL or 0/1 is
    // outputQueuePosition. The crypto books keep no queue positions: only false is taken.
    const auto given = [&](std::size_t i) { return i < args.size() && !args[i].isNull() && args[i]->getType() != DT_VOID; };
    for (std::size_t i = 6; i < args.size(); ++i) {
        if (given(i)) {
            throw RuntimeException(PREFIX + "backtestGetOpenOrders takes at most six arguments (engine, symbol, "
                                            "orderIds, label, outputQueuePosition, account), not " +
                                   std::to_string(i + 1) + ".");
        }
    }
    const ConstantSP fifth = given(4) ? args[4] : ConstantSP();
    OrderSelection read;
    if (!fifth.isNull() && fifth->isScalar() && fifth->getType() == DT_STRING) {
        if (given(5)) {
            throw RuntimeException(PREFIX + "backtestGetOpenOrders took the account '" + fifth->getString() +
                                   "' fifth and a sixth argument too: give the account fifth, or "
                                   "outputQueuePosition (false) fifth and the account sixth.");
        }
        read = readOpenOrderSelection(args);
    } else {
        bool queuePosition = false;
        if (!fifth.isNull()) {
            const bool flag = fifth->isScalar() && !fifth->isNull() &&
                              (fifth->getType() == DT_BOOL ||
                               (fifth->getCategory() == INTEGRAL && (fifth->getLong() == 0 || fifth->getLong() == 1)));
            if (!flag) {
                throw RuntimeException(PREFIX + "Invalid data type of argument outputQueuePosition, should be BOOL "
                                                "(the cryptocurrency engine also takes the account, a STRING, there).");
            }
            queuePosition = fifth->getLong() != 0;
        }
        if (queuePosition) {
            throw RuntimeException(PREFIX + "outputQueuePosition is not supported by the cryptocurrency engine: its "
                                            "orders have no queue positions.");
        }
        // The account sixth is read in the account's own place.
        std::vector<ConstantSP> selection(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(args.size(), 4)));
        if (given(5)) {
            while (selection.size() < 4) selection.push_back(new Void());
            selection.push_back(args[5]);
        }
        read = readOpenOrderSelection(selection);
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
