/*
 * Resolves a server function by name in the caller's heap and calls it with the given arguments,
 * raising a RuntimeException when the lookup yields none.
 */
#include "backtest/EngineFunctions.h"

#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/JitClass.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

FunctionDefSP getFunctionDef(Heap* heap, const std::string& name) {
    FunctionDefSP def = Util::getFuncDefFromHeap(heap, name);
    if (def.isNull()) throw RuntimeException("[PLUGIN::BACKTEST] Fail to get function " + name + ".");
    return def;
}

ConstantSP callServerFunc(Heap* heap, const std::string& name, std::vector<ConstantSP>& args) {
    FunctionDefSP def = getFunctionDef(heap, name);
    // A JITEmptyFunctionDef is never called: the caller gets a Void in its place.
    if (dynamic_cast<JITEmptyFunctionDef*>(def.get()) != nullptr) return new Void(false, false);
    return def->call(heap, args);
}

}  // namespace BacktestPlugin
}  // namespace hcx
