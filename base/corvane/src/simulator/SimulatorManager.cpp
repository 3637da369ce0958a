/*
 * Keeps the registry of live matching engines and carries out the script calls made on them. A
 * call about one engine takes it as the first argument, finds it in the registry by its handle,
 * checks the remaining arguments and passes them on to the engine. The registry map is shared by
 * all manager objects and is touched only under one mutex, which is released before an engine does
 * any work. extractInfo needs no engine: it turns serialized records back into tables. A
 * finalization hook drops whatever is still registered when the runtime stops.
 */
#include "hcx/simulator/SimulatorManager.h"

#include <algorithm>
#include <mutex>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Logger.h"
#include "hcx/Marshal.h"
#include "hcx/Scalar.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// The one registry every manager object points at, with the lock that guards its map.
struct SharedRegistry {
    std::mutex mutex;
    SmartPointer<EngineRegistry> engines{new EngineRegistry()};
};

SharedRegistry& sharedRegistry() {
    // Created on first use and never deleted, so the map and its mutex stay usable during
    // shutdown, whatever order static objects are destroyed in.
    static SharedRegistry* registry = new SharedRegistry();
    return *registry;
}

MatchEngineSP requireEngine(const SimulatorManager& manager, std::vector<ConstantSP>& args, const std::string& op) {
    // A missing argument, a null pointer and an object that isn't registered, such as an engine
    // already dropped, all end in the same refusal naming op.
    MatchEngineSP engine = args.empty() ? MatchEngineSP() : manager.findEngine(args[0]);
    if (!engine) throw RuntimeException("must pass a engine to " + op);
    return engine;
}

// A missing argument, a null pointer and a Nothing value all count as not given. The order
// matters: the size is tested before the index, and the pointer before it is followed.
bool isGiven(const std::vector<ConstantSP>& args, size_t i) {
    return args.size() > i && args[i] && !args[i]->isNothing();
}

std::string optionalSymbol(const std::vector<ConstantSP>& args, size_t i, const std::string& op) {
    if (!isGiven(args, i)) return std::string();
    const ConstantSP& value = args[i];
    // A vector is refused even when it holds a single string.
    if (!value->isScalar() || value->getCategory() != LITERAL)
        throw IllegalArgumentException(op, "symbol must be a string scalar.");
    return value->getString();
}

VectorSP stringVector(const std::vector<std::string>& values) {
    VectorSP vector = Util::createVector(DT_STRING, 0, static_cast<INDEX>(values.size()));
    // Skipped when there is nothing to append, since data() of an empty vector may be null.
    if (!values.empty()) vector->appendString(values.data(), static_cast<int>(values.size()));
    return vector;
}

// Engines still registered when the runtime stops are dropped, as a script's drop would.
void dropAllOnFinalize() {
    SimulatorManager* manager = SimulatorManager::getInstance();
    // listEngines returns a copy, so unregisterEngine can erase from the map while this loop runs,
    // and the copy keeps each engine alive until the loop ends.
    for (const MatchEngineSP& engine : manager->listEngines()) {
        try {
            // An engine known by name is removed through StreamEngineManager first. When that
            // succeeds, both finalize and unregisterEngine below are skipped for it.
            if (engine->isRegisteredByName() && StreamEngineManager::instance().remove(engine->getEngineName())) continue;
            engine->finalize();
        } catch (const std::exception& e) {
            // Caught inside the loop, so one failing engine doesn't keep the rest from being
            // dropped; the failed one is still unregistered below.
            log_inst.print<severity_type::error>("Dropping matching engine ", engine->getEngineName(), " failed: ", e.what());
        }
        manager->unregisterEngine(SimulatorManager::handleOf(engine.get()));
    }
}

// The value is never the point: initializing this constant runs the lambda at load time, which
// installs the hook without any call from outside.
const bool hookRegistered = [] {
    HalcyraLib::addFinalizationHook("matchingEngines", &dropAllOnFinalize);
    return true;
}();

// The records of one kind of a composite table, joined into one table.
void appendRecord(TableSP& joined, const TableSP& record) {
    // The first record of a kind becomes the table that later records of that kind are appended
    // to.
    if (!joined) {
        joined = TableSP(static_cast<Table*>(record->getValue().get()));
        return;
    }
    // Columns are handed over by position without their names, so records of one kind must agree
    // in column order and types.
    std::vector<ConstantSP> columns;
    for (INDEX c = 0; c < record->columns(); ++c) columns.push_back(record->getColumn(c));
    INDEX rows = 0;
    std::string err;
    if (!joined->append(columns, rows, err)) throw RuntimeException("extractInfo: records of one kind differ: " + err);
}

