// A user's table read through its declaration (ReferenceColumns.h): its columns found by name, and
// the values of a number column held to the column's range, column by column, before any row is taken.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backtest/ReferenceColumns.h"
#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// Whether a column of type `given` is read as a declared column of type `declared`: its own type,
// SYMBOL for STRING, and for DOUBLE any number type, FLOAT, SHORT, INT, LONG or a DECIMAL,
// read by its value (not CHAR, whose values are characters, nor BOOL).
bool takenAsDeclaredType(DATA_TYPE given, DATA_TYPE declared);

// A column of the declared type `declared`, from `column` of a type takenAsDeclaredType takes: a number
// column given for DOUBLE as DOUBLE (block-wise, nulls kept), any other as given. An empty column of no
// type of its own (an empty pandas object column) is an empty one of the declared type, whatever that
// is: an empty table is one whatever its origin.
ConstantSP asDeclaredType(const ConstantSP& column, DATA_TYPE declared);

// Whether asDeclaredType takes `column` as the declared type: an empty untyped one, or one whose type
// takenAsDeclaredType takes.
bool columnTakenAsDeclared(const ConstantSP& column, DATA_TYPE declared);

// `table` with each empty column of no type of its own that the declared table `declared` names made
// an empty one of the declared type (asDeclaredType); `table` itself when it has none.
TableSP withUntypedColumnsDeclared(const TableSP& table, const std::string& declared);

// The columns of `given` that the declared table `declared` requires, in declaration order, each found
// by its name (so a table's order of columns changes nothing). A column missing, or of a type other
// than the declared one, is refused through `refuseColumn` (which must raise). A DOUBLE column takes any
// number type (takenAsDeclaredType), given as DOUBLE. `byCategory`: a type of the declared one's
// category is taken too (INT for LONG); else the declared type only, SYMBOL serving for STRING.
std::vector<ConstantSP> declaredColumnsOf(const TableSP& given, const std::string& declared, bool byCategory,
                                          const std::function<void(const ReferenceColumn&)>& refuseColumn);

// What a refusal of a table of the wrong number of columns notes: "The columns of the stock initial
// positions: symbol, longPosition, costPrice, closePrice (4); 5 given."
std::string declaredColumnsNote(const std::string& declared, INDEX given);

// The first row whose value in a `positive` or `notNegative` column lies outside its range, NaN and
// infinities included; a null counts as outside unless `nullsTaken`. -1 when none does, and for a
// column of another domain.
INDEX firstRowOutsideRange(const ReferenceColumn& column, const ConstantSP& values, bool nullsTaken);

// Row `row` of a number column as a refusal shows it: "null", "-5", "nan", "1e+16".
std::string shownNumberCell(const ConstantSP& values, INDEX row);

// Refuses the first row firstRowOutsideRange finds, with checkListedColumn's text.
void checkRangeColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols, bool nullsTaken);

// As checkRangeColumn, for a column whose refusal keeps an established text naming no row: the
// message is "[PLUGIN::BACKTEST] " + `text` (`emptyText` for an empty cell, which is no value to be
// out of range; for a value past the largest, a text naming it and the column's range), the note
// checkListedColumn's message.
void checkRangeColumnKeepingText(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                                 const ConstantSP& symbols, const std::string& text, const std::string& emptyText);

// One value of a row given by a call instead of a table (setPosition), held to the range of the
// declared column `column` of `table`: outside it, the message is "[PLUGIN::BACKTEST] " + `text`, the
// note "Invalid <table>: column [<column>] holds <shown> for <symbol> given to <call>, should be ...".
void checkRangeValueKeepingText(const std::string& table, const std::string& column, double value, const std::string& shown,
                                const std::string& symbol, const std::string& call, const std::string& text);

// Refuses the first null cell of any of `columns` (declared columns of `table`, in its order of
// `columns`) with the established `text`, its note naming the column and the row.
void checkNoNullKeepingText(const std::string& table, const std::vector<ConstantSP>& columns,
                            const ConstantSP& symbols, const std::string& text);

}  // namespace BacktestPlugin
}  // namespace hcx
