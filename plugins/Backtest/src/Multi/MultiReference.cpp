// The multi-asset engine's security reference data: the user's table split into the futures and
// the option reference tables their account engines are built from, and the futures reference
// replaced while the engine runs. The user's table is only read: every rewritten value goes into a
// column of the new tables.
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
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

// The rows of every column, as new vectors.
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
        ConstantSP built =
            Util::createTable(names, sortSecuRefTb(table, futures ? "futures reference" : "option reference", names));
        result.emplace_back(Strategy::futures, futures ? built : ConstantSP(new Void()));
        result.emplace_back(Strategy::option, futures ? ConstantSP(new Void()) : built);
        return result;
    }

    std::vector<std::string> names = multiOptionReferenceNames;
    if (hasUnderlyingCode) names.push_back("underlyingCode");
    checkAdjustSecuInfo(table, names);
    const std::vector<ConstantSP> combined = sortSecuRefTb(table, "multi-asset reference", names);
    const ConstantSP& assetTypes = combined[1];
    std::vector<INDEX> futuresRows;
    std::vector<INDEX> optionRows;
    std::vector<int> underlyingTypes;
    const INDEX rows = assetTypes->size();
    for (INDEX row = 0; row < rows; ++row) {
        const int code = assetTypes->isNull(row) ? -1 : assetTypes->getInt(row);
        if (code < 0 || code > 4) {
            fail("Invalid contract type, should be 0, 1, 2, 3, 4. At row " + std::to_string(row) + " (" +
                 combined[0]->getString(row) + ") of the multi-asset reference, assetType holds " +
                 (assetTypes->isNull(row) ? std::string("null") : std::to_string(code)) + ".");
        }
        if (code == 1) {
            futuresRows.push_back(row);
        } else if (code >= 2) {
            optionRows.push_back(row);
            underlyingTypes.push_back(code - 1);
        }
    }
    if (futuresRows.empty()) {
        result.emplace_back(Strategy::futures, new Void());
    } else {
        result.emplace_back(Strategy::futures, extractFuturesRef(Util::createTable(names, selectRows(combined, futuresRows))));
    }
    if (optionRows.empty()) {
        result.emplace_back(Strategy::option, new Void());
        return result;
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
