#include "backtest/RowRefill.h"

#include "hcx/TypeTraits.h"

namespace hcx {
namespace BacktestPlugin {

bool refillArrayRow(Vector& target, const FastArrayVector& array, INDEX row, RowRefillBuffers& buffers) {
    // Both bounds in one read of the index: rowStart and rowEnd read the whole index through a
    // virtual call each, which cost more than the handful of values a level row copies.
    INDEX bounds[2] = {0, 0};
    const INDEX* ends = array.getIndexVector()->getIntConst(row == 0 ? 0 : row - 1, row == 0 ? 1 : 2, bounds + (row == 0));
    const INDEX start = row == 0 ? 0 : ends[0];
    const INDEX length = (row == 0 ? ends[0] : ends[1]) - start;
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
    return visitType(
        TypeSet<DT_DOUBLE, DT_LONG>{}, rowValues->getType(),
        [&](auto tag) {
            using Row = TypeTraits<tag()>;
            std::vector<typename Row::type>& buffer = buffers.of<typename Row::type>();
            if (buffer.size() < static_cast<size_t>(length)) buffer.resize(static_cast<size_t>(length));
            const auto* values = Row::read(*rowValues, start, length, buffer.data());
            return sameLength ? Row::writeBlock(target, 0, length, values) : Row::append(target, values, length);
        },
        [&] {
            if (sameLength) target.clear();
            return target.append(rowValues, start, length);
        });
}

}  // namespace BacktestPlugin
}  // namespace hcx
