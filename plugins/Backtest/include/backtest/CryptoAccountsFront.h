// The crypto engine's front: a one-account front whose calls name one of the engine's accounts
// (spot, futures, option), with the engine's own order form (engine, msg, label, algoType,
// account), its callback map, one output record per account, and the caller's heap installed for
// every call that may run strategy code.
#pragma once

#include <string>
#include <vector>

#include "backtest/AccountFront.h"
#include "backtest/CryptoAccountOperations.h"

namespace hcx {
namespace BacktestPlugin {

class CryptoAccountsFront : public AccountFront {
public:
    CryptoAccountsFront(BacktestEngine& engine, CryptocurrencyOperations& accounts)
        : AccountFront(engine), accounts_(accounts) {}

    void takeReference(const ConstantSP& reference) override;
    void installPositionalCallbacks(Heap* heap, const StrategyCallbacks& checked, const ConstantSP& givenAfterTrading,
                                    const DictionarySP& stored) override;
    void takeTimers(const ConstantSP& onTimer) override;
    void installCallbacks(Heap* heap, const StrategyCallbacks& checked, const DictionarySP& given) override;
    void release(Heap* heap, const ReleaseStep& attempt) override;

    void appendQuotation(Heap* heap, const ConstantSP& msg) override;
    // Each account is looked up where it is named, and an unknown one refused there.
    void checkNamedAccount(const char*, const std::string&) const override {}
    ConstantSP submitOrder(Heap* heap, const std::vector<ConstantSP>& args, const std::string& label) override;
    ConstantSP cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP subscribeIndicator(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                   const std::string& accountType) override;
    const char* defaultIndicatorAccount() const override { return "spot"; }
    void setRealTimeOutputTable(Heap* heap, const DictionarySP& output) override;

    ConstantSP getPosition(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getDailyPosition(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getEnableCash(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getTradeDetails(Heap* heap, const std::string& account) override;
    ConstantSP getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) override;

private:
    // Runs f on the engine with the caller's heap installed in it.
    template <class F>
    auto withHeap(Heap* heap, F&& f) {
        CryptoHeapScope heapScope(accounts_, heap);
        return f(accounts_);
    }

    CryptocurrencyOperations& accounts_;
    // Each account's output tables the calls so far have given.
    RealTimeOutputTables accountOutputs_[3];
};

}  // namespace BacktestPlugin
}  // namespace hcx