TableSP unmarshallRecord(const std::string& bytes) {
    ConstantSP value = Util::unmarshall(bytes);
    // Both checks must come before the static_cast, which would accept any other object unchecked.
    if (!value || !value->isTable()) throw RuntimeException("extractInfo: the BLOB does not hold a record table.");
    return TableSP(static_cast<Table*>(value.get()));
}

}  // namespace

// Each manager copies the same smart pointer, so an engine registered through one is found through
// all. The mutex isn't a member, and methods must fetch it from sharedRegistry().
SimulatorManager::SimulatorManager() : registry_(sharedRegistry().engines) {}

SimulatorManager::~SimulatorManager() = default;

SimulatorManager* SimulatorManager::getInstance() {
    static SimulatorManager* manager = new SimulatorManager();
    return manager;
}

ConstantSP SimulatorManager::createMatchEngine(Heap*, std::vector<ConstantSP>&) {
    throw RuntimeException("createMatchEngine method in SimulatorManager not supported.");
}

MatchEngineSP SimulatorManager::findEngine(const ConstantSP& engine) const {
    if (!engine) return MatchEngineSP();
    SharedRegistry& shared = sharedRegistry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The copy of the smart pointer returned from here keeps the engine alive for the caller, even
    // if another thread unregisters it right after the lock is released.
    auto found = registry_->find(handleOf(engine.get()));
    return found == registry_->end() ? MatchEngineSP() : found->second;
}

// Registering the same engine again overwrites its own entry, so there is one entry per handle.
void SimulatorManager::registerEngine(const MatchEngineSP& engine) {
    SharedRegistry& shared = sharedRegistry();
    std::lock_guard<std::mutex> lock(shared.mutex);
    (*registry_)[handleOf(engine.get())] = engine;
}

void SimulatorManager::unregisterEngine(long long handle) {
    // Declared outside the locked block so that, if this is the last reference, the engine is
    // destroyed after the mutex is released. The mutex isn't recursive, and a destructor that came
    // back to the registry under the lock would deadlock.
    MatchEngineSP released;
    {
        SharedRegistry& shared = sharedRegistry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto found = registry_->find(handle);
        // An unknown handle is ignored, so unregistering an engine twice does nothing the second
        // time.
        if (found == registry_->end()) return;
        released = found->second;
        registry_->erase(found);
    }
}

std::vector<MatchEngineSP> SimulatorManager::listEngines() const {
    std::vector<MatchEngineSP> engines;
    {
        SharedRegistry& shared = sharedRegistry();
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (const auto& entry : *registry_) engines.push_back(entry.second);
    }
    // Sorting happens outside the lock, on the copy. Creation order replaces the map's order by
    // handle, which says nothing about age.
    std::sort(engines.begin(), engines.end(), [](const MatchEngineSP& a, const MatchEngineSP& b) {
        return a->getCreationSequence() < b->getCreationSequence();
    });
    return engines;
}

ConstantSP SimulatorManager::insertMsg(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "insertMsg");
    if (args.size() < 3) throw IllegalArgumentException("insertMsg", "insertMsg needs the engine, the data and msgType.");
    const ConstantSP& type = args[2];
    // Only the form is checked here: a scalar of an integral type. The number itself goes to
    // insertMessage, widened to long.
    if (!type || !type->isScalar() || type->getCategory() != INTEGRAL)
        throw IllegalArgumentException("insertMsg", "msgType must be 1 or 2");
    return engine->insertMessage(args[1], type->getLong());
}

ConstantSP SimulatorManager::getOpenOrders(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "getOpenOrders");
    return engine->getOpenOrders(optionalSymbol(args, 1, "getOpenOrders"));
}

ConstantSP SimulatorManager::resetMatchEngine(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "resetMatchEngine");
    bool cancelOrders = false;
    if (isGiven(args, 1)) {
        const ConstantSP& flag = args[1];
        // A number is a truth value only as 0 or 1 (1.0 too, as the Python reset takes it): 2 is no
        // more true than it is false.
        const DATA_CATEGORY category = flag->isScalar() ? flag->getCategory() : NOTHING;
        // A vector was given the category NOTHING above, so it is neither LOGICAL nor a number and
        // is refused below. 1.0 passes, while 0.5, 2 and a null are refused.
        const bool number = category == INTEGRAL || category == FLOATING;
        if ((category != LOGICAL && !number) || flag->isNull() ||
            (number && flag->getDouble() != 0 && flag->getDouble() != 1))
            throw IllegalArgumentException("resetMatchEngine", "cancelOrder must be a bool scalar.");
        cancelOrders = flag->getBool() != 0;
    }
    engine->reset(cancelOrders);
    return MatchEngine::void_;
}

