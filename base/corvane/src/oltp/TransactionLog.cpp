/*
 * Records the earlier state of rows a session is about to change, in a script layer and, inside a
 * transaction, also in a transaction layer, and later uses those journals to undo the work or to
 * commit it. Tables call journal or journalAbsent before a change; started and finished bracket a
 * script and decide whether its layer is taken back, trimmed or committed. commit and rollback
 * settle the transaction layer together with the logged table steps. Both ways of committing pass
 * through persist, whose publish callback drops the journals once the record is written. mutex_ is
 * not recursive, so methods release it before calling others that lock it.
 */
#include "TransactionLog.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "StoreFiles.h"
#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "hcx/Mutex.h"

namespace hcx {
namespace oltp {

// Locks are taken in one order: a table's lock, then the store's log registry, then a log, then
// the store's entries. No log is held while a table's lock is awaited.

RowJournal* TransactionLog::Layer::find(const KeyedTable* table) const {
    for (const auto& [held, journal] : tables) {
        if (held.get() == table) return journal.get();
    }
    return nullptr;
}

// The journal sits behind a unique_ptr, so the returned reference stays valid when the vector
// grows; it ends when the table's entry leaves the layer.
RowJournal& TransactionLog::Layer::of(KeyedTable& table) {
    if (RowJournal* journal = find(&table)) return *journal;
    tables.emplace_back(KeyedTableSP(&table), std::make_unique<RowJournal>());
    return *tables.back().second;
}

TransactionLog::TransactionLog(StoreSP store, bool readOnly, long long owner, std::string path)
    : store_(std::move(store)), readOnly_(readOnly), owner_(owner), path_(std::move(path)) {
    // Attaching comes last, when every member is initialised, because other sessions may reach the
    // log through the store from here on; the destructor detaches before the members go.
    store_->attach(this);
}

TransactionLog::~TransactionLog() { store_->detach(this); }

void TransactionLog::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) throw RuntimeException("A transaction is already active on this connection.");
    active_ = true;
    conflictTable_.clear();
    steps_.clear();
    transaction_.tables.clear();
}

bool TransactionLog::active() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

void TransactionLog::checkConflict(const KeyedTable& table, const std::vector<std::string>& keys) {
    // The store is asked before mutex_ is taken, since the lock order puts the store's registry
    // ahead of a log.
    const char* what = store_->conflictOf(owner_, table, &keys);
    if (what == nullptr) return;
    std::string message = "Write conflict on table " + table.getName() + ": another open transaction " + what +
                          "; what this script changed is taken back";
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_ && !rollingBack_) {
        // Only the first conflict's table is kept. Once set, it makes commit roll back, even when
        // the script caught the exception.
        if (conflictTable_.empty()) conflictTable_ = table.getName();
        message += " and the transaction can only roll back";
    }
    message += ".";
    // The exact text thrown is kept, as finished searches for it in the script's later failure.
    if (scriptConflict_.empty()) scriptConflict_ = message;
    throw RuntimeException(message);
}

void TransactionLog::journal(KeyedTable& table, const std::vector<std::string>& keys, const std::vector<ConstantSP>& columns,
                             const std::vector<INDEX>& rows) {
    checkConflict(table, keys);
    std::lock_guard<std::mutex> lock(mutex_);
    RowJournal* txn = active_ && !rollingBack_ ? &transaction_.of(table) : nullptr;
    std::vector<char> fresh(keys.size(), 0);
    // A key is fresh when this script is the first to give it to the transaction. If the
    // transaction already holds k1 and the script changes k1 and k2, fresh is {0, 1}: a failed
    // script then removes k2 from the transaction's journal and leaves k1. This must run before
    // the transaction saves the keys, or none would look fresh. Outside a transaction the flags
    // stay 0.
    for (std::size_t i = 0; txn != nullptr && i < keys.size(); ++i) fresh[i] = txn->find(keys[i]) == nullptr;
    script_.of(table).saveRows(keys, columns, rows, &fresh);
    if (txn != nullptr) txn->saveRows(keys, columns, rows);
}

