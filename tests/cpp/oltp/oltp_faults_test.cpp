// What a failed write leaves: the store's Nth write, sync, rename or truncation fails (a full disk,
// a file too large, an I/O error), at every such point in turn over a random workload of
// transactions, scripts outside them, a secondary key, tables created and dropped, checkpoints and
// another connection's open transaction. After each failure the rows every connection reads, and
// the rows a copy of the files opens with (a new process), are those of a model in which a call
// that raised changed nothing and a call that returned is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hcx/Oltp.h"
#include "hcx/OltpFaults.h"
#include "hcx/Types.h"
#include "oltp/oltp_test_files.h"

namespace {

using hcx::oltp::Connection;
using hcx::oltp::DB;
using hcx::oltp::DBOption;
namespace faults = hcx::oltp::faults;
namespace fs = std::filesystem;

// Many small files are written and synced: a memory file system keeps that cheap when there is one.
const fs::path& root() {
    static const fs::path path = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                                 ("oltp_faults_test_" + std::to_string(::getpid()));
    return path;
}

struct RemoveRoot : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root(), ignored);
    }
};
[[maybe_unused]] const auto* const removeRoot = ::testing::AddGlobalTestEnvironment(new RemoveRoot);

std::string freshDirectory(const std::string& name) {
    static int next = 0;
    return (root() / (name + std::to_string(next++))).string();
}

// The files as a new process finds them.
std::string copyOf(const std::string& directory) {
    std::string copy = freshDirectory("copy");
    copyDatabaseFiles(directory, copy);
    return copy;
}

struct Row {
    int grp;
    int v;
};
using Rows = std::map<int, Row>;
using Tables = std::map<std::string, Rows>;

std::string vectorText(const std::vector<int>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

std::string dumpOf(const Tables& tables) {
    std::string text;
    for (const auto& [name, rows] : tables) {
        std::vector<int> ids, grps, vs;
        for (const auto& [id, row] : rows) {
            ids.push_back(id);
            grps.push_back(row.grp);
            vs.push_back(row.v);
        }
        text += name + " " + vectorText(ids) + " " + vectorText(grps) + " " + vectorText(vs) + "\n";
    }
    return text;
}

std::string dumpOf(Connection& conn) {
    std::vector<std::string> names = conn.listAllTable();
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) {
        text += name;
        for (const char* column : {"id", "grp", "v"}) {
            std::string values = conn.execute(std::string("exec ") + column + " from objByName(`" + name + ") order by id")->getString();
            text += " " + (values.empty() ? std::string("[]") : values);
        }
        text += "\n";
    }
    return text;
}

void createTable(Connection& conn, const std::string& name) {
    conn.createTable(name,
                     {{"id", "", hcx::DT_INT, INT_MIN}, {"grp", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_INT, INT_MIN}},
                     {"id"}, {{false, {"grp"}}});
}

// The rows of a table the other connection keeps in an open transaction: its own keys (1000 on)
// and groups (100 on), which the workload's statements never select.
constexpr int OTHER_KEYS = 1000;

class Workload {
public:
    Workload(const DBOption& option, unsigned seed, long long failAt)
        : option_(option), rng_(seed), path_(freshDirectory("db")), db_(new DB(path_, option)),
          a_(new Connection(*db_)), b_(new Connection(*db_)), reader_(new Connection(*db_)) {
        createTable(*a_, "t");
        committed_["t"];
        if (failAt > 0) faults::failOperation(failAt, ERRORS[static_cast<std::size_t>(failAt) % 3]);
        else faults::failOperation(0, 0);
    }
    ~Workload() { faults::failOperation(0, 0); }

    // Runs `steps` steps; after the one that met the failure, and at the end, the live rows and a
    // copy of the files are compared with the model. Returns the file operations the steps made.
    long long run(int steps, long long failAt) {
        bool compared = failAt <= 0;
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            const std::string what = takeStep();
            EXPECT_EQ(dumpOf(*reader_), dumpOf(committed_)) << "live, after " << what;
            if (!compared && faults::operationsCounted() >= failAt) {
                compared = true;
                expectFilesHoldTheModel(what);
            }
        }
        const long long operations = faults::operationsCounted();
        expectFilesHoldTheModel("the end");
        return operations;
    }

