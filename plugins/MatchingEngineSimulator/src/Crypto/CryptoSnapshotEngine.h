// The simulator engine of crypto level-2 snapshots (data type 13): decodes quote tables with
// DECIMAL128 array columns in 1024-row blocks and hands each row to the handler of its symbol.
#pragma once

#include "Crypto/CryptoEngineBase.h"
#include "Crypto/CryptoSnapshotHandler.h"
#include "mes/QuoteChecks.h"

namespace hcx::MatchingEnginePlugin {

struct EngineCreation;

class CryptoSnapshotEngine : public CryptoEngineBase {
public:
    static constexpr int kMaxLevels = kMaxQuoteLevels;

    CryptoSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                         const EngineArgument& argument, const CryptoSnapshotQuoteTableIndex& quoteIndex,
                         const CryptoUserOrderTableIndex& userOrderIndex, int scale,
                         const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    // One ready-made snapshot, from a backtest that holds its own lock.
    void updatePrice(const std::string& symbol, CryptoSnapshotInfoExtra& snapshot);
    void insertRecord(const std::string& symbol, CryptoSnapshotInfoExtra& snapshot) override {
        updatePrice(symbol, snapshot);
    }
    using CryptoEngineBase::insertRecord;

protected:
    std::shared_ptr<CryptoHandler> makeHandler(const std::string& symbol) override;
    bool readsTimeInForce() const override { return true; }

private:
    CryptoSnapshotQuoteTableIndex quoteIndex_;
};

MatchEngine* makeCryptoSnapshotEngine(EngineCreation& creation);

}  // namespace hcx::MatchingEnginePlugin
