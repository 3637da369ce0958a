#include "runtime/BacktestFunctions.h"

#include <string>

#include "functions/CorvaneFunctionDef.h"
#include "hcx/Exceptions.h"
#include "module/Registration.h"
#include "plugins/PluginDocstrings.h"
#include "runtime/RuntimeState.h"
#include "session/ContextStack.h"
#ifdef CORVANE_WITH_BACKTEST
#include "backtest/ManagerPlugin.h"
#endif

namespace pybind_halcyra {

namespace {

#ifdef CORVANE_WITH_BACKTEST
#define BACKTEST_ENTRY(name) {#name, &hcx::BacktestPlugin::name},
#else
// Without the plugin each entry refuses by name.
[[noreturn]] void notAvailable(const char* name) {
    throw hcx::RuntimeException(std::string("[PLUGIN::BACKTEST] ") + name + " is not available in this build.");
}
#define BACKTEST_STAND_IN(name) \
    hcx::ConstantSP name##NotAvailable(hcx::Heap*, std::vector<hcx::ConstantSP>&) { notAvailable(#name); }
HCX_BACKTEST_ENTRIES(BACKTEST_STAND_IN)
#undef BACKTEST_STAND_IN
#define BACKTEST_ENTRY(name) {#name, &name##NotAvailable},
#endif

}  // namespace

const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT>& backtestFunctionTable() {
    static const std::array<BacktestFunction, BACKTEST_FUNCTION_COUNT> table{{HCX_BACKTEST_ENTRIES(BACKTEST_ENTRY)}};
    return table;
}

namespace {
std::vector<hcx::FunctionDefSP>* buildBacktestFunctionDefs() {
    auto* defs = new std::vector<hcx::FunctionDefSP>();
    defs->reserve(BACKTEST_FUNCTION_COUNT);
    for (const BacktestFunction& function : backtestFunctionTable()) {
        hcx::FunctionDefSP def = hcx::Util::createSystemFunction(function.name, function.entry, 0, 128, false);
        def->setSequentialFunction(false);
        def->setAggregationCount(0);
        defs->push_back(def);
    }
    return defs;
}

// Built while the module loads, before the interpreter runs its entry.
const std::vector<hcx::FunctionDefSP>& loadedBacktestFunctionDefs = backtestFunctionDefs();
}  // namespace

const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs() {
    static const std::vector<hcx::FunctionDefSP>* defs = buildBacktestFunctionDefs();
    return *defs;
}

CorvaneFunctionDef& backtestFunctionObject(std::size_t index) {
    static const std::vector<CorvaneFunctionDef*>* objects = [] {
        auto* built = new std::vector<CorvaneFunctionDef*>();
        built->reserve(BACKTEST_FUNCTION_COUNT);
        for (const hcx::FunctionDefSP& def : backtestFunctionDefs())
            built->push_back(new CorvaneFunctionDef(def, FUNCTION_KIND_PLUGIN, py::none(), 1));
        return built;
    }();
    return *objects->at(index);
}

void registerBacktestFunctions(py::module_& m) {
#ifdef CORVANE_WITH_BACKTEST
    // Registers the entries as "BacktestPlugin::<name>", where JIT registration looks them up.
    hcx::BacktestPlugin::load();
#endif
    for (std::size_t i = 0; i < BACKTEST_FUNCTION_COUNT; ++i) {
        const std::string name = "plugin_backtest_" + std::string(backtestFunctionTable()[i].name);
        py::object function = py::cast(backtestFunctionObject(i), py::return_value_policy::reference);
        describePluginFunction(function, name);
        m.attr(name.c_str()) = function;
    }
#ifdef CORVANE_WITH_BACKTEST
    // Engines still registered when the runtime shuts down are dropped, each one tried.
    shutdownCallbacks.emplace_back([] { hcx::BacktestPlugin::dropAllBacktestEngines(ContextStack::currentHeap()); });
#endif
}

}  // namespace pybind_halcyra
