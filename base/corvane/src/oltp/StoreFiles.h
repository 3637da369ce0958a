// The files of a database kept at its path (a directory):
//   LOCK      held (flock) by the one process that has the database open;
//   wal       the log of committed changes since the snapshot, one record per commit: uint32
//             length, uint32 CRC-32 of what follows, uint64 sequence number, the changes; the
//             file grows by zeros ahead of the records, which read as the end;
//   snapshot  the committed tables at a checkpoint: "CVOLTP1\n", uint64 length, uint32 CRC-32,
//             the last sequence number it holds and every table (layout, keys, rows).
// Tables and rows are written in the engine's own binary form of constants. A record is whole or
// ignored: a torn tail (a crash in the middle of a write) is dropped when the database is opened.
// A snapshot is written to snapshot.tmp, synced, renamed over the old one, and the directory
// synced, before the log is emptied; records the snapshot already holds are skipped on reading.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KeyedTable.h"
#include "hcx/Oltp.h"

namespace hcx {
namespace oltp {

class Store;

class StoreFiles {
public:
    // What one commit changed in one table: its rows as they are now, and the keys of rows gone.
    struct TableChanges {
        std::string table;
        std::vector<ConstantSP> rows;     // one column per table column
        std::vector<ConstantSP> removed;  // one column per key column
    };
    // What one commit changed: tables created (true) and dropped (false), in order, then rows.
    struct Commit {
        std::vector<std::pair<bool, KeyedTableSP>> steps;
        std::vector<TableChanges> rows;
        bool empty() const { return steps.empty() && rows.empty(); }
    };
    // Under the table's lock: the rows of the journal's keys as the table holds them now.
    static TableChanges describeChanges(const KeyedTable& table, const RowJournal& journal);

    // Reads what the directory holds into `store` (empty). Unless read-only, the directory is
    // made, the lock taken and a torn tail of the log dropped. `shown`: the path as the caller
    // gave it, for messages.
    StoreFiles(Store& store, std::string directory, const DBOption& option, const std::string& shown);
    ~StoreFiles();
    StoreFiles(const StoreFiles&) = delete;
    StoreFiles& operator=(const StoreFiles&) = delete;

    bool writable() const { return writable_; }
    // A writable connection in a process that opened the database read-only so far.
    void openForWriting(const DBOption& option, const std::string& shown);

    // Writes a commit (synced when syncOnTxnCommit), then runs `publish` (which makes it seen),
    // then checkpoints when it is due; commits are written one at a time.
    void append(const Commit& commit, const std::function<void()>& publish);

private:
    void lock(bool exclusive, const std::string& shown);
    void load(const std::string& shown);
    void applyRecord(const std::string& payload);
    void checkpoint();
    bool checkpointDue() const;

    Store& store_;
    const std::string directory_;
    DBOption option_;
    bool writable_ = false;
    int lockFd_ = -1;
    int walFd_ = -1;
    std::mutex mutex_;  // the files and everything below
    unsigned long long sequence_ = 0;
    unsigned long long walBytes_ = 0;  // the records' end
    unsigned long long walSize_ = 0;   // the file's size: zeros after the records
    std::chrono::steady_clock::time_point lastCheckpoint_;
};

}  // namespace oltp
}  // namespace hcx
