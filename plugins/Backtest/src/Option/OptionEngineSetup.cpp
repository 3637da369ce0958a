// The options engine's construction and its option reference data with their adjustments.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "backtest/OptionBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// A quote to 0.0001 stays exact; prices stay far below int64 range at this factor.
constexpr double kOptionPriceScale = 100000.0;

const char* const OPTION_REFERENCE = "option reference";

// Positions of the selected option columns.
enum OptionColumn : int {
    SYMBOL = 0, UNDERLYING_ASSET_TYPE, MULTIPLIER, TYPE, STRIKE_PRICE, MARGIN_RATIO, TRADE_UNIT, PRICE_UNIT,
    PRICE_TICK, COMMISSION, DELIVERY_COMMISSION_MODE, LAST_TRADING_DAY, EXERCISE_DATE, EXERCISE_SETTLEMENT_DATE,
    OPTION_COLUMNS
};

// The values every figure of a contract is multiplied by.
constexpr OptionColumn MULTIPLYING_COLUMNS[] = {MULTIPLIER, STRIKE_PRICE, MARGIN_RATIO, TRADE_UNIT};

}  // namespace

OptionBacktestEngine::OptionBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                           const ConstantSP& reference)
    : ContractAccountEngine<OptionPosition>(heap, name, givenConfig) {
    refuseUnsupportedDataType();
    initBacktest();
    setOptionQuotationBuffer(config.dataType, config.jit, snapshotMode, quotationBuffer);
    if (reference.isNull() || !reference->isTable()) {
        throw RuntimeException(PREFIX + "Invalid security info: can't get column symbol.");
    }
    const TableSP table = asType<Table>(reference);
    // This engine does not read the column (said below): one of another type is left unread like
    // any other, not refused for a type it is never read as. An account of the multi-asset engine
    // gets the table that engine checked.
    const bool hasUnderlyingCode = config.isMultiAssetSubEngine ? table->getColumnIndex("underlyingCode") >= 0
                                                                : hasTextColumn(table, "underlyingCode");
    std::vector<std::string> names = optionReferenceNames;
    if (hasUnderlyingCode) names.push_back("underlyingCode");
    checkAdjustSecuInfo(table, names);
    // Only a multi-asset option account exercises into the underlying future: this engine closes an
    // option's positions at their last price instead.
    warnUnreadReferenceColumns(table, OPTION_REFERENCE, "option engine",
                               config.isMultiAssetSubEngine ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"underlyingCode"});
    convertOptionSecuRefTb(sortSecuRefTb(table, "option reference", names), hasUnderlyingCode);
    initOrderTable();
    setTradeDetailTable();
    if (!config.stockDividend.isNull()) {
        throw RuntimeException(PREFIX + "Invalid config: not support stockDividend in option backtest.");
    }
    createSimulatorEngine(heap, "commodity");
    // Option prices are quoted to 0.0001; the commodity scale of 1000 would round the last digit
    // off quotes and fills, so the simulator keeps the commodity rules at a finer scale.
    auto* simulator = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(matchEngine.get());
    if (simulator == nullptr || !simulator->useRecordPriceScale(kOptionPriceScale)) {
        throw RuntimeException(PREFIX + "The option simulator engine refused its price scale.");
    }
    takeSimulatorPriceRange();
}

SmartPointer<BacktestEngine> createOptionBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new OptionBacktestEngine(heap, name, config, reference));
}

