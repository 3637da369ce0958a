// The OLTP store: databases by path, keyed tables, scripts through a connection's session,
// transactions and read-only handles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Oltp.h"
#include "hcx/SharedObjects.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Types.h"

namespace {

using hcx::ColumnDesc;
using hcx::oltp::Connection;
using hcx::oltp::DB;
using hcx::oltp::DBOption;

using Keys = std::vector<std::pair<bool, std::vector<std::string>>>;

// Each test gets paths of its own: stores live as long as the process, and keep their files there.
std::string freshPath() {
    // The counter hands out the last part of each path: fetch_add returns the value before the
    // increment, so the first call ends in /0 and the next in /1. It is atomic, so calls from
    // several threads would still get different numbers.
    static std::atomic<int> next{0};
    // The process id goes into the root so that two runs of the tests sharing one temporary
    // directory don't open each other's stores. It is built once, on the first call, and only
    // names a directory: nothing is created here.
    static const std::string root = (std::filesystem::temp_directory_path() /
                                     ("oltp_store_test_" + std::to_string(::getpid()))).string();
    return root + "/" + std::to_string(next.fetch_add(1));
}

// Everything but readOnly keeps its default, so a handle opened with this differs from the
// fixture's own handle in that one field.
DBOption readOnlyOption() {
    DBOption option;
    option.readOnly = true;
    return option;
}

// The message of the failure, without the position a script error starts with.
std::string errorOf(const std::function<void()>& action) {
    // Only exceptions derived from std::exception become text. Anything else passes through and
    // fails the test that called.
    try {
        action();
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::size_t colon = message.find(": ");
        return message.rfind("Error at line ", 0) == 0 && colon != std::string::npos ? message.substr(colon + 2) : message;
    }
    // Tests compare with this marker to tell that the action succeeded, so it must stay different
    // from every real message.
    return "<no error>";
}

// Each test starts with a new store at its own path, one writable handle and one connection. The
// helpers run scripts through that one connection, so a script variable such as t, bound in one
// call, is still there in the next.
class OltpStoreTest : public ::testing::Test {
protected:
    // The initialisers depend on each other: db opens path, and conn is made on *db.
    OltpStoreTest() : path(freshPath()), db(new DB(path, DBOption())), conn(new Connection(*db)) {}

    // t(id INT primary key, v DOUBLE, tag STRING)
    void createTrades(Connection& c, const std::string& name = "t") {
        // The fourth field of a column is its scale. INT_MIN is passed where the type has none; a
        // decimal column passes a real one, as px does with 3 further down.
        c.createTable(name,
                      {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}, {"tag", "", hcx::DT_STRING, INT_MIN}},
                      {"id"}, {});
    }
    // The result is compared as text: a vector prints as [1,2], and a whole DOUBLE prints without
    // decimals, so 1.0 reads as 1 in the expected strings.
    std::string text(const std::string& script) { return conn->execute(script)->getString(); }
    // The script really runs, so when it unexpectedly succeeds its changes stay in the store and
    // later checks of the rows show them too.
    std::string error(const std::string& script) {
        return errorOf([&] { conn->execute(script); });
    }

    // The order of these three members matters. They are built from the top, path before the db
    // that opens it and db before the conn that uses it, and destroyed from the bottom, so the
    // connection ends while its database handle still exists.
    std::string path;
    std::unique_ptr<DB> db;
    std::unique_ptr<Connection> conn;
};

TEST_F(OltpStoreTest, OptionsKeepTheirDefaultsAndThePathNamesOneStore) {
    DBOption defaults;
    EXPECT_FALSE(defaults.readOnly);
    EXPECT_TRUE(defaults.enableWAL);
    EXPECT_FALSE(defaults.syncOnTxnCommit);
    EXPECT_TRUE(defaults.enableCheckpoint);
    EXPECT_EQ(defaults.checkpointThreshold, 100u);
    EXPECT_EQ(defaults.checkpointInterval, 31536000u);

    createTrades(*conn);
    // A second handle on a path that is already open reaches the same live store: the table made
    // through conn is listed here although nothing was closed in between.
    DB samePath(path, DBOption());
    Connection other(samePath);
    EXPECT_EQ(other.listAllTable(), std::vector<std::string>{"t"});
    DB elsewhere(freshPath(), DBOption());
    EXPECT_TRUE(Connection(elsewhere).listAllTable().empty());
    // One directory written otherwise is the same store, not a second one beside it.
    for (const std::string& spelling : {path + "/", path + "//", path + "/.", path + "/../" + path.substr(path.rfind('/') + 1)}) {
        DB same(spelling, DBOption());
        EXPECT_EQ(Connection(same).listAllTable(), std::vector<std::string>{"t"}) << spelling;
    }

    EXPECT_EQ(errorOf([] { DB empty("", DBOption()); }), "The database path can't be empty.");
    // The files are opened by C strings: read up to its NUL, a path would name this store, or make
    // another's directory before the refusal.
    const std::string unmade = freshPath();
    for (const std::string& head : {path, unmade}) {
        // The explicit lengths keep the NUL inside the string: 5 counts the NUL and the four
        // letters of junk, and 1 is a lone NUL at the end. Without them the constructor would stop
        // at the NUL and give an empty tail.
        for (const std::string& tail : {std::string("\0junk", 5), std::string("\0", 1)}) {
            EXPECT_EQ(errorOf([&] { DB cut(head + tail, DBOption()); }),
                      "The database path '" + head + hcx::Util::nulShown(tail) +
                          "' holds a NUL character: a path ends at it, and would be read as " + head + ".");
        }
    }
    // The refusal has to come before any directory is made: a check made after creating it would
    // still give the right message but fail here.
    EXPECT_FALSE(std::filesystem::exists(unmade));
}

TEST_F(OltpStoreTest, CreatedTableHasTheColumnsInOrderAndItsKey) {
    // The key columns sym and n have px between them, so their positions are 0 and 2. A table that
    // numbered its key columns by their place in the key would report 0 and 1 and fail below.
    conn->createTable("q", {{"sym", "", hcx::DT_SYMBOL, INT_MIN}, {"px", "", hcx::DT_DECIMAL64, 3}, {"n", "", hcx::DT_LONG, INT_MIN}},
                      {"sym", "n"}, {{true, {"px"}}, {false, {"n", "px"}}});
    hcx::ConstantSP value = conn->execute("objByName(`q)");
    ASSERT_TRUE(value->isTable());
    // The raw pointer owns nothing; value holds the table for the rest of the test.
    auto* table = static_cast<hcx::Table*>(value.get());
    ASSERT_EQ(table->columns(), 3);
    const char* expected[][2] = {{"sym", "SYMBOL"}, {"px", "DECIMAL64"}, {"n", "LONG"}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(table->getColumnName(c), expected[c][0]);
        EXPECT_EQ(hcx::Util::getDataTypeString(table->getColumnType(c)), expected[c][1]);
    }
    // The scale given for px must stay with column 1 of the table.
    EXPECT_EQ(table->getColumnExtraParam(1), 3);
    ASSERT_EQ(table->getKeyColumnCount(), 2);
    EXPECT_EQ(table->getKeyColumnIndex(0), 0);
    EXPECT_EQ(table->getKeyColumnIndex(1), 2);
    EXPECT_EQ(table->getName(), "q");
    EXPECT_EQ(table->size(), 0);
}

