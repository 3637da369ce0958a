/*
 * Keeps a store on disk as a snapshot of its tables plus a log of the commits made since. Opening
 * takes a file lock, loads the snapshot, applies the log records the snapshot does not hold and,
 * for a writer, readies the log for more. After that a commit goes through append, which writes
 * its record before it publishes the change, then takes a checkpoint when one is due; without the
 * log, the checkpoint itself records the commit. The sequence number ties the two files together:
 * the snapshot says which commit it reaches, and log records count up by one from the number in
 * the log's header. append and openForWriting hold mutex_ while they work, and the checkpoint
 * steps rely on their caller holding it.
 */
#include "StoreFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>

#include "FileLayer.h"
#include "Store.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "hcx/Marshal.h"
#include "hcx/Mutex.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace oltp {

namespace {

constexpr char SNAPSHOT_MAGIC[] = "CVOLTP1\n";
// The array's size counts its closing zero byte, which is not written to the file: 9 - 1 = 8
// bytes.
constexpr std::size_t MAGIC_SIZE = sizeof(SNAPSHOT_MAGIC) - 1;
constexpr unsigned long long MEGABYTE = 1ULL << 20;
constexpr unsigned long long WAL_CHUNK = 1ULL << 20;  // the log grows by this much at a time
constexpr char WAL_MAGIC[] = "CVWAL01\n";
constexpr std::size_t WAL_HEADER = 24;  // magic, snapshot sequence number, CRC-32, 4 zeros
// The length field counts the sequence number and the payload but not itself or the checksum. A
// payload of 100 bytes has length 108 and takes 8 + 108 = 116 bytes in the log.
constexpr std::size_t RECORD_HEAD = 16;  // length, CRC-32, sequence number

// The reflected CRC-32 with polynomial 0xEDB88320, one table lookup per byte. The table is built
// at the first call, and C++ makes that initialization happen once even when threads race for it.
std::uint32_t crc32(const char* data, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Little helpers for the records' own fields; values go in the engine's binary form.
struct Writer {
    std::string bytes;
    template <class T>
    void put(T value) {
        // The value's bytes go in as they lie in memory, so the files carry the machine's byte
        // order and T must be trivially copyable. Reader::get has to be called with the same type.
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // The length comes first, so the text may hold zero bytes; marshalled values depend on that.
    void text(const std::string& s) {
        put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        bytes += s;
    }
    void constant(const ConstantSP& value) { text(Util::marshall(value)); }
};

// Reads fields in the order Writer put them. It keeps a reference, so the string must outlive it,
// and `at` must never pass the end: the checks below subtract it from the size, which is unsigned.
struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
    template <class T>
    T get() {
        if (bytes.size() - at < sizeof(T)) throw RuntimeException("a record ends early");
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string text() {
        std::uint32_t n = get<std::uint32_t>();
        // Compared by subtraction: a huge damaged length is refused here, where adding it to `at`
        // might wrap around.
        if (bytes.size() - at < n) throw RuntimeException("a record ends early");
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }
    ConstantSP constant() { return Util::unmarshall(text()); }
};

void writeAll(int fd, const std::string& bytes, const std::string& what) {
    std::size_t done = 0;
    // A write may take part of the bytes, so the loop goes on from where it stopped. A signal
    // before any byte was written is retried; a result of 0 counts as failure, since repeating it
    // might never end.
    while (done < bytes.size()) {
        ssize_t n = files::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw RuntimeException("Can't write " + what + ": " + std::strerror(errno) + ".");
        done += static_cast<std::size_t>(n);
    }
}

void syncFile(int fd, const std::string& what) {
    if (files::fsync(fd) != 0) throw RuntimeException("Can't sync " + what + ": " + std::strerror(errno) + ".");
}

// A rename lives in the directory, not in the file: until the directory is synced, a power loss
// may bring the old name back even though the file's own bytes were synced.
void syncDirectory(const std::string& directory, const std::string& what) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) throw RuntimeException("Can't sync " + what + ": " + std::strerror(errno) + ".");
    const int synced = files::fsync(fd);
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    if (synced != 0) throw RuntimeException("Can't sync " + what + ": " + std::strerror(error) + ".");
}

// A file written whole under a temporary name and synced; it is renamed into place after.
void writeAside(const std::string& temporary, const std::string& bytes, const std::string& what) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw RuntimeException("Can't write " + what + ": " + std::strerror(errno) + ".");
    try {
        writeAll(fd, bytes, what);
        syncFile(fd, what);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

// rename replaces the target in one step, so an open finds the old file or the new one, never a
// mix. The caller syncs the directory afterwards.
void renameInto(const std::string& temporary, const std::string& final, const std::string& what) {
    if (files::rename(temporary.c_str(), final.c_str()) != 0) {
        throw RuntimeException("Can't write " + what + ": " + std::strerror(errno) + ".");
    }
}

// 8 bytes of magic, 8 of sequence number, a CRC-32 over those 16, and 4 zeros: the 24 bytes of
// WAL_HEADER. loadLog checks the parts at these same offsets.
std::string logHeader(unsigned long long snapshotSequence) {
    std::string header(WAL_MAGIC, sizeof(WAL_MAGIC) - 1);
    header.append(reinterpret_cast<const char*>(&snapshotSequence), 8);
    const std::uint32_t sum = crc32(header.data(), header.size());
    header.append(reinterpret_cast<const char*>(&sum), 4);
    header.append(4, '\0');
    return header;
}

// Whether a whole record with a good checksum starts at `at`, and its sequence number.
bool recordAt(const std::string& bytes, std::size_t at, std::uint32_t& length, unsigned long long& sequence) {
    // `at` must not be past the end of `bytes`, or this subtraction wraps around.
    if (bytes.size() - at < RECORD_HEAD) return false;
    std::uint32_t sum;
    std::memcpy(&length, bytes.data() + at, 4);
    std::memcpy(&sum, bytes.data() + at + 4, 4);
    // The sequence number alone takes 8 bytes, so a smaller length is no record. This is also what
    // ends the log at the zeros laid out ahead: they read as length 0.
    if (length < 8 || bytes.size() - at - 8 < length) return false;
    std::memcpy(&sequence, bytes.data() + at + 8, 8);
    // The checksum covers the sequence number and the payload. A wrong length is caught too, as it
    // makes the sum run over other bytes.
    return crc32(bytes.data() + at + 8, length) == sum;
}

// False when there is no such file. A file that can't be read whole (a directory in its place, an
// I/O error) is refused by `named`: what was read of it would pass for a torn tail.
bool readFile(const std::string& path, std::string& out, const std::string& named) {
    // Opening a directory for reading succeeds; it is the first read that fails, and that is
    // reported below.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw RuntimeException(named + " can't be read: " + std::strerror(errno));
    }
    out.clear();
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw RuntimeException(named + " can't be read: " + std::strerror(error));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// A table's layout, keys and rows.
void writeTable(Writer& w, const KeyedTable& table, const std::vector<ConstantSP>& columns) {
    // The order of fields here is the format: readTable must take them back in the same order and
    // widths. The rows come from `columns` and not from the table, so a caller can store a
    // committed view of them, or empty columns for the layout alone.
    w.text(table.getName());
    w.put<std::uint32_t>(static_cast<std::uint32_t>(table.keyColumns().size()));
    for (int c : table.keyColumns()) w.put<std::int32_t>(c);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(table.getSecondaryKeys().size()));
    for (const auto& [flag, cols] : table.getSecondaryKeys()) {
        w.put<std::uint8_t>(flag ? 1 : 0);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(cols.size()));
        for (int c : cols) w.put<std::int32_t>(c);
    }
    std::vector<std::string> names;
    for (INDEX c = 0; c < table.columns(); ++c) names.push_back(table.getColumnName(static_cast<int>(c)));
    w.constant(ConstantSP(Util::createTable(names, columns)));
}

