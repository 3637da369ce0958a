/*
 * Binds a quotation table to the slots the sources read from and hands its rows out in chunks.
 * setQuotationCols must come first: it checks the schema, fills boundColumns and rewinds the chunk
 * window, after which setArrayVectorIdx can point the four level cursors at bound columns. A
 * derived source then asks nextChunkSize for a length, reads its columns from chunkEnd, and ends
 * with finishChunk, which reads the extended columns and moves the window on. The level cursors
 * run apart from the chunks, row by row, through nextTo.
 */
#include "backtest/QuotationSource.h"

#include <algorithm>

#include "Sources/SourceUtil.h"

namespace hcx {
namespace BacktestPlugin {

QuotationSource::QuotationSource() = default;
QuotationSource::~QuotationSource() = default;

void QuotationSource::setQuotationCols(const TableSP& table, QuotationBuffer& quotationBuffer,
                                       bool needUnderlyingPrice, bool useColumnMap) {
    const int n = static_cast<int>(table->columns());
    const bool firstAppend = quotationBuffer.appendedNames.empty();
    if (!firstAppend) {
        // The first append fixes names, types and column order; a later one must repeat them,
        // since the extended columns were registered then and are not registered again.
        if (n != static_cast<int>(quotationBuffer.appendedNames.size())) {
            sourceError("Quotation columns num is not the same as the last time append.");
        }
        for (int i = 0; i < n; ++i) {
            if (table->getColumnName(i) != quotationBuffer.appendedNames[i] ||
                table->getColumnType(i) != quotationBuffer.appendedTypes[i]) {
                sourceError("Quotation schema is not the same as the last time append, column " + std::to_string(i) +
                            ", should be " + quotationBuffer.appendedNames[i] + " with " +
                            typeName(quotationBuffer.appendedTypes[i]) + " type.");
            }
        }
    }

    const int m = quotationBuffer.count;
    if (m > n) sourceError("Invalid quotation to append, should have " + std::to_string(m) + " columns.");
    // Slots 0 to m-1 follow quotationBuffer.names, whatever the order in the table, and the
    // remaining table columns fill slots m onwards in table order. With m = 3, n = 5 and mapped
    // positions 0, 2 and 4, table columns 1 and 3 land in slots 3 and 4.
    std::vector<ConstantSP> columns(static_cast<size_t>(n));
    std::vector<bool> bound(static_cast<size_t>(n), false);
    for (int j = 0; j < m; ++j) {
        int position = j;
        if (useColumnMap) {
            auto found = quotationBuffer.columnPositions.find(quotationBuffer.names[j]);
            if (found == quotationBuffer.columnPositions.end() || found->second < 0 || found->second >= n) {
                sourceError("Can't get quotation column: " + quotationBuffer.names[j] + ".");
            }
            position = found->second;
        }
        columns[j] = table->getColumn(position);
        bound[position] = true;
    }
    std::vector<std::string> extraNames;
    std::vector<DATA_TYPE> extraTypes;
    int next = m;
    for (int i = 0; i < n; ++i) {
        if (bound[i]) continue;
        // Reached when two names map to the same position: more columns are then left over than
        // there are slots, and this check keeps the write inside the vector.
        if (next >= n) sourceError("Can't get quotation column: " + table->getColumnName(i) + ".");
        columns[next++] = table->getColumn(i);
        extraNames.push_back(table->getColumnName(i));
        extraTypes.push_back(table->getColumnType(i));
    }

    if (firstAppend) {
        // Every extended column and underlyingPrice are checked before the first push, so that a
        // refused first append leaves the store empty and the next append starts afresh.
        bool hasUnderlyingPrice = false;
        for (size_t k = 0; k < extraNames.size(); ++k) {
            ExtendQuotationBuf::checkPushable(extraTypes[k], extraNames[k]);
            if (extraTypes[k] == DT_DOUBLE && extraNames[k] == "underlyingPrice") hasUnderlyingPrice = true;
        }
        // The column counts only as a double with this exact name; the same name with another type
        // does not meet the requirement.
        if (needUnderlyingPrice && extendBuf.underlyingPriceId == -1 && !hasUnderlyingPrice) {
            sourceError("Miss double underlyingPrice column when has option account.");
        }
        for (size_t k = 0; k < extraNames.size(); ++k) extendBuf.push(extraTypes[k], extraNames[k]);
        quotationBuffer.appendedNames.clear();
        quotationBuffer.appendedTypes.clear();
        for (int i = 0; i < n; ++i) {
            quotationBuffer.appendedNames.push_back(table->getColumnName(i));
            quotationBuffer.appendedTypes.push_back(table->getColumnType(i));
        }
    }
    // The refusals above throw before this point, so a rejected later append leaves the previous
    // binding and chunk window as they were.
    quotationBuffer.extraNames = std::move(extraNames);
    quotationBuffer.extraTypes = std::move(extraTypes);
    boundColumns = std::move(columns);
    rowCount = static_cast<int>(table->size());
    chunkStart = chunkEnd = 0;
}

// Takes four neighbouring slots in the order bid price, bid quantity, offer price, offer quantity;
// data types other than 1 and 2 leave the cursors untouched.
void QuotationSource::setArrayVectorIdx(int dataType, int firstColumn) {
    if (dataType != 1 && dataType != 2) return;
    // setVector restarts each cursor: no block loaded, before the first row.
    bidPriceIter.setVector(column(firstColumn));
    bidQtyIter.setVector(column(firstColumn + 1));
    offerPriceIter.setVector(column(firstColumn + 2));
    offerQtyIter.setVector(column(firstColumn + 3));
}

namespace {

template <class Iter>
void moveTo(Iter& cursor, int row) {
    // Cursors run forward only. Asking for the current row again, or for an earlier one, is an
    // error, while rows in between may be skipped.
    if (cursor.position >= row) MatchingEnginePlugin::MESUtil::iteratorError("set HCXArrayVectorIter idx wrong");
    while (cursor.position < row) cursor.next();
}

}  // namespace

void QuotationSource::nextTo(int row) {
    moveTo(bidPriceIter, row);
    moveTo(offerPriceIter, row);
    moveTo(bidQtyIter, row);
    moveTo(offerQtyIter, row);
}

void QuotationSource::clear() {
    // The vector keeps its length with null entries, so column() refuses a later read as not
    // bound.
    for (ConstantSP& column : boundColumns) column = nullptr;
}

// A full buffer or whatever rows remain, and 0 at the end. Were BUF_SIZE 1024, a table of 2500
// rows would give 1024, 1024, 452 and then 0.
int QuotationSource::nextChunkSize() const { return std::max(0, std::min<int>(rowCount - chunkEnd, Util::BUF_SIZE)); }

const ConstantSP& QuotationSource::column(int position) const {
    if (position < 0 || position >= static_cast<int>(boundColumns.size()) || !boundColumns[position]) {
        sourceError("Quotation column " + std::to_string(position) + " is not bound.");
    }
    return boundColumns[position];
}

// Expects open, close, low, high, volume in that order from slot first. It reads at chunkEnd, so
// it has to run before finishChunk moves that on.
void QuotationSource::cacheBarFields(int first, int length) {
    readChunk(column(first), chunkEnd, length, openCache);
    readChunk(column(first + 1), chunkEnd, length, closeCache);
    readChunk(column(first + 2), chunkEnd, length, lowCache);
    readChunk(column(first + 3), chunkEnd, length, highCache);
    readChunk(column(first + 4), chunkEnd, length, volumeCache);
}

int QuotationSource::finishChunk(int first, int length) {
    // Checked before reading, and reported with the last extended id. With first = 14 and two
    // extended columns, 16 slots are needed; 15 would report index 1.
    if (first + extendBuf.count > static_cast<int>(boundColumns.size())) missingExtendColumn(extendBuf.count - 1);
    for (int i = 0; i < extendBuf.count; ++i) extendBuf.cache(column(first + i), chunkEnd, length, i);
    // The old end becomes the start of the chunk just read, and that start row is returned. A
    // length of 0 leaves both at the same row.
    chunkStart = chunkEnd;
    chunkEnd += length;
    return chunkStart;
}

}  // namespace BacktestPlugin
}  // namespace hcx
