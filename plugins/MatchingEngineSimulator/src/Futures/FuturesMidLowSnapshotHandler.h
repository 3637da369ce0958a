// Per-symbol futures handler over minute bars (data type 7: limit orders rest and fill when a
// later bar's low or high reaches them) or day bars (data type 8: every order trades once at the
// bar's open or close and the rest is cancelled). A fill takes at most volume x ratio.
#pragma once

#include <unordered_set>

#include "Futures/FuturesHandler.h"
#include "mes/TimePriority.h"

namespace hcx::MatchingEnginePlugin {

class FuturesMidLowSnapshotHandler : public FuturesHandler {
public:
    FuturesMidLowSnapshotHandler(std::string symbol, const std::string& exchange, const Config* config,
                                 const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig);

    void insertQuote(const MidLowFreqHqInfo& bar);
    void insertUserOrder(FuturesUserOrderInfo& order) override;
    void reset(bool cancelOpen) override;

protected:
    void fillMatchResultTable(const FuturesUserOrderInfo& order, int64_t time, double price, int64_t qty,
                              int32_t status, std::string_view text, bool withPosition) override;
    const char* cancelWindowRefusal(const FuturesUserOrderInfo& cancellation) const override;

private:
    void insertUserOrderInternal(FuturesUserOrderInfo& order);
    void matchUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& order, int64_t matchPrice, int64_t time);
    void handleMinuteMarketUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& order, int64_t time,
                                     int64_t quoteFlag);
    void handleDayUserOrder(const MidLowFreqHqInfo& bar, FuturesUserOrderInfo& order, int64_t time);
    void cancelRemainder(FuturesUserOrderInfo& order, int64_t time);
    // The resting orders against the current bar, in the order they took effect, both sides.
    void matchRemainedOrders(int64_t time);
    void matchUnhandledOrders(int64_t time);

    // A new current bar, its volume share whole again.
    void setCurrentBar(const MidLowFreqHqInfo& bar) {
        current_ = bar;
        barVolumeTaken_ = 0;
    }

    MidLowFreqHqInfo current_;
    MidLowFreqHqInfo previous_;
    // What the user's orders have filled against the current bar: its orders share one share.
    int64_t barVolumeTaken_ = 0;
    // Scratch of matchRemainedOrders.
    std::vector<SideEntry<Futures::OrderSide>> timeOrder_;
    bool dayMode_;
    // Ids of entered orders that have had no fill row yet (kept with the fill-role flag only).
    std::unordered_set<int64_t> enteredIds_;
};

}  // namespace hcx::MatchingEnginePlugin
