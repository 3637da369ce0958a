// The front of an engine with one account: each call read in its one-account form and answered by
// the engine's own operations. The engine base gives it to every engine that shows no other; the
// engines with several accounts derive their fronts from it and override the calls that name an
// account.
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "backtest/CallArguments.h"
#include "backtest/EngineFront.h"
#include "backtest/engine/EngineRecords.h"

namespace hcx {
namespace BacktestPlugin {

class BacktestEngine;

class AccountFront : public EngineFront {
public:
    explicit AccountFront(BacktestEngine& engine) : engine_(engine) {}

    void takeReference(const ConstantSP& reference) override;
    void installPositionalCallbacks(Heap* heap, const StrategyCallbacks& checked, const ConstantSP& givenAfterTrading,
                                    const DictionarySP& stored) override;
    void takeTimers(const ConstantSP& onTimer) override;
    void installCallbacks(Heap* heap, const StrategyCallbacks& checked, const DictionarySP& given) override;
    void release(Heap* heap, const ReleaseStep& attempt) override;

    void appendQuotation(Heap* heap, const ConstantSP& msg) override;
    ConstantSP submitOrder(Heap* heap, const std::vector<ConstantSP>& args, const std::string& label) override;
    ConstantSP cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP subscribeIndicator(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                   const std::string& accountType) override;

    void setRealTimeOutputTable(Heap* heap, const DictionarySP& output) override;
    void setSecurityReferenceData(const TableSP& table, const std::vector<ConstantSP>& args) override;
    void setPosition(const std::vector<ConstantSP>& args) override;

    ConstantSP getPosition(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getDailyPosition(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getEnableCash(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getTodayPnl(const std::vector<ConstantSP>& args) override;
    ConstantSP getTradeDetails(Heap* heap, const std::string& account) override;
    ConstantSP getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP getLastestPrices(const std::vector<ConstantSP>& args) override;
    ConstantSP getTodayTradingStatistics(const std::vector<ConstantSP>& args) override;
    ConstantSP getDailyTradingStatistics(const std::vector<ConstantSP>& args) override;

protected:
    // Refuses an account argument that names no account of the engine, as `operation`'s; the
    // fronts of several accounts check the names where their accounts are looked up.
    virtual void checkNamedAccount(const char* operation, const std::string& account) const;
    // The symbol of a (engine, symbol, account) query whose account names the one account.
    std::string symbolOfOwnAccount(const char* operation, const std::vector<ConstantSP>& args, int required) const;
    // The (engine, account) form, its account naming the one account.
    void readOwnAccount(const char* operation, const std::vector<ConstantSP>& args) const;
    // cancelOrder's selection, read with at most `maximum` arguments and refused when it names
    // nothing; false while initialize runs again, when a cancellation does nothing.
    bool readCancellation(const std::vector<ConstantSP>& args, int maximum, callargs::OrderSelection& read) const;

    BacktestEngine& engine_;
    // The output tables the calls so far have given: a later call changes only the keys it gives.
    RealTimeOutputTables outputs_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
