#include "TransactionLog.h"

#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "hcx/Mutex.h"

namespace hcx {
namespace oltp {

// Locks are taken in one order: a table's lock, then the store's log registry, then a log, then
// the store's entries. No log is held while a table's lock is awaited.

TransactionLog::TransactionLog(StoreSP store, bool readOnly, long long owner)
    : store_(std::move(store)), readOnly_(readOnly), owner_(owner) {
    store_->attach(this);
}

TransactionLog::~TransactionLog() { store_->detach(this); }

TransactionLog::Before TransactionLog::Before::of(const KeyedTableSP& table) {
    table->trackWrites();
    return Before{table, table->copyColumns()};
}

std::vector<TransactionLog::Before> TransactionLog::copyTables() const {
    std::vector<Before> copies;
    for (const Store::Entry& entry : store_->entries()) copies.push_back(Before::of(entry.table));
    return copies;
}

void TransactionLog::begin() {
    bool running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) throw RuntimeException("A transaction is already active on this connection.");
        running = depth_ > 0 && !readOnly_;
    }
    // A script already running (the begin came from inside it) is logged from here on; its
    // session's scripts run on this thread only, so the tables don't change while they are copied.
    std::vector<Before> copies = running ? copyTables() : std::vector<Before>();
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) throw RuntimeException("A transaction is already active on this connection.");
    active_ = true;
    conflictTable_.clear();
    steps_.clear();
    before_.swap(copies);
}

bool TransactionLog::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void TransactionLog::commit() {
    std::string conflict;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to commit.");
        conflict = conflictTable_;
        if (conflict.empty()) {
            // The staged tables are published with the rows: readers see all of it or none.
            for (const Step& step : steps_) {
                if (step.kind == Step::CREATED) store_->publishCreated(step.entry.table.get());
                if (step.kind == Step::DROPPED) store_->eraseDropped(step.entry.table.get());
            }
            active_ = false;
            steps_.clear();
            before_.clear();
            return;
        }
    }
    rollback();
    throw RuntimeException("Write conflict on table " + conflict +
                           " with another open transaction: the transaction is rolled back.");
}

void TransactionLog::rollback() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to roll back.");
        rollingBack_ = true;
    }
    // No script of the store runs while its writes are taken back. Each step leaves the log when
    // it has left the table (under the table's lock), so readers never see it in only one of them.
    std::lock_guard<std::recursive_mutex> running(*store_->executionLock());
    struct Closing {
        TransactionLog& log;
        ~Closing() {
            std::lock_guard<std::mutex> lock(log.mutex_);
            log.active_ = log.rollingBack_ = false;
            log.conflictTable_.clear();
            log.steps_.clear();
            log.before_.clear();
        }
    } closing{*this};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before_.clear();
    }
    for (;;) {
        Step step{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (steps_.empty()) return;
            step = steps_.back();
        }
        LockGuard<Mutex> table(step.kind == Step::ROWS ? step.entry.table->getLock() : nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        switch (step.kind) {
            case Step::ROWS: step.entry.table->undo(*step.rows); break;
            case Step::CREATED: store_->discardCreated(step.entry.table.get()); break;
            case Step::DROPPED: store_->keepDropped(step.entry.table.get()); break;
        }
        steps_.pop_back();
    }
}

void TransactionLog::uncommittedOn(const KeyedTable& table, std::vector<Uncommitted>& out) const {
    if (!active_ || readOnly_) return;
    for (const Step& step : steps_) {
        if (step.kind == Step::ROWS && step.entry.table.get() == &table) out.push_back(Uncommitted{step.order, step.rows, {}});
    }
    for (const Before& before : before_) {
        // The running script's work comes after every logged step.
        if (before.table.get() == &table) out.push_back(Uncommitted{~0ULL, nullptr, before.columns});
    }
}

void TransactionLog::tablesInOpenWork(std::vector<KeyedTableSP>& out) const {
    if (!active_ || readOnly_) return;
    for (const Step& step : steps_) {
        bool listed = false;
        for (const KeyedTableSP& table : out) listed = listed || table.get() == step.entry.table.get();
        if (!listed) out.push_back(step.entry.table);
    }
}

