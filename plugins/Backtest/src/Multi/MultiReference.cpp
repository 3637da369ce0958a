// The multi-asset engine's security reference data: the user's table split into the futures and
// the option reference tables their account engines are built from, and the futures reference
// replaced while the engine runs. The user's table is only read: every rewritten value goes into a
// column of the new tables.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/CombinedReference.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

bool hasColumn(const TableSP& table, const char* name) { return table->getColumnIndex(name) >= 0; }

// Option layout positions of the combined columns: symbol, (underlyingAssetType), multiplier,
// optType, strikePrice, then marginRatio to exerciseSettlementDate as they stand.
constexpr int COMBINED_TO_OPTION[] = {0, -1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13};

}  // namespace

std::vector<std::pair<Strategy, ConstantSP>> MultiBacktestEngine::parseStrategyRef(
    const ConstantSP& reference, const std::vector<Strategy>& assets) const {
    std::vector<std::pair<Strategy, ConstantSP>> result{{Strategy::stock, new Void()}};
    if (reference.isNull() || reference->isNothing()) {
        result.emplace_back(Strategy::futures, new Void());
        result.emplace_back(Strategy::option, new Void());
        return result;
    }
    if (!reference->isTable() || asType<Table>(reference)->getTableType() != BASICTBL) {
        fail("SecurityReference should be a basic table.");
    }
    const TableSP table = asType<Table>(reference);
    const bool hasUnderlyingCode = hasColumn(table, "underlyingCode");
    // A table of the combined layout is read as one, whatever account reads it.
    const bool combinedLayout = hasColumn(table, "assetType");
    const bool single = assets.size() == 1 &&
                        (assets[0] == Strategy::futures ||
                         (assets[0] == Strategy::option && !hasColumn(table, "assetType") && !hasColumn(table, "optType")));
    if (single) {
        const bool futures = assets[0] == Strategy::futures;
        std::vector<std::string> names = futures ? futuresReferenceNames : optionReferenceNames;
        if (!futures && hasUnderlyingCode) {
            names.push_back("underlyingCode");
            checkAdjustSecuInfo(table, names);
        }
        warnUnreadReferenceColumns(table, combinedLayout ? "multi-asset reference"
                                          : futures     ? "futures reference"
                                                        : "option reference",
                                   "multiAsset engine");
        std::vector<ConstantSP> columns = sortSecuRefTb(table, futures ? "futures reference" : "option reference", names);
        ConstantSP built = Util::createTable(names, columns);
        // A combined-layout table given to a futures account alone: its stock and option rows are no
        // futures contracts, and its assetType is held to its codes as in the combined reading.
        if (futures && hasColumn(table, "assetType")) {
            const std::vector<ConstantSP> coded = sortSecuRefTb(table, "multi-asset reference", {"symbol", "assetType"});
            const std::vector<INDEX> futuresRows = futuresRowsChecked(coded, columns[7]);
            built = futuresRows.empty() ? ConstantSP(new Void())
                                        : ConstantSP(Util::createTable(names, selectRows(columns, futuresRows)));
        }
        result.emplace_back(Strategy::futures, futures ? built : ConstantSP(new Void()));
        result.emplace_back(Strategy::option, futures ? ConstantSP(new Void()) : built);
        return result;
    }

    std::vector<std::string> names = multiOptionReferenceNames;
    if (hasUnderlyingCode) names.push_back("underlyingCode");
    checkAdjustSecuInfo(table, names);
    warnUnreadReferenceColumns(table, "multi-asset reference", "multiAsset engine");
    const std::vector<ConstantSP> combined = sortSecuRefTb(table, "multi-asset reference", names);
    const AssetRows byAsset = rowsByAsset(combined[0], combined[1]);
    auto column = [&](const char* name) { return combined[std::find(names.begin(), names.end(), name) - names.begin()]; };
    checkCombinedRows(combined[0], column("deliveryCommissionMode"), column("optType"), byAsset);
    // An option row's empty date would never expire, exercise or settle it; a future's is not read.
    for (const char* name : {"lastTradingDay", "exerciseDate", "exerciseSettlementDate"}) {
        checkDateColumn("multi-asset reference", declaredReferenceColumn("multi-asset reference", name), column(name),
                        combined[0], &byAsset.options);
    }
    const std::vector<INDEX>& futuresRows = byAsset.futures;
    const std::vector<INDEX>& optionRows = byAsset.options;
    const std::vector<int>& underlyingTypes = byAsset.underlyingTypes;
    if (futuresRows.empty()) {
        result.emplace_back(Strategy::futures, new Void());
    } else {
        result.emplace_back(Strategy::futures, extractFuturesRef(Util::createTable(names, selectRows(combined, futuresRows))));
    }
    if (optionRows.empty()) {
        result.emplace_back(Strategy::option, new Void());
        return result;
    }
    if (names.back() == "adjMultiplier") {
        // Checked here, where the rows are those of the table given.
        checkAdjustedContractRows("multi-asset reference", column("exDate"), column("adjStrikePrice"),
                                  column("adjMultiplier"), combined[0], &optionRows);
    }
    const std::vector<ConstantSP> o = selectRows(combined, optionRows);
    // The rewritten codes live in the option table's own column.
    VectorSP underlying = Util::createVector(DT_INT, static_cast<INDEX>(underlyingTypes.size()));
    underlying->setInt(0, static_cast<int>(underlyingTypes.size()), underlyingTypes.data());
    std::vector<std::string> optionNames = optionReferenceNames;
    std::vector<ConstantSP> optionColumns;
    for (int position : COMBINED_TO_OPTION) optionColumns.push_back(position < 0 ? ConstantSP(underlying) : o[position]);
    size_t next = 14;
    if (hasUnderlyingCode) {
        optionNames.emplace_back("underlyingCode");
        optionColumns.push_back(o[next++]);
    }
    if (o.size() >= next + 3) {
        for (const char* name : {"exDate", "adjStrikePrice", "adjMultiplier"}) {
            optionNames.emplace_back(name);
            optionColumns.push_back(o[next++]);
        }
    }
    result.emplace_back(Strategy::option, Util::createTable(optionNames, optionColumns));
    return result;
}

void MultiBacktestEngine::setSecurityReferenceData(const TableSP& table, const std::string& account) {
    if (account != "futures") fail("Only futures account support setSecurityReferenceData.");
    if (futuresAccount == nullptr) fail("The engine of futures account doesn't exist.");
    futuresAccount->setSecurityReferenceData(table);
    futuresAccount->setSymbolAssetMap(symbolAssets);
    securityReferencePending = true;
}

}  // namespace BacktestPlugin
}  // namespace hcx
