// Process-wide state of the engine runtime as the module sees it: the running flag, the mutex that
// serialises start and stop, the shut-down callbacks and the texts recorded by cv_info.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "hcx/Mutex.h"

namespace pybind_halcyra {

// Written under runtimeMutex, read without it.
extern std::atomic<bool> runtimeInitialized;
extern hcx::Mutex runtimeMutex;
// Appended at import, run in order by cv_uninit while the runtime runs.
extern std::vector<std::function<void()>> shutdownCallbacks;
extern std::string serverInfoText;
// Node alias given to topics that name none; set by cv_info.
extern std::string defaultNodeAlias;

// Raises InterfaceError "Please initialize Halcyra runtime first" unless the runtime runs.
void checkRuntimeInitialized();

}  // namespace pybind_halcyra
