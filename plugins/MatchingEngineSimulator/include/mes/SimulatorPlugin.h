// The simulator plugin: its manager class (engine creation, dropping, stopping, limit prices) over
// the library's SimulatorManager, the script entry points, and load, the one entry through which
// the module attaches the plugin.
#pragma once

#include <string>
#include <vector>

#include "hcx/simulator/SimulatorManager.h"
#include "hcxplugin/PluginManifest.h"
#include "mes/EngineCreation.h"
#include "mes/MESExtraType.h"

namespace hcx {
namespace MatchingEnginePlugin {

class MatchingEngineSimulatorPlugin : public SimulatorManager {
public:
    // The process-wide plugin object (built on first use). Engines always unregister through it;
    // other components may keep instances of their own for creation and stopping.
    static MatchingEngineSimulatorPlugin* getInstance();

    // The engine factory: checks, creates and registers an engine (arguments: name, exchange,
    // config, dummy quote table, quote map, dummy user-order table, user-order map,
    // orderDetailsOutput[, orderDetailsAndSnapshotOutput[, snapshotOutput]]).
    ConstantSP createMatchEngine(Heap* heap, std::vector<ConstantSP>& args) override;
    ConstantSP dropMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
    // With a symbol: stops that symbol's handler; otherwise drops the engine.
    ConstantSP stopMatchEngine2(Heap* heap, std::vector<ConstantSP>& args);
    // Erases the registry entry of handle (an engine's address); called by every engine's finalize.
    void removeEngine(long long handle);
    ConstantSP setLimitPrice(Heap* heap, std::vector<ConstantSP>& args);

    // Checks creation arguments 7 to 9 and stores them in arg.outputTables.
    void getOutputTables(EngineArgument& arg, std::vector<ConstantSP>& args, const ExtraType::MESExtraConfig& extra);
    void getXBondSnapshotTableIndex(std::vector<std::string>& quoteColumnNames,
                                    std::vector<std::string>& userOrderColumnNames,
                                    XBondSnapshotQuoteTableExtraIndex& quoteIndex, XBondUserOrderTableIndex& userOrderIndex,
                                    std::vector<ConstantSP>& args, Config& config, EngineArgument& argument);
    static void setIndexAndCheckColumnTupleType(const std::vector<int*>& indexes, const std::vector<std::string>& keys,
                                                const TableSP& dummyTable, const ObjectPtr<Dictionary>& columnMap,
                                                const std::string& tableName);

private:
    // Unregisters the engine and finalizes it outside the plugin mutex, so an engine operation
    // that holds its engine mutex never waits behind a drop that waits for it.
    void dropRegistered(const MatchEngineSP& engine);
};

// Script entry points (the engine's plugin calling form); each forwards to the singleton.
ConstantSP createMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getOpenOrders(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP resetMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getEngineList(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getSymbolList(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP extractInfo(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP insertMsg(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setPrevClose(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP getSnapshotTable(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP dropMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP stopMatchEngine(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setLimitPrice(Heap* heap, std::vector<ConstantSP>& args);
// The plugin's description: pluginName, repositoryUrl, pluginVersion, serverVersion,
// architecture, platform, feature.
ConstantSP pluginInfo(Heap* heap, std::vector<ConstantSP>& args);

// Registers the entry points as "MatchingEngineSimulator::<name>" engine functions; called once
// by the module at import (calling it again registers them again).
hcxplugin::PluginManifest load();

}  // namespace MatchingEnginePlugin
}  // namespace hcx
