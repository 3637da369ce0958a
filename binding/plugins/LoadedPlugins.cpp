/*
 * Loads the simulator and backtest plugins once, on first use, and shares their manifests with
 * later callers. Without CORVANE_WITH_BACKTEST the backtest manifest is built here from functions
 * that throw when called, so its published names can still be registered. A manifest's shutdown,
 * where it has one, is queued in shutdownCallbacks.
 */
#include "plugins/LoadedPlugins.h"

#include <string>

#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "mes/SimulatorLog.h"
#include "mes/SimulatorPlugin.h"
#include "runtime/RuntimeState.h"
#include "session/ContextStack.h"
#ifdef CORVANE_WITH_BACKTEST
#include "backtest/BacktestConstants.h"
#include "backtest/ManagerPlugin.h"
#else
#include "hcxplugin/BacktestEntries.h"
#endif

namespace pybind_halcyra {

namespace {

#ifdef CORVANE_WITH_BACKTEST
hcxplugin::PluginManifest loadBacktest() { return hcx::BacktestPlugin::load(); }
#else
[[noreturn]] void notAvailable(const char* name) {
    throw hcx::RuntimeException(std::string("[PLUGIN::BACKTEST] ") + name + " is not available in this build.");
}
// Ignores isPublished: the second expansion takes the address of name##NotAvailable inside a plain
// `if`, which must compile for unpublished entries too.
#define BACKTEST_STAND_IN(name, isPublished) \
    hcx::ConstantSP name##NotAvailable(hcx::Heap*, std::vector<hcx::ConstantSP>&) { notAvailable(#name); }
HCX_BACKTEST_ENTRIES(BACKTEST_STAND_IN)
#undef BACKTEST_STAND_IN

// The published names, each refusing.
hcxplugin::PluginManifest loadBacktest() {
    hcxplugin::PluginManifest manifest;
    manifest.module = "BacktestPlugin";
#define BACKTEST_PUBLISHED_STAND_IN(name, isPublished) \
    if (isPublished) {                                  \
        manifest.published.push_back({#name, &name##NotAvailable, 0, 128}); \
    }
    HCX_BACKTEST_ENTRIES(BACKTEST_PUBLISHED_STAND_IN)
#undef BACKTEST_PUBLISHED_STAND_IN
    return manifest;
}
#endif

void queueShutdown(const hcxplugin::PluginManifest& manifest) {
    if (manifest.shutdown == nullptr) return;
    // Captures only the function pointer; the current heap is looked up when the callback runs,
    // not when it is queued.
    shutdownCallbacks.emplace_back([shutdown = manifest.shutdown] { shutdown(ContextStack::currentHeap()); });
}

}  // namespace

const LoadedPlugins& loadedPlugins() {
    // The static initializer runs once even if threads race here, and the object is never deleted,
    // so references stay valid during exit.
    static const LoadedPlugins* plugins = [] {
        auto* loaded = new LoadedPlugins();
        loaded->simulator = hcx::MatchingEnginePlugin::load();
        queueShutdown(loaded->simulator);
        loaded->backtest = loadBacktest();
        queueShutdown(loaded->backtest);
        return loaded;
    }();
    return *plugins;
}

// Copies the level held now, so a later change needs another call.
void adoptEngineLogLevel() {
    PluginMatchingEngineSimulatorPLUGIN_LOG_LEVEL = hcx::log_inst.getLevel();
#ifdef CORVANE_WITH_BACKTEST
    PluginBacktestPLUGIN_LOG_LEVEL = hcx::log_inst.getLevel();
#endif
}

}  // namespace pybind_halcyra
