// Writing a table row's value over an object an earlier read of the same column made, so that a
// message container can keep its objects instead of making new ones for every row.
#pragma once

#include <type_traits>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

// Read buffers of the row copies, for values not stored as plain blocks.
struct RowRefillBuffers {
    std::vector<double> doubles;
    std::vector<long long> longs;

    template <class T>
    std::vector<T>& of() {
        if constexpr (std::is_same_v<T, double>) return doubles;
        else return longs;
    }
};

// Makes `target` (a plain vector of the array's value type, as the array's get(row) returns) hold
// row `row` of `array`: written over the previous values when it has as many, else refilled.
// False when the target can't hold the row.
bool refillArrayRow(Vector& target, const FastArrayVector& array, INDEX row, RowRefillBuffers& buffers);

}  // namespace BacktestPlugin
}  // namespace hcx
