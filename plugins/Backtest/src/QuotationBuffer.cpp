/*
 * Chooses the column names and types an incoming quotation table must have, checks a table against
 * them, and picks out its symbol, time and trading day columns. The schema setters all end in
 * QuotationBuffer::setSchema, which fills the names, types and count that the later steps read.
 * checkQuotationValid then compares a table with that schema, and parseQuotationColMap takes the
 * key columns from it. When columns are matched by name, checkQuotationValid has to run first on
 * the same table, because it fills the columnPositions in which parseQuotationColMap looks the
 * names up.
 */
#include "backtest/QuotationBuffer.h"

#include <algorithm>

#include "backtest/BacktestConstants.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {
namespace {


// A snapshot schema with the columns of the bars built from snapshots.
void setSnapshotSchema(QuotationBuffer& buffer, const std::vector<std::string>& names,
                       const std::vector<DATA_TYPE>& types, const SnapshotMode& mode) {
    // Works on copies because the base lists are shared between setters (stockSnapshotQuoteNames
    // serves two of them), while the bar columns depend on the mode passed in.
    std::vector<std::string> withBars = names;
    std::vector<DATA_TYPE> withBarTypes = types;
    addCallbackForFrequencyFields(mode.callbackForSnapshot, withBars, withBarTypes);
    buffer.setSchema(withBars, withBarTypes, false);
}

// A SYMBOL column is accepted where STRING is expected, but not the other way round. setSchema
// turns each expected SYMBOL into STRING, so a schema column of either kind takes both.
bool typeFits(DATA_TYPE actual, DATA_TYPE expected) {
    return actual == expected || (expected == DT_STRING && actual == DT_SYMBOL);
}

// Throws on an unknown name instead of returning a marker, so callers may use the result as an
// index straight away. It reads the positions left by the last by-name check.
int positionOf(const QuotationBuffer& buffer, const std::string& name) {
    auto found = buffer.columnPositions.find(name);
    if (found == buffer.columnPositions.end()) throw RuntimeException(PREFIX + "Can't get quotation column: " + name + ".");
    return found->second;
}

}  // namespace

// Replaces the whole schema. The count comes from the names alone, yet the types are read with the
// same index, so both lists must have the same length. Positions found for an earlier table are
// not touched here; the next by-name check rebuilds them.
void QuotationBuffer::setSchema(const std::vector<std::string>& columnNames, const std::vector<DATA_TYPE>& columnTypes,
                                bool oldLayout) {
    names = columnNames;
    types = columnTypes;
    for (DATA_TYPE& type : types) {
        if (type == DT_SYMBOL) type = DT_STRING;
    }
    oldBondLayout = oldLayout;
    count = static_cast<int>(names.size());
}

// The data type and combineQuotation have to agree for tick data: type 5 is accepted only with the
// flag off and type 6 only with it on. Both are tested before the schema is set, so a rejected
// configuration leaves the buffer as it was.
void QuotationBuffer::setStockSchema(const BacktestConfig& config, const SnapshotMode& mode) {
    switch (config.dataType) {
        case 5:
            // Tick data cut into bars of the configured frequency.
            if (config.combineQuotation) {
                throw RuntimeException(PREFIX + "Invalid mode of data type 5, frequency should be set.");
            }
            setSchema(stockTickQuoteNames, stockTickQuoteTypes, false);
            return;
        case 6:
            if (!config.combineQuotation) {
                throw RuntimeException(PREFIX + "Invalid mode of data type 6, frequency shouldn't be set.");
            }
            setSchema(stockTickSnapshotQuoteNames, stockTickSnapshotQuoteTypes, false);
            return;
        case 3:
        case 4: setSchema(stockBarQuoteNames, stockBarQuoteTypes, false); return;
        case 1: setSnapshotSchema(*this, stockSnapshotQuoteNames, stockSnapshotQuoteTypes, mode); return;
        // Any data type not listed above also lands here; this setter has no error for an unknown
        // number.
        default: setSnapshotSchema(*this, stockSnapshotTradeQuoteNames, stockSnapshotTradeQuoteTypes, mode); return;
    }
}

