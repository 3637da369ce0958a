#include "backtest/CombinedReference.h"

#include <string>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

AssetRows rowsByAsset(const ConstantSP& symbols, const ConstantSP& assetTypes) {
    AssetRows rows;
    for (INDEX row = 0, count = assetTypes->size(); row < count; ++row) {
        const bool empty = assetTypes->isNull(row);
        const int code = empty ? -1 : assetTypes->getInt(row);
        if (code < 0 || code > 4) {
            throw RuntimeException(PREFIX + "Invalid contract type, should be 0, 1, 2, 3, 4. At row " +
                                   std::to_string(row) + " (" + symbols->getString(row) +
                                   ") of the multi-asset reference, assetType holds " +
                                   (empty ? std::string("null") : std::to_string(code)) + ".");
        }
        if (code == 1) {
            rows.futures.push_back(row);
        } else if (code >= 2) {
            rows.options.push_back(row);
            rows.underlyingTypes.push_back(code - 1);
        }
    }
    return rows;
}

std::vector<ConstantSP> selectRows(const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows) {
    VectorSP index = Util::createIndexVector(0, 0);
    for (INDEX row : rows) {
        const int r = static_cast<int>(row);
        index->appendInt(&r, 1);
    }
    std::vector<ConstantSP> selected;
    selected.reserve(columns.size());
    for (const ConstantSP& column : columns) selected.push_back(column->get(ConstantSP(index)));
    return selected;
}

}  // namespace BacktestPlugin
}  // namespace hcx
