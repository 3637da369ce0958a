// The engine classes the manager creates, one per strategy group, and the operations beyond the
// engine base that it reaches on some of them. An asset engine class derives from BacktestEngine
// and from the operation interface its group answers through; the manager finds that interface
// with a checked cast.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestConstants.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Object.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

using BacktestEngineSP = SmartPointer<BacktestEngine>;

// Builds the engine of one group from the caller's heap, the engine name, the parsed
// configuration (which the multi-asset engine may change) and the security reference data (a
// table for groups 1 to 5, any value or VOID for group 6, null for group 0).
using EngineFactory =
    std::function<BacktestEngineSP(Heap* heap, const std::string& name, BacktestConfig& config, const ConstantSP& reference)>;

struct EngineClass {
    std::string className;
    EngineFactory factory;  // empty while the class is not part of the build
};

// The class of a group (0 to 6); a group whose class has not landed has no factory.
EngineClass engineClassOf(Strategy group);
// For tests: makes `factory` build the engines of `group`; returns the factory it replaces.
EngineFactory replaceEngineFactory(Strategy group, EngineFactory factory);

// ---- operations of single asset engines ----

// The credit-account engine (group 1).
class MarginEngineOperations {
public:
    virtual ~MarginEngineOperations() = default;
    virtual void setSecurityReferenceData(const TableSP& table) = 0;
    // symbols: VOID for all symbols, else a STRING or SYMBOL vector, pair or matrix.
    virtual ConstantSP getMarginSecuPosition(const ConstantSP& symbols) = 0;
    virtual ConstantSP getMarginBuyPosition(const ConstantSP& symbols) = 0;
    virtual ConstantSP getSecuLendingSecuPosition(const ConstantSP& symbols) = 0;
};

// The futures engine (group 2).
class FuturesEngineOperations {
public:
    virtual ~FuturesEngineOperations() = default;
    virtual void setSecurityReferenceData(const TableSP& table) = 0;
};

// The bond engine (group 4).
class BondEngineOperations {
public:
    virtual ~BondEngineOperations() = default;
    // The id given to the booked order, a LONG scalar.
    virtual ConstantSP updatePosition(Heap* heap, const std::string& symbol, long long qty, double price) = 0;
};

// ---- the crypto engine (group 5) ----

class CryptocurrencyAccountOperations {
public:
    virtual ~CryptocurrencyAccountOperations() = default;
    // Available cash, a DECIMAL128 scalar of scale 8.
    virtual ConstantSP getCash() = 0;
    virtual ConstantSP getAccountOpenOrders(const std::vector<long long>& orders, const std::string& symbol,
                                            const std::string& label) = 0;
    // Stops and releases the account's simulator engine.
    virtual void Uninit() = 0;
};

class CryptocurrencyOperations {
public:
    virtual ~CryptocurrencyOperations() = default;
    virtual void pushHeap(Heap* heap) = 0;
    virtual void popHeap() = 0;
    virtual void setSecurityInfo(const TableSP& table) = 0;
    virtual void setCallbacks(const std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks) = 0;
    // The installed user policy's initialize step.
    virtual void initializePolicy(Heap* heap) = 0;
    // "": the first account; an unknown name raises the "getAccount" argument error.
    virtual CryptocurrencyAccountOperations& getAccount(const std::string& account) = 0;
    // Every account engine, in account order.
    virtual std::vector<CryptocurrencyAccountOperations*> accounts() = 0;
    virtual void appendQuotation(const TableSP& table) = 0;
    virtual ConstantSP submitOrder(const std::string& account, const std::string& label, const ConstantSP& msg) = 0;
    virtual void cancelOrder(const std::string& account, const std::string& label, const std::vector<long long>& orders,
                             const std::string& symbol) = 0;
    virtual void accountSubscribeIndicator(const std::string& marketDataType, const ConstantSP& dict,
                                           const std::string& account) = 0;
    virtual ConstantSP genCryptoIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                                 const std::string& accountType) = 0;
    virtual void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& spot, const RealTimeOutputTables& futures,
                                        const RealTimeOutputTables& option) = 0;
    virtual ConstantSP getAccountPosition(const std::string& account, const std::string& symbol) = 0;
    virtual ConstantSP getPositionHistory(const std::string& account) = 0;
    virtual ConstantSP getEquityHistory(const std::string& account) = 0;
    virtual ConstantSP getTradeHistory(const std::string& account) = 0;
    virtual ConstantSP getSummary(const std::string& account) = 0;
    virtual ConstantSP getEquity(const std::string& account) = 0;
};

// ---- the multi-asset engine (group 6) ----

class MultiAssetOperations {
public:
    virtual ~MultiAssetOperations() = default;
    virtual void appendMultiQuotationMsg(Heap* heap, const DictionarySP& tables) = 0;
    virtual ConstantSP cancelAccountOrder(Heap* heap, const std::string& symbol, const std::vector<long long>& orders,
                                          const std::string& label, const std::string& account) = 0;
    virtual ConstantSP genAccountIndicatorColumns(const std::string& marketDataType, const std::string& accountType) = 0;
    virtual void setMultiRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& stock,
                                             const RealTimeOutputTables& futures, const RealTimeOutputTables& option) = 0;
    virtual void setSecurityReferenceData(const TableSP& table, const std::string& account) = 0;
    virtual ConstantSP getAccountPosition(Heap* heap, const std::string& symbol, const std::string& account) = 0;
    virtual ConstantSP getAccountDailyPosition(const std::string& symbol, const std::string& account) = 0;
    virtual ConstantSP getAccountTradeDetails(Heap* heap, const std::string& account) = 0;
    virtual ConstantSP getAccountLastestPrices(const std::string& symbol, const std::string& account) = 0;
    virtual ConstantSP getAccountReturnSummary(Heap* heap, const std::string& account) = 0;
    virtual ConstantSP computeAccountRealTimeTotalPortfolios(const std::string& account) = 0;
    virtual ConstantSP getAccountOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orders,
                                            const std::string& label, bool outputQueuePosition,
                                            const std::string& account) = 0;
    virtual ConstantSP getAccountEnableCash(const std::string& account) = 0;
};

// The operations of an engine's class; the cast error names the class when the engine is another.
CryptocurrencyOperations& cryptocurrencyOf(BacktestEngine& engine);
MultiAssetOperations& multiAssetOf(BacktestEngine& engine);
MarginEngineOperations& marginOf(BacktestEngine& engine);
FuturesEngineOperations& futuresOf(BacktestEngine& engine);
BondEngineOperations& bondOf(BacktestEngine& engine);

// Installs the caller's heap in a crypto engine for the life of the scope, on every exit.
class CryptoHeapScope {
public:
    CryptoHeapScope(CryptocurrencyOperations& engine, Heap* heap) : engine_(engine) { engine_.pushHeap(heap); }
    ~CryptoHeapScope() { engine_.popHeap(); }
    CryptoHeapScope(const CryptoHeapScope&) = delete;
    CryptoHeapScope& operator=(const CryptoHeapScope&) = delete;

private:
    CryptocurrencyOperations& engine_;
};

// Runs f on the crypto engine with the caller's heap installed in it.
template <class F>
auto withCryptoHeap(BacktestEngine& engine, Heap* heap, F&& f) {
    CryptocurrencyOperations& crypto = cryptocurrencyOf(engine);
    CryptoHeapScope heapScope(crypto, heap);
    return f(crypto);
}

}  // namespace BacktestPlugin
}  // namespace hcx
