// The simulator records of the futures row layouts, shared by the futures and options engines:
// each snapshot or bar row becomes a typed record at the simulator's price scale (a null price
// 0, a null quantity 0, at most 50 levels a side) inserted through the simulator's typed entry.
#pragma once

#include <memory>
#include <string>

#include "backtest/QuotationSource.h"
#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

class ContractRecordWriter {
public:
    // The snapshot record of chunk row `row` (batch row `batchRow`), kept for pushSnapshot.
    void buildSnapshot(const ConstantSP& engine, QuotationSource& source, int row, int batchRow);
    void pushSnapshot(const std::string& symbol);
    void pushBar(const ConstantSP& engine, const GeneralQuotationCache& cache, const std::string& symbol, int row);

private:
    // The simulator engine's typed entry and its price scale, found at the first record.
    MatchingEnginePlugin::RecordEntry& entry(const ConstantSP& engine);
    MatchingEnginePlugin::RecordEntry* entry_ = nullptr;
    double scale_ = 1000;
    std::unique_ptr<MatchingEnginePlugin::ExtraType::FuturesSnapshotInfo> snapshot_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
