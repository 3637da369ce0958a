// What a typed table column takes from a value of another type at the engine's table doors
// (append!, insert into, tableInsert, an OLTP insert, an engine's input, an update or an element
// write of a table's column), and a typed vector from a script's writes: every value exactly, or a
// refusal naming the value, its place and a type that holds it, checked a block at a time before
// any element is written. Never cut toward zero, wrapped, made null or moved to another unit.
//
// `name` is the column's name; an empty name stands for the values given to a vector, placed by
// their index ("(at index 3)"), or by nothing when one value is given.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {

// A temporal value given a temporal column of another unit (NANOTIMESTAMP into TIMESTAMP, DATETIME
// into DATE, TIME into SECOND) becomes a vector of the column's type when every value is a whole
// number of the column's unit within its range; else false with the reason. Other pairs, and a
// date-bearing type against a time of day, are left as they are for the column's type check.
bool crossTemporalUnit(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg);

// Two temporal types on the two sides of the line between a date-bearing type (DATE ...
// NANOTIMESTAMP) and a time of day (SECOND, MINUTE, TIME, NANOTIME): no moment of one is a moment
// of the other, and their counts must never be taken for each other.
bool temporalKindsDiffer(int a, int b);

// Two temporal types of one kind and different units, whose values crossTemporalUnit moves.
bool temporalUnitsDiffer(int a, int b);

// An array vector given an array column of another element type whose values the column's plain
// type takes: its values become the element type by the plain column's rule, all of them checked
// before any is converted (a temporal moved to the column's unit where that loses nothing, a value
// the element type cannot hold refused naming its row), then converted in one pass, the rows kept.
// Other values are left as they are.
bool crossArrayRows(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg);

// A plain vector given an array column as a column of rows (a table's column, or values given as
// columns of as many rows) becomes one one-element row per value; a value for an array column given
// as one row (a plain vector, or a scalar as a row of one value) becomes that one row. Either way
// crossArrayRows then takes its values by the element rule, as it takes an array vector's. False,
// naming the column, when the element type takes no value of the value's type; other values are
// left as they are.
bool plainColumnAsRows(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg);
bool plainValueAsRow(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg);

// Nulls with no type (a VOID scalar or vector) given an array column become nulls of its element
// type, one for each, so that each row picked takes a null as a typed null is taken. Other values
// are left as they are.
void voidAsElementNulls(const Constant& column, ConstantSP& value);

// False, with the reason, when the column cannot hold one of the values exactly: a fraction or a
// number past the range of an integral or BOOL column (from a float, a decimal, a wider integer or
// a temporal count), a count past a temporal column's width or past one day for a time of day, a
// number past a decimal column's range at its scale, a DOUBLE past FLOAT's range. An array vector
// column checks the values of each row (an array vector, an ANY vector of rows, or one row) against
// its element type, naming the row.
bool refuseUnheld(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg);

// False, with the reason, when the column's type takes no value of the value's type (a text into
// a number column, a date into a time of day, a float into a date).
bool refuseOtherType(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg);

// A value written over rows of a column (an update, an element write) is taken as an append takes
// it: moved to the column's unit where that loses nothing, else refused. A scalar stays a scalar,
// written to every row picked. An array vector column checks the values of its rows; an ANY
// column is left to the write.
inline bool crossIntoColumn(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg) {
    if (column.isArrayVector()) {
        voidAsElementNulls(column, value);
        return crossArrayRows(column, value, name, errMsg) && refuseUnheld(column, *value, name, errMsg);
    }
    if (column.getType() == DT_ANY || value->isArrayVector()) return true;
    if (!value->isScalar() && !value->isVector()) return true;
    const bool scalar = value->isScalar();
    if (!crossTemporalUnit(column, value, name, errMsg)) return false;
    if (scalar && !value->isScalar()) value = value->get(0);
    return refuseOtherType(column, *value, name, errMsg) && refuseUnheld(column, *value, name, errMsg);
}

// What a typed vector (a matrix's or a typed dictionary's values too) does with a value written
// into it or appended to it by a script (an element write, append!, join, unionAll).
enum class VectorCrossing {
    TAKEN,       // value now holds what the vector stores
    OTHER_TYPE,  // the vector takes no value of this type; the write refuses it in its own words
    REFUSED,     // a value the vector cannot hold exactly; errMsg names it
};

// As a table column takes a value, except that a count given a time of day goes round within the
// day, as the script's time arithmetic does. An array vector checks the values of its rows; an ANY
// vector, and an ANY value, are left to the write. `column` names the table column the vector is, when it is one (as `name` above).
VectorCrossing crossIntoVector(const Constant& vector, ConstantSP& value, std::string& errMsg,
                               const std::string& column = std::string());

}  // namespace hcx
