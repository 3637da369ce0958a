// Delivery under load: many tables, subscribers and appending threads; cancelling and stopping
// while rows flow; readers of a table that is being appended to. Run under ThreadSanitizer too.
#include <atomic>

#include "StreamingTestSupport.h"

using namespace streamtest;

namespace {

constexpr int kTables = 8;
constexpr int kWriters = 4;
// Must stay a multiple of kWriters if the writers are to have equal shares, here 25,000 ids each
// per table. Over all tables 800,000 rows are appended, and each table's rows go to four
// subscribers.
constexpr int kRowsPerTable = 100000;

// Records every id it is handed, in arrival order.
struct Sink {
    std::mutex mutex;
    std::vector<int> ids;
    FunctionDefSP handler() {
        // The handler captures this and not a shared owner, so the Sink must outlive every
        // delivery to it. The tests keep their sinks in locals or in vectors for that reason.
        return new LambdaFunction("sink", [this](std::vector<ConstantSP>& args) -> ConstantSP {
            // These subscriptions get a batch as a tuple of columns, and element 0 is the id
            // column.
            ConstantSP column = args[0]->get(0);
            std::lock_guard<std::mutex> lock(mutex);
            for (INDEX i = 0; i < column->size(); ++i) ids.push_back(column->getInt(i));
            return new Void();
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }
};

// Each writer appends its share of ids (writer w: ids w, w + kWriters, ...) in batches of 1..64.
void appendShare(std::vector<ObjectPtr<StreamTable>>& tables, int writer) {
    // The writers go through the tables in the same order, so all four tend to append to the same
    // table at once, which is what puts its locking under load.
    for (int t = 0; t < kTables; ++t) {
        int id = writer;
        // Starting sizes differ by writer, so the writers' batches do not run in step.
        int batch = 1 + writer;
        while (id < kRowsPerTable) {
            VectorSP ids(Util::createVector(DT_INT, 0, batch));
            VectorSP syms(Util::createVector(DT_SYMBOL, 0, batch));
            VectorSP pxs(Util::createVector(DT_DOUBLE, 0, batch));
            // The second condition shortens the last batch when the ids run out. Writer 1 starts
            // with a batch of 2 and adds ids 1 and 5, then a batch of 3 with 9, 13 and 17.
            for (int k = 0; k < batch && id < kRowsPerTable; ++k, id += kWriters) {
                ids->append(new Int(id));
                syms->append(new String("s"));
                pxs->append(new Double(id));
            }
            // The columns are matched by position, so this order must be that of the shared table:
            // id, symbol, price.
            std::vector<ConstantSP> values{ids, syms, pxs};
            INDEX inserted = 0;
            std::string errMsg;
            if (!tables[t]->append(values, inserted, errMsg)) throw RuntimeException(errMsg);
            // The size goes up by one each time and falls back to 1 after 64, since 64 % 64 + 1 is
            // 1.
            batch = batch % 64 + 1;
        }
    }
}

}  // namespace

TEST_F(StreamingTest, EveryRowReachesEverySubscriberOnceInTableOrder) {
    std::vector<ObjectPtr<StreamTable>> tables;
    std::vector<TableSP> tableSinks;
    std::vector<std::unique_ptr<Sink>> functionSinks;
    for (int t = 0; t < kTables; ++t) {
        const std::string name = "load" + std::to_string(t);
        tables.push_back(sharedTable(name));
        for (int s = 0; s < 2; ++s) {
            // Both sink vectors grow by one entry per pass, so subscriber s of table t sits at
            // index t * 2 + s in each; the checks below depend on that.
            tableSinks.push_back(TableSP(static_cast<Table*>(tables.back()->getInstance(0).get())));
            subscribe(subscribeArgs(name, "table" + std::to_string(s), tableSinks.back()));
            functionSinks.push_back(std::make_unique<Sink>());
            auto args = subscribeArgs(name, "function" + std::to_string(s), functionSinks.back()->handler());
            // A batch size of 1000 with a throttle of 0.01 seconds makes the function handlers
            // take both ways out, full batches and short ones released by time. The table handlers
            // keep the default settings.
            args[6] = new Long(1000);
            args[7] = new Double(0.01);
            subscribe(args);
        }
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) writers.emplace_back(appendShare, std::ref(tables), w);
    // All writers have to be done before the table is read, or the expected order would still be
    // growing.
    for (auto& writer : writers) writer.join();

    for (int t = 0; t < kTables; ++t) {
        SCOPED_TRACE(t);
        // How the four writers interleave differs from run to run, so the expected order is what
        // the table itself holds, not 0, 1, 2 and so on.
        const std::vector<int> order = ids(*tables[t]->readRows(0, kRowsPerTable));
        ASSERT_EQ(order.size(), static_cast<size_t>(kRowsPerTable));
        for (int s = 0; s < 2; ++s) {
            TableSP sink = tableSinks[static_cast<size_t>(t * 2 + s)];
            Sink& fn = *functionSinks[static_cast<size_t>(t * 2 + s)];
            ASSERT_TRUE(eventually([&] { return sizeOf(sink) == kRowsPerTable && fn.count() == static_cast<size_t>(kRowsPerTable); }))
                << sizeOf(sink) << " " << fn.count();
            EXPECT_EQ(ids(*sink), order);
            std::lock_guard<std::mutex> lock(fn.mutex);
            EXPECT_EQ(fn.ids, order);
        }
    }
}

TEST_F(StreamingTest, CancelAndStopWhileRowsFlow) {
    auto source = sharedTable("flow");
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        int id = 0;
        while (writing.load()) {
            appendRows(*source, id, 16);
            id += 16;
        }
    });
    Sink kept;
    // Offset 0 starts at the first row of the table, whatever the writer has appended by now, so
    // what arrives can be compared from the table's beginning.
    subscribe(subscribeArgs("flow", "kept", kept.handler(), 0));
    // Subscriptions come and go while the writer appends. A cancelled one may still be finishing
    // its batch: its handler's state lives until every delivery thread has ended.
    std::vector<std::unique_ptr<Sink>> passing;
    for (int round = 0; round < 50; ++round) {
        passing.push_back(std::make_unique<Sink>());
        subscribe(subscribeArgs("flow", "passing", passing.back()->handler()));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        unsubscribe("flow", "passing");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stops while the writer is still appending, which is the situation under test. Clearing the
    // writing flag first would turn this into a stop on a quiet table.
    Subscriptions::stopAll(2.0);
    writing = false;
    writer.join();
    EXPECT_EQ(Subscriptions::liveWorkers(), 0);
    // What the kept subscription got is a prefix of the table, in order.
    const std::vector<int> all = ids(*source->readRows(0, source->lockedSize()));
    std::lock_guard<std::mutex> lock(kept.mutex);
    // This has to be an ASSERT: std::equal below walks as far as kept.ids goes and would read past
    // the end of all if kept.ids were longer.
    ASSERT_LE(kept.ids.size(), all.size());
    EXPECT_TRUE(std::equal(kept.ids.begin(), kept.ids.end(), all.begin()));
    // An empty list is a prefix of anything, so without this check a subscription that got nothing
    // would pass.
    EXPECT_GT(kept.ids.size(), 0u);
}

TEST_F(StreamingTest, ReadersSeeAConsistentPrefixWhileRowsAreAppended) {
    auto source = sharedTable("read");
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // The flag is cleared at the end by the writer itself, which is how the reading loop
        // learns that the 20,000 rows are in.
        for (int id = 0; id < 20000 && writing.load(); id += 10) appendRows(*source, id, 10);
        writing = false;
    });
    while (writing.load()) {
        // The size is taken first and then exactly that many rows are read. Rows appended between
        // the two calls must not show up in the prefix.
        const INDEX rows = source->lockedSize();
        TableSP prefix = source->readRows(0, rows);
        ASSERT_EQ(prefix->size(), rows);
        const std::vector<int> got = ids(*prefix);
        // One writer appends ascending ids, so row i holds id i and a torn or missing row shows as
        // a gap.
        ASSERT_EQ(got, range(0, static_cast<int>(rows)));
        EXPECT_GE(source->getAllocatedMemory(), 0);
    }
    writer.join();
}
