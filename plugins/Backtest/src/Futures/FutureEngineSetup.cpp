// The futures engine's construction, its contract reference data and the binding of appended
// quotation tables.
#include <string>
#include <utility>
#include <vector>

#include "backtest/FutureBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/CombinedReference.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The columns of a multi-asset reference table, in the order of its declaration, that describe a
// futures contract, in the futures order: symbol, multiplier, marginRatio, tradeUnit, priceUnit,
// priceTick, commission, deliveryCommissionMode.
constexpr int MULTI_FUTURES_POSITIONS[] = {0, 4, 5, 6, 7, 8, 9, 10};
const char* const FUTURES_REFERENCE = "futures reference";

// The three values every figure of a contract is multiplied by, at their positions among the
// selected futures columns.
constexpr std::pair<int, const char*> MULTIPLYING_COLUMNS[] = {{1, "multiplier"}, {2, "marginRatio"}, {3, "tradeUnit"}};

constexpr int COMMISSION_COLUMN = 6;

void checkMultiplyingValues(const std::vector<ConstantSP>& columns, int row) {
    const std::string symbol = columns[0]->getString(row);
    for (const auto& [position, name] : MULTIPLYING_COLUMNS) {
        checkReferenceCell(symbol, name, columns[position], row, ReferenceRange::positive);
    }
    // Every fill charges it: an empty one would end the run at the contract's first fill.
    checkReferenceCell(symbol, "commission", columns[COMMISSION_COLUMN], row, ReferenceRange::anySign);
}

}  // namespace

FutureBacktestEngine::FutureBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                           const ConstantSP& reference)
    : ContractAccountEngine<FuturePosition>(heap, name, givenConfig) {
    refuseUnsupportedDataType();
    initBacktest();
    setFutureQuotationBuffer(config.dataType, snapshotMode, quotationBuffer);
    initOrderTable();
    setTradeDetailTable();
    if (!config.stockDividend.isNull()) {
        throw RuntimeException(PREFIX + "Invalid config: not support stockDividend in futures goods backtest engine.");
    }
    if (reference.isNull() || !reference->isTable()) {
        throw RuntimeException(PREFIX + "Invalid security info: can't get column symbol.");
    }
    warnUnreadReferenceColumns(asType<Table>(reference), FUTURES_REFERENCE, engineKindName(config) + " engine");
    loadReference(sortSecuRefTb(asType<Table>(reference), FUTURES_REFERENCE, futuresReferenceNames));
    if (config.jit) prepareFutureJITMode();
    createSimulatorEngine(heap, config.futuresType);
}

SmartPointer<BacktestEngine> createFutureBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new FutureBacktestEngine(heap, name, config, reference));
}

void FutureBacktestEngine::loadReference(const std::vector<ConstantSP>& columns) {
    // Every dictionary is built before the first is stored.
    const ConstantSP& symbols = columns[0];
    const int rows = static_cast<int>(symbols->size());
    checkSymbolColumn(FUTURES_REFERENCE, declaredReferenceColumn(FUTURES_REFERENCE, "symbol"), symbols);
    // Any mode but 1 would be charged as a rate of the traded value.
    checkListedColumn(FUTURES_REFERENCE, declaredReferenceColumn(FUTURES_REFERENCE, "deliveryCommissionMode"),
                      columns[7], symbols);
    for (int row = 0; row < rows; ++row) {
        checkReferenceRow(FUTURES_REFERENCE, row, columns[0]->getString(row), [&] { checkMultiplyingValues(columns, row); });
    }
    static const char* const DOUBLE_KEYS[] = {"multiplier", "marginRatio", "tradeUnit",
                                              "priceUnit",  "priceTick",   "commission"};
    std::vector<std::pair<std::string, DictionarySP>> contracts;
    contracts.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        DictionarySP contract = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        for (int k = 0; k < 6; ++k) contract->set(DOUBLE_KEYS[k], referenceDouble(columns[k + 1], row));
        contract->set("deliveryCommissionMode", ConstantSP(new Int(columns[7]->getInt(row))));
        contracts.emplace_back(symbols->getString(row), contract);
    }
    // A multi-asset account's rows are a selection of the combined table's: their numbers are not the user's.
    if (!config.isMultiAssetSubEngine) warnRowsOfRepeatedSymbols(symbols, FUTURES_REFERENCE, engineKindName(config) + " engine", false);
    // The call's warnings (columns it does not read) are shown before the table is kept: one turned
    // into an error leaves the terms in force as they were.
    hcxplugin::showKeptKeysNow();
    for (auto& [symbol, contract] : contracts) securityReference->set(symbol, ConstantSP(contract));
}

void FutureBacktestEngine::setSecurityReferenceData(const TableSP& table) {
    // The combined layout names the futures columns as the futures layout does: they are found by
    // name, whatever order the table holds them in, and its futures rows (assetType 1) alone are contracts.
    std::vector<ConstantSP> columns = sortSecuRefTb(table, FUTURES_REFERENCE, futuresReferenceNames);
    const bool combined = config.isMultiAssetSubEngine && table->getColumnIndex("assetType") >= 0;
    warnUnreadReferenceColumns(table, combined ? "multi-asset reference" : FUTURES_REFERENCE,
                               config.isMultiAssetSubEngine ? "multiAsset engine" : engineKindName(config) + " engine");
    if (combined) {
        const std::vector<ConstantSP> coded = sortSecuRefTb(table, "multi-asset reference", {"symbol", "assetType"});
        columns = selectRows(columns, futuresRowsChecked(coded, columns[7]));
    }
    loadReference(columns);
    // One contract has one set of terms: a position already held takes the new ones at once, as a
    // position opened after the call does, rather than at the next day's open.
    updateAllDatesSecurityReferenceData(currentTradeDate);
    securityReferencePending = true;
}

void FutureBacktestEngine::updateAllDatesSecurityReferenceData(int) {
    for (auto& entry : longPositions) entry.second->updateDateSecurityReferenceData();
    for (auto& entry : shortPositions) entry.second->updateDateSecurityReferenceData();
}

TableSP extractFuturesRef(const TableSP& table) {
    std::vector<ConstantSP> columns;
    for (int position : MULTI_FUTURES_POSITIONS) columns.push_back(table->getColumn(position));
    return Util::createTable(futuresReferenceNames, columns);
}

}  // namespace BacktestPlugin
}  // namespace hcx
