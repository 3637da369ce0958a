// The files of a database kept at its path, read back by a store opened on a copy of them (in one
// process a path names one store for good, so the copy stands for a new process).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hcx/HalcyraLib.h"
#include "hcx/Oltp.h"
#include "hcx/OltpFaults.h"
#include "hcx/Types.h"
#include "oltp/oltp_test_files.h"

namespace {

using hcx::oltp::Connection;
using hcx::oltp::DB;
using hcx::oltp::DBOption;
namespace fs = std::filesystem;

std::string freshDirectory(const std::string& name) {
    static int next = 0;
    fs::path root = fs::temp_directory_path() / ("oltp_files_test_" + std::to_string(::getpid()));
    return (root / (name + std::to_string(next++))).string();
}

std::string copyOf(const std::string& directory) {
    std::string copy = freshDirectory("copy");
    copyDatabaseFiles(directory, copy);
    return copy;
}

std::string rowsOf(Connection& conn) { return conn.execute("exec v from objByName(`t) order by id")->getString(); }

struct Case {
    const char* name;
    bool wal;
    bool checkpoint;
    unsigned long long threshold;
};

class OltpFiles : public ::testing::TestWithParam<Case> {};

// Committed changes come back; an open transaction's don't; a torn record at the end is dropped.
TEST_P(OltpFiles, ACopyOfTheFilesHoldsEveryCommitAndNoOpenWork) {
    DBOption option;
    option.enableWAL = GetParam().wal;
    option.enableCheckpoint = GetParam().checkpoint;
    option.checkpointThreshold = GetParam().threshold;
    const std::string path = freshDirectory(GetParam().name);
    DB db(path, option);
    Connection conn(db);
    conn.createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {{false, {"v"}}});
    conn.execute("t = objByName(`t); insert into t values ([1, 2, 3], [1.0, 2.0, 3.0])");
    conn.beginTransaction();
    conn.execute("update t set v = 20.0 where id = 2; delete from t where id = 3");
    conn.commit();
    conn.beginTransaction();
    conn.execute("insert into t values (4, 4.0); delete from t where id = 1");  // left open
    const std::string copy = copyOf(path);
    if (GetParam().wal) {
        std::ofstream(fs::path(copy) / "wal", std::ios::app | std::ios::binary) << std::string("\x30\0\0\0torn", 8);
    }
    DB reopened(copy, option);
    Connection reader(reopened);
    EXPECT_EQ(rowsOf(reader), "[1,20]");
    reader.execute("t = objByName(`t); insert into t values (5, 5.0)");  // the reopened log takes more
    EXPECT_EQ(rowsOf(reader), "[1,20,5]");
    conn.rollback();
}

INSTANTIATE_TEST_SUITE_P(Options, OltpFiles,
                         ::testing::Values(Case{"log", true, false, 100}, Case{"both", true, true, 100},
                                           Case{"snapshotEachCommit", true, true, 0}, Case{"snapshots", false, true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OltpFilesRefusals, ADamagedSnapshotIsRefusedNamingThePath) {
    const std::string path = freshDirectory("damaged");
    fs::create_directories(path);
    std::ofstream(fs::path(path) / "snapshot", std::ios::binary) << "CVOLTP1\nnot a snapshot at all";
    try {
        DB db(path, DBOption());
        FAIL() << "opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open the database [" + path + "]: the snapshot is damaged.");
    }
}

std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The message an open fails with; "<opened>" when it does not.
std::string openFailure(const std::string& path, const DBOption& option) {
    try {
        DB db(path, option);
        return "<opened>";
    } catch (const std::exception& e) {
        return e.what();
    }
}

DBOption logAlone() {
    DBOption option;
    option.enableCheckpoint = false;
    return option;
}

DBOption readOnlyLog() {
    DBOption option = logAlone();
    option.readOnly = true;
    return option;
}

// Eight commits of one row each, the log alone; `records` gets where each record starts, and
// where the last one ends.
std::string eightCommits(std::vector<std::size_t>& records) {
    const std::string path = freshDirectory("eight");
    {
        DB db(path, logAlone());
        Connection conn(db);
        conn.createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {});
        for (int id = 1; id <= 8; ++id) conn.execute("t = objByName(`t); insert into t values (" + std::to_string(id) + ", 1.0)");
    }
    const std::string wal = readAll(path + "/wal");
    records.clear();
    std::size_t at = 24;  // the header
    for (;;) {
        std::uint32_t length;
        std::memcpy(&length, wal.data() + at, 4);
        if (length == 0) break;
        records.push_back(at);
        at += 8 + length;
    }
    records.push_back(at);
    EXPECT_EQ(records.size(), 10u);  // the table's creation and eight inserts
    return path;
}

