// What a plugin's load entry hands back to the module: the engine functions it registered (so
// the module can publish them) and its shut-down callback. An entry's type is the engine's plugin
// calling form, so an entry whose signature drifts fails to compile here.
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
    void (*shutdown)() = nullptr;             // run by cv_uninit; none when null
};

}  // namespace hcxplugin
