// The handler of one bond symbol on one quote channel. The book a user order trades against is
// the symbol's latest quote; orders that do not fill rest in price-time books and are worked off
// by later quotes, first through the quote's trades (after the queue that stood ahead of them),
// then through its levels. Orders and cancellations not yet effective wait in arrival order.
//
// Every row leaves through the handler's ResultWriter, flushed before each public call returns.
// The engine calls every operation under its mutex.
#pragma once

#include <climits>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "XBond/XBondRecords.h"
#include "mes/MESExtraType.h"
#include "mes/OrderLastPosition.h"
#include "mes/OpenOrders.h"
#include "mes/ResultWriter.h"

namespace hcx::MatchingEnginePlugin {

class XBondSnapshotHandler {
public:
    using Book = std::map<XBondUserOrderExtraInfo, OrderRemainInfo, XBondUserOrderExtraCmp>;

    XBondSnapshotHandler(const std::string& symbol, const std::string& exchange, const Config* config,
                         const OutputTableList& tables, const ExtraType::XBondExtraConfig& bondConfig, bool isCFFEX,
                         ExtraType::MESExtraConfig& extraConfig);

    // One order leg or cancellation request; every resulting row is written before it returns.
    void insertUserOrder(XBondUserOrderExtraInfo& order);
    // One quote of this symbol: due pending work, then the resting orders against it.
    void insertQuote(const XBondSnapshotExtraInfo& quote);
    // Back to the state before the first quote; with cancelOpen one cancellation row per open order.
    void reset(bool cancelOpen);
    // Resting buys, resting sells (book order), then pending orders (arrival order).
    std::vector<OpenOrderRow> openOrders() const;

    // Limits (scaled); LLONG_MAX up and LLONG_MIN down mean none (orders quoting yields may go below 0).
    long long upLimitPrice = LLONG_MAX;
    long long downLimitPrice = LLONG_MIN;

    // For tests: the books and lists as they stand.
    const Book& buyOrders() const { return buyOrders_; }
    const Book& sellOrders() const { return sellOrders_; }
    const std::list<XBondUserOrderExtraInfo>& pendingOrders() const { return pendingOrders_; }
    const std::list<XBondUserOrderExtraInfo>& pendingCancels() const { return pendingCancels_; }
    const XBondSnapshotExtraInfo& currentQuote() const { return currentQuote_; }

private:
    // ---- rows (XBondSnapshotHandler.cpp) ----
    void fillMatchResultTable(const XBondUserOrderExtraInfo& order, long long time, double tradePrice,
                              long long tradeQty, int status, long long queueAhead, const std::string& text,
                              const std::string& party, bool withPosition);
    void outputEntrustInfo(XBondUserOrderExtraInfo& order, long long time, long long queueAhead, bool withPosition);
    void rejectOrder(XBondUserOrderExtraInfo& order, long long time, int status, const std::string& text);
    // A refused request's row carries `refusalTime` when given (the latest quote's), else `time`.
    void cancelUserOrder(XBondUserOrderExtraInfo& cancel, long long time, long long refusalTime = LLONG_MIN);
    void outTradeDetail() { writer_.flush(); }
    OrderLastPosition getOrderPosition(bool isBuy, long long price, int settlType) const;
    long long localNow() const;
    void markMatchStart() { startMatchTime_ = config_->outputTimeInfo ? localNow() : 0; }
    void markMatchEnd() { endMatchTime_ = config_->outputTimeInfo ? localNow() : 0; }

