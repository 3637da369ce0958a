// The engine of the strategy group "option": one margin account over option contracts, fed by one
// futures simulator engine on the exchange "commodity". The strategy is called through a strategy
// caller (interpreted or JIT), which also holds the indicators. Reference adjustments (a new strike
// and multiplier from an ex-date on) wait until the first trading date on or after their ex-date.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Futures/ContractAccountEngine.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

struct AdjustSecuRefInfo {
    int exDate = 0;
    double adjStrikePrice = 0;
    double adjMultiplier = 0;
};

class OptionBacktestEngine : public ContractAccountEngine<OptionPosition> {
public:
    // Fails (nothing left registered) on a reference table the option rules refuse, a dividend
    // table, or a data type the simulator refuses.
    OptionBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& config, const ConstantSP& reference);

    // Installs the strategy caller and runs initialize.
    void initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                          const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                          const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                          const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                          const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) override;
    ConstantSP getContextDict() const override;
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& quote) override;
    // Stops the simulator engine; the strategy caller drops its indicators when it is released.
    ConstantSP Uninitialize(Heap* heap) override;

    void setDataSource(Heap* heap, const TableSP& table) override;
    void cacheDataFromSource() override;
    void clearDataSource() override;

    // The adjustments due by `date`, in ascending symbol order, into the positions and the
    // reference dictionary; each applies once.
    void adjustSecrRef(int date);
    void adjustOptionSecrRef(int date) override { adjustSecrRef(date); }

    OptionQuotationSource source;
    std::unordered_map<std::string, double> latestUnderlyingPrices;
    HalcyraClassSP positionClass;
    HalcyraClassSP portfolioClass;
    HalcyraClassSP userOrderClass;
    // Last trading day -> (option symbol, underlying code) of the options that name an underlying.
    std::unordered_map<int, std::vector<std::pair<std::string, std::string>>> lastTradingDayUnderlyings;
    std::map<std::string, AdjustSecuRefInfo> pendingAdjustments;

protected:
    Strategy assetGroup() const override { return Strategy::option; }

private:
    void convertOptionSecuRefTb(const std::vector<ConstantSP>& columns, bool hasUnderlyingCode);
    void createJITClasses();
};

SmartPointer<BacktestEngine> createOptionBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
