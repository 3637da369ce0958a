// Building values from parts: vectors from scalars, concatenation, broadcasting, masks to positions.
// Shared by the evaluator (vector literals, SQL results) and the built-ins.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace script {

// A vector of the items: typed when every item is a scalar of one kind (numbers meet at the widest
// of INT, LONG, DOUBLE; STRING and SYMBOL give STRING), an ANY vector otherwise.
ConstantSP makeVectorFrom(const std::vector<ConstantSP>& items);

// The parts (vectors or scalars) end to end, typed as the first part when the others' types fit it,
// an ANY vector otherwise. A value of a later part that the first part's type cannot hold exactly
// is refused, placed by its index in its part, or by `column` and its row when the parts are a
// table column's. With keepFirstType, a later part of a type the first (typed) part takes no value
// of is refused too, as append! refuses it, instead of making an ANY vector.
ConstantSP concatenate(const std::vector<ConstantSP>& parts, const std::string& column = std::string(),
                       bool keepFirstType = false);

// A vector of n copies of the scalar (n nulls for VOID: DOUBLE).
ConstantSP broadcast(const ConstantSP& scalar, INDEX n);

// INT positions of the true elements (null is false); a scalar mask selects all n rows or none.
ConstantSP positionsOfTrue(const ConstantSP& mask, INDEX n);

// The INT vector of positions.
ConstantSP indexVector(const std::vector<INDEX>& positions);

// A vector's elements at the positions (a scalar stays as it is).
ConstantSP gather(const ConstantSP& values, const ConstantSP& positions);

// A STRING vector of the texts.
ConstantSP stringVector(const std::vector<std::string>& texts);

}  // namespace script
}  // namespace hcx
