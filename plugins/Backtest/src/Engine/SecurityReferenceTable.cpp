// The columns of a user's security reference table, checked by name and type and taken in the
// order the engine reads them.
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/DeclaredColumns.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace BacktestPlugin {

// Result i belongs to names[i]: with names {"a", "b"} and table columns b, x, a, the result holds
// a then b, and x is ignored without an error. The first name that is missing or has an unaccepted
// type throws, so a caller gets a full set or nothing.
std::vector<ConstantSP> BacktestEngine::sortSecuRefTb(const TableSP& table, const std::string& declared,
                                                      const std::vector<std::string>& names) const {
    std::unordered_map<std::string, INDEX> positions;
    // Indexing the names once spares a scan of the table for each requested name. Matching is
    // exact, including case.
    for (INDEX i = 0; i < table->columns(); ++i) positions[table->getColumnName(static_cast<int>(i))] = i;
    std::vector<ConstantSP> columns;
    columns.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const DATA_TYPE expected = declaredReferenceColumn(declared, names[i]).type;
        auto it = positions.find(names[i]);
        if (it == positions.end()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid security info: can't get column " + names[i] + ".");
        }
        const ConstantSP column = table->getColumn(it->second);
        // The check comes before the conversion below, so a mismatch is reported with the column's
        // name and the declared type.
        if (!columnTakenAsDeclared(column, expected)) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid security info: invalid type of column " + names[i] +
                                   ", should be " + Util::getDataTypeString(expected) + " type.");
        }
        // What is returned is the result of asDeclaredType, so callers can read by position and
        // declared type.
        columns.push_back(asDeclaredType(column, expected));
    }
    return columns;
}

}  // namespace BacktestPlugin
}  // namespace hcx
