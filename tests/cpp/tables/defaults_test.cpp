// The fixed defaults and messages of tables and stream engines.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "containers/ContainerTestValues.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StreamEngine.h"

using namespace hcx;
using namespace containertest;

namespace {

// A stream engine that records what reaches its append.
class RecordingEngine : public AbstractStreamEngine {
public:
    // The type, name and creator are fixed here, and LayoutComesFromTheSchema expects exactly
    // these three; only the schema varies.
    explicit RecordingEngine(const TableSP& schema) : AbstractStreamEngine("TestEngine", "eng1", "admin", schema) {}

    using AbstractStreamEngine::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override {
        // Recorded before the refusal is looked at, so a refused call is found in received as
        // well.
        received.push_back(values);
        if (refuse) {
            errMsg = "refused by the test";
            return false;
        }
        // The first value's length stands for the row count: the one-row table and the tuple of
        // two one-element columns both give 1, and no values give 0.
        insertedRows = values.empty() ? 0 : values[0]->size();
        return true;
    }
    TableSP generateEngineStatTable() override { return Util::createTable({"name"}, {new String(getEngineName())}); }

    std::vector<std::vector<ConstantSP>> received;
    bool refuse = false;
};

// A table without rows that carries only the layout. The order matters to the tests: sym is column
// 0 and px is column 1.
TableSP schema() { return Util::createTable({"sym", "px"}, std::vector<int>{DT_SYMBOL, DT_DOUBLE}, 0, 0); }

// Turns the outcome of a call into text that can be compared. A call that returns normally gives
// "<no exception>", which no case expects, so a missing throw shows as a mismatch. Only
// RuntimeException is caught; another exception type leaves this function and fails the whole
// test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "<no exception>";
}

}  // namespace

TEST(TableDefaults, FailingOperationsRaiseTheirMessages) {
    TableSP table = Util::createTable({"a"}, {ints({1})});
    ObjectPtr<RecordingEngine> engine = new RecordingEngine(schema());
    std::vector<ConstantSP> values;
    std::vector<ObjectPtr<Object>> filters;
    std::vector<std::string> names;
    std::unordered_map<int, void*> extra;
    // These variables down to guard only fill the parameter lists. What the calls leave in them is
    // not checked, since a case is judged by its message alone.
    INDEX a = 0, b = 0;
    long long id = 0;
    bool asc = true;
    std::string err;
    SmartPointer<Buffer> buffer;
    SmartPointer<LockGuard<Mutex>> guard;
    // Through this pointer overloads are looked up in Table itself, while virtual calls still
    // reach the concrete table.
    Table* t = table.get();
    // The lambdas return nothing, so calls with different result types fit into one array.
    struct Case { std::function<void()> call; std::string message; };
    Case cases[] = {
        {[&] { engine->getColumnRef(0); }, "unsupport table getColumnRef."},
        {[&] { engine->get(0, 0); }, "get() not supported"},
        {[&] { t->remove(nullptr, SmartPointer<SQLContext>(), ConstantSP()); }, "Table::remove() not supported"},
        {[&] { t->remove(nullptr, filters); }, "Table::remove() not supported"},
        {[&] { engine->sortBy(nullptr, ObjectPtr<Object>(), ConstantSP()); }, "Table::sortBy() not supported"},
        {[&] { t->update(nullptr, SmartPointer<SQLContext>(), ConstantSP(), ObjectPtr<Object>(), ConstantSP()); },
         "Table::update() not supported"},
        {[&] { t->upsert(values, false, a, err); }, "Table::upsert() not supported"},
        {[&] { t->upsert(values, false, a, b, err); }, "Table::upsert() not supported"},
        {[&] { t->setGlobalPartition(SmartPointer<Domain>(), ""); }, "Table::setGlobalPartition() not supported"},
        {[&] { t->getSegment(nullptr, SmartPointer<DomainPartition>(), nullptr); }, "Table::getSegment() not supported"},
        {[&] { t->getSegment(nullptr, SmartPointer<DomainPartition>(), filters, names, nullptr, 0, false, extra); },
         "Table::getSegment() not supported"},
        {[&] { t->getEmptySegment(); }, "Table::getEmptySegment() not supported"},
        {[&] { engine->segmentExists(SmartPointer<DomainPartition>()); }, "Table::segmentExists() not supported"},
        {[&] { engine->getPartitionCount(); }, "Table::getPartitionCount() not supported"},
        {[&] { t->retrieveMessage(0, 1, true, ObjectPtr<Object>(), id); }, "Table::retrieveMessage() not supported"},
        {[&] { t->transferAsString(true); }, "Table::transferAsString() not supported"},
        {[&] { t->getKeyColumnIndex(0); }, "Table::getKeyColumnIndex() not supported"},
        {[&] { t->getKeyTimeColumnIndex(); }, "Table::getKeyTimeColumnIndex() not supported"},
        {[&] { t->getFilter(nullptr, filters); }, "Table::getFilter() not supported"},
        {[&] { t->getBlockStartIdxsSize(); }, "Table::getBlockStartIdxsSize() not supported"},
        {[&] { t->filterTopKVector(ConstantSP(), ObjectPtr<Vector>(), 1, asc); }, "Table::filterTopKVector() not supported"},
        {[&] { t->isSortedOnColumn("a"); }, "Table::isSortedOnColumn() not supported"},
        {[&] { t->setCastIotAnyCol(true); }, "Table::setCastIotAnyCol() not supported"},
        {[&] { engine->serialize(buffer); }, "AbstractStreamEngine::serialize not implemented yet."},
        {[&] { engine->getKeyColumn(); }, "getKeyColumn not supported"},
        {[&] { engine->get(ConstantSP(), names); }, "get not supported"},
        {[&] { engine->getSnapshotTable(guard, err); }, "getSnapshotTable not supported"},
    };
    // EXPECT rather than ASSERT, so one wrong message does not hide the cases after it.
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.call), c.message);
}