TEST_F(OltpStoreTest, BadTableDefinitionsAreRefusedAndCreateNothing) {
    createTrades(*conn);
    // Most cases share these two valid columns, so that the only thing wrong in each is its name
    // or its keys.
    const std::vector<ColumnDesc> two{{"a", "", hcx::DT_INT, INT_MIN}, {"b", "", hcx::DT_INT, INT_MIN}};
    // One refused definition with the exact message expected. Each case breaks a single rule, so
    // the message doesn't depend on the order in which the rules are checked.
    struct Case {
        std::string name;
        std::vector<ColumnDesc> columns;
        std::vector<std::string> primary;
        Keys secondary;
        const char* error;
    } cases[] = {
        {"t", two, {"a"}, {}, "The table [t] already exists."},
        {"", two, {"a"}, {}, "The table name can't be empty."},
        {"t)+x(", two, {"a"}, {}, "The table name [t)+x(] is invalid: use letters, digits and underscores, starting with a letter or an underscore."},
        {"1t", two, {"a"}, {}, "The table name [1t] is invalid: use letters, digits and underscores, starting with a letter or an underscore."},
        {"x", {}, {"a"}, {}, "The table [x] needs at least one column."},
        {"x", {{"a", "", hcx::DT_INT, INT_MIN}, {"a", "", hcx::DT_LONG, INT_MIN}}, {"a"}, {}, "The column name [a] appears twice."},
        {"x", two, {}, {}, "The primary key needs at least one column."},
        {"x", two, {"c"}, {}, "The primary key column [c] is not a column of the table."},
        {"x", two, {"a", "a"}, {}, "The primary key names the column [a] twice."},
        {"x", two, {"a"}, {{true, {"zz"}}}, "The secondary key column [zz] is not a column of the table."},
        {"x", two, {"a"}, {{false, {}}}, "The secondary key needs at least one column."},
        {"x", {{"a", "", hcx::DT_DECIMAL32, 40}}, {"a"}, {}, "The scale 40 of column [a] is out of range."},
        {"x", {{"a", "", hcx::DT_VOID, INT_MIN}}, {"a"}, {}, "The column [a] needs a type."},
    };
    for (const Case& c : cases) {
        // The cases run one after another on the same store and reuse the name x. Had one of them
        // left a table behind, the next would fail with "already exists" instead of its own
        // message.
        EXPECT_EQ(errorOf([&] { conn->createTable(c.name, c.columns, c.primary, c.secondary); }), c.error) << c.name;
    }
    // For a type code of 200 only the failure is required, not its wording.
    EXPECT_NE(errorOf([&] { conn->createTable("x", {{"a", "", 200, INT_MIN}}, {"a"}, {}); }), "<no error>");
    // Only the table made at the start is left, so no refused definition registered its name.
    EXPECT_EQ(conn->listAllTable(), std::vector<std::string>{"t"});
}

TEST_F(OltpStoreTest, TablesAreListedInCreationOrderAndDropped) {
    EXPECT_TRUE(conn->listAllTable().empty());
    // The names are chosen so that creation order differs from sorted order, with or without
    // regard to case: a list kept by name could not return zeta, alpha, Mid.
    for (const char* name : {"zeta", "alpha", "Mid"}) createTrades(*conn, name);
    EXPECT_EQ(conn->listAllTable(), (std::vector<std::string>{"zeta", "alpha", "Mid"}));
    conn->dropTable("alpha");
    EXPECT_EQ(conn->listAllTable(), (std::vector<std::string>{"zeta", "Mid"}));
    EXPECT_EQ(errorOf([&] { conn->dropTable("alpha"); }), "The table [alpha] does not exist.");
    // Table names are case-sensitive: Mid exists at this point, mid does not.
    EXPECT_EQ(errorOf([&] { conn->dropTable("mid"); }), "The table [mid] does not exist.");
    // A dropped name is also gone for scripts, not just from the list.
    EXPECT_EQ(error("objByName(`alpha)"), "Can't find the object with name alpha.");
}

TEST_F(OltpStoreTest, PrimaryKeyRefusesDuplicatesAndNullsAndLeavesTheTableAsItWas) {
    createTrades(*conn);
    // The variable t stays bound in the connection's session, so the scripts below use it without
    // calling objByName again.
    conn->execute("t = objByName(`t); insert into t values (1, 1.5, `a); insert into t values (2, 2.5, `b)");
    // Pairs of a script and a part of its message. In the second, 3 and 4 are both new to the
    // table and the clash is inside the batch itself, so checking each key against the stored rows
    // alone would miss it. In the third, the valid key 5 comes before the null.
    const char* refused[][2] = {
        {"insert into t values (1, 9.0, `dup)", "Duplicate primary key [1] in table t."},
        {"insert into t values ([3, 4, 3], [0.0, 0.0, 0.0], [`x, `y, `z])", "Duplicate primary key [3] in table t."},
        {"insert into t values ([5, NULL], [0.0, 0.0], [`x, `y])", "can't hold a null"},
        {"append!(t, select * from t where id = 2)", "Duplicate primary key [2] in table t."},
    };
    for (const auto& c : refused) {
        // The script runs a second time only if the check fails, because the streamed text is
        // evaluated only then.
        EXPECT_NE(error(c[0]).find(c[1]), std::string::npos) << c[0] << ": " << error(c[0]);
        // Both rows and nothing else must be left after each refusal: a batch is taken whole or
        // not at all, so key 4 of the second case may not stay behind.
        EXPECT_EQ(text("exec id from t"), "[1,2]") << c[0];
        EXPECT_EQ(text("exec tag from t"), "[a,b]") << c[0];
    }
    // Key 3 was part of a refused batch. That it can be inserted now shows that the refusal left
    // no entry in the key index either.
    conn->execute("insert into t values (3, 3.5, `c)");
    EXPECT_EQ(text("exec id from t"), "[1,2,3]");
}

