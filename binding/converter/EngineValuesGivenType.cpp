// An engine value (a scalar, a vector, a matrix, a set's keys) handed over with a type named
// crosses into that type as a typed vector's element write takes it: exactly, moved to the type's
// unit where that loses nothing, or refused naming the value and a type that holds it. The engine's
// own cast would wrap 40000 given SHORT, cut 2.5 given INT, take 90000 given SECOND round the day
// and drop a timestamp's time given DATE.
#include <string>

#include "converter/Converter.h"
#include "converter/TypeModelSupport.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ValueFit.h"
#include "hcx/VectorFactory.h"

namespace converter {

namespace {

// Throws when `value` (a scalar, a plain vector or a matrix, read as its one block of values) holds
// a value the type `place` is an empty vector of cannot hold exactly; the value moved to the place's
// unit otherwise.
hcx::ConstantSP crossedInto(const hcx::Constant& place, hcx::ConstantSP value) {
    if (value->getType() == hcx::DT_ANY || value->isArrayVector()) return value;
    if (!value->isScalar() && !value->isVector() && value->getForm() != hcx::DF_MATRIX) return value;
    // A moment given a time of day (or a time given a date) is no count: the cast takes its part.
    if (hcx::temporalKindsDiffer(place.getType(), value->getType())) return value;
    std::string refusal;
    const bool scalar = value->isScalar();
    if (!hcx::crossTemporalUnit(place, value, "", refusal)) _throw_Data_Error(refusal);
    if (scalar && !value->isScalar()) value = value->get(0);
    if (!hcx::refuseUnheld(place, *value, "", refusal)) _throw_Data_Error(refusal);
    return value;
}

}  // namespace

hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type) {
    if (type.first == UNKNOWN || type.first == ANY || type.first >= ARRAY_TYPE_OFFSET) return _cast_Constant(obj, type);
    const int code = static_cast<int>(type.first);
    if (static_cast<int>(obj->getType()) == code && obj->getExtraParamForType() == type.second) return obj;
    // Only numbers, truth values and times can be held inexactly; a text or a key type takes the cast.
    const int category = elementCategory(code);
    if (!hcx::isNumericCategory(category) && category != hcx::TEMPORAL) return _cast_Constant(obj, type);
    if (category == hcx::DENARY) checkDecimalScale(code, type.second);
    const int scale = category == hcx::DENARY ? scaleOrZero(type.second) : 0;
    const hcx::ConstantSP place(hcx::Util::createVector(static_cast<hcx::DATA_TYPE>(code), 0, 0, true, scale));
    if (obj->isSet()) {
        crossedInto(*place, obj->keys());
        return _cast_Constant(obj, type);
    }
    return _cast_Constant(crossedInto(*place, obj), type);
}

hcx::ConstantSP _cross_Constant(const hcx::ConstantSP& obj, const Type& type, bool& casted) {
    if (type.first == UNKNOWN) return obj;
    if (static_cast<int>(obj->getType()) == static_cast<int>(type.first) && obj->getExtraParamForType() == type.second) return obj;
    casted = true;
    return _cross_Constant(obj, type);
}

}  // namespace converter
