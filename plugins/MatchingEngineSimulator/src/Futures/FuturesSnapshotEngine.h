// The simulator engine of futures level-2 snapshots (data type 6): decodes quote and user-order
// tables and hands each row to the handler of its symbol.
#pragma once

#include "Futures/FuturesEngineBase.h"
#include "Futures/FuturesSnapshotHandler.h"
#include "mes/MESUtil.h"
#include "mes/QuoteChecks.h"

namespace hcx::MatchingEnginePlugin {

struct EngineCreation;

class FuturesSnapshotEngine : public FuturesEngineBase {
public:
    FuturesSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                          const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made (already scaled) snapshot, from a backtest that holds its own lock.
    void insertMsg(const std::string& symbol, const ExtraType::FuturesSnapshotInfo& record);
    void insertRecord(const std::string& symbol, const ExtraType::FuturesSnapshotInfo& record) override {
        insertMsg(symbol, record);
    }
    using FuturesEngineBase::insertRecord;

    TableSP getFuturesTableForUserOrder(const ConstantSP& msg);

protected:
    std::shared_ptr<FuturesHandler> makeHandler(const std::string& symbol) override;

private:
    // Copies one side's levels of the current row (counts already checked equal), stopping at a
    // null price; at most 50 levels.
    int copyLevels(const char* side, MESUtil::HCXArrayVectorIter<double>& prices,
                   MESUtil::HCXArrayVectorIter<long long>& qtys, int64_t* outPrices, int64_t* outQtys);

    MESUtil::HCXVectorIter<HalcyraString*> symbols_;
    MESUtil::HCXVectorIter<long long> timestamps_, totalBidQtys_, totalOfferQtys_;
    MESUtil::HCXVectorIter<double> lastPrices_, highPrices_, lowPrices_, upLimits_, downLimits_;
    MESUtil::HCXArrayVectorIter<double> bidPrices_{kMaxQuoteLevels, "bid price"};
    MESUtil::HCXArrayVectorIter<long long> bidQtys_{kMaxQuoteLevels, "bid qty"};
    MESUtil::HCXArrayVectorIter<double> offerPrices_{kMaxQuoteLevels, "offer price"};
    MESUtil::HCXArrayVectorIter<long long> offerQtys_{kMaxQuoteLevels, "offer qty"};
};

MatchEngine* makeFuturesSnapshotEngine(EngineCreation& creation);

}  // namespace hcx::MatchingEnginePlugin