// Throws at the first column that does not fit and returns normally otherwise. By name, the order
// of columns is free and surplus columns are ignored, so allowExtra plays no part; by position,
// the number of columns matters as well as their types.
void QuotationBuffer::checkQuotationValid(const TableSP& table, bool allowExtra, bool byName) {
    const int columns = static_cast<int>(table->columns());
    // Covers surplus columns too, not just those of the schema, so an extra void column is refused
    // even where extra columns are allowed.
    for (int i = 0; i < columns; ++i) {
        if (table->getColumnType(i) == DT_VOID) {
            throw RuntimeException(PREFIX + "The column from quotation table with index " + std::to_string(i) +
                                   " can't be void type.");
        }
    }
    if (byName) {
        // Positions of the previous table must go first, or a column missing from this one could
        // still be found. With a repeated name the first position stays, as emplace does not
        // overwrite: columns a, b, a give a the position 0.
        columnPositions.clear();
        for (int i = 0; i < columns; ++i) columnPositions.emplace(table->getColumnName(i), i);
        for (int i = 0; i < count; ++i) {
            checkQuotationColumnType(names[i], table->getColumnType(positionOf(*this, names[i])), types[i]);
        }
        return;
    }
    // allowExtra only relaxes the upper side. With a schema of 10 columns, a table of 12 passes if
    // extras are allowed, and a table of 9 is always refused.
    if (columns != count && !(allowExtra && columns > count)) {
        throw RuntimeException(PREFIX + "Invalid quotation to append, should have " + std::to_string(count) +
                               " columns.");
    }
    // An old-layout bond table holds column i of the schema at its old position.
    const bool remap = oldBondLayout && count == static_cast<int>(oldBondQuoteColumnOrder.size());
    // The old-layout flag can also be set for bond bars, so it does not decide alone: the old
    // order is applied only if it has exactly one entry per schema column, which also keeps every
    // i within its range. Otherwise column i is checked at position i.
    for (int i = 0; i < count; ++i) {
        int position = remap ? oldBondQuoteColumnOrder.at(i) : i;
        if (!typeFits(table->getColumnType(position), types[i])) {
            throw RuntimeException(PREFIX + "The column " + std::to_string(position) + " " + names[i] +
                                   " has wrong data type, should be " + Util::getDataTypeString(types[i]) + ".");
        }
    }
}

// Same type rule as the positional check, but the error gives only the name, since a table matched
// by name may hold the column anywhere.
void checkQuotationColumnType(const std::string& name, DATA_TYPE actual, DATA_TYPE expected) {
    if (typeFits(actual, expected)) return;
    throw RuntimeException(PREFIX + "Invalid data type of column " + name + ", should be " +
                           Util::getDataTypeString(expected) + ".");
}

// Unlike setStockSchema, this knows two layouts only: 1 means snapshot, and every other number
// gives the bar columns without an error.
void setStockQuotationBuffer(int dataType, const SnapshotMode& mode, QuotationBuffer& buffer) {
    if (dataType == 1) {
        setSnapshotSchema(buffer, stockSnapshotQuoteNames, stockSnapshotQuoteTypes, mode);
    } else {
        buffer.setSchema(stockBarQuoteNames, stockBarQuoteTypes, false);
    }
}

// An unsupported type throws before anything is written, so the buffer keeps its former schema.
void setFutureQuotationBuffer(int dataType, const SnapshotMode& mode, QuotationBuffer& buffer) {
    if (dataType == 1) {
        setSnapshotSchema(buffer, futuresSnapshotQuoteNames, futuresSnapshotQuoteTypes, mode);
    } else if (dataType == 3 || dataType == 4) {
        buffer.setSchema(futuresBarQuoteNames, futuresBarQuoteTypes, false);
    } else {
        throw RuntimeException(PREFIX + "Only support snapshot(1), minute(3) and day(4) data type on futures engine.");
    }
}

// The jit flag picks a separate list of columns for both snapshots and bars, so the schema must be
// set with the same flag the strategy will run under.
void setOptionQuotationBuffer(int dataType, bool jit, const SnapshotMode& mode, QuotationBuffer& buffer) {
    if (dataType == 1) {
        if (jit) setSnapshotSchema(buffer, optionSnapshotQuoteJitNames, optionSnapshotQuoteJitTypes, mode);
        else setSnapshotSchema(buffer, optionSnapshotQuoteNames, optionSnapshotQuoteTypes, mode);
    } else if (dataType == 3 || dataType == 4) {
        if (jit) buffer.setSchema(optionBarQuoteJitNames, optionBarQuoteJitTypes, false);
        else buffer.setSchema(optionBarQuoteNames, optionBarQuoteTypes, false);
    } else {
        throw RuntimeException(PREFIX + "Only support snapshot(1), minute(3) and day(4) data type on option engine.");
    }
}

// The branch order matters: the second test for type 2 is reached only by CFETS. Type 3 with
// another bond type matches none of the branches and throws. For CFETS the old layout is on
// exactly when the call does not come from fromCreateBacktester; the other type 2 schema never
// uses it.
void setBondQuotationBuffer(int dataType, QuotationBuffer& buffer, BOND_TYPE bondType, bool fromCreateBacktester) {
    if (dataType == 2 && bondType != CFETS) {
        buffer.setSchema(xshgBondQuoteNames, xshgBondQuoteTypes, false);
    } else if (dataType == 2) {
        buffer.setSchema(bondQuoteNames, bondQuoteTypes, !fromCreateBacktester);
    } else if ((dataType == 3 || dataType == 4) && bondType == CFETS) {
        buffer.setSchema(bondBarQuoteNames, bondBarQuoteTypes, !fromCreateBacktester);
    } else {
        throw RuntimeException(PREFIX + "Only support data type 2 for XSHG bond or 2, 3, 4 for CFETS bond.");
    }
}

