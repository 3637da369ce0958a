// SQL over in-memory tables: the catalog scripts, select/exec with every clause, context by, and
// update/delete/insert.
#include "ScriptHarness.h"
#include "hcx/ArrayVector.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"

using namespace script_eval;

namespace {

// Runs scripts against small in-memory tables and compares the described result, or a part of the
// error message, with expected text. SetUp runs anew for each test, so a test may change the table
// t without affecting the next. Most tests loop over a list of script and expected-text pairs in
// one session, where a variable set by one case is still there for the next. Cases that write to
// their table therefore go through expectOnNewTable or rebuild the table themselves. The catalog
// test instead compiles script functions and calls them from C++ with string arguments.
class SqlTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Catalog "trading" has two schemas, "empty" none.
        if (run("existsCatalog(`trading)")->getBool() == 0) {
            // The guard is needed because SetUp runs once per test: a catalog made for an earlier
            // test may still exist, and creating it twice is avoided.
            run("createCatalog(`trading); createCatalog(`empty)");
            run("database(\"dfs://orders\", 1, [1]); createSchema(`trading, \"dfs://orders\", `orders)");
            run("database(\"dfs://quotes\", 1, [1]); createSchema(`trading, \"dfs://quotes\", `quotes)");
        }
        // qty equals the row's 1-based position, so an expected list of qty values reads as the
        // list of rows picked. Symbol a holds rows 1, 3 and 6, b holds 2 and 5, and c holds 4.
        defineTable("t", {{"sym", "[\"a\", \"b\", \"a\", \"c\", \"b\", \"a\"]"},
                          {"price", "[10.0, 20.0, 11.0, 30.0, 21.0, 12.0]"},
                          {"qty", "[1, 2, 3, 4, 5, 6]"},
                          {"day", "[2024.01.04, 2024.01.05, 2024.01.05, 2024.01.06, 2024.01.06, 2024.01.07]"}});
    }

    // Each case runs over a new table g: a = [1, 2, 3], b = [10, 20, 30].
    template <std::size_t N>
    void expectOnNewTable(const Case (&cases)[N]) {
        // g is rebuilt inside the loop because cases write to it. Other variables such as u or x
        // stay in the session, so a case must assign them before reading them.
        for (const Case& c : cases) {
            defineTable("g", {{"a", "[1, 2, 3]"}, {"b", "[10, 20, 30]"}});
            EXPECT_EQ(text(c.script), c.expected) << c.script;
        }
    }

    // The static_cast checks nothing at run time, so function must hold a FunctionDef.
    hcx::ConstantSP call(const hcx::ConstantSP& function, std::vector<hcx::ConstantSP> args) {
        return static_cast<hcx::FunctionDef*>(function.get())->call(session->getHeap(), args);
    }
};

}  // namespace

TEST_F(SqlTest, CatalogScripts) {
    hcx::ConstantSP s1 = run("def (catalog) {return exec schema from getSchemaByCatalog(catalog)}");
    // ASSERT rather than EXPECT: a result of another type must end the test before call() casts
    // it.
    ASSERT_EQ(s1->getType(), hcx::DT_FUNCTIONDEF);
    EXPECT_EQ(describe(call(s1, {new hcx::String("trading")})), "STRING VECTOR: [orders,quotes]");
    EXPECT_EQ(describe(call(s1, {new hcx::String("empty")})), "STRING VECTOR: []");

    // The two sides of schema=schema must mean different things, the column and the parameter. If
    // both meant the same one, the test would hold for both rows of trading, and "quotes" would
    // give two URLs instead of one.
    hcx::ConstantSP s2 = run("def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema=schema}");
    EXPECT_EQ(describe(call(s2, {new hcx::String("trading"), new hcx::String("quotes")})), "STRING VECTOR: [dfs://quotes]");
    EXPECT_EQ(describe(call(s2, {new hcx::String("trading"), new hcx::String("missing")})), "STRING VECTOR: []");
    EXPECT_EQ(describe(call(s2, {new hcx::String("empty"), new hcx::String("quotes")})), "STRING VECTOR: []");
}

