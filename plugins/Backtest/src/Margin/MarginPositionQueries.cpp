// The credit account's position queries, one per kind (collateral, margin-buy, securities-lending):
// a table in ascending symbol order, a dictionary of one symbol for an engine of createBacktester,
// or the kind's reused JIT instance in JIT mode; and the rows they give the real-time position
// tables after each trade report.
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestStatus.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Answers position queries for the three kinds through one path, with the enum value choosing the
// position map, the column layout and the JIT instance. queryPositions decides on the form of the
// answer, and the table, dictionary and instance builders all get their figures from rowOf, so a
// column changed there changes in every form. Rows leave out the symbol, which is why cell i
// belongs to layout column i + 1 throughout. Tables and dictionaries are built anew for each call,
// whereas a JIT instance is shared by successive queries of its kind.
enum Kind { COLLATERAL = 0, MARGIN_BUY = 1, LENDING = 2 };

// Holds references to the column lists, so these must outlive it. The first name and type belong
// to the symbol column, the rest match the cells of a Row in order.
struct KindLayout {
    const std::vector<std::string>& names;
    const std::vector<DATA_TYPE>& types;
    // The entry point's name in the JIT-mode refusal.
    const char* entry;
};

const KindLayout& layoutOf(Kind kind) {
    // Indexed by the enum, so the entries must stay in its order. engine.positionInstances is
    // indexed the same way and is filled in that order by prepareMarginJIT.
    static const KindLayout layouts[] = {
        {marginSecuPositionNames, marginSecuPositionTypes, "getMarginSecuPosition"},
        {marginBuyPositionNames, marginBuyPositionTypes, "getMarginTradingPosition"},
        {secuLendingPositionNames, secuLendingPositionTypes, "getSecuLendingPosition"}};
    return layouts[kind];
}

// One numeric column of a query row: quantities stay exact, amounts are doubles.
struct Cell {
    // Both constructors are implicit so that rowOf can list plain members. The member's type thus
    // decides whether a column is written as an integer or a double, and changing that type
    // changes the output with it.
    Cell(long long q) : qty(q), exact(true) {}
    Cell(double v) : value(v) {}
    long long qty = 0;
    double value = 0;
    bool exact = false;
};
// The columns after "symbol", in the kind's column order.
using Row = std::vector<Cell>;

// Looks up without creating, so a query never adds a position. The pointer is not owning and is
// valid only while the map keeps the entry; null means the symbol was never held.
template <class Position>
const Position* held(const std::map<std::string, std::shared_ptr<Position>>& positions, const std::string& symbol) {
    auto found = positions.find(symbol);
    return found == positions.end() ? nullptr : found->second.get();
}

// Flat now, flat at the start of the day and not traded today: left out of the tables.
bool untouched(long long qty, long long today, long long lastDay) { return qty == 0 && today == 0 && lastDay == 0; }

// The symbol's row of `kind`; false when it holds no such position or, with `filtered`, when the
// position is untouched.
bool rowOf(const MarginTradingEngine& engine, Kind kind, const std::string& symbol, bool filtered, Row& row) {
    // Callers must test the result before reading the row, because a false return leaves whatever
    // the row held from an earlier symbol.
    long long qty = 0;
    double value = 0;
    if (kind == COLLATERAL) {
        const CollateralPosition* p = held(engine.collateralPositions, symbol);
        if (p == nullptr) return false;
        // Frozen shares count as held here, although closableCollateral excludes them from what
        // can be sold.
        qty = p->positionQty + p->frozenPos;
        // A position emptied today still gets its row: 500 shares at the start of the day and none
        // now give a quantity of 0 beside a previous quantity of 500.
        if (filtered && untouched(qty, p->todayBuyQty, p->prevPositionQty)) return false;
        row = {p->prevPositionQty, p->prevBuyValue, qty, p->buyValue, p->todayBuyQty, p->todayBuyValue};
    } else if (kind == MARGIN_BUY) {
        const MarginBuyPosition* p = held(engine.marginBuyPositions, symbol);
        if (p == nullptr) return false;
        // Fetched before the filter, which needs the total quantity; the mark price for the profit
        // uses it as well.
        p->getTotalBuyQtyAndBalance(qty, value);
        if (filtered && untouched(qty, p->todayQty, p->prevQty)) return false;
        row = {p->prevQty, p->prevBalance, p->prevBalance, qty, p->debt, p->todayQty, p->todayBalance,
               p->getProfit(engine.markPriceOf(symbol, qty)), p->totalInterest};
    } else {
        const SecuLendingPosition* p = held(engine.secuLendingPositions, symbol);
        if (p == nullptr) return false;
        p->getTotalSellQtyAndBalance(qty, value);
        if (filtered && untouched(qty, p->todayQty, p->prevQty)) return false;
        row = {p->prevQty, p->prevSellValue, p->prevBalance, qty, value, p->todayQty, p->todayBalance,
               p->getProfit(engine.markPriceOf(symbol, qty)), p->totalShortFee};
    }
    return true;
}

