#include "Store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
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

// One directory written two ways (db/, db//, ./db, a/../db, relative or absolute) is one store;
// symbolic links are not followed.
std::string storeKey(const std::string& path) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    std::string key = (failed ? std::filesystem::path(path) : absolute).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

StoreSP Store::open(const std::string& path) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    StoreSP& slot = reg.stores[storeKey(path)];
    if (slot.isNull()) slot = StoreSP(new Store());
    return slot;
}

KeyedTableSP Store::find(const std::string& name, long long session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.name == name && entry.seenBy(session)) return entry.table;
    }
    return KeyedTableSP();
}

void Store::add(const std::string& name, const KeyedTableSP& table, long long session, bool staged) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.name != name || entry.droppedBy == session) continue;
        if (entry.createdBy != NO_OWNER && entry.createdBy != session) {
            throw RuntimeException("The table [" + name + "] is being created by another open transaction.");
        }
        throw RuntimeException("The table [" + name + "] already exists.");
    }
    entries_.push_back(Entry{name, table, staged ? session : NO_OWNER, NO_OWNER});
}

Store::Entry Store::remove(const std::string& name, long long session, bool staged) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name != name || !it->seenBy(session)) continue;
        if (it->droppedBy != NO_OWNER) {
            throw RuntimeException("The table [" + name + "] is being dropped by another open transaction.");
        }
        Entry removed = *it;
        if (staged) {
            it->droppedBy = session;
        } else {
            entries_.erase(it);
        }
        return removed;
    }
    throw RuntimeException("The table [" + name + "] does not exist.");
}

void Store::publishCreated(const KeyedTable* table) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.table.get() == table) entry.createdBy = NO_OWNER;
    }
}

void Store::eraseDropped(const KeyedTable* table) {
    KeyedTableSP erased;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->table.get() == table && it->droppedBy != NO_OWNER) {
            erased = it->table;
            entries_.erase(it);
            return;
        }
    }
}

void Store::discardCreated(const KeyedTable* table) {
    KeyedTableSP discarded;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->table.get() == table) {
            discarded = it->table;
            entries_.erase(it);
            return;
        }
    }
}

void Store::keepDropped(const KeyedTable* table) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.table.get() == table) entry.droppedBy = NO_OWNER;
    }
}

std::vector<std::string> Store::names(long long session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        if (entry.seenBy(session)) result.push_back(entry.name);
    }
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

std::vector<KeyedTableSP> Store::tablesInOpenWork(long long session) const {
    std::vector<KeyedTableSP> tables;
    std::lock_guard<std::mutex> registry(logsMutex_);
    for (TransactionLog* log : logs_) {
        if (log->owner() == session) continue;
        std::unique_lock<std::mutex> held = log->holdForReaders();
        log->tablesInOpenWork(tables);
    }
    return tables;
}

const char* Store::conflictOf(long long session, const KeyedTable& table,
                              const std::unordered_set<std::string>* keys) const {
    std::lock_guard<std::mutex> registry(logsMutex_);
    for (TransactionLog* log : logs_) {
        if (log->owner() == session) continue;
        std::unique_lock<std::mutex> held = log->holdForReaders();
        if (const char* what = log->openWorkOn(table, keys)) return what;
    }
    return nullptr;
}

}  // namespace oltp
}  // namespace hcx
