// The result-layout table: one row per strategy group.
#include "backtest/ResultLayouts.h"

#include "backtest/BacktestConstants.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

// Appends and doesn't replace. Both lists must have the same length, or later columns pair with
// the wrong types.
void FieldLayout::add(const std::vector<std::string>& moreNames, const std::vector<DATA_TYPE>& moreTypes) {
    names.insert(names.end(), moreNames.begin(), moreNames.end());
    types.insert(types.end(), moreTypes.begin(), moreTypes.end());
}

// The reference points into this object and is valid only as long as it lives.
const std::string& ResultLayouts::requiredAccountName() const {
    if (accountName.empty()) throw RuntimeException("[PLUGIN::BACKTEST] Invalid account strategy.");
    return accountName;
}

// Starts from the general position layouts, which a group keeps unless its case replaces them.
ResultLayouts makeResultLayouts(Strategy group) {
    ResultLayouts r;
    r.accountName = getAccountString(group, true, false);
    r.position.add(generalPositionNames, generalPositionTypes);
    r.dailyPosition.add(generalDailyPositionNames, generalDailyPositionTypes);
    switch (group) {
        case Strategy::stock:
            r.portfolio.add(stockPortfolioNames, stockPortfolioTypes);
            break;
        case Strategy::securityCreditAccount:
            r.portfolio.add(marginPortfolioNames, marginPortfolioTypes);
            r.bottomNetValue = true;
            // Emptied first because add appends: otherwise the 18 margin columns would follow the
            // 12 general ones, giving 30.
            r.dailyPosition = {};
            r.dailyPosition.add(marginDailyPositionNames, marginDailyPositionTypes);
            // Makes the PositionResult constructor stop after its daily table.
            r.positionQueries = false;
            break;
        case Strategy::futures:
            r.portfolio.add(futuresPortfolioNames, futuresPortfolioTypes);
            r.onOrderSymbolSource = true;
            break;
        case Strategy::option:
            r.portfolio.add(optionPortfolioNames, optionPortfolioTypes);
            break;
        case Strategy::bond:
            r.twoSidedQuotes = true;
            r.portfolio.add(bondPortfolioNames, bondPortfolioTypes);
            // Both position layouts are swapped for bonds, matching the isBond branch of
            // forEachValue.
            r.position = {};
            r.position.add(bondPositionNames, bondPositionTypes);
            r.dailyPosition = {};
            r.dailyPosition.add(bondDailyPositionNames, bondDailyPositionTypes);
            break;
        // Adds no portfolio columns and keeps the general position layouts.
        case Strategy::cryptocurrency:
            break;
        case Strategy::multiAsset:
            r.portfolio.add(multiPortfolioNames, multiPortfolioTypes);
            r.perAccountDailyTables = true;
            break;
    }
    return r;
}

}  // namespace BacktestPlugin
}  // namespace hcx
