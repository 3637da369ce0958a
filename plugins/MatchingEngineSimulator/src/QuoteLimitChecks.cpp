/*
 * Scans the FLOAT columns among the given quote positions and throws at the first value whose
 * place on the limit grid is ambiguous. Each value is tried on the finest grid first, and only a
 * doubtful one costs a symbol lookup and a second try on that symbol's own grid.
 */
#include "mes/QuoteLimitChecks.h"

#include <algorithm>

#include "hcx/Exceptions.h"
#include "hcx/Vector.h"
#include "hcx/simulator/LimitGrid.h"

namespace hcx {
namespace MatchingEnginePlugin {

void checkQuoteFloatLimits(const TableSP& table, int symbol, std::initializer_list<std::pair<int, bool>> positions,
                           double finestScale, const std::function<double(const std::string&)>& gridScaleOf,
                           const std::string& prefix) {
    constexpr INDEX BLOCK = 1024;
    for (const auto& [position, upLimit] : positions) {
        // Positions outside the table and columns that are not FLOAT vectors are skipped without
        // an error, so a caller may pass optional columns as they are.
        if (position < 0 || position >= table->columns()) continue;
        const ConstantSP column = table->getColumn(position);
        if (column->getType() != DT_FLOAT || !column->isVector()) continue;
        const ConstantSP symbols = symbol >= 0 && symbol < table->columns() ? table->getColumn(symbol) : ConstantSP();
        double buffer[BLOCK];
        const INDEX rows = column->size();
        for (INDEX start = 0; start < rows; start += BLOCK) {
            // The last block may be short: 2,500 rows are read as 1,024, 1,024 and 452.
            const int count = static_cast<int>(std::min(BLOCK, rows - start));
            const double* values = column->getDoubleConst(start, count, buffer);
            for (int i = 0; i < count; ++i) {
                if (!LimitGrid::placeOnGrid(values[i], finestScale, upLimit, true).ambiguous) continue;
                const INDEX row = start + i;
                // Without a symbol column the name is empty, and gridScaleOf is asked with that
                // empty name.
                const std::string name = symbols.isNull() ? std::string() : symbols->getString(row);
                const LimitGrid::Placed placed = LimitGrid::placeOnGrid(values[i], gridScaleOf(name), upLimit, true);
                if (!placed.ambiguous) continue;
                throw RuntimeException(prefix + "The quote column " + table->getColumnName(position) +
                                       " holds the FLOAT " + LimitGrid::valueText(values[i], true) + " at " +
                                       rowText(row, symbols) + ", " + LimitGrid::ambiguousReason(placed));
            }
        }
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
