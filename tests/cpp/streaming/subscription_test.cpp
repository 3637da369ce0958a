// Subscriptions: delivery in order and exactly once, offsets, batches and throttle, filters,
// handler errors, cancelling, statistics and refusals.
#include <atomic>

#include "LogLineCollector.h"
#include "StreamingTestSupport.h"
#include "hcx/Dictionary.h"
#include "hcx/Set.h"
#include "hcx/StreamTablePersistence.h"

using namespace streamtest;

namespace {

TableSP emptyCopy(const Table& table) { return TableSP(static_cast<Table*>(table.getInstance(0).get())); }

// A function handler that records the ids of every message and the batch sizes. The handler
// shares ownership of its recorder: a stop at tear-down still delivers waiting rows to it.
struct Recorder : std::enable_shared_from_this<Recorder> {
    // Guards the three vectors below, which the delivery thread fills while the test thread polls
    // count().
    std::mutex mutex;
    std::vector<int> ids;
    // One entry per handler call, whereas ids has one entry per row.
    std::vector<INDEX> batches;
    std::vector<long long> msgIds;

    FunctionDefSP handler(bool asTable) {
        // shared_from_this() needs the Recorder to be owned by a shared_ptr already, so create it
        // with std::make_shared and not as a local variable.
        return new LambdaFunction("record", [self = shared_from_this(), asTable](std::vector<ConstantSP>& args) -> ConstantSP {
            // A batch arrives either as a table or as a tuple of columns, depending on argument 5
            // of the subscription. asTable must agree with that setting; in both forms the ids are
            // column 0.
            ConstantSP idColumn = asTable ? static_cast<Table&>(*args[0]).getColumn(0) : args[0]->get(0);
            std::lock_guard<std::mutex> lock(self->mutex);
            self->batches.push_back(idColumn->size());
            for (INDEX i = 0; i < idColumn->size(); ++i) self->ids.push_back(idColumn->getInt(i));
            // The second argument is there when the subscription asked for message ids through
            // argument 13.
            if (args.size() > 1) self->msgIds.push_back(args[1]->getLong());
            return new Void();
        });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }
};

// Gives the id of the last row handled, or -1 before the first one. It throws for a topic without
// a recorded offset, which the unsubscribe test uses to see that an offset is gone.
long long processedOffset(const std::string& topic) {
    std::vector<ConstantSP> args{new String(topic)};
    return OperatorImp::getTopicProcessedOffset(nullptr, args)->getLong();
}

// Finds a topic's row in the subWorkers table of the streaming statistics by a linear scan. The
// result is a null pointer when the topic is not listed, so callers check row.isNull() before they
// read members.
ConstantSP workerRow(const std::string& topic) {
    std::vector<ConstantSP> none;
    ConstantSP stat = OperatorImp::getStreamingStat(nullptr, none);
    TableSP workers(static_cast<Table*>(stat->getMember("subWorkers").get()));
    for (INDEX row = 0; row < workers->size(); ++row)
        if (workers->getColumn("topic")->getString(row) == topic) return workers->get(row);
    return ConstantSP();
}

}  // namespace

TEST_F(StreamingTest, TableHandlerGetsEveryRowInOrder) {
    auto source = sharedTable("trades");
    TableSP sink = emptyCopy(*source);
    const std::string topic = subscribe(subscribeArgs("trades", "copy", sink));
    EXPECT_EQ(topic, "<local>/trades/copy");
    // Fifty appends of seven rows give ids 0 to 349, so the last processed offset is 349 and not
    // 350.
    for (int i = 0; i < 50; ++i) appendRows(*source, i * 7, 7);
    ASSERT_TRUE(eventually([&] { return sizeOf(sink) == 350; }));
    EXPECT_EQ(ids(*sink), range(0, 350));
    // Waited for separately, because the rows can be in the sink a moment before the offset is
    // moved on.
    EXPECT_TRUE(eventually([&] { return processedOffset(topic) == 349; }));
}

