// What the crypto snapshot engine and the crypto bar engine add to the engine frame: the decimal
// scale, the user-order decoding and the DECIMAL128 limit prices. The engines add their quote
// decoding.
#pragma once

#include <memory>
#include <string>

#include "Crypto/CryptoHandler.h"
#include "EngineFrame.h"

namespace hcx::MatchingEnginePlugin {

class CryptoEngineBase : public EngineFrame<CryptoHandler> {
public:
    // Refuses an order-details table whose DECIMAL128 columns are not at `scale`.
    CryptoEngineBase(const std::string& typeName, const std::string& name, const std::string& userName,
                     const TableSP& schemaTable, const EngineArgument& argument, const CryptoUserOrderTableIndex& userOrderIndex,
                     int scale, const ExtraType::MESExtraConfig& extra);

    // The doubles are scaled to the engine's decimal scale; NaN and infinities are refused.
    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    // A table (symbol, upLimitPrice, downLimitPrice) of DECIMAL128 limits at the engine's scale.
    void setLimitPriceTable(const TableSP& limits) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made order, from a backtest that holds its own lock: the ids come from the caller.
    void submitOrder(const std::string& symbol, CryptoUserOrderInfo& order);
    void insertRecord(const std::string& symbol, CryptoUserOrderInfo& order) override { submitOrder(symbol, order); }
    using EngineFrame<CryptoHandler>::insertRecord;

    int scale() const noexcept { return scale_; }

protected:
    TableSP openOrderTable(const std::vector<OpenOrderRow>& rows) const override {
        return makeOpenOrderTable(openOrderNames_, openOrderTypes_, rows, scale_);
    }
    // Whether the user-order table carries a timeInForce column the engine reads.
    virtual bool readsTimeInForce() const = 0;
    // checkColumnsType over the columns the table has: optional columns (symbolSource, high and
    // low prices, timeInForce) are at position -1 when absent.
    static void checkPresentColumns(const TableSP& table, const std::vector<int>& positions,
                                    const std::vector<DATA_CATEGORY>& categories, const std::vector<bool>& arrayFlags,
                                    int scale);

    CryptoUserOrderTableIndex userOrderIndex_;
    int scale_;
};

}  // namespace hcx::MatchingEnginePlugin
