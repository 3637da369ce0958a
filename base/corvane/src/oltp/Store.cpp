#include "Store.h"

#include <algorithm>
#include <unordered_map>

#include "TransactionLog.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"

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

void Store::attach(TransactionLog* log) {
    std::lock_guard<std::mutex> lock(logsMutex_);
    logs_.push_back(log);
}

void Store::detach(TransactionLog* log) {
    std::lock_guard<std::mutex> lock(logsMutex_);
    logs_.erase(std::remove(logs_.begin(), logs_.end(), log), logs_.end());
}

std::vector<ConstantSP> Store::committedColumns(const KeyedTable& table, long long reader) const {
    std::vector<ConstantSP> columns;
    std::vector<TransactionLog::Uncommitted> pending;
    {
        // The copy and the logs are read at one moment: no log adds or takes back a step meanwhile.
        LockGuard<Mutex> tableLock(table.getLock());
        std::lock_guard<std::mutex> registry(logsMutex_);
        std::vector<std::unique_lock<std::mutex>> held;
        for (TransactionLog* log : logs_) {
            if (log->owner() != reader) held.push_back(log->holdForReaders());
        }
        columns = table.copyColumns();
        for (TransactionLog* log : logs_) {
            if (log->owner() != reader) log->uncommittedOn(table, pending);
        }
    }
    for (TransactionLog::Uncommitted& work : pending) {
        if (!work.changes) work.changes = std::make_shared<const KeyedTable::Changes>(table.changesBetween(work.before, columns));
    }
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.order > b.order; });
    for (const TransactionLog::Uncommitted& work : pending) table.undoOn(columns, *work.changes);
    return columns;
}

}  // namespace oltp
}  // namespace hcx
