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

}  // namespace pybind_halcyra
