// Creation (the core and its positional and dictionary forms), stop and drop of engines.
#include <functional>
#include <new>
#include <utility>

#include "Manager/ManagerSupport.h"
#include "backtest/BacktestLog.h"
#include "backtest/EngineFront.h"
#include "backtest/ManagerImpl.h"
#include "backtest/SessionUtil.h"
#include "hcx/Dictionary.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Scalar.h"
#include "hcx/script/Evaluator.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

constexpr const char* CREATE = "createBacktestEngine";

void checkConfigArgument(const ConstantSP& config) {
    if (config.isNull() || !config->isDictionary()) argumentError(CREATE, "Config must be a dictionary.");
    auto* dict = dynamic_cast<Dictionary*>(config.get());
    if (dict == nullptr || dict->getKeyType() != DT_STRING || config->getType() != DT_ANY) {
        argumentError(CREATE, "Config must be a <string, any> dictionary.");
    }
}

// The engine's own copy of the configuration. A dictionary's copy shares its ANY values, so each
// table or vector given is copied too: getConfig then shows what was checked and taken, whatever
// the caller does to its own table afterwards. The context is left as given: the engine copies it.
DictionarySP ownCopyOfConfig(const ConstantSP& config) {
    DictionarySP copy = asType<Dictionary>(config->getValue());
    const ConstantSP keys = copy->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const ConstantSP key = keys->get(k);
        const ConstantSP value = copy->getMember(key);
        if (!value.isNull() && (value->isTable() || value->isVector())) copy->set(key, value->getValue());
    }
    return copy;
}

void checkJitSupport(Heap* heap) {
    std::vector<ConstantSP> none;
    if (FunctionDefSP isJit = Util::getFuncDefFromHeap(heap, "isJIT"); !isJit.isNull()) {
        ConstantSP supported = isJit->call(heap, none);
        if (supported.isNull() || supported->getBool() == 0) {
            runtimeError("This version of halcyra doesn't support JIT function.");
        }
    }
    if (FunctionDefSP compilable = Util::getFuncDefFromHeap(heap, "setGlobalVCCompilable"); !compilable.isNull()) {
        std::vector<ConstantSP> on{new Bool(1)};
        compilable->call(heap, on);
    }
}

// The reference data the class's constructor gets, in the form the class takes. A class that reads
// none says so of anything given there: a table meant for another group would otherwise leave no trace.
ConstantSP referenceData(ReferenceForm form, const std::vector<ConstantSP>& creation, const BacktestConfig& config) {
    if (form == ReferenceForm::none) {
        if (creation.size() >= 3 && !isNullValue(creation[2])) {
            warnUnreadBy("argument securityReference", engineKindName(config) + " engine");
        }
        return ConstantSP();
    }
    if (form == ReferenceForm::anyValue) return creation.size() >= 3 ? creation[2] : voidResult();
    if (creation.size() < 3) argumentError(CREATE, "Missings security reference data.");
    if (isNullValue(creation[2]) || !creation[2]->isTable()) {
        argumentError(CREATE, "Invalid security reference data, should be a table.");
    }
    return creation[2];
}

}  // namespace

ConstantSP BacktestManagerImpl::createBacktestEngine(Heap* heap, const std::vector<ConstantSP>& creation, bool jit,
                                                     bool fromCreateBacktester, LockedEngine& created) {
    LockGuard<Mutex> creationLock(&creationMutex);
    const ConstantSP name = argAt(creation, 0);
    if (!isScalarOf(name, DT_STRING)) argumentError(CREATE, "Name must be a string scalar.");
    const std::string engineName = name->getString();
    if (engineName.empty()) argumentError(CREATE, "Name cannot be empty.");
    std::vector<std::pair<long long, std::string>> registered;
    names.getEntries(registered);
    for (const auto& entry : registered) {
        if (entry.second == engineName) argumentError(CREATE, "Already have a engine with the same name " + engineName + ".");
    }
    const ConstantSP configArgument = argAt(creation, 1);
    checkConfigArgument(configArgument);

    BacktestConfig config;
    DictionarySP configCopy = ownCopyOfConfig(configArgument);
    config.configDict = configCopy;
    config.getBacktestConfig(configCopy, fromCreateBacktester, jit);
    if (jit) checkJitSupport(heap);
    const int code = static_cast<int>(config.strategyGroup);
    if (code < 0 || code > 6) runtimeError("Invalid config: can't recognize strategyGroup.");
    const EngineClass engineClass = engineClassOf(config.strategyGroup);
    ConstantSP reference = referenceData(engineClass.reference, creation, config);

    if (!engineClass.factory) runtimeError(engineClass.className + " is not available in this build.");
    BacktestEngineSP engine;
    try {
        engine = engineClass.factory(heap, engineName, config, reference);
    } catch (const std::bad_alloc&) {
        engine = BacktestEngineSP();
    }
    if (engine.isNull()) runtimeError("Fail to create backtest engine.");
    engine->front().takeReference(reference);

    // Locked before anyone can find it, until its creator has installed the callbacks. Nobody
    // else knows the engine yet, so the lock is free; no engine lock is ever waited for under the
    // creation mutex.
    RegisteredEngineSP entry(new RegisteredEngine(engine));
    if (!engine->mutex.tryLock()) runtimeError("Internal error: a new engine is locked.");
    LockedEngine lock(entry);
    const long long id = engine->engineId;
    names.insert(id, engineName);
    try {
        engines.insert(id, entry);
    } catch (...) {
        names.erase(id);
        throw;
    }
    ConstantSP handle = makeHandle(id, engineName, heap);
    created = std::move(lock);
    return handle;
}

