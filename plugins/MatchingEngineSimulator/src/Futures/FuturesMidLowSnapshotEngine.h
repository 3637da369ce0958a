// The simulator engine of futures minute and day bars (data types 7 and 8): decodes bar and
// user-order tables and hands each row to the handler of its symbol.
#pragma once

#include "Futures/FuturesEngineBase.h"
#include "Futures/FuturesMidLowSnapshotHandler.h"

namespace hcx::MatchingEnginePlugin {

struct EngineCreation;

class FuturesMidLowSnapshotEngine : public FuturesEngineBase {
public:
    FuturesMidLowSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made (already scaled) bar, from a backtest that holds its own lock.
    void insertMsg(const std::string& symbol, const MidLowFreqHqInfo& record);
    void insertRecord(const std::string& symbol, const MidLowFreqHqInfo& record) override { insertMsg(symbol, record); }
    using FuturesEngineBase::insertRecord;

protected:
    std::shared_ptr<FuturesHandler> makeHandler(const std::string& symbol) override;

private:
};

MatchEngine* makeFuturesBarEngine(EngineCreation& creation);

}  // namespace hcx::MatchingEnginePlugin
