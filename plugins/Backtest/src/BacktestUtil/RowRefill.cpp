#include "backtest/RowRefill.h"

namespace hcx {
namespace BacktestPlugin {

bool refillArrayRow(Vector& target, const FastArrayVector& array, INDEX row, RowRefillBuffers& buffers) {
    const INDEX start = array.rowStart(row);
    const INDEX length = array.rowEnd(row) - start;
    const VectorSP& rowValues = array.getValueVector();
    // Level rows are a handful of values: one block read of the row, written over the previous
    // row's values when it had as many (the usual case), else appended to the emptied vector.
    const bool sameLength = target.size() == length;
    if (sameLength) {
        target.setNullFlag(false);  // the written values note their own nulls
    } else {
        target.clear();
    }
    if (length == 0) return true;
    switch (rowValues->getType()) {
        case DT_DOUBLE: {
            if (buffers.doubles.size() < static_cast<size_t>(length)) buffers.doubles.resize(static_cast<size_t>(length));
            const double* values = rowValues->getDoubleConst(start, length, buffers.doubles.data());
            return sameLength ? target.setDouble(0, length, values) : target.appendDouble(values, length);
        }
        case DT_LONG: {
            if (buffers.longs.size() < static_cast<size_t>(length)) buffers.longs.resize(static_cast<size_t>(length));
            const long long* values = rowValues->getLongConst(start, length, buffers.longs.data());
            return sameLength ? target.setLong(0, length, values) : target.appendLong(values, length);
        }
        default: {
            if (sameLength) target.clear();
            return target.append(rowValues, start, length);
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
