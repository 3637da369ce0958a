/*
 * Sorts the rows of a multi-asset reference by asset type, checks the contract rows, and cuts
 * columns down to chosen rows. Row numbers link the steps: rowsByAsset collects them,
 * checkCombinedRows checks the cells they point at, and selectRows copies those rows out.
 * futuresRowsChecked runs the first two for a futures account alone.
 */
#include "backtest/CombinedReference.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

AssetRows rowsByAsset(const ConstantSP& symbols, const ConstantSP& assetTypes) {
    AssetRows rows;
    // Each symbol's latest row and its code: the accounts keep their rows apart, so a later row of
    // another asset would not replace an earlier one but hold the symbol in two accounts at once.
    std::unordered_map<std::string, std::pair<INDEX, int>> seen;
    for (INDEX row = 0, count = assetTypes->size(); row < count; ++row) {
        const bool empty = assetTypes->isNull(row);
        const int code = empty ? -1 : assetTypes->getInt(row);
        if (code < 0 || code > 4) {
            throw RuntimeException(PREFIX + "Invalid contract type, should be 0, 1, 2, 3, 4. At row " +
                                   std::to_string(row) + " (" + symbols->getString(row) +
                                   ") of the multi-asset reference, assetType holds " +
                                   (empty ? std::string("null") : std::to_string(code)) + ".");
        }
        // A repeated symbol keeps its stored entry here, so the earlier code is still there to
        // compare with this row's.
        const auto [earlier, fresh] = seen.try_emplace(symbols->getString(row), row, code);
        if (!fresh && earlier->second.second != code) {
            refuseReferenceCellAs("multi-asset reference", declaredReferenceColumn("multi-asset reference", "assetType"),
                                  std::to_string(code), row, symbols,
                                  std::to_string(earlier->second.second) + " as at row " +
                                      std::to_string(earlier->second.first) + ": a symbol is of one asset type");
        }
        // Moves on to this row, so a refusal names the nearest earlier one: code 1 at rows 0 and
        // 3, then 2 at row 5, is refused as against row 3.
        earlier->second = {row, code};
        if (code == 1) {
            rows.futures.push_back(row);
        } else if (code >= 2) {
            rows.options.push_back(row);
            // Kept in step with options, one entry for each option row: codes 2, 3 and 4 become 1,
            // 2 and 3. Code 0 is valid but enters no list.
            rows.underlyingTypes.push_back(code - 1);
        }
    }
    return rows;
}

void checkCombinedRows(const ConstantSP& symbols, const ConstantSP& commissionModes, const ConstantSP& optionTypes,
                       const AssetRows& rows) {
    const char* const table = "multi-asset reference";
    checkSymbolColumn(table, declaredReferenceColumn(table, "symbol"), symbols);
    std::vector<INDEX> contracts = rows.futures;
    contracts.insert(contracts.end(), rows.options.begin(), rows.options.end());
    // Restores table order after the join: futures {0, 3} and options {1} give {0, 3, 1}, sorted
    // to {0, 1, 3}.
    std::sort(contracts.begin(), contracts.end());
    checkListedRows(table, declaredReferenceColumn(table, "deliveryCommissionMode"), commissionModes, symbols, contracts);
    // A null optionTypes skips this check, which is how futuresRowsChecked calls in.
    if (!optionTypes.isNull()) {
        checkListedRows(table, declaredReferenceColumn(table, "optType"), optionTypes, symbols, rows.options);
    }
}

std::vector<INDEX> futuresRowsChecked(const std::vector<ConstantSP>& coded, const ConstantSP& commissionModes) {
    AssetRows rows = rowsByAsset(coded[0], coded[1]);
    rows.options.clear();  // no contracts of a futures account
    checkCombinedRows(coded[0], commissionModes, ConstantSP(), rows);
    return rows.futures;
}

// Each result column follows the order of rows, and the columns keep their own order.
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
