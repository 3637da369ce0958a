// MidLowSnapshotEngine: the stock engine of minute bars (data type 4) and day bars (data type 5),
// any exchange. It decodes bar and user-order tables in 1024-row blocks and hands each row to the
// handler of its symbol (MidLowSnapshotHandler), which matches and writes the result rows.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Stock/StockBarHandler.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct EngineCreation;

class MidLowSnapshotEngine : public MatchingEngineImp {
public:
    MidLowSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                         const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void reset(bool cancelOpenOrders) override;
    ConstantSP getAllSymbol() override;
    void stopMatchEngine(const std::string& symbol) override;
    ConstantSP getOpenOrders(const std::string& symbol) override;
    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    void handleQuote(const ConstantSP& msg) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made (already scaled) bar from a backtest replay, which keeps other callers out
    // itself: no lock is taken.
    void insertMsg(const std::string& symbol, const MidLowFreqHqInfo& bar);

protected:
    void clearHandlers() override { handlers_.clear(); }
    // The symbol's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<MidLowSnapshotHandler> handlerFor(const std::string& symbol);

    // Ordered by symbol: resets and open orders of every symbol go in symbol order.
    std::map<std::string, std::shared_ptr<MidLowSnapshotHandler>> handlers_;
};

MatchEngine* makeStockBarEngine(EngineCreation& creation);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
