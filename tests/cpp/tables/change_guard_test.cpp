// Change guards released on another thread than the one that took them (a statement's guard held in
// a unique_ptr that another thread ends): the releasing thread's own guards stay counted.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "containers/ContainerTestValues.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"

using namespace hcx;

#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

namespace {

TableSP lockedTable() {
    TableSP table = Util::createTable({"x"}, {containertest::ints({1})});
    table->enableLock();
    return table;
}

}  // namespace

TEST(TableChangeGuard, ReleasedOnAnotherThreadLeavesThatThreadsGuardsHeld) {
#if defined(UNDER_THREAD_SANITIZER)
    GTEST_SKIP() << "the case unlocks a mutex on another thread than the one that locked it, which the thread "
                    "sanitizer reports whatever the guard does";
#endif
    TableSP taken = lockedTable(), changed = lockedTable(), read = lockedTable();
    // The guard is made on a thread of its own, whose list of guards ends with it.
    std::unique_ptr<TableChangeGuard> foreign;
    std::promise<void> made, released;
    std::thread maker([&, done = released.get_future()] {
        foreign = std::make_unique<TableChangeGuard>(*taken);
        made.set_value();
        done.wait();
        // The releasing thread could not unlock what this one locked.
        taken->getLock()->unlock();
    });
    made.get_future().wait();
    auto readBlocked = std::make_unique<TableChangeGuard>(*read);
    TableReadGuard::setWaitWhileChanging(std::chrono::milliseconds(20));
    std::string outcome;
    std::thread releaser([&] {
        TableChangeGuard own(*changed);
        foreign.reset();
        // Still changing `changed`: a read of a table another thread holds gives up after the wait.
        try {
            TableReadGuard reading(*read);
            outcome = "read";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
    });
    // Long after the wait: an answer of "read" came only after this thread let the table go.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    readBlocked.reset();
    releaser.join();
    released.set_value();
    maker.join();
    TableReadGuard::setWaitWhileChanging(std::chrono::seconds(5));
    EXPECT_NE(outcome.find("waited too long to read the table"), std::string::npos) << outcome;
}
