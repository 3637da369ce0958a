// An engine value (a scalar, a vector, a matrix, a set's keys) handed over with a type named
// crosses into that type as a typed vector's element write takes it: exactly, moved to the type's
// unit where that loses nothing, or refused naming the value and a type that holds it. The engine's
// own cast would wrap 40000 given SHORT, cut 2.5 given INT, take 90000 given SECOND round the day
// and drop a timestamp's time given DATE.
#include <string>

#include "converter/Converter.h"
#include "converter/Decimals.h"
#include "converter/PythonScalars.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Matrix.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/ValueFit.h"
#include "hcx/VectorFactory.h"

namespace converter {

namespace {

bool datedType(int type) {
    return type == hcx::DT_DATE || type == hcx::DT_MONTH || type == hcx::DT_DATEHOUR || type == hcx::DT_DATETIME ||
           type == hcx::DT_TIMESTAMP || type == hcx::DT_NANOTIMESTAMP;
}

// A moment given a time of day (or a time of day given a date-bearing type) has no value there: its
// date would be dropped, or a date made up. Refused as the item write refuses it, naming the first
// value that is no null; nulls alone stay nulls in a vector, while one null scalar is refused by its
// kind, as the item write, an append and the cast the other way refuse it.
void refuseOtherTemporalKind(const hcx::Constant& place, const hcx::Constant& value) {
    if (value.isScalar() && value.isNull())
        _throw_Data_Error("Can't cast " + hcx::Util::getDataTypeString(value.getType()) + " to " +
                          hcx::Util::getDataTypeString(place.getType()) + ".");
    const hcx::INDEX n = value.isScalar() ? 1 : value.size();
    for (hcx::INDEX i = 0; i < n; ++i) {
        if (value.isScalar() ? value.isNull() : value.isNull(i)) continue;
        const std::string text = value.isScalar() ? value.getString() : value.getString(i) + " (at index " + std::to_string(i) + ")";
        const std::string to = hcx::Util::getDataTypeString(place.getType()), from = hcx::Util::getDataTypeString(value.getType());
        _throw_Data_Error("The value " + text +
                          (datedType(value.getType()) ? " has a date, and " + to + " holds a time of day only; "
                                                      : " has no date, as " + to + " needs; ") +
                          from + " holds it.");
    }
}

hcx::ConstantSP crossedInto(const hcx::Constant& place, hcx::ConstantSP value);

// A matrix's values cross as one flat vector of them, by `cross` (a refusal names a value by its
// place in it), the shape and labels kept.
template <class Cross>
hcx::ConstantSP crossedMatrix(const hcx::ConstantSP& matrix, const Cross& cross) {
    auto* grid = dynamic_cast<hcx::Matrix*>(matrix.get());
    if (grid == nullptr) return matrix;
    const hcx::ConstantSP flat = grid->getDataVector();
    const hcx::ConstantSP crossed = cross(flat);
    if (crossed.get() == flat.get()) return matrix;
    auto* moved = new hcx::Matrix(hcx::VectorSP(static_cast<hcx::Vector*>(crossed.get())), grid->columns(), grid->rows());
    hcx::ConstantSP result(moved);
    moved->setRowLabel(grid->getRowLabel());
    moved->setColumnLabel(grid->getColumnLabel());
    return result;
}

// Throws when `value` (a scalar, a plain vector or a matrix) holds a value the type `place` is an
// empty vector of cannot hold exactly; the value moved to the place's unit otherwise.
hcx::ConstantSP crossedInto(const hcx::Constant& place, hcx::ConstantSP value) {
    if (value->getType() == hcx::DT_ANY || value->isArrayVector()) return value;
    if (value->getForm() == hcx::DF_MATRIX)
        return crossedMatrix(value, [&place](const hcx::ConstantSP& flat) { return crossedInto(place, flat); });
    if (!value->isScalar() && !value->isVector()) return value;
    if (hcx::temporalKindsDiffer(place.getType(), value->getType())) {
        refuseOtherTemporalKind(place, *value);
        return value;
    }
    std::string refusal;
    const bool scalar = value->isScalar();
    if (!hcx::crossTemporalUnit(place, value, "", refusal)) _throw_Data_Error(refusal);
    if (scalar && !value->isScalar()) value = value->get(0);
    if (!hcx::refuseUnheld(place, *value, "", refusal)) _throw_Data_Error(refusal);
    return value;
}

bool textType(int type) { return type == hcx::DT_STRING || type == hcx::DT_SYMBOL || type == hcx::DT_BLOB; }

// Bytes given a text type, or a text given BLOB, written into a vector of that type as an item write
// writes them (the cast takes neither); bytes that are no UTF-8 text are refused, as they would
// read back without the bytes that are not.
hcx::ConstantSP textsWrittenAs(int type, const hcx::ConstantSP& value) {
    if (value->getType() == hcx::DT_BLOB) {
        std::string bytes;
        const hcx::INDEX at = hcx::Util::firstNotUtf8(*value, bytes);
        if (at >= 0)
            throw notUtf8Text(hcx::Util::bytesText(bytes), type, value->isScalar() ? "" : " (at index " + std::to_string(at) + ")");
    }
    const hcx::INDEX n = value->isScalar() ? 1 : value->size();
    hcx::VectorSP written(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type), n, n));
    if (written.isNull() || (n > 0 && !written->fill(0, n, value)))
        _throw_Data_Error("Can't cast " + hcx::Util::getDataTypeString(value->getType()) + " to " +
                          hcx::Util::getDataTypeString(type) + ".");
    return value->isScalar() ? written->get(0) : hcx::ConstantSP(written);
}