TEST_F(OltpStoreTest, CompositeKeysCompareEveryColumn) {
    conn->createTable("k", {{"sym", "", hcx::DT_STRING, INT_MIN}, {"day", "", hcx::DT_DATE, INT_MIN}, {"px", "", hcx::DT_DOUBLE, INT_MIN}},
                      {"sym", "day"}, {});
    // The two rows share sym and differ in day, and the next row shares a day and differs in sym.
    // Each is a new key, so equality in one column is not enough for a duplicate.
    conn->execute("k = objByName(`k); insert into k values (`a, 2024.01.05, 1.0); insert into k values (`a, 2024.01.06, 2.0)");
    conn->execute("insert into k values (`b, 2024.01.05, 3.0)");
    // "a" + "b" and "ab" + "" must not meet as one key.
    conn->createTable("s", {{"x", "", hcx::DT_STRING, INT_MIN}, {"y", "", hcx::DT_STRING, INT_MIN}}, {"x", "y"}, {});
    // Joined without a boundary, (a, bc) and (ab, c) would both read abc and the second insert
    // would be refused. A size of 2 shows that the key keeps its columns apart.
    conn->execute("s = objByName(`s); insert into s values (`a, `bc); insert into s values (`ab, `c)");
    EXPECT_EQ(text("size(s)"), "2");
    conn->createTable("y", {{"sym", "", hcx::DT_SYMBOL, INT_MIN}}, {"sym"}, {});
    conn->execute("y = objByName(`y); insert into y values ([`a, `b])");
    // The new key c comes before the duplicate b in this batch. The whole batch is refused, so c
    // is not in the table afterwards.
    EXPECT_NE(error("insert into y values ([`c, `b])").find("Duplicate primary key [b]"), std::string::npos);
    EXPECT_EQ(text("exec sym from y"), "[a,b]");
    // The message names the values of all key columns, in key order.
    EXPECT_NE(error("insert into k values (`a, 2024.01.06, 9.0)").find("Duplicate primary key [a, 2024.01.06]"), std::string::npos);
    EXPECT_EQ(text("exec px from k"), "[1,2,3]");
}

TEST_F(OltpStoreTest, KeysFreedByADeleteCanBeUsedAgainAndKeysCantBeRewritten) {
    createTrades(*conn);
    conn->execute("t = objByName(`t); insert into t values (1, 1.0, `a); insert into t values (2, 2.0, `b)");
    // The delete must take key 1 out of the index along with the row, or the next insert would be
    // refused as a duplicate.
    conn->execute("delete from t where id = 1");
    conn->execute("insert into t values (1, 3.0, `c)");
    // The new row with key 1 comes after the remaining row 2, hence [2,1].
    EXPECT_EQ(text("exec id from t"), "[2,1]");
    EXPECT_NE(error("insert into t values (2, 0.0, `d)").find("Duplicate primary key [2]"), std::string::npos);
    // The update also sets v, which by itself would be allowed. It is refused as a whole, so v of
    // row 1 is still 3 in the next check and not 0.
    EXPECT_EQ(error("update t set v = 0.0, id = 2 where id = 1"), "The key column id of a keyed table can't be updated.");
    EXPECT_EQ(text("exec v from t"), "[2,3]");
    // Columns outside the key may be updated, and the row is still found by its key afterwards.
    conn->execute("update t set v = 9.0 where id = 1");
    EXPECT_EQ(text("exec v from t"), "[2,9]");
}

// Rows have no fixed order and the index and the journals place them where they are: an in-place
// sort is refused, by the script's function and by the table itself, and moves no row.
TEST_F(OltpStoreTest, AKeyedTableIsNotSortedInPlace) {
    createTrades(*conn);
    conn->execute("t = objByName(`t); insert into t values ([1, 2, 3], [3.0, 1.0, 2.0], [`a, `b, `c])");
    EXPECT_EQ(error("sortBy!(t, `v)"), "sortBy!: the keyed table t can't be sorted in place: its rows have no fixed order.");
    hcx::ConstantSP table = conn->execute("t");
    // The table refuses before it looks at its arguments, so null pointers and an empty value are
    // enough here. The message lacks the "sortBy!: " that the script function puts in front.
    EXPECT_EQ(errorOf([&] { static_cast<hcx::Table&>(*table).sortBy(nullptr, nullptr, hcx::ConstantSP()); }),
              "The keyed table t can't be sorted in place: its rows have no fixed order.");
    EXPECT_EQ(text("exec id from t"), "[1,2,3]");
    // A lookup by key still reaches the right row: id 3 holds 2.0. If the values had been sorted
    // under an unchanged index, another v would come back.
    EXPECT_EQ(text("exec v from t where id = 3"), "[2]");
}

TEST_F(OltpStoreTest, RollbackPutsEveryTableBackAsItWas) {
    createTrades(*conn);
    createTrades(*conn, "gone");
    // The script ends with t, so its result is the table itself. Holding it lets the check below
    // compare object identity across the rollback.
    hcx::ConstantSP before = conn->execute("t = objByName(`t); insert into t values (1, 1.0, `a); t");
    conn->beginTransaction();
    EXPECT_TRUE(conn->isInActiveTransactionContext());
    // Row 1 is first updated and then deleted. The rollback has to undo both steps: bringing back
    // only the deleted row would leave v at 7 instead of 1.
    conn->execute("insert into t values (2, 2.0, `b); update t set v = 7.0 where id = 1; delete from t where id = 1");
    // A table created and another dropped inside the same transaction: the rollback must remove
    // added and bring gone back to its old place in the list, after t.
    createTrades(*conn, "added");
    conn->dropTable("gone");
    conn->rollback();
    EXPECT_FALSE(conn->isInActiveTransactionContext());
    EXPECT_EQ(conn->listAllTable(), (std::vector<std::string>{"t", "gone"}));
    hcx::ConstantSP after = conn->execute("objByName(`t)");
    EXPECT_EQ(after.get(), before.get()) << "the same table object, restored in place";
    EXPECT_EQ(text("exec id from t"), "[1]");
    EXPECT_EQ(text("exec v from t"), "[1]");
    // The restored key index still refuses the old key and takes the rolled-back one.
    EXPECT_NE(error("insert into t values (1, 0.0, `x)").find("Duplicate primary key [1]"), std::string::npos);
    // Key 2 was inserted and rolled back, so the index must have released it; the insert would
    // throw otherwise.
    conn->execute("insert into t values (2, 0.0, `x)");
    EXPECT_EQ(text("exec id from t"), "[1,2]");
}

TEST_F(OltpStoreTest, CommitKeepsTheChanges) {
    createTrades(*conn);
    conn->beginTransaction();
    conn->execute("t = objByName(`t); insert into t values (1, 1.0, `a)");
    // Creating a table is part of the transaction just like the inserted row, and the commit keeps
    // both.
    createTrades(*conn, "u");
    conn->commit();
    EXPECT_FALSE(conn->isInActiveTransactionContext());
    EXPECT_EQ(text("exec id from t"), "[1]");
    EXPECT_EQ(conn->listAllTable(), (std::vector<std::string>{"t", "u"}));
}

TEST_F(OltpStoreTest, TransactionCallsOutOfOrderAreRefused) {
    EXPECT_EQ(errorOf([&] { conn->commit(); }), "There is no active transaction to commit.");
    EXPECT_EQ(errorOf([&] { conn->rollback(); }), "There is no active transaction to roll back.");
    conn->beginTransaction();
    EXPECT_EQ(errorOf([&] { conn->beginTransaction(); }), "A transaction is already active on this connection.");
    // The refused second begin leaves the first transaction open, so the commit that follows still
    // has something to end.
    EXPECT_TRUE(conn->isInActiveTransactionContext());
    conn->commit();
    // A successful commit ends the transaction, so a second one is refused with the same text as a
    // commit that never had a begin.
    EXPECT_EQ(errorOf([&] { conn->commit(); }), "There is no active transaction to commit.");
}

