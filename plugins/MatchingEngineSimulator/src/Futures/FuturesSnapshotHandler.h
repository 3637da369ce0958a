// Per-symbol futures handler over level-2 snapshots: orders match on entry against the current
// book; resting orders fill at later snapshots from the evidence that trading took place (the
// last price, a new low or high, a best level that vanished).
#pragma once

#include "Futures/FuturesHandler.h"

namespace hcx::MatchingEnginePlugin {

class FuturesSnapshotHandler : public FuturesHandler {
public:
    FuturesSnapshotHandler(std::string symbol, const std::string& exchange, const Config* config,
                           const OutputTableList& outputTables, ExtraType::MESExtraConfig& extraConfig);

    void insertQuote(const ExtraType::FuturesSnapshotInfo& quote);
    void insertUserOrder(FuturesUserOrderInfo& order) override;
    void reset(bool cancelOpen) override;

    // Queue position of an order in the latest quote as received.
    void getOrderPosition(OrderLastPosition& out, const ExtraType::MatchTraceUserInfo& trace) const;

    // The median of three: what a crossing order pays given the last price and the level price.
    static int64_t getFuturePrice(int64_t a, int64_t b, int64_t c) noexcept;

protected:
    void fillMatchResultTable(const FuturesUserOrderInfo& order, int64_t time, double price, int64_t qty,
                              int32_t status, std::string_view text, bool withPosition) override;
    void addQueuePosition(OpenOrderRow& row, const FuturesUserOrderInfo& order) const override;

private:
    void insertUserOrderInternal(FuturesUserOrderInfo& order);
    void handleUserOrder(ExtraType::FuturesSnapshotInfo& snapshot, FuturesUserOrderInfo& order, int64_t time,
                         int64_t referenceTime);
    // Walks the opposite side of `snapshot`, consuming its level quantities.
    void matchLimitOrderByCurrentBook(ExtraType::FuturesSnapshotInfo& snapshot, int64_t time,
                                      FuturesUserOrderInfo& order, bool& matched, bool output);
    // Fills the entry from a volume, within what is left of the volume's share once the entries
    // before it took `taken`; true when the entry was used up and erased (`it` moved on).
    bool matchWithQty(double ratio, int64_t& volume, int64_t& taken, int64_t price, Futures::OrderSide::iterator& it,
                      Futures::OrderSide& side, bool& matched, int64_t time);
    void matchWithDurationDataFuture(bool buySide, ExtraType::FuturesSnapshotInfo& snapshot, int64_t time);
    // ofQuoteTime: the quote of `time` is installed, so orders of that very time are due too.
    void matchUnhandledOrders(int64_t time, bool ofQuoteTime = false);
    void handleNowOrRest(ExtraType::FuturesSnapshotInfo& snapshot, FuturesUserOrderInfo& order, int64_t time,
                         int64_t referenceTime);

    // What matching reads of the quote before the current one: its extremes and its best levels,
    // whose quantities orders use up. Kept apart from the whole quote, which every quote would
    // otherwise copy.
    struct PreviousQuote {
        int64_t lowPrice = 0;
        int64_t highPrice = 0;
        int64_t bidPrice = 0;
        int64_t bidQty = 0;
        int64_t offerPrice = 0;
        int64_t offerQty = 0;
    };

    ExtraType::FuturesSnapshotInfo current_;
    ExtraType::FuturesSnapshotInfo position_;
    PreviousQuote previous_;
};

}  // namespace hcx::MatchingEnginePlugin
