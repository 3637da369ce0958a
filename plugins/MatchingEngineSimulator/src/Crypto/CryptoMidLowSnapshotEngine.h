// The simulator engine of crypto minute bars (data type 14) and day bars (15).
#pragma once

#include "Crypto/CryptoEngineBase.h"
#include "Crypto/CryptoMidLowSnapshotHandler.h"

namespace hcx::MatchingEnginePlugin {

struct EngineCreation;

class CryptoMidLowSnapshotEngine : public CryptoEngineBase {
public:
    CryptoMidLowSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                               const EngineArgument& argument, const CryptoMidLowFreqTableIndex& quoteIndex,
                               const CryptoUserOrderTableIndex& userOrderIndex, int scale,
                               const ExtraType::MESExtraConfig& extra);

    void handleQuote(const ConstantSP& msg) override;
    // One ready-made bar, from a backtest that holds its own lock.
    void updatePrice(const std::string& symbol, const CryptoMidFreqHqInfo& bar);
    void insertRecord(const std::string& symbol, const CryptoMidFreqHqInfo& bar) override { updatePrice(symbol, bar); }
    using CryptoEngineBase::insertRecord;

protected:
    std::shared_ptr<CryptoHandler> makeHandler(const std::string& symbol) override;
    bool readsTimeInForce() const override { return false; }

private:
    CryptoMidLowFreqTableIndex quoteIndex_;
};

MatchEngine* makeCryptoBarEngine(EngineCreation& creation);

}  // namespace hcx::MatchingEnginePlugin