ConstantSP SimulatorManager::getAllMatchEngine(Heap*, std::vector<ConstantSP>&) {
    ConstantSP engines = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    auto* dict = static_cast<Dictionary*>(engines.get());
    // Engines arrive in creation order, so if two share a name, the later one is set last and
    // takes the key.
    for (const MatchEngineSP& engine : listEngines()) dict->set(engine->getEngineName(), ConstantSP(engine.get()));
    return engines;
}

ConstantSP SimulatorManager::getAllSymbol(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "getSymbolList");
    ConstantSP symbols = engine->getAllSymbol();
    // Anything but a vector is handed back as it came, since there is nothing to sort.
    if (!symbols || symbols->getForm() != DF_VECTOR) return symbols;
    // Ascending, whatever order the engine keeps its handlers in.
    std::vector<std::string> names;
    names.reserve(symbols->size());
    for (INDEX i = 0; i < symbols->size(); ++i) names.push_back(symbols->getString(i));
    // The order is by bytes, not by locale: "B" comes before "a".
    std::sort(names.begin(), names.end());
    return stringVector(names);
}

ConstantSP SimulatorManager::setPrevClose(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "setPrevClose");
    // Only the presence of the argument is tested here; its content goes to mergePrevClose as it
    // is.
    if (args.size() < 2) throw IllegalArgumentException("setPrevClose", "prevClosePrice must be a dictionary.");
    engine->mergePrevClose(args[1]);
    return new Bool(1);
}

ConstantSP SimulatorManager::getSnapshotTable(Heap*, std::vector<ConstantSP>& args) {
    MatchEngineSP engine = requireEngine(*this, args, "getSnapshotTable");
    // The flag, not the empty list, stands for an omitted argument. A script that passes an empty
    // string vector reaches the call at the end instead, with an empty list and false.
    if (!isGiven(args, 1)) return engine->getSnapshotTable(std::vector<std::string>(), true);
    const ConstantSP& given = args[1];
    if (given->getCategory() != LITERAL || !(given->isScalar() || given->isVector()))
        throw IllegalArgumentException("getSnapshotTable", "symbols must be a string scalar or a string vector.");
    std::vector<std::string> symbols;
    if (given->isScalar()) symbols.push_back(given->getString());
    else for (INDEX i = 0; i < given->size(); ++i) symbols.push_back(given->getString(i));
    return engine->getSnapshotTable(symbols, false);
}

ConstantSP SimulatorManager::extractInfo(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP info = args.empty() ? ConstantSP() : args[0];
    // A single BLOB gives its record table directly, not a dictionary with one entry.
    if (info && info->isScalar() && info->getType() == DT_BLOB) return unmarshallRecord(info->getString());
    // The tests run left to right: the table check comes before the casts, and the column count
    // before the column types are read.
    bool composite = info && info->isTable() && info->columns() == 2 &&
                     static_cast<Table*>(info.get())->getColumnType(0) == DT_INT &&
                     static_cast<Table*>(info.get())->getColumnType(1) == DT_BLOB;
    if (!composite)
        throw IllegalArgumentException("extractInfo", "info must be a BLOB scalar or a table of INT kinds and BLOB records.");
    ConstantSP kinds = info->getColumn(0), records = info->getColumn(1);
    // A vector keeps the kinds in order of first appearance. Kinds 2, 1, 2 give two entries: 2
    // with the records of rows 0 and 2 joined, then 1 with the record of row 1.
    std::vector<std::pair<int, TableSP>> joined;
    for (INDEX i = 0; i < info->size(); ++i) {
        int kind = kinds->getInt(i);
        auto slot = std::find_if(joined.begin(), joined.end(), [kind](const auto& e) { return e.first == kind; });
        // insert returns an iterator to the new entry, which is needed because growing the vector
        // invalidates the old one. The empty TableSP makes appendRecord start a new table.
        if (slot == joined.end()) slot = joined.insert(joined.end(), {kind, TableSP()});
        appendRecord(slot->second, unmarshallRecord(records->getString(i)));
    }
    ConstantSP result = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    // A composite table without rows leaves joined empty, and the result is then an empty
    // dictionary, not an error.
    for (const auto& [kind, table] : joined) result->set(new Int(kind), ConstantSP(table.get()));
    return result;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
