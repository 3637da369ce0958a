// JIT classes and instances of the backtest: classes built from field lists or parallel name and
// type lists, instances holding each attribute's default, the result classes the JIT-callable
// getters return (built once per process), and the compiled entry of a strategy callback.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hcx/Field.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/OOClass.h"
#include "hcx/Types.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
namespace BacktestPlugin {

using JITInstanceSP = ObjectPtr<Velocore::JITHalcyraInstance>;

// A class of module "BacktestClass" with one attribute per field; STRING and SYMBOL attributes
// default to the text "string", DECIMAL128 to 0 of scale 8, vector fields to an empty vector,
// other scalars to their zero. With withInstance also a fresh instance holding those defaults.
std::pair<HalcyraClassSP, JITInstanceSP> createJITClass(const std::string& className, const std::vector<Field>& fields,
                                                         bool withInstance);
// An instance of cls whose attributes hold the defaults of the fields (as createJITClass gives).
JITInstanceSP createJITInstance(HalcyraClassSP& cls, const std::vector<Field>& fields);

// A class of the module with one attribute per name: a type above 64 defaults to an empty vector of
// (type - 64), any other to the null of the type. withBarFields appends open, close, low, high
// (DOUBLE) and volume (LONG).
HalcyraClassSP initJITClass(const std::string& className, const std::vector<std::string>& names,
                            const std::vector<DATA_TYPE>& types, bool withBarFields, const std::string& moduleName);
void setJITClassAttriute(const HalcyraClassSP& cls, const std::vector<std::string>& names,
                         const std::vector<DATA_TYPE>& types);

// The result classes, each built on first request and the same object afterwards.
HalcyraClassSP getStockTotalPortfoliosClass();
// "FuturesPortfolios" for true, "OptionPortfolios" for false.
HalcyraClassSP getFuturesOptionTotalPortfoliosClass(bool futures);
HalcyraClassSP getBondPositionClass();
HalcyraClassSP getPositionClass();
HalcyraClassSP getCryptocurrencyPositionClass();
HalcyraClassSP getCryptocurrencyEquityClass();

// The compiled entry of a strategy callback (compiling it when needed); the placeholder of a
// callback the user did not give, or none at all, yields an entry that does nothing. Failures
// raise "compile function <name> fail, reason: <why>".
JitEntry getJITVersionFunction(const FunctionDefSP& func, const std::string& name);

}  // namespace BacktestPlugin
}  // namespace hcx
