/*
 * Connects the simulator's engines to the functions that scripts call. The free functions at the
 * end forward to one shared plugin object, and those that change an engine first check that it
 * does not belong to a backtest. Dropping an engine takes two steps: it leaves the plugin's
 * registry under mutex_, then it is removed or finalized with the lock released. The load function
 * registers the entry points with their argument counts.
 */
#include "mes/SimulatorPlugin.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/PluginRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/Version.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Turns an empty argument list and an unknown handle into the same error, completed by op. The
// methods in this file call it with mutex_ held, so that the lookup and what follows it see the
// same registry.
MatchEngineSP lookUp(const SimulatorManager& manager, std::vector<ConstantSP>& args, const std::string& op) {
    MatchEngineSP engine = args.empty() ? MatchEngineSP() : manager.findEngine(args[0]);
    if (!engine) throw RuntimeException("must pass a engine to " + op);
    return engine;
}

// The script and Python doors leave a backtest's own engine to its backtest: it is refused here,
// while the backtest changes it through a plugin object of its own.
void refuseOwned(std::vector<ConstantSP>& args, bool dropping = false) {
    // Missing arguments and unknown engines pass through: the cast of a null pointer gives null,
    // and the method called next reports the problem.
    if (args.empty()) return;
    MatchEngineSP engine = MatchingEngineSimulatorPlugin::getInstance()->findEngine(args[0]);
    if (auto* imp = dynamic_cast<MatchingEngineImp*>(engine.get())) imp->refuseUserChange(dropping);
}

}  // namespace

// Never destroyed: the runtime's finalization at process exit drops the engines still registered,
// and each unregisters through this object, after static objects built later are gone.
MatchingEngineSimulatorPlugin* MatchingEngineSimulatorPlugin::getInstance() {
    static MatchingEngineSimulatorPlugin* instance = new MatchingEngineSimulatorPlugin();
    return instance;
}

void MatchingEngineSimulatorPlugin::dropRegistered(const MatchEngineSP& engine) {
    // The name alone is not enough. The manager may hold a different engine under it, and
    // comparing the pointers keeps that one from being removed in place of this one.
    if (engine->isRegisteredByName() && StreamEngineManager::instance().find(engine->getEngineName()).get() == engine.get()) {
        StreamEngineManager::instance().remove(engine->getEngineName());
    } else {
        engine->finalize();
    }
}

ConstantSP MatchingEngineSimulatorPlugin::dropMatchEngine(Heap*, std::vector<ConstantSP>& args) {
    // Declared outside the locked block, so that this reference keeps the engine alive after the
    // registry has let go of it.
    MatchEngineSP engine;
    {
        LockGuard<Mutex> guard(&mutex_);
        engine = lookUp(*this, args, "dropMatchEngine");
        // Gone from the registry at once: a second drop is refused even while this one finalizes.
        getInstance()->removeEngine(handleOf(engine.get()));
    }
    // Runs without this object's lock, because finalizing an engine goes back to the plugin to
    // unregister it and should not hold up other callers meanwhile.
    dropRegistered(engine);
    return new Bool(1);
}

// Does two different jobs. With a symbol it stops matching for that symbol and keeps the engine;
// without one, or with a nothing value in its place, it drops the whole engine just as
// dropMatchEngine does.
ConstantSP MatchingEngineSimulatorPlugin::stopMatchEngine2(Heap* heap, std::vector<ConstantSP>& args) {
    MatchEngineSP engine;
    {
        LockGuard<Mutex> guard(&mutex_);
        // This first lookup serves the symbol path and rejects a bad handle early. The lock is
        // released again before the engine is asked for its symbols or told to stop one.
        engine = lookUp(*this, args, "stopMatchEngine");
    }
    if (args.size() == 2 && args[1] && !args[1]->isNothing()) {
        const ConstantSP& symbol = args[1];
        if (!symbol->isScalar() || symbol->getType() != DT_STRING)
            throw IllegalArgumentException("stopMatchEngine", "symbolList must be a scalar string");
        // A symbol the engine never saw is most likely a typing slip: true would say it stopped.
        const ConstantSP symbols = engine->getAllSymbol();
        bool known = false;
        // Compares the text exactly and leaves the loop at the first match. An engine with no
        // symbols yet therefore refuses any name.
        for (INDEX i = 0, n = symbols->size(); i < n && !known; ++i) known = symbols->getString(i) == symbol->getString();
        if (!known) {
            // Quoted, NULs shown: a blank or empty symbol would be invisible in the text.
            throw RuntimeException("stopMatchEngine: the engine " + engine->getEngineName() + " has no symbol '" +
                                   Util::nulShown(Util::namedByEnds(symbol->getString())) + "'.");
        }
        engine->stopMatchEngine(symbol->getString());
        return new Bool(1);
    }
    {
        LockGuard<Mutex> guard(&mutex_);
        // Another thread may have dropped it meanwhile.
        engine = lookUp(*this, args, "stopMatchEngine");
        // Lookup and removal share one lock, so of two threads stopping the same engine only one
        // gets past this point.
        getInstance()->removeEngine(handleOf(engine.get()));
    }
    dropRegistered(engine);
    return new Bool(1);
}

// The drop and stop methods call this while holding their own mutex_. When they run on the shared
// instance that is the same mutex, locked twice by one thread, so it has to be a recursive one.
void MatchingEngineSimulatorPlugin::removeEngine(long long handle) {
    LockGuard<Mutex> guard(&mutex_);
    unregisterEngine(handle);
}

