/*
 * Drives the logger from the outside: level gating, line layout, hand-over to a background writer,
 * and delivery to a sink or a file. Fixture tests attach a LineCollector as the sink, print
 * through hcx::log_inst, and compare what collector.take() returns. The sink, the log file and the
 * writer are reached through static Logger calls, so they are process-wide state that passes from
 * one test to the next. The last tests cover process boundaries, where lines must survive
 * std::exit and a fork.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hcx/Exceptions.h"
#include "LogLineCollector.h"
#include "hcx/Logger.h"

namespace {

using hcx::Logger;
using hcx::severity_type;

// Read while other statics initialise: the level must already be in place.
const int levelSeenAtStaticInit = hcx::log_inst.getLevel();

// Gives each test its own collector, attached as the process-wide sink for the length of the test.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines still queued from an earlier test are drained before the collector is attached, so
        // they cannot be counted among this test's lines.
        Logger::flush();
        Logger::setSink(&LineCollector::sink, &collector);
    }
    // Detaching has to happen before the collector member is destroyed, because the sink holds a
    // raw pointer to it.
    void TearDown() override { Logger::setSink(nullptr, nullptr); }

    // Everything after the tag of a line written by this thread, checking the parts before it.
    static std::string messageOf(const std::string& line, const std::string& tag) {
        // Anchored only at the start, since the tag and the message follow. Group 1 captures the
        // four hex digits of the thread hash.
        static const std::regex head(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6},([0-9a-f]{4}))");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, head)) << line;
        // EXPECT_TRUE records a failure but carries on, so a line without a valid head has to
        // leave here before the match is used.
        if (m.empty()) return {};
        // The hash is recomputed from the calling thread, so a line printed by another thread
        // would normally fail here. Tests that print from several threads match the line
        // themselves.
        EXPECT_EQ(m[1].str(), Logger::threadHashText(static_cast<unsigned long long>(pthread_self())));
        std::string rest = line.substr(static_cast<std::size_t>(m.length(0)));
        EXPECT_EQ(rest.compare(0, tag.size(), tag), 0) << line;
        return rest.substr(tag.size());
    }

    LineCollector collector;
};

// A global initialised from log_inst.getLevel() must already see 1, the same value a newly
// constructed logger reports.
TEST(LoggerLevel, DefaultIsInfoAndReadableAtStaticInit) {
    EXPECT_EQ(levelSeenAtStaticInit, 1);
    Logger fresh;
    EXPECT_EQ(fresh.getLevel(), 1);
}

TEST(LoggerLevel, WantsLinesAtOrAboveTheLevel) {
    struct Case {
        int level;
        bool debug, info, error;
    };
    // Level 3 answers exactly like level 2: errors still pass, so no accepted level silences them.
    const Case cases[] = {{0, true, true, true}, {1, false, true, true}, {2, false, false, true}, {3, false, false, true}};
    for (const Case& c : cases) {
        Logger logger;
        logger.setLevel(c.level);
        EXPECT_EQ(logger.wants(severity_type::debug), c.debug) << c.level;
        EXPECT_EQ(logger.wants(severity_type::info), c.info) << c.level;
        EXPECT_EQ(logger.wants(severity_type::error), c.error) << c.level;
    }
}

// A rejected level must leave the old one in place, here the default 1. The values just outside
// the range check its edges, and the int limits check the extremes.
TEST(LoggerLevel, RejectsLevelsOutsideZeroToThree) {
    Logger logger;
    for (int bad : {-1, 4, INT_MIN, INT_MAX}) {
        EXPECT_THROW(logger.setLevel(bad), hcx::IllegalArgumentException) << bad;
        EXPECT_EQ(logger.getLevel(), 1);
    }
}

// The identity is cut into four 16-bit pieces that are XORed together and printed as four
// lowercase hex digits. For the last case 7f12 ^ 3456 is 4b44, and 4b44 ^ 78c0 is 3384.
TEST(LoggerFormat, ThreadHashFoldsSixteenBitPiecesIntoFourDigits) {
    struct Case {
        unsigned long long identity;
        const char* text;
    };
    const Case cases[] = {
        {0xA3FULL, "0a3f"},                  // zero-filled on the left
        {0x0ULL, "0000"},
        {0x0001000200030004ULL, "0004"},     // 1 ^ 2 ^ 3 ^ 4
        {0xFFFF000000000000ULL, "ffff"},     // the top piece alone
        {0x00007f12345678c0ULL, "3384"},     // 78c0 ^ 3456 ^ 7f12 ^ 0000
    };
    for (const Case& c : cases) EXPECT_EQ(Logger::threadHashText(c.identity), c.text) << std::hex << c.identity;
}

// Builds the expected date and time independently of the logger. The format yields 19 characters,
// the length that the time test cuts from the logger's text.
std::string localSecondText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(LoggerFormat, TimeTextIsLocalTimeWithMicroseconds) {
    for (int i = 0; i < 3; ++i) {
        // std::time reads a coarse clock that can trail the logger's by a few ms
        const std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        const std::string t = Logger::getTime();
        const std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        ASSERT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})"))) << t;
        const std::string second = t.substr(0, 19);
        // The second may tick over between the two clock readings, so the text may match the
        // second taken before the call or the one taken after it.
        EXPECT_TRUE(second == localSecondText(before) || second == localSecondText(after)) << t;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // crosses a second now and then
    }
}

TEST_F(LoggerTest, SeverityTagsAndArgumentKinds) {
    const std::string s = "str";
    const char* text = "txt";
    hcx::log_inst.print<severity_type::info>(text, s);
    hcx::log_inst.print<severity_type::debug>("a", "b", "c", std::string("d"));
    hcx::log_inst.print<severity_type::error>(std::string("Cannot decode data: "));
    // LLONG_MIN has no positive counterpart in long long, so formatting it by negating first would
    // overflow. The plain 42L covers a long argument beside the long long ones.
    hcx::log_inst.print<severity_type::error>("p", "q", "r", s, " qty=", LLONG_MIN, " price=", 0LL, " x=",
                                               LLONG_MAX, " y=", -5LL, " z=", 42L);
    // No arguments at all and two empty texts must both give a complete line with an empty
    // message, not a dropped line.
    hcx::log_inst.print<severity_type::info>();
    hcx::log_inst.print<severity_type::info>("", std::string());

    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(messageOf(lines[0], " <INFO> :"), "txtstr");
    EXPECT_EQ(messageOf(lines[1], " <DEBUG> :"), "abcd");
    EXPECT_EQ(messageOf(lines[2], " <ERROR> :"), "Cannot decode data: ");
    EXPECT_EQ(messageOf(lines[3], " <ERROR> :"),
              "pqrstr qty=-9223372036854775808 price=0 x=9223372036854775807 y=-5 z=42");
    EXPECT_EQ(messageOf(lines[4], " <INFO> :"), "");
    EXPECT_EQ(messageOf(lines[5], " <INFO> :"), "");
    // The collector must receive lines without a line break, even though the log file holds one
    // line per row.
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(LoggerTest, ANulInsideATextIsWrittenEscaped) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of each literal; as a plain C string, "a\0b" would end
    // after the a. One escape is expected inside the first text, then one and two more from the
    // others.
    hcx::log_inst.print<severity_type::info>("Column "s + "a\0b"s + " is ignored.", "\0"s, "\0\0"s);
    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0], " <INFO> :"), "Column a\\x00b is ignored.\\x00\\x00\\x00");
}

TEST_F(LoggerTest, NullTextTruncatesTheLineButStillQueuesIt) {
    const char* missing = nullptr;
    // The null pointer ends the message at that point: "before " is kept, while "after", "more"
    // and 7 are dropped.
    hcx::log_inst.print<severity_type::info>("before ", missing, "after", std::string("more"), 7LL);
    hcx::log_inst.print<severity_type::error>(missing);
    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0], " <INFO> :"), "before ");
    EXPECT_EQ(messageOf(lines[1], " <ERROR> :"), "");
}

// C++ evaluates arguments before print is entered, so the wants() check at the call site is what
// saves the formatting cost. The counter must end at 1, from the info line alone.
TEST_F(LoggerTest, GatedLineIsNeverFormatted) {
    Logger logger;
    logger.setLevel(1);
    int formatted = 0;
    auto expensive = [&] {
        ++formatted;
        return std::string("detail");
    };
    if (logger.wants(severity_type::debug)) logger.print<severity_type::debug>("x", expensive());
    if (logger.wants(severity_type::info)) logger.print<severity_type::info>("y", expensive());
    EXPECT_EQ(formatted, 1);
    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0], " <INFO> :"), "ydetail");
}

TEST_F(LoggerTest, ConcurrentLinesArriveWholeAndInPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                hcx::log_inst.print<severity_type::info>("thread ", static_cast<long long>(t), " line ",
                                                         static_cast<long long>(i), " end");
            }
        });
    }
    for (auto& th : threads) th.join();
    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));

    // Matches the whole line, so a fragment of another thread's line mixed into it would fail. The
    // hash is checked only for its form, because the lines come from other threads.
    static const std::regex shape(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6},[0-9a-f]{4} <INFO> :thread (\d+) line (\d+) end$)");
    // Holds the next line number expected from each thread. Threads may interleave freely, but
    // each one's own numbers must run 0, 1, 2 without gaps or repeats.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1].str());
        int i = std::stoi(m[2].str());
        // Has to stop the test rather than just record a failure, since t is used as an index
        // right after.
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

// A print after stopWriter must still be delivered, and in order. Round 2, for example, fills
// positions 4 and 5.
TEST_F(LoggerTest, WriterStopsAndStartsAgain) {
    for (int round = 0; round < 3; ++round) {
        hcx::log_inst.print<severity_type::info>("round ", static_cast<long long>(round));
        Logger::stopWriter();
        Logger::stopWriter();  // stopping a stopped writer is harmless
        hcx::log_inst.print<severity_type::info>("after stop ", static_cast<long long>(round));
    }
    std::vector<std::string> lines = collector.take();
    ASSERT_EQ(lines.size(), 6u);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(messageOf(lines[2 * round], " <INFO> :"), "round " + std::to_string(round));
        EXPECT_EQ(messageOf(lines[2 * round + 1], " <INFO> :"), "after stop " + std::to_string(round));
    }
}

TEST_F(LoggerTest, LinesFromManyThreadsSurviveStopsInBetween) {
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) hcx::log_inst.print<severity_type::info>("n");
        });
    }
    // Stops the writer over and over while four threads print 500 lines each, so prints and stops
    // overlap at arbitrary points. All 2000 lines must still arrive.
    std::thread stopper([&] {
        while (!done.load()) Logger::stopWriter();
    });
    for (auto& th : threads) th.join();
    // Set only after the printing threads have finished, so the stops go on for as long as lines
    // are being printed.
    done.store(true);
    stopper.join();
    EXPECT_EQ(collector.take().size(), 2000u);
}

// The process id keeps parallel runs of this binary from sharing a file.
std::string tempPath(const char* name) {
    return ::testing::TempDir() + name + std::to_string(::getpid());
}

// A file that cannot be opened gives an empty result, so a missing log shows up as a wrong line
// count in the caller.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LoggerFile, LinesAreAppendedToTheLogFileOnePerLine) {
    const std::string path = tempPath("corvane_log_file_");
    // The log is opened for appending, so leftovers from an earlier run would add to the count.
    std::remove(path.c_str());
    Logger::setLogFile(path);
    hcx::log_inst.print<severity_type::info>("first");
    hcx::log_inst.print<severity_type::error>("second");
    Logger::flush();
    Logger::setLogFile("");
    std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" <INFO> :first"), std::string::npos);
    EXPECT_NE(lines[1].find(" <ERROR> :second"), std::string::npos);
    std::remove(path.c_str());
}

// A failed setLogFile must throw without touching the current sink, so the next line still reaches
// the collector.
TEST(LoggerFile, UnopenableFileRaisesAndKeepsTheSink) {
    LineCollector collector;
    Logger::setSink(&LineCollector::sink, &collector);
    EXPECT_THROW(Logger::setLogFile("/nonexistent-dir/corvane.log"), hcx::RuntimeException);
    hcx::log_inst.print<severity_type::info>("still here");
    EXPECT_EQ(collector.take().size(), 1u);
    Logger::setSink(nullptr, nullptr);
}

TEST(LoggerExit, QueuedLinesAreWrittenWhenTheProcessExits) {
    // The child is a fresh run of this binary: it finds the file name in the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv("CORVANE_LOG_EXIT_TEST_FILE");
    // The re-run child has a different process id and would build another name, so it takes the
    // parent's from the environment.
    const std::string path = inherited != nullptr ? inherited : tempPath("corvane_log_exit_");
    ::setenv("CORVANE_LOG_EXIT_TEST_FILE", path.c_str(), 1);
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            Logger::setLogFile(path);
            for (int i = 0; i < 100; ++i) hcx::log_inst.print<severity_type::info>("line ", static_cast<long long>(i));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("CORVANE_LOG_EXIT_TEST_FILE");
    std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_NE(lines[99].find(" <INFO> :line 99"), std::string::npos);
    std::remove(path.c_str());
}

// A forked child has no writer thread; it must start its own and exit without waiting for the
// parent's.
TEST(LoggerExit, ForkedChildWritesItsOwnLines) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer cannot start threads after a multi-threaded fork";
#endif
    // Built before the fork, so both processes use the same name although their process ids
    // differ.
    const std::string path = tempPath("corvane_log_fork_");
    std::remove(path.c_str());
    LineCollector collector;
    Logger::setSink(&LineCollector::sink, &collector);
    hcx::log_inst.print<severity_type::info>("parent before fork");

    // fork copies only the calling thread into the child, while the rest of the logger's state is
    // copied as it stands.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);  // a hang shows up as a signal, not as a stuck test
        // Replaces the sink inherited from the parent, so the child's line goes to the file.
        Logger::setLogFile(path);
        hcx::log_inst.print<severity_type::info>("from child");
        // Leaves here so that the child never runs the parent's checks or the remaining tests.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    hcx::log_inst.print<severity_type::info>("parent after fork");
    std::vector<std::string> parentLines = collector.take();
    Logger::setSink(nullptr, nullptr);
    // The child's collector is a copy in its own memory, so the parent sees just its lines from
    // before and after the fork.
    ASSERT_EQ(parentLines.size(), 2u);
    EXPECT_NE(parentLines[1].find("parent after fork"), std::string::npos);

    std::vector<std::string> childLines = readLines(path);
    // The single line also shows that nothing printed by the parent was written again by the
    // child.
    ASSERT_EQ(childLines.size(), 1u);
    EXPECT_NE(childLines[0].find(" <INFO> :from child"), std::string::npos);
    std::remove(path.c_str());
}

}  // namespace