std::string idsOf(const std::string& path, const DBOption& option) {
    DB db(path, option);
    Connection conn(db);
    return conn.execute("exec id from objByName(`t) order by id")->getString();
}

// The rows of the whole records before record `n` (0 is the table's creation).
std::string idsBefore(std::size_t n) {
    std::string text = "[";
    for (std::size_t id = 1; id < n; ++id) text += (id > 1 ? "," : "") + std::to_string(id);
    return text + "]";
}

// A record cut short, at any length, is a torn tail: the open drops it, a read-only open leaves the
// file as it is, a writable one cuts the file back to the whole records and takes new ones there.
TEST(OltpFilesDamage, ALogCutShortAnywhereDropsTheCutRecordOnly) {
    std::vector<std::size_t> records;
    const std::string path = eightCommits(records);
    const std::string wal = readAll(path + "/wal");
    std::vector<std::size_t> cuts;
    for (std::size_t at = records[8] + 1; at < records[9]; ++at) cuts.push_back(at);  // in the last record
    for (std::size_t n = 2; n < 8; ++n) cuts.insert(cuts.end(), {records[n] + 1, records[n] + 12, records[n + 1] - 1});
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::size_t whole = 0;
        while (records[whole + 1] <= cut) ++whole;
        const std::string copy = copyOf(path);
        writeAll(copy + "/wal", wal.substr(0, cut));
        EXPECT_EQ(idsOf(copy, readOnlyLog()), idsBefore(whole));
        EXPECT_EQ(readAll(copy + "/wal"), wal.substr(0, cut));
        {
            DB db(copy, logAlone());
            Connection conn(db);
            EXPECT_EQ(readAll(copy + "/wal"), wal.substr(0, records[whole]));
            conn.execute("t = objByName(`t); insert into t values (99, 9.0)");
        }
        EXPECT_EQ(idsOf(copyOf(copy), logAlone()), idsBefore(whole).substr(0, idsBefore(whole).size() - 1) +
                                                       (whole > 1 ? "," : "") + "99]");
    }
}

// One bit flipped: in the last record it is a torn tail; anywhere before a whole record it is
// damage, refused naming the file and the offset of the record, and the file is left as it was.
TEST(OltpFilesDamage, AFlippedBitBeforeAWholeRecordIsRefusedByName) {
    std::vector<std::size_t> records;
    const std::string path = eightCommits(records);
    const std::string wal = readAll(path + "/wal");
    std::vector<std::size_t> flips{0, 8, 16, 23};
    for (std::size_t n = 0; n < 9; ++n) {
        const std::size_t start = records[n], end = records[n + 1];
        flips.insert(flips.end(), {start, start + 4, start + 8, start + 16, (start + end) / 2, end - 1});
    }
    for (std::size_t flip : flips) {
        SCOPED_TRACE("bit flipped at " + std::to_string(flip));
        std::size_t record = 0;
        while (record < 9 && records[record + 1] <= flip) ++record;
        std::string damaged = wal;
        damaged[flip] = static_cast<char>(damaged[flip] ^ 0x10);
        const std::string copy = copyOf(path);
        writeAll(copy + "/wal", damaged);
        if (record == 8) {
            EXPECT_EQ(idsOf(copy, readOnlyLog()), idsBefore(8));
            EXPECT_EQ(idsOf(copy, logAlone()), idsBefore(8));
            continue;
        }
        const std::size_t at = flip < 24 ? 0 : records[record];
        const std::string expected = "Can't open the database [" + copy + "]: the log [" + copy + "/wal] is damaged at offset " +
                                     std::to_string(at) + ".";
        EXPECT_EQ(openFailure(copy, readOnlyLog()), expected);
        EXPECT_EQ(openFailure(copy, logAlone()), expected);
        EXPECT_EQ(readAll(copy + "/wal"), damaged);
    }
}

