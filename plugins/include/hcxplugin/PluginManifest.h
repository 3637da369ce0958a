// What a plugin's load entry hands back to the module: the engine functions it registered, the
// ones the module publishes to Python (names, entries and parameter counts), and its shut-down
// callback. An entry's type is the engine's plugin calling form, so an entry whose signature
// drifts fails to compile here.
#pragma once

#include <string>
#include <vector>

#include "hcx/FunctionDef.h"

namespace hcxplugin {

struct PluginFunction {
    const char* name;
    hcx::SysFunc entry;
    int minArgs;
    int maxArgs;
};

struct PluginManifest {
    std::string module;                       // "MatchingEngineSimulator", "BacktestPlugin"
    std::vector<hcx::FunctionDefSP> functions; // registered as "<module>::<name>", in table order
    // The registered functions the module publishes as module attributes, in publishing order.
    std::vector<PluginFunction> published;
    // Run by cv_uninit on the current heap, in load order; none when null.
    void (*shutdown)(hcx::Heap* heap) = nullptr;
};

}  // namespace hcxplugin
