#include "CrossingPlace.h"
#include "TemporalCrossing.h"
#include "hcx/ArrayVector.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/ValueFit.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

// A plain value an array column may take as rows: a plain vector, or a scalar other than a void.
bool plainForArray(const Constant& column, const Constant& value) {
    if (!column.isArrayVector() || value.isArrayVector() || value.getType() == DT_ANY) return false;
    return value.isVector() || (value.isScalar() && value.getType() != DT_VOID);
}

// Whether the element type takes values of the value's type, by number or by moving a temporal's
// unit; the refusal names the column.
bool elementTakes(const Constant& column, const Constant& value, const std::string& name, std::string& errMsg) {
    const int to = column.getType() - ARRAY_TYPE_BASE, from = value.getType();
    if (valueFitsType(to, from) || temporalUnitsDiffer(to, from)) return true;
    errMsg = "The column " + name + " expects type " + Util::getDataTypeString(column.getType()) +
             " but the value has type " + Util::getDataTypeString(from) + ".";
    return false;
}

}  // namespace

bool plainColumnAsRows(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg) {
    if (!plainForArray(column, *value) || !value->isVector()) return true;
    if (!elementTakes(column, *value, name, errMsg)) return false;
    const VectorSP ends(Util::createIndexVector(1, value->size()));
    value = ConstantSP(new FastArrayVector(ends, VectorSP(value.getAs<Vector>()), false));
    return true;
}

bool plainValueAsRow(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg) {
    if (!plainForArray(column, *value)) return true;
    if (!elementTakes(column, *value, name, errMsg)) return false;
    VectorSP values;
    if (value->isScalar()) {
        values = Util::createVector(static_cast<DATA_TYPE>(value->getType()), 1, 1, true, value->getExtraParamForType());
        if (!values || !values->set(0, value)) return true;  // left to the append's own words
    } else {
        values = VectorSP(value.getAs<Vector>());
    }
    const VectorSP ends(Util::createIndexVector(values->size(), 1));
    value = ConstantSP(new FastArrayVector(ends, values, false));
    return true;
}

void voidAsElementNulls(const Constant& column, ConstantSP& value) {
    if (!column.isArrayVector() || value->getType() != DT_VOID || (!value->isScalar() && !value->isVector())) return;
    const Constant& elements = *static_cast<const FastArrayVector&>(column).getValueVector();
    const auto type = static_cast<DATA_TYPE>(elements.getType());
    const int scale = elements.getExtraParamForType();
    if (value->isScalar()) {
        ConstantSP null = Util::createNullConstant(type, scale);
        if (!null.isNull()) value = null;
        return;
    }
    const INDEX n = value->size();
    VectorSP nulls(Util::createVector(type, n, n, true, scale));
    if (nulls.isNull()) return;
    const ConstantSP null = Util::createNullConstant(type, scale);
    if (null.isNull() || (n > 0 && !nulls->fill(0, n, null, 0))) return;
    value = nulls;
}

bool crossArrayRows(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg) {
    if (!column.isArrayVector() || !value->isArrayVector()) return true;
    const Constant& elements = *static_cast<const FastArrayVector&>(column).getValueVector();
    const auto& rows = static_cast<const FastArrayVector&>(*value);
    ConstantSP values = rows.getValueVector();
    const int to = elements.getType(), scale = elements.getExtraParamForType();
    if (to == values->getType() && (!isDecimalType(to) || scale == values->getExtraParamForType())) return true;
    // Every check runs on all rows' values at once; a refused value's row is looked up only then.
    const auto rowOf = [&](INDEX at) {
        INDEX row = 0;
        while (rows.rowEnd(row) <= at) ++row;
        return crossingPlace(name, row, false);
    };
    if (!crossTemporalValues(to, values, rowOf, errMsg)) return false;
    // A type the plain column takes no value of is refused whatever its counts: a date's count that
    // happens to lie within a time of day's range is no time of day.
    if (!valueFitsType(to, values->getType())) {
        // A vector's item write is no append: worded as a plain vector's write refuses the type.
        errMsg = name.empty() ? "Can't store " + Util::getDataTypeString(value->getType()) + " VECTOR into a " +
                                    Util::getDataTypeString(column.getType()) + " VECTOR."
                              : "Failed to append a value of type " + Util::getDataTypeString(value->getType()) +
                                    " to column " + name + " of type " + Util::getDataTypeString(column.getType()) + ".";
        return false;
    }
    const ConstantSP crossed(new FastArrayVector(rows.getIndexVector(), VectorSP(values.getAs<Vector>()), false));
    if (!refuseUnheld(column, *crossed, name, errMsg)) return false;
    if (values->getType() == to && (!isDecimalType(to) || scale == values->getExtraParamForType())) {
        value = crossed;
        return true;
    }
    // One conversion of every value into the element type; the rows keep their index.
    VectorSP converted = Util::createVector(static_cast<DATA_TYPE>(to), 0, values->size(), true, scale);
    if (!converted || !converted->append(values, 0, values->size())) return true;
    value = ConstantSP(new FastArrayVector(rows.getIndexVector(), converted, false));
    return true;
}

}  // namespace hcx
