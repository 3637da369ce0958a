// What a strategy group's messages and result writers are made from: the account name its rows
// carry, the keys its onOrder and onTrade messages have, and the layouts of its portfolio and
// position tables. The engine's asset profile (engine/AssetProfile.h) is built on this row, so the
// messages and results read it without reaching up to the engine.
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

// Column names with their types.
struct FieldLayout {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    void add(const std::vector<std::string>& moreNames, const std::vector<DATA_TYPE>& moreTypes);
};

struct ResultLayouts {
    // The account name of trade rows and orders ("" where the group has none).
    std::string accountName;

    // ---- messages ----
    bool twoSidedQuotes = false;       // bond quotes: bid and ask sides, yields, quote parties
    bool onOrderSymbolSource = false;  // onOrder messages carry the symbol source

    // ---- results ----
    FieldLayout portfolio;
    bool bottomNetValue = false;         // the portfolio's initial-position net value
    bool perAccountDailyTables = false;  // a daily portfolio table per account
    FieldLayout position;
    FieldLayout dailyPosition;
    bool positionQueries = true;

    // The account name where one is required ("[PLUGIN::BACKTEST] Invalid account strategy." else).
    const std::string& requiredAccountName() const;
};

// The row of a strategy group.
ResultLayouts makeResultLayouts(Strategy group);

}  // namespace BacktestPlugin
}  // namespace hcx