bool readFromText(int type) { return type == hcx::DT_UUID || type == hcx::DT_IPADDR || type == hcx::DT_INT128; }

// A text given UUID, IPADDR or INT128 read as the Python str of it is (the cast reads none of them):
// an empty one is null, one that is none of the type's values refused, named by its index.
hcx::ConstantSP textsReadAs(const Type& type, const hcx::ConstantSP& value) {
    if (value->isScalar()) return _create_Scalar_With_STRING(type, "str", value->getString());
    const hcx::INDEX n = value->size();
    hcx::VectorSP read(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(type.first), n, n));
    for (hcx::INDEX i = 0; i < n; ++i) {
        try {
            read->set(i, _create_Scalar_With_STRING(type, "str", value->getString(i)));
        } catch (const ValueRefusal& refusal) {
            refusal.rethrowAt(static_cast<int>(i), VectorInfo());
        }
    }
    return read;
}

// A scalar or vector given to `cross`; a matrix's values as one flat vector of them.
template <class Cross>
hcx::ConstantSP eachValue(const hcx::ConstantSP& value, const Cross& cross) {
    return value->getForm() == hcx::DF_MATRIX ? crossedMatrix(value, cross) : cross(value);
}

}  // namespace

hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type) {
    if (type.first == UNKNOWN || type.first == ANY || type.first >= ARRAY_TYPE_OFFSET) return _cast_Constant(obj, type);
    const int code = static_cast<int>(type.first);
    if (static_cast<int>(obj->getType()) == code && obj->getExtraParamForType() == type.second) return obj;
    const int from = static_cast<int>(obj->getType());
    const bool plainForm = obj->isScalar() || obj->isVector() || obj->getForm() == hcx::DF_MATRIX;
    if (textType(code) && textType(from) && (code == hcx::DT_BLOB) != (from == hcx::DT_BLOB) && plainForm)
        return eachValue(obj, [code](const hcx::ConstantSP& v) { return textsWrittenAs(code, v); });
    if (readFromText(code) && (from == hcx::DT_STRING || from == hcx::DT_SYMBOL) && plainForm && !obj->isArrayVector())
        return eachValue(obj, [&type](const hcx::ConstantSP& v) { return textsReadAs(type, v); });
    // Only numbers, truth values and times can be held inexactly; a text or a key type takes the cast.
    const int category = elementCategory(code);
    if (!hcx::isNumericCategory(category) && category != hcx::TEMPORAL) return _cast_Constant(obj, type);
    if (category == hcx::DENARY) checkDecimalScale(code, type.second);
    // Given no scale, an engine decimal keeps its own (5.00 stays 5.00, as from_list keeps it), and
    // a float scalar the places its shortest text writes (a FLOAT's own), as a Python float does; never rounded to
    // whole numbers.
    if (category == hcx::DENARY && type.second == NO_SCALE) {
        if (obj->getCategory() == hcx::DENARY) return _cross_Constant(obj, Type(type.first, obj->getExtraParamForType()));
        if (obj->isScalar() && obj->getCategory() == hcx::FLOATING) {
            if (obj->isNull()) return _create_Null_Constant(type);
            return obj->getType() == hcx::DT_FLOAT ? float32ToDecimal(obj->getFloat(), type) : floatToDecimal(obj->getDouble(), type);
        }
    }
    // A truth value counts no time: refused as the item write refuses it, never made 1970.01.02.
    if (category == hcx::TEMPORAL && obj->getType() == hcx::DT_BOOL)
        _throw_Data_Error("Cannot convert BOOL to " + getHelperTypeString(type) + ".");
    const int scale = category == hcx::DENARY ? scaleOrZero(type.second) : 0;
    const hcx::ConstantSP place(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(code), 0, 0, true, scale));
    if (obj->isSet()) {
        crossedInto(*place, obj->keys());
        return _cast_Constant(obj, type);
    }
    hcx::ConstantSP crossed = crossedInto(*place, obj);
    // A time's count (in range, checked above) given CHAR or SHORT: the cast reads counts into INT
    // and LONG only.
    if (category == hcx::INTEGRAL && crossed->getCategory() == hcx::TEMPORAL)
        crossed = _cast_Constant(crossed, Type(LONG, NO_SCALE));
    return _cast_Constant(crossed, type);
}

hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type, bool& casted) {
    if (type.first == UNKNOWN) return obj;
    if (static_cast<int>(obj->getType()) == static_cast<int>(type.first) && obj->getExtraParamForType() == type.second) return obj;
    casted = true;
    return _cross_Constant(obj, type);
}

}  // namespace converter
