// The simulator's logging front: its exported level (copied from the engine logger when the
// module loads, not changed afterwards), tag and message prefix.
#pragma once

#include <string>

#include "hcxplugin/PluginLog.h"

extern "C" {
extern int PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL;
}

namespace hcx {
namespace MatchingEnginePlugin {

inline const std::string LOG_TAG = " [PluginMatchingEngineSimulator] ";
inline const std::string LOG_PREFIX = "[PLUGIN::MatchingEngineSimulator]: ";

// A line of the given severity: tag, prefix, text, detail.
template <severity_type Severity>
inline void mesLog(const std::string& text, const std::string& detail = std::string()) {
    hcxplugin::pluginLog<Severity>(PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL, LOG_TAG.c_str(), LOG_PREFIX.c_str(),
                                   text, detail);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