void BacktestManagerImpl::showCreationWarnings(Heap* heap, const ConstantSP& handle) {
    // Shown before the strategy's initialize runs, so that a warning turned into an error drops the
    // engine before any of the strategy's code ran, and once more before the creation returns; it
    // reaches the caller as it was raised.
    try {
        hcxplugin::showKeptKeysNow();
    } catch (...) {
        dropEngineOf(heap, handle);
        throw;
    }
}

void BacktestManagerImpl::dropAfterFailedInstallation(Heap* heap, const ConstantSP& handle,
                                                      const std::exception& failure) {
    const std::string text = failure.what();
    dropEngineOf(heap, handle);
    throw RuntimeException(text);
}

void BacktestManagerImpl::installOrDrop(Heap* heap, const ConstantSP& handle, const std::function<void()>& step) {
    try {
        step();
    } catch (const InterruptException&) {
        // An interrupt (Ctrl-C in initialize) stays one.
        dropEngineOf(heap, handle);
        throw;
    } catch (const std::exception& e) {
        dropAfterFailedInstallation(heap, handle, e);
    }
}

void BacktestManagerImpl::dropEngineOf(Heap* heap, const ConstantSP& handle) {
    std::vector<ConstantSP> dropArgs{handle};
    try {
        destroyBacktestEngine(heap, dropArgs);
    } catch (const std::exception& e) {
        backtestLog<severity_type::error>("Fail to drop backtest engine ", handle->getString(),
                                          " after its callbacks were refused: ", e.what());
    }
}

ConstantSP BacktestManagerImpl::createAndInitBacktestEngine(Heap* heap, std::vector<ConstantSP>& args) {
    requireCount(args, 11, CREATE,
                 "name, config, securityReference, initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, "
                 "afterTrading, finalize");
    std::vector<ConstantSP> creation{args[0], args[1]};
    if (!isNullValue(args[2])) creation.push_back(args[2]);
    LockedEngine created;
    ConstantSP handle = createBacktestEngine(heap, creation, false, false, created);
    // A quotation callback the data never call is said, after the creation's own warnings and before
    // the strategy's initialize runs: one showing takes them all, in the order they were kept.
    warnPositionalCallbacksNeverCalled(*created, args[5], args[6]);
    showCreationWarnings(heap, handle);
    std::vector<ConstantSP> callbacks{handle};
    callbacks.insert(callbacks.end(), args.begin() + 3, args.end());
    installOrDrop(heap, handle, [&] { initialize(heap, callbacks); });
    showCreationWarnings(heap, handle);
    return handle;
}

ConstantSP BacktestManagerImpl::createBacktester(Heap* heap, std::vector<ConstantSP>& args) {
    requireCount(args, 3, "createBacktester", "name, config, eventCallbacks[, jit, securityReference]");
    auto* callbacks = args[2]->isDictionary() ? dynamic_cast<Dictionary*>(args[2].get()) : nullptr;
    if (callbacks == nullptr || callbacks->getKeyType() != DT_STRING) {
        argumentError("createBacktester", "param eventCallbacks should be a dictionary with string as key type.");
    }
    bool jit = false;
    if (args.size() >= 4 && !isNullValue(args[3])) {
        if (!isScalarOf(args[3], DT_BOOL)) argumentError("createBacktester", "param jit should be a bool scalar.");
        jit = args[3]->getBool() != 0;
    }
    std::vector<ConstantSP> creation{args[0], args[1]};
    if (args.size() >= 5) creation.push_back(args[4]);
    LockedEngine created;
    ConstantSP handle = createBacktestEngine(heap, creation, jit, true, created);
    showCreationWarnings(heap, handle);
    const ConstantSP onTimer = callbacks->getMember(std::string("onTimer"));
    installOrDrop(heap, handle, [&] { created->front().takeTimers(onTimer); });
    warnCallbacksNeverCalled(*created, args[2]);
    // What reading the timers and the callbacks' names said (a key of the day timer it does not
    // read, a callback the data never call), also before the strategy's initialize runs.
    showCreationWarnings(heap, handle);
    installOrDrop(heap, handle, [&] { initializeByDict(heap, handle, args[2], jit); });
    // Anything said while the callbacks were installed belongs to this creation too: a warning
    // raised as an error leaves no engine, whichever door the creation came through.
    showCreationWarnings(heap, handle);
    return handle;
}

