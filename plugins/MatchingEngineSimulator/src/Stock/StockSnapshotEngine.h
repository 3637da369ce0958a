// What the Shenzhen and Shanghai level-2 snapshot engines share: the stock engine frame over
// snapshot handlers and the decoding of snapshot rows (array columns of bid and offer levels, and
// the interval's trades in matching mode 2) into one record per row. The exchanges differ in
// their handler class.
#pragma once

#include <memory>
#include <string>

#include "Stock/StockEngineFrame.h"
#include "Stock/StockSnapshotHandler.h"
#include "mes/MESUtil.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StockSnapshotEngine : public StockEngineFrame<StockSnapshotHandler> {
public:
    StockSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                        const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    // One ready-made (already scaled) snapshot from a backtest replay, which keeps other callers
    // out itself: no lock is taken. The symbol's handler is made on first use; in mutualTrigger
    // mode every other handler is stepped to the record's time, in symbol order.
    void insertMsg(const std::string& symbol, ExtraType::HqSnapshotInfo& record);
    void insertRecord(const std::string& symbol, ExtraType::HqSnapshotInfo& record) override {
        insertMsg(symbol, record);
    }
    using StockEngineFrame<StockSnapshotHandler>::insertRecord;

protected:
    virtual const char* quoteSymbolError() const = 0;

private:
    // The row's iterators bound to this message's columns; kept as members so that their block
    // buffers are reused from message to message.
    void bindColumns(const TableSP& table);
    void decodeRow(ExtraType::HqSnapshotInfo& record);
    // The row's own limits, put on its symbol's grid (`grid` thousandths) as the limit table's are.
    void placeLimits(ExtraType::HqSnapshotInfo& record, long long grid) const;

    MESUtil::HCXVectorIter<HalcyraString*> symbolIter_;
    MESUtil::HCXVectorIter<long long> timestampIter_, totalBidQtyIter_, totalOfferQtyIter_;
    MESUtil::HCXVectorIter<double> lastPriceIter_, upLimitPriceIter_, downLimitPriceIter_;
    MESUtil::HCXArrayVectorIter<double> bidPriceIter_{kMaxQuoteLevels, "bid price"};
    MESUtil::HCXArrayVectorIter<double> offerPriceIter_{kMaxQuoteLevels, "offer price"};
    MESUtil::HCXArrayVectorIter<long long> bidQtyIter_{kMaxQuoteLevels, "bid qty"};
    MESUtil::HCXArrayVectorIter<long long> offerQtyIter_{kMaxQuoteLevels, "offer qty"};
    // The interval's trades, read in matching mode 2 only.
    static constexpr int TRADE_LIMIT = 1000000;
    MESUtil::HCXArrayVectorIter<double> tradePriceIter_{TRADE_LIMIT, "trade price"};
    MESUtil::HCXArrayVectorIter<long long> tradeQtyIter_{TRADE_LIMIT, "trade qty"};
    bool readsTrades_ = false;
    bool upLimitFloat_ = false, downLimitFloat_ = false;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
