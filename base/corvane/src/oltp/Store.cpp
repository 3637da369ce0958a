#include "Store.h"

#include <unordered_map>

#include "hcx/Exceptions.h"

namespace hcx {
namespace oltp {

const char* const SessionLink::KEY = "oltp";

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, StoreSP> stores;
};

// Never destroyed: a database path names its store for the life of the process.
Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

}  // namespace

StoreSP Store::open(const std::string& path) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    StoreSP& slot = reg.stores[path];
    if (slot.isNull()) slot = StoreSP(new Store());
    return slot;
}

KeyedTableSP Store::find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.name == name) return entry.table;
    }
    return KeyedTableSP();
}

void Store::add(const std::string& name, const KeyedTableSP& table) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.name == name) throw RuntimeException("The table [" + name + "] already exists.");
    }
    entries_.push_back(Entry{name, table});
}

void Store::remove(const std::string& name) {
    KeyedTableSP removed;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name == name) {
            removed = it->table;
            entries_.erase(it);
            return;
        }
    }
    throw RuntimeException("The table [" + name + "] does not exist.");
}

std::vector<std::string> Store::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_) result.push_back(entry.name);
    return result;
}

std::vector<Store::Entry> Store::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void Store::replaceEntries(std::vector<Entry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.swap(entries);
}

}  // namespace oltp
}  // namespace hcx
