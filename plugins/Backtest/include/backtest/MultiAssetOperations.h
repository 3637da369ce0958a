// The multi-asset engine's operations behind its front: quotations as a dictionary of tables, and
// the calls that name one of its accounts (stock, futures, option) or, where the call allows, all.
#pragma once

#include <string>
#include <vector>

#include "backtest/engine/EngineRecords.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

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
    // Whether the engine built the account of MULTI_ASSET_ACCOUNTS[slot] ("stock", "futures", "option").
    virtual bool builtAccount(int slot) const = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
