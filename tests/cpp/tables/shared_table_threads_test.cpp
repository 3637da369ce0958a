// A table shared with `share` used by several sessions on their own threads, through scripts:
// every statement is whole for the others, and what a statement hands out (a query's result, a
// column) never changes afterwards. Each thread owns the rows whose id is its number modulo the
// thread count and changes only those (rows of others move under it: deletes and sortBy!), so
// after each statement its rows as a query sees them equal its own record of them, and at the end
// the table is the union of every thread's record. Run under ThreadSanitizer by scripts/test.sh.
// CORVANE_THREAD_MODEL_SECONDS runs it longer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/SharedObjects.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"

using namespace hcx;

namespace {

struct Row {
    long long b;
    std::string s;  // SYMBOL
    std::string t;  // STRING
    double d;
};
using Rows = std::map<long long, Row>;

std::string rowText(long long id, const Row& row) {
    return std::to_string(id) + "," + std::to_string(row.b) + "," + row.s + "," + row.t + "," + std::to_string(row.d) + ";";
}

std::string modelText(const Rows& rows) {
    std::string out;
    for (const auto& [id, row] : rows) out += rowText(id, row);
    return out;
}

// Rows of a result with the columns id, b, s, t, d, in its order.
std::string resultText(const ConstantSP& result) {
    const Table& table = static_cast<const Table&>(*result);
    std::string out;
    for (INDEX i = 0; i < table.size(); ++i) {
        Row row{table.getColumn(1)->getLong(i), table.getColumn(2)->getString(i), table.getColumn(3)->getString(i),
                table.getColumn(4)->getDouble(i)};
        out += rowText(table.getColumn(0)->getLong(i), row);
    }
    return out;
}

double secondsToRun(double defaultSeconds) {
    const char* text = std::getenv("CORVANE_THREAD_MODEL_SECONDS");
    return text != nullptr ? std::atof(text) : defaultSeconds;
}

class SharedTableThreads : public ::testing::Test {
protected:
    void TearDown() override { SharedObjects::unshare("st"); }
};

struct Held {
    ConstantSP value;
    std::string text;
};

// One thread's statements; returns the first fault it saw ("" when none).
std::string runThread(int me, int threads, double seconds, Rows& mine) {
    SessionSP session = HalcyraLib::createSession();
    auto run = [&](const std::string& script) { return HalcyraLib::execute(session, script); };
    std::mt19937 random(static_cast<unsigned>(me * 7919 + 1));
    long long next = me;
    auto fresh = [&] {
        long long id = next;
        next += threads;
        return id;
    };
    const std::string own = "id % " + std::to_string(threads) + " == " + std::to_string(me);
    const std::string query = "select id, b, s, t, d from st where " + own + " order by id";
    std::vector<Held> held;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long long round = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++round;
        const int op = static_cast<int>(random() % 11);
        const long long someId = mine.empty() ? -1 : std::next(mine.begin(), random() % mine.size())->first;
        try {
            switch (op) {
                case 0: {
                    long long id = fresh();
                    Row row{id * 10, "k" + std::to_string(id % 5), "text " + std::to_string(id) + " long enough not to be kept inline", 0.5};
                    run("insert into st values (" + std::to_string(id) + ", " + std::to_string(row.b) + ", `" + row.s + ", \"" +
                        row.t + "\", 0.5)");
                    mine[id] = row;
                    break;
                }
                case 1: {
                    long long a = fresh(), b = fresh();
                    run("append!(st, [[" + std::to_string(a) + "l, " + std::to_string(b) +
                        "l], [1l, 2l], symbol([\"x\", \"y\"]), [\"p\", \"q\"], [1.0, 2.0]])");
                    mine[a] = Row{1, "x", "p", 1.0};
                    mine[b] = Row{2, "y", "q", 2.0};
                    break;
                }
                case 2:
                    run("update st set b = b + 1, d = d + 0.25 where " + own);
                    for (auto& [id, row] : mine) row.b += 1, row.d += 0.25;
                    break;
                case 3:
                    if (someId < 0) break;
                    run("delete from st where id == " + std::to_string(someId));
                    mine.erase(someId);
                    break;
                case 4:
                    if (someId < 0) break;
                    run("st.b[st.id == " + std::to_string(someId) + "] = " + std::to_string(round));
                    mine[someId].b = round;
                    break;
                case 5:
                    if (someId < 0) break;
                    run("st[`s][st.id == " + std::to_string(someId) + "] = `w" + std::to_string(round % 3));
                    mine[someId].s = "w" + std::to_string(round % 3);
                    break;
                case 6:
                    run(random() % 2 ? "sortBy!(st, `b)" : "sortBy!(st, `id, false)");
                    break;
                case 7: {
                    // Columns handed out are values of their own: changing them leaves st alone.
                    // Only with a row of our own, which no other thread deletes: x[0] needs one.
                    if (someId < 0) break;
                    const char* take[] = {"at(st, `b)", "st.b", "st[`b]", "at(st, `s)", "st.t"};
                    run("x = " + std::string(take[random() % 5]) + "; append!(x, x[0]); x[0] = x[1]");
                    break;
                }
                default: {
                    ConstantSP result = run(query);
                    std::string got = resultText(result);
                    if (got != modelText(mine)) return "round " + std::to_string(round) + ": " + got + " against " + modelText(mine);
                    held.push_back(Held{result, got});
                    if (held.size() > 4) held.erase(held.begin());
                    break;
                }
            }
        } catch (const std::exception& e) {
            return "round " + std::to_string(round) + " op " + std::to_string(op) + ": " + e.what();
        }
        for (const Held& h : held) {
            if (resultText(h.value) != h.text) return "a held result changed: " + resultText(h.value) + " against " + h.text;
        }
    }
    return "";
}