// An absent list and a void scalar both count as no list given.
bool isNullList(const ConstantSP& symbols) { return symbols.isNull() || symbols->getType() == DT_VOID; }

// Every symbol of the kind's map, or those of `selected`, ascending.
template <class Positions, class Visit>
void forEachSymbol(const Positions& positions, const std::set<std::string>& selected, Visit visit) {
    // An empty selection means every symbol, not none. The set is sorted and free of duplicates,
    // so a symbol named twice is visited once, and one without a position is passed over.
    if (selected.empty()) {
        for (const auto& entry : positions) visit(entry.first);
        return;
    }
    for (const std::string& symbol : selected) {
        if (positions.count(symbol) != 0) visit(symbol);
    }
}

template <class Visit>
void forEachSymbol(const MarginTradingEngine& engine, Kind kind, const std::set<std::string>& selected, Visit visit) {
    // The three maps have different value types, so the choice is made here and the visitor is
    // written once.
    if (kind == COLLATERAL) forEachSymbol(engine.collateralPositions, selected, visit);
    else if (kind == MARGIN_BUY) forEachSymbol(engine.marginBuyPositions, selected, visit);
    else forEachSymbol(engine.secuLendingPositions, selected, visit);
}

size_t positionCount(const MarginTradingEngine& engine, Kind kind) {
    if (kind == COLLATERAL) return engine.collateralPositions.size();
    if (kind == MARGIN_BUY) return engine.marginBuyPositions.size();
    return engine.secuLendingPositions.size();
}

TableSP positionTable(const MarginTradingEngine& engine, Kind kind, const std::set<std::string>& selected) {
    const KindLayout& layout = layoutOf(kind);
    // An upper bound used to reserve space. The columns start empty, and untouched or unknown
    // symbols add no row.
    const INDEX capacity = static_cast<INDEX>(selected.empty() ? positionCount(engine, kind) : selected.size());
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : layout.types) columns.emplace_back(Util::createVector(type, 0, capacity));
    Row row;
    forEachSymbol(engine, kind, selected, [&](const std::string& symbol) {
        if (!rowOf(engine, kind, symbol, true, row)) return;
        static_cast<Vector*>(columns[0].get())->appendString(&symbol, 1);
        // All columns must grow by one value per symbol, or the table's columns would differ in
        // length. The shift by one skips the symbol column written above.
        for (size_t i = 0; i < row.size(); ++i) {
            auto* column = static_cast<Vector*>(columns[i + 1].get());
            if (row[i].exact) {
                column->appendLong(&row[i].qty, 1);
            } else {
                column->appendDouble(&row[i].value, 1);
            }
        }
    });
    return Util::createTable(layout.names, columns);
}

ConstantSP cellConstant(const Cell& cell) {
    if (cell.exact) return new Long(cell.qty);
    // A dictionary shows no NaN or infinity: such a figure is null.
    return new Double(std::isfinite(cell.value) ? cell.value : NULL_DOUBLE);
}

DictionarySP positionDictionary(const MarginTradingEngine& engine, Kind kind, const std::string& symbol) {
    const KindLayout& layout = layoutOf(kind);
    // A new dictionary every call: a symbol without position never shows another one's values.
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    dict->set(layout.names[0], new String(symbol));
    Row row;
    // Filtered as the tables are, so an untouched position looks the same as one that does not
    // exist.
    const bool held = rowOf(engine, kind, symbol, true, row);
    for (size_t i = 1; i < layout.names.size(); ++i) {
        // The keys are complete in both cases; without a position each takes the default value of
        // its column type.
        dict->set(layout.names[i], held ? cellConstant(row[i - 1]) : getDefaultValue(layout.types[i]));
    }
    return dict;
}

