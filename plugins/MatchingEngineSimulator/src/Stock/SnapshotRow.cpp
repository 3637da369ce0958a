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

constexpr int BID_PRICES = 6;  // column of the first array

VectorSP newVector(DATA_TYPE type, INDEX size) {
    VectorSP vector = Util::createVector(type, size, std::max<INDEX>(size, 1));
    if (!vector) throw RuntimeException("The snapshot row can't make a column of type " + std::to_string(type) + ".");
    return vector;
}

}  // namespace

SnapshotRow::SnapshotRow(const std::string& symbol, int depth) : depth_(std::max(depth, 0)) {
    for (int c = 0; c < static_cast<int>(SNAPSHOT_OUTPUT_TYPES.size()); ++c) {
        const DATA_TYPE type = SNAPSHOT_OUTPUT_TYPES[c];
        if (type >= ARRAY_TYPE_BASE) {
            // One row of `depth` values: the index holds the row's end.
            VectorSP index = newVector(DT_INT, 1);
            index->setInt(0, depth_);
            VectorSP levels = newVector(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), depth_);
            levelValues_[c - BID_PRICES] = levels;
            values_.push_back(new FastArrayVector(index, levels, true));
        } else {
            values_.push_back(newVector(type, 1));
        }
    }
    values_[0]->setString(0, symbol);
}

void SnapshotRow::fillFromBook(long long time, const OrderBookSnapshot& view) {
    values_[1]->setLong(0, time);
    values_[2]->setDouble(0, view.totalBidQty == 0 ? 0.0 : view.totalBidAmount / static_cast<double>(view.totalBidQty));
    values_[3]->setDouble(0, view.totalOfferQty == 0 ? 0.0
                                                     : view.totalOfferAmount / static_cast<double>(view.totalOfferQty));
    values_[4]->setLong(0, view.totalBidQty);
    values_[5]->setLong(0, view.totalOfferQty);
    const OrderBookLevel filler;
    for (int i = 0; i < depth_; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const OrderBookLevel& bid = at < view.bidLevels.size() ? view.bidLevels[at] : filler;
        const OrderBookLevel& offer = at < view.offerLevels.size() ? view.offerLevels[at] : filler;
        levelValues_[0]->setDouble(i, static_cast<double>(bid.price) / 1000.0);
        levelValues_[1]->setLong(i, bid.qty);
        levelValues_[2]->setDouble(i, static_cast<double>(offer.price) / 1000.0);
        levelValues_[3]->setLong(i, offer.qty);
    }
    values_[10]->setDouble(0, static_cast<double>(view.lastPrice) / 1000.0);
    values_[11]->setDouble(0, static_cast<double>(view.highPrice) / 1000.0);
    values_[12]->setDouble(0, static_cast<double>(view.lowPrice) / 1000.0);
}

void SnapshotRow::appendTo(const TableSP& table) {
    INDEX inserted = -1;
    std::string error;
    bool appended;
    {
        LockGuard<Mutex> guard(table->getLock());
        appended = table->append(values_, inserted, error);
    }
    if (!appended) throw RuntimeException("append snapshot Table Fail for " + error);
}

void SnapshotRow::appendTo(std::vector<VectorSP>& columns) const {
    if (columns.size() != values_.size())
        throw RuntimeException("A snapshot table has " + std::to_string(values_.size()) + " columns.");
    for (std::size_t c = 0; c < values_.size(); ++c) {
        if (!columns[c]->append(values_[c], 0, 1))
            throw RuntimeException("A snapshot table's column " + std::to_string(c) + " refused a value.");
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