TEST_F(OltpStoreTest, ReadOnlyDatabaseRefusesChangesButShowsTheTables) {
    createTrades(*conn);
    conn->execute("t = objByName(`t); insert into t values (1, 1.0, `a)");
    // Being read-only belongs to the handle and not to the store: conn keeps writing to the same
    // store through the fixture's handle while this one is open.
    DB readOnly(path, readOnlyOption());
    Connection reader(readOnly);
    const std::string refused = "The database [" + path + "] is opened read-only.";
    EXPECT_EQ(errorOf([&] { createTrades(reader, "x"); }), refused);
    EXPECT_EQ(errorOf([&] { reader.dropTable("t"); }), refused);
    // Reading through the read-only handle works and shows the row conn inserted.
    EXPECT_EQ(reader.execute("exec id from objByName(`t)")->getString(), "[1]");
    // Every change of the rows is refused in one text, not made on a copy.
    const std::string rowsRefused = "Can't change the table t: the database [" + path + "] is opened read-only.";
    for (const char* change : {"insert into r values (2, 2.0, `b)", "update r set v = 9.0 where id = 1", "delete from r where id = 1",
                               "delete from r", "append!(r, select * from r)"}) {
        // Only part of the message is looked for, since the script functions may put words of
        // their own in front. Each script binds r again, so the cases don't depend on each other.
        EXPECT_NE(errorOf([&] { reader.execute(std::string("r = objByName(`t); ") + change); }).find(rowsRefused), std::string::npos)
            << change;
    }
    // Read through the writable connection: none of the refused changes reached the stored row.
    EXPECT_EQ(text("exec v from t"), "[1]");
    // A read-only connection may still open a transaction. The row conn adds before the rollback
    // must survive it: a rollback that put back the state seen at the begin would remove row 2.
    reader.beginTransaction();
    conn->execute("insert into t values (2, 2.0, `b)");
    reader.rollback();
    EXPECT_EQ(text("exec id from t"), "[1,2]") << "a read-only rollback changes nothing";
    EXPECT_EQ(reader.listAllTable(), std::vector<std::string>{"t"});
}

TEST_F(OltpStoreTest, SharedObjectsAreFoundAndASessionOutlivingItsConnectionLosesTheTables) {
    createTrades(*conn);
    // The test holds the session by its own pointer, so the session lives on when conn is
    // destroyed below.
    hcx::SessionSP session = conn->getCurrentSession();
    EXPECT_EQ(session->getSelf(), session.get());
    hcx::ConstantSP column = hcx::HalcyraLib::execute(session, "[1]");
    hcx::SharedObjects::share("sharedForOltp", hcx::ConstantSP(hcx::Util::createTable({"a"}, {column})));
    // objByName also finds shared objects, not just the tables of the store.
    EXPECT_EQ(text("exec a from objByName(`sharedForOltp)"), "[1]");
    // Ending the connection takes the store's tables away from its session, although the session
    // itself still runs scripts.
    conn.reset();
    EXPECT_NE(errorOf([&] { hcx::HalcyraLib::execute(session, "objByName(`t)"); }).find("Can't find the object"),
              std::string::npos);
    // The test removes the name it shared, through the session that has already lost its
    // connection.
    hcx::HalcyraLib::execute(session, "undef(`sharedForOltp, 2)");
    EXPECT_EQ(errorOf([&] { hcx::HalcyraLib::execute(session, "objByName(1)"); }),
              "objByName: the name must be a STRING scalar.");
}

}  // namespace

