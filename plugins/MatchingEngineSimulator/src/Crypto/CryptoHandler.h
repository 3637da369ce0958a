// Base of the per-symbol crypto handlers (snapshots and bars): the symbol's books of resting
// orders, the orders and cancellations not yet due, the price limits, and the reject,
// acknowledgement, cancel and reset procedures both handlers share. Every outcome becomes a
// queued result row, written through the core's ResultWriter when the public operation ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "Crypto/CryptoRecords.h"
#include "mes/UserOrderCore.h"

namespace hcx::MatchingEnginePlugin {

// Crypto prices and quantities are the digits of DECIMAL128 values at the engine's scale.
struct CryptoOrderTraits {
    using Order = CryptoUserOrderInfo;
    using Remain = CryptoOrderRemainInfo;
    using Cmp = CryptoUserOrderCmp;
    using Price = Scaled;
    using Qty = Scaled;
    using RowPrice = Scaled;
    static constexpr Price kNoUpLimit = kDecimalMax;
    static Price& shownPrice(Order& order) noexcept { return order.displayPrice; }
};

// The core's sides are the crypto book.
static_assert(std::is_same_v<CryptoBook, UserOrderCore<CryptoOrderTraits>::Side>);

class CryptoHandler : public UserOrderCore<CryptoOrderTraits> {
public:
    CryptoHandler(std::string symbol, const Config* config, const OutputTableList& outputTables, int scale,
                  ExtraType::MESExtraConfig& extraConfig);

protected:
    OpenOrderRow openOrderRow(const CryptoUserOrderInfo& order, Scaled openQty, bool resting) const override;
    // The fields every row shares; the caller sets trade time, trigger kind and positions.
    TradeDetail makeTradeDetail(const CryptoUserOrderInfo& order, Scaled price, Scaled qty, int32_t status,
                                std::string_view text) const;
    // A handler made for the empty symbol, an order of an unknown type, or one no later quote can
    // mend (direction outside 1 to 4, a quantity that is not positive, a limit order without a
    // positive price): the order is refused with its rows; true when refused.
    bool refuseAtIntake(CryptoUserOrderInfo& order);
    // A limit price that is empty, or below 0: the decimals hold any other exactly.
    std::string limitPriceGridRefusal(const CryptoUserOrderInfo& order) const override;

    int scale_;
    int64_t orderBookRatioPercent_;
    int64_t matchingRatioPercent_;
    bool triggeredByOrder_ = false;
};

// The whole-percent form of a ratio (halves away from zero); a ratio above 1 or below 0 would
// take more than the evidence holds or a negative quantity, so it is clamped to [0, 100].
int64_t ratioPercent(double ratio);
// pool x percent / 100 (percent 0 to 100), truncated toward zero. Divided first so that no pool
// of the 128-bit range overflows: (100q + r) x p / 100 = q x p + r x p / 100, exactly.
inline Scaled percentOf(Scaled pool, int64_t percent) { return pool / 100 * percent + pool % 100 * percent / 100; }
// What is still open of `percent` of one pool once earlier orders took `taken` and `left` remains:
// the orders of one pool share that one share.
inline Scaled percentLeft(Scaled left, Scaled taken, int64_t percent) {
    const Scaled share = percentOf((left > 0 ? left : 0) + taken, percent);
    return share > taken ? share - taken : 0;
}

}  // namespace hcx::MatchingEnginePlugin
