#include "Store.h"

#include <algorithm>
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

std::pair<Store::Entry, std::size_t> Store::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name == name) {
            std::pair<Entry, std::size_t> removed(*it, static_cast<std::size_t>(it - entries_.begin()));
            entries_.erase(it);
            return removed;
        }
    }
    throw RuntimeException("The table [" + name + "] does not exist.");
}

void Store::removeIfPresent(const Entry& entry) {
    KeyedTableSP removed;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name == entry.name && it->table.get() == entry.table.get()) {
            removed = it->table;
            entries_.erase(it);
            return;
        }
    }
}

void Store::restore(const Entry& entry, std::size_t position) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& present : entries_) {
        if (present.name == entry.name) return;
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(position, entries_.size())), entry);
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

}  // namespace oltp
}  // namespace hcx
