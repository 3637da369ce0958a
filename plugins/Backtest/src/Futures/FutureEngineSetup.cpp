// The futures engine's construction, its contract reference data and the binding of appended
// quotation tables.
#include <string>
#include <utility>
#include <vector>

#include "backtest/FutureBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The columns of a multi-asset reference table that describe a futures contract, in the futures
// order: symbol, multiplier, marginRatio, tradeUnit, priceUnit, priceTick, commission,
// deliveryCommissionMode.
constexpr int MULTI_REFERENCE_COLUMNS = 14;
constexpr int MULTI_FUTURES_POSITIONS[] = {0, 4, 5, 6, 7, 8, 9, 10};
constexpr int MULTI_ASSET_TYPE = 1;
constexpr int MULTI_FUTURES_CODE = 1;
const char* const FUTURES_REFERENCE = "futures reference";

// The three values every figure of a contract is multiplied by, at their positions among the
// selected futures columns.
constexpr std::pair<int, const char*> MULTIPLYING_COLUMNS[] = {{1, "multiplier"}, {2, "marginRatio"}, {3, "tradeUnit"}};

void checkMultiplyingValues(const std::vector<ConstantSP>& columns, int row) {
    const std::string symbol = columns[0]->getString(row);
    for (const auto& [position, name] : MULTIPLYING_COLUMNS) {
        checkReferenceCell(symbol, name, columns[position], row, ReferenceRange::positive);
    }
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
    loadReference(sortSecuRefTb(asType<Table>(reference), FUTURES_REFERENCE, futuresReferenceNames));
    if (config.jit) prepareFutureJITMode();
    createSimulatorEngine(heap, config.futuresType);
}

SmartPointer<BacktestEngine> createFutureBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new FutureBacktestEngine(heap, name, config, reference));
}

void FutureBacktestEngine::loadReference(const std::vector<ConstantSP>& columns, const ConstantSP& assetTypes) {
    // Every dictionary is built before the first is stored.
    const ConstantSP& symbols = columns[0];
    const int rows = static_cast<int>(symbols->size());
    // Any mode but 1 would be charged as a rate of the traded value. A combined multi-asset table
    // leaves the mode of its other assets' rows to their own accounts.
    if (assetTypes.isNull()) {
        checkListedColumn(FUTURES_REFERENCE, declaredReferenceColumn(FUTURES_REFERENCE, "deliveryCommissionMode"),
                          columns[7], symbols);
    }
    for (int row = 0; row < rows; ++row) {
        // A combined multi-asset table also carries rows of other assets, which this account never trades.
        if (assetTypes.isNull() || assetTypes->getInt(row) == MULTI_FUTURES_CODE) checkMultiplyingValues(columns, row);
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
    for (auto& [symbol, contract] : contracts) securityReference->set(symbol, ConstantSP(contract));
}

void FutureBacktestEngine::setSecurityReferenceData(const TableSP& given) {
    TableSP table = given;
    ConstantSP assetTypes;
    if (config.isMultiAssetSubEngine && table->columns() == MULTI_REFERENCE_COLUMNS) {
        assetTypes = table->getColumn(MULTI_ASSET_TYPE);
        table = extractFuturesRef(table);
    }
    loadReference(sortSecuRefTb(table, FUTURES_REFERENCE, futuresReferenceNames), assetTypes);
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
