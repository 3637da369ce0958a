// The files of a database kept at its path, read back by a store opened on a copy of them (in one
// process a path names one store for good, so the copy stands for a new process).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "hcx/HalcyraLib.h"
#include "hcx/Oltp.h"
#include "hcx/Types.h"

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
    fs::create_directories(copy);
    for (const auto& file : fs::directory_iterator(directory)) {
        if (file.path().filename() != "LOCK") fs::copy_file(file.path(), fs::path(copy) / file.path().filename());
    }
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

}  // namespace
