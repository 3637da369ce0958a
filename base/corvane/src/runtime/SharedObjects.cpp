#include "hcx/SharedObjects.h"

#include "hcx/Mutex.h"
#include "hcx/Table.h"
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

namespace {

// A table no name leads to any more is no longer shared, and a read-only mark its share set goes
// with it: its owner writes it again. Under the table's lock, then the registry's, as `share` takes them.
void releaseShareMarks(Table& released) {
    LockGuard<Mutex> guard(released.getLock());
    SharedTable& shared = table();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (const auto& [name, object] : shared.objects)
            if (object.get() == &released) return;
    }
    released.setShared(false);
    if (released.getTableFlag() & Table::TBL_SHARED_READ_ONLY)
        released.setTableFlag(Table::TBL_READ_ONLY | Table::TBL_SHARED_READ_ONLY, false);
}

}  // namespace

bool SharedObjects::unshare(const std::string& name) {
    forgetStatementSharedName(name);
    ConstantSP removed;  // released after the lock: a table's destructor may reach other registries
    SharedTable& shared = table();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto it = shared.objects.find(name);
        if (it == shared.objects.end()) return false;
        removed = std::move(it->second);
        shared.objects.erase(it);
    }
    if (removed->isTable()) releaseShareMarks(static_cast<Table&>(*removed));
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