namespace {

// Connections on several threads insert into one table together: every row arrives once, and of
// a key several threads try, exactly one insert wins.
TEST(OltpStoreConcurrency, ConnectionsOnSeveralThreadsInsertIntoOneTable) {
    const std::string path = freshPath();
    DB db(path, DBOption());
    // The temporary connection ends with this statement; the table belongs to the store and stays.
    Connection(db).createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN}}, {"id"}, {});
    // Thread w inserts the keys from w * 1000 to w * 1000 + 199, so the threads' ranges don't
    // overlap and none contains the contested key -1.
    constexpr int threads = 4, rowsPerThread = 200;
    std::atomic<int> sharedKeyWins{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        // w is captured by value because the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives the join below.
        workers.emplace_back([&, w] {
            Connection conn(db);
            conn.execute("t = objByName(`t)");
            for (int j = 0; j < rowsPerThread; ++j) {
                conn.execute("insert into t values (" + std::to_string(w * 1000 + j) + ", 1.0)");
                // Each thread tries the common key once, halfway through its rows, when the other
                // threads are likely to be inserting too.
                if (j == rowsPerThread / 2) {
                    // The losers of the race get an exception that must be caught here: one that
                    // left the thread's function would end the whole process.
                    try {
                        conn.execute("insert into t values (-1, 0.0)");
                        ++sharedKeyWins;
                    } catch (const std::exception&) {
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    Connection reader(db);
    EXPECT_EQ(sharedKeyWins.load(), 1);
    // 4 threads with 200 rows each and the one winning insert of key -1 make 801.
    EXPECT_EQ(reader.execute("size(objByName(`t))")->getInt(), threads * rowsPerThread + 1);
    // The winning row of key -1 has v = 0.0 and adds nothing, so the sum is 800. Whole numbers of
    // this size add up exactly in a double, so an exact comparison is right.
    EXPECT_EQ(reader.execute("sum(exec v from objByName(`t))")->getDouble(), threads * rowsPerThread * 1.0);
}

}  // namespace

namespace {

// Makes the table most of the transaction tests use: an INT key id and a STRING tag, so that a
// row's tag can show which connection wrote it last.
void createNumbered(DB& db, const std::string& name) {
    Connection(db).createTable(name, {{"id", "", hcx::DT_INT, INT_MIN}, {"tag", "", hcx::DT_STRING, INT_MIN}}, {"id"}, {});
}

// Rows have no fixed order, so the ids are sorted before they are compared as text. The name goes
// straight into the script and must be a plain table name.
std::string idsOf(Connection& conn, const std::string& table) {
    return conn.execute("exec id from objByName(`" + table + ") order by id")->getString();
}

// A rollback takes back its own transaction's writes, even through a variable bound before the
// transaction, and leaves what another connection committed meanwhile, in the same table.
TEST(OltpTransactions, RollbackTakesBackOnlyItsOwnWrites) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    Connection mine(db), other(db);
    mine.execute("t = objByName(`t); insert into t values ([1, 2, 3], [`a, `b, `c])");
    other.execute("t = objByName(`t)");
    mine.beginTransaction();
    mine.execute("insert into t values (4, `d)");
    // This connection has no transaction open, so row 10 is permanent at once, although another
    // connection's transaction is working on the same table.
    other.execute("insert into t values (10, `x)");
    mine.execute("update t set tag = `changed where id = 1; delete from t where id = 2");
    other.beginTransaction();
    other.execute("insert into t values (11, `y); update t set tag = `theirs where id = 3");
    other.commit();
    mine.execute("delete from t where id = 3");  // a row the other connection rewrote and committed
    // The rollback undoes the insert of 4, the new tag of 1 and the deletes of 2 and 3. Row 3 must
    // come back as theirs, the value committed before it was deleted, and not as c, the value it
    // had when this transaction began.
    mine.rollback();
    EXPECT_EQ(idsOf(mine, "t"), "[1,2,3,10,11]");
    EXPECT_EQ(mine.execute("exec tag from objByName(`t) order by id")->getString(), "[a,b,theirs,x,y]");
    // The key index agrees with the rows: a key taken back is free, a restored one is not.
    mine.execute("insert into t values (4, `again)");
    EXPECT_NE(errorOf([&] { mine.execute("insert into t values (2, `dup)"); }).find("Duplicate primary key [2]"),
              std::string::npos);
}

// A row an open transaction changed belongs to it: another connection's script that changes it
// fails naming the table and changes nothing, and that connection's transaction can then only roll
// back, whole, whichever commits first; the first writer's work stays.
TEST(OltpTransactions, WriteConflictsRefuseTheLaterWriter) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    // Three roles: first changes the row and wins, later runs into it from inside a transaction,
    // and plain runs into it with none open.
    Connection first(db), later(db), plain(db);
    first.execute("t = objByName(`t); insert into t values ([1, 2, 3], [`a, `b, `c])");
    later.execute("t = objByName(`t)");
    plain.execute("t = objByName(`t)");
    // The two rounds differ only in which transaction tries to commit first; the outcome must be
    // the same.
    for (bool laterCommitsFirst : {false, true}) {
        first.beginTransaction();
        later.beginTransaction();
        first.execute("update t set tag = `first where id = 1");
        later.execute("insert into t values (7, `later)");  // rows nobody else holds
        // The first statement changes row 2, which nobody holds, and would succeed alone. The
        // second meets row 1, held by first, and the refusal must also take back the change of row
        // 2.
        const std::string refused = errorOf([&] { later.execute("update t set tag = `later where id = 2; update t set tag = `later where id = 1"); });
        EXPECT_EQ(refused, "Write conflict on table t: another open transaction changed the same rows; what this script changed "
                           "is taken back and the transaction can only roll back.");
        // Row 7 was inserted by an earlier script of this transaction and is still visible: the
        // refusal takes back one script, while the transaction stays open but can no longer
        // commit. Row 1 shows as a because first has not committed.
        EXPECT_EQ(later.execute("exec tag from t order by id")->getString(), "[a,b,c,later]") << "the script changed nothing";
        // A script outside a transaction meets the same refusal; so does a drop of the table.
        EXPECT_NE(errorOf([&] { plain.execute("delete from t where id = 1"); }).find("Write conflict on table t"), std::string::npos);
        EXPECT_EQ(errorOf([&] { plain.dropTable("t"); }),
                  "Write conflict on table t: another open transaction changed rows of the table; the table is not dropped.");
        // The commit that fails also ends the transaction by rolling it back, so no separate
        // rollback follows, and later can begin again in the next round.
        auto refusedCommit = [&] {
            EXPECT_EQ(errorOf([&] { later.commit(); }), "Write conflict on table t with another open transaction: the transaction is rolled back.");
            EXPECT_FALSE(later.isInActiveTransactionContext());
        };
        if (laterCommitsFirst) refusedCommit();
        first.commit();
        if (!laterCommitsFirst) refusedCommit();
        // Row 7 disappeared with the rolled-back transaction, and the tag written by first stayed.
        EXPECT_EQ(plain.execute("exec tag from t order by id")->getString(), "[first,b,c]");
        // Puts row 1 back to a, so that the second round starts from the same rows as the first.
        first.execute("update t set tag = `a where id = 1");
    }
    // Rows of other keys are free: two open transactions change a table side by side.
    first.beginTransaction();
    later.beginTransaction();
    first.execute("update t set tag = `x where id = 1");
    later.execute("update t set tag = `y where id = 2; insert into t values (9, `z)");
    plain.execute("insert into t values (10, `w)");
    later.commit();
    first.commit();
    EXPECT_EQ(idsOf(plain, "t"), "[1,2,3,9,10]");
    EXPECT_EQ(plain.execute("exec tag from t order by id")->getString(), "[x,y,c,z,w]");
}

// A row an open transaction wrote is held by its key whatever another connection's write does to
// it: rewrite it with the same values, find it by the values it had, or find it gone. A write
// selects among the rows its connection sees: a row as that transaction changed it (a value it
// has now, a row it added) is not selected, and nothing is held against it.
TEST(OltpTransactions, ARowAnOpenTransactionWroteIsHeldWhateverTheLaterWrite) {
    // The first script runs in an open transaction, then the later one runs on a second
    // connection.
    struct Case {
        const char* first;
        const char* later;
        bool held;  // the later write selects the row: a write conflict; else it changes nothing
    };
    // The outcome depends on what the later connection can see. After first sets row 1 to x, a
    // search for tag x finds nothing, while a search for a, the committed value, still selects row
    // 1 and conflicts. Inserting key 2 after its uncommitted delete conflicts too, because a
    // rollback would bring that row back.
    const Case cases[] = {
        {"update t set tag = `x where id = 1", "update t set tag = `x where id = 1", true},
        {"update t set tag = `x where id = 1", "update t set tag = `x where tag = `x", false},
        {"update t set tag = `x where id = 1", "delete from t where tag = `a", true},
        {"delete from t where id = 2", "update t set tag = `y where id = 2", true},
        {"delete from t where id = 2", "update t set tag = `y where tag = `b", true},
        {"delete from t where id = 2", "delete from t where id = 2", true},
        {"delete from t where id = 2", "delete from t", true},
        {"delete from t where id = 2", "insert into t values (2, `y)", true},
        {"insert into t values (4, `d)", "update t set tag = `d where id = 4", false},
        {"insert into t values (4, `d)", "delete from t where id = 4", false},
    };
    for (const Case& c : cases) {
        for (bool laterInTransaction : {false, true}) {
            SCOPED_TRACE(std::string(c.first) + " / " + c.later + (laterInTransaction ? " (in a transaction)" : ""));
            // Every run gets a new store, so no held row or leftover change passes from one case
            // to the next.
            DB db(freshPath(), DBOption());
            createNumbered(db, "t");
            Connection first(db), later(db);
            first.execute("t = objByName(`t); insert into t values ([1, 2, 3], [`a, `b, `c])");
            later.execute("t = objByName(`t)");
            first.beginTransaction();
            first.execute(c.first);
            if (laterInTransaction) later.beginTransaction();
            const std::string error = errorOf([&] { later.execute(c.later); });
            if (c.held) {
                // Only the start of the message is compared, as its ending can differ from case to
                // case.
                EXPECT_EQ(error.rfind("Write conflict on table t: another open transaction", 0), 0u);
            } else {
                EXPECT_EQ(error, "<no error>");
            }
            first.rollback();
            // Inside a transaction a refused write also blocks the commit, so the commit has to
            // fail exactly in the held cases. Where nothing was selected, it succeeds with nothing
            // to write.
            if (laterInTransaction) EXPECT_EQ(errorOf([&] { later.commit(); }) != "<no error>", c.held);
            // The rows are the same in every case: first was rolled back, and later was either
            // refused or selected no row.
            EXPECT_EQ(later.execute("exec tag from t order by id")->getString(), "[a,b,c]");
        }
    }
}

// A script refused for a write conflict is taken back whole: also what it changed before, in
// tables no open transaction works on, in a transaction or not.
TEST(OltpTransactions, AScriptRefusedForAWriteConflictIsTakenBackOnEveryTable) {
    // One kind of work by the open transaction, with the part of the message that tells it apart
    // from the other kind.
    struct Case {
        const char* first;  // the open transaction's work on t
        const char* conflict;
    };
    const Case cases[] = {
        {"update t set tag = `x where id = 1", "changed the same rows"},
        {"drop", "dropped the table"},
    };
    for (const Case& c : cases) {
        for (bool laterInTransaction : {false, true}) {
            SCOPED_TRACE(std::string(c.first) + (laterInTransaction ? " (in a transaction)" : ""));
            DB db(freshPath(), DBOption());
            createNumbered(db, "t");
            createNumbered(db, "o");
            Connection first(db), later(db);
            first.execute("t = objByName(`t); insert into t values ([1, 2], [`a, `b])");
            first.beginTransaction();
            // The word drop is a marker and not a script: tables are dropped by a call on the
            // connection, so this case is run separately.
            if (std::string(c.first) == "drop") {
                first.dropTable("t");
            } else {
                first.execute(c.first);
            }
            if (laterInTransaction) later.beginTransaction();
            const std::string refused = errorOf([&] {
                // The script first works on o, which no other transaction touches, then on t,
                // where row 2 is free in the update case and row 1 is held. The conflict therefore
                // comes after changes that had already succeeded, and those have to be undone.
                later.execute("o = objByName(`o); insert into o values (1, `o); update o set tag = `p where id = 1; "
                              "t = objByName(`t); update t set tag = `y where id = 2; update t set tag = `z where id = 1");
            });
            EXPECT_EQ(refused.rfind(std::string("Write conflict on table t: another open transaction ") + c.conflict +
                                        "; what this script changed is taken back",
                                    0),
                      0u)
                << refused;
            // Checked while first is still open: the row of o is gone at once, not only when a
            // transaction ends. This also holds outside a transaction, where a script that fails
            // for another reason keeps its earlier statements.
            EXPECT_EQ(idsOf(later, "o"), "[]");
            first.rollback();
            // The transaction of later is still open after the refusal and has to be ended before
            // the connection goes on to insert.
            if (laterInTransaction) later.rollback();
            EXPECT_EQ(idsOf(later, "o"), "[]");
            EXPECT_EQ(later.execute("exec tag from objByName(`t) order by id")->getString(), "[a,b]");
            // The key the script took back is free again.
            later.execute("o = objByName(`o); insert into o values (1, `again)");
            EXPECT_EQ(idsOf(later, "o"), "[1]");
        }
    }
}

// A script that fails inside a transaction changes nothing, its earlier statements included;
// outside a transaction each statement stays as it ran.
TEST(OltpTransactions, AScriptThatFailsInsideATransactionChangesNothing) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    Connection conn(db);
    conn.execute("t = objByName(`t); insert into t values (1, `a)");
    conn.beginTransaction();
    conn.execute("insert into t values (2, `b)");
    // Two statements succeed before the duplicate key fails the third, so both the new row 3 and
    // the new tag of row 1 must be undone.
    EXPECT_NE(errorOf([&] { conn.execute("insert into t values (3, `c); update t set tag = `z where id = 1; insert into t values (1, `dup)"); }),
              "<no error>");
    // Row 2 came from an earlier script of the same transaction and stays: only the failing script
    // is taken back.
    EXPECT_EQ(conn.execute("exec tag from t order by id")->getString(), "[a,b]");
    // Unlike a write conflict, an ordinary failure leaves the transaction able to commit.
    conn.commit();
    EXPECT_NE(errorOf([&] { conn.execute("insert into t values (4, `d); insert into t values (1, `dup)"); }), "<no error>");
    // Outside a transaction, row 4 stays although the next statement of its script failed; row 3
    // was taken back with its script inside the transaction.
    EXPECT_EQ(idsOf(conn, "t"), "[1,2,4]");
}

// Tables created or dropped inside a transaction follow it: the other connections see the
// creation and the drop at the commit, a rollback undoes them, and a connection that ends with its
// transaction open rolls it back.
TEST(OltpTransactions, TablesCreatedAndDroppedFollowTheTransaction) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "kept");
    Connection mine(db), other(db);
    // Puts a space after each name, so a list with the single table fresh reads "fresh " and an
    // empty one is the empty string.
    auto seenBy = [](Connection& c) {
        std::string names;
        for (const std::string& name : c.listAllTable()) names += name + " ";
        return names;
    };
    mine.beginTransaction();
    mine.createTable("fresh", {{"id", "", hcx::DT_INT, INT_MIN}}, {"id"}, {});
    // The transaction can already use the table it has just created.
    mine.execute("f = objByName(`fresh); insert into f values (1)");
    mine.dropTable("kept");
    EXPECT_EQ(seenBy(mine), "fresh ");
    EXPECT_EQ(seenBy(other), "kept ");
    EXPECT_NE(errorOf([&] { other.execute("objByName(`fresh)"); }).find("Can't find the object with name fresh."), std::string::npos);
    // The name is taken as soon as the open transaction creates it, even though this connection
    // can't see the table yet.
    EXPECT_EQ(errorOf([&] { other.createTable("fresh", {{"id", "", hcx::DT_INT, INT_MIN}}, {"id"}, {}); }),
              "The table [fresh] is being created by another open transaction.");
    EXPECT_NE(errorOf([&] { other.dropTable("kept"); }).find("another open transaction dropped the table"), std::string::npos);
    // For this connection kept still exists, so objByName finds it. The insert is what conflicts,
    // because the open transaction has dropped the table.
    EXPECT_NE(errorOf([&] { other.execute("k = objByName(`kept); insert into k values (5, `x)"); }).find("Write conflict on table kept"),
              std::string::npos);
    mine.commit();
    EXPECT_EQ(seenBy(other), "fresh ");
    EXPECT_EQ(idsOf(other, "fresh"), "[1]");

    // Dropped and made again in one transaction, then rolled back: the table as it was.
    other.execute("f = objByName(`fresh); insert into f values (2)");
    mine.beginTransaction();
    mine.dropTable("fresh");
    // The name is free again inside the transaction that dropped it. Until the end there are two
    // tables called fresh: mine sees the new empty one, and other still sees the old one with rows
    // 1 and 2.
    mine.createTable("fresh", {{"id", "", hcx::DT_INT, INT_MIN}}, {"id"}, {});
    EXPECT_EQ(idsOf(mine, "fresh"), "[]");
    EXPECT_EQ(idsOf(other, "fresh"), "[1,2]");
    mine.rollback();
    EXPECT_EQ(seenBy(mine), "fresh ");
    EXPECT_EQ(idsOf(mine, "fresh"), "[1,2]");

    {
        // The block ends this connection with its transaction open, which must undo the new table
        // gone and row 3 of fresh.
        Connection leaving(db);
        leaving.beginTransaction();
        leaving.createTable("gone", {{"id", "", hcx::DT_INT, INT_MIN}}, {"id"}, {});
        leaving.execute("f = objByName(`fresh); insert into f values (3)");
    }
    EXPECT_EQ(seenBy(other), "fresh ");
    EXPECT_EQ(idsOf(other, "fresh"), "[1,2]");
    // The name gone must be free again after the implicit rollback; if it were still taken, this
    // call would throw and fail the test.
    other.createTable("gone", {{"id", "", hcx::DT_INT, INT_MIN}}, {"id"}, {});
}