// Bonds are treated as CFETS with the old layout off, so data type 1 throws for them. Groups
// without a case of their own take the option schema.
void setMultiQuotationBuffer(Strategy group, int dataType, bool jit, const SnapshotMode& mode, QuotationBuffer& buffer) {
    switch (group) {
        case Strategy::stock: setStockQuotationBuffer(dataType, mode, buffer); return;
        case Strategy::futures: setFutureQuotationBuffer(dataType, mode, buffer); return;
        case Strategy::bond: setBondQuotationBuffer(dataType, buffer, CFETS, true); return;
        default: setOptionQuotationBuffer(dataType, jit, mode, buffer); return;
    }
}

QuotationColMap parseQuotationColMap(const std::vector<ConstantSP>& columns, Strategy group, QuotationBuffer& buffer,
                                     bool byName, bool isSnapshot, bool isBar, bool isTick, BOND_TYPE bondType) {
    const bool groupHasTradingDay =
        group == Strategy::futures || group == Strategy::option || group == Strategy::multiAsset;
    // Defaults are time at 2 and, for groups that have one, trading day at 3. A stock bar moves
    // time to 1 and has no trading day, as does an XSHG bond snapshot; a futures snapshot keeps 2
    // and 3. isSnapshot is tested first, so isBar has no effect when both are set.
    int timeIndex = 2;
    bool hasTradingDay = groupHasTradingDay;
    if (isSnapshot) {
        if (group == Strategy::bond && bondType == XSHG) timeIndex = 1;
    } else if (isBar && (group == Strategy::stock || group == Strategy::securityCreditAccount ||
                         group == Strategy::cryptocurrency)) {
        timeIndex = 1;
        hasTradingDay = false;
    }
    const int tradingDayIndex = 3;
    // Protects the reads of names[timeIndex] and names[tradingDayIndex] below: with a trading day
    // the schema needs at least 4 columns.
    if (buffer.count <= (hasTradingDay ? tradingDayIndex : timeIndex)) {
        throw RuntimeException(PREFIX + "Invalid quotation to append, should have " + std::to_string(buffer.count) +
                               " columns.");
    }
    int timePosition = timeIndex;
    int tradingDayPosition = hasTradingDay ? tradingDayIndex : -1;
    if (byName) {
        // The symbol is taken from columns[0] in both modes, so even a table matched by name must
        // have it first.
        if (positionOf(buffer, buffer.names[0]) != 0) {
            throw RuntimeException(PREFIX + "Symbol column must be placed in column idx 0 now.");
        }
        timePosition = positionOf(buffer, buffer.names[timeIndex]);
        if (hasTradingDay) tradingDayPosition = positionOf(buffer, buffer.names[tradingDayIndex]);
        // sourceType is optional: when the table lacks it, sourceTypeIndex keeps the value it had.
        if (isTick) {
            auto sourceType = buffer.columnPositions.find("sourceType");
            if (sourceType != buffer.columnPositions.end()) buffer.sourceTypeIndex = sourceType->second;
        }
    }
    // By name, the positions can lie beyond those of the schema: time at 7 and trading day at 4
    // need 8 columns. The -1 for no trading day drops out of the maximum.
    const int needed = std::max(timePosition, tradingDayPosition) + 1;
    if (static_cast<int>(columns.size()) < needed) {
        throw RuntimeException(PREFIX + "Invalid quotation to append, should have " + std::to_string(buffer.count) +
                               " columns.");
    }
    QuotationColMap map;
    map.symbolColumn = columns[0];
    map.timeColumn = columns[timePosition];
    // Without a trading day the position is -1 and the map's column stays as constructed; position
    // 0 belongs to the symbol.
    if (tradingDayPosition > 0) map.tradingDayColumn = columns[tradingDayPosition];
    return map;
}

// Builds a table with no rows that has the same column names and types as the given one.
TableSP getEmptyQuotationSchema(const TableSP& table) {
    std::vector<std::string> names;
    std::vector<int> types;
    for (INDEX i = 0; i < table->columns(); ++i) {
        int type = table->getColumnType(static_cast<int>(i));
        // A decimal type code alone would lose its extra parameter, so it is packed in: bit 31 set
        // as a marker, the parameter from bit 16 up, the type code in the low bits. A parameter of
        // 4 gives 0x80040000 combined with the code. The work is done unsigned because bit 31 is
        // the sign bit of an int.
        if (isDecimalType(type)) {
            type = static_cast<int>(0x80000000u | (static_cast<unsigned>(table->getColumn(i)->getExtraParamForType()) << 16) |
                                    static_cast<unsigned>(type));
        }
        names.push_back(table->getColumnName(static_cast<int>(i)));
        types.push_back(type);
    }
    return Util::createTable(names, types, 0, 0);
}

}  // namespace BacktestPlugin
}  // namespace hcx
