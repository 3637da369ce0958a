// The multi-asset engine's front: a one-account front whose calls may name one of the engine's
// accounts (stock, futures, option) as their last argument, with quotations as a dictionary of
// tables and one output record per account.
#pragma once

#include <string>
#include <vector>

#include "backtest/AccountFront.h"
#include "backtest/MultiAssetOperations.h"

namespace hcx {
namespace BacktestPlugin {

class MultiAssetFront : public AccountFront {
public:
    MultiAssetFront(BacktestEngine& engine, MultiAssetOperations& accounts)
        : AccountFront(engine), accounts_(accounts) {}

    void appendQuotation(Heap* heap, const ConstantSP& msg) override;
    // Each account is looked up where it is named, and an unknown one refused there.
    void checkNamedAccount(const char*, const std::string&) const override {}
    ConstantSP cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) override;
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                   const std::string& accountType) override;

    void setRealTimeOutputTable(Heap* heap, const DictionarySP& output) override;
    void setSecurityReferenceData(const TableSP& table, const std::vector<ConstantSP>& args) override;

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

private:
    MultiAssetOperations& accounts_;
    // Each account's output tables the calls so far have given.
    RealTimeOutputTables accountOutputs_[3];
};

}  // namespace BacktestPlugin
}  // namespace hcx
