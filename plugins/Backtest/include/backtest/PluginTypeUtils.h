// Type utilities of the backtest plugin: category names, field lists from parallel name and type
// lists, and the cache of engine statistics built-ins the return summary calls by code.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Field.h"
#include "hcx/FunctionDef.h"

namespace hcx {

class Heap;

// A type code above 64 stands for an array vector of (code - 64).
std::vector<Field> convertSchemaField(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types);

enum class HCXfunc : int { max = 0, imax, deltas, prev, cummax, sub, ratio, std, skew, kurtosis, covar };

class HalcyraFunctions {
public:
    // Looks every function up through the heap's session; the first one missing, in code order,
    // is reported.
    explicit HalcyraFunctions(Heap* heap);
    ConstantSP call(Heap* heap, HCXfunc code, std::vector<ConstantSP>& args) const;

private:
    std::unordered_map<int, FunctionDefSP> functions_;
};

}  // namespace hcx
