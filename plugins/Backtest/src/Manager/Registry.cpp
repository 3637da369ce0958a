// The manager singleton, engine handles, the lock-free lookup that locks one engine without
// waiting, and the listing of registered engines.
#include <utility>

#include "Manager/ManagerSupport.h"
#include "backtest/ManagerImpl.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionDef.h"
#include "hcx/SpecialScalars.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// Engine locks the calling thread holds through the manager.
thread_local int heldEngineLocks = 0;

// Close callback of every handle made here. It does nothing, so closing a handle neither drops the
// engine nor touches its lock.
ConstantSP noClose(Heap*, std::vector<ConstantSP>&) { return new Void(); }

ConstantSP makeCloseProcedure() {
    return Util::createSystemProcedure("backtestEngine onClose()", &noClose, 1, 1);
}

}  // namespace

// Takes over a mutex the caller has already locked; nothing is locked here, only counted. Build
// one only after tryLock() has succeeded.
LockedEngine::LockedEngine(RegisteredEngineSP entry) : entry_(std::move(entry)) { ++heldEngineLocks; }

// The count is left alone: the same lock changes holder, and no second one is taken.
LockedEngine::LockedEngine(LockedEngine&& other) noexcept : entry_(std::move(other.entry_)) {}

LockedEngine& LockedEngine::operator=(LockedEngine&& other) noexcept {
    // Without this test, a self-move would release the very lock it is meant to keep.
    if (this != &other) {
        release();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

// Emptying `entry_` first makes a second call return at once, so the mutex is unlocked and the
// count lowered once per lock. The count is thread-local, so a lock must be released on the thread
// that took it.
void LockedEngine::release() {
    if (entry_.isNull()) return;
    RegisteredEngineSP entry = std::move(entry_);
    entry_ = RegisteredEngineSP();
    --heldEngineLocks;
    entry->engine->mutex.unlock();
    // `entry` goes last: an engine dropped meanwhile is destroyed here, its mutex free.
}

bool LockedEngine::threadHoldsEngine() { return heldEngineLocks > 0; }

// Built at the first call and never deleted, so no destructor runs for it at process exit.
BacktestManagerImpl* BacktestManagerImpl::getInstance() {
    static BacktestManagerImpl* instance = new BacktestManagerImpl();
    return instance;
}

// Looks up the id, tries the lock, then tests `dropped` under that lock. A handle and a plain LONG
// id are both accepted, and an unknown id gets the same refusal as a wrong type.
LockedEngine BacktestManagerImpl::lockBacktestEngine(const ConstantSP& engineArg) {
    if (engineArg.isNull() || !engineArg->isScalar() ||
        (engineArg->getType() != DT_RESOURCE && engineArg->getType() != DT_LONG)) {
        throw IllegalArgumentException("lockBacktestEngine", INVALID_ENGINE);
    }
    RegisteredEngineSP entry;
    if (!engines.find(engineArg->getLong(), entry)) throw IllegalArgumentException("lockBacktestEngine", INVALID_ENGINE);
    Mutex& mutex = entry->engine->mutex;
    if (!mutex.tryLock()) throw RuntimeException(ENGINE_BUSY);
    if (entry->dropped.load(std::memory_order_acquire)) {
        // Dropped between our lookup and our lock.
        mutex.unlock();
        throw RuntimeException(ENGINE_BUSY);
    }
    return LockedEngine(std::move(entry));
}

// Answers without taking the engine's lock, so a busy engine does not make it throw. A bad
// argument, an unknown id or a dropped engine gives false.
bool BacktestManagerImpl::isCryptocurrencyEngine(const ConstantSP& engineArg) {
    if (engineArg.isNull() || !engineArg->isScalar() ||
        (engineArg->getType() != DT_RESOURCE && engineArg->getType() != DT_LONG)) {
        return false;
    }
    RegisteredEngineSP entry;
    if (!engines.find(engineArg->getLong(), entry) || entry->dropped.load(std::memory_order_acquire)) return false;
    return entry->engine->config.strategyGroup == Strategy::cryptocurrency;
}

LockedEngine BacktestManagerImpl::lockBacktestEngine(const std::vector<ConstantSP>& args) {
    return lockBacktestEngine(argAt(args, 0));
}

// All or nothing for busy engines: if the second of three is busy, the first is unlocked again and
// the call throws.
std::vector<LockedEngine> BacktestManagerImpl::lockAllEngines() {
    std::vector<std::pair<long long, std::string>> registered;
    names.getEntries(registered);
    std::vector<LockedEngine> locked;
    for (const auto& entry : registered) {
        RegisteredEngineSP engine;
        // The ids come from `names`, a separate container, so one may already be gone from
        // `engines`.
        if (!engines.find(entry.first, engine)) continue;
        Mutex& mutex = engine->engine->mutex;
        if (!mutex.tryLock()) throw RuntimeException(ENGINE_BUSY);  // the locks taken so far go with `locked`
        // A dropped engine is passed over here, where lockBacktestEngine throws.
        if (engine->dropped.load(std::memory_order_acquire)) {
            mutex.unlock();
            continue;
        }
        locked.push_back(LockedEngine(std::move(engine)));
    }
    return locked;
}

// The id stored in the handle is what lockBacktestEngine later reads back with getLong().
ConstantSP BacktestManagerImpl::makeHandle(long long id, const std::string& name, Heap* heap) {
    return Util::createResource(id, name, makeCloseProcedure(), heap);
}

// Locks no engine, so busy ones are listed too. The dictionary is keyed by name: were ids 7 and 9
// both named "a", only the later entry would remain.
ConstantSP BacktestManagerImpl::getBacktestEngineList(Heap* heap) {
    DictionarySP list = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
    ConstantSP closeProcedure = makeCloseProcedure();
    std::vector<std::pair<long long, std::string>> entries;
    names.getEntries(entries);
    for (const auto& [id, name] : entries) list->set(name, Util::createResource(id, name, closeProcedure, heap));
    return list;
}

}  // namespace BacktestPlugin
}  // namespace hcx
