/*
 * Checks and converts the columns of a user order table before an engine reads its rows.
 * checkUserOrderTimes and checkUserOrderCodesGiven throw on the first row that lacks a value it
 * needs, naming the column and the row. withWideIntegers and withIntOrderCodes pass the chosen
 * columns through a converter that turns narrower integer vectors into INT ones and hands back the
 * others as they came. Only withIntOrderCodes also takes LONG columns, after firstRowOutsideInt
 * has found no value that INT would lose. sayUnreadOrderColumn reports an ignored column, and only
 * if holdsNonZero finds something in it.
 */
#include "mes/UserOrderCodes.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Vector.h"
#include "hcx/simulator/SimulatorManager.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/EngineCreation.h"
#include "mes/QuoteChecks.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

constexpr int BLOCK = 1024;

// NULL_LONG passes, since an empty code stays empty. The lower bound is -INT_MAX, not INT_MIN:
// -2147483647 fits, while -2147483648 would read as an empty INT after the cast.
bool outsideInt(long long value) { return value != NULL_LONG && (value < -INT_MAX || value > INT_MAX); }

// The first row of a LONG column holding a value an INT cannot hold (INT_MIN is the INT null), or -1.
INDEX firstRowOutsideInt(const Vector& column) {
    long long buffer[BLOCK];
    const INDEX n = column.size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        // The last block is shorter: 2500 rows are read as 1024, 1024 and 452.
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const long long* values = column.getLongConst(start, count, buffer);
        // Without a branch per value, so that it vectorises; the rare bad block is searched again.
        bool outside = false;
        for (int i = 0; i < count; ++i) outside |= outsideInt(values[i]);
        if (!outside) continue;
        for (int i = 0; i < count; ++i)
            if (outsideInt(values[i])) return start + i;
    }
    return -1;
}

// Whether a numeric column holds a value other than 0 and the empty one.
bool holdsNonZero(const ConstantSP& column) {
    // A missing column or a scalar counts as holding nothing, which keeps sayUnreadOrderColumn
    // silent.
    if (column.isNull() || !column->isVector()) return false;
    const auto& values = static_cast<const Vector&>(*column);
    const DATA_CATEGORY category = values.getCategory();
    const INDEX n = values.size();
    if (category == INTEGRAL) {
        long long buffer[BLOCK];
        for (INDEX start = 0; start < n; start += BLOCK) {
            const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
            const long long* block = values.getLongConst(start, count, buffer);
            bool other = false;
            for (int i = 0; i < count; ++i) other |= block[i] != 0 && block[i] != NULL_LONG;
            if (other) return true;
        }
        return false;
    }
    // Columns of other categories, such as strings, are never reported.
    if (category != FLOATING && category != DENARY) return false;
    double buffer[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const double* block = values.getDoubleConst(start, count, buffer);
        bool other = false;
        for (int i = 0; i < count; ++i) other |= block[i] != 0 && block[i] != NULL_DOUBLE;
        if (other) return true;
    }
    return false;
}

}  // namespace

// The symbol position only helps to name the row in the message; a negative row means that no time
// is empty.
void checkUserOrderTimes(const TableSP& table, int symbol, int time) {
    const INDEX row = firstEmptyRow(table, time);
    if (row < 0) return;
    throw RuntimeException(std::string(kQuotePrefix) + "The user order column " + table->getColumnName(time) +
                           " is empty at " + rowText(row, symbolColumn(table, symbol)) +
                           ": a user order needs its time.");
}

void checkUserOrderCodesGiven(const TableSP& table, int symbol, int orderType, int position, const std::string& need) {
    const ConstantSP kinds = orderType >= 0 && orderType < table->columns() ? table->getColumn(orderType) : ConstantSP();
    // The filter holds for a row whose type is not 6, so a row of type 6 may leave this column
    // empty. Without a type column it holds for each row.
    const INDEX row = firstEmptyRow(table, position, [&](INDEX r) { return kinds.isNull() || kinds->getInt(r) != 6; });
    if (row < 0) return;
    throw RuntimeException(std::string(kQuotePrefix) + "The user order column " + table->getColumnName(position) +
                           " is empty at " + rowText(row, symbolColumn(table, symbol)) + ": " + need);
}

void sayUnreadOrderColumn(const TableSP& table, int position, int dataType, bool& said) {
    // The tests run from cheap to dear: once said is set, or when the column is absent, no values
    // are scanned.
    if (said || position < 0 || position >= table->columns() || !holdsNonZero(table->getColumn(position))) return;
    const char* description = dataTypeDescription(dataType);
    const std::string engine = std::string(description ? description : "this") + " engine (data type " +
                               std::to_string(dataType) + ")";
    const std::string& name = table->getColumnName(position);
    mesLog<severity_type::info>("Column " + name + " of the user orders is not read by the " + engine +
                                " and is ignored.");
    hcxplugin::reportColumnUnreadByEngine(name, "user orders", engine);
    // Shown before any row runs: a warning turned into an error refuses the whole table, and the
    // engine's one saying is spent only once it reached the user.
    hcxplugin::showKeptKeysNow();
    said = true;
}

TableSP withWideIntegers(const TableSP& table, std::initializer_list<int> positions) {
    return withConvertedColumns(table, positions, [](const ConstantSP& column, const std::string&) {
        const DATA_TYPE type = column->getType();
        if (column->getForm() != DF_VECTOR || (type != DT_SHORT && type != DT_CHAR)) return column;
        return OperatorImp::cast(column, new Int(DT_INT));
    });
}

TableSP withIntOrderCodes(const TableSP& table, std::initializer_list<int> positions) {
    return withConvertedColumns(table, positions, [](const ConstantSP& column, const std::string& name) {
        const DATA_TYPE type = column->getType();
        if (column->getForm() != DF_VECTOR || (type != DT_LONG && type != DT_SHORT && type != DT_CHAR)) return column;
        // The check must come before the cast, after which a value out of range could no longer be
        // told from a valid code. For 3000000000 at row 4 the message names both.
        if (type == DT_LONG) {
            const auto& values = static_cast<const Vector&>(*column);
            const INDEX row = firstRowOutsideInt(values);
            if (row >= 0)
                throw RuntimeException(std::string(kQuotePrefix) + "The user order column " + name + " holds " +
                                       std::to_string(values.getLong(row)) + " at row " + std::to_string(row) +
                                       ": a code is empty or a whole number from -2147483647 to 2147483647.");
        }
        return OperatorImp::cast(column, new Int(DT_INT));
    });
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
