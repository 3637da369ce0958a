// A connection's transaction: what it changed, so that a rollback takes back exactly that.
//
// Every change of a row goes through its table, which first hands the row as it was to the log
// of the session running the script (the writer): the log keeps it in two journals per table, one
// for the running script and, inside a transaction, one for the transaction (only the first
// state of a key counts in each). So a script or a transaction costs what it touches. A script
// that fails inside a transaction, or meets a write conflict, is taken back from its journal; a
// rollback takes back the transaction's journal; a commit forgets it. An update that leaves a row
// as it was takes nothing: its key leaves the transaction's journal when the script ends. Tables
// created and dropped through the connection are logged as steps; the store keeps them staged
// until the commit.
//
// A row in an open transaction's journal belongs to it until it commits or rolls back: another
// connection's change of it fails at once as a write conflict, naming the table, and what that
// script changed, on every table, is taken back; inside a transaction, that transaction can only
// roll back (its commit is refused and rolls it back).
//
// Readers of other connections read the table with the journaled rows put back (see
// Store::committedColumns). A journal changes only under its table's lock and the log's mutex,
// which readers hold while they read, so a reader sees a change in the table and in the journal,
// or in neither.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "RowJournal.h"
#include "Store.h"

namespace hcx {
namespace oltp {

class StoreFiles;

class TransactionLog : public Session::ExecutionObserver {
public:
    // owner: the id of the session of the connection whose transactions it logs; path: the
    // database path as the connection gave it.
    TransactionLog(StoreSP store, bool readOnly, long long owner, std::string path);
    ~TransactionLog() override;

    // RuntimeException for a begin inside a transaction, or a commit or rollback outside one.
    void begin();
    bool active() const;
    // RuntimeException naming the table when the transaction met a write conflict: it is rolled
    // back then.
    void commit();
    void rollback();

    // Logged inside a transaction; committed at once outside one (the store holds the table
    // staged until then: it is published, or taken back when its record can't be written).
    void tableCreated(const Store::Entry& entry);
    void tableDropped(const Store::Entry& entry);

    void started() override;
    void finished(bool succeeded) override;

    long long owner() const { return owner_; }
    bool readOnly() const { return readOnly_; }
    const std::string& path() const { return path_; }

    // Under the table's lock, from the session running on this thread: the rows `rows` of
    // `columns` (keys `keys`) are about to change, or (journalAbsent) keys without a row are
    // about to get one. Throws the write conflict when another open transaction holds a key.
    void journal(KeyedTable& table, const std::vector<std::string>& keys, const std::vector<ConstantSP>& columns,
                 const std::vector<INDEX>& rows);
    void journalAbsent(KeyedTable& table, const std::vector<std::string>& keys);

    // Holding the log: no journal changes until the lock goes. The caller holds the lock of the
    // table it reads first.
    std::unique_lock<std::mutex> holdForReaders() const { return std::unique_lock<std::mutex>(mutex_); }
    // Under holdForReaders(): the journals of the open work on `table` (the transaction's, then the
    // running script's with the transaction's as the one it leaves keys to).
    void journalsOn(const KeyedTable& table, std::vector<std::pair<const RowJournal*, const RowJournal*>>& out) const;
    // Under holdForReaders(): what of the open transaction's work on `table` a change of the rows of
    // `keys` (null: the whole table) conflicts with, as a text; null for nothing.
    const char* openWorkOn(const KeyedTable& table, const std::vector<std::string>* keys) const;

private:
    struct Step {
        Store::Entry entry;
        enum Kind { CREATED, DROPPED } kind;
    };
    // Journals by table.
    struct Layer {
        std::vector<std::pair<KeyedTableSP, std::unique_ptr<RowJournal>>> tables;
        RowJournal* find(const KeyedTable* table) const;
        RowJournal& of(KeyedTable& table);
    };
    void checkConflict(const KeyedTable& table, const std::vector<std::string>& keys);
    std::vector<KeyedTableSP> tablesOf(const Layer& layer) const;
    // Takes a layer's journals back (each table under its lock); for the script's, the keys it
    // first gave the transaction leave the transaction's journal too.
    void takeBack(Layer& layer);
    // Inside a transaction: keys the script left as they were leave the transaction's journal.
    void releaseUnchanged();
    // Hands what the layer and the steps changed to the database's files (a commit), then runs
    // `publish`, which makes it committed for readers.
    void persist(const Layer& layer, const std::vector<Step>& steps, const std::function<void()>& publish);
    void persistTransaction(const std::vector<Step>& steps, std::vector<KeyedTableSP>& tables);

    StoreSP store_;
    const bool readOnly_;
    const long long owner_;
    const std::string path_;
    mutable std::mutex mutex_;  // everything below
    bool active_ = false;
    bool rollingBack_ = false;
    std::string conflictTable_;   // the table of the transaction's write conflict; empty for none
    std::string scriptConflict_;  // the running script's write conflict, as reported; empty for none
    std::vector<Step> steps_;
    Layer transaction_;
    Layer script_;
    int depth_ = 0;  // scripts of the session running (nested calls back into it count)
};

typedef ObjectPtr<TransactionLog> TransactionLogSP;

}  // namespace oltp
}  // namespace hcx
