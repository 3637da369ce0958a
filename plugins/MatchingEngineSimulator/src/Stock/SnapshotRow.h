// The 13-value row of the snapshot output: symbol, time, average bid and offer prices of the
// interval's trades, the traded quantities, four arrays of `depth` level prices and quantities, and
// the last, high and low prices. A handler makes it once and overwrites it in place for every row.
#pragma once

#include <string>
#include <vector>

#include "Stock/OrderBookSnapshot.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace MatchingEnginePlugin {

// The plain figures of one row of a tick book's view.
struct SnapshotFigures {
    SnapshotFigures(long long time, const OrderBookSnapshot& view);

    long long time;
    double avgBidPrice;    // of the interval's buyer-initiated trades, 0 without any
    double avgOfferPrice;
    long long totalBidQty;
    long long totalOfferQty;
    double lastPrice;
    double highPrice;
    double lowPrice;
};

// Writes exactly `depth` levels of each side of a view: a side shorter than that is completed with
// price 0.0 and quantity 0, a longer one is cut.
void writeSnapshotLevels(const OrderBookSnapshot& view, int depth, double* bidPrices, long long* bidQtys,
                         double* offerPrices, long long* offerQtys);

// Appends rows (one value or vector per column) to a snapshot output table under the table's own
// lock. RuntimeException "append snapshot Table Fail for " + the table's reason when it refuses them.
void appendSnapshotRows(const TableSP& table, std::vector<ConstantSP>& columns);

class SnapshotRow {
public:
    SnapshotRow(const std::string& symbol, int depth);

    // The row of a tick book's view at `time`. Each array takes exactly `depth` levels: a side
    // shorter than that is completed with price 0.0 and quantity 0, a longer one is cut.
    void fillFromBook(long long time, const OrderBookSnapshot& view);
    // Appends the row to `table` under the table's own lock. RuntimeException
    // "append snapshot Table Fail for " + the table's reason when the table refuses it.
    void appendTo(const TableSP& table);

    const std::vector<ConstantSP>& values() const { return values_; }

private:
    int depth_;
    std::vector<ConstantSP> values_;
    // The value vectors of the four array cells: bid prices, bid quantities, offer prices, offer quantities.
    VectorSP levelValues_[4];
    // The levels of the latest row, written into the cells as blocks.
    std::vector<double> bidPrices_, offerPrices_;
    std::vector<long long> bidQtys_, offerQtys_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