// Works as journal does, but there is no earlier row to save: the journals note that the key had
// none. The fresh flags are again worked out before the transaction's journal takes the keys.
void TransactionLog::journalAbsent(KeyedTable& table, const std::vector<std::string>& keys) {
    checkConflict(table, keys);
    std::lock_guard<std::mutex> lock(mutex_);
    RowJournal* txn = active_ && !rollingBack_ ? &transaction_.of(table) : nullptr;
    std::vector<char> fresh(keys.size(), 0);
    for (std::size_t i = 0; txn != nullptr && i < keys.size(); ++i) fresh[i] = txn->find(keys[i]) == nullptr;
    script_.of(table).saveAbsent(keys, &fresh);
    if (txn != nullptr) txn->saveAbsent(keys);
}

// Copies the table pointers so that callers can lock each table without holding mutex_, as the
// lock order demands. The layer may change in between, so they look the journal up again under
// both locks.
std::vector<KeyedTableSP> TransactionLog::tablesOf(const Layer& layer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KeyedTableSP> tables;
    for (const auto& held : layer.tables) tables.push_back(held.first);
    return tables;
}

void TransactionLog::takeBack(Layer& layer) {
    // Table by table, the rows return and the journal goes at one moment for readers.
    for (const KeyedTableSP& table : tablesOf(layer)) {
        LockGuard<Mutex> tableLock(table->getLock());
        std::lock_guard<std::mutex> lock(mutex_);
        RowJournal* journal = layer.find(table.get());
        if (journal == nullptr) continue;
        table->restore(*journal);
        // The keys a script first gave the transaction are no longer the transaction's.
        RowJournal* txn = &layer == &script_ ? transaction_.find(table.get()) : nullptr;
        if (txn != nullptr) {
            for (const auto& [key, entry] : journal->entries()) {
                // Without this, the transaction would go on owning a key whose only change was
                // undone, and other sessions would meet conflicts on it.
                if (entry.fresh) txn->erase(key);
            }
        }
        auto& held = layer.tables;
        // Comes last because it destroys the journal that the steps above still read. The loop's
        // own copy of the pointer keeps the table usable until its lock is released.
        held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& t) { return t.first.get() == table.get(); }),
                   held.end());
    }
}

void TransactionLog::releaseUnchanged() {
    for (const KeyedTableSP& table : tablesOf(script_)) {
        LockGuard<Mutex> tableLock(table->getLock());
        std::lock_guard<std::mutex> lock(mutex_);
        RowJournal* journal = script_.find(table.get());
        RowJournal* txn = transaction_.find(table.get());
        if (journal == nullptr || txn == nullptr) continue;
        for (const auto& [key, entry] : journal->entries()) {
            // Only fresh keys may leave. Say an earlier script of the transaction changed a row
            // from 1 to 2 and this one writes 2 again: the row is as this script found it, yet a
            // rollback must still bring back 1, so the entry stays.
            if (entry.fresh && table->holdsAsSaved(key, *journal, entry)) txn->erase(key);
        }
    }
}

// The caller must not hold mutex_, and the layer must keep its journals until publish runs, as
// pointers to them are used after the mutex is released. When this throws because the record can't
// be written, publish has not run and the caller undoes the work.
void TransactionLog::persist(const Layer& layer, const std::vector<Step>& steps, const std::function<void()>& publish) {
    StoreFiles* files = store_->files();
    if (files == nullptr) {
        publish();
        return;
    }
    StoreFiles::Commit commit;
    for (const Step& step : steps) commit.steps.emplace_back(step.kind == Step::CREATED, step.entry.table);
    std::vector<std::pair<KeyedTableSP, const RowJournal*>> changed;
    {
        // The journals are gathered first and the mutex released, so that no table's lock is
        // awaited below while the log is held.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [table, journal] : layer.tables) {
            if (!journal->empty()) changed.emplace_back(table, journal.get());
        }
    }
    for (const auto& [table, journal] : changed) {
        // A table the transaction dropped needs no rows.
        bool dropped = false;
        for (const Step& step : steps) dropped = dropped || (step.kind == Step::DROPPED && step.entry.table.get() == table.get());
        if (dropped) continue;
        LockGuard<Mutex> tableLock(table->getLock());
        std::lock_guard<std::mutex> lock(mutex_);
        commit.rows.push_back(StoreFiles::describeChanges(*table, *journal));
    }
    if (commit.empty()) {
        // Nothing needs writing, but publish still has to run: it ends the transaction or clears
        // the script's journals.
        publish();
        return;
    }
    files->append(commit, publish, owner_);
}

