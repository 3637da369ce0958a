// The plugins' load entries, each called once, in the start-up order (the simulator, then the
// backtest), with what each registered. A plugin left out of the build gets a stand-in manifest
// whose published functions refuse by name.
#pragma once

#include "hcxplugin/PluginManifest.h"

namespace pybind_halcyra {

struct LoadedPlugins {
    hcxplugin::PluginManifest simulator;
    hcxplugin::PluginManifest backtest;
};

// Loads the plugins on the first call and queues each shut-down callback (on the heap current when
// cv_uninit runs), in load order.
const LoadedPlugins& loadedPlugins();

// The plugins gate their log lines by a level of their own, copied from the engine logger when the
// module loads, before cv_init reads -logLevel: copies the level the runtime started with.
void adoptEngineLogLevel();

}  // namespace pybind_halcyra
