// The rows of a snapshot table being built, gathered as typed blocks and turned into the table's 13
// columns with one append per column, instead of 13 single-value appends per row.
#pragma once

#include <string>
#include <vector>

#include "Stock/OrderBookSnapshot.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace MatchingEnginePlugin {

class SnapshotBlock {
public:
    explicit SnapshotBlock(int depth);

    // One row: the book view of `symbol` at `time`, its arrays exactly `depth` levels long.
    void add(const std::string& symbol, long long time, const OrderBookSnapshot& view);
    std::size_t size() const { return symbols_.size(); }
    void clear();
    // The rows as the snapshot output's columns, in its order and types.
    std::vector<ConstantSP> columns() const;
    // Appends the rows to a snapshot output table in one append, under the table's own lock, and
    // empties the block. RuntimeException "append snapshot Table Fail for " + the table's reason
    // when the table refuses them (the rows are kept).
    void flushTo(const TableSP& table);

private:
    int depth_;
    std::vector<std::string> symbols_;
    std::vector<long long> times_, totalBidQtys_, totalOfferQtys_;
    std::vector<double> avgBidPrices_, avgOfferPrices_, lastPrices_, highPrices_, lowPrices_;
    // `depth` values per row, row after row.
    std::vector<double> bidPrices_, offerPrices_;
    std::vector<long long> bidQtys_, offerQtys_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
