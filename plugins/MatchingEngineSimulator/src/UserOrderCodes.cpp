#include "mes/UserOrderCodes.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Vector.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

constexpr int BLOCK = 1024;

bool outsideInt(long long value) { return value != NULL_LONG && (value < -INT_MAX || value > INT_MAX); }

// The first row of a LONG column holding a value an INT cannot hold (INT_MIN is the INT null), or -1.
INDEX firstRowOutsideInt(const Vector& column) {
    long long buffer[BLOCK];
    const INDEX n = column.size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const long long* values = column.getLongConst(start, count, buffer);
        // Without a branch per value, so that it vectorises; the rare bad block is searched again.
        bool outside = false;
        for (int i = 0; i < count; ++i) outside |= outsideInt(values[i]);
        if (!outside) continue;
        for (int i = 0; i < count; ++i)
            if (outsideInt(values[i])) return start + i;
    }
    return -1;
}

}  // namespace

TableSP withIntOrderCodes(const TableSP& table, std::initializer_list<int> positions) {
    return withConvertedColumns(table, positions, [](const ConstantSP& column, const std::string& name) {
        const DATA_TYPE type = column->getType();
        if (column->getForm() != DF_VECTOR || (type != DT_LONG && type != DT_SHORT && type != DT_CHAR)) return column;
        if (type == DT_LONG) {
            const auto& values = static_cast<const Vector&>(*column);
            const INDEX row = firstRowOutsideInt(values);
            if (row >= 0)
                throw RuntimeException(std::string(kQuotePrefix) + "The user order column " + name + " holds " +
                                       std::to_string(values.getLong(row)) + " at row " + std::to_string(row) +
                                       ": a code is empty or a whole number from -2147483647 to 2147483647.");
        }
        return OperatorImp::cast(column, new Int(DT_INT));
    });
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
