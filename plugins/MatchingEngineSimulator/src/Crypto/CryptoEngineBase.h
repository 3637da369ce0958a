// What the crypto snapshot engine and the crypto bar engine share: one handler per symbol, the
// decimal scale, the user-order decoding and the engine services (symbols, open orders, stopping
// a symbol, DECIMAL128 limit prices, reset). The engines add their quote decoding.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Crypto/CryptoHandler.h"
#include "mes/MatchingEngineImp.h"

namespace hcx::MatchingEnginePlugin {

class CryptoEngineBase : public MatchingEngineImp {
public:
    // Refuses an order-details table whose DECIMAL128 columns are not at `scale`.
    CryptoEngineBase(const std::string& typeName, const std::string& name, const std::string& userName,
                     const TableSP& schemaTable, const EngineArgument& argument, const CryptoUserOrderTableIndex& userOrderIndex,
                     int scale, const ExtraType::MESExtraConfig& extra);

    void reset(bool cancelOpen) override;
    ConstantSP getAllSymbol() override;
    void stopMatchEngine(const std::string& symbol) override;
    ConstantSP getOpenOrders(const std::string& symbol) override;
    // The doubles are scaled to the engine's decimal scale; NaN and infinities are refused.
    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    // A table (symbol, upLimitPrice, downLimitPrice) of DECIMAL128 limits at the engine's scale.
    void setLimitPriceTable(const TableSP& limits) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;
    // One ready-made order, from a backtest that holds its own lock: the ids come from the caller.
    void submitOrder(const std::string& symbol, CryptoUserOrderInfo& order);

    int scale() const noexcept { return scale_; }

protected:
    void clearHandlers() override { handlers_.clear(); }
    virtual std::shared_ptr<CryptoHandler> makeHandler(const std::string& symbol) = 0;
    // The symbol's handler, made on first use. Callers keep the pointer while they use it: a
    // table callback may drop the engine meanwhile.
    std::shared_ptr<CryptoHandler> handlerFor(const std::string& symbol);
    // Whether the user-order table carries a timeInForce column the engine reads.
    virtual bool readsTimeInForce() const = 0;
    // checkColumnsType over the columns the table has: optional columns (symbolSource, high and
    // low prices, timeInForce) are at position -1 when absent.
    static void checkPresentColumns(const TableSP& table, const std::vector<int>& positions,
                                    const std::vector<DATA_CATEGORY>& categories, const std::vector<bool>& arrayFlags,
                                    int scale);

    CryptoUserOrderTableIndex userOrderIndex_;
    int scale_;
    // Ordered by symbol, so resets and open orders of every symbol come in a fixed order.
    std::map<std::string, std::shared_ptr<CryptoHandler>> handlers_;
};

}  // namespace hcx::MatchingEnginePlugin
