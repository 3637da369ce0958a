// The crypto engine's operations behind its front: the engine (reference data, callbacks, the
// heap its strategy calls run on, quotations, orders and reports by account) and each of its
// accounts. Every call that may run strategy code or read the session runs with the caller's heap
// installed (CryptoHeapScope).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/engine/EngineRecords.h"
#include "hcx/FunctionDef.h"
#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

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

}  // namespace BacktestPlugin
}  // namespace hcx
