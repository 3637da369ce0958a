#include "mes/SimulatorLog.h"

// Copied once, when the module loads: lowering the engine's level later does not turn on the
// simulator's debug lines.
int PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL = hcx::log_inst.getLevel();