// Of several transactions on their own connections, every committed row stays and no rolled-back
// row is left, however their scripts interleave.
TEST(OltpTransactions, ConcurrentCommitsSurviveOtherConnectionsRollbacks) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    // 4 threads with 40 transactions of 3 rows try 480 inserts in all.
    constexpr int threads = 4, transactions = 40, rowsPerTransaction = 3;
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            Connection conn(db);
            conn.execute("t = objByName(`t)");
            for (int k = 0; k < transactions; ++k) {
                conn.beginTransaction();
                for (int r = 0; r < rowsPerTransaction; ++r) {
                    // Gives each row its own number without gaps, from 0 to 479: thread 1,
                    // transaction 2, row 0 gets (40 + 2) * 3 = 126. No two threads meet on a key,
                    // so no insert may fail.
                    int id = (w * transactions + k) * rowsPerTransaction + r;
                    conn.execute("insert into t values (" + std::to_string(id) + ", `w" + std::to_string(w) + ")");
                }
                // Transactions 3, 7, 11 and so on are rolled back: 10 of the 40 in each thread.
                if (k % 4 == 3) conn.rollback();
                else conn.commit();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    Connection reader(db);
    // The loops run through the ids in rising order, so the text matches the query's order by id
    // without sorting. Every fourth transaction is skipped by the same rule the workers used.
    std::string expected;
    for (int w = 0; w < threads; ++w) {
        for (int k = 0; k < transactions; ++k) {
            if (k % 4 == 3) continue;
            for (int r = 0; r < rowsPerTransaction; ++r) {
                expected += (expected.empty() ? "" : ",") + std::to_string((w * transactions + k) * rowsPerTransaction + r);
            }
        }
    }
    // Three quarters of the 480 rows are committed, which makes 360.
    EXPECT_EQ(reader.execute("size(objByName(`t))")->getInt(), threads * transactions * rowsPerTransaction * 3 / 4);
    EXPECT_EQ(idsOf(reader, "t"), "[" + expected + "]");
}

