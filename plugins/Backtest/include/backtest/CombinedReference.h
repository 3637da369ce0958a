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
// refused naming its row, its symbol and the code; so is a symbol's row of another code than its
// earlier row's, naming both rows.
AssetRows rowsByAsset(const ConstantSP& symbols, const ConstantSP& assetTypes);

// What the account engines refuse of their rows, checked over the user's combined table before its
// rows are split by asset, so that each refusal names the row as the user's table has it: every
// symbol non-empty, the commission mode of each contract row, the option type of each option row
// (`optionTypes` may be null: a layout without it).
void checkCombinedRows(const ConstantSP& symbols, const ConstantSP& commissionModes, const ConstantSP& optionTypes,
                       const AssetRows& rows);
// The futures rows of a combined table read as a futures reference (`coded`: its symbol and assetType
// columns), checked as checkCombinedRows checks them.
std::vector<INDEX> futuresRowsChecked(const std::vector<ConstantSP>& coded, const ConstantSP& commissionModes);
// The given rows of every column, as new vectors.
std::vector<ConstantSP> selectRows(const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows);

}  // namespace BacktestPlugin
}  // namespace hcx
