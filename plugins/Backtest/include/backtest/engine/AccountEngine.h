// The account engine between the account frame (Engine/AccountFrame.h: quotation intake,
// compiled-callback plumbing, generic queries) and the asset engines: the order flow, the fills the
// simulator reports and the end of a trading day. An asset engine is a policy over it: it checks and reserves an order,
// gives a reservation back, applies a fill, names its held symbols, releases its reservations at
// the day end, records its day and its real-time rows, fills orders at once in matching mode 3,
// and builds and pushes the simulator record of a quotation row (Engine/QuotationRows.h).
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/engine/AccountFrame.h"

namespace hcx {
namespace BacktestPlugin {

class AccountEngine : public AccountFrame {
public:
    using AccountFrame::AccountFrame;

    // ---- order flow ----
    // Checks, reserves and inserts every order; the reports of the inserts are handled after the
    // last one. Every order keeps its id, rejected ones too.
    ConstantSP submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& orders, int algoOrderType,
                               const std::string& strategy) override;
    // A triggered algorithm order closes what its mother filled.
    void submitAlgoSubOrder(Heap* heap, AlgorithmOrder& algo, GeneralOrderInfo& parent, long long time) override;
    // A rejection row in the trade details, then onOrder.
    void rejectUserOrder(Heap* heap, GeneralOrderInfo& order, const std::string& reason);
    // After a submission failed part-way: the fills its earlier inserts were given, applied; a
    // failure here is logged so that the submission's own error is the one raised.
    void applyQueuedFillsAfterFailure(Heap* heap);
    // The order whose check met a stop that ends the run: after those rows, a rejection row naming
    // the stop (`stop`, the error the submission raises), told to onOrder.
    void endOrderAtStop(Heap* heap, GeneralOrderInfo& order, const std::string& stop);
    // A stop met by a report ends the run (`stop`, the error raised): every order still open ends
    // with -3, told to onOrder and in the trade details, as at a day's end, without the settlement.
    void endOpenOrdersAtStop(Heap* heap, const std::string& stop);
    // A submission raised while its order `raised` was worked on (the trade details then had
    // `rowsBefore` rows; the submission numbered its orders up to `numberedUpTo`): when nothing of
    // that order was recorded or told and no id was taken since, it and the orders after it give
    // their ids back, so the next order gets the id it would have had.
    void giveBackRaisedIds(long long raised, INDEX rowsBefore, long long numberedUpTo);
    // checkOrderPlaceable over a submission's orders, before any is placed; a refusal of one row
    // of several names the row.
    void checkOrdersPlaceable(const std::vector<GeneralOrderInfo>& orders) const;
    // A two-sided quote (algorithm type 8) stands for its two legs; other orders stay as they are.
    std::vector<GeneralOrderInfo> quotesAsLegs(std::vector<GeneralOrderInfo>& orders);

    // The reason an order is refused when its fills, with those of the symbol's open orders, could
    // carry one of the account's 64-bit quantity sums past their range; empty otherwise.
    std::string quantityRoomText(const GeneralOrderInfo& order) const;
    // Matching mode 3: the reason an order is refused before it is filled at once (its quantity
    // room, then its limit price); empty otherwise.
    std::string directFillRefusal(const GeneralOrderInfo& order) const;

    // The open orders forgotten, and with them what they counted in flight.
    void clearUserOrderInfo() override;

    // Set by a multi-asset engine on its stock account: the reason a symbol is not the account's to
    // trade (its reference makes it a contract of another account), empty when it is. Such an order
    // gets its id and is rejected at once, as a symbol naming no exchange is.
    std::function<std::string(const std::string& symbol)> foreignSymbolText;
    // The reason the symbol no longer trades on the engine's trade date (an option past its last
    // trading day), empty while it does. Such an order is rejected at once as a foreign one is.
    virtual std::string tradingEndedText(const std::string&) const { return std::string(); }

    // ---- fills ----
    // The trade table's hook: every result row of the simulator engines arrives here.
    void onTrade(std::vector<ConstantSP>& row);
    void handleTradeRecordData(Heap* heap);
    // One report: a cancellation or rejection releases the order, a fill is applied and shown in
    // the real-time tables.
    void updateStatisticData(Heap* heap, const TradeRecordData& row, int direction, GeneralOrderInfo& order);
    // After a fill: the symbol's position row and the account's totals into the user's real-time
    // position and total-portfolio tables, when set.
    void appendRealtimeFillOutputs(const std::string& symbol);
    // The symbol's position row into the user's real-time position table, when set.
    virtual void appendRealtimePositionRow(const std::string& symbol);
    // Real-time position rows in the bond layout.
    virtual bool bondPositionRows() const { return false; }
    // The real-time position and total-portfolio rows also follow a cancellation or rejection
    // report (else fills only).
    virtual bool realTimeRowsOnRelease() const { return false; }

