// The snapshot output's row buffer and its appends.
#include "Stock/SnapshotRow.h"

#include <algorithm>

#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/VectorFactory.h"
#include "mes/OutputTables.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Columns 6 to 9 map to `levelValues_[0]` to `[3]`.
constexpr int BID_PRICES = 6;  // column of the first array

// The vector is created with `size` elements already present, so callers set values in place
// instead of appending. The capacity asked for is at least 1, even at depth 0.
VectorSP newVector(DATA_TYPE type, INDEX size) {
    VectorSP vector = Util::createVector(type, size, std::max<INDEX>(size, 1));
    if (!vector) throw RuntimeException("The snapshot row can't make a column of type " + std::to_string(type) + ".");
    return vector;
}

}  // namespace

// Builds the one-row columns from the output's type list, once; later rows overwrite their values.
SnapshotRow::SnapshotRow(const std::string& symbol, int depth) : depth_(std::max(depth, 0)) {
    for (int c = 0; c < static_cast<int>(SNAPSHOT_OUTPUT_TYPES.size()); ++c) {
        const DATA_TYPE type = SNAPSHOT_OUTPUT_TYPES[c];
        if (type >= ARRAY_TYPE_BASE) {
            // One row of `depth` values: the index holds the row's end.
            VectorSP index = newVector(DT_INT, 1);
            index->setInt(0, depth_);
            VectorSP levels = newVector(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), depth_);
            // Keeps a handle through which `fillFromBook` writes the levels. The subtraction
            // relies on the array types standing exactly in columns 6 to 9; elsewhere it would
            // index outside `levelValues_`.
            levelValues_[c - BID_PRICES] = levels;
            values_.push_back(new FastArrayVector(index, levels, true));
        } else {
            values_.push_back(newVector(type, 1));
        }
    }
    // Set just once: `fillFromBook` leaves column 0 alone, so a row buffer belongs to one symbol.
    values_[0]->setString(0, symbol);
    const auto levels = static_cast<std::size_t>(depth_);
    bidPrices_.resize(levels);
    offerPrices_.resize(levels);
    bidQtys_.resize(levels);
    offerQtys_.resize(levels);
}

// The view's last, high and low prices are integers x 1000, so 10250 becomes 10.25. The averages
// are passed on unscaled.
SnapshotFigures::SnapshotFigures(long long rowTime, const OrderBookSnapshot& view)
    : time(rowTime),
      avgBidPrice(view.avgBidPrice),
      avgOfferPrice(view.avgOfferPrice),
      totalBidQty(view.totalBidQty),
      totalOfferQty(view.totalOfferQty),
      lastPrice(static_cast<double>(view.lastPrice) / 1000.0),
      highPrice(static_cast<double>(view.highPrice) / 1000.0),
      lowPrice(static_cast<double>(view.lowPrice) / 1000.0) {}

// Each output array needs room for `depth` values; a depth of 0 writes nothing.
void writeSnapshotLevels(const OrderBookSnapshot& view, int depth, double* bidPrices, long long* bidQtys,
                         double* offerPrices, long long* offerQtys) {
    const OrderBookLevel filler;
    for (int i = 0; i < depth; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The sides are tested separately, as one may be shorter. With three bids and five offers
        // at depth 5, bid entries 3 and 4 come from the filler while the offers are all real.
        const OrderBookLevel& bid = at < view.bidLevels.size() ? view.bidLevels[at] : filler;
        const OrderBookLevel& offer = at < view.offerLevels.size() ? view.offerLevels[at] : filler;
        bidPrices[i] = static_cast<double>(bid.price) / 1000.0;
        bidQtys[i] = bid.qty;
        offerPrices[i] = static_cast<double>(offer.price) / 1000.0;
        offerQtys[i] = offer.qty;
    }
}

// Overwrites every column except the symbol, so nothing of the previous row remains.
void SnapshotRow::fillFromBook(long long time, const OrderBookSnapshot& view) {
    const SnapshotFigures figures(time, view);
    values_[1]->setLong(0, figures.time);
    values_[2]->setDouble(0, figures.avgBidPrice);
    values_[3]->setDouble(0, figures.avgOfferPrice);
    values_[4]->setLong(0, figures.totalBidQty);
    values_[5]->setLong(0, figures.totalOfferQty);
    // At depth 0 the level buffers are empty and there is nothing to write.
    if (depth_ > 0) {
        // The levels are gathered in plain arrays first, then each array is handed to its column
        // in one call.
        writeSnapshotLevels(view, depth_, bidPrices_.data(), bidQtys_.data(), offerPrices_.data(), offerQtys_.data());
        levelValues_[0]->setDouble(0, depth_, bidPrices_.data());
        levelValues_[1]->setLong(0, depth_, bidQtys_.data());
        levelValues_[2]->setDouble(0, depth_, offerPrices_.data());
        levelValues_[3]->setLong(0, depth_, offerQtys_.data());
    }
    values_[10]->setDouble(0, figures.lastPrice);
    values_[11]->setDouble(0, figures.highPrice);
    values_[12]->setDouble(0, figures.lowPrice);
}

void SnapshotRow::appendTo(const TableSP& table) { appendSnapshotRows(table, values_); }

// Shared by the single row and the block: `columns` may hold one row or many, in the output's
// column order.
void appendSnapshotRows(const TableSP& table, std::vector<ConstantSP>& columns) {
    INDEX inserted = -1;
    std::string error;
    bool appended;
    {
        // The lock covers just the append; the scope ends before the result is examined, so the
        // exception is built and thrown with the table unlocked.
        LockGuard<Mutex> guard(table->getLock());
        appended = table->append(columns, inserted, error);
    }
    if (!appended) throw RuntimeException("append snapshot Table Fail for " + error);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