// Readers on other threads copy a table's rows while connections insert, update and delete: they
// see whole rows (the text always belongs to the row's id) and never crash.
TEST(OltpTransactions, ReadersSeeWholeRowsWhileOthersWrite) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    // The table is fetched once and held by this pointer after the temporary connection has ended,
    // so that a thread can read it without any session.
    hcx::ConstantSP shared = Connection(db).execute("objByName(`t)");
    const auto& table = static_cast<const hcx::Table&>(*shared);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            Connection conn(db);
            conn.execute("t = objByName(`t)");
            for (int j = 0; j < 300; ++j) {
                // The two writers use keys from 0 and from 100000, so they never write the same
                // row.
                int id = w * 100000 + j;
                conn.execute("insert into t values (" + std::to_string(id) + ", \"row " + std::to_string(id) +
                             " with a text too long to be kept in place\")");
                // After every tenth insert a row inserted shortly before is deleted: at j = 9 the
                // one for j = 4, at j = 19 the one for j = 14. That is 30 deletes in each writer,
                // and they take rows from the middle of the table while others read it.
                if (j % 10 == 9) conn.execute("delete from t where id = " + std::to_string(id - 5));
            }
        });
    }
    // Counts every sign of a row that was read half written: columns of different length, or a
    // text that names another id.
    auto check = [&](const hcx::ConstantSP& copy) {
        const auto& rows = static_cast<const hcx::Table&>(*copy);
        hcx::ConstantSP ids = rows.getColumn(0), tags = rows.getColumn(1);
        if (ids->size() != tags->size()) ++torn;
        for (hcx::INDEX i = 0; i < ids->size(); ++i) {
            // The space after the number is part of the comparison, since without it the text of
            // row 12 would also pass for id 1.
            if (tags->getString(i).rfind("row " + std::to_string(ids->getInt(i)) + " ", 0) != 0) ++torn;
        }
    };
    // One reader copies the table directly, outside any session, and the next one queries it
    // through a connection, so both ways of reading run against the writers.
    std::thread copier([&] {
        while (!done.load()) check(hcx::copyIfShared(table));
    });
    std::thread querier([&] {
        Connection conn(db);
        while (!done.load()) check(conn.execute("select id, tag from objByName(`t)"));
    });
    for (std::thread& writer : writers) writer.join();
    // The readers loop until done is set, so it is set only after the writers have been joined and
    // before the readers are; joining a reader first would wait forever.
    done = true;
    copier.join();
    querier.join();
    EXPECT_EQ(torn.load(), 0);
    // Each writer inserts 300 rows and deletes 30, which leaves 540.
    EXPECT_EQ(shared->size(), 2 * (300 - 30));
}