void TransactionLog::started() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the outermost script clears the conflict, so a nested call doesn't wipe one its caller
    // has already met.
    if (depth_++ == 0) scriptConflict_.clear();
}

void TransactionLog::finished(bool succeeded) {
    std::string conflict;
    bool inTransaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nested scripts share one layer, which is settled when the outermost one ends: with depth
        // 2, the inner call leaves 1 and returns here.
        if (--depth_ > 0) return;
        conflict = scriptConflict_;
        inTransaction = active_ && !rollingBack_;
    }
    try {
        // A conflict undoes the script even if it caught the exception and succeeded. Without a
        // conflict, failure undoes it only inside a transaction; outside one, the last branch
        // commits what ran before the failure.
        if (!conflict.empty() || (!succeeded && inTransaction)) {
            takeBack(script_);
        } else if (inTransaction) {
            releaseUnchanged();
        } else {
            // Outside a transaction each statement is kept as it runs: the script commits here,
            // or, when its record can't be written, changes nothing.
            try {
                persist(script_, {}, [this] {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Once the journals are gone, readers no longer get the earlier rows put back
                    // and see the new ones as committed.
                    script_.tables.clear();
                });
            } catch (...) {
                takeBack(script_);
                throw;
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.tables.clear();
        scriptConflict_.clear();
        // When the script failed after a conflict, an error from settling it is dropped here, so
        // that the conflict is what gets reported below.
        if (succeeded || conflict.empty()) throw;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a successful script in a transaction the layer is still filled; the transaction's
        // journal holds what a rollback needs.
        script_.tables.clear();
        scriptConflict_.clear();
    }
    if (conflict.empty()) return;
    if (succeeded) throw RuntimeException(conflict);
    // The script failed later than at its conflict (a caller caught that one): the conflict is
    // what happened to the script, so it is what the caller learns.
    std::exception_ptr failure = std::current_exception();
    // current_exception is null unless finished is called while an exception is being handled; the
    // conflict is then not thrown from here.
    if (!failure) return;
    std::string later;
    try {
        // Rethrown only to read its text; an exception not derived from std::exception leaves the
        // text empty.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        later = e.what();
    } catch (...) {
    }
    // The conflict itself, with the place of the statement: reported as the conflict it is.
    if (later.find(conflict) != std::string::npos) throw RuntimeException(conflict);
    throw RuntimeException(conflict + (later.empty() ? "" : " The script then failed: " + later));
}

void TransactionLog::commit() {
    std::vector<Step> steps;
    std::vector<KeyedTableSP> tables;
    std::string conflict;
    {
        // State is copied and the mutex released, because rollback and persistTransaction lock it
        // themselves.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to commit.");
        conflict = conflictTable_;
        steps = steps_;
        for (const auto& held : transaction_.tables) tables.push_back(held.first);
    }
    if (!conflict.empty()) {
        rollback();
        throw RuntimeException("Write conflict on table " + conflict +
                               " with another open transaction: the transaction is rolled back.");
    }
    // The changes reach the files before anyone else reads them as committed; then every table
    // of the transaction at once: readers see all of its rows and tables, or none. A commit that
    // can't be written is rolled back.
    try {
        persistTransaction(steps, tables);
    } catch (const std::exception& e) {
        const std::string failure = e.what();
        rollback();
        throw RuntimeException(failure + " The transaction is rolled back.");
    }
}

void TransactionLog::persistTransaction(const std::vector<Step>& steps, std::vector<KeyedTableSP>& tables) {
    persist(transaction_, steps, [&] {
        // Sorting by address gives commits that share tables one locking order, so two of them
        // can't each wait for a table the other holds.
        std::sort(tables.begin(), tables.end(), [](const KeyedTableSP& a, const KeyedTableSP& b) { return a.get() < b.get(); });
        std::vector<std::unique_ptr<LockGuard<Mutex>>> locks;
        for (const KeyedTableSP& table : tables) locks.emplace_back(new LockGuard<Mutex>(table->getLock()));
        std::lock_guard<std::mutex> lock(mutex_);
        // Steps run in the order they were logged, so a table created and then dropped in the
        // transaction is published and then erased, under locks that keep readers from seeing the
        // state between.
        for (const Step& step : steps_) {
            if (step.kind == Step::CREATED) store_->publishCreated(step.entry.table.get());
            if (step.kind == Step::DROPPED) store_->eraseDropped(step.entry.table.get());
        }
        active_ = false;
        steps_.clear();
        transaction_.tables.clear();
    });
}

// Setting rollingBack_ first refuses a second commit or rollback and stops new rows from joining
// the transaction's journal. active_ stays true meanwhile, so other sessions still meet conflicts
// on its rows and still read their earlier state.
void TransactionLog::rollback() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!active_ || rollingBack_) throw RuntimeException("There is no active transaction to roll back.");
        rollingBack_ = true;
    }
    // No script of the store runs while its writes are taken back.
    std::lock_guard<std::recursive_mutex> running(*store_->executionLock());
    // Resets the transaction on every way out, also when a step below throws. It is declared after
    // the execution lock, so the reset happens before that lock is released.
    struct Closing {
        TransactionLog& log;
        ~Closing() {
            std::lock_guard<std::mutex> lock(log.mutex_);
            log.active_ = log.rollingBack_ = false;
            log.conflictTable_.clear();
            log.steps_.clear();
            log.transaction_.tables.clear();
        }
    } closing{*this};
    // A rollback from inside a running script takes that script's rows back first.
    takeBack(script_);
    // The order matters: if the transaction changed a row from 1 to 2 and the running script made
    // it 3, the script's journal brings back 2 and this one 1. The other way round, the row would
    // end at 2.
    takeBack(transaction_);
    // Declared after closing, so it is released before the destructor of closing locks the same
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    // Steps are undone newest first: if one table was dropped and another then created, the new
    // one is discarded before the drop is taken back.
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        if (step->kind == Step::CREATED) store_->discardCreated(step->entry.table.get());
        else store_->keepDropped(step->entry.table.get());
    }
}