ConstantSP MatchingEngineSimulatorPlugin::setLimitPrice(Heap*, std::vector<ConstantSP>& args) {
    LockGuard<Mutex> guard(&mutex_);
    MatchEngineSP engine = lookUp(*this, args, "setLimitPrice");
    // Registration already demands two arguments from scripts, but C++ code can call this method
    // directly with fewer.
    if (args.size() < 2) throw IllegalArgumentException("setLimitPrice", "setLimitPrice needs the engine and a table.");
    if (!args[1] || !args[1]->isTable()) throw RuntimeException("data must be a table.");
    TableSP limits(static_cast<Table*>(args[1].get()));
    // MatchingEngineImp takes the table through a method of its own; other engine types get it
    // through the general setLimitData. The lock stays held until the limits are set, so a drop
    // through the same plugin object can't come in between.
    if (auto* imp = dynamic_cast<MatchingEngineImp*>(engine.get())) imp->setLimitPriceTable(limits);
    else engine->setLimitData(limits);
    return new Bool(1);
}

// ---- entry points ----

ConstantSP createMatchEngine(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->createMatchEngine(heap, args);
}
ConstantSP getOpenOrders(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->getOpenOrders(heap, args);
}
ConstantSP resetMatchEngine(Heap* heap, std::vector<ConstantSP>& args) {
    refuseOwned(args);
    return MatchingEngineSimulatorPlugin::getInstance()->resetMatchEngine(heap, args);
}
ConstantSP getEngineList(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->getAllMatchEngine(heap, args);
}
ConstantSP getSymbolList(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->getAllSymbol(heap, args);
}
ConstantSP extractInfo(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->extractInfo(heap, args);
}
ConstantSP insertMsg(Heap* heap, std::vector<ConstantSP>& args) {
    refuseOwned(args);
    return MatchingEngineSimulatorPlugin::getInstance()->insertMsg(heap, args);
}
ConstantSP setPrevClose(Heap* heap, std::vector<ConstantSP>& args) {
    refuseOwned(args);
    return MatchingEngineSimulatorPlugin::getInstance()->setPrevClose(heap, args);
}
ConstantSP getSnapshotTable(Heap* heap, std::vector<ConstantSP>& args) {
    return MatchingEngineSimulatorPlugin::getInstance()->getSnapshotTable(heap, args);
}
ConstantSP dropMatchEngine(Heap* heap, std::vector<ConstantSP>& args) {
    // The flag tells the engine's check that this call would drop it and not just change it.
    refuseOwned(args, true);
    return MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(heap, args);
}
ConstantSP stopMatchEngine(Heap* heap, std::vector<ConstantSP>& args) {
    // Checked as a drop even when a symbol is given, since the same function can end the whole
    // engine.
    refuseOwned(args, true);
    return MatchingEngineSimulatorPlugin::getInstance()->stopMatchEngine2(heap, args);
}
ConstantSP setLimitPrice(Heap* heap, std::vector<ConstantSP>& args) {
    refuseOwned(args);
    return MatchingEngineSimulatorPlugin::getInstance()->setLimitPrice(heap, args);
}

ConstantSP pluginInfo(Heap*, std::vector<ConstantSP>&) {
    const std::string version = versionText();
    // Cuts at the first space, then at the last dot: "a.b.c.d rest" gives plugin version "a.b.c.d"
    // and server version "a.b.c". If there is no space or no dot, that cut leaves the text whole.
    const std::string pluginVersion = version.substr(0, version.find(' '));
    const std::string serverVersion = pluginVersion.substr(0, pluginVersion.rfind('.'));
    ConstantSP info = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    auto* dict = static_cast<Dictionary*>(info.get());
    const std::pair<const char*, std::string> entries[] = {
        {"pluginName", "MatchingEngineSimulator"}, {"repositoryUrl", ""}, {"pluginVersion", pluginVersion},
        {"serverVersion", serverVersion}, {"architecture", "x86_64"}, {"platform", "Linux"}, {"feature", ""}};
    for (const auto& [key, value] : entries) dict->set(key, new String(value));
    return info;
}

hcxplugin::PluginManifest load() {
    // Each row holds the script name, the function, and the least and most arguments: insertMsg
    // takes exactly 3, createMatchEngine 8 to 10. A new entry point becomes callable only by a row
    // here.
    static const hcxplugin::PluginFunction FUNCTIONS[] = {
        {"createMatchEngine", &createMatchEngine, 8, 10},
        {"getOpenOrders", &getOpenOrders, 1, 2},
        {"resetMatchEngine", &resetMatchEngine, 1, 2},
        {"getEngineList", &getEngineList, 0, 0},
        {"getSymbolList", &getSymbolList, 1, 1},
        {"extractInfo", &extractInfo, 1, 1},
        {"insertMsg", &insertMsg, 3, 3},
        {"setPrevClose", &setPrevClose, 2, 2},
        {"getSnapshotTable", &getSnapshotTable, 1, 2},
        {"dropMatchEngine", &dropMatchEngine, 1, 1},
        {"stopMatchEngine", &stopMatchEngine, 1, 3},
        {"setLimitPrice", &setLimitPrice, 2, 2},
        {"pluginInfo", &pluginInfo, 0, 128},
    };
    hcxplugin::PluginManifest manifest;
    manifest.module = "MatchingEngineSimulator";
    for (const auto& function : FUNCTIONS)
        manifest.functions.push_back(PluginRegistry::add(manifest.module, function.name, function.entry,
                                                         function.minArgs, function.maxArgs, false));
    return manifest;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
