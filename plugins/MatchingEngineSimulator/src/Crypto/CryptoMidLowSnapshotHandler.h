// The crypto handler of minute bars (data type 14) and day bars (15): matches one symbol's
// orders against bars, capped by the bar volume at the order-book ratio. Minute limit orders rest
// until filled, cancelled or reset; market orders and day orders never rest.
#pragma once

#include <unordered_set>

#include "Crypto/CryptoHandler.h"
#include "mes/TimePriority.h"

namespace hcx::MatchingEnginePlugin {

class CryptoMidLowSnapshotHandler : public CryptoHandler {
public:
    CryptoMidLowSnapshotHandler(std::string symbol, const Config* config, const OutputTableList& outputTables,
                                int scale, ExtraType::MESExtraConfig& extraConfig);

    void insertUserOrder(CryptoUserOrderInfo& order) override;
    void insertQuote(const CryptoMidFreqHqInfo& bar);
    void reset(bool cancelOpen) override;

protected:
    void fillMatchResultTable(const CryptoUserOrderInfo& order, int64_t time, Scaled price, Scaled qty,
                              int32_t status, std::string_view text, bool withPosition) override;

private:
    void insertUserOrderInternal(CryptoUserOrderInfo& order);
    // Validation and at most one fill of `order` against `bar` at reference price `reference`.
    void matchUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& order, Scaled reference, int64_t time);
    void handleMinuteMarketUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& order, int64_t time,
                                     int64_t quoteTime);
    void handleDayUserOrder(const CryptoMidFreqHqInfo& bar, CryptoUserOrderInfo& order, int64_t time);
    // The resting orders against the current bar, in the order they took effect, both sides.
    void matchRemainedOrders(int64_t time);
    void matchUnhandledOrders(int64_t time);
    void runPendingCancels(int64_t time, int64_t before, bool inclusive);
    void cancelRemainder(CryptoUserOrderInfo& order, int64_t time);
    // A price of 0 or the largest value marks an order without a price of its own.
    static bool ownPrice(Scaled price) { return price != 0 && price != kDecimalMax; }

    // A new current bar, its volume share whole again.
    void setCurrentBar(const CryptoMidFreqHqInfo& bar) {
        currentBar_ = bar;
        barVolumeTaken_ = 0;
    }

    CryptoMidFreqHqInfo currentBar_;
    // What the user's orders have filled against the current bar: its orders share one share.
    Scaled barVolumeTaken_ = 0;
    // Scratch of matchRemainedOrders.
    std::vector<SideEntry<CryptoBook>> timeOrder_;
    const bool dayBars_;
    std::unordered_set<int64_t> untradedOrderIds_;
};

}  // namespace hcx::MatchingEnginePlugin
