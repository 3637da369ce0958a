#include "backtest/RowRefill.h"

#include "hcx/BlockConvert.h"
#include "hcx/TypeTraits.h"

namespace hcx {
namespace BacktestPlugin {

bool refillArrayRow(Vector& target, const FastArrayVector& array, INDEX row, RowRefillBuffers& buffers) {
    // Both bounds read in place: the index through a virtual call cost more than the handful of
    // values a level row copies.
    const std::pair<INDEX, INDEX> bounds = array.rowBounds(row);
    const INDEX start = bounds.first;
    const INDEX length = bounds.second - start;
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
            if (!sameLength) return Row::append(target, values, length);
            // A plain vector's own block (never the array's: the row is a copy) is written in place
            // as its block write would, a NaN or infinity stored as null and the nulls noted.
            if (auto* out = static_cast<typename Row::type*>(target.getDataArray())) {
                target.setNullFlag(blockconv::copyNotingNulls(values, length, out));
                return true;
            }
            return Row::writeBlock(target, 0, length, values);
        },
        [&] {
            if (sameLength) target.clear();
            return target.append(rowValues, start, length);
        });
}

}  // namespace BacktestPlugin
}  // namespace hcx
