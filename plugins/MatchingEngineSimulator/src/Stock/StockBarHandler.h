// MidLowSnapshotHandler: the per-symbol matcher of the stock bar engine, for minute bars (data type
// 4) and day bars (any other data type). A bar has no book: an order trades against the bar's price
// range and a share of its volume, at most once per bar.
//
// Minute bars: a limit order waits until a bar later than its effective time, then rests and meets
// every later bar (a buy at the bar's low, a sell at its high) until it is filled, cancelled or
// refused; a market order trades at the close of the latest bar at once, and what it does not fill
// is cancelled. Day bars: every order trades once against the day bar (its open, or its close in
// matching mode 1) and what it does not fill is cancelled.
#pragma once

#include <unordered_set>

#include "mes/StockHandler.h"
#include "mes/TimePriority.h"

namespace hcx {
namespace MatchingEnginePlugin {

class MidLowSnapshotHandler : public StockHandler {
public:
    MidLowSnapshotHandler(const std::string& symbol, const std::string& exchange, Config* config,
                          const OutputTableList& tables, ExtraType::MESExtraConfig& extra);

    // Back to the state after construction, limits included; with cancelOpenOrders every open order
    // first gets its cancellation row. Sequence numbers are the engine's to restart.
    void reset(bool cancelOpenOrders);
    // One bar of this symbol; bars come in time order.
    void insertQuote(const MidLowFreqHqInfo& bar);
    // Every row of the order reaches the table before the call returns.
    void insertUserOrder(ExtraType::UserOrderInfo& order);

    void fillMatchResultTable(const std::string& symbol, const ExtraType::UserOrderInfo& order, long long time,
                              double tradePrice, long long tradeQty, int status, long long queueQty,
                              const std::string& text, bool withPosition) override;

    const MidLowFreqHqInfo& current() const { return currentBar; }
    bool inDayMode() const { return dayMode; }

protected:
    void insertUserOrderInternal(ExtraType::UserOrderInfo& order);
    // Pending orders and cancels that are due at `time` (minute bars: while the previous bar is
    // still the current one).
    void matchUnhandledOrders(long long time);
    // The waiting cancels that took effect by `time`, answered at `time`.
    void runDueCancels(long long time);
    // The resting orders against the current bar, in the order they took effect, both sides.
    void matchRemainedOrders(long long time);

    // The matching rules (StockBarMatching.cpp).
    // At most one fill of the order against the bar at barPrice; refusals are rows, a price or
    // volume the bar cannot give leaves the order as it is.
    void matchUserOrder(const MidLowFreqHqInfo& bar, ExtraType::UserOrderInfo& order, long long barPrice,
                        long long time);
    // A minute market order: trades at the close now or never.
    void handleMinuteMarketUserOrder(const MidLowFreqHqInfo& bar, ExtraType::UserOrderInfo& order, long long time,
                                     long long quoteTime);
    // Any order on day bars: one match, the rest cancelled.
    void handleDayUserOrder(const MidLowFreqHqInfo& bar, ExtraType::UserOrderInfo& order, long long time);
    // The fill quantity what is left of the bar's volume share allows, in whole trading units; 0 for
    // none.
    long long tradableQty(const MidLowFreqHqInfo& bar, const ExtraType::UserOrderInfo& order) const;
    // False when a bar price cannot trade for the order's side (at or beyond a limit).
    bool tradableBarPrice(const MidLowFreqHqInfo& bar, long long barPrice, bool isBuy) const;

    // A nanosecond stamp for the time-info columns; 0 when they are off.
    long long stamp() const;
    void addResting(const ExtraType::UserOrderInfo& order);

    // Installs a new current bar: its volume share is whole again.
    void setCurrentBar(const MidLowFreqHqInfo& bar) {
        currentBar = bar;
        barVolumeTaken = 0;
    }

    MidLowFreqHqInfo currentBar;
    // What the user's orders have filled against the current bar so far.
    long long barVolumeTaken = 0;
    bool dayMode;
    // Minute bars with the order-trade flag on: orders whose first fill is still to come.
    std::unordered_set<long long> activeOrderIds;
    // Scratch of matchRemainedOrders.
    std::vector<SideEntry<RestingOrders>> timeOrder;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