// What another connection changed in a transaction it has not committed is visible to that
// connection only: to queries of other connections and to readers outside every session it is not
// there yet, whether the change was an insert, an update or a delete.
TEST(OltpTransactions, ReadersSeeOnlyCommittedRowsAndTheTransactionItsOwn) {
    DB db(freshPath(), DBOption());
    createNumbered(db, "t");
    Connection mine(db), other(db);
    mine.execute("t = objByName(`t); insert into t values ([1, 2, 3], [`a, `b, `c])");
    hcx::ConstantSP shared = mine.execute("t");
    const auto& table = static_cast<const hcx::Table&>(*shared);
    // The rows by id: a copy keeps no order of its own.
    auto rows = [](const hcx::ConstantSP& copy) {
        const auto& rows = static_cast<const hcx::Table&>(*copy);
        std::map<int, std::string> byId;
        for (hcx::INDEX i = 0; i < rows.size(); ++i) byId[rows.getColumn(0)->getInt(i)] = rows.getColumn(1)->getString(i);
        std::string ids, tags;
        for (const auto& [id, tag] : byId) {
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
            tags += (tags.empty() ? "" : ",") + tag;
        }
        return "[" + ids + "] [" + tags + "]";
    };
    const std::string committed = "[1,2,3] [a,b,c]";
    // Checks the two kinds of outside reader at once: a copy made for no session at all, and a
    // query on another connection.
    auto seenByOthers = [&] {
        EXPECT_EQ(rows(hcx::readCopy(table, hcx::NO_READER)), committed);
        EXPECT_EQ(rows(other.execute("select id, tag from objByName(`t) order by id")), committed);
    };
    mine.beginTransaction();
    mine.execute("insert into t values (4, `d)");
    seenByOthers();
    // An update and a delete in the same open transaction: outsiders must still see the old value
    // b and the deleted row 3.
    mine.execute("update t set tag = `B where id = 2; delete from t where id = 3");
    seenByOthers();
    const std::string own = "[1,2,4] [a,B,d]";
    EXPECT_EQ(rows(mine.execute("select id, tag from t order by id")), own);
    // Given the session id of the connection, a direct copy shows that connection's own
    // uncommitted rows, just as its queries do.
    EXPECT_EQ(rows(hcx::readCopy(table, mine.getCurrentSession()->getSessionId())), own);
    // A change the other connection commits meanwhile is seen by every reader.
    other.execute("u = objByName(`t); insert into u values (10, `x)");
    // Row 10 was written outside a transaction and shows at once. The changes of mine are still
    // left out: row 2 reads b, row 3 is there and row 4 is not.
    EXPECT_EQ(rows(hcx::readCopy(table, hcx::NO_READER)), "[1,2,3,10] [a,b,c,x]");
    mine.commit();
    // The commit adds the changes of mine to the row other wrote meanwhile: 4 appears, 2 becomes
    // B, 3 goes and 10 stays.
    EXPECT_EQ(rows(other.execute("select id, tag from objByName(`t) order by id")), "[1,2,4,10] [a,B,d,x]");
    mine.beginTransaction();
    mine.execute("delete from t where id = 1; insert into t values (5, `e)");
    mine.rollback();
    // Row 1 is back and row 5 is gone, for a reader that never saw either change.
    EXPECT_EQ(rows(hcx::readCopy(table, hcx::NO_READER)), "[1,2,4,10] [a,B,d,x]");
}

// Transfers between accounts run as transactions of two scripts each on their own connections, with
// a row added and removed inside the transaction and every fourth transaction rolled back: readers
// on other threads always see the total of the accounts, every account, none of the rows a
// transaction removes again and none of a rolled-back transaction's rows.
TEST(OltpTransactions, ConcurrentReadersNeverSeeUncommittedWork) {
    DB db(freshPath(), DBOption());
    Connection(db).createTable("t", {{"id", "", hcx::DT_INT, INT_MIN}, {"v", "", hcx::DT_DOUBLE, INT_MIN},
                                     {"tag", "", hcx::DT_STRING, INT_MIN}}, {"id"}, {});
    // Each writer moves money between two accounts of its own, so the transactions never conflict;
    // 3 writers make 6 accounts.
    constexpr int writers = 3, accountsPerWriter = 2, transactions = 40;
    constexpr int accounts = writers * accountsPerWriter;
    for (int a = 0; a < accounts; ++a) {
        Connection(db).execute("t = objByName(`t); insert into t values (" + std::to_string(a) + ", 100.0, `account)");
    }
    hcx::ConstantSP shared = Connection(db).execute("objByName(`t)");
    const auto& table = static_cast<const hcx::Table&>(*shared);
    std::atomic<bool> done{false};
    // Failures are counted and checked at the end on the main thread: wrong for what readers saw,
    // ownMissing for a writer that could not see its own row.
    std::atomic<int> wrong{0}, ownMissing{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            Connection conn(db);
            conn.execute("t = objByName(`t)");
            const std::string from = std::to_string(w * accountsPerWriter), to = std::to_string(w * accountsPerWriter + 1);
            for (int k = 0; k < transactions; ++k) {
                // Keys tell the kinds of row apart: accounts are below 6, transfer logs start at
                // 1000 and scratch rows at 5000. For w = 1 and k = 3 they are 1103 and 5103.
                const std::string logged = std::to_string(1000 + w * 100 + k), scratch = std::to_string(5000 + w * 100 + k);
                conn.beginTransaction();
                // After this script the accounts are 10 short and a scratch row worth 1.0 exists.
                // A reader that saw this state would count 591 instead of 600.
                conn.execute("update t set v = v - 10.0 where id = " + from + "; insert into t values (" + scratch +
                             ", 1.0, \"a scratch row with a text too long to be kept in place\")");
                // The writer must see its own uncommitted row between the two scripts of its
                // transaction.
                if (conn.execute("size(select id from t where id = " + scratch + ")")->getInt() != 1) ++ownMissing;
                // The second half restores the total, removes the scratch row and logs the
                // transfer with v = 0.0, so that the log doesn't change the sum.
                conn.execute("update t set v = v + 10.0 where id = " + to + "; delete from t where id = " + scratch +
                             "; insert into t values (" + logged + ", 0.0, `transfer)");
                if (k % 4 == 3) {
                    conn.rollback();
                } else {
                    conn.commit();
                }
            }
        });
    }
    auto check = [&](const hcx::ConstantSP& copy) {
        const auto& rows = static_cast<const hcx::Table&>(*copy);
        hcx::ConstantSP ids = rows.getColumn(0), values = rows.getColumn(1);
        double total = 0;
        int present = 0;
        for (hcx::INDEX i = 0; i < ids->size(); ++i) {
            const int id = ids->getInt(i);
            total += values->getDouble(i);
            if (id < accounts) ++present;
            // The last two digits of a log key are k, so k % 4 == 3 marks the log of a rolled-back
            // transaction: 1103 must never be seen, 1104 may be. Any key from 5000 up is a scratch
            // row, which no transaction leaves behind.
            if (id >= 5000 || (id >= 1000 && (id % 100) % 4 == 3)) ++wrong;
        }
        // All amounts are whole numbers, which a double adds exactly, so the total is compared
        // with 600 without a tolerance.
        if (present != accounts || total != 100.0 * accounts) ++wrong;
    };
    threads.emplace_back([&] {
        while (!done.load()) check(hcx::readCopy(table, hcx::NO_READER));
    });
    threads.emplace_back([&] {
        Connection conn(db);
        while (!done.load()) check(conn.execute("select id, v from objByName(`t)"));
    });
    // The writers are the first entries of the vector and are joined first; the readers behind
    // them stop only once done is set.
    for (int w = 0; w < writers; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
    for (std::size_t r = writers; r < threads.size(); ++r) threads[r].join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ownMissing.load(), 0);
    // 6 accounts and 3 * 40 * 3 / 4 = 90 logs of committed transfers make 96.
    EXPECT_EQ(shared->size(), accounts + writers * transactions * 3 / 4);
    // One last check with no writer running, in case the readers happened to miss the final state.
    check(hcx::readCopy(table, hcx::NO_READER));
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
