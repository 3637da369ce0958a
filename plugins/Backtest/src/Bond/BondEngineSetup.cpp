// The bond engine's construction, its reference data and its tear-down.
#include <string>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/EngineFunctions.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const BOND_REFERENCE = "bond reference";

[[noreturn]] void refuse(const std::string& text) { throw RuntimeException(PREFIX + text); }

}  // namespace

BondBacktestEngine::BondBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                       const ConstantSP& reference)
    : AccountEngine(heap, name, givenConfig) {
    quotedPriceLimit = MAX_BOND_PRICE;
    checkConfiguration();
    initBacktest();
    const bool xshg = config.bondType == XSHG;
    if (isMatchingMode3 && xshg) refuse("only support matching mode 3 in cfets bond type backtest.");
    if (!isMatchingMode3 && (config.dataType == 3 || config.dataType == 4)) {
        refuse("Matching mode should be 3 in data type 3 and 4.");
    }
    setBondQuotationBuffer(config.dataType, quotationBuffer, config.bondType, config.fromCreateBacktester);
    initOrderTable();
    setTradeDetailTable();
    if (reference.isNull() || !reference->isTable()) refuse("Invalid security info: can't get column symbol.");
    // Read before the simulator engine exists, so that a refused table leaves none registered.
    warnUnreadReferenceColumns(asType<Table>(reference), BOND_REFERENCE, engineKindName(config) + " engine");
    loadReference(sortSecuRefTb(asType<Table>(reference), BOND_REFERENCE, requiredColumnNames(BOND_REFERENCE)));
    refuseInitialPositionsWithoutReference();
    if (config.jit) prepareBondJITMode();
    TradeCallback onTradeRow = [this](std::vector<ConstantSP>& row) { onTrade(row); };
    matchEngine = createMatchEngineHelper(heap, engineName + "_backtest", xshg ? "CFFEX" : "CCFX", onTradeRow);
    if (xshg && !config.jit) cffexSnapshotMsg.prepare();
    // An exchange order that leaves its channel out trades on the exchange's quote channel.
    if (xshg) userOrderDefaults[10] = new String("CFFEX_BOND");
    durationFunction = getFunctionDef(heap, "bondDuration");
    convexityFunction = getFunctionDef(heap, "bondConvexity");
    dirtyPriceFunction = getFunctionDef(heap, "bondDirtyPrice");
}

SmartPointer<BacktestEngine> createBondBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                     const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new BondBacktestEngine(heap, name, config, reference));
}

void BondBacktestEngine::checkConfiguration() const {
    if (config.outputQueuePosition != 0) refuse("Invalid config: not support outputQueuePosition in bond backtest.");
    const int dataType = config.dataType;
    const bool xshg = config.bondType == XSHG;
    if ((dataType == 3 || dataType == 4) && xshg) refuse("only support cfets bond type backtest in data type 3 and 4.");
    if (dataType != 2 && dataType != 3 && dataType != 4) refuse("bond backtest engine only support data type 2, 3 and 4.");
    if (dataType == 2 && xshg && !config.fromCreateBacktester) {
        refuse("Must use createBacktester to craete a XSHGBond backtest engine.");
    }
}

void BondBacktestEngine::loadReference(const std::vector<ConstantSP>& columns) {
    const ConstantSP& symbols = columns[0];
    const INDEX rows = symbols->size();
    checkSymbolColumn(BOND_REFERENCE, declaredReferenceColumn(BOND_REFERENCE, "symbol"), symbols);
    // A frequency the valuation cannot discount by would be valued as another bond's.
    checkListedColumn(BOND_REFERENCE, declaredReferenceColumn(BOND_REFERENCE, "frequency"), columns[2], symbols);
    // Every row is held to its columns' domains, the rows a first row of their symbol shadows too: a
    // wrong table is refused whichever of its rows would be read.
    for (INDEX row = 0; row < rows; ++row) {
        const std::string symbol = symbols->getString(row);
        BondSecuRefData data;
        checkReferenceRow(BOND_REFERENCE, row, symbol, [&] {
            // A zero coupon is a zero-coupon bond; every valuation multiplies by the rate.
            checkReferenceCell(symbol, "couponRate", columns[1], static_cast<int>(row), ReferenceRange::notNegative);
            // + 0.0 makes a -0 rate 0, so no figure of a zero-coupon bond shows as -0.
            data.couponRate = columns[1]->getDouble(row) / 100 + 0.0;
            data.frequency = columns[2]->getInt(row);
            // Every valuation counts from these dates: without them the valuation columns are null.
            checkReferenceDate(symbol, "valueDate", columns[3], static_cast<int>(row));
            checkReferenceDate(symbol, "maturityDate", columns[4], static_cast<int>(row));
            data.valueDate = columns[3]->getInt(row);
            data.maturityDate = columns[4]->getInt(row);
            // A bond that matures on or before its value date has nothing to discount on any day.
            checkReferenceDateOrder(symbol, "valueDate", data.valueDate, "maturityDate", data.maturityDate);
        });
        references_.emplace(symbol, data);  // the first row of a symbol wins
    }
    // Said once every row has passed: a row that refuses the table is named by its refusal alone.
    warnRowsOfRepeatedSymbols(symbols, BOND_REFERENCE, engineKindName(config) + " engine", true);
}

// A held bond without its reference row cannot be valued: refused with the table, not at the first
// quotation.
void BondBacktestEngine::refuseInitialPositionsWithoutReference() const {
    const TableSP& held = config.initialPosition;
    if (held.isNull() || !held->contain("symbol")) return;
    const char* const table = "bond initial positions";
    const ConstantSP symbols = held->getColumn("symbol");
    for (INDEX row = 0; row < symbols->size(); ++row) {
        const std::string symbol = symbols->getString(row);
        if (referenceOf(symbol) != nullptr) continue;
        refuseReferenceCellAs(table, declaredReferenceColumn(table, "symbol"), symbol, row, ConstantSP(),
                              "a bond of the bond reference");
    }
}

const BondSecuRefData* BondBacktestEngine::referenceOf(const std::string& symbol) const {
    auto it = references_.find(symbol);
    return it == references_.end() ? nullptr : &it->second;
}

void BondBacktestEngine::setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) {
    for (const auto& entry : references_) assets[entry.first] = Strategy::bond;
}

ConstantSP BondBacktestEngine::Uninitialize(Heap* heap) {
    ConstantSP stopped = new Bool(stopSimulatorEngine(heap, matchEngine));
    for (IndicatorKind kind : {IndicatorKind::snapshot, IndicatorKind::snapshotKline, IndicatorKind::kline,
                               IndicatorKind::transaction}) {
        uninitializeIndicator(heap, indicatorInfo.record(kind));
    }
    return stopped;
}

}  // namespace BacktestPlugin
}  // namespace hcx
