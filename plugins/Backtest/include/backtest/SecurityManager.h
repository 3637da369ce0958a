// The money and holdings of one crypto account: the spot manager (cash and long holdings) and the
// futures manager (long and short positions on margin, funding of perpetual contracts), behind one
// interface the account engine drives.
#pragma once

#include <limits>
#include <map>
#include <string>

#include "backtest/CryptoAccountRecords.h"

namespace hcx {
namespace BacktestPlugin {

// A quoted price a position can be valued at: a null or a price of 0 or below is no price.
inline bool isValuationPrice(decimal128 price) { return !price.isNull() && price > decimal128(); }

class SecurityManager {
public:
    virtual ~SecurityManager() = default;

    // 0, or 3 when re-margining or funding left cash below 0 by more than the floating profit.
    virtual int updatePrice(const std::string& symbol, decimal128 price) = 0;
    // Fills in the order's frozen fee (and margin or value); whether it may be placed.
    virtual bool prepareOrder(const std::string& symbol, SecurityOrder& order) const = 0;
    // Freezes money or quantity; the new cash.
    virtual decimal128 commitOrder(long long orderId, const std::string& symbol, const SecurityOrder& order) = 0;
    // An opening fill (a spot buy); false when cash is negative afterwards.
    virtual bool openPosition(long long orderId, const std::string& symbol, const SecurityData& fill, bool isTaker) = 0;
    // A closing fill (a spot sell); the order after it.
    virtual SecurityOrder closePosition(long long orderId, const std::string& symbol, const SecurityData& fill,
                                        bool isTaker) = 0;
    // What the order still freezes comes back; the new cash.
    virtual decimal128 cancelOrder(long long orderId, const std::string& symbol) = 0;
    // Funding due at or before `time`; false when cash went negative.
    virtual bool checkSettlement(long long) { return true; }
    // Funding rows before `time` are passed over unpaid.
    virtual void skipSettlement(long long) {}
    // The earliest settlement time not yet paid; none: the largest time.
    virtual long long nextSettlementTime() const { return std::numeric_limits<long long>::max(); }
    // Cash frozen by pending orders that equity counts back.
    virtual decimal128 calcPreductCash() const { return decimal128(); }

    // The security of a symbol the account holds; an internal error otherwise.
    Security& securityOf(const std::string& symbol);
    const Security& securityOf(const std::string& symbol) const;
    bool hasSecurity(const std::string& symbol) const { return securities.count(symbol) > 0; }

    Pnl pnl;
    // Ordered by byte-wise symbol comparison.
    std::map<std::string, Security> securities;
    int tradeDate = 0;
};

class SpotManager : public SecurityManager {
public:
    int updatePrice(const std::string& symbol, decimal128 price) override;
    bool prepareOrder(const std::string& symbol, SecurityOrder& order) const override;
    decimal128 commitOrder(long long orderId, const std::string& symbol, const SecurityOrder& order) override;
    bool openPosition(long long orderId, const std::string& symbol, const SecurityData& fill, bool isTaker) override;
    SecurityOrder closePosition(long long orderId, const std::string& symbol, const SecurityData& fill,
                                bool isTaker) override;
    decimal128 cancelOrder(long long orderId, const std::string& symbol) override;
    decimal128 calcPreductCash() const override;
};

class FutureManager : public SecurityManager {
public:
    int updatePrice(const std::string& symbol, decimal128 price) override;
    bool prepareOrder(const std::string& symbol, SecurityOrder& order) const override;
    decimal128 commitOrder(long long orderId, const std::string& symbol, const SecurityOrder& order) override;
    bool openPosition(long long orderId, const std::string& symbol, const SecurityData& fill, bool isTaker) override;
    SecurityOrder closePosition(long long orderId, const std::string& symbol, const SecurityData& fill,
                                bool isTaker) override;
    decimal128 cancelOrder(long long orderId, const std::string& symbol) override;
    bool checkSettlement(long long time) override;
    void skipSettlement(long long time) override;
    long long nextSettlementTime() const override;
};

}  // namespace BacktestPlugin
}  // namespace hcx