KeyedTableSP readTable(Reader& r) {
    std::string name = r.text();
    std::vector<int> keys(r.get<std::uint32_t>());
    for (int& c : keys) c = r.get<std::int32_t>();
    std::vector<std::pair<bool, std::vector<int>>> secondary(r.get<std::uint32_t>());
    for (auto& [flag, cols] : secondary) {
        flag = r.get<std::uint8_t>() != 0;
        cols.resize(r.get<std::uint32_t>());
        for (int& c : cols) c = r.get<std::int32_t>();
    }
    ConstantSP rows = r.constant();
    if (!rows->isTable()) throw RuntimeException("a table's rows are not a table");
    const Table& stored = static_cast<const Table&>(*rows);
    std::vector<ConstantSP> columns, empty;
    std::vector<std::string> names;
    for (INDEX c = 0; c < stored.columns(); ++c) {
        columns.push_back(stored.getColumn(c));
        // An empty vector of the column's own type: the table is first made with its layout and
        // keys, then given its rows through load.
        empty.push_back(static_cast<const Vector&>(*stored.getColumn(c)).getInstance(0));
        names.push_back(stored.getColumnName(static_cast<int>(c)));
    }
    KeyedTableSP table(new KeyedTable(empty, names, keys, secondary));
    table->setName(name);
    // A table stored without rows, as in a creation record, is complete already and skips load.
    if (!columns.empty() && columns[0]->size() > 0) table->load(columns);
    return table;
}