ConstantSP BacktestManagerImpl::stopBacktestEngine(std::vector<ConstantSP>& args) {
    RegisteredEngineSP entry;
    {
        LockGuard<Mutex> creationLock(&creationMutex);
        const ConstantSP arg = argAt(args, 0);
        if (arg.isNull() || !arg->isScalar() || (arg->getType() != DT_RESOURCE && arg->getType() != DT_LONG) ||
            !engines.find(arg->getLong(), entry)) {
            throw IllegalArgumentException("stopBacktestEngine", INVALID_ENGINE);
        }
    }
    // The wait happens without the creation mutex, so that callbacks on the running thread may
    // still create, stop and drop engines.
    BacktestEngine& engine = *entry->engine;
    if (engine.mutex.tryLock()) {
        LockedEngine lock(entry);
        if (engine.getIsRunning()) runtimeError("Engine has been stopped by itself on callback.");
        if (entry->dropped.load(std::memory_order_acquire)) throw RuntimeException(ENGINE_BUSY);
        return engine.status.getStatusTable();
    }
    // A thread inside an engine never waits for another: two such stops would wait for each other.
    if (LockedEngine::threadHoldsEngine()) throw RuntimeException(ENGINE_BUSY);
    engine.requestStop();
    engine.mutex.lock();
    LockedEngine lock(entry);
    engine.clearStopRequest();
    if (entry->dropped.load(std::memory_order_acquire)) throw RuntimeException(ENGINE_BUSY);
    return engine.status.getStatusTable();
}

RegisteredEngineSP BacktestManagerImpl::findByName(const std::string& name, long long& id) {
    std::vector<std::pair<long long, std::string>> registered;
    names.getEntries(registered);
    bool found = false;
    for (const auto& entry : registered) {
        if (entry.second == name) {
            id = entry.first;
            found = true;
            break;
        }
    }
    if (!found) runtimeError("There is currently no engine named " + Util::namedByEnds(name) + ".");
    RegisteredEngineSP engine;
    if (!engines.find(id, engine)) runtimeError("Can't get engine with name " + Util::namedByEnds(name) + ".");
    return engine;
}

ConstantSP BacktestManagerImpl::destroyBacktestEngine(Heap* heap, std::vector<ConstantSP>& args) {
    LockGuard<Mutex> creationLock(&creationMutex);
    const ConstantSP arg = argAt(args, 0);
    if (arg.isNull() || !arg->isScalar() || (arg->getType() != DT_STRING && arg->getType() != DT_RESOURCE)) {
        argumentError("destroyBacktestEngine", "Must pass a resource or a string in destroyBacktestEngine.");
    }
    const std::string name = arg->getString();
    long long id = 0;
    RegisteredEngineSP entry = findByName(name, id);
    BacktestEngine& engine = *entry->engine;
    if (!engine.mutex.tryLock()) throw RuntimeException(ENGINE_BUSY);
    LockedEngine lock(entry);
    if (entry->dropped.load(std::memory_order_acquire)) throw RuntimeException(ENGINE_BUSY);
    if (engine.getIsRunning()) runtimeError("Can't dropBacktestEngine during appendQuotationMsg.");
    const std::string& creator = engine.status.getUser();
    if (!creator.empty()) {
        const std::string user = getSessionUser(heap);
        if (creator != user && !isAdminUser(heap, user)) {
            runtimeError("Can't delete a backtest engine created by another user.");
        }
    }

    // Every step is attempted, so that nothing of the engine stays behind; the first failure is
    // logged.
    std::string failure;
    auto attempt = [&failure](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
    };
    engine.front().release(heap, [&attempt](const std::function<void()>& step) { attempt(step); });
    entry->dropped.store(true, std::memory_order_release);
    names.erase(id);
    engines.erase(id);
    if (!failure.empty()) backtestLog<severity_type::info>("Fail to uninitialize backtest engine ", name, ", ", failure);
    // Unlocked once out of both maps; whoever found the engine just before now meets `dropped`.
    lock.release();
    return voidResult();
}

}  // namespace BacktestPlugin
}  // namespace hcx
