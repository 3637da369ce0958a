// What the Shenzhen and Shanghai tick handlers share beyond the stock rules: the symbol's order book
// (owned by the subclass), the last exchange record, result rows that carry the queue position the
// book reports, the open orders' queue positions, and the book's snapshot rows, one per output
// interval. Intake and matching are the subclasses'.
#pragma once

#include <memory>
#include <vector>

#include "Stock/HqTickOrderInfo.h"
#include "Stock/SnapshotRow.h"
#include "Stock/StockTickOrderBook.h"
#include "mes/StockHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StockTickHandler : public StockHandler {
public:
    // The row of one event of a user order. With queue positions on, acknowledgements, fills and
    // cancellations asked `withPosition` carry the order's place in the book's queue as the last
    // record left it; every other row carries nulls.
    void fillMatchResultTable(const std::string& symbol, const ExtraType::UserOrderInfo& order, long long time,
                              double tradePrice, long long tradeQty, int status, long long queueQty,
                              const std::string& text, bool withPosition) override;

    // Called with each exchange record's time before the record is applied: when the record lies
    // past the next interval boundary, writes one snapshot row stamped with that boundary, showing the
    // book and the interval's trade totals as they stood, then starts a new interval. A record exactly
    // on the boundary writes nothing yet.
    void checkAndOutputSnapshot(long long time);
    // Appends the book as it stands, at the latest record's time, to the 13 columns of a snapshot
    // table being built. The interval's totals are left running.
    void appendSnapshot(std::vector<VectorSP>& columns);

    StockTickOrderBook& tickBook() { return book_; }

    HqTickOrderInfo lastTick;         // the latest exchange record
    bool lastTickInBook = false;      // lastTick is already applied to the book
    long long lastSnapshotTime = 0;   // stamp of the next snapshot row; 0 until the first record

protected:
    // `book` is the subclass's member: it is only used once the handler works.
    StockTickHandler(const std::string& symbol, const std::string& exchange, Config* config,
                     const OutputTableList& tables, ExtraType::MESExtraConfig& extra, StockTickOrderBook& book);

    void addQueuePosition(OpenOrderRow& row, const ExtraType::UserOrderInfo& order) const override;

private:
    SnapshotRow& snapshotRow();

    StockTickOrderBook& book_;
    std::unique_ptr<SnapshotRow> snapshotRow_;  // made with the first row
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
