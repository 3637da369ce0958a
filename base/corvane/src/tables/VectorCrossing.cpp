#include "hcx/ColumnCrossing.h"
#include "hcx/OperatorImp.h"
#include "hcx/ValueFit.h"

namespace hcx {

VectorCrossing crossIntoVector(const Constant& vector, ConstantSP& value, std::string& errMsg, const std::string& column) {
    if (vector.isArrayVector() || vector.getType() == DT_ANY || value->isArrayVector()) return VectorCrossing::TAKEN;
    if (!value->isScalar() && !value->isVector() && !value->isPair()) return VectorCrossing::TAKEN;
    if (value->getType() == DT_ANY) return VectorCrossing::TAKEN;
    const bool scalar = value->isScalar();
    if (!crossTemporalUnit(vector, value, column, errMsg)) return VectorCrossing::REFUSED;
    if (scalar && !value->isScalar()) value = value->get(0);
    if (!valueFitsType(vector.getType(), value->getType())) return VectorCrossing::OTHER_TYPE;
    value = OperatorImp::asStoredIn(vector.getType(), value);
    if (!refuseUnheld(vector, *value, column, errMsg)) return VectorCrossing::REFUSED;
    return VectorCrossing::TAKEN;
}

}  // namespace hcx