// The counterpart of the raising operations: on a plain table these calls answer with a neutral
// value, such as 0 for a count, -1 for a column index, a null domain or false.
TEST(TableDefaults, QuietDefaults) {
    TableSP t = Util::createTable({"a"}, {ints({1})});
    // Needed for the check of getPhysicalName below, which answers the table's name.
    t->setName("quiet");
    EXPECT_FALSE(t->isDistributedTable());
    EXPECT_FALSE(t->isDFSTable());
    EXPECT_FALSE(t->isEditable());
    EXPECT_EQ(t->getSortKeyCount(), 0);
    EXPECT_EQ(t->getKeyColumnCount(), 0);
    EXPECT_EQ(t->getRowDuplicatePolicy(), 0);
    EXPECT_EQ(t->getSortKeyColumnIndex(0), -1);
    EXPECT_EQ(t->getGlobalPartitionColumnIndex(), -1);
    EXPECT_EQ(t->getLocalPartitionColumnIndex(0), -1);
    EXPECT_EQ(t->getFilterColumnIndex(), -1);
    EXPECT_TRUE(t->isAscendingKey(0));
    EXPECT_TRUE(t->getGlobalDomain().isNull());
    EXPECT_TRUE(t->getLocalDomain().isNull());
    std::vector<ObjectPtr<Object>> filters;
    EXPECT_FALSE(t->filter(filters, 0, false));
    EXPECT_EQ(t->getChunkPath(), "");
    EXPECT_EQ(t->getPhysicalName(), "quiet");
    // A plain table answers here and for the partition count, whereas the stream engine in the
    // test above raises for both.
    EXPECT_FALSE(t->segmentExists(SmartPointer<DomainPartition>()));
    EXPECT_EQ(t->getPartitionCount(), 0);
    std::vector<int> order{0};
    // Refused even for {0}, which would leave the single column where it is.
    EXPECT_FALSE(t->reorderColumns(order));
    EXPECT_FALSE(t->supportBlockFilter());
    EXPECT_FALSE(t->snapshotIsolate());

    // scan answers the table passed last, with one more reference.
    TableSP other = Util::createTable({"b"}, {ints({2})});
    // Taken before the scan. The handle kept in scanned then accounts for the one extra reference,
    // so it must still be alive when the count is read again.
    int before = other->refCount();
    TableSP scanned = t->scan(nullptr, filters, {}, other);
    EXPECT_EQ(scanned.get(), other.get());
    EXPECT_EQ(other->refCount(), before + 1);
}

// Both flags live in one word, so setting or clearing one must keep the other. The word goes from
// expired, to expired with access control, and back to expired alone.
TEST(TableDefaults, FlagBits) {
    TableSP t = Util::createTable({"a"}, {ints({1})});
    EXPECT_FALSE(t->isExpired());
    t->setExpired(true);
    t->setAccessControl(true);
    EXPECT_TRUE(t->isAccessControl());
    // Masked because the expired bit is set too at this point; the whole word would not equal
    // TBL_ACCESS_CONTROL.
    EXPECT_EQ(t->getTableFlag() & Table::TBL_ACCESS_CONTROL, Table::TBL_ACCESS_CONTROL);
    t->setAccessControl(false);
    EXPECT_FALSE(t->isAccessControl());
    EXPECT_TRUE(t->isExpired());   // untouched by the access-control bit
    // Compared without a mask, so this also shows that no other bit is set.
    EXPECT_EQ(t->getTableFlag(), Table::TBL_EXPIRED);
}