void TransactionLog::journalsOn(const KeyedTable& table, std::vector<std::pair<const RowJournal*, const RowJournal*>>& out) const {
    if (readOnly_) return;
    const RowJournal* txn = active_ ? transaction_.find(&table) : nullptr;
    if (txn != nullptr && !txn->empty()) out.emplace_back(txn, nullptr);
    const RowJournal* script = script_.find(&table);
    // The transaction's journal goes along because its saved state is older. With 1 committed, 2
    // from the transaction and 3 from the script, the script saved 2 but a reader needs the
    // transaction's 1.
    if (script != nullptr && !script->empty()) out.emplace_back(script, txn);
}

// Looks at the transaction layer alone, so rows changed by a script outside a transaction give no
// conflict here. A created or dropped table conflicts whatever the keys, and the first matching
// step chooses the text. The texts are literals and stay valid after the log is released.
const char* TransactionLog::openWorkOn(const KeyedTable& table, const std::vector<std::string>* keys) const {
    if (!active_ || readOnly_) return nullptr;
    for (const Step& step : steps_) {
        if (step.entry.table.get() != &table) continue;
        return step.kind == Step::CREATED ? "created the table" : "dropped the table";
    }
    const RowJournal* journal = transaction_.find(&table);
    if (journal == nullptr || journal->empty()) return nullptr;
    if (keys == nullptr) return "changed rows of the table";
    for (const std::string& key : *keys) {
        if (journal->find(key) != nullptr) return "changed the same rows";
    }
    return nullptr;
}

void TransactionLog::tableCreated(const Store::Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) {
            steps_.push_back(Step{entry, Step::CREATED});
            return;
        }
    }
    // Outside a transaction the creation is staged until its record is written.
    try {
        // The empty layer makes a commit of this step alone. The mutex is already released, as
        // persist may take the store's file path and must not run under it.
        persist(Layer(), {Step{entry, Step::CREATED}}, [&] { store_->publishCreated(entry.table.get()); });
    } catch (...) {
        store_->discardCreated(entry.table.get());
        throw;
    }
}

void TransactionLog::tableDropped(const Store::Entry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_) {
            steps_.push_back(Step{entry, Step::DROPPED});
            return;
        }
    }
    try {
        // The table is erased from the store only in publish, so a record that can't be written
        // leaves an entry for keepDropped to restore.
        persist(Layer(), {Step{entry, Step::DROPPED}}, [&] { store_->eraseDropped(entry.table.get()); });
    } catch (...) {
        store_->keepDropped(entry.table.get());
        throw;
    }
}

}  // namespace oltp
}  // namespace hcx
