// The two table-valued configuration keys checked while parsing: the initial positions (kept as
// given) and the previous close prices (turned into date -> symbol -> price).
#include "backtest/BacktestConfig.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

struct PositionLayout {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
};

const PositionLayout& positionLayout(Strategy group) {
    static const auto* stock = new PositionLayout{{"symbol", "longPosition", "costPrice", "closePrice"},
                                                  {DT_STRING, DT_LONG, DT_DOUBLE, DT_DOUBLE}};
    static const auto* bond = new PositionLayout{{"symbol", "longPosition", "longPositionAvgPrice"},
                                                 {DT_STRING, DT_LONG, DT_DOUBLE}};
    static const auto* margin = new PositionLayout{
        {"symbol", "marginSecuPosition", "marginSecuAvgPrice", "marginPosition", "marginBuyValue", "secuLendingPosition",
         "secuLendingSellValue", "closePrice", "conversionRatio", "tradingMargin", "lendingMargin"},
        {DT_STRING, DT_LONG, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE,
         DT_DOUBLE}};
    switch (group) {
        case Strategy::stock: return *stock;
        case Strategy::bond: return *bond;
        case Strategy::securityCreditAccount: return *margin;
        default:
            throw IllegalArgumentException("setPosition",
                                           "[PLUGIN::BACKTEST] Invalid config: initialPosition only support bond, stock and margin.");
    }
}

bool prevCloseSchemaFits(const TableSP& table) {
    if (table->columns() != 3) return false;
    if (table->getColumnName(0) != "symbol" || table->getColumnName(1) != "tradeDate" ||
        table->getColumnName(2) != "prevClose") {
        return false;
    }
    DATA_TYPE symbolType = table->getColumnType(0);
    return (symbolType == DT_STRING || symbolType == DT_SYMBOL) && table->getColumnType(1) == DT_DATE &&
           table->getColumnType(2) == DT_DOUBLE;
}

}  // namespace

void refuseRepeatedPositionSymbols(const ConstantSP& symbols) {
    // A symbol's second row would be added to its first (or refused later by one engine only).
    std::unordered_map<std::string, INDEX> firstRow;
    for (INDEX row = 0, rows = symbols->size(); row < rows; ++row) {
        const auto [first, inserted] = firstRow.emplace(symbols->getString(row), row);
        if (inserted) continue;
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid initial position of symbol " + first->first +
                               ": the symbol appears twice (rows " + std::to_string(first->second) + " and " +
                               std::to_string(row) + ").");
    }
}

BacktestConfig& BacktestConfig::setPosition(const ConstantSP& value) {
    auto* table = value.isNull() || !value->isTable() ? nullptr : dynamic_cast<Table*>(value.get());
    if (table == nullptr || table->getTableType() != BASICTBL) {
        throw IllegalArgumentException("setPosition", "[PLUGIN::BACKTEST] Invalid config: initialPosition must be a basic table.");
    }
    const PositionLayout& layout = positionLayout(strategyGroup);
    if (table->columns() != static_cast<INDEX>(layout.names.size())) {
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: invalid num of setPositions table.");
    }
    for (size_t i = 0; i < layout.names.size(); ++i) {
        if (Util::getCategory(table->getColumnType(static_cast<int>(i))) != Util::getCategory(layout.types[i])) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: invalid column of setPositions table, should be " +
                                   layout.names[i] + "(" + Util::getDataTypeString(layout.types[i]) + ").");
        }
    }
    refuseRepeatedPositionSymbols(table->getColumn(0));
    initialPosition = TableSP(table);
    hasInitialPosition = true;
    return *this;
}

DictionarySP BacktestConfig::convertPreClosePrice(const TableSP& table) {
    if (!prevCloseSchemaFits(table)) {
        throw RuntimeException(
            "[PLUGIN::BACKTEST] Invalid prevClosePrice table schema. The schema should only include three columns in "
            "the following order: symbol (string/symbol type), tradeDate (date type), and prevClose (double type).");
    }
    const std::string shortMessage = "[PLUGIN::BACKTEST] Invalid prevClosePrice table schema.";
    DictionarySP byDate = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    ConstantSP symbols = table->getColumn(0), dates = table->getColumn(1), prices = table->getColumn(2);
    INDEX rows = table->size();
    for (INDEX row = 0; row < rows; ++row) {
        if (dates->isNull(row)) throw RuntimeException(shortMessage);
        std::string dateText = dates->getString(row);
        ConstantSP inner = byDate->getMember(dateText);
        if (inner.isNull() || !inner->isDictionary()) {
            byDate->set(dateText, ConstantSP(Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr)));
            inner = byDate->getMember(dateText);
        }
        if (symbols->isNull(row) || prices->isNull(row)) throw RuntimeException(shortMessage);
        static_cast<Dictionary*>(inner.get())->set(symbols->getString(row), ConstantSP(new Double(prices->getDouble(row))));
    }
    return byDate;
}

}  // namespace BacktestPlugin
}  // namespace hcx