// Null, a value that is no table and a table without columns all give an empty list. append writes
// the last of these when a commit removed no rows.
std::vector<ConstantSP> columnsOf(const ConstantSP& value) {
    std::vector<ConstantSP> columns;
    if (value.isNull() || !value->isTable()) return columns;
    const Table& table = static_cast<const Table&>(*value);
    for (INDEX c = 0; c < table.columns(); ++c) columns.push_back(table.getColumn(c));
    return columns;
}

}  // namespace

// Boils a journal down to the net effect per key by asking the table what is there now. A key
// updated three times gives one row with its present values; a key that existed and is gone gives
// a removal; a key inserted and deleted again gives nothing, as it is not in the table and had not
// existed before.
StoreFiles::TableChanges StoreFiles::describeChanges(const KeyedTable& table, const RowJournal& journal) {
    TableChanges changes;
    changes.table = table.getName();
    std::vector<INDEX> present, removed;
    for (const auto& [key, entry] : journal.entries()) {
        const INDEX row = table.rowOf(key);
        // `saved` is a row of the journal's saved columns, not of the table: the table no longer
        // has the row.
        if (row >= 0) present.push_back(row);
        else if (entry.existed) removed.push_back(entry.saved);
    }
    VectorSP rows(Util::createIndexVector(0, 0));
    if (!present.empty()) rows->appendIndex(present.data(), static_cast<int>(present.size()));
    // With no present rows the index is empty, and the columns still come out, with their types
    // and no values.
    for (INDEX c = 0; c < table.columns(); ++c) changes.rows.push_back(table.getColumn(c)->get(rows));
    if (removed.empty()) return changes;
    VectorSP gone(Util::createIndexVector(0, 0));
    gone->appendIndex(removed.data(), static_cast<int>(removed.size()));
    // The key columns are enough to find a row to remove, so the other saved values are left out
    // of the record.
    for (int c : table.keyColumns()) changes.removed.push_back(journal.savedColumn(static_cast<std::size_t>(c))->get(gone));
    return changes;
}

// The order matters: the directory must exist before the lock file can be made in it, the lock is
// held before anything is read, and writing is readied last because it needs the sequence numbers
// and log length that load finds.
StoreFiles::StoreFiles(Store& store, std::string directory, const DBOption& option, const std::string& shown)
    : store_(store), directory_(std::move(directory)), option_(option), lastCheckpoint_(std::chrono::steady_clock::now()) {
    if (!option.readOnly) {
        std::error_code failed;
        std::filesystem::create_directories(directory_, failed);
        if (failed) throw RuntimeException("Can't open the database [" + shown + "]: " + failed.message() + ".");
    }
    lock(!option.readOnly, shown);
    try {
        // Taken before the load: if the files change in between, the later comparison in
        // openForWriting sees a difference and refuses, rather than accepting tables read from
        // older files.
        if (option.readOnly) readOnlySeen_ = filesNow();
        load(shown);
        if (!option.readOnly) openForWriting(option, shown);
    } catch (...) {
        // A refused open holds nothing: this process may open the path again, and others may too.
        if (walFd_ >= 0) ::close(walFd_);
        // The destructor does not run for a constructor that throws, so the descriptors are closed
        // here.
        if (lockFd_ >= 0) ::close(lockFd_);
        throw;
    }
}

StoreFiles::~StoreFiles() {
    if (walFd_ >= 0) ::close(walFd_);
    // Closing the descriptor lets go of the flock, so the log is closed first, while the lock
    // still keeps other writers out.
    if (lockFd_ >= 0) ::close(lockFd_);
}

