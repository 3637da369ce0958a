/*
 * Turns collected open-order rows into a table, one column at a time. The caller's list of types
 * fixes how many columns there are and whether a price or quantity is written from the plain or
 * the decimal field of a row. Column positions carry the meaning, so names and types must follow
 * the fixed layout of the switch.
 */
#include "mes/OpenOrders.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Column c of the layout: a typed pass over the rows.
VectorSP openOrderColumn(int c, DATA_TYPE type, const std::vector<OpenOrderRow>& rows, int scale) {
    const INDEX n = static_cast<INDEX>(rows.size());
    // Scale is passed only for decimal columns, the others get 0. The column is created at full
    // length, so rows are set by index rather than appended.
    VectorSP column = Util::createVector(type, n, n, true, type == DT_DECIMAL128 ? scale : 0);
    if (!column) throw RuntimeException("getOpenOrders can't make a column of type " + std::to_string(type) + ".");
    const bool decimal = type == DT_DECIMAL128;
    for (INDEX i = 0; i < n; ++i) {
        const OpenOrderRow& r = rows[i];
        switch (c) {
            case 0: column->setLong(i, r.orderId); break;
            case 1: column->setLong(i, r.timestamp); break;
            case 2: column->setString(i, r.symbol); break;
            // Both branches of the conditional must have one type, hence the cast to void on the
            // decimal call.
            case 3: decimal ? (void)column->setDecimal128(i, scale, r.decimalPrice) : column->setDouble(i, r.price); break;
            case 4: decimal ? (void)column->setDecimal128(i, scale, r.decimalTotalQty) : column->setLong(i, r.totalQty); break;
            case 5: decimal ? (void)column->setDecimal128(i, scale, r.decimalOpenQty) : column->setLong(i, r.openQty); break;
            case 6: column->setInt(i, r.direction); break;
            case 7: column->setBool(i, r.isMatching ? 1 : 0); break;
            // Columns 8 to 11 share one body: c - 8 picks the position value, so column 10 shows
            // positionValues[2].
            case 8: case 9: case 10: case 11:
                decimal ? (void)column->setDecimal128(i, scale, r.decimalPositionValues[c - 8])
                        : column->setLong(i, r.positionValues[c - 8]);
                break;
            case 12: column->setInt(i, r.depthWithBetterPrice); break;
            case 13: column->setLong(i, r.updateTime); break;
            default: break;
        }
    }
    return column;
}

}  // namespace

// Columns follow types, so a list of eight entries gives columns 0 to 7 and leaves out the queue
// position; names must be of the same length.
TableSP makeOpenOrderTable(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
                           const std::vector<OpenOrderRow>& rows, int decimalScale) {
    std::vector<ConstantSP> columns;
    for (size_t c = 0; c < types.size(); ++c)
        columns.push_back(openOrderColumn(static_cast<int>(c), types[c], rows, decimalScale));
    return Util::createTable(names, columns);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
