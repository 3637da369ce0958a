#include "ColumnAppend.h"

#include <algorithm>
#include <cmath>

#include "hcx/ValueFit.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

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
        if (!valueFitsType(column.getType(), value.getType())) {
            errMsg = "The column " + name + " expects type " + Util::getDataTypeString(column.getType()) +
                     " but the value has type " + Util::getDataTypeString(value.getType()) + ".";
            return -1;
        }
        return value.isScalar() ? 1 : value.size();
    }
    errMsg = "The column " + name + " can't take a " + formName(value) + ".";
    return -1;
}

// The values an integral or BOOL column holds; false for other columns. The least value of an
// integral type is its null marker, no value.
bool heldRange(int type, long long& least, long long& greatest) {
    switch (type) {
        case DT_BOOL: least = 0; greatest = 1; return true;
        case DT_CHAR: least = -127; greatest = 127; return true;
        case DT_SHORT: least = -32767; greatest = 32767; return true;
        case DT_INT: least = -2147483647; greatest = 2147483647; return true;
        case DT_LONG: least = -9223372036854775807LL; greatest = 9223372036854775807LL; return true;
        default: return false;
    }
}

// The counts of one day a time-of-day column holds; 0 for other columns.
long long countsPerDay(int type) {
    switch (type) {
        case DT_SECOND: return 86400LL;
        case DT_MINUTE: return 1440LL;
        case DT_TIME: return 86400000LL;
        case DT_NANOTIME: return 86400000000000LL;
        default: return 0;
    }
}

// The greatest raw value of a decimal type (its least is the negative of it).
long double decimalGreatest(int type) {
    return type == DT_DECIMAL32 ? 2147483647.0L : type == DT_DECIMAL64 ? 9223372036854775807.0L
                                                                      : 170141183460469231731687303715884105727.0L;
}

std::string decimalName(int type, int scale) { return Util::getDataTypeString(type) + "(" + std::to_string(scale) + ")"; }

// What a decimal column of `type` at `scale` says of a value past its range: the wider decimal
// type that holds it at that scale, or that none does.
std::string decimalHolder(int type, int scale, long double raw) {
    for (int wider = type + 1; wider <= DT_DECIMAL128; ++wider) {
        const int widest = wider == DT_DECIMAL64 ? 18 : 38;
        if (scale <= widest && std::fabs(raw) <= decimalGreatest(wider)) return decimalName(wider, scale) + " holds it.";
    }
    return "no engine decimal type holds it at that scale.";
}

// A number a table column takes is held exactly, as the converter from Python takes it: a fraction
// or a value past the column's range is refused, never cut toward zero or wrapped; a FLOAT column
// refuses a DOUBLE past its range, a decimal column a number past its range, and a time of day a
// count that is no time of day. (A script's own element assignment, x[0] = 1.7, keeps the engine's
// cast.)
bool refuseUnheld(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg) {
    long long least = 0, greatest = 0;
    const int to = column.getType(), from = value.getType();
    if (to == from || column.isArrayVector()) return true;
    const bool integral = heldRange(to, least, greatest);
    const long long perDay = countsPerDay(to);
    const bool decimal = isDecimalType(to);
    if (!integral && perDay == 0 && !decimal && to != DT_FLOAT) return true;
    const int fromCategory = Util::getCategory(from);
    const bool real = fromCategory == FLOATING;
    if (!real && fromCategory != INTEGRAL && fromCategory != LOGICAL) return true;
    if ((to == DT_FLOAT && !real) || (perDay != 0 && real)) return true;  // FLOAT checks reals; a time of day counts
    const int scale = decimal ? column.getExtraParamForType() : 0;
    const long double unit = decimal ? std::pow(10.0L, scale) : 1.0L;
    const INDEX n = value.isScalar() ? 1 : value.size();
    constexpr int BLOCK = 1024;
    double reals[BLOCK];
    long long whole[BLOCK];
    char nulls[BLOCK];
    // (double)LLONG_MAX rounds up to 2^63, already past the range: the upper end is exclusive.
    const double upper = static_cast<double>(greatest) + 1.0;
    const std::string toName = decimal ? decimalName(to, scale) : Util::getDataTypeString(to);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (value.isScalar()) {
            nulls[0] = value.isNull() ? 1 : 0;
            if (real) reals[0] = value.getDouble();
            else whole[0] = value.getLong();
        } else {
            if (!value.isNull(start, count, nulls)) return true;
            if (real ? !value.getDouble(start, count, reals) : !value.getLong(start, count, whole)) return true;
        }
        for (int k = 0; k < count; ++k) {
            if (nulls[k]) continue;
            std::string reason;
            if (integral) {
                const bool wholeNumber = !real || reals[k] == std::trunc(reals[k]);
                const bool inRange = real ? reals[k] >= static_cast<double>(least) && reals[k] < upper
                                          : whole[k] >= least && whole[k] <= greatest;
                if (wholeNumber && inRange) continue;
                reason = !wholeNumber ? " is not a whole number, as " + toName + " needs; " +
                                            Util::getDataTypeString(from) + " holds it."
                                      : " is outside the range of " + toName + "; " + Util::getDataTypeString(from) +
                                            " holds it.";
            } else if (perDay != 0) {
                if (whole[k] >= 0 && whole[k] < perDay) continue;
                reason = " is outside the range of " + toName + "; it holds a time of day, 0 to " +
                         std::to_string(perDay - 1) + ".";
            } else if (to == DT_FLOAT) {
                if (!std::isfinite(reals[k]) || std::fabs(reals[k]) <= 3.4028234663852886e38) continue;
                reason = " is outside the range of FLOAT; DOUBLE holds it.";
            } else {
                const long double raw = (real ? static_cast<long double>(reals[k]) : static_cast<long double>(whole[k])) * unit;
                if (real && !std::isfinite(reals[k])) continue;
                if (std::fabs(std::round(raw)) <= decimalGreatest(to)) continue;
                reason = " is outside the range of " + toName + "; " + decimalHolder(to, scale, std::round(raw));
            }
            const std::string text = value.isScalar() ? value.getString() : value.getString(start + k);
            errMsg = "The value " + text + " (column " + name + ", row " + std::to_string(start + k) + ")" + reason;
            return false;
        }
    }
    return true;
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
    if (!expandTableArgument(values, columnCount, errMsg)) return false;
    if (static_cast<INDEX>(values.size()) != columnCount) {
        errMsg = "The number of values to append (" + std::to_string(values.size()) +
                 ") differs from the number of columns (" + std::to_string(columnCount) + ").";
        return false;
    }
    INDEX rows = -1;
    for (INDEX i = 0; i < columnCount; ++i) {
        if (!values[i]) {
            errMsg = "The value for column " + names[i] + " is empty.";
            return false;
        }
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
