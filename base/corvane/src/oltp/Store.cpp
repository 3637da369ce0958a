/*
 * Maps each database path to one store for the whole process, and keeps a store's named tables
 * together with the transaction logs working on it. A staged creation or drop marks the table's
 * entry with its session, and a later call settles the mark or takes the entry out. Committed rows
 * are read by copying a table and laying the journals of other sessions over the copy, and
 * conflicts are looked for in the same logs. Where these locks nest, the table's lock comes first,
 * then the log list's, then a log's own.
 */
#include "Store.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "StoreFiles.h"
#include "TransactionLog.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/TextUtil.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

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

// One directory written two ways (db/, db//, ./db, a/../db, relative or absolute, through a
// symbolic link) is one store.
std::string storeKey(const std::string& path) {
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    std::filesystem::path resolved = failed ? absolute : std::filesystem::weakly_canonical(absolute, failed);
    // If either step above failed, the path is normalized as written, with its links unresolved.
    // Normalizing keeps a trailing slash, so "db/" becomes "db" only in the loop below, which
    // leaves the root "/" whole.
    std::string key = (failed ? std::filesystem::path(path) : resolved).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

Store::Store() = default;
Store::~Store() = default;

StoreSP Store::open(const std::string& path, const DBOption& option) {
    Registry& reg = registry();
    // Held through the whole open, so two connections opening one new path at the same time cannot
    // each make a store.
    std::lock_guard<std::mutex> lock(reg.mutex);
    const std::string key = storeKey(path);
    const bool onDisk = option.enableWAL || option.enableCheckpoint;
    auto found = reg.stores.find(key);
    if (found == reg.stores.end()) {
        StoreSP store(new Store());
        // Made before the store is registered: if opening the files throws, the path stays free
        // for another try.
        if (onDisk) store->files_.reset(new StoreFiles(*store, key, option, path));
        reg.stores.emplace(key, store);
        return store;
    }
    StoreSP store = found->second;
    if (store->files_ && !option.readOnly) store->files_->openForWriting(option, path);
    return store;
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
        // A table this session has staged for dropping does not block its name. Dropping t and
        // creating t in one transaction leaves two entries named t until the old one is erased,
        // which is why the calls that settle a mark go by table and not by name.
        if (entry.name != name || entry.droppedBy == session) continue;
        if (entry.createdBy != NO_OWNER && entry.createdBy != session) {
            throw RuntimeException("The table [" + Util::nulShown(name) + "] is being created by another open transaction.");
        }
        throw RuntimeException("The table [" + Util::nulShown(name) + "] already exists.");
    }
    entries_.push_back(Entry{name, table, staged ? session : NO_OWNER, NO_OWNER});
}

Store::Entry Store::remove(const std::string& name, long long session, bool staged) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name != name || !it->seenBy(session)) continue;
        if (it->droppedBy != NO_OWNER) {
            throw RuntimeException("The table [" + Util::nulShown(name) + "] is being dropped by another open transaction.");
        }
        // Copied before the entry is marked or erased, so the caller gets it with no dropping
        // session set and holds the table itself.
        Entry removed = *it;
        if (staged) {
            it->droppedBy = session;
        } else {
            entries_.erase(it);
        }
        return removed;
    }
    throw RuntimeException("The table [" + Util::nulShown(name) + "] does not exist.");
}

void Store::publishCreated(const KeyedTable* table) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.table.get() == table) entry.createdBy = NO_OWNER;
    }
}

void Store::eraseDropped(const KeyedTable* table) {
    // Locals go in reverse order, so the mutex is released first and a table losing its last
    // reference here is not destroyed under it.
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

// Does not look at the drop mark: a table both created and dropped by the transaction goes as
// well.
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

// A staged drop leaves the entry in the list, so clearing the mark is enough to undo it.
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

// Takes no session: staged creations and drops are returned too, with their marks.
std::vector<Store::Entry> Store::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

// The list holds plain pointers and owns no log, so a log must be detached before it is destroyed.
void Store::attach(TransactionLog* log) {
    std::lock_guard<std::mutex> lock(logsMutex_);
    logs_.push_back(log);
}

void Store::detach(TransactionLog* log) {
    std::lock_guard<std::mutex> lock(logsMutex_);
    logs_.erase(std::remove(logs_.begin(), logs_.end(), log), logs_.end());
}

TransactionLog* Store::logOf(long long session) const {
    std::lock_guard<std::mutex> registry(logsMutex_);
    for (TransactionLog* log : logs_) {
        if (log->owner() == session) return log;
    }
    return nullptr;
}

// The result carries the locks along with the journals. While it lives no log can be attached or
// detached, and the logs whose journals it lists stay held, so the caller should let it go soon.
Store::OtherWork Store::otherWorkOn(const KeyedTable& table, long long reader) const {
    OtherWork work;
    work.registry = std::unique_lock<std::mutex>(logsMutex_);
    for (TransactionLog* log : logs_) {
        if (log->owner() == reader) continue;
        std::unique_lock<std::mutex> held = log->holdForReaders();
        std::size_t before = work.journals.size();
        log->journalsOn(table, work.journals);
        // A log that added no journal is let go at the end of its turn.
        if (work.journals.size() != before) work.held.push_back(std::move(held));
    }
    return work;
}

std::vector<ConstantSP> Store::committedColumns(const KeyedTable& table, long long reader) const {
    // Held until the return, so the copied rows, the table's index and the journals laid over them
    // all belong to the same moment.
    LockGuard<Mutex> tableLock(table.getLock());
    std::vector<ConstantSP> columns = table.copyColumns();
    OtherWork others = otherWorkOn(table, reader);
    if (others.journals.empty()) return columns;
    std::vector<char> gone(static_cast<std::size_t>(table.size()), 0);
    for (const auto& [journal, except] : others.journals) table.restoreOn(columns, *journal, gone, except);
    if (std::find(gone.begin(), gone.end(), 1) == gone.end()) return columns;
    std::vector<INDEX> keep;
    const INDEX rows = columns.empty() ? 0 : columns[0]->size();
    for (INDEX i = 0; i < rows; ++i) {
        // Restored rows may be appended past the end of `gone`, and those are kept. With `gone` 0,
        // 1, 0 and columns grown to 4 rows, `keep` becomes 0, 2, 3.
        if (static_cast<std::size_t>(i) >= gone.size() || !gone[static_cast<std::size_t>(i)]) keep.push_back(i);
    }
    VectorSP kept(Util::createIndexVector(0, 0));
    if (!keep.empty()) kept->appendIndex(keep.data(), static_cast<int>(keep.size()));
    for (ConstantSP& column : columns) column = column->get(kept);
    return columns;
}

// Stops at the first log of another session that reports open work; null means that none did. The
// session's own log is passed over, so its earlier changes do not conflict with its next ones.
const char* Store::conflictOf(long long session, const KeyedTable& table, const std::vector<std::string>* keys) const {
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
