#include "ColumnAppend.h"

#include <algorithm>
#include <cmath>

#include "hcx/ArrayVector.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ValueFit.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

bool refuseOtherType(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg) {
    if (valueFitsType(column.getType(), value.getType())) return true;
    errMsg = "The column " + name + " expects type " + Util::getDataTypeString(column.getType()) +
             " but the value has type " + Util::getDataTypeString(value.getType()) + ".";
    return false;
}

namespace {

std::string formName(const Constant& value) { return Util::getDataFormString(value.getForm()); }

// The rows one value adds to a column; -1 (with a reason) when the column cannot take it.
INDEX rowsOf(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg) {
    if (column.isArrayVector()) {
        // An array vector or an ANY vector brings one row per element; anything else is one row.
        if (value.isArrayVector() || (value.isVector() && value.getType() == DT_ANY)) return value.size();
        if (value.isScalar() || value.isVector()) return 1;
    } else if (column.getType() == DT_ANY) {
        return value.isVector() ? value.size() : 1;
    } else if (value.isScalar() || value.isVector() || value.isPair()) {
        if (value.isArrayVector()) {
            errMsg = "The column " + name + " of type " + Util::getDataTypeString(column.getType()) +
                     " can't take an array vector.";
            return -1;
        }
        if (!refuseOtherType(column, value, name, errMsg)) return -1;
        return value.isScalar() ? 1 : value.size();
    }
    errMsg = "The column " + name + " can't take a " + formName(value) + ".";
    return -1;
}

// Appends one value as `rows` rows of `column`.
bool appendValue(Vector& column, const ConstantSP& value) {
    if (value->isScalar() && value->getType() == DT_VOID && column.getType() != DT_ANY)
        return column.resize(column.size() + 1);   // a void cell is a null of the column's type
    if (column.isArrayVector() && !value->isArrayVector() && !(value->isVector() && value->getType() == DT_ANY)) {
        // One row: wrap it as the single element of an ANY vector, which array vectors append as a row.
        VectorSP row = Util::createVector(DT_ANY, 1, 1);
        if (!row || !row->set(0, value)) return false;
        return column.append(row);
    }
    if (column.getType() == DT_ANY) {
        // Elements of a vector become cells; anything else is one cell, a scalar copied so the
        // caller may reuse it for the next row.
        if (value->isVector()) return column.append(value, 0, value->size());
        return column.append(value->isScalar() ? value->getValue() : value);
    }
    return column.append(value);
}

bool plainIntoArray(const Constant& column, const Constant& value) {
    return column.isArrayVector() && value.isVector() && !value.isArrayVector() && value.getType() != DT_ANY;
}

// Whether a plain vector for an array column may be that column's values rather than one row's
// array: when every value is a column (no scalar among them); `rows` is the other columns' count, -1
// when every column is an array. A table's rows so stay its rows, never merged into one array row; a
// row given as one-value columns still takes a plain vector as its array.
bool valuesAreColumns(const std::vector<ConstantSP>& columns, const std::vector<ConstantSP>& values, INDEX& rows) {
    rows = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i] || !values[i]->isVector()) return false;
        if (rows < 0 && !plainIntoArray(*columns[i], *values[i])) rows = values[i]->size();
    }
    return true;
}

}  // namespace

bool expandTableArgument(std::vector<ConstantSP>& values, INDEX columnCount, std::string& errMsg) {
    if (values.size() != 1 || !values[0] || !values[0]->isTable()) return true;
    Table* source = static_cast<Table*>(values[0].get());
    if (source->columns() != columnCount) {
        errMsg = "The table to append has " + std::to_string(source->columns()) + " columns; " +
                 std::to_string(columnCount) + " are expected.";
        return false;
    }
    ConstantSP keepAlive = values[0];
    values.clear();
    for (INDEX i = 0; i < columnCount; ++i) values.push_back(source->getColumn(i));
    return true;
}

bool appendToColumns(std::vector<ConstantSP>& columns, const std::vector<std::string>& names,
                     std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    INDEX columnCount = static_cast<INDEX>(columns.size());
    const bool fromTable = values.size() == 1 && values[0] && values[0]->isTable();
    if (!expandTableArgument(values, columnCount, errMsg)) return false;
    if (static_cast<INDEX>(values.size()) != columnCount) {
        errMsg = "The number of values to append (" + std::to_string(values.size()) +
                 ") differs from the number of columns (" + std::to_string(columnCount) + ").";
        return false;
    }
    INDEX counted = -1;
    const bool columnsGiven = valuesAreColumns(columns, values, counted);
    INDEX rows = -1;
    for (INDEX i = 0; i < columnCount; ++i) {
        if (!values[i]) {
            errMsg = "The value for column " + names[i] + " is empty.";
            return false;
        }
        // Without a plain column to count against, plain vectors are a table's columns only when a
        // table was given: values given one by one for array columns are one row's arrays.
        if (columnsGiven && plainIntoArray(*columns[i], *values[i]) &&
            (counted < 0 ? fromTable : counted == values[i]->size()) && !plainColumnAsRows(*columns[i], values[i], names[i], errMsg))
            return false;
        // Anything else plain is one row's array, whose values then take the element rule as rows do.
        if (!plainValueAsRow(*columns[i], values[i], names[i], errMsg)) return false;
        if (!crossTemporalUnit(*columns[i], values[i], names[i], errMsg)) return false;
        if (!crossArrayRows(*columns[i], values[i], names[i], errMsg)) return false;
        INDEX r = rowsOf(*columns[i], *values[i], names[i], errMsg);
        if (r < 0) return false;
        if (!refuseUnheld(*columns[i], *values[i], names[i], errMsg)) return false;
        if (rows >= 0 && r != rows) {
            errMsg = "The values to append have different lengths: column " + names[0] + " has " + std::to_string(rows) +
                     " rows, column " + names[i] + " has " + std::to_string(r) + ".";
            return false;
        }
        rows = r;
    }
    if (rows <= 0) {
        insertedRows = 0;
        return true;
    }

    // A column appended to itself (a table appending its own rows) reads from a copy, so growth
    // of the column cannot pull the source away under the read.
    for (INDEX i = 0; i < columnCount; ++i)
        if (values[i].get() == columns[i].get()) values[i] = values[i]->getValue();

    std::vector<INDEX> before(columnCount);
    for (INDEX i = 0; i < columnCount; ++i) before[i] = columns[i]->size();
    INDEX failed = -1;
    std::string reason;
    try {
        for (INDEX i = 0; i < columnCount && failed < 0; ++i) {
            Vector& column = static_cast<Vector&>(*columns[i]);
            if (!appendValue(column, values[i]) || column.size() != before[i] + rows) failed = i;
        }
    } catch (const std::exception& e) {
        reason = e.what();
        failed = 0;
    }
    if (failed >= 0) {
        for (INDEX i = 0; i < columnCount; ++i) static_cast<Vector&>(*columns[i]).resize(before[i]);
        errMsg = reason.empty() ? "Failed to append a value of type " + Util::getDataTypeString(values[failed]->getType()) +
                                      " to column " + names[failed] + " of type " +
                                      Util::getDataTypeString(columns[failed]->getType()) + "."
                                : reason;
        return false;
    }
    insertedRows = rows;
    return true;
}

}  // namespace hcx
