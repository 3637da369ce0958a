// The columns of a user's security reference table, checked by name and type and taken in the
// order the engine reads them.
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/ReferenceColumns.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace BacktestPlugin {

std::vector<ConstantSP> BacktestEngine::sortSecuRefTb(const TableSP& table, const std::string& declared,
                                                      const std::vector<std::string>& names) const {
    std::unordered_map<std::string, INDEX> positions;
    for (INDEX i = 0; i < table->columns(); ++i) positions[table->getColumnName(static_cast<int>(i))] = i;
    std::vector<ConstantSP> columns;
    columns.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const DATA_TYPE expected = declaredReferenceColumn(declared, names[i]).type;
        auto it = positions.find(names[i]);
        if (it == positions.end()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid security info: can't get column " + names[i] + ".");
        }
        ConstantSP column = table->getColumn(it->second);
        const DATA_TYPE type = column->getType();
        // An empty table's column of no values (an empty pandas object column) has no type of its
        // own: it is read as the declared one, so an empty reference is one whatever its origin.
        if (type == DT_VOID && column->size() == 0) {
            columns.push_back(Util::createVector(expected, 0));
            continue;
        }
        if (type != expected && !(expected == DT_STRING && type == DT_SYMBOL)) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid security info: invalid type of column " + names[i] +
                                   ", should be " + Util::getDataTypeString(expected) + " type.");
        }
        columns.push_back(column);
    }
    return columns;
}

}  // namespace BacktestPlugin
}  // namespace hcx
