// MidLowSnapshotEngine: the stock engine of minute bars (data type 4) and day bars (data type 5),
// any exchange. It decodes bar and user-order tables in 1024-row blocks and hands each row to the
// handler of its symbol (MidLowSnapshotHandler), which matches and writes the result rows.
#pragma once

#include <memory>
#include <string>

#include "Stock/StockBarHandler.h"
#include "Stock/StockEngineFrame.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct EngineCreation;

class MidLowSnapshotEngine : public StockEngineFrame<MidLowSnapshotHandler> {
public:
    MidLowSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                         const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    // Bars decode user orders by the bar columns' own storage rules, refused column by column.
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made (already scaled) bar from a backtest replay, which keeps other callers out
    // itself: no lock is taken.
    void insertMsg(const std::string& symbol, const MidLowFreqHqInfo& bar);
    void insertRecord(const std::string& symbol, const MidLowFreqHqInfo& bar) override { insertMsg(symbol, bar); }
    using StockEngineFrame<MidLowSnapshotHandler>::insertRecord;

protected:
    std::shared_ptr<MidLowSnapshotHandler> makeHandler(const std::string& symbol) override;
    // Unused: the bar engine reads user orders itself.
    const char* orderSymbolError() const override { return "MidLowSnapshotEngine invalid UserOrder symbol vector"; }
};

MatchEngine* makeStockBarEngine(EngineCreation& creation);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
