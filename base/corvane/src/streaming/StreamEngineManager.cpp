/*
 * Keeps the process-wide list of stream engines, found by name, and finalizes engines as they
 * leave it. The list sits behind one mutex, held only while it is searched or changed. Removing or
 * clearing takes engines out under the lock and finalizes them after releasing it. A hook
 * registered during static initialization stops the engine clock and then clears the list.
 */
#include "hcx/StreamEngineManager.h"
#include "hcx/StreamEngineClock.h"

#include <mutex>

#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Logger.h"
#include "hcx/Utf8Text.h"

namespace hcx {

namespace {

struct Registry {
    mutable std::mutex mutex;
    // Registration order is the order of list() and of the statistics.
    std::vector<AbstractStreamEngineSP> engines;
};

// Never destroyed: engines may be removed from exit handlers and late static destructors.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

// Logs a std::exception instead of passing it on, so one failing engine doesn't keep clear() from
// finalizing those after it.
void finalizeLogged(const AbstractStreamEngineSP& engine) {
    try {
        engine->finalize();
    } catch (const std::exception& e) {
        log_inst.print<severity_type::error>("Finalizing stream engine ", engine->getEngineName(), " failed: ", e.what());
    }
}

void clearOnFinalize() {
    // No engine acts on the clock while the engines go.
    StreamEngineClock::stop();
    StreamEngineManager::instance().clear();
}

// The bool only gives the lambda a reason to run: initializing it registers the hook before
// anything here is called.
const bool hookRegistered = [] {
    HalcyraLib::addFinalizationHook("streamEngines", &clearOnFinalize);
    return true;
}();

}  // namespace

StreamEngineManager& StreamEngineManager::instance() {
    static StreamEngineManager* manager = new StreamEngineManager();
    return *manager;
}

AbstractStreamEngineSP StreamEngineManager::find(const std::string& name) const {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& engine : r.engines)
        if (engine->getEngineName() == name) return engine;
    return AbstractStreamEngineSP();
}

void StreamEngineManager::insert(const AbstractStreamEngineSP& engine) {
    if (!engine) throw RuntimeException("Can't register an empty stream engine.");
    // Every engine registers here, whichever built-in or door made it, before it is found by name.
    if (const std::string why = Util::notUtf8Name(engine->getEngineName()); !why.empty())
        throw RuntimeException("The stream engine name " + why);
    Registry& r = registry();
    // The search for a duplicate and the push share one lock, so two threads inserting the same
    // name can't both succeed. Inserting the same engine twice is refused too, by its own name.
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& existing : r.engines)
        if (existing->getEngineName() == engine->getEngineName())
            throw RuntimeException("A stream engine named " + engine->getEngineName() + " already exists.");
    r.engines.push_back(engine);
}

bool StreamEngineManager::remove(const std::string& name) {
    AbstractStreamEngineSP removed;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.engines.begin(); it != r.engines.end(); ++it) {
            if ((*it)->getEngineName() == name) {
                // This reference keeps the engine alive past the erase, for finalize() below.
                removed = *it;
                r.engines.erase(it);
                break;
            }
        }
    }
    if (!removed) return false;
    // The mutex isn't recursive, so finalize() runs unlocked and may use the manager itself. If it
    // throws, the caller gets the exception, with the engine already off the list.
    removed->finalize();
    return true;
}

std::vector<AbstractStreamEngineSP> StreamEngineManager::list() const {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A copy: later inserts and removals don't change it, and its engines stay alive while the
    // caller holds it, even once finalized.
    return r.engines;
}

void StreamEngineManager::clear() {
    std::vector<AbstractStreamEngineSP> engines;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Empties the registry in one step; an engine inserted after the swap stays registered and
        // isn't finalized by this call.
        engines.swap(r.engines);
    }
    for (const auto& engine : engines) finalizeLogged(engine);
}

}  // namespace hcx