const char* TransactionLog::openWorkOn(const KeyedTable& table, const std::unordered_set<std::string>* keys) const {
    if (!active_ || readOnly_) return nullptr;
    for (const Step& step : steps_) {
        if (step.entry.table.get() != &table) continue;
        if (step.kind == Step::CREATED) return "created the table";
        if (step.kind == Step::DROPPED) return "dropped the table";
        if (keys == nullptr) return "changed rows of the table";
        for (const auto* stepKeys : {&step.rows->addedKeys, &step.rows->savedKeys}) {
            for (const std::string& key : *stepKeys) {
                if (keys->count(key) != 0) return "changed the same rows";
            }
        }
    }
    return nullptr;
}

void TransactionLog::tableCreated(const Store::Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::CREATED, nullptr, store_->nextStep()});
}

void TransactionLog::tableDropped(const Store::Entry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) steps_.push_back(Step{entry, Step::DROPPED, nullptr, store_->nextStep()});
}

void TransactionLog::started() {
    bool inTransaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (depth_++ > 0 || readOnly_) return;
        inTransaction = active_;
    }
    // Called under the execution lock: no other script of the store changes the tables meanwhile.
    // Outside a transaction a script can meet a conflict only while other open transactions work on
    // tables; a script refused then is taken back whole, so every table is copied.
    std::vector<Before> copies;
    try {
        if (inTransaction || !store_->tablesInOpenWork(owner_).empty()) copies = copyTables();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        --depth_;
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    before_.swap(copies);
}

void TransactionLog::finished(bool succeeded) {
    std::vector<Before> before;
    bool inTransaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--depth_ > 0) return;
        inTransaction = active_ && !rollingBack_;
        before = before_;
    }
    if (!before.empty()) settle(before, succeeded, inTransaction);
    std::lock_guard<std::mutex> lock(mutex_);
    before_.clear();
}

void TransactionLog::settle(const std::vector<Before>& before, bool succeeded, bool inTransaction) {
    // First what the script did to each table and whether another open transaction holds any of
    // it; no script of the store runs meanwhile, so it holds until the changes are settled.
    // Outside a transaction, a table no other open transaction works on can't meet a conflict: what
    // the script did to it is worked out only when the script is taken back.
    std::vector<std::shared_ptr<const KeyedTable::Changes>> changes(before.size());
    std::string conflictTable;
    const char* conflict = nullptr;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const KeyedTableSP& table = before[i].table;
        LockGuard<Mutex> tableLock(table->getLock());
        // Rows written count as changed whatever the values: rewritten alike, or found gone.
        std::unordered_set<std::string> keys = table->takeWrites();
        if (!inTransaction && store_->conflictOf(owner_, *table, nullptr) == nullptr) continue;
        changes[i] = std::make_shared<const KeyedTable::Changes>(table->changesSince(before[i].columns));
        const KeyedTable::Changes& changed = *changes[i];
        if ((changed.empty() && keys.empty()) || conflict != nullptr) continue;
        keys.insert(changed.addedKeys.begin(), changed.addedKeys.end());
        keys.insert(changed.savedKeys.begin(), changed.savedKeys.end());
        conflict = store_->conflictOf(owner_, *table, &keys);
        if (conflict != nullptr) conflictTable = table->getName();
    }
    const bool takeBack = conflict != nullptr || (!succeeded && inTransaction);
    // Table by table, the script's work moves from the copy taken at its start to a step (or
    // leaves the table), under the table's lock: readers see it in one place at every moment.
    for (std::size_t i = 0; i < before.size(); ++i) {
        const KeyedTableSP& table = before[i].table;
        LockGuard<Mutex> tableLock(table->getLock());
        std::lock_guard<std::mutex> lock(mutex_);
        if (takeBack) {
            table->undo(changes[i] ? *changes[i] : table->changesSince(before[i].columns));
        } else if (changes[i] && !changes[i]->empty() && inTransaction && active_ && !rollingBack_) {
            steps_.push_back(Step{Store::Entry{table->getName(), table}, Step::ROWS, changes[i], store_->nextStep()});
        }
        for (auto it = before_.begin(); it != before_.end(); ++it) {
            if (it->table.get() == table.get()) {
                before_.erase(it);
                break;
            }
        }
    }
    if (conflict == nullptr) return;
    std::string message = "Write conflict on table " + conflictTable + ": another open transaction " + conflict +
                          "; what this script changed is taken back";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inTransaction && active_) {
            if (conflictTable_.empty()) conflictTable_ = conflictTable;
            message += " and the transaction can only roll back";
        }
    }
    if (succeeded) throw RuntimeException(message + ".");
}

}  // namespace oltp
}  // namespace hcx
