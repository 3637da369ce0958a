#include "hcx/SharedObjects.h"

#include "hcx/TableSnapshot.h"

#include <mutex>
#include <unordered_map>

namespace hcx {

namespace {
struct SharedTable {
    std::mutex mutex;
    std::unordered_map<std::string, ConstantSP> objects;
};

// Never destroyed: finalizeRuntime may empty it from an exit handler.
SharedTable& table() {
    static SharedTable* instance = new SharedTable();
    return *instance;
}
}  // namespace

void SharedObjects::share(const std::string& name, const ConstantSP& object) {
    if (name.empty()) throw IllegalArgumentException("share", "A shared name can't be empty.");
    if (object.isNull()) throw IllegalArgumentException("share", "Can't share a null object as [" + name + "].");
    // This thread's running statement finds the name afresh (outside the lock: what it kept may be freed).
    forgetStatementSharedName(name);
    SharedTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.objects.emplace(name, object).second) {
        throw RuntimeException("The shared object [" + name + "] already exists.");
    }
}

bool SharedObjects::unshare(const std::string& name) {
    forgetStatementSharedName(name);
    ConstantSP removed;  // released after the lock: a table's destructor may reach other registries
    SharedTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto it = shared.objects.find(name);
    if (it == shared.objects.end()) return false;
    removed = std::move(it->second);
    shared.objects.erase(it);
    return true;
}

ConstantSP SharedObjects::find(const std::string& name) {
    SharedTable& shared = table();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto it = shared.objects.find(name);
    return it == shared.objects.end() ? ConstantSP() : it->second;
}

void SharedObjects::clear() {
    std::unordered_map<std::string, ConstantSP> removed;
    SharedTable& shared = table();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        removed.swap(shared.objects);
    }
}

}  // namespace hcx