TEST_F(SharedTableThreads, StatementsAreWholeAndHeldValuesStay) {
    SessionSP session = HalcyraLib::createSession();
    HalcyraLib::execute(session, "share(select * from streamTable(1:0, `id`b`s`t`d, [5, 5, 17, 18, 16]), `st)");
    const double seconds = secondsToRun(1.5);
    for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        HalcyraLib::execute(session, "delete from st");
        std::vector<Rows> models(static_cast<std::size_t>(threads));
        std::vector<std::string> faults(static_cast<std::size_t>(threads));
        std::vector<std::thread> workers;
        for (int k = 0; k < threads; ++k) {
            workers.emplace_back([&, k] { faults[k] = runThread(k, threads, seconds, models[k]); });
        }
        for (std::thread& w : workers) w.join();
        for (const std::string& fault : faults) EXPECT_EQ(fault, "");
        Rows all;
        for (const Rows& m : models) all.insert(m.begin(), m.end());
        EXPECT_EQ(resultText(HalcyraLib::execute(session, "select id, b, s, t, d from st order by id")), modelText(all));
    }
}

// Two statements that each change one shared table and read the other never wait for each other
// for ever: one of them gives up with a clear error when they meet.
TEST_F(SharedTableThreads, ChangesReadingEachOthersTablesEnd) {
    SessionSP session = HalcyraLib::createSession();
    HalcyraLib::execute(session, "share(select * from streamTable(1:0, `x, [5]), `sa); share(select * from streamTable(1:0, `y, [5]), `sb);"
                                 "insert into sa values (1l); insert into sb values (1l)");
    std::atomic<int> unexpected{0};
    // They meet often under ThreadSanitizer: each meeting costs the wait.
    TableReadGuard::setWaitWhileChanging(std::chrono::milliseconds(20));
    auto loop = [&](const std::string& script) {
        SessionSP mine = HalcyraLib::createSession();
        for (int i = 0; i < 200; ++i) {
            try {
                HalcyraLib::execute(mine, script);
            } catch (const std::exception& e) {
                if (std::string(e.what()).find("waited too long to read the table") == std::string::npos) ++unexpected;
            }
        }
    };
    std::thread a(loop, "update sa set x = x + (exec sum(y) from sb) * 0");
    std::thread b(loop, "update sb set y = y + (exec sum(x) from sa) * 0");
    a.join();
    b.join();
    TableReadGuard::setWaitWhileChanging(std::chrono::seconds(5));
    HalcyraLib::execute(session, "undef(\"sa\", 2); undef(\"sb\", 2)");
    EXPECT_EQ(unexpected.load(), 0);
}

// Two sessions inserting into one shared table: every row arrives, the columns stay one length.
TEST_F(SharedTableThreads, InsertsFromTwoThreadsAllArrive) {
    SessionSP session = HalcyraLib::createSession();
    HalcyraLib::execute(session, "share(select * from streamTable(1000:1000, `a`b`s, [4, 5, 18]), `st)");
    constexpr int kEach = 2000;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int k = 0; k < 2; ++k) {
        workers.emplace_back([&] {
            SessionSP mine = HalcyraLib::createSession();
            for (int i = 0; i < kEach; ++i) {
                try {
                    HalcyraLib::execute(mine, "insert into st values (" + std::to_string(i) + ", " + std::to_string(i) + "l, \"w\")");
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(HalcyraLib::execute(session, "size(exec a from st where s == \"w\")")->getLong(), 2 * kEach);
    EXPECT_EQ(HalcyraLib::execute(session, "size(st.a) + size(st.b) + size(st.s)")->getLong(), 3 * (1000 + 2 * kEach));
}

// A statement that reads a shared table more than once sees one moment of it while other sessions
// insert and delete: its reads agree on the number of rows.
TEST_F(SharedTableThreads, AStatementReadsOneMoment) {
    // "insert into st values ([1, ..., n], [1l, ..., nl])"
    auto insertOf = [](int n) {
        std::string a, b;
        for (int i = 1; i <= n; ++i) {
            a += (i > 1 ? ", " : "") + std::to_string(i);
            b += (i > 1 ? ", " : "") + std::to_string(i) + "l";
        }
        return "insert into st values ([" + a + "], [" + b + "])";
    };
    SessionSP session = HalcyraLib::createSession();
    HalcyraLib::execute(session, "share(select * from streamTable(1:0, `a`b, [4, 5]), `st)");
    HalcyraLib::execute(session, insertOf(500));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int k = 0; k < 2; ++k) {
        writers.emplace_back([&, k] {
            SessionSP mine = HalcyraLib::createSession();
            for (int j = 0; !stop.load(); ++j) {
                HalcyraLib::execute(mine, insertOf(9));
                HalcyraLib::execute(mine, "delete from st where a = " + std::to_string(1 + (j + k) % 9));
            }
        });
    }
    const char* reads[] = {"size(st.b + st.a) == size(st.b)", "size(st.b[st.a > 0]) == sum(st.a > 0)",
                           "(exec count(a) from st where a > 0) == size(exec b from st)"};
    std::vector<std::string> faults;
    for (int round = 0; round < 150 && faults.size() < 3; ++round) {
        for (const char* read : reads) {
            try {
                if (!HalcyraLib::execute(session, read)->getBool()) faults.push_back(read);
            } catch (const std::exception& e) {
                faults.push_back(std::string(read) + ": " + e.what());
            }
        }
    }
    stop = true;
    for (std::thread& w : writers) w.join();
    EXPECT_TRUE(faults.empty()) << faults.front();
}

}  // namespace
