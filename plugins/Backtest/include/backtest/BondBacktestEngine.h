// The engine of the bond strategy group: one cash account over bonds quoted bilaterally, fed by
// one XBond simulator engine. Only interbank (CFETS) engines in interpreted mode are built here;
// the bond reference data (coupon, dates, frequency) is fixed at construction, the first row of a
// symbol winning.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Engine/AccountEngine.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/QuotationSources.h"
#include "backtest/engine/CfetsQuote.h"
#include "backtest/position/StockBondPosition.h"

namespace hcx {
namespace BacktestPlugin {

// What the latest quotation of a bond says: `traded` once a trade or a bar set it (an estimate
// from quotes never does); yields of snapshots as fractions, of bars as given.
struct BondLastestInfos {
    bool traded = false;
    double yield = 0;
    double accruedInterest = 0;
    double fullPrice = 0;
};

class BondBacktestEngine : public AccountEngine, public BondEngineOperations {
public:
    // Fails (no simulator engine left registered) on a configuration the bond engine refuses or a
    // reference table without a required column or with a column of the wrong type.
    BondBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& config, const ConstantSP& reference);

    // Every symbol of the reference data is a bond.
    void setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) override;
    // Stops the simulator engine and drops the indicator engines; every step is attempted.
    ConstantSP Uninitialize(Heap* heap) override;

    // ---- quotations ----
    // A snapshot table of the old column order (an engine not made by createBacktester) is
    // brought into the named order first.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override;
    QuotationSource* quotationSource() override { return &source; }
    // Chunk rows first to end - 1: each snapshot's quote reaches the XBond simulator engine before
    // the strategy sees the group; bars set the prices the direct fills read.
    void parseQuotation(Heap* heap, int first, int end) override;
    // The fifteen columns of the old order under the names of the current one, sharing the
    // table's columns; LONG[] settlement types become INT[].
    TableSP parseOldQuotation(Heap* heap, const TableSP& table) const;
    // The latest information of a symbol; a missing one is made (all zero) unless it must exist.
    BondLastestInfos& getLastestInfo(const std::string& symbol, bool mustExist);

    ConstantSP updatePosition(Heap* heap, const std::string& symbol, long long qty, double price) override;

    // The valuation functions, looked up by name at construction.
    FunctionDefSP durationFunction, convexityFunction, dirtyPriceFunction;

    // The reference data of a symbol; null when the symbol has none.
    const BondSecuRefData* referenceOf(const std::string& symbol) const;

protected:
    // ---- the asset policy (orders, fills and the day end are not built yet) ----
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;
    std::unordered_set<std::string> symbolsHeld() const override;
    void releaseDayReservations() override;
    void updateAllDates(int date) override;
    void recordDay() override;
    PosResData positionRowOf(const std::string& symbol) const override;
    void refreshRealTimePortfolio() override;

private:
    void checkConfiguration() const;
    void parseCfetsSnapshotRows(int first, int end);
    void parseCfetsBarRows(int first, int end);
    // Last price and latest information of a snapshot row at table row `tableRow`.
    void updateCfetsQuotation(const std::string& symbol, int tableRow);
    MatchingEnginePlugin::RecordEntry& recordEntry();

    BondQuotationSource source;
    std::unordered_map<std::string, BondLastestInfos> latestInfos_;
    MatchingEnginePlugin::XBondSnapshotExtraInfo quote_;
    CfetsVecBuffer scratch_;
    MatchingEnginePlugin::RecordEntry* recordEntry_ = nullptr;
    void loadReference(const std::vector<ConstantSP>& columns);

    std::map<std::string, BondSecuRefData> references_;
};

SmartPointer<BacktestEngine> createBondBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                     const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
