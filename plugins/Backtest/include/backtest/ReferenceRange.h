// The range of the reference values that multiply money (contract multipliers, trade units, margin
// rates, strike prices, coupon rates), and the dates a bond is valued from: refused when the table
// is read, naming the symbol and the column, instead of turning the day's figures into infinities or
// nulls later.
#pragma once

#include <climits>
#include <cmath>
#include <string>

#include "hcx/Decimal128.h"
#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {

// The largest reference value taken: its products with prices and quantities stay far inside the
// double range.
constexpr double MAX_REFERENCE_VALUE = 1e15;

enum class ReferenceRange {
    positive,          // above 0, a value is required
    notNegative,       // 0 or above, a value is required
    share,             // from 0 to 1, a value is required
    anySign            // a value is required; negative ones mean something (a fee rebate)
};

// A value as the refusals write it: 15 significant digits, or as many more as it takes to read back
// the same value ("1e+308", "-5", "0.1", "1.0000000000000002").
std::string shownValue(double value);

// Whether a number read as a double from a code column of any number type is no whole number an INT
// holds, its null left out (NaN and the infinities are none): read as INT it would be cut or wrapped.
inline bool notWholeInt(double value) {
    return value != NULL_DOUBLE && !(value == std::trunc(value) && value > INT_MIN && value <= INT_MAX);
}

// Whether `value` lies in the range: finite, of magnitude at most MAX_REFERENCE_VALUE, and of the
// range's sign.
bool inReferenceRange(double value, ReferenceRange range);
// What the range takes, in words ("above 0 and at most 1e+15").
std::string describeReferenceRange(ReferenceRange range);

// Raises "[PLUGIN::BACKTEST] Invalid security info: <column> of <symbol> is <value>, should be ..."
// when the value lies outside the range (null, NaN and infinities included).
void checkReferenceValue(const std::string& symbol, const std::string& column, double value, bool isNull,
                         ReferenceRange range);
void checkReferenceValue(const std::string& symbol, const std::string& column, decimal128 value, ReferenceRange range);

// Runs `check`, the checks of one row of a reference table, noting the table and the row on its
// refusal ("Invalid futures reference: row 2 (RB2405)."): a symbol may have several rows, and the
// refusal's text names the symbol only.
inline std::string rowNote(const std::string& table, long long row, const std::string& symbol) {
    return "Invalid " + table + ": row " + std::to_string(row) + " (" + symbol + ").";
}
template <class Check>
void checkReferenceRow(const std::string& table, long long row, const std::string& symbol, Check&& check) {
    try {
        check();
    } catch (const hcxplugin::NotedRefusal&) {
        throw;
    } catch (const RuntimeException& refusal) {
        throw hcxplugin::NotedRefusal(refusal.getMessage(), rowNote(table, row, symbol));
    } catch (const IllegalArgumentException& refusal) {
        throw hcxplugin::NotedRefusal(refusal.getMessage(), rowNote(table, row, symbol));
    }
}

// Row `row` of a DOUBLE reference column.
void checkReferenceCell(const std::string& symbol, const std::string& column, const ConstantSP& values, int row,
                        ReferenceRange range);

// Raises "[PLUGIN::BACKTEST] Invalid security info: <column> of <symbol> is null, should be a date."
// when row `row` of a DATE reference column is null.
void checkReferenceDate(const std::string& symbol, const std::string& column, const ConstantSP& dates, int row);
// Two dates of one row that must follow each other (a bond's value date and its maturity): raises
// "[PLUGIN::BACKTEST] Invalid security info: <laterColumn> of <symbol> is <later>, should be after its
// <earlierColumn> <earlier>." unless `later` is after `earlier`.
void checkReferenceDateOrder(const std::string& symbol, const std::string& earlierColumn, int earlier,
                             const std::string& laterColumn, int later);
// Row `row` of a BOOL reference column: raises "[PLUGIN::BACKTEST] Invalid security info: <column> of
// <symbol> is null, should be true or false." for a null cell.
void checkReferenceFlag(const std::string& symbol, const std::string& column, const ConstantSP& values, int row);

}  // namespace BacktestPlugin
}  // namespace hcx