    // ---- day end ----
    // The one day-end sequence of every account engine: the simulator's daily reset, the day's
    // interest and turnover, reservations released, open orders forgotten, expired positions
    // closed and the day's counters restarted; then, outside a multi-asset backtest, afterTrading
    // and the day's records. The assets differ by the hooks below, not by their own sequence.
    void handleAfterTrade(Heap* heap, bool force) final;

protected:
    // ---- the asset policy ----
    // Before the orders of a submission are read (the futures maintenance check).
    virtual void checkBeforeOrders() {}
    // An order the asset handles itself, without the simulator (an options exercise); true when
    // it was handled.
    virtual bool handleOrderItself(Heap*, GeneralOrderInfo&) { return false; }
    // Before this time (0: none) a stamp past the settled day's last quote still counts as in that
    // day for `order`: for an order done within its call (credit repayments and returns), whose rows
    // are written at once, the start of the day's first quote, lest they fall after the settled
    // day's rows (its evening, a weekend, the next morning).
    virtual long long settledDayEnd(const GeneralOrderInfo&) const { return 0; }
    // After a pass of reports changed the account (the futures maintenance check).
    virtual void checkAfterReport() {}
    // The largest of the account's quantity sums a fill of the order adds to (a position, the
    // day's opened or closed volume, ...), counting what is already due to it.
    virtual long long largestQuantitySum(const GeneralOrderInfo&) const { return 0; }
    // The reason a limit order's price is no positive finite number, with the simulator's text for
    // a price at or below zero, so that matching mode 3 refuses what the simulator refuses in the
    // other modes; empty otherwise. The default reads `orderType` 5 and `price`.
    virtual std::string limitPriceText(const GeneralOrderInfo& order) const;
    // Matching mode 3: raises for an order no direct fill takes, before its time is compared with
    // the engine's (a bad order is raised, never rejected); the default takes every order.
    virtual void checkDirectFillOrder(const GeneralOrderInfo&) const {}
    // Raises what placing the order would raise for a condition known before any order of its
    // submission is placed (a symbol outside the reference, a price not yet received), so that the
    // submission is refused whole; the default raises nothing.
    virtual void checkOrderPlaceable(const GeneralOrderInfo&) const {}
    // Checks an order and reserves what it needs; the reason when it is refused, else empty.
    virtual std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) = 0;
    // The closing child of an algorithm order, under the same contract.
    virtual std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) = 0;
    // Matching mode 3: every order filled at once in full, or rejected.
    virtual void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) = 0;
    // Matching mode 3: an order sent before any quote (from initialize) waits for the quotes of its
    // day to reach its time. The engines whose orders need a quoted price raise there instead.
    virtual bool holdsDirectFillsUntilQuoted() const { return false; }
    // A cancelled or rejected order gives back what it still reserves.
    virtual void releaseOrder(GeneralOrderInfo& order, int direction) = 0;
    // A fill applied to the account.
    virtual void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) = 0;
    // The symbols holding a position at the end of the day.
    virtual std::unordered_set<std::string> symbolsHeld() const = 0;
    // The day end: what the open orders and positions still reserve comes back.
    virtual void releaseDayReservations() = 0;
    // The day roll when the next trade date opens (the loops call it between days).
    void updateAllDates(int date) override = 0;
    // The day's records: daily positions and the total-portfolio row.
    virtual void recordDay() = 0;
    // The strategy's afterTrading, compiled or interpreted, through the strategy caller when the
    // engine has one.
    void callAfterTrading(Heap* heap);
    // ---- the day end's hooks (each does nothing unless said) ----
    // First of all, settled or not: quotations the engine still holds back reach the simulator and
    // the strategy, so that they value the day they belong to.
    virtual void closeDayQuotations(Heap*) {}
    // Before the day is settled, and even when it is not: what expires that day is exercised.
    virtual void exerciseBeforeDayEnd(Heap*) {}
    // The day's interest and fees, before the reservations come back.
    virtual void accrueDayInterest() {}
    // The day's turnover from the symbols held (the default counts it).
    virtual void recordDayTurnover() { computeDailyTurnoverRate(symbolsHeld()); }
    // After the open orders were forgotten: expired positions closed, then the day's counters
    // restarted.
    virtual void closeExpiredPositionsAtDayEnd() {}
    virtual void resetDailyCounters() {}
    // The real-time position row of a symbol, and the real-time total-portfolio row refreshed.
    virtual PosResData positionRowOf(const std::string& symbol) const = 0;
    virtual void refreshRealTimePortfolio() = 0;

    // Matching mode 3, an order sent before the engine has a time (from initialize): held until
    // the quotes of its day, startDate, reach its time, then filled at once as one sent from that
    // quote's callback; still held when that day ends (or a later day's quotes come first), it is
    // rejected, as a callback of that day rejects its time as ahead of the engine's.
    void quotesReachedTime(Heap* heap) override;
    void endHeldDirectFills(Heap* heap);
    // A held order the quotes no longer handle: cancelled (status 2) if a cancellation waits on it,
    // else refused with `unreached`.
    void endHeldOrder(Heap* heap, GeneralOrderInfo& order, const std::string& unreached);

private:
    // An accepted order into the simulator, its quantity counted in flight until it is filled,
    // cancelled or rejected.
    void insertCountedOrder(Heap* heap, GeneralOrderInfo& order, bool isAlgo);
    // Takes up to `qty` of the order's in-flight quantity off its symbol's count.
    void settleInFlight(GeneralOrderInfo& order, long long qty);
    // Per symbol: the quantities of the open orders not yet filled.
    std::unordered_map<std::string, long long> inFlightQty_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
