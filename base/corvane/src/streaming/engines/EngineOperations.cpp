// Operations over registered stream engines: statistics by kind, feeding messages, dropping and
// finding engines.
#include "hcx/StreamEngines.h"

#include <map>

#include "ComputingEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Logger.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {

namespace {

// Throws when the manager knows no engine of that name, so callers get a usable engine. The drop
// operation does its own lookup instead, because it needs the name again for the removal.
AbstractStreamEngineSP namedEngine(const std::vector<ConstantSP>& args, const char* fn) {
    const std::string name = streaming::engineName(args, fn);
    AbstractStreamEngineSP engine = StreamEngineManager::instance().find(name);
    if (engine.isNull()) throw RuntimeException("The stream engine " + name + " doesn't exist.");
    return engine;
}

}  // namespace

ConstantSP OperatorImp::getStreamEngineStat(Heap*, std::vector<ConstantSP>&) {
    // The map finds a kind's table quickly but would give the kinds sorted by name; the vector
    // beside it keeps them in the order their first engine was listed.
    std::map<std::string, TableSP> byType;
    std::vector<std::string> order;
    for (const auto& engine : StreamEngineManager::instance().list()) {
        TableSP row;
        try {
            row = engine->generateEngineStatTable();
        } catch (const std::exception& e) {
            // One engine that can't report must not hide the others.
            log_inst.print<severity_type::error>("Statistics of stream engine ", engine->getEngineName(), " failed: ", e.what());
        }
        // Reached with a null row both when the report threw and when the engine gave no table.
        if (row.isNull()) continue;
        auto it = byType.find(engine->getEngineType());
        if (it == byType.end()) {
            // The first engine's table itself becomes the total of its kind, so later rows of that
            // kind are appended to it in place.
            byType.emplace(engine->getEngineType(), row);
            order.push_back(engine->getEngineType());
            continue;
        }
        std::vector<ConstantSP> columns{row};
        INDEX inserted = 0;
        std::string errMsg;
        // Unlike a failed report above, rows that don't fit the table of their kind end the whole
        // call.
        if (!it->second->append(columns, inserted, errMsg)) throw RuntimeException(errMsg);
    }
    ConstantSP result(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    for (const auto& type : order) result->set(new String(type), byType.at(type));
    return result;
}

ConstantSP OperatorImp::appendMsg(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() < 2 || args.size() > 3) throw IllegalArgumentException("appendMsg", "appendMsg: give the engine and the message.");
    // The order of these tests matters: the cast to Table is reached only for a non-null table.
    if (args[0].isNull() || !args[0]->isTable() || static_cast<Table&>(*args[0]).getTableType() != STREAMENGINE)
        throw IllegalArgumentException("appendMsg", "appendMsg: the first argument must be a stream engine.");
    // A type left out, or given as null, becomes 0.
    const long long type = args.size() == 3 && !args[2].isNull() && !args[2]->isNull() ? args[2]->getLong() : 0;
    static_cast<AbstractStreamEngine&>(*args[0]).appendMsg(args[1], type);
    return new Void();
}

ConstantSP OperatorImp::dropStreamEngine(Heap*, std::vector<ConstantSP>& args) {
    const std::string name = streaming::engineName(args, "dropStreamEngine");
    // The engine is asked before it is removed, so an exception thrown here leaves it registered.
    // An unknown name skips this step and is reported by the removal below.
    if (AbstractStreamEngineSP engine = StreamEngineManager::instance().find(name)) engine->refuseUserDrop();
    if (!StreamEngineManager::instance().remove(name)) throw RuntimeException("The stream engine " + name + " doesn't exist.");
    return new Void();
}

ConstantSP OperatorImp::getStreamEngine(Heap*, std::vector<ConstantSP>& args) { return namedEngine(args, "getStreamEngine"); }

namespace {
const BuiltinRegistrar registrars[] = {
    {"getStreamEngineStat", &OperatorImp::getStreamEngineStat, 0, 0, false},
    {"appendMsg", &OperatorImp::appendMsg, 2, 3, false},
    {"dropStreamEngine", &OperatorImp::dropStreamEngine, 1, 1, false},
    {"getStreamEngine", &OperatorImp::getStreamEngine, 1, 1, false},
};
}  // namespace

}  // namespace hcx