void OptionBacktestEngine::convertOptionSecuRefTb(const std::vector<ConstantSP>& columns, bool hasUnderlyingCode) {
    const int adjustmentColumn = OPTION_COLUMNS + (hasUnderlyingCode ? 1 : 0);
    const bool hasAdjustments = static_cast<int>(columns.size()) > adjustmentColumn;
    // Everything is read and checked before anything is stored.
    DictionarySP contracts = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    // Each symbol's exercise, from the row of it that is kept (the last): an earlier row replaced
    // schedules nothing. Kept in row order.
    std::vector<std::pair<int, std::pair<std::string, std::string>>> lastDays;
    std::map<std::string, AdjustSecuRefInfo> adjustments;
    const int rows = static_cast<int>(columns[SYMBOL]->size());
    // Any mode but 1 would be charged as a rate of the traded value.
    checkListedColumn(OPTION_REFERENCE, declaredReferenceColumn(OPTION_REFERENCE, "deliveryCommissionMode"),
                      columns[DELIVERY_COMMISSION_MODE], columns[SYMBOL]);
    checkSymbolColumn(OPTION_REFERENCE, declaredReferenceColumn(OPTION_REFERENCE, "symbol"), columns[SYMBOL]);
    // An empty date would never expire, exercise or settle the contract.
    for (OptionColumn c : {LAST_TRADING_DAY, EXERCISE_DATE, EXERCISE_SETTLEMENT_DATE}) {
        const ReferenceColumn& declared = declaredReferenceColumn(OPTION_REFERENCE, optionReferenceNames[c]);
        checkDateColumn(OPTION_REFERENCE, declared, columns[c], columns[SYMBOL]);
    }
    // The established texts name no row: the note does, as the listed columns' refusals word it.
    checkListedColumnKeepingText(OPTION_REFERENCE, declaredReferenceColumn(OPTION_REFERENCE, "underlyingAssetType"),
                                 columns[UNDERLYING_ASSET_TYPE], columns[SYMBOL],
                                 "Invalid security info: underlyingAssetType should be 1, 2 or 3.");
    checkListedColumnKeepingText(OPTION_REFERENCE, declaredReferenceColumn(OPTION_REFERENCE, "type"), columns[TYPE],
                                 columns[SYMBOL], "Invalid security info: option type should be 1(call) or 2(put).");
    if (hasAdjustments) {
        checkAdjustedContractRows(OPTION_REFERENCE, columns[adjustmentColumn], columns[adjustmentColumn + 1],
                                  columns[adjustmentColumn + 2], columns[SYMBOL], nullptr);
    }
    for (int row = 0; row < rows; ++row) {
        const std::string symbol = columns[SYMBOL]->getString(row);
        checkReferenceRow(OPTION_REFERENCE, row, symbol, [&] {
            for (OptionColumn c : MULTIPLYING_COLUMNS) {
                checkReferenceCell(symbol, optionReferenceNames[c], columns[c], row, ReferenceRange::positive);
            }
            // Every fill charges it: an empty one would end the run at the contract's first fill.
            checkReferenceCell(symbol, optionReferenceNames[COMMISSION], columns[COMMISSION], row, ReferenceRange::anySign);
        });
        DictionarySP contract = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        for (int c = UNDERLYING_ASSET_TYPE; c < OPTION_COLUMNS; ++c) {
            const ConstantSP& column = columns[c];
            contract->set(optionReferenceNames[c],
                          column->getType() == DT_DOUBLE ? referenceDouble(column, row) : column->get(row));
        }
        if (hasUnderlyingCode) {
            const std::string code = columns[OPTION_COLUMNS]->getString(row);
            contract->set("underlyingCode", ConstantSP(new String(code)));
            lastDays.erase(std::remove_if(lastDays.begin(), lastDays.end(),
                                          [&](const auto& entry) { return entry.second.first == symbol; }),
                           lastDays.end());
            if (!code.empty()) lastDays.push_back({columns[LAST_TRADING_DAY]->getInt(row), {symbol, code}});
        }
        adjustments.erase(symbol);  // a later row of the symbol holds its own terms, adjusted or not
        if (hasAdjustments && !columns[adjustmentColumn]->isNull(row)) {
            const double strike = columns[adjustmentColumn + 1]->getDouble(row);
            const double multiplier = columns[adjustmentColumn + 2]->getDouble(row);
            checkReferenceRow(OPTION_REFERENCE, row, symbol, [&] {
                checkReferenceValue(symbol, "adjStrikePrice", strike, false, ReferenceRange::positive);
                checkReferenceValue(symbol, "adjMultiplier", multiplier, false, ReferenceRange::positive);
            });
            adjustments[symbol] = AdjustSecuRefInfo{columns[adjustmentColumn]->getInt(row), strike, multiplier};
        }
        contracts->set(symbol, ConstantSP(contract));
    }
    if (!config.isMultiAssetSubEngine) warnRowsOfRepeatedSymbols(columns[SYMBOL], OPTION_REFERENCE, "option engine", false);
    securityReference = contracts;
    for (auto& [day, entry] : lastDays) lastTradingDayUnderlyings[day].push_back(std::move(entry));
    for (auto& [symbol, adjustment] : adjustments) pendingAdjustments[symbol] = adjustment;
}

void OptionBacktestEngine::adjustSecrRef(int date) {
    for (auto it = pendingAdjustments.begin(); it != pendingAdjustments.end();) {
        const std::string& symbol = it->first;
        const AdjustSecuRefInfo& adjustment = it->second;
        if (adjustment.exDate > date) {
            ++it;
            continue;
        }
        for (PositionMap* side : {&longPositions, &shortPositions}) {
            auto found = side->find(symbol);
            if (found == side->end()) continue;
            found->second->strikePrice = adjustment.adjStrikePrice;
            found->second->multiplier = adjustment.adjMultiplier;
        }
        ConstantSP contract = securityReference->getMember(symbol);
        if (contract.isNull() || !contract->isDictionary()) {
            throw RuntimeException(PREFIX + "Fail to update security reference data.");
        }
        auto* values = static_cast<Dictionary*>(contract.get());
        values->set("multiplier", ConstantSP(new Double(adjustment.adjMultiplier)));
        values->set("strikePrice", ConstantSP(new Double(adjustment.adjStrikePrice)));
        it = pendingAdjustments.erase(it);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
