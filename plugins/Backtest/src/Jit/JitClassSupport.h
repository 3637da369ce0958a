// Steps every JIT class builder of the backtest shares.
#pragma once

#include <string>

#include "hcx/OOClass.h"

namespace hcx {
namespace BacktestPlugin {

// The module of the backtest's own JIT classes.
inline const std::string& backtestClassModule() {
    static const std::string* module = new std::string("BacktestClass");
    return *module;
}

// Marks a class whose attributes are all added as a JIT class and gives it the next class id.
inline void finishJitClass(HalcyraClass& cls) {
    cls.setJitClass(true);
    cls.setClassId(HalcyraClass::clsIdCnt_.fetch_add(1));
}

}  // namespace BacktestPlugin
}  // namespace hcx