private:
    static constexpr int ERRORS[3] = {ENOSPC, EFBIG, EIO};

    Tables& seenByA() { return pending_ ? *pending_ : committed_; }

    // Runs `action`; a failure must be one of the files, and leaves the model as it was.
    bool attempt(const std::function<void()>& action, const std::string& what) {
        try {
            action();
            return true;
        } catch (const std::exception& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.find("Can't write") != std::string::npos || message.find("Can't sync") != std::string::npos)
                << what << ": " << message;
            return false;
        }
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // One statement of connection A on its view of the rows; returns its text.
    std::string statement(Tables& view) {
        const bool onW = view.count("w") != 0 && pick(4) == 0;
        const std::string table = onW ? "w" : "t";
        Rows& rows = view[table];
        std::vector<int> ids;
        for (const auto& [id, row] : rows) {
            if (id < OTHER_KEYS) ids.push_back(id);
        }
        const int kind = ids.empty() ? 0 : pick(4);
        const std::string target = "x = objByName(`" + table + "); ";
        if (kind == 0) {
            int id = pick(200);
            while (rows.count(id) != 0) id = pick(200);
            const Row row{pick(4), pick(1000)};
            rows[id] = row;
            return target + "insert into x values (" + std::to_string(id) + ", " + std::to_string(row.grp) + ", " +
                   std::to_string(row.v) + ")";
        }
        if (kind == 1) {  // through the secondary key
            const int grp = pick(4), to = pick(4);
            for (auto& [id, row] : rows) {
                if (id < OTHER_KEYS && row.grp == grp) row = Row{to, row.v + 1};
            }
            return target + "update x set grp = " + std::to_string(to) + ", v = v + 1 where grp = " + std::to_string(grp);
        }
        const int id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
        if (kind == 2) {
            rows[id].v = -rows[id].v;
            return target + "update x set v = -v where id = " + std::to_string(id);
        }
        rows.erase(id);
        return target + "delete from x where id = " + std::to_string(id);
    }

    std::string script() {
        Tables view = seenByA();
        std::string text;
        for (int n = 1 + pick(3); n > 0; --n) text += (text.empty() ? "" : "; ") + statement(view);
        if (attempt([&] { a_->execute(text); }, text)) seenByA() = view;
        return text;
    }

    std::string tableStep() {
        Tables& view = seenByA();
        if (view.count("w") != 0) {
            if (attempt([&] { a_->dropTable("w"); }, "drop w")) view.erase("w");
            return "drop w";
        }
        if (attempt([&] { createTable(*a_, "w"); }, "create w")) view["w"];
        return "create w";
    }

    // The other connection: a transaction of rows of its own, open across many steps.
    std::string otherStep() {
        if (!otherOpen_) {
            b_->beginTransaction();
            otherOpen_ = true;
            otherRows_.clear();
        }
        if (pick(3) != 0) {
            const int id = OTHER_KEYS + nextOther_++;
            const Row row{100 + pick(3), pick(1000)};
            b_->execute("x = objByName(`t); insert into x values (" + std::to_string(id) + ", " + std::to_string(row.grp) + ", " +
                        std::to_string(row.v) + ")");
            otherRows_[id] = row;
            return "other insert";
        }
        otherOpen_ = false;
        if (attempt([&] { b_->commit(); }, "other commit")) {
            for (const auto& [id, row] : otherRows_) {
                committed_["t"][id] = row;
                if (pending_) (*pending_)["t"][id] = row;
            }
        }
        return "other commit";
    }

    std::string takeStep() {
        const int roll = pick(20);
        if (roll < 3) return otherStep();
        if (roll < 5) return tableStep();
        if (!pending_ && roll < 8) {
            a_->beginTransaction();
            pending_ = committed_;
            return "begin";
        }
        if (pending_ && roll < 9) {
            a_->rollback();
            pending_.reset();
            return "rollback";
        }
        if (pending_ && roll < 12) {
            if (attempt([&] { a_->commit(); }, "commit")) committed_ = *pending_;
            EXPECT_FALSE(a_->isInActiveTransactionContext());
            pending_.reset();
            return "commit";
        }
        return script();
    }

    void expectFilesHoldTheModel(const std::string& after) {
        faults::failOperation(0, 0);  // the reopening writes too
        const std::string copy = copyOf(path_);
        try {
            DB reopened(copy, option_);
            Connection conn(reopened);
            EXPECT_EQ(dumpOf(conn), dumpOf(committed_)) << "reopened, after " << after;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "reopened, after " << after << ": " << e.what();
        }
    }

    DBOption option_;
    std::mt19937 rng_;
    std::string path_;
    std::unique_ptr<DB> db_;
    std::unique_ptr<Connection> a_, b_, reader_;
    Tables committed_;
    std::optional<Tables> pending_;
    bool otherOpen_ = false;
    Rows otherRows_;
    int nextOther_ = 0;
};

struct Case {
    const char* name;
    bool wal;
    bool sync;
    bool checkpoint;
    unsigned long long threshold;
};

class OltpFaults : public ::testing::TestWithParam<Case> {
protected:
    DBOption option() const {
        DBOption option;
        option.enableWAL = GetParam().wal;
        option.syncOnTxnCommit = GetParam().sync;
        option.enableCheckpoint = GetParam().checkpoint;
        option.checkpointThreshold = GetParam().threshold;
        return option;
    }
};

// Every file operation of the workload fails once, in turn (more seeds with OLTP_FAULT_SEEDS).
TEST_P(OltpFaults, EveryFailedFileOperationLeavesWhatTheCallsPromised) {
    constexpr int STEPS = 40;
    const char* more = std::getenv("OLTP_FAULT_SEEDS");
    const unsigned seeds = more == nullptr ? 1 : static_cast<unsigned>(std::atoi(more));
    for (unsigned seed = 1; seed <= seeds && !HasFailure(); ++seed) {
        const long long operations = Workload(option(), seed, 0).run(STEPS, 0);
        ASSERT_GT(operations, 10);
        for (long long failAt = 1; failAt <= operations && !HasFailure(); ++failAt) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", failing operation " + std::to_string(failAt));
            Workload(option(), seed, failAt).run(STEPS, failAt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, OltpFaults,
                         ::testing::Values(Case{"logSyncedSnapshotEachCommit", true, true, true, 0},
                                           Case{"logAlone", true, false, false, 100},
                                           Case{"snapshotsAlone", false, false, true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
