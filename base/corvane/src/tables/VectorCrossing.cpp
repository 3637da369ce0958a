#include "hcx/ColumnCrossing.h"
#include "hcx/OperatorImp.h"
#include "hcx/TypeNames.h"
#include "hcx/ValueFit.h"

namespace hcx {

namespace {

// The order of the integral types by width; -1 for other types.
int integralRank(int type) {
    switch (type) {
        case DT_BOOL: return 0;
        case DT_CHAR: return 1;
        case DT_SHORT: return 2;
        case DT_INT: return 3;
        case DT_LONG: return 4;
        default: return -1;
    }
}

// Every value of `from` is one `to` holds as it is (the same type, a wider integer, an integer
// into a float): a write in a script's loop then pays no look at its values.
bool heldWhole(const Constant& vector, const Constant& value) {
    const int to = vector.getType(), from = value.getType();
    if (to == from) return !isDecimalType(to) || vector.getExtraParamForType() == value.getExtraParamForType();
    const int fromRank = integralRank(from);
    if (fromRank < 0) return false;
    return fromRank <= integralRank(to) || to == DT_DOUBLE || to == DT_FLOAT;
}

}  // namespace

VectorCrossing crossIntoVector(const Constant& vector, ConstantSP& value, std::string& errMsg, const std::string& column) {
    if (vector.isArrayVector())
        return crossArrayRows(vector, value, column, errMsg) && refuseUnheld(vector, *value, column, errMsg)
                   ? VectorCrossing::TAKEN
                   : VectorCrossing::REFUSED;
    if (vector.getType() == DT_ANY || value->isArrayVector()) return VectorCrossing::TAKEN;
    if (!value->isScalar() && !value->isVector() && !value->isPair()) return VectorCrossing::TAKEN;
    if (value->getType() == DT_ANY || heldWhole(vector, *value)) return VectorCrossing::TAKEN;
    const bool scalar = value->isScalar();
    if (!crossTemporalUnit(vector, value, column, errMsg)) return VectorCrossing::REFUSED;
    if (scalar && !value->isScalar()) value = value->get(0);
    if (!valueFitsType(vector.getType(), value->getType())) return VectorCrossing::OTHER_TYPE;
    // Bytes are checked as bytes: once stored as text they no longer say they were BLOB.
    if (value->getType() == DT_BLOB && !refuseUnheld(vector, *value, column, errMsg)) return VectorCrossing::REFUSED;
    value = OperatorImp::asStoredIn(vector.getType(), value);
    if (!refuseUnheld(vector, *value, column, errMsg)) return VectorCrossing::REFUSED;
    return VectorCrossing::TAKEN;
}

}  // namespace hcx
