// The code columns of a user order (orderType, direction) are read as INT by every engine. A pandas
// int64 column or a list of Python ints converts to LONG, so a LONG, SHORT or CHAR column is narrowed
// to INT once, before any row runs, and every engine takes the same tables.
#pragma once

#include <initializer_list>
#include <string>

#include "hcx/Table.h"

namespace hcx {
namespace MatchingEnginePlugin {

// `table` with its LONG, SHORT and CHAR columns at `positions` (a negative position is a column not
// given) converted to INT; `table` itself when none needs it, else a new table sharing the other
// columns. A LONG value an INT cannot hold is refused, naming the column, the row and the value.
// Other types are left to the engines' own checks.
TableSP withIntOrderCodes(const TableSP& table, std::initializer_list<int> positions);

// `table` with its SHORT and CHAR columns at `positions` widened to INT, so that an integral
// quantity or id of any width is read as the INT and LONG ones are.
TableSP withWideIntegers(const TableSP& table, std::initializer_list<int> positions);

// Refuses the table before any of its rows runs when the time column at `time` holds an empty
// cell, naming the column and the row: an order without a time would be due at once.
void checkUserOrderTimes(const TableSP& table, int symbol, int time);

// The end of the refusal of an empty timeInForce.
inline constexpr char kFillConditionNeeded[] =
    "an order other than a cancellation needs its fill condition (0 keeps the rest of the order, 1 fills it "
    "whole or not at all, any other whole number cancels what does not fill at once).";

// Refuses the table when the code column at `position` (negative: not given) is empty on a row
// other than a cancellation (orderType 6, which does not read it); `need` ends the message.
void checkUserOrderCodesGiven(const TableSP& table, int symbol, int orderType, int position, const std::string& need);

// A user-order column the engine never reads: when it holds a value other than 0 or empty, says
// once per engine (`said`) that it is ignored, in the log and to a Python caller as a warning.
void sayUnreadOrderColumn(const TableSP& table, int position, int dataType, bool& said);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