TEST_F(SqlTest, SelectAndExec) {
    // In these cases a column hides a variable of the same name: with qty = 100 set, qty < 3 still
    // picks rows 1 and 2. A name that is no column, such as limitRows, falls back to the variable.
    // In "order by sym, price desc" the desc covers price alone, giving 6, 3, 1 for a, then 5, 2,
    // then 4. A negative limit takes rows from the end. An unnamed computed item is named after
    // its zero-based position, so price * qty in third place becomes col2.
    const Case cases[] = {
        {"exec qty from t", "INT VECTOR: [1,2,3,4,5,6]"},
        {"exec qty from t where sym = \"a\"", "INT VECTOR: [1,3,6]"},
        {"exec qty from t where sym = `a and price > 10.5", "INT VECTOR: [3,6]"},
        {"exec qty from t where day ge 2024.01.06", "INT VECTOR: [4,5,6]"},
        {"exec sum(qty) from t", "LONG SCALAR: 21"},
        {"exec qty * 2 from t where qty < 3", "INT VECTOR: [2,4]"},
        {"exec qty from t order by price desc", "INT VECTOR: [4,5,2,6,3,1]"},
        {"exec qty from t order by sym, price desc", "INT VECTOR: [6,3,1,5,2,4]"},
        {"exec qty from t limit 2", "INT VECTOR: [1,2]"},
        {"exec qty from t limit -2", "INT VECTOR: [5,6]"},
        {"exec qty from t order by price limit 3", "INT VECTOR: [1,3,6]"},
        {"exec qty from t where qty > 100", "INT VECTOR: []"},
        {"size(select * from t)", "INT SCALAR: 6"},
        {"columnNames(select * from t)", "STRING VECTOR: [sym,price,qty,day]"},
        {"columnNames(select sym, qty as q, price * qty from t)", "STRING VECTOR: [sym,q,col2]"},
        {"columnNames(select max(price), max(qty) from t)", "STRING VECTOR: [max_price,max_qty]"},
        {"(select avg(qty) as p from t).p", "DOUBLE VECTOR: [3.5]"},
        {"limitRows = 1; exec qty from t where qty > limitRows * 4", "INT VECTOR: [5,6]"},
        {"qty = 100; exec qty from t where qty < 3", "INT VECTOR: [1,2]"},
        {"(select sym, qty from t where qty == 2 or qty == 4).sym", "STRING VECTOR: [b,c]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

// Rows picked by where, order by or limit carry their array-column rows with them.
TEST_F(SqlTest, ArrayColumnsFollowTheirRows) {
    // ends holds running end positions into values: row 1 takes the first 2 values, row 2 ends at
    // 2 again and is empty, row 3 takes the values up to 5, and row 4 takes the last one.
    hcx::VectorSP ends(run("[2, 2, 5, 6]").getAs<hcx::Vector>());
    hcx::VectorSP values(run("[1.0, 2.0, 3.0, 4.0, 5.0, 6.0]").getAs<hcx::Vector>());
    hcx::ConstantSP levels(new hcx::FastArrayVector(ends, values, true));
    session->setVariable("a", hcx::ConstantSP(hcx::Util::createTable({"id", "levels"}, {run("[1, 2, 3, 4]"), levels})));
    // An empty row and an absent row look different: id > 1 keeps row 2 as an inner [], while id >
    // 9 picks no rows and gives a bare [].
    const Case cases[] = {
        {"exec levels from a where id > 1", "DOUBLE[] VECTOR: [[],[3,4,5],[6]]"},
        {"exec levels from a where id != 3", "DOUBLE[] VECTOR: [[1,2],[],[6]]"},
        {"exec levels from a where id > 9", "DOUBLE[] VECTOR: []"},
        {"exec levels from a order by id desc", "DOUBLE[] VECTOR: [[6],[3,4,5],[],[1,2]]"},
        {"exec levels from a order by id desc limit 2", "DOUBLE[] VECTOR: [[6],[3,4,5]]"},
        {"(select id, levels from a where id == 1 or id == 4).levels", "DOUBLE[] VECTOR: [[1,2],[6]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
    // The delete changes a itself, so it comes after the read cases. Dropping row 3 removes its
    // three values, and the row after it must still read [6].
    run("delete from a where id = 3");
    EXPECT_EQ(text("exec levels from a"), "DOUBLE[] VECTOR: [[1,2],[],[6]]");
}

// An update writes an array column's rows as an insert takes them, with or without a where: a
// column of only nulls (x, VOID) or a null gives each row written a null, a scalar fills the row, a
// row of another length is refused and leaves the table as it was.
TEST_F(SqlTest, UpdatesWriteArrayColumnRows) {
    // Two lengths are needed because a vector of new values must match the number of rows written,
    // not the size of the table: x2 fits both rows, x1 a where that picks one.
    session->setVariable("x2", hcx::ConstantSP(hcx::Util::createVector(hcx::DT_VOID, 2)));
    session->setVariable("x1", hcx::ConstantSP(hcx::Util::createVector(hcx::DT_VOID, 1)));
    // [[7], [8, 9]]: its second row is longer than the row it would replace.
    session->setVariable("y", hcx::ConstantSP(new hcx::FastArrayVector(run("[1, 3]").getAs<hcx::Vector>(),
                                                                       run("[7, 8, 9]").getAs<hcx::Vector>(), false)));
    // (7, "z"): a first row the INT[] column takes, then one it refuses.
    hcx::VectorSP mixed(hcx::Util::createVector(hcx::DT_ANY, 2));
    mixed->set(0, hcx::ConstantSP(new hcx::Int(7)));
    mixed->set(1, hcx::ConstantSP(new hcx::String("z")));
    session->setVariable("m", hcx::ConstantSP(mixed));
    // A new a(id INT, s INT[]) holding (1, [5]), (2, [6]): in memory, or a stream table.
    const auto fresh = [&](bool stream) {
        if (stream) {
            // The inserted [5, 6] has one scalar per row, and each scalar becomes a one-element
            // row of s, giving [[5],[6]] as in the other branch.
            run("a = streamTable(0:0, `id`s, [4, 68]); insert into a values ([1, 2], [5, 6])");
            return;
        }
        // Ends 1 and 2 give each row one value, so the stored rows are [5] and [6].
        hcx::VectorSP ends(run("[1, 2]").getAs<hcx::Vector>());
        hcx::VectorSP values(run("[5, 6]").getAs<hcx::Vector>());
        hcx::ConstantSP rows(new hcx::FastArrayVector(ends, values, false));
        session->setVariable("a", hcx::ConstantSP(hcx::Util::createTable({"id", "s"}, {run("[1, 2]"), rows})));
    };
    // New values go to the picked rows in table order, not in the order of the in list: [8, 9]
    // with id in [2, 1] puts 8 in row 1 and 9 in row 2. A double is taken when it is whole, so 7.0
    // is stored as 7, while 7.5 is among the refused values below.
    const Case cases[] = {
        {"update a set s = x2", "INT[] VECTOR: [[],[]]"},
        {"update a set s = x1 where id = 2", "INT[] VECTOR: [[5],[]]"},
        {"update a set s = x2 where id in [1, 2]", "INT[] VECTOR: [[],[]]"},
        {"update a set s = NULL where id = 1", "INT[] VECTOR: [[],[6]]"},
        {"update a set s = NULL", "INT[] VECTOR: [[],[]]"},
        {"update a set s = 7 where id = 1", "INT[] VECTOR: [[7],[6]]"},
        {"update a set s = [8, 9] where id in [2, 1]", "INT[] VECTOR: [[8],[9]]"},
        {"update a set s = 7.0 where id = 2", "INT[] VECTOR: [[5],[7]]"},
    };
    for (bool stream : {true, false}) {
        for (const Case& c : cases) {
            // The previous case has already changed a, so it is built again before the script
            // runs.
            fresh(stream);
            run(c.script);
            EXPECT_EQ(text("exec s from a"), c.expected) << stream << c.script;
        }
        // Here the second field is a piece of the error message to look for, not a result.
        const Case refused[] = {
            {"update a set s = 7.5 where id = 1", "INT"},
            {"update a set s = `z where id = 1", "s"},
            {"update a set s = x2 where id = 1", "The new values of s have 2 elements for 1 rows."},
            {"update a set s = y where id in [1, 2]", "Can't write INT[] values into the INT[] column s."},
            {"update a set s = m where id in [1, 2]", "Can't write ANY values into the INT[] column s."},
        };
        for (const Case& c : refused) {
            fresh(stream);
            std::string message = error(c.script);
            EXPECT_NE(message.find(c.expected), std::string::npos) << stream << c.script << "\n  got: " << message;
            // Checks that nothing was written before the refusal. For m this matters most: its
            // first element, 7, would fit row 1, so a write made row by row would leave [[7],[6]].
            EXPECT_EQ(text("exec s from a"), "INT[] VECTOR: [[5],[6]]") << stream << c.script;
        }
    }
}

TEST_F(SqlTest, GroupByAndContextBy) {
    // Groups come in order of first appearance among the rows that pass where: with qty > 1 row 2
    // comes first, so the totals are b 7, a 9, c 4. Context by keeps one result per row but lists
    // them group by group, so cumsum gives 1, 4, 10 for a, then 2, 7, then 4. Its limit counts
    // within each group, whereas its order by sorts the whole result: ordering by qty gives 1 to
    // 6, not 1, 3, 6, 2, 5, 4.
    const Case cases[] = {
        {"r = select sum(qty) as total from t group by sym; r.sym", "STRING VECTOR: [a,b,c]"},
        {"r = select sum(qty) as total from t group by sym; r.total", "LONG VECTOR: [10,7,4]"},
        {"r = select sym, count(qty) as n from t group by sym; columnNames(r)", "STRING VECTOR: [sym,n]"},
        {"exec max(price) from t group by sym", "DOUBLE VECTOR: [12,21,30]"},
        {"r = select sum(qty) as total from t group by sym order by total limit 2; r.sym", "STRING VECTOR: [c,b]"},
        {"r = select sum(qty) as total from t where qty > 1 group by sym; r.total", "LONG VECTOR: [7,9,4]"},
        {"r = select count(qty) as n from t group by sym, day; size(r)", "INT SCALAR: 6"},
        {"r = select count(qty) as n from t group by sym, day > 2024.01.05; r.n", "INT VECTOR: [2,1,1,1,1]"},
        {"exec cumsum(qty) from t context by sym", "LONG VECTOR: [1,4,10,2,7,4]"},
        {"r = select sym, prev(price) as p from t context by sym; r.p", "DOUBLE VECTOR: [,10,11,,20,]"},
        {"r = select sym, qty, deltas(qty) as d from t context by sym; r.d", "INT VECTOR: [,2,3,,3,]"},
        {"exec qty from t context by sym limit 1", "INT VECTOR: [1,2,4]"},
        {"exec qty from t context by sym limit -1", "INT VECTOR: [6,5,4]"},
        {"exec qty from t context by sym order by qty", "INT VECTOR: [1,2,3,4,5,6]"},
        {"exec count(qty) from t context by sym", "INT VECTOR: [3,3,3,2,2,1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.script), c.expected) << c.script;
}

TEST_F(SqlTest, UpdateDeleteInsert) {
    // The steps build on each other, so their order matters. This one changes rows 1, 3 and 6 and
    // must leave the others alone.
    run("update t set qty = qty * 10 where sym = `a");
    EXPECT_EQ(text("exec qty from t"), "INT VECTOR: [10,2,30,4,5,60]");
    run("update t set price = 0.0, qty = 7");
    EXPECT_EQ(text("exec qty from t"), "INT VECTOR: [7,7,7,7,7,7]");
    EXPECT_EQ(text("exec sum(price) from t"), "DOUBLE SCALAR: 0");
    run("delete from t where sym = `b");
    EXPECT_EQ(text("exec sym from t"), "STRING VECTOR: [a,a,c,a]");
    EXPECT_EQ(text("size(t)"), "INT SCALAR: 4");
    // Values are given in column order, one per column: sym, price, qty, day.
    run("insert into t values (`z, 1.5, 8, 2024.02.01)");
    EXPECT_EQ(text("exec sym from t"), "STRING VECTOR: [a,a,c,a,z]");
    EXPECT_EQ(text("exec day from t where sym = `z"), "DATE VECTOR: [2024.02.01]");
    // Without a where the rows go but the table and its columns stay, which the error cases below
    // rely on when they count 4 columns.
    run("delete from t");
    EXPECT_EQ(text("size(t)"), "INT SCALAR: 0");

    // Column 14 is the 1-based position where nosuch starts in the script, so the message points
    // at the name and not at the start of the statement.
    const Case errors[] = {
        {"update t set nosuch = 1", "Error at line 1, column 14: The table has no column nosuch."},
        {"insert into t values (1, 2)", "The table has 4 columns but 2 values were given."},
        {"exec qty from 5", "The from clause must give a table."},
        {"exec nosuch from t", "Undefined variable: nosuch"},
    };
    for (const Case& c : errors) {
        std::string message = error(c.script);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.script << "\n  got: " << message;
    }
}

// A result is a value of its own: changing it leaves its source as it was, and the other way round,
// whether the columns are read plainly, renamed, picked twice, gathered or read from a stream table.
TEST_F(SqlTest, ResultsShareNoStorageWithTheirSource) {
    // Picking a twice, as a and c, must give two separate vectors, or setting a to 0 in u would
    // zero c as well. The where, context by and stream table variants repeat this for results that
    // are built differently. Assigning g.a to x gives a copy, yet g.a[0] = 9 without a variable in
    // between writes into the table, hence [9,8,3].
    const Case cases[] = {
        {"u = select * from g; append!(u, u); size(g)", "INT SCALAR: 3"},
        {"u = exec * from g; update u set a = 0; exec a from g", "INT VECTOR: [1,2,3]"},
        {"u = select a from g; update u set a = 0; exec a from g", "INT VECTOR: [1,2,3]"},
        {"u = select a as x from g; update u set x = 0; exec a from g", "INT VECTOR: [1,2,3]"},
        {"u = select * from g; delete from u where a = 1; exec a from g", "INT VECTOR: [1,2,3]"},
        {"u = select * from g; update g set a = 0; exec a from u", "INT VECTOR: [1,2,3]"},
        {"v = exec b from g; update g set b = 5; v", "INT VECTOR: [10,20,30]"},
        {"v = exec b from g; append!(v, 40); size(g)", "INT SCALAR: 3"},
        {"u = select a, a as c from g; update u set a = 0; exec c from u", "INT VECTOR: [1,2,3]"},
        {"u = select a, a as c from g where b > 10; update u set a = 0; exec c from u", "INT VECTOR: [2,3]"},
        {"u = select a, a as c from g context by b; update u set a = 0; exec c from u", "INT VECTOR: [1,2,3]"},
        {"s = streamTable(g); u = select a, a as c from s; update u set a = 0; exec c from u", "INT VECTOR: [1,2,3]"},
        {"x = g.a; append!(x, 4); x[0] = 9; size(g)", "INT SCALAR: 3"},
        {"x = g.a; x[0] = 9; exec a from g", "INT VECTOR: [1,2,3]"},
        {"x = g[`a]; x[0] = 9; exec a from g", "INT VECTOR: [1,2,3]"},
        {"j = join(g, select a as c from g); update j set a = 0; exec a from g", "INT VECTOR: [1,2,3]"},
        // Elements of a table's column are still read and written in place.
        {"g.a[0] = 9; g[`a][1] = 8; exec a from g", "INT VECTOR: [9,8,3]"},
        {"[g.a[2], g[`b][0]]", "INT VECTOR: [3,10]"},
    };
    expectOnNewTable(cases);
}

// Every new value is computed from the rows as they were before the update.
TEST_F(SqlTest, UpdateReadsTheRowsAsTheyWere) {
    // If the sets were applied one after the other, "a = b, b = a" would leave b as 10, 20, 30
    // instead of 1, 2, 3. With where a > 1 the first row keeps its b of 10, and the other two take
    // their old a, 2 and 3.
    const Case cases[] = {
        {"update g set a = b, b = a; [exec a from g, exec b from g]", "ANY VECTOR: ([10,20,30],[1,2,3])"},
        {"update g set a = a + 100, b = a; exec b from g", "INT VECTOR: [1,2,3]"},
        {"update g set a = b, b = a where a > 1; exec b from g", "INT VECTOR: [10,2,3]"},
        {"update g set a = a; exec a from g", "INT VECTOR: [1,2,3]"},
        {"s = streamTable(g); update s set a = b, b = a; exec b from s", "INT VECTOR: [1,2,3]"},
    };
    expectOnNewTable(cases);
}

TEST_F(SqlTest, ItemsThatAreNotColumnsAreRefused) {
    EXPECT_NE(error("select {\"a\": 1} as d, qty from t").find("A select item must give a scalar or a vector"),
              std::string::npos);
    // t is no column of the table, so the name gives the whole table, which can't become a column.
    EXPECT_NE(error("select t as inner from t").find("A select item must give a scalar or a vector"), std::string::npos);
    // The session still works afterwards.
    EXPECT_EQ(text("exec count(qty) from t"), "INT SCALAR: 6");
}
