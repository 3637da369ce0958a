// The crypto handler of level-2 snapshots: matches one symbol's orders against the latest
// snapshot at intake, and its resting orders against each new snapshot (last price, range,
// book, new extreme and queue steps), with orders and cancellations that wait out the latency.
#pragma once

#include "Crypto/CryptoHandler.h"

namespace hcx::MatchingEnginePlugin {

class CryptoSnapshotHandler : public CryptoHandler {
public:
    CryptoSnapshotHandler(std::string symbol, const Config* config, const OutputTableList& outputTables, int scale,
                          ExtraType::MESExtraConfig& extraConfig);

    void insertUserOrder(CryptoUserOrderInfo& order) override;
    // Takes the snapshot; the caller's record comes back holding an older snapshot's storage for
    // its next record (its values are left over).
    void insertQuote(CryptoSnapshotInfoExtra& snapshot);
    void reset(bool cancelOpen) override;

    // The median of three prices: the fill price of an order against a level.
    static Scaled getCryptoPrice(Scaled a, Scaled b, Scaled c);
    CryptoOrderLastPosition getOrderPosition(const ExtraType::CryptoMatchTraceUserInfo& info) const;

protected:
    void fillMatchResultTable(const CryptoUserOrderInfo& order, int64_t time, Scaled price, Scaled qty,
                              int32_t status, std::string_view text, bool withPosition) override;
    void addQueuePosition(OpenOrderRow& row, const CryptoUserOrderInfo& order) const override;

private:
    void insertUserOrderInternal(CryptoUserOrderInfo& order);
    void handleUserOrder(CryptoSnapshotInfoExtra& snapshot, CryptoUserOrderInfo& order, int64_t time);
    void matchLimitOrderByCurrentBook(CryptoSnapshotInfoExtra& snapshot, int64_t time, CryptoUserOrderInfo& order,
                                      bool& matched, bool emit);
    void matchUnhandledOrders(int64_t time);
    void matchWithDurationDataFuture(bool buySide, CryptoSnapshotInfoExtra& snapshot, int64_t time);
    // Fills the entry from a pool, within what is left of the pool's share once the entries before
    // it took `taken`; true when the entry was used up and erased (`it` moved on).
    bool matchWithQty(bool bookPool, Scaled& pool, Scaled& taken, Scaled price, CryptoBook::iterator& it,
                      CryptoBook& book, bool& matched, int64_t time);
    void handleAndBook(CryptoUserOrderInfo& order, int64_t time);
    void cancelPending(CryptoUserOrderInfo& cancellation, int64_t time) { cancelUserOrder(cancellation, time); }

    CryptoSnapshotInfoExtra lastSnapshot_;
    CryptoSnapshotInfoExtra positionSnapshot_;
    CryptoSnapshotInfoExtra prevSnapshot_;
};

}  // namespace hcx::MatchingEnginePlugin
