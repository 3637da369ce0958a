// The files of a database kept at its path (a directory):
//   LOCK      held (flock) by the one process that has the database open;
//   wal       the log of committed changes since the snapshot: a header ("CVWAL01\n", the
//             sequence number of the snapshot it follows, 0 for none, and a CRC-32 of both), then
//             one record per commit: uint32 length, uint32 CRC-32 of what follows, uint64 sequence
//             number (one more than the one before), the changes; the file grows by zeros ahead of
//             the records, which read as the end;
//   snapshot  the committed tables at a checkpoint: "CVOLTP1\n", uint64 length, uint32 CRC-32,
//             the last sequence number it holds, whether a log goes with it, and every table
//             (layout, keys, rows).
// Tables and rows are written in the engine's own binary form of constants. A torn tail (the last
// record cut short by a crash, or a bad record with nothing valid after it) is dropped when the
// database is opened; a bad record followed by a valid one, a log that follows a snapshot that is
// missing or older, or a log missing beside a snapshot that has one, is damage: the open is
// refused, naming the file (and the offset). A snapshot is written to snapshot.tmp, synced,
// renamed over the old one and the directory synced; then a new empty log (wal.tmp, renamed) takes
// the old one's place. Records the snapshot already holds are skipped on reading.
//
// A commit whose record can't be written (or synced, when asked) is refused: the bytes it wrote
// are cut off again and the caller takes the change back. Should that cut fail as well, the store
// refuses every later change until the process opens it again. A checkpoint that fails after its
// commit's record is written leaves the commit standing: it is logged as a warning, kept as the
// checkpoint failure, and tried again at the next commit.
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
    // then checkpoints when it is due; commits are written one at a time. RuntimeException when
    // the commit can't be written: `publish` has not run then and nothing of it stays in the files.
    // `writer`: the session whose commit it is (snapshots alone write its open work).
    void append(const Commit& commit, const std::function<void()>& publish, long long writer);
    // Why the last checkpoint failed; empty when it succeeded (or none was due yet).
    std::string checkpointFailure() const;

private:
    void lock(bool exclusive, const std::string& shown);
    // A reader's lock again after it was taken to write (let go when another process got in first).
    void lockShared();
    void load(const std::string& shown);
    // What the files hold, in brief (headers, the log's last whole record): a process that read
    // the database read-only checks before it writes that no other process wrote in between.
    std::string filesNow() const;
    void applyRecord(const std::string& payload);
    // The committed tables (and `reader`'s open work) into a new snapshot. RuntimeException when
    // it fails before the new snapshot is in place (the old one is whole then); a failure after
    // it (the directory's sync, the new log) is returned; empty for none.
    std::string checkpoint(long long reader);
    // A checkpoint after a commit that stands: a failure is reported apart, and tried again later.
    void checkpointAfterCommit();
    void reportCheckpoint(const std::string& failure);
    bool checkpointDue() const;
    // A new empty log that follows the snapshot of `snapshotSequence`, in place of the old one.
    void startLog(unsigned long long snapshotSequence);
    // Cuts the log back to its records' end after a failed write; the store refuses later changes
    // when even that fails.
    void cutFailedRecord();
    // Reads the log's header and records; the snapshot (held: its sequence number) is read.
    // `base`: the database path as given, ending in a slash, for messages.
    void loadLog(const std::string& bytes, bool haveSnapshot, unsigned long long held, const std::string& base);

    Store& store_;
    const std::string directory_;
    DBOption option_;
    bool writable_ = false;
    int lockFd_ = -1;
    int walFd_ = -1;
    mutable std::mutex mutex_;  // the files and everything below
    unsigned long long sequence_ = 0;
    unsigned long long logFollows_ = 0;  // the snapshot the log follows (its header)
    unsigned long long lastLogged_ = 0;  // the sequence number of the log's last record (or its header's)
    bool haveLog_ = false;               // the log was read
    std::string failedCut_;              // why the store refuses changes; empty while it takes them
    std::string checkpointFailure_;
    std::string readOnlySeen_;  // filesNow() when a read-only connection read the files
    unsigned long long walBytes_ = 0;  // the records' end
    unsigned long long walSize_ = 0;   // the file's size: zeros after the records
    std::chrono::steady_clock::time_point lastCheckpoint_;
};

}  // namespace oltp
}  // namespace hcx