// Takes the shared lock for a reader or the exclusive one for a writer, without waiting. lockFd_
// may still be -1 on a later call, when a reader found no lock file; the call then opens it like a
// first one.
void StoreFiles::lock(bool exclusive, const std::string& shown) {
    const bool opened = lockFd_ < 0;
    if (opened) {
        const std::string path = directory_ + "/LOCK";
        lockFd_ = ::open(path.c_str(), exclusive ? O_RDWR | O_CREAT : O_RDONLY, 0644);
        if (lockFd_ < 0) {
            if (!exclusive && errno == ENOENT) return;  // nobody holds it: a holder makes the file
            throw RuntimeException("Can't open the database [" + shown + "]: " + std::strerror(errno) + ".");
        }
    }
    // One descriptor for the process: a shared lock taken when reading is turned exclusive.
    if (::flock(lockFd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // A refused conversion lets go of the shared lock too: it is taken again, so that no other
        // process turns writer beside this reader (a process that took it meanwhile is found out
        // by filesNow before this one writes).
        if (opened || ::flock(lockFd_, LOCK_SH | LOCK_NB) != 0) {
            ::close(lockFd_);
            lockFd_ = -1;
        }
        throw RuntimeException("The database [" + shown + "] is opened by another process.");
    }
}

// Called by the constructor for a writer, and able to turn a store that was opened read-only into
// a writing one. Once writable_ is set, further calls change nothing, so the options of the first
// writing open stay in force.
void StoreFiles::openForWriting(const DBOption& option, const std::string& shown) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (writable_) return;
    // option_ still holds the options of the read-only open here; in the constructor of a writer
    // it is false, as the directory and the lock were seen to already.
    if (option_.readOnly) {
        std::error_code failed;
        std::filesystem::create_directories(directory_, failed);
        if (failed) throw RuntimeException("Can't open the database [" + shown + "]: " + failed.message() + ".");
        lock(true, shown);
        // Checked after the exclusive lock is taken, so that no other process holding to the lock
        // can write between this comparison and the first record.
        if (filesNow() != readOnlySeen_) {
            // Another process wrote after this one read: what this process holds is out of date,
            // and writing beside it would cut that process's commits off.
            lockShared();
            throw RuntimeException(
                "The database [" + shown +
                "] was changed by another process after this process read it; open it again in a new process.");
        }
    }
    try {
        if (option.enableWAL) {
            // An empty log has walBytes_ 0. The last test is for a log that ends before the
            // snapshot: with the snapshot at 12 and the log ending at 10, a record 13 put after 10
            // would never load, because loadLog stops where the numbers do not go up by one.
            if (!haveLog_ || walBytes_ < WAL_HEADER || sequence_ > lastLogged_) {
                // No log yet, or one the snapshot holds whole: a new one follows the snapshot.
                startLog(sequence_);
            } else {
                const std::string wal = directory_ + "/wal";
                walFd_ = ::open(wal.c_str(), O_WRONLY);
                if (walFd_ < 0) throw RuntimeException(std::strerror(errno));
                // A torn tail goes: the next record starts where the last whole one ends.
                if (files::ftruncate(walFd_, static_cast<off_t>(walBytes_)) != 0) throw RuntimeException(std::strerror(errno));
                // The zeros were cut off with the tail, so the next append lays out a new chunk.
                walSize_ = walBytes_;
                syncFile(walFd_, "the database log");
            }
        }
    } catch (const RuntimeException& e) {
        if (walFd_ >= 0) ::close(walFd_);
        // Reset so that the constructor's handler or the destructor does not close the same
        // descriptor number again.
        walFd_ = -1;
        if (option_.readOnly) lockShared();  // still a reader: other readers may open the path
        std::string why = e.what();
        // The messages of the helpers end with a full stop, and one is added below.
        if (!why.empty() && why.back() == '.') why.pop_back();
        throw RuntimeException("Can't open the database [" + shown + "]: " + why + ".");
    }
    // Set last: a call that failed above leaves writable_ false and the reader's options in place.
    option_ = option;
    writable_ = true;
}

