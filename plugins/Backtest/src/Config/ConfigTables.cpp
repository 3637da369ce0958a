// The two table-valued configuration keys checked while parsing, each read by column name through
// its declaration: the initial positions (kept as given) and the previous close prices (turned into
// date -> symbol -> price).
#include "backtest/BacktestConfig.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/DeclaredColumns.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/simulator/MatchEngine.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

const char* const PREV_CLOSE = "prevClosePrice";
const char* const PREV_CLOSE_SCHEMA = "Invalid prevClosePrice table schema.";

[[noreturn]] void refusePositionColumn(const ReferenceColumn& column) {
    throw RuntimeException(PREFIX + "Invalid config: invalid column of setPositions table, should be " + column.name +
                           "(" + Util::getDataTypeString(column.type) + ").");
}

const std::string PREV_CLOSE_LAYOUT = PREFIX + PREV_CLOSE_SCHEMA +
                                     " The schema should only include three columns in the following order: symbol "
                                     "(string/symbol type), tradeDate (date type), and prevClose (double type).";

[[noreturn]] void refusePrevCloseColumn(const ReferenceColumn& column) {
    throw hcxplugin::NotedRefusal(PREV_CLOSE_LAYOUT, std::string("Invalid prevClosePrice: column [") + column.name +
                                                         "] is missing or not of type " +
                                                         Util::getDataTypeString(column.type) + ".");
}

// A stock or bond position's quantity and prices, before any row is taken: the texts are the ones
// the engine's own setPosition gives a single position; an empty cell, which no call gives, is named empty.
void checkStockBondPositions(const std::string& table, const std::vector<ConstantSP>& columns) {
    const ConstantSP& symbols = columns[0];
    checkSymbolColumn(table, declaredReferenceColumn(table, "symbol"), symbols);
    const std::vector<std::string> names = requiredColumnNames(table);
    const auto check = [&](size_t index, const std::string& what) {
        checkRangeColumnKeepingText(table, declaredReferenceColumn(table, names[index]), columns[index], symbols,
                                    what + " in initial position should greater than zero.",
                                    what + " in initial position is empty.");
    };
    check(1, "OrderQty");
    check(2, "OrderPrice");
    if (columns.size() > 3) check(3, "LastPrice");
}

// A stock position is revalued by its quotations and sold by orders: a symbol neither can name is
// refused, naming its row, as the quotation door refuses a quote of it.
void refuseUnquotableStockSymbols(const std::string& table, const ConstantSP& symbols) {
    for (INDEX row = 0, rows = symbols->size(); row < rows; ++row) {
        const std::string text = unquotableStockSymbolText(symbols->getString(row));
        if (text.empty()) continue;
        throw RuntimeException(PREFIX + "Invalid " + table + ": column [symbol] at row " + std::to_string(row) + ": " +
                               text);
    }
}

// A credit position's quantities, amounts and ratios: an amount a zero quantity does not need may be
// empty (the engine asks for it where the quantity is above 0).
void checkCreditPositions(const std::string& table, const std::vector<ConstantSP>& columns) {
    const ConstantSP& symbols = columns[0];
    checkSymbolColumn(table, declaredReferenceColumn(table, "symbol"), symbols);
    const std::vector<std::string> names = requiredColumnNames(table);
    for (size_t c = 1; c < columns.size(); ++c) {
        const ReferenceColumn& column = declaredReferenceColumn(table, names[c]);
        const bool needed = column.type == DT_LONG || column.domain == ColumnDomain::positive;
        checkRangeColumn(table, column, columns[c], symbols, !needed);
        checkShareColumn(table, column, columns[c], symbols);
    }
}

