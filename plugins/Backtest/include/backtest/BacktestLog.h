// The backtest's logging front: lines pass the plugin's own level (copied from the engine logger
// when the module loads) and carry the plugin's tag.
#pragma once

#include <string>

#include "backtest/BacktestConstants.h"
#include "hcxplugin/PluginLog.h"

namespace hcx {
namespace BacktestPlugin {

template <severity_type Severity, class... Args>
inline void backtestLog(const Args&... args) {
    hcxplugin::pluginLog<Severity>(PluginBacktestPLUGIN_LOG_LEVEL, " [PluginBacktest] ", "", args...);
}

}  // namespace BacktestPlugin
}  // namespace hcx