// Turns the exclusive lock back into a shared one. If that is refused the descriptor is closed,
// and lockFd_ of -1 says that no lock is held.
void StoreFiles::lockShared() {
    if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_SH | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

// A short description of both files, compared as text to tell whether anyone wrote between two
// calls. For the log it takes the header, the last whole record's number and the offset where it
// ends, so laid-out zeros and a torn tail make no difference.
std::string StoreFiles::filesNow() const {
    std::string seen;
    const int fd = ::open((directory_ + "/snapshot").c_str(), O_RDONLY);
    if (fd >= 0) {
        // The header's length and checksum stand for the rest.
        char head[MAGIC_SIZE + 12];
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        ::close(fd);
        seen.append("snapshot ").append(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    std::string bytes;
    try {
        if (!readFile(directory_ + "/wal", bytes, "the log")) return seen;
    } catch (const RuntimeException& e) {
        // An unreadable log becomes part of the description instead of an exception, so the
        // comparison still works; load reports the error itself.
        return seen + " log " + e.what();
    }
    std::size_t at = WAL_HEADER;
    std::uint32_t length;
    unsigned long long sequence = 0, last = 0;
    while (bytes.size() >= WAL_HEADER && recordAt(bytes, at, length, sequence)) {
        last = sequence;
        at += 8 + length;
    }
    return seen.append(" log ").append(bytes, 0, std::min(bytes.size(), WAL_HEADER)) + " " + std::to_string(last) + " " +
           std::to_string(at);
}

// Rebuilds the tables from the snapshot, then lets loadLog bring them forward. Failures are
// rethrown with the database's shown name, and the constructor then gives up the open.
void StoreFiles::load(const std::string& shown) {
    std::string bytes;
    // `held` is the last commit in the snapshot, 0 without one; `logged` tells whether the
    // snapshot was written with the log enabled, and so whether a log must be there.
    unsigned long long held = 0;
    bool logged = false;
    try {
        const std::string base = shown.empty() || shown.back() == '/' ? shown : shown + "/";
        const bool haveSnapshot = readFile(directory_ + "/snapshot", bytes, "the snapshot [" + base + "snapshot]");
        if (haveSnapshot) {
            if (bytes.size() < MAGIC_SIZE + 12 || bytes.compare(0, MAGIC_SIZE, SNAPSHOT_MAGIC) != 0) {
                throw RuntimeException("the snapshot is not one");
            }
            Reader header{bytes, MAGIC_SIZE};
            unsigned long long length = header.get<unsigned long long>();
            std::uint32_t sum = header.get<std::uint32_t>();
            // The payload must have exactly the stated length: extra bytes are refused as well as
            // missing ones.
            if (bytes.size() - header.at != length || crc32(bytes.data() + header.at, length) != sum) {
                throw RuntimeException("the snapshot is damaged");
            }
            std::string payload = bytes.substr(header.at);
            Reader r{payload};
            held = r.get<unsigned long long>();
            logged = r.get<std::uint8_t>() != 0;
            std::uint32_t tables = r.get<std::uint32_t>();
            for (std::uint32_t t = 0; t < tables; ++t) {
                KeyedTableSP table = readTable(r);
                table->setStore(&store_);
                // Added unstaged under the files' session, so the table counts as committed at
                // once.
                store_.add(table->getName(), table, Store::FILES, false);
            }
        }
        // Without a usable log both stay at the snapshot's number; loadLog moves them on.
        sequence_ = lastLogged_ = held;
        haveLog_ = readFile(directory_ + "/wal", bytes, "the log [" + base + "wal]");
        if (haveLog_ && bytes.empty() && haveSnapshot && logged) {
            // Every log beside such a snapshot was written with its header before it was put there.
            throw RuntimeException("the log [" + base + "wal] is damaged at offset 0");
        }
        if (haveLog_) {
            loadLog(bytes, haveSnapshot, held, base);
        } else if (haveSnapshot && logged) {
            throw RuntimeException("the log [" + base + "wal] is missing, yet the snapshot was written beside one");
        }
    } catch (const RuntimeException& e) {
        throw RuntimeException("Can't open the database [" + shown + "]: " + e.what() + ".");
    }
}

// Applies the records past `held` and finds where the log ends. An ending that looks like an
// interrupted write is accepted and later cut or overwritten; anything that shows lost commits
// before intact ones throws.
void StoreFiles::loadLog(const std::string& bytes, bool haveSnapshot, unsigned long long held, const std::string& base) {
    walBytes_ = 0;
    if (bytes.empty()) return;  // made, never written: a new one takes its place
    const std::string name = "the log [" + base + "wal]";
    auto damagedAt = [&](std::size_t at) { return RuntimeException(name + " is damaged at offset " + std::to_string(at)); };
    if (bytes.size() < WAL_HEADER || bytes.compare(0, sizeof(WAL_MAGIC) - 1, WAL_MAGIC) != 0) throw damagedAt(0);
    std::uint32_t sum;
    std::memcpy(&logFollows_, bytes.data() + 8, 8);
    std::memcpy(&sum, bytes.data() + 16, 4);
    if (crc32(bytes.data(), 16) != sum || bytes.compare(20, 4, std::string(4, '\0')) != 0) throw damagedAt(0);
    // A log that follows 0 starts from an empty database and needs no snapshot.
    if (logFollows_ > 0 && !haveSnapshot) {
        throw RuntimeException("the snapshot [" + base + "snapshot] is missing, yet the log follows one");
    }
    // With a snapshot at 12 and a log that follows 20, commits 13 to 20 are in neither file.
    if (logFollows_ > held) {
        throw RuntimeException("the snapshot [" + base + "snapshot] is older than the log that follows it");
    }
    std::size_t at = WAL_HEADER;
    unsigned long long last = logFollows_;
    for (;;) {
        std::uint32_t length;
        unsigned long long sequence;
        if (!recordAt(bytes, at, length, sequence) || sequence != last + 1) break;
        // Records the snapshot already holds are checked but not applied twice. This happens when
        // a process stops after the new snapshot is in place and before the new log is: with a log
        // following 10 and a snapshot at 12, records 11 and 12 are passed over and 13 is applied.
        if (sequence > held) {
            try {
                // The length includes the 8 bytes of the sequence number, which the payload leaves
                // out.
                applyRecord(bytes.substr(at + RECORD_HEAD, length - 8));
            } catch (const RuntimeException& e) {
                throw RuntimeException(name + " is damaged at offset " + std::to_string(at) + ": " + e.what());
            }
            sequence_ = sequence;
        }
        last = sequence;
        at += 8 + length;
    }
    // After the last whole record: zeros laid out ahead, or a torn tail, with no whole record
    // after it. A whole record later on means the bad one is damage, not a write cut short.
    const std::size_t room = (bytes.size() - at) / RECORD_HEAD + 1;
    // Goes byte by byte, because a damaged length no longer tells where the next record starts.
    for (std::size_t next = at; next + RECORD_HEAD <= bytes.size(); ++next) {
        unsigned long long sequence;
        std::memcpy(&sequence, bytes.data() + next + 8, 8);
        // Later records go on from the last whole one; at `at` itself, any whole record is out of turn.
        if (next != at && (sequence <= last || sequence > last + room)) continue;
        std::uint32_t length;
        if (recordAt(bytes, next, length, sequence)) throw damagedAt(at);
    }
    // Zeros and a torn tail are left out, so the next record is written right after the last whole
    // one.
    walBytes_ = at;
    lastLogged_ = last;
}

// Creations and drops come before row changes, so a commit may fill a table it created. The steps
// run in the order they were recorded, which lets one commit drop a table and create another of
// the same name.
void StoreFiles::applyRecord(const std::string& payload) {
    Reader r{payload};
    std::uint32_t steps = r.get<std::uint32_t>();
    for (std::uint32_t s = 0; s < steps; ++s) {
        if (r.get<std::uint8_t>() != 0) {
            KeyedTableSP table = readTable(r);
            table->setStore(&store_);
            store_.add(table->getName(), table, Store::FILES, false);
        } else {
            store_.remove(r.text(), Store::FILES, false);
        }
    }
    std::uint32_t tables = r.get<std::uint32_t>();
    for (std::uint32_t t = 0; t < tables; ++t) {
        std::string name = r.text();
        std::vector<ConstantSP> rows = columnsOf(r.constant());
        std::vector<ConstantSP> removed = columnsOf(r.constant());
        KeyedTableSP table = store_.find(name, Store::FILES);
        // Rows can't be placed without their table, so the open is refused; loadLog adds the
        // record's offset to the message.
        if (table.isNull()) throw RuntimeException("the log changes a table it does not have");
        table->replay(rows, removed);
    }
}

// Makes a commit durable as the options ask, then calls `publish`. An exception from the writing
// comes before `publish`, so a commit that could not be recorded is not published. mutex_ is held
// throughout: commits enter the log one at a time, in the order of their numbers.
void StoreFiles::append(const Commit& commit, const std::function<void()>& publish, long long writer) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!failedCut_.empty()) throw RuntimeException(failedCut_);
    if (!writable_) {
        publish();
        return;
    }
    if (!option_.enableWAL) {
        // Snapshots alone: the commit's snapshot (with the writer's open work) is its record.
        const std::string late = option_.enableCheckpoint ? checkpoint(writer) : std::string();
        publish();
        reportCheckpoint(late);
        return;
    }
    Writer w;
    // The number is used up only once the record is written: after a failure the next commit takes
    // the same one, and the log has no gap.
    w.put<unsigned long long>(sequence_ + 1);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(commit.steps.size()));
    for (const auto& [created, table] : commit.steps) {
        w.put<std::uint8_t>(created ? 1 : 0);
        if (created) {
            // The table's lock is held while its columns and layout are read.
            LockGuard<Mutex> tableLock(table->getLock());
            std::vector<ConstantSP> empty;
            // A creation step carries the layout alone; rows for the new table have to come in
            // commit.rows.
            for (INDEX c = 0; c < table->columns(); ++c) empty.push_back(static_cast<const Vector&>(*table->getColumn(c)).getInstance(0));
            writeTable(w, *table, empty);
        } else {
            w.text(table->getName());
        }
    }
    w.put<std::uint32_t>(static_cast<std::uint32_t>(commit.rows.size()));
    for (const TableChanges& changes : commit.rows) {
        w.text(changes.table);
        std::vector<std::string> columnNames;
        // The names are fillers for createTable: applyRecord passes the columns on by position.
        for (std::size_t c = 0; c < changes.rows.size(); ++c) columnNames.push_back("c" + std::to_string(c));
        w.constant(ConstantSP(Util::createTable(columnNames, changes.rows)));
        std::vector<std::string> keyNames;
        for (std::size_t c = 0; c < changes.removed.size(); ++c) keyNames.push_back("k" + std::to_string(c));
        w.constant(changes.removed.empty() ? ConstantSP(Util::createTable(std::vector<std::string>{}, std::vector<ConstantSP>{}))
                                           : ConstantSP(Util::createTable(keyNames, changes.removed)));
    }
    std::string record;
    std::uint32_t length = static_cast<std::uint32_t>(w.bytes.size());
    std::uint32_t sum = crc32(w.bytes.data(), w.bytes.size());
    record.append(reinterpret_cast<const char*>(&length), 4);
    record.append(reinterpret_cast<const char*>(&sum), 4);
    record += w.bytes;
    try {
        // The log is written into zeros laid out ahead of it, so a sync writes the record alone
        // (the file's size does not change); zeros read as the end of the log.
        if (walBytes_ + record.size() > walSize_) {
            // Rounded up to whole chunks. A record of 116 bytes after the 24-byte header needs
            // 140, so grown is 1048576 and 1048552 zeros are written.
            const unsigned long long grown = (walBytes_ + record.size() + WAL_CHUNK - 1) / WAL_CHUNK * WAL_CHUNK;
            const std::string zeros(static_cast<std::size_t>(grown - walSize_), '\0');
            if (::lseek(walFd_, static_cast<off_t>(walSize_), SEEK_SET) < 0) {
                throw RuntimeException(std::string("Can't write the database log: ") + std::strerror(errno) + ".");
            }
            writeAll(walFd_, zeros, "the database log");
            // Runs even when syncOnTxnCommit is off, but just when the log grows. walSize_ moves
            // after it, so it never counts zeros that failed to be written or synced.
            syncFile(walFd_, "the database log");
            walSize_ = grown;
        }
        // Back to the end of the records: laying out zeros leaves the file position after them.
        if (::lseek(walFd_, static_cast<off_t>(walBytes_), SEEK_SET) < 0) {
            throw RuntimeException(std::string("Can't write the database log: ") + std::strerror(errno) + ".");
        }
        writeAll(walFd_, record, "the database log");
        // Without syncOnTxnCommit the record is left to the operating system to write out, so a
        // power loss may take the latest commits although they were published.
        if (option_.syncOnTxnCommit && files::fdatasync(walFd_) != 0) {
            throw RuntimeException(std::string("Can't sync the database log: ") + std::strerror(errno) + ".");
        }
    } catch (const RuntimeException&) {
        cutFailedRecord();
        throw;
    }
    // The counters move before `publish` and the checkpoint, because a snapshot taken below is
    // stamped with sequence_ and must name this commit as held.
    ++sequence_;
    lastLogged_ = sequence_;
    walBytes_ += record.size();
    publish();
    // After `publish`, since this checkpoint reads the tables as committed and would otherwise
    // miss the commit whose number it carries.
    if (option_.enableCheckpoint && checkpointDue()) checkpointAfterCommit();
}