// The stock engines' books hold the closes: one they would refuse at the first quotation (below half
// their price step) is refused here, before any row runs, in their words.
void refuseClosesNoBookHolds(const ConstantSP& prices, const ConstantSP& symbols) {
    for (INDEX row = 0, rows = prices->size(); row < rows; ++row) {
        const std::string bound = MatchingEnginePlugin::MatchEngine::prevCloseBound(
            prices->getDouble(row), MatchingEnginePlugin::STOCK_PRICE_SCALE);
        if (bound.empty()) continue;
        refuseReferenceCellAs(PREV_CLOSE, declaredReferenceColumn(PREV_CLOSE, "prevClose"), shownNumberCell(prices, row),
                              row, symbols, bound);
    }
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

const std::string& initialPositionTable(Strategy group) {
    static const std::string stock = "stock initial positions", bond = "bond initial positions",
                             credit = "credit initial positions";
    switch (group) {
        case Strategy::stock: return stock;
        case Strategy::bond: return bond;
        case Strategy::securityCreditAccount: return credit;
        default:
            throw IllegalArgumentException("setPosition",
                                           PREFIX + "Invalid config: initialPosition only support bond, stock and margin.");
    }
}

std::vector<ConstantSP> initialPositionColumns(const TableSP& table, Strategy group) {
    return declaredColumnsOf(table, initialPositionTable(group), true, refusePositionColumn);
}

BacktestConfig& BacktestConfig::setPosition(const ConstantSP& value) {
    // An engine that takes no initial positions says so first: no form of the value would be taken.
    const std::string& declared = initialPositionTable(strategyGroup);
    auto* table = value.isNull() || !value->isTable() ? nullptr : dynamic_cast<Table*>(value.get());
    if (table == nullptr || table->getTableType() != BASICTBL) {
        throw IllegalArgumentException("setPosition", "[PLUGIN::BACKTEST] Invalid config: setLastDayPosition must be a "
                                                      "table (an engine table or a pandas DataFrame).");
    }
    // An empty frame's text column arrives with no type of its own: read as the declared one, as
    // the references read it, the table is no positions.
    const TableSP given = withUntypedColumnsDeclared(TableSP(table), declared);
    if (given->columns() != static_cast<INDEX>(requiredColumnNames(declared).size())) {
        throw hcxplugin::NotedRefusal(PREFIX + "Invalid config: invalid num of setPositions table.",
                                      declaredColumnsNote(declared, given->columns()));
    }
    const std::vector<ConstantSP> columns = initialPositionColumns(given, strategyGroup);
    if (strategyGroup == Strategy::securityCreditAccount) {
        checkCreditPositions(declared, columns);
    } else {
        checkStockBondPositions(declared, columns);
        if (strategyGroup == Strategy::stock) refuseUnquotableStockSymbols(declared, columns[0]);
    }
    refuseRepeatedPositionSymbols(columns[0]);
    initialPosition = given;
    hasInitialPosition = true;
    return *this;
}

DictionarySP BacktestConfig::convertPreClosePrice(const TableSP& table) {
    if (table->columns() != static_cast<INDEX>(requiredColumnNames(PREV_CLOSE).size())) {
        throw hcxplugin::NotedRefusal(PREV_CLOSE_LAYOUT, declaredColumnsNote(PREV_CLOSE, table->columns()));
    }
    const std::vector<ConstantSP> columns = declaredColumnsOf(table, PREV_CLOSE, false, refusePrevCloseColumn);
    const ConstantSP &symbols = columns[0], &dates = columns[1], &prices = columns[2];
    // An empty close is refused as a close out of its range is, naming its row, not as a schema.
    checkNoNullKeepingText(PREV_CLOSE, {symbols, dates}, symbols, PREV_CLOSE_SCHEMA);
    if (const INDEX row = firstBlankSymbolRow(symbols); row >= 0) {
        refuseReferenceCellKeepingText(PREV_CLOSE, declaredReferenceColumn(PREV_CLOSE, "symbol"),
                                       shownSymbol(symbols, row), row, ConstantSP(), PREV_CLOSE_SCHEMA);
    }
    checkRangeColumn(PREV_CLOSE, declaredReferenceColumn(PREV_CLOSE, "prevClose"), prices, symbols, false);
    refuseClosesNoBookHolds(prices, symbols);
    DictionarySP byDate = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    for (INDEX row = 0, rows = table->size(); row < rows; ++row) {
        std::string dateText = dates->getString(row);
        ConstantSP inner = byDate->getMember(dateText);
        if (inner.isNull() || !inner->isDictionary()) {
            byDate->set(dateText, ConstantSP(Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr)));
            inner = byDate->getMember(dateText);
        }
        static_cast<Dictionary*>(inner.get())->set(symbols->getString(row), ConstantSP(new Double(prices->getDouble(row))));
    }
    // Of a symbol's rows of one date the last is read: each earlier one is said to be unread.
    std::vector<int> days(static_cast<std::size_t>(table->size()));
    for (INDEX row = 0, rows = table->size(); row < rows; ++row) days[static_cast<std::size_t>(row)] = dates->getInt(row);
    warnRowsOfRepeatedSymbols(symbols, PREV_CLOSE, "stock engine", false, &days);
    return byDate;
}

}  // namespace BacktestPlugin
}  // namespace hcx