    // ---- order intake (XBondOrderMatching.cpp) ----
    void insertUserOrderInternal(XBondUserOrderExtraInfo& order);
    void handleUserOrder(XBondSnapshotExtraInfo& quote, XBondUserOrderExtraInfo& order, long long time);
    // What no later quote can mend, refused at intake (empty: nothing).
    std::string intakeRefusal(const XBondUserOrderExtraInfo& order) const;
    // What handleUserOrder refuses an order for before it meets the levels (nullptr: nothing); a leg
    // of a two-sided order is refused too when its other leg is.
    const char* orderRefusal(const XBondUserOrderExtraInfo& order) const;
    const char* ownOrderRefusal(const XBondUserOrderExtraInfo& order) const;
    // Whether `quote` refuses the order instead of taking it in.
    bool refusedOnQuote(const XBondSnapshotExtraInfo& quote, const XBondUserOrderExtraInfo& order) const;
    void matchOrderByCurrentBook(XBondSnapshotExtraInfo& quote, XBondUserOrderExtraInfo& order, long long time);
    void matchLimitOrderByCurrentBook(XBondSnapshotExtraInfo& quote, long long time, XBondUserOrderExtraInfo& order,
                                      bool useOwnPrice, long long queueAhead, bool output);
    void matchMarketOrderByCurrentBook(XBondSnapshotExtraInfo& quote, long long time, XBondUserOrderExtraInfo& order,
                                       long long* lastPrice, long long queueAhead);
    // Walks the opposite side; priceBound false walks at any price.
    void walkOppositeSide(XBondSnapshotExtraInfo& quote, long long time, XBondUserOrderExtraInfo& order,
                          bool priceBound, bool useOwnPrice, long long queueAhead, bool output, long long* lastPrice);
    bool isCompleteOrder(const XBondUserOrderExtraInfo& order) const;
    void restOrder(XBondUserOrderExtraInfo& order);
    long long queueAheadAt(const XBondUserOrderExtraInfo& order) const;
    void cancelRemainder(XBondUserOrderExtraInfo& order, long long time, long long queueAhead, bool withPosition);

    // ---- quotes (XBondQuoteMatching.cpp) ----
    // ofQuoteTime: the quote of t is installed, so orders of that very time are due too.
    void matchUnhandledOrders(long long t, bool ofQuoteTime = false);
    void releasePendingOrder(std::list<XBondUserOrderExtraInfo>::iterator it, long long t);
    void applyPendingCancel(long long t);
    void matchRemainedOrders(long long t);
    void matchRemainedOrders(Book& book, long long t);
    void matchWithDurationDataMode3(long long t);
    void matchWithDurationDataMode2(long long t, int settlType);
    struct TradePass;
    void matchForTradeData(TradePass& pass, Book& book, long long tradeIndex, int settlType, long long t);
    long long getSkipQty(const XBondUserOrderExtraInfo& order) const;
    void decayQueue(Book& book, int settlType);

    std::string symbol_;
    const Config* config_;
    ExtraType::MESExtraConfig* extraConfig_;
    ResultWriter writer_;
    bool immediateOrderConfirmation_;
    bool immediateCancel_;
    bool isCFFEX_;
    BondLotRule lotRule_;
    bool latencyDisabled_;
    bool unlimitedLatency_;

    Book buyOrders_;
    Book sellOrders_;
    std::list<XBondUserOrderExtraInfo> pendingOrders_;
    std::list<XBondUserOrderExtraInfo> pendingCancels_;
    XBondSnapshotExtraInfo currentQuote_;
    // What user orders took from each level of the current quote's offers and bids since it arrived
    // (grown when first taken): the orders of one quote share one share of each level. Kept here,
    // not in the records, so that a quote's arrival copies none of it.
    std::vector<long long> offerTaken_, bidTaken_;
    XBondSnapshotExtraInfo positionQuote_;
    long long lastQuoteTime_ = 0;
    long long startMatchTime_ = 0;
    long long endMatchTime_ = 0;
    long long localTimeOffset_ = 0;
    bool triggeredByOrder_ = false;
    // While an order or cancellation is refused: its rows carry the time given (the latest quote's),
    // never the order's own later timestamp, whatever the latency.
    bool refusingAtIntake_ = false;
};

}  // namespace hcx::MatchingEnginePlugin