TEST_F(StreamingTest, OffsetChoosesWhereDeliveryStarts) {
    struct Case {
        long long offset;
        std::vector<int> expected;
    };
    // Ten rows exist at subscribe time and five come later. Offset -1 skips the existing ones, so
    // ids 10 to 14 arrive; 0 gives all 15; 4 gives ids 4 to 14, eleven rows. Offset 10 equals the
    // row count, which is still allowed, and acts like -1 here. The second argument of range() is
    // a count, not an end.
    for (const Case& c : {Case{-1, range(10, 5)}, Case{0, range(0, 15)}, Case{4, range(4, 11)}, Case{10, range(10, 5)}}) {
        SCOPED_TRACE(c.offset);
        auto source = sharedTable("quotes");
        appendRows(*source, 0, 10);
        TableSP sink = emptyCopy(*source);
        subscribe(subscribeArgs("quotes", "a", sink, c.offset));
        appendRows(*source, 10, 5);
        ASSERT_TRUE(eventually([&] { return sizeOf(sink) == static_cast<INDEX>(c.expected.size()); }));
        EXPECT_EQ(ids(*sink), c.expected);
        // Each case shares a new table under the same name and subscribes the same action, so the
        // subscriptions and shared objects of the last case have to go first.
        Subscriptions::stopAll(1.0);
        SharedObjects::clear();
    }
}

TEST_F(StreamingTest, FunctionHandlerMessageForms) {
    auto source = sharedTable("t");
    auto asTuple = std::make_shared<Recorder>(), asTable = std::make_shared<Recorder>(),
         withIds = std::make_shared<Recorder>();
    subscribe(subscribeArgs("t", "tuple", asTuple->handler(false)));
    auto tableArgs = subscribeArgs("t", "table", asTable->handler(true));
    // Argument 5 asks for the batch as a table; without it the handler gets a tuple of columns.
    tableArgs[5] = new Bool(true);
    subscribe(tableArgs);
    auto idArgs = subscribeArgs("t", "ids", withIds->handler(true));
    idArgs[5] = new Bool(true);
    // Argument 13 adds the message id as a second handler argument.
    idArgs[13] = new Bool(true);
    subscribe(idArgs);
    appendRows(*source, 0, 3);
    ASSERT_TRUE(eventually([&] { return asTuple->count() == 3 && asTable->count() == 3 && withIds->count() == 3; }));
    EXPECT_EQ(asTuple->ids, range(0, 3));
    EXPECT_EQ(asTable->ids, range(0, 3));
    // The three rows went out as one batch, and a batch carries a single id, that of its last row:
    // 2.
    EXPECT_EQ(withIds->msgIds, std::vector<long long>{2});
}

