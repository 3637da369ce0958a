// Multi-asset engines for their tests: configurations with a cash dictionary, combined reference
// tables written row by row, and the three account layouts of quotation rows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ContractTestSupport.h"
#include "backtest/MultiBacktestEngine.h"

namespace bttest {

// A multi-asset configuration of `dataType` whose cash dictionary holds the given accounts.
inline BacktestConfig multiConfig(std::vector<std::pair<std::string, ConstantSP>> cash, int dataType = 3,
                                  bool unified = true) {
    BacktestConfig c = orderConfig(Strategy::multiAsset, dataType);
    c.cash = 0;
    c.multiAssetQuoteUnifiedInput = unified;
    DictionarySP accounts = dictionary();
    for (auto& [key, value] : cash) accounts->set(key, value);
    c.configDict->set("cash", accounts);
    return c;
}

struct CombinedRow {
    std::string symbol;
    int assetType = 1;  // 0 none, 1 futures, 2..4 option
    double multiplier = 10;
    int optType = 1;
};

// The fourteen columns of the combined layout.
inline TableSP combinedReference(const std::vector<CombinedRow>& rows, DATA_TYPE symbolType = DT_STRING) {
    std::vector<DATA_TYPE> types = multiOptionReferenceTypes;
    types[0] = symbolType;
    TableSP t = table(multiOptionReferenceNames, types, static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const CombinedRow& row = rows[r];
        auto col = [&](const char* name) { return t->getColumn(std::string(name)); };
        col("symbol")->setString(r, row.symbol);
        if (row.assetType == NULL_INT) {
            col("assetType")->setNull(r);
        } else {
            col("assetType")->setInt(r, row.assetType);
        }
        col("optType")->setInt(r, row.optType);
        col("strikePrice")->setDouble(r, 100);
        col("multiplier")->setDouble(r, row.multiplier);
        for (const char* name : {"marginRatio", "tradeUnit", "priceUnit", "priceTick"}) col(name)->setDouble(r, 0.1);
        col("commission")->setDouble(r, 1.5);
        col("deliveryCommissionMode")->setInt(r, 1);
        for (const char* name : {"lastTradingDay", "exerciseDate", "exerciseSettlementDate"}) col(name)->setInt(r, JAN_3 + 20);
    }
    return t;
}

// The values of one column, joined by blanks.
inline std::string columnText(const TableSP& t, const std::string& name) {
    ConstantSP column = t->getColumn(name);
    std::string text;
    for (INDEX i = 0; i < column->size(); ++i) text += (i ? " " : "") + column->getString(i);
    return text;
}

struct MultiFixture : ContractFixture {
    std::unique_ptr<MultiBacktestEngine> make(BacktestConfig c, const ConstantSP& reference = nullptr,
                                              const std::string& stem = "multi") {
        return std::make_unique<MultiBacktestEngine>(heap(), uniqueName(stem), c, reference);
    }
};

}  // namespace bttest
