// The read side: each query locks its engine, reads its arguments by the group's list and range,
// and answers with what the engine (or the account the caller names) answers, unchanged.
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/ManagerArgs.h"
#include "backtest/ManagerImpl.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

bool perAccount(Strategy group) { return group == Strategy::cryptocurrency || group == Strategy::multiAsset; }

// The (engine, symbol, account) reading shared by the symbol queries.
struct SymbolAccount {
    std::string symbol;
    std::string account;
};
SymbolAccount readSymbolAccount(const std::vector<ConstantSP>& args, int required, int maximum) {
    IArgStream stream(args, engineSymbolAccountArgs, {required, maximum});
    long long engineArg = 0;
    SymbolAccount read;
    stream >> engineArg >> read.symbol >> read.account;
    return read;
}

std::string readAccount(const std::vector<ConstantSP>& args, int maximum) {
    IArgStream stream(args, engineAccountArgs, {1, maximum});
    long long engineArg = 0;
    std::string account;
    stream >> engineArg >> account;
    return account;
}

std::vector<long long> toIds(const std::vector<long>& orders) { return {orders.begin(), orders.end()}; }

}  // namespace

ConstantSP BacktestManagerImpl::getPosition(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const SymbolAccount read = readSymbolAccount(args, 1, perAccount(group) ? 3 : 2);
    if (group == Strategy::cryptocurrency) {
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getAccountPosition(read.account, read.symbol);
        });
    }
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).getAccountPosition(heap, read.symbol, read.account);
    return engine->getPosition(heap, read.symbol);
}

ConstantSP BacktestManagerImpl::getDailyPosition(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    if (group == Strategy::cryptocurrency) {
        const std::string account = readAccount(args, 2);
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getPositionHistory(account);
        });
    }
    const SymbolAccount read = readSymbolAccount(args, 1, group == Strategy::multiAsset ? 3 : 2);
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).getAccountDailyPosition(read.symbol, read.account);
    return engine->getDailyPosition(read.symbol);
}

ConstantSP BacktestManagerImpl::getEnableCash(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const std::string account = readAccount(args, perAccount(group) ? 2 : 1);
    if (group == Strategy::cryptocurrency) {
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getAccount(account.empty() ? "spot" : account).getCash();
        });
    }
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).getAccountEnableCash(account);
    return engine->getEnableCash();
}

ConstantSP BacktestManagerImpl::getTodayPnl(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const SymbolAccount read = readSymbolAccount(args, 2, engine->config.strategyGroup == Strategy::multiAsset ? 3 : 2);
    return engine->getTodayPnl(read.symbol, read.account);
}

ConstantSP BacktestManagerImpl::getTradeDetails(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    std::string account;
    if (isGiven(args, 1)) {
        if (!isScalarOf(args[1], DT_STRING)) runtimeError("Param account should be string scalar.");
        account = args[1]->getString();
    }
    switch (engine->config.strategyGroup) {
        case Strategy::cryptocurrency: {
            return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
                return crypto.getTradeHistory(account);
            });
        }
        case Strategy::multiAsset:
            return multiAssetOf(*engine).getAccountTradeDetails(heap, account);
        default:
            return engine->tradeDetails;
    }
}

ConstantSP BacktestManagerImpl::getContextDict(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return engine->getContextDict();
}

ConstantSP BacktestManagerImpl::getOpenOrders(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    long long engineArg = 0;
    std::string symbol, label, account;
    std::vector<long> orders;
    bool outputQueuePosition = false;
    if (group == Strategy::cryptocurrency) {
        IArgStream stream(args, openOrdersArgs, {1, 5});
        stream >> engineArg >> symbol >> orders >> label >> account;
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getAccount(account).getAccountOpenOrders(toIds(orders), symbol, label);
        });
    }
    IArgStream stream(args, openOrdersWithPositionArgs, {1, group == Strategy::multiAsset ? 6 : 5});
    stream >> engineArg >> symbol >> orders >> label >> outputQueuePosition >> account;
    if (group == Strategy::multiAsset) {
        return multiAssetOf(*engine).getAccountOpenOrders(heap, symbol, toIds(orders), label, outputQueuePosition, account);
    }
    return engine->getOpenOrders(heap, symbol, toIds(orders), label, outputQueuePosition);
}

