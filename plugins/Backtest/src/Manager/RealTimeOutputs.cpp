// The user's real-time output tables: the output dictionary checked, then read and handed on by the
// engine's front (one record, or one per account).
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/EngineFront.h"
#include "backtest/ManagerImpl.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

bool isStringAnyDictionary(const ConstantSP& value) {
    if (value.isNull() || !value->isDictionary()) return false;
    auto* dict = dynamic_cast<Dictionary*>(value.get());
    return dict != nullptr && dict->getKeyType() == DT_STRING && value->getType() == DT_ANY;
}

}  // namespace

ConstantSP BacktestManagerImpl::setRealTimeOutputTable(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP output = argAt(args, 1);
    if (!isStringAnyDictionary(output)) {
        argumentError("setRealTimeOutputTable", "output must be a <string, any> dictionary.");
    }
    engine->front().setRealTimeOutputTable(heap, asType<Dictionary>(output));
    return voidResult();
}

}  // namespace BacktestPlugin
}  // namespace hcx
