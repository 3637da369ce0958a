// A user's table read through its declaration: columns by name, number columns held to their range.
#include "backtest/DeclaredColumns.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/Vector.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

bool typeFits(DATA_TYPE given, DATA_TYPE declared, bool byCategory) {
    if (given == declared || (declared == DT_STRING && given == DT_SYMBOL)) return true;
    // A DOUBLE column is settled here, before the category test, so byCategory cannot let in a
    // type that takenAsDeclaredType turns down, such as CHAR. For other types byCategory widens
    // the match, for instance INT where LONG is declared.
    if (declared == DT_DOUBLE) return takenAsDeclaredType(given, declared);
    return byCategory && Util::getCategory(given) == Util::getCategory(declared);
}

// Each domain but positive is held to the notNegative rule, so a caller should pass a column that
// has a range. Zero is the one value on which the two rules differ.
bool inRange(const ReferenceColumn& column, double value) {
    if (column.domain == ColumnDomain::positive) return value > 0 && value <= MAX_REFERENCE_VALUE;
    return value >= 0 && value <= MAX_REFERENCE_VALUE;  // notNegative; false for NaN
}

// The engine's own text speaks of a value at or below zero: a value past the largest is told as such.
std::string keptOrRangeText(const ReferenceColumn& column, double value, const std::string& shown, const std::string& text) {
    // Written as a negated comparison so that NaN, like a value at or below zero, keeps the
    // engine's own text.
    if (!(value > MAX_REFERENCE_VALUE)) return text;
    return "The value " + shown + " of " + column.name + " is outside its range, " + describeColumnDomain(column) + ".";
}

// A BLOB column taken where STRING is declared stands for text: bytes that are not UTF-8 would read
// back as another symbol, without them.
void checkTextColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values) {
    if (column.type != DT_STRING || values->getType() != DT_BLOB) return;
    std::string bytes;
    const INDEX row = Util::firstNotUtf8(*values, bytes);
    if (row < 0) return;
    throw RuntimeException(PREFIX + "Invalid " + table + ": the value " + Util::bytesText(bytes) + " (column " + column.name +
                           ", row " + std::to_string(row) + ")" + Util::notUtf8Reason(DT_STRING));
}

}  // namespace

// The rule works in one direction: SYMBOL is taken for STRING and numbers for DOUBLE, but a DOUBLE
// is not taken for a declared LONG, nor a STRING for SYMBOL.
bool takenAsDeclaredType(DATA_TYPE given, DATA_TYPE declared) {
    if (given == declared) return true;
    if (declared == DT_STRING) return given == DT_SYMBOL;
    if (declared != DT_DOUBLE || given == DT_CHAR) return false;
    // A price, an amount or a ratio is read by its value, as setPosition reads a price.
    const DATA_CATEGORY category = Util::getCategory(given);
    return category == FLOATING || category == INTEGRAL || category == DENARY;
}

// An empty untyped column has no values that could contradict the declaration, so it counts as any
// type; an untyped column with rows does not.
bool columnTakenAsDeclared(const ConstantSP& column, DATA_TYPE declared) {
    return (column->getType() == DT_VOID && column->size() == 0) || takenAsDeclaredType(column->getType(), declared);
}

ConstantSP asDeclaredType(const ConstantSP& column, DATA_TYPE declared) {
    const DATA_TYPE type = column->getType();
    if (type == DT_VOID && column->size() == 0) return Util::createVector(declared, 0);
    // A column that needs no conversion, or whose type cannot be taken, comes back as it is. This
    // function refuses nothing, so the type check stays with the caller.
    if (declared != DT_DOUBLE || type == DT_DOUBLE || !takenAsDeclaredType(type, declared)) return column;
    const INDEX rows = column->size();
    VectorSP doubles = Util::createVector(DT_DOUBLE, rows);
    std::vector<double> buffer(Util::BUF_SIZE);
    // Copies in blocks of BUF_SIZE, so 2.5 blocks' worth of rows take three rounds, the last one
    // half full. The pointer getDoubleConst returns is what gets passed on, as it need not be the
    // buffer.
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        doubles->setDouble(start, count, column->getDoubleConst(start, count, buffer.data()));
    }
    // The null flag follows the source column, so code that asks the new vector for nulls gets the
    // same answer.
    doubles->setNullFlag(column->isVector() && static_cast<const Vector&>(*column).hasNull());
    return doubles;
}

TableSP withUntypedColumnsDeclared(const TableSP& table, const std::string& declared) {
    // Just an empty table is looked at; one with rows keeps its untyped columns and is left to the
    // later checks.
    if (table->size() != 0) return table;
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    bool changed = false;
    for (INDEX i = 0; i < table->columns(); ++i) {
        names.push_back(table->getColumnName(static_cast<int>(i)));
        columns.push_back(table->getColumn(i));
        if (columns.back()->getType() != DT_VOID) continue;
        for (const ReferenceColumn& column : referenceTable(declared).columns) {
            if (column.name != names.back()) continue;
            columns.back() = asDeclaredType(columns.back(), column.type);
            changed = true;
        }
    }
    // The table is rebuilt if a column was replaced; otherwise the caller gets back the one it
    // passed in.
    return changed ? TableSP(Util::createTable(names, columns)) : table;
}

