// Shared by the quotation sources and message builders: their failures (runtime errors carrying
// the backtest prefix), the engine's name of a type code, and the array-vector view of a column.
#pragma once

#include <string>

#include "hcx/ArrayVector.h"
#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

[[noreturn]] void sourceError(const std::string& text);
// "Fail to get column with index <id>.": an extended column the store does not hold.
[[noreturn]] void missingExtendColumn(int id);
std::string typeName(int type);
// The column as an array vector; another kind of column is refused, naming it.
const FastArrayVector& arrayColumn(const ConstantSP& column, const std::string& name);

}  // namespace BacktestPlugin
}  // namespace hcx