Velocore::VelocoreValue jitCell(const Cell& cell) {
    Velocore::VelocoreValue value;
    if (cell.exact) {
        value.type = Velocore::VT_LONG;
        value.value.longVal = cell.qty;
    } else {
        value.type = Velocore::VT_DOUBLE;
        value.value.doubleVal = cell.value;
    }
    return value;
}

// Fills the one instance of the kind and returns it, so a result kept by the caller shows the
// values of the next query of that kind. Every attribute has to be written on each call, or
// figures of the previous symbol would remain.
ConstantSP positionInstance(const MarginTradingEngine& engine, Kind kind, const ConstantSP& symbols) {
    const KindLayout& layout = layoutOf(kind);
    if (isNullList(symbols) || symbols->size() != 1) {
        throw RuntimeException(std::string("[PLUGIN::BACKTEST]the size of symbolList in ") + layout.entry +
                               " must be 1 in JIT mode.");
    }
    const std::string symbol = symbols->getString(0);
    const JITInstanceSP& instance = engine.positionInstances[kind];
    instance->setAttribute(0, Velocore::VelocoreValue::fromConstant(ConstantSP(new String(symbol))));
    Row row;
    // The margin-buy instance shows any position it has, flat or not.
    if (!rowOf(engine, kind, symbol, kind != MARGIN_BUY, row)) {
        row.clear();
        for (size_t i = 1; i < layout.types.size(); ++i) {
            // The literals choose the cell kind, giving a long or double zero to match the
            // attribute's type. A plain int 0 would be ambiguous between the two constructors.
            row.push_back(layout.types[i] == DT_LONG ? Cell(0LL) : Cell(0.0));
        }
    }
    for (size_t i = 0; i < row.size(); ++i) instance->setAttribute(static_cast<int>(i + 1), jitCell(row[i]));
    return ConstantSP(instance);
}

ConstantSP queryPositions(const MarginTradingEngine& engine, Kind kind, const ConstantSP& symbols) {
    // JIT mode is tested first, so it returns an instance even for an engine of createBacktester.
    // Such an engine without JIT gives a dictionary only for a list of one symbol; with no list it
    // falls through to the full table.
    if (engine.config.jit) return positionInstance(engine, kind, symbols);
    const bool nullList = isNullList(symbols);
    if (engine.config.fromCreateBacktester && !nullList) {
        if (symbols->size() != 1) {
            throw RuntimeException(PREFIX + "SymbolList size should be 1 when engine is created by createBacktester.");
        }
        return positionDictionary(engine, kind, symbols->getString(0));
    }
    // Stays empty when no list is given and also when the list has no elements, and positionTable
    // then covers every symbol.
    std::set<std::string> selected;
    if (!nullList) {
        for (INDEX i = 0; i < symbols->size(); ++i) selected.insert(symbols->getString(i));
    }
    return positionTable(engine, kind, selected);
}

}  // namespace

ConstantSP MarginTradingEngine::getMarginSecuPosition(const ConstantSP& symbols) {
    return queryPositions(*this, COLLATERAL, symbols);
}

ConstantSP MarginTradingEngine::getMarginBuyPosition(const ConstantSP& symbols) {
    return queryPositions(*this, MARGIN_BUY, symbols);
}

ConstantSP MarginTradingEngine::getSecuLendingSecuPosition(const ConstantSP& symbols) {
    return queryPositions(*this, LENDING, symbols);
}

void MarginTradingEngine::appendPositionRealtimeTable(const std::string& symbol) {
    const std::pair<const TableSP*, Kind> targets[] = {{&realTimeOutputTables.tradingPosition, MARGIN_BUY},
                                                       {&realTimeOutputTables.secuPosition, COLLATERAL},
                                                       {&realTimeOutputTables.secuLendingPosition, LENDING}};
    const std::set<std::string> selected{symbol};
    for (const auto& [table, kind] : targets) {
        // The pointer is tested before the object it refers to, so a table that was not set up is
        // skipped without being read.
        if (table->isNull() || (*table)->isNull()) continue;
        TableSP rows = positionTable(*this, kind, selected);
        // The selection holds one symbol, so this adds at most one row per table, and none for a
        // kind in which the symbol is absent or untouched.
        if (rows->rows() > 0) appendTable(*table, rows);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
