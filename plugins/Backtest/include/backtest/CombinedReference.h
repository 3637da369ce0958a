// The rows of a multi-asset combined reference table by asset, as its assetType column codes them.
#pragma once

#include <vector>

#include "hcx/Constant.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

struct AssetRows {
    std::vector<INDEX> futures;       // assetType 1
    std::vector<INDEX> options;       // assetType 2, 3, 4
    std::vector<int> underlyingTypes;  // each option row's underlyingAssetType: its code less 1
};

// The rows of each asset; a stock row (0) goes to neither. A code outside 0 to 4, null included, is
// refused naming its row, its symbol and the code.
AssetRows rowsByAsset(const ConstantSP& symbols, const ConstantSP& assetTypes);

// The given rows of every column, as new vectors.
std::vector<ConstantSP> selectRows(const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows);

}  // namespace BacktestPlugin
}  // namespace hcx