// The result follows the order of requiredColumnNames, whatever the order in the given table, and
// columns that are not required are ignored. checkNoNullKeepingText pairs columns with names by
// this order.
std::vector<ConstantSP> declaredColumnsOf(const TableSP& given, const std::string& declared, bool byCategory,
                                          const std::function<void(const ReferenceColumn&)>& refuseColumn) {
    std::unordered_map<std::string, INDEX> positions;
    // If a name occurs twice, the later column wins.
    for (INDEX i = 0; i < given->columns(); ++i) positions[given->getColumnName(static_cast<int>(i))] = i;
    std::vector<ConstantSP> columns;
    for (const std::string& name : requiredColumnNames(declared)) {
        const ReferenceColumn& column = declaredReferenceColumn(declared, name);
        auto found = positions.find(name);
        if (found == positions.end() ||
            !typeFits(given->getColumnType(static_cast<int>(found->second)), column.type, byCategory)) {
            // refuseColumn has to throw: if it returned for a missing column, the next statement
            // would read through the end iterator.
            refuseColumn(column);
        }
        columns.push_back(given->getColumn(static_cast<int>(found->second)));
        checkTextColumn(declared, column, columns.back());
    }
    return columns;
}

std::string declaredColumnsNote(const std::string& declared, INDEX given) {
    const std::vector<std::string> names = requiredColumnNames(declared);
    std::string taken;
    for (const std::string& name : names) taken += (taken.empty() ? "" : ", ") + name;
    // For required columns a and b of a table T and one column given, this reads "The columns of
    // the T: a, b (2); 1 given."
    return "The columns of the " + declared + ": " + taken + " (" + std::to_string(names.size()) + "); " +
           std::to_string(given) + " given.";
}

// Returns the row index, or -1 when each cell passes, the column's domain has no range, or there
// is no column at all.
INDEX firstRowOutsideRange(const ReferenceColumn& column, const ConstantSP& values, bool nullsTaken) {
    if ((column.domain != ColumnDomain::positive && column.domain != ColumnDomain::notNegative) || values.isNull()) {
        return -1;
    }
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const double* cells = values->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (inRange(column, cells[i])) continue;
            // only a cell outside the range is asked whether it is null
            if (nullsTaken && values->isNull(start + i)) continue;
            // The index within the block plus the block's start gives the row in the whole column.
            return start + i;
        }
    }
    return -1;
}

std::string shownNumberCell(const ConstantSP& values, INDEX row) {
    if (values->isNull(row)) return "null";
    // Whole numbers are printed through getLong, so a large one shows its exact digits instead of
    // a double's rendering.
    if (Util::getCategory(values->getType()) == INTEGRAL) return std::to_string(values->getLong(row));
    return shownValue(values->getDouble(row));
}

void checkRangeColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols, bool nullsTaken) {
    const INDEX row = firstRowOutsideRange(column, values, nullsTaken);
    if (row >= 0) refuseReferenceCell(table, column, shownNumberCell(values, row), row, symbols);
}

// Unlike checkRangeColumn it has no way to accept nulls. A null cell gets emptyText, a value past
// the largest gets the range text, and other bad values get the given text.
void checkRangeColumnKeepingText(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                                 const ConstantSP& symbols, const std::string& text, const std::string& emptyText) {
    const INDEX row = firstRowOutsideRange(column, values, false);
    if (row < 0) return;
    const std::string shown = shownNumberCell(values, row);
    refuseReferenceCellKeepingText(table, column, shown, row, symbols,
                                   values->isNull(row) ? emptyText : keptOrRangeText(column, values->getDouble(row), shown, text));
}

// The same check for a single value handed to a call, where there is no row to point at. The
// refusal carries the engine's text first and, as its note, the column, symbol and call.
void checkRangeValueKeepingText(const std::string& table, const std::string& column, double value, const std::string& shown,
                                const std::string& symbol, const std::string& call, const std::string& text) {
    const ReferenceColumn& declared = declaredReferenceColumn(table, column);
    if (inRange(declared, value)) return;
    throw hcxplugin::NotedRefusal(PREFIX + keptOrRangeText(declared, value, shown, text), "Invalid " + table + ": column [" + column + "] holds " + shown +
                                                     " for " + symbol + " given to " + call + ", should be " +
                                                     describeColumnDomain(declared) + ".");
}

// Expects columns in the order declaredColumnsOf returns them, since names[c] is taken as the name
// of columns[c]. Columns are searched one after another, so a null in an earlier column is met
// before one in a later column, whatever their rows.
void checkNoNullKeepingText(const std::string& table, const std::vector<ConstantSP>& columns,
                            const ConstantSP& symbols, const std::string& text) {
    const std::vector<std::string> names = requiredColumnNames(table);
    for (size_t c = 0; c < columns.size(); ++c) {
        const ConstantSP& values = columns[c];
        // Asking the vector as a whole first spares the row-by-row search for columns without
        // nulls; a column that is not a vector is passed over.
        if (!values->isVector() || !static_cast<Vector*>(values.get())->hasNull(0, values->size())) continue;
        for (INDEX row = 0, rows = values->size(); row < rows; ++row) {
            if (!values->isNull(row)) continue;
            const ReferenceColumn& column = declaredReferenceColumn(table, names[c]);
            // a null symbol is shown as the symbol column shows an empty one, with no symbol after it
            refuseReferenceCellKeepingText(table, column, column.type == DT_STRING ? EMPTY_TEXT_SHOWN : "null", row,
                                           values == symbols ? ConstantSP() : symbols, text);
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