// After a checkpoint the log names the snapshot it follows: a snapshot missing or older than that
// is refused, and so is a log missing beside a snapshot written with one.
TEST(OltpFilesDamage, AMissingOrOlderSnapshotAndAMissingLogAreRefused) {
    DBOption option;
    option.checkpointThreshold = 0;  // a snapshot at every commit: the log is left empty
    const std::string path = freshDirectory("snapshots");
    std::string first;
    {
        DB db(path, option);
        Connection conn(db);
        conn.createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {});
        conn.execute("t = objByName(`t); insert into t values (1, 1.0)");
        first = readAll(path + "/snapshot");
        conn.execute("t = objByName(`t); insert into t values (2, 2.0)");
    }
    EXPECT_EQ(idsOf(copyOf(path), option), "[1,2]");
    std::string copy = copyOf(path);
    fs::remove(copy + "/snapshot");
    EXPECT_EQ(openFailure(copy, option),
              "Can't open the database [" + copy + "]: the snapshot [" + copy + "/snapshot] is missing, yet the log follows one.");
    copy = copyOf(path);
    writeAll(copy + "/snapshot", first);
    EXPECT_EQ(openFailure(copy, option), "Can't open the database [" + copy + "]: the snapshot [" + copy +
                                             "/snapshot] is older than the log that follows it.");
    copy = copyOf(path);
    fs::remove(copy + "/wal");
    EXPECT_EQ(openFailure(copy, option), "Can't open the database [" + copy + "]: the log [" + copy +
                                             "/wal] is missing, yet the snapshot was written beside one.");
}

// A threshold whose bytes pass 64 bits is a log size never reached, not one that wraps to a small
// one (2**44 MiB is 2**64 bytes, 0 once wrapped): no snapshot follows a commit.
TEST(OltpFilesCheckpoint, AThresholdPastWhatBytesCountNeverCheckpoints) {
    for (unsigned long long threshold : {1ULL << 44, (1ULL << 44) + 1, 1ULL << 63, ~0ULL}) {
        DBOption option;
        option.checkpointThreshold = threshold;
        const std::string path = freshDirectory("largeThreshold");
        DB db(path, option);
        Connection conn(db);
        conn.createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {});
        conn.execute("t = objByName(`t); insert into t values (1, 1.0)");
        EXPECT_FALSE(fs::exists(path + "/snapshot")) << threshold;
    }
}

// A checkpoint that fails leaves its commit standing: the call returns, the failure is told apart
// and the checkpoint is tried again at the next commit.
TEST(OltpFilesCheckpoint, ACommitWhoseCheckpointFailsStandsAndTheCheckpointIsTriedAgain) {
    DBOption option;
    option.checkpointThreshold = 0;
    const std::string path = freshDirectory("checkpoint");
    DB db(path, option);
    Connection conn(db);
    conn.createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {});
    fs::create_directories(path + "/snapshot.tmp");
    conn.execute("t = objByName(`t); insert into t values (1, 1.0)");
    conn.beginTransaction();
    conn.execute("t = objByName(`t); insert into t values (2, 2.0)");
    conn.commit();
    EXPECT_FALSE(conn.isInActiveTransactionContext());
    EXPECT_EQ(db.checkpointFailure(), "Can't write the database snapshot: Is a directory.");
    EXPECT_EQ(rowsOf(conn), "[1,2]");
    EXPECT_EQ(idsOf(copyOf(path), option), "[1,2]");
    fs::remove(path + "/snapshot.tmp");
    conn.execute("t = objByName(`t); insert into t values (3, 3.0)");
    EXPECT_EQ(db.checkpointFailure(), "");
    EXPECT_EQ(readAll(path + "/wal").size(), 24u);  // the snapshot holds every commit
    EXPECT_EQ(idsOf(copyOf(path), option), "[1,2,3]");
}

}  // namespace
