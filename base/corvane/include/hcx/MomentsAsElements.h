// Times looked up among keys or elements of another unit of their kind (DATE among TIMESTAMP, TIME
// among SECOND), as `==` compares them: the same moment, never its count. `in` over a vector, a set
// or a dictionary's keys, and the filters that compare by `in`, find the same values.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

// x's values as the same moments in temporal type `to`, block by block; `unheld` marks a value
// that is no whole count of `to`'s unit or lies past its range (a 10:00 moment among days): no
// element can equal it, and it finds nothing. A scalar stays a scalar.
ConstantSP momentsAsElements(int to, const ConstantSP& x, std::vector<char>& unheld);

}  // namespace hcx
