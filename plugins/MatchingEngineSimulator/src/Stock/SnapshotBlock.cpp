/*
 * Collects snapshot rows column by column in plain vectors and converts them to table columns when
 * they are flushed. Each add appends one value to every per-row vector and `depth_` values to
 * every level vector, so row r's levels start at r * depth_. A flush builds the columns, appends
 * them to the table and then clears the block; an exception on the way leaves the rows in place.
 * The figures and level padding come from the same helpers that the single-row buffer uses, so
 * both give equal values for a view.
 */
#include "Stock/SnapshotBlock.h"

#include <algorithm>

#include "Stock/SnapshotRow.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/FastVector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Block appends take an int count.
constexpr INDEX BLOCK = 1 << 20;

// Copies the values into a new vector of the given type; `append` takes a pointer and a count and
// returns false on refusal, which becomes an exception.
template <class T, class Append>
VectorSP column(DATA_TYPE type, const std::vector<T>& values, Append append) {
    const INDEX n = static_cast<INDEX>(values.size());
    // Starts with size 0 because the values are appended; the capacity asked for is at least 1
    // even without rows.
    VectorSP vector(Util::createVector(type, 0, std::max<INDEX>(n, 1)));
    if (!vector) throw RuntimeException("The snapshot table can't make a column of type " + std::to_string(type) + ".");
    for (INDEX start = 0; start < n; start += BLOCK) {
        // 2,500,000 values go in as 1,048,576, 1,048,576 and 402,848.
        const int len = static_cast<int>(std::min(BLOCK, n - start));
        if (!append(*vector, values.data() + start, len))
            throw RuntimeException("A snapshot table's column refused its values.");
    }
    return vector;
}

VectorSP doubles(const std::vector<double>& values) {
    return column(DT_DOUBLE, values, [](Vector& v, const double* p, int len) { return v.appendDouble(p, len); });
}

VectorSP longs(DATA_TYPE type, const std::vector<long long>& values) {
    return column(type, values, [](Vector& v, const long long* p, int len) { return v.appendLong(p, len); });
}

// Rows of `depth` values each.
ConstantSP levels(VectorSP values, INDEX rows, int depth) {
    VectorSP index(new FastVector<int>(DT_INT, rows, std::max<INDEX>(rows, 1)));
    int* ends = static_cast<int*>(index->getDataArray());
    // Each index entry is the end of its row in the flat values: three rows of depth 5 give 5, 10,
    // 15.
    for (INDEX r = 0; r < rows; ++r) ends[r] = static_cast<int>((r + 1) * depth);
    return new FastArrayVector(index, values, false);
}

}  // namespace

// A negative depth counts as 0, since `add` converts it to an unsigned size.
SnapshotBlock::SnapshotBlock(int depth) : depth_(std::max(depth, 0)) {}

void SnapshotBlock::add(const std::string& symbol, long long time, const OrderBookSnapshot& view) {
    const SnapshotFigures figures(time, view);
    symbols_.push_back(symbol);
    times_.push_back(figures.time);
    avgBidPrices_.push_back(figures.avgBidPrice);
    avgOfferPrices_.push_back(figures.avgOfferPrice);
    totalBidQtys_.push_back(figures.totalBidQty);
    totalOfferQtys_.push_back(figures.totalOfferQty);
    lastPrices_.push_back(figures.lastPrice);
    highPrices_.push_back(figures.highPrice);
    lowPrices_.push_back(figures.lowPrice);
    // Taken before the resizes, as it is where the new row's levels begin. The four level vectors
    // always have equal length, so one offset serves them all.
    const std::size_t at = bidPrices_.size();
    const auto depth = static_cast<std::size_t>(depth_);
    bidPrices_.resize(at + depth);
    bidQtys_.resize(at + depth);
    offerPrices_.resize(at + depth);
    offerQtys_.resize(at + depth);
    // The pointers are taken after the resizes, which may move the storage.
    writeSnapshotLevels(view, depth_, bidPrices_.data() + at, bidQtys_.data() + at, offerPrices_.data() + at,
                        offerQtys_.data() + at);
}

// Clearing a vector keeps its capacity, so a block that is filled again reuses its memory.
void SnapshotBlock::clear() {
    for (auto* v : {&times_, &totalBidQtys_, &totalOfferQtys_, &bidQtys_, &offerQtys_}) v->clear();
    for (auto* v : {&avgBidPrices_, &avgOfferPrices_, &lastPrices_, &highPrices_, &lowPrices_, &bidPrices_, &offerPrices_})
        v->clear();
    symbols_.clear();
}

void SnapshotBlock::flushTo(const TableSP& table) {
    if (symbols_.empty()) return;
    std::vector<ConstantSP> rows = columns();
    appendSnapshotRows(table, rows);
    clear();
}

// The order must match the positions `SnapshotRow::fillFromBook` writes: level arrays in columns 6
// to 9, then last, high and low prices.
std::vector<ConstantSP> SnapshotBlock::columns() const {
    const INDEX rows = static_cast<INDEX>(symbols_.size());
    VectorSP symbols(Util::createVector(DT_STRING, 0, std::max<INDEX>(rows, 1)));
    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int len = static_cast<int>(std::min(BLOCK, rows - start));
        if (!symbols->appendString(symbols_.data() + start, len))
            throw RuntimeException("A snapshot table's column refused its values.");
    }
    return {symbols,
            longs(DT_TIMESTAMP, times_),
            doubles(avgBidPrices_),
            doubles(avgOfferPrices_),
            longs(DT_LONG, totalBidQtys_),
            longs(DT_LONG, totalOfferQtys_),
            levels(doubles(bidPrices_), rows, depth_),
            levels(longs(DT_LONG, bidQtys_), rows, depth_),
            levels(doubles(offerPrices_), rows, depth_),
            levels(longs(DT_LONG, offerQtys_), rows, depth_),
            doubles(lastPrices_),
            doubles(highPrices_),
            doubles(lowPrices_)};
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
