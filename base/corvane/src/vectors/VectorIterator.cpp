/*
 * Throws the fixed RuntimeException for array-vector iteration over another kind of vector.
 */
#include "hcx/VectorIterator.h"

namespace hcx {
namespace iterator_detail {

void throwNotArrayVector() {
    throw RuntimeException("An array-vector iterator needs an array vector");
}

}  // namespace iterator_detail
}  // namespace hcx
