// Stable row orders for `order by` and `csort`. Every key becomes one 64-bit word per row that
// orders as the key does (integers and temporals by value, floating values through an
// order-keeping transform of their bits, decimals by their raw value (two words for DECIMAL128),
// texts by rank); a radix sort over the words, the last key first, keeps rows with equal keys in
// input order.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace script {

struct SortKey {
    ConstantSP values;  // one value per row
    bool ascending = true;
};

// Stable order of the rows 0..n-1 by the keys; nulls sort first ascending.
std::vector<INDEX> sortPermutation(const std::vector<SortKey>& keys, INDEX n);

}  // namespace script
}  // namespace hcx