ConstantSP BacktestManagerImpl::getDailyTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const std::string account = readAccount(args, perAccount(group) ? 2 : 1);
    if (group == Strategy::cryptocurrency) {
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getEquityHistory(account);
        });
    }
    return engine->getDailyTotalPortfolios(heap, account);
}

ConstantSP BacktestManagerImpl::getReturnSummary(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const std::string account = readAccount(args, perAccount(group) ? 2 : 1);
    if (group == Strategy::cryptocurrency) {
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getSummary(account);
        });
    }
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).getAccountReturnSummary(heap, account);
    return engine->getReturnSummary(heap);
}

ConstantSP BacktestManagerImpl::getTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const std::string account = readAccount(args, perAccount(group) ? 2 : 1);
    if (group == Strategy::cryptocurrency) {
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.getEquity(account.empty() ? "spot" : account);
        });
    }
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).computeAccountRealTimeTotalPortfolios(account);
    return engine->computeRealTimeTotalPortfolios();
}

ConstantSP BacktestManagerImpl::getLastestPrices(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const bool multiAsset = engine->config.strategyGroup == Strategy::multiAsset;
    const SymbolAccount read = readSymbolAccount(args, 1, multiAsset ? 3 : 2);
    if (multiAsset) return multiAssetOf(*engine).getAccountLastestPrices(read.symbol, read.account);
    return engine->getLastestPrices(read.symbol);
}

ConstantSP BacktestManagerImpl::getTodayTradingStatistics(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const SymbolAccount read = readSymbolAccount(args, 1, engine->config.strategyGroup == Strategy::multiAsset ? 3 : 2);
    return engine->getTodayTradingStatistics(read.symbol);
}

ConstantSP BacktestManagerImpl::getDailyTradingStatistics(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const SymbolAccount read = readSymbolAccount(args, 1, engine->config.strategyGroup == Strategy::multiAsset ? 3 : 2);
    return engine->getDailyTradingStatistics(read.symbol);
}

ConstantSP BacktestManagerImpl::totalPortfoliosOf(std::vector<ConstantSP>& args, Strategy group, const char* refusal) {
    LockedEngine engine = lockBacktestEngine(args);
    if (engine->config.strategyGroup != group) runtimeError(refusal);
    return engine->computeRealTimeTotalPortfolios();
}

ConstantSP BacktestManagerImpl::getStockTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, Strategy::stock, "only stock engine support getStockTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getFuturesTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, Strategy::futures, "only futures engine support getFuturesTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getOptionTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, Strategy::option, "only option engine support getOptionTotalPortfolios");
}

ConstantSP BacktestManagerImpl::marginPositions(std::vector<ConstantSP>& args,
                                                ConstantSP (MarginEngineOperations::*query)(const ConstantSP&)) {
    constexpr const char* CHECK = "checkGetMarginPostionHelper";
    LockedEngine engine = lockBacktestEngine(args);
    if (engine->config.strategyGroup != Strategy::securityCreditAccount) {
        argumentError(CHECK, "Only margin backtest support this interface.");
    }
    ConstantSP symbols = new Void(false, false);
    if (isGiven(args, 1)) {
        const ConstantSP& given = args[1];
        const bool textType = given->getType() == DT_SYMBOL || given->getType() == DT_STRING;
        if (!textType || !(given->isVector() || given->isPair() || given->isMatrix())) {
            argumentError(CHECK, "Symbol list should be a string or symbol vector.");
        }
        symbols = given;
    }
    return (marginOf(*engine).*query)(symbols);
}

ConstantSP BacktestManagerImpl::getMarginSecuPosition(std::vector<ConstantSP>& args) {
    return marginPositions(args, &MarginEngineOperations::getMarginSecuPosition);
}
ConstantSP BacktestManagerImpl::getMarginBuyPosition(std::vector<ConstantSP>& args) {
    return marginPositions(args, &MarginEngineOperations::getMarginBuyPosition);
}
ConstantSP BacktestManagerImpl::getSecuLendingSecuPosition(std::vector<ConstantSP>& args) {
    return marginPositions(args, &MarginEngineOperations::getSecuLendingSecuPosition);
}

ConstantSP BacktestManagerImpl::getBacktestEngineStat(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return engine->status.getStatusTable();
}

ConstantSP BacktestManagerImpl::getConfig(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return engine->config.configDict;
}

}  // namespace BacktestPlugin
}  // namespace hcx