TEST_F(StreamingTest, BatchSizeWaitsForEnoughRowsUntilTheThrottle) {
    auto source = sharedTable("b");
    auto batched = std::make_shared<Recorder>(), throttled = std::make_shared<Recorder>();
    auto a = subscribeArgs("b", "batched", batched->handler(true));
    a[5] = new Bool(true);
    a[6] = new Long(10);
    a[7] = new Double(60);  // far away: only full batches go out
    subscribe(a);
    auto b = subscribeArgs("b", "throttled", throttled->handler(true));
    b[5] = new Bool(true);
    // More than the 25 rows that will come, so this subscription can deliver through its throttle
    // of 0.2 seconds and not through a full batch.
    b[6] = new Long(1000);
    b[7] = new Double(0.2);
    subscribe(b);
    // Taken before the first append, so the time measured covers the whole wait. The check below
    // asks for 150 ms and not the full 200 to leave some room for timing.
    const auto start = std::chrono::steady_clock::now();
    // Single-row appends let the batches form in the delivery thread. If it wakes with 16 rows
    // waiting, it takes all 16 and the remaining 9 stay below the batch size, hence the bound of
    // 16 in the next check.
    for (int i = 0; i < 25; ++i) appendRows(*source, i, 1);
    // A late wake-up takes every row waiting, so at most batchSize - 1 rows can be left behind.
    ASSERT_TRUE(eventually([&] { return batched->count() >= 16; }));
    // Fewer rows than the batch size leave only once the throttle has passed.
    ASSERT_TRUE(eventually([&] { return throttled->count() == 25; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Leaves time for a batch that is too short to show up, if one were sent by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(batched->mutex);
    // Every call had at least a batch; the last rows wait unless they came with a full one.
    EXPECT_EQ(batched->ids, range(0, static_cast<int>(batched->ids.size())));
    // Batches may be larger than the batch size, so 10 is a lower bound and not the exact size.
    for (INDEX batch : batched->batches) EXPECT_GE(batch, 10);
}

TEST_F(StreamingTest, FiltersByValueSetOrFunction) {
    auto source = sharedTable("f");
    std::vector<ConstantSP> filterColumn{source, new String("sym")};
    // Must come before the value filters are subscribed: without a filter column the table refuses
    // them, as the refusals test shows. The function filter looks at the whole batch instead.
    OperatorImp::setStreamTableFilterColumn(nullptr, filterColumn);
    TableSP byValue = emptyCopy(*source);
    TableSP byVector = emptyCopy(*source);
    TableSP byFunction = emptyCopy(*source);
    auto a = subscribeArgs("f", "value", byValue);
    // Argument 10 is the filter. A single value keeps the rows whose sym equals it; the symbols
    // repeat every three ids, so s1 matches 1, 4 and 7.
    a[10] = new String("s1");
    subscribe(a);
    auto b = subscribeArgs("f", "vector", byVector);
    VectorSP wanted(Util::createVector(DT_STRING, 0, 2));
    wanted->append(new String("s0"));
    wanted->append(new String("s2"));
    // A vector keeps a row when its sym is any of the values, here s0 or s2, which is six of the
    // nine rows.
    b[10] = wanted;
    subscribe(b);
    auto c = subscribeArgs("f", "function", byFunction);
    // A function filter receives the batch as a table and returns one BOOL per row; rows marked
    // true are kept. Of ids 0 to 8 the five even ones pass.
    c[10] = new LambdaFunction("even", [](std::vector<ConstantSP>& args) -> ConstantSP {
        ConstantSP column = static_cast<Table&>(*args[0]).getColumn(0);
        VectorSP mask(Util::createVector(DT_BOOL, 0, column->size()));
        for (INDEX i = 0; i < column->size(); ++i) mask->append(new Bool(column->getInt(i) % 2 == 0));
        return mask;
    });
    subscribe(c);
    appendRows(*source, 0, 9);
    ASSERT_TRUE(eventually([&] { return sizeOf(byValue) == 3 && sizeOf(byVector) == 6 && sizeOf(byFunction) == 5; }));
    EXPECT_EQ(ids(*byValue), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(ids(*byVector), (std::vector<int>{0, 2, 3, 5, 6, 8}));
    EXPECT_EQ(ids(*byFunction), (std::vector<int>{0, 2, 4, 6, 8}));
}

TEST_F(StreamingTest, HandlerErrorsAreCountedNotRaised) {
    auto source = sharedTable("e");
    std::atomic<int> calls{0};
    subscribe(subscribeArgs("e", "failing", new LambdaFunction("fail", [&](std::vector<ConstantSP>&) -> ConstantSP {
                                 ++calls;
                                 throw RuntimeException("handler broke");
                             })));
    appendRows(*source, 0, 4);
    // The offset moves on although the handler threw, so failed rows count as processed and are
    // not sent again.
    ASSERT_TRUE(eventually([&] { return processedOffset("<local>/e/failing") == 3; }));
    ConstantSP row = workerRow("<local>/e/failing");
    ASSERT_FALSE(row.isNull());
    // The counters count rows and not calls: a batch of four rows that fails adds 4.
    EXPECT_EQ(row->getMember("failedMsgCount")->getLong(), 4);
    EXPECT_EQ(row->getMember("processedMsgCount")->getLong(), 4);
    EXPECT_EQ(row->getMember("lastFailedMsgId")->getLong(), 3);
    EXPECT_EQ(row->getMember("lastErrMsg")->getString(), "handler broke");
    EXPECT_FALSE(row->getMember("lastFailedTimestamp")->isNull());
    // The next rows are still delivered.
    appendRows(*source, 4, 1);
    // Shows that the delivery thread survived the exception. The later row needs a call of its
    // own, as the first four were already processed.
    EXPECT_TRUE(eventually([&] { return calls.load() >= 2; }));
}

TEST_F(StreamingTest, StatisticsReportTheSettings) {
    auto source = sharedTable("st");
    TableSP sink = emptyCopy(*source);
    auto args = subscribeArgs("st", "s", sink);
    // Arguments 6, 7 and 8 are batch size, throttle in seconds and hash; the values differ from
    // each other so that a swapped column would show.
    args[6] = new Long(100);
    args[7] = new Double(2.5);
    args[8] = new Long(3);
    subscribe(args);
    ConstantSP row = workerRow("<local>/st/s");
    ASSERT_FALSE(row.isNull());
    EXPECT_EQ(row->getMember("batchSize")->getLong(), 100);
    EXPECT_DOUBLE_EQ(row->getMember("throttle")->getDouble(), 2.5);
    EXPECT_EQ(row->getMember("hash")->getLong(), 3);
    // Nothing was appended, so the last message id and the processed offset are both -1, and no
    // failure time is set.
    EXPECT_EQ(row->getMember("lastMsgId")->getLong(), -1);
    EXPECT_TRUE(row->getMember("lastFailedTimestamp")->isNull());
    EXPECT_FALSE(row->getMember("msgAsTable")->getBool());
    EXPECT_EQ(processedOffset("<local>/st/s"), -1);
}

TEST_F(StreamingTest, UnsubscribeStopsDeliveryAndKeepsOrRemovesTheOffset) {
    auto source = sharedTable("u");
    TableSP sink = emptyCopy(*source);
    subscribe(subscribeArgs("u", "keep", sink));
    subscribe(subscribeArgs("u", "drop", emptyCopy(*source)));
    appendRows(*source, 0, 5);
    ASSERT_TRUE(eventually([&] { return sizeOf(sink) == 5 && processedOffset("<local>/u/drop") == 4; }));
    // The last argument decides whether the stored offset goes with the subscription: false keeps
    // it readable, true removes it.
    unsubscribe("u", "keep", false);
    unsubscribe("u", "drop", true);
    appendRows(*source, 5, 5);
    // There is no event to wait for when nothing should happen, so the test leaves time for a
    // wrong delivery to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sizeOf(sink), 5);
    EXPECT_EQ(processedOffset("<local>/u/keep"), 4);
    EXPECT_THROW(processedOffset("<local>/u/drop"), RuntimeException);
    std::vector<ConstantSP> topic{new String("<local>/u/keep")};
    // An offset kept after a cancel can still be dropped on its own, and reading it throws from
    // then on.
    OperatorImp::removeTopicOffset(nullptr, topic);
    EXPECT_THROW(processedOffset("<local>/u/keep"), RuntimeException);
    // The subscription ended with the first cancel, so a second one is refused and not ignored.
    EXPECT_THROW(unsubscribe("u", "keep"), RuntimeException);
    // The same action can subscribe again.
    subscribe(subscribeArgs("u", "keep", sink, 0));
    // The sink still has its first 5 rows. The new subscription starts at offset 0 and brings all
    // 10 rows of the table, which makes 15.
    EXPECT_TRUE(eventually([&] { return sizeOf(sink) == 15; }));
}

TEST_F(StreamingTest, RefusalsNameTheReason) {
    auto source = sharedTable("r");
    TableSP unshared = emptyCopy(*source);
    TableSP sink = emptyCopy(*source);
    // Takes the topic <local>/r/taken, so that the "taken topic" case has something to collide
    // with.
    subscribe(subscribeArgs("r", "taken", sink));
    struct Case {
        const char* what;
        // A function and not a ready vector, so each case builds its own arguments inside the loop
        // and can change one of them without touching the others.
        std::function<std::vector<ConstantSP>()> args;
        const char* message;
    };
    // Each case starts from arguments that would be accepted and spoils one thing. The table is
    // empty, so the offset 5 is beyond its 0 rows, and -2 is below the one negative offset that
    // has a meaning, -1.
    const Case cases[] = {
        {"unknown table", [&] { return subscribeArgs("nope", "a", sink); }, "can't find the shared stream table nope"},
        {"empty name", [&] { return subscribeArgs("", "a", sink); }, "the table name can't be empty"},
        {"void handler", [&] { return subscribeArgs("r", "a", Expression::void_); }, "a handler is required"},
        {"scalar handler", [&] { return subscribeArgs("r", "a", new Int(3)); }, "must be a function or a table"},
        {"own handler", [&] { return subscribeArgs("r", "a", source); }, "can't be its own handler"},
        {"taken topic", [&] { return subscribeArgs("r", "taken", sink); }, "<local>/r/taken already exists"},
        {"offset beyond", [&] { return subscribeArgs("r", "a", sink, 5); }, "the offset 5 is beyond the 0 rows"},
        {"offset below -1", [&] { return subscribeArgs("r", "a", sink, -2); }, "the offset must be -1"},
        {"value filter without column", [&] { auto a = subscribeArgs("r", "a", sink); a[10] = new Int(1); return a; }, "has no filter column"},
        {"negative throttle", [&] { auto a = subscribeArgs("r", "a", sink); a[7] = new Double(-1); return a; }, "can't be negative"},
        {"negative batch size", [&] { auto a = subscribeArgs("r", "a", sink); a[6] = new Long(-5); return a; },
         "the batch size can't be negative"},
        {"hash below -1", [&] { auto a = subscribeArgs("r", "a", sink); a[8] = new Long(-99); return a; },
         "the hash must be -1 (none) or a thread number from 0"},
        {"remote server", [&] { auto a = subscribeArgs("r", "a", sink); a[0] = new String("10.0.0.1:8848"); return a; }, "another server"},
        {"too few", [&] { return std::vector<ConstantSP>{Expression::void_, new String("r")}; }, "at least"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            subscribe(c.args());
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            // Looks for a part of the text, since the full message may hold more than the reason.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A table named but not shared is not found either.
    unshared->setName("private");
    // A name alone does not make a table findable; subscribing looks among the shared tables.
    EXPECT_THROW(subscribe(subscribeArgs("private", "a", sink)), IllegalArgumentException);
}

// Cache-purge settings are recorded, and the log says no row is purged, whichever entry took them.
TEST_F(StreamingTest, CachePurgeSettingsAreSaidToPurgeNothing) {
    auto table = sharedTable("kept");
    // The text that follows the function's name in the log line, so one string serves both
    // entries.
    const std::string said = ": the cache purge settings of kept are recorded; no row is purged from memory.";
    struct Case {
        const char* function;
        // Both entries have this signature, which lets one loop call them through a pointer.
        ConstantSP (*entry)(Heap*, std::vector<ConstantSP>&);
        std::vector<ConstantSP> settings;
    };
    const Case cases[] = {
        {"enableTableCachePurge", &OperatorImp::enableTableCachePurge, {new Long(2)}},
        {"enableTablePersistence", &OperatorImp::enableTablePersistence, {new Bool(true), new Bool(true), new Long(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        LineCollector log;
        Logger::setSink(&LineCollector::sink, &log);
        std::vector<ConstantSP> args{table};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        c.entry(nullptr, args);
        const std::vector<std::string> lines = log.take();
        // The sink points at the local log, so it is taken off before the assertions: a failing
        // ASSERT returns at once and would leave the logger with a pointer to a dead object.
        Logger::setSink(nullptr, nullptr);
        // Exactly one line is expected, so a repeated message fails as well as a missing one.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(c.function) + said), std::string::npos) << lines[0];
    }
}

// A setting no delivery here acts on is taken (and shown in the statistics as given), and said once
// in the log as ignored, so a caller does not believe it paces, reconnects or keeps anything.
TEST_F(StreamingTest, SettingsThatDoNotActAreSaidIgnored) {
    auto source = sharedTable("ig");
    struct Case {
        // The position in the argument list of subscribeTable, counted from 0; position 14 is
        // therefore the 15th argument in the message.
        size_t argument;
        ConstantSP value;
        const char* said;  // nullptr: nothing said
    };
    // Settings at a value that asks for nothing (hash -1, false, an empty user) must log nothing,
    // so callers who pass plain defaults see no noise.
    const Case cases[] = {
        {8, new Long(2), "hash is not read and is ignored: every subscription has a delivery thread of its own."},
        {8, new Long(-1), nullptr},
        {9, new Bool(true), "reconnect is not read and is ignored: the table is in this process, so the subscription never loses it."},
        {11, new Bool(true), "persistOffset is not read and is ignored: the offset delivered is kept in memory only."},
        {12, new Bool(true),
         "timeTrigger is not read and is ignored: the handler is called only when rows wait, never on the throttle's beat alone."},
        {12, new Bool(false), nullptr},
        {14, new String("x"), "the 15th argument is not read and is ignored: the table is in this process."},
        {15, new String("bob"), "userId is not read and is ignored: the table is in this process."},
        {15, new String(""), nullptr},
        {16, new String("pw"), "password is not read and is ignored: the table is in this process."},
        {17, new Bool(true), "udp is not read and is ignored: the table is in this process."},
        {17, new Bool(false), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said == nullptr ? "(nothing said)" : c.said);
        LineCollector log;
        Logger::setSink(&LineCollector::sink, &log);
        auto args = subscribeArgs("ig", "a", emptyCopy(*source));
        args[c.argument] = c.value;
        subscribe(args);
        // The lines are taken before the sink is removed and before the cancel, so what
        // unsubscribe may log is not counted.
        const std::vector<std::string> said = log.take();
        Logger::setSink(nullptr, nullptr);
        // Frees the topic <local>/ig/a, which the next case subscribes again.
        unsubscribe("ig", "a");
        if (c.said == nullptr) {
            // said[0] is evaluated just when the check fails, and then the list has at least one
            // line.
            EXPECT_TRUE(said.empty()) << said[0];
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        // The line names the topic ahead of the reason, so a reader of the log can tell which
        // subscription it concerns.
        EXPECT_NE(said[0].find(std::string("subscribeTable <local>/ig/a: ") + c.said), std::string::npos) << said[0];
    }
}

TEST_F(StreamingTest, StopAllDeliversWhatWasAppendedBeforeIt) {
    auto source = sharedTable("s");
    std::atomic<int> delivered{0};
    subscribe(subscribeArgs("s", "slow", new LambdaFunction("slow", [&](std::vector<ConstantSP>& args) -> ConstantSP {
                                 // Slows each call so that rows are still waiting when the stop
                                 // comes. Even with one call per row, 20 calls sleep 100 ms in
                                 // all, far below the 5 seconds allowed.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                 delivered += static_cast<int>(args[0]->get(0)->size());
                                 return new Void();
                             })));
    for (int i = 0; i < 20; ++i) appendRows(*source, i, 1);
    // The count of undelivered rows carries over from earlier stops, so the tests compare it with
    // a value read beforehand and not with 0.
    const long long undeliveredBefore = Subscriptions::undeliveredRows();
    Subscriptions::stopAll(5.0);
    EXPECT_EQ(delivered.load(), 20);
    EXPECT_EQ(Subscriptions::undeliveredRows(), undeliveredBefore);
    EXPECT_EQ(Subscriptions::liveWorkers(), 0);
}

TEST_F(StreamingTest, StopAllCountsWhatItCouldNotDeliver) {
    auto source = sharedTable("slow");
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    std::atomic<int> delivered{0};
    auto args = subscribeArgs("slow", "h", new LambdaFunction("block", [&](std::vector<ConstantSP>& a) -> ConstantSP {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delivered += static_cast<int>(a[0]->get(0)->size());
        return new Void();
    }));
    subscribe(args);
    appendRows(*source, 0, 1);
    // Waits until the first row is inside the handler; the nine rows appended next are then sure
    // to be still waiting.
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    appendRows(*source, 1, 9);
    const long long before = Subscriptions::undeliveredRows();
    // The release comes after 300 ms, later than the 0.1 seconds stopAll is given, so stopAll runs
    // out of time first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release = true;
    });
    Subscriptions::stopAll(0.1);
    releaser.join();
    // The worker may go on after stopAll has returned. Its handler uses the locals of this test by
    // reference, and its last batch changes the totals, so it has to end before they are compared.
    ASSERT_TRUE(eventually([] { return Subscriptions::liveWorkers() == 0; }));
    // Each of the 1 + 9 rows must be counted once, as delivered or as undelivered. The split
    // depends on timing, so the sum is what gets checked.
    EXPECT_EQ(delivered.load() + (Subscriptions::undeliveredRows() - before), 10);
}

TEST_F(StreamingTest, AHandlerMayCancelItsOwnSubscription) {
    auto source = sharedTable("self");
    std::atomic<int> calls{0};
    subscribe(subscribeArgs("self", "once", new LambdaFunction("once", [&](std::vector<ConstantSP>&) -> ConstantSP {
                                 ++calls;
                                 // This runs on the delivery thread of the subscription it
                                 // cancels, so the cancel must not wait for that thread to end or
                                 // it would wait for itself.
                                 unsubscribe("self", "once");
                                 return new Void();
                             })));
    appendRows(*source, 0, 1);
    // Once the worker is gone no thread is left to deliver the next row, so calls can be checked
    // without a further wait.
    ASSERT_TRUE(eventually([] { return Subscriptions::liveWorkers() == 0; }));
    appendRows(*source, 1, 1);
    EXPECT_EQ(calls.load(), 1);
}
