// Error lines of the tick order books: the simulator's tag and prefix, then the pieces in order,
// written when the simulator's log level lets errors through.
#pragma once

#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

template <typename... Pieces>
void logBookError(const Pieces&... pieces) {
    hcxplugin::pluginLog<severity_type::error>(PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL, LOG_TAG.c_str(),
                                               LOG_PREFIX.c_str(), pieces...);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