// Needed even when just the sync failed: the record may be whole in the file, and an open would
// then apply a commit whose caller was told it failed.
void StoreFiles::cutFailedRecord() {
    // What the failed write left after the records goes, so that no later open reads it.
    if (files::ftruncate(walFd_, static_cast<off_t>(walBytes_)) == 0 && files::fsync(walFd_) == 0) {
        // The laid-out zeros went too, so the next append grows the file again.
        walSize_ = walBytes_;
        return;
    }
    // From now on append refuses at its start, as the log may hold a record that was never
    // published.
    failedCut_ = "The database [" + directory_ + "] takes no more changes: a failed write could not be taken back from its log (" +
                 std::strerror(errno) + "); open it again in a new process.";
    log_inst.print<severity_type::error>(failedCut_);
}

// Empty when the last checkpoint succeeded or none has run. Waits for an append in progress, which
// may be changing the text.
std::string StoreFiles::checkpointFailure() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return checkpointFailure_;
}

// Due by log size or by time, whichever comes first. The size counts the header and the records,
// not the zeros ahead, and is rounded down: a threshold of 64 is reached at 67108864 bytes.
bool StoreFiles::checkpointDue() const {
    // Compared in MiB: a threshold's bytes could pass 64 bits.
    if (walBytes_ / MEGABYTE >= option_.checkpointThreshold) return true;
    // Whole seconds on the steady clock, which setting the system time does not move.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - lastCheckpoint_);
    return static_cast<unsigned long long>(elapsed.count()) >= option_.checkpointInterval;
}