TEST(StreamEngineDefaults, LayoutComesFromTheSchema) {
    TableSP s = schema();
    ObjectPtr<RecordingEngine> engine = new RecordingEngine(s);
    EXPECT_EQ(engine->getEngineType(), "TestEngine");
    EXPECT_EQ(engine->getEngineName(), "eng1");
    EXPECT_EQ(engine->getEngineCreator(), "admin");
    EXPECT_EQ(engine->getName(), "eng1");
    EXPECT_EQ(engine->getScript(), "eng1");
    EXPECT_EQ(engine->getTableType(), STREAMENGINE);
    EXPECT_EQ(engine->getRawType(), DT_DICTIONARY);
    EXPECT_TRUE(engine->isLargeConstant());
    EXPECT_EQ(engine->columns(), 2);
    EXPECT_EQ(engine->size(), 0);
    EXPECT_FALSE(engine->sizeable());
    EXPECT_EQ(engine->getAllocatedMemory(), 0);
    // Compares addresses: the engine hands out the schema's own column, not a copy of it.
    EXPECT_EQ(engine->getColumn(1).get(), s->getColumn(1).get());
    EXPECT_EQ(engine->getColumnName(1), "px");
    // With two columns, index 2 is the first one out of range. The exception is std::out_of_range,
    // which messageOf would not catch.
    EXPECT_THROW(engine->getColumnName(2), std::out_of_range);
    // Index 7 is far beyond the two columns, yet it is answered like index 0: unlike the name, the
    // qualifier does not depend on the column.
    EXPECT_EQ(engine->getColumnQualifier(7), engine->getColumnQualifier(0));
    EXPECT_EQ(engine->getColumnType(0), DT_SYMBOL);
    EXPECT_EQ(engine->getColumnExtraParam(1), 0);
    EXPECT_EQ(engine->getColumnIndex("px"), 1);
    EXPECT_FALSE(engine->isJoinEngine());
    EXPECT_FALSE(engine->isEventEngine());
    std::vector<ConstantSP> metrics;
    EXPECT_FALSE(engine->addMetrics(nullptr, metrics));
    // The engine is its own value: the same object comes back, not a copy.
    EXPECT_EQ(engine->getValue().get(), engine.get());
    EXPECT_EQ(engine->generateEngineStatTable()->getColumn(0)->getString(0), "eng1");
}

// Unlike the raising calls of TableDefaults, these report failure by their result and put the
// reason into the caller's string.
TEST(StreamEngineDefaults, DataChangesAnswerFalseWithTheirMessages) {
    ObjectPtr<RecordingEngine> engine = new RecordingEngine(schema());
    std::vector<ConstantSP> values;
    std::vector<std::string> names;
    struct Case { std::function<bool(std::string&)> call; std::string message; };
    Case cases[] = {
        {[&](std::string& e) { return engine->update(values, ConstantSP(), names, e); },
         "StreamEngine doesn't support data update."},
        {[&](std::string& e) { return engine->remove(ConstantSP(), e); }, "StreamEngine doesn't support data deletion."},
        {[&](std::string& e) { return engine->warmup(values, e); },
         "warmupStreamEngine currently only supports the reactive state engine and time series engine. RefId:S03018"},
    };
    for (const Case& c : cases) {
        // Starts filled, so the comparison fails if a call leaves the old text in place or adds
        // its message to it.
        std::string err = "previous text";
        EXPECT_FALSE(c.call(err));
        EXPECT_EQ(err, c.message);
    }
}

// Follows a message from appendMsg to append in three steps: a table, a tuple, and a refusal. The
// recorded calls add up over the steps, so the second message is found at received[1].
TEST(StreamEngineDefaults, AppendMsgFeedsTheAppend) {
    ObjectPtr<RecordingEngine> engine = new RecordingEngine(schema());
    TableSP rows = Util::createTable({"sym", "px"}, {strings({"a"}), doubles({1})});
    engine->appendMsg(rows, 1);
    ASSERT_EQ(engine->received.size(), 1u);
    // A table travels whole, as one value and as the same object, although it has two columns.
    ASSERT_EQ(engine->received[0].size(), 1u);
    EXPECT_EQ(engine->received[0][0].get(), rows.get());

    // Starts with no elements and gets one per column. appendMsg spreads such a tuple, so append
    // receives two values where the table gave one.
    VectorSP tuple = Util::createVector(DT_ANY, 0, 2);
    tuple->append(ConstantSP(strings({"b"})));
    tuple->append(ConstantSP(doubles({2})));
    engine->appendMsg(tuple, 1);
    ASSERT_EQ(engine->received.size(), 2u);
    EXPECT_EQ(engine->received[1].size(), 2u);

    // From here append answers false. appendMsg has no error parameter, so it must raise the
    // message that append left in errMsg.
    engine->refuse = true;
    try {
        engine->appendMsg(rows, 1);
        // Reached only if nothing was thrown; without it a silent refusal would pass.
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "refused by the test");
    }
}