// The commit is published by now, so a failure must not reach its caller as an exception. Both
// kinds end up in one text: thrown before the new snapshot is in place, returned after.
void StoreFiles::checkpointAfterCommit() {
    std::string failure;
    try {
        failure = checkpoint(Store::FILES);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    reportCheckpoint(failure);
}

void StoreFiles::reportCheckpoint(const std::string& failure) {
    // Stored on success too, which clears an earlier failure.
    checkpointFailure_ = failure;
    if (failure.empty()) return;
    // The commit stands (its record is written, or its snapshot is in place): the checkpoint is
    // due again at the next commit.
    log_inst.print<severity_type::error>("The database [", directory_, "] kept a commit, but its checkpoint failed: ", failure,
                                         " It is tried again at the next commit.");
}

// Writes the tables as `reader` sees them to a new snapshot and, when a log is in use, starts a
// new one after it. Throws while the old snapshot still stands; once the new one has replaced it,
// returns the text of a failure, or an empty string. The caller must hold mutex_, as sequence_ and
// the tables have to belong together.
std::string StoreFiles::checkpoint(long long reader) {
    Writer w;
    w.put<unsigned long long>(sequence_);
    // load reads this back: a snapshot written with the log on is refused when its log is missing
    // or empty.
    w.put<std::uint8_t>(option_.enableWAL ? 1 : 0);
    std::vector<Store::Entry> entries;
    for (const Store::Entry& entry : store_.entries()) {
        // For the files' session this leaves out tables an open transaction created and keeps
        // those it dropped. For a writer's session it is the reverse for its own work: its new
        // tables go in and its dropped ones stay out.
        if (entry.seenBy(reader)) entries.push_back(entry);
    }
    w.put<std::uint32_t>(static_cast<std::uint32_t>(entries.size()));
    for (const Store::Entry& entry : entries) writeTable(w, *entry.table, store_.committedColumns(*entry.table, reader));
    std::string file;
    file.append(SNAPSHOT_MAGIC, MAGIC_SIZE);
    // 8 bytes here, unlike a log record's 4: the snapshot holds whole tables.
    unsigned long long length = w.bytes.size();
    std::uint32_t sum = crc32(w.bytes.data(), w.bytes.size());
    file.append(reinterpret_cast<const char*>(&length), 8);
    file.append(reinterpret_cast<const char*>(&sum), 4);
    file += w.bytes;
    // Written aside and renamed: a checkpoint that fails part-way leaves the previous snapshot whole.
    const std::string temporary = directory_ + "/snapshot.tmp";
    writeAside(temporary, file, "the database snapshot");
    renameInto(temporary, directory_ + "/snapshot", "the database snapshot");
    // The new snapshot is the one an open finds from here on: what fails now is told, not thrown.
    try {
        // Comes before the new log: if the old log were replaced while the snapshot's rename could
        // still be lost, the commits in between would be in neither file.
        syncDirectory(directory_, "the database snapshot");
        // The snapshot holds every record: a new log follows it.
        if (walFd_ >= 0) startLog(sequence_);
    } catch (const RuntimeException& e) {
        return e.what();
    }
    // Moves on full success alone, so a checkpoint that was due by time stays due after a failure.
    lastCheckpoint_ = std::chrono::steady_clock::now();
    return std::string();
}

// Replaces the log with an empty one whose records go on from snapshotSequence + 1. The tables on
// disk must reach that number first, since the old records are gone after the rename.
void StoreFiles::startLog(unsigned long long snapshotSequence) {
    const std::string wal = directory_ + "/wal", temporary = directory_ + "/wal.tmp";
    writeAside(temporary, logHeader(snapshotSequence), "the database log");
    renameInto(temporary, wal, "the database log");
    // The new log is the one in the directory: every later record goes there.
    const int fd = ::open(wal.c_str(), O_WRONLY);
    if (fd < 0) {
        // The old log is gone from the directory: nothing more may be written to it.
        failedCut_ = "The database [" + directory_ + "] takes no more changes: its new log could not be opened (" +
                     std::strerror(errno) + "); open it again in a new process.";
        throw RuntimeException(failedCut_);
    }
    // The old descriptor is kept until the new one is open; it points to a file that no longer has
    // a name.
    if (walFd_ >= 0) ::close(walFd_);
    walFd_ = fd;
    // The new file is its header alone, so the first append lays out a chunk.
    walBytes_ = walSize_ = WAL_HEADER;
    logFollows_ = lastLogged_ = snapshotSequence;
    haveLog_ = true;
    // Last, when the fields already describe the new log: if this throws after a checkpoint, later
    // commits still go to the file that is in the directory.
    syncDirectory(directory_, "the database log");
}

}  // namespace oltp
}  // namespace hcx
