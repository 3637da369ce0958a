// Catalogs, schemas and databases through their built-ins, and the two schema look-up scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "hcx/Catalog.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"

namespace {

// Each script evaluates to a function, which callScript then calls with the arguments.
const char* const SCHEMA_LIST = "def (catalog) {return exec schema from getSchemaByCatalog(catalog)}";
// In the where clause one schema is the column and the other the parameter. If both were the
// column, every row would match; the look-up of "missing" below, which must give [], rules that
// out.
const char* const SCHEMA_URL = "def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema=schema}";

// Every test gets a new fixture, hence a new session and a new catalog. The helpers build script
// text, run it in that one session and compare results as strings, so variables set by one run are
// there for the next.
class CatalogTest : public ::testing::Test {
protected:
    // Names of their own per test: the registries live as long as the process.
    CatalogTest() : session(hcx::HalcyraLib::createSession()) {
        // The counter is shared by all fixtures of the process and gives cat0, cat1 and so on.
        // Database paths made by url contain the catalog name, so they don't collide between tests
        // either.
        static std::atomic<int> next{0};
        catalog = "cat" + std::to_string(next.fetch_add(1));
        session->setSelf(session.get());
        run("createCatalog(\"" + catalog + "\")");
    }

    hcx::ConstantSP run(const std::string& script) { return hcx::HalcyraLib::execute(session, script); }
    std::string text(const std::string& script) { return run(script)->getString(); }
    // The message of the failure, without the script's position prefix.
    std::string error(const std::string& script) {
        try {
            run(script);
        } catch (const std::exception& e) {
            std::string message = e.what();
            const std::string prefix = "Error at line ";
            std::size_t colon = message.find(": ");
            return message.rfind(prefix, 0) == 0 && colon != std::string::npos ? message.substr(colon + 2) : message;
        }
        // A script that runs without an error gives this text, which matches no expected message,
        // so a missing refusal fails the comparison.
        return "<no error>";
    }
    std::string url(const std::string& schema) { return "dfs://" + catalog + "_" + schema; }
    // A database and its schema entry.
    void addSchema(const std::string& schema, const std::string& engine = "TSDB") {
        // The database has to come first: createSchema refuses a path that has no database.
        run("database(\"" + url(schema) + "\", 1, [1, 2], NULL, \"" + engine + "\", \"TRANS\")");
        run("createSchema(\"" + catalog + "\", \"" + url(schema) + "\", \"" + schema + "\")");
    }
    hcx::ConstantSP callScript(const char* script, std::vector<hcx::ConstantSP> args) {
        hcx::ConstantSP function = run(script);
        // The cast is unchecked, so the script must evaluate to a function definition. The call
        // runs on the heap of the fixture's session.
        return static_cast<hcx::FunctionDef&>(*function).call(session->getHeap(), args);
    }

    hcx::SessionSP session;
    std::string catalog;
};

TEST_F(CatalogTest, DefaultCatalogBelongsToTheSession) {
    EXPECT_EQ(text("getCurrentCatalog()"), "");
    EXPECT_EQ(text("existsCatalog(\"" + catalog + "\")"), "true");
    EXPECT_EQ(text("existsCatalog(\"" + catalog + "X\")"), "false");
    run("setDefaultCatalog(\"" + catalog + "\")");
    EXPECT_EQ(text("getCurrentCatalog()"), catalog);
    EXPECT_EQ(run("getCurrentCatalog()")->getType(), hcx::DT_STRING);
    // A second session, opened after the default was set in the first, must still start with no
    // default catalog.
    hcx::SessionSP other = hcx::HalcyraLib::createSession();
    EXPECT_EQ(hcx::HalcyraLib::execute(other, "getCurrentCatalog()")->getString(), "");
    EXPECT_EQ(error("setDefaultCatalog(\"nowhere\")"), "The catalog [nowhere] does not exist.");
    // The refused change to "nowhere" must leave the earlier default in place.
    EXPECT_EQ(text("getCurrentCatalog()"), catalog);
}

TEST_F(CatalogTest, SchemaScriptsListAndFindTheSchemasOfACatalog) {
    hcx::ConstantSP name(new hcx::String(catalog));
    // A catalog without schemas gives an empty vector, not an error.
    EXPECT_EQ(callScript(SCHEMA_LIST, {name})->getString(), "[]");
    addSchema("trades");
    addSchema("quotes");
    // The schemas are expected in the order they were created.
    EXPECT_EQ(callScript(SCHEMA_LIST, {name})->getString(), "[trades,quotes]");
    EXPECT_EQ(callScript(SCHEMA_URL, {name, new hcx::String("quotes")})->getString(), "[" + url("quotes") + "]");
    // Schema names are compared with their case: "Quotes" doesn't find "quotes".
    EXPECT_EQ(callScript(SCHEMA_URL, {name, new hcx::String("Quotes")})->getString(), "[]");
    EXPECT_EQ(callScript(SCHEMA_URL, {name, new hcx::String("missing")})->getString(), "[]");
}

// The cases share one catalog with the single schema s and run in order. All of them must fail, so
// none may depend on the effect of another, and the state checked at the end is the one addSchema
// left.
TEST_F(CatalogTest, RefusalsNameWhatIsMissingOrTakenAndChangeNothing) {
    addSchema("s");
    const std::string c = "\"" + catalog + "\"";
    const std::pair<std::string, std::string> cases[] = {
        {"createCatalog(" + c + ")", "The catalog [" + catalog + "] already exists."},
        {"createCatalog(\"\")", "The catalog name can't be empty."},
        {"dropCatalog(\"nowhere\")", "The catalog [nowhere] does not exist."},
        {"getSchemaByCatalog(\"nowhere\")", "The catalog [nowhere] does not exist."},
        {"createSchema(\"nowhere\", \"" + url("s") + "\", \"t\")", "The catalog [nowhere] does not exist."},
        {"createSchema(" + c + ", \"dfs://none\", \"t\")", "The database [dfs://none] does not exist."},
        {"createSchema(" + c + ", \"" + url("s") + "\", \"s\")", "The schema [s] already exists in catalog [" + catalog + "]."},
        {"createSchema(" + c + ", \"" + url("s") + "\", \"t\")",
         "The database [" + url("s") + "] is already the schema [s] of catalog [" + catalog + "]."},
        {"database(\"" + url("s") + "\", 1, [1], NULL, \"OLAP\", \"TRANS\")", "The database [" + url("s") + "] already exists."},
        {"database(\"dfs://none\")", "The database [dfs://none] does not exist."},
        {"database(\"/local/path\", 1, [1])", "database: the path must start with dfs:// and name a database."},
        {"database(\"dfs://x1\", 1, [1], NULL, \"COLUMNAR\")", "database: the engine must be one of OLAP, OLTP, TSDB and PKEY."},
        {"database(\"dfs://x2\", 1, [1], NULL, 3)", "database: the engine must be one of OLAP, OLTP, TSDB and PKEY."},
        {"database(\"dfs://x3\", 1, [1], NULL, \"TSDB\", \"ALL\")", "database: atomic must be \"TRANS\" or \"CHUNK\"."},
        {"database(\"dfs://x4\", \"VALUE\", [1])", "database: the partition type must be an integer."},
        {"dropDatabase(\"dfs://none\")", "The database [dfs://none] does not exist."},
        {"existsCatalog(1)", "existsCatalog: the catalog must be a STRING scalar."},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.first), c.second) << c.first;
    EXPECT_EQ(text("exec schema from getSchemaByCatalog(\"" + catalog + "\")"), "[s]");
    EXPECT_EQ(error("database(\"dfs://x1\")"), "The database [dfs://x1] does not exist.");
}

TEST_F(CatalogTest, DatabaseHandleKeepsItsPathAndEngine) {
    // The engine can be given by name in either case, by number, or as NULL, which means OLAP. So
    // "oltp" and 2 are accepted here, while the number 3 is among the refusals above.
    const std::pair<const char*, int> engines[] = {
        {"\"OLAP\"", hcx::ENGINE_OLAP}, {"\"oltp\"", hcx::ENGINE_OLTP}, {"\"TSDB\"", hcx::ENGINE_TSDB},
        {"\"PKEY\"", hcx::ENGINE_PKEY}, {"NULL", hcx::ENGINE_OLAP},       {"2", hcx::ENGINE_TSDB},
    };
    int n = 0;
    for (const auto& engine : engines) {
        std::string path = url("e" + std::to_string(n++));
        hcx::ConstantSP created = run("database(\"" + path + "\", 1, [1], NULL, " + engine.first + ")");
        // With the path alone, database opens what exists. No engine is passed, so the one checked
        // below must come from the stored database.
        hcx::ConstantSP opened = run("database(\"" + path + "\")");
        for (const hcx::ConstantSP& value : {created, opened}) {
            const auto* handle = dynamic_cast<const hcx::SystemHandle*>(value.get());
            // ASSERT_NE leaves the test on a null pointer, before the handle is used in the checks
            // after it.
            ASSERT_NE(handle, nullptr) << engine.first;
            EXPECT_EQ(value->getType(), hcx::DT_HANDLE);
            EXPECT_EQ(handle->getDatabasePath(), path);
            EXPECT_EQ(handle->getDomain()->getEngineType(), engine.second) << engine.first;
        }
    }
}

// Dropping works in both directions: a dropped database takes its schema entry out of the catalog,
// and a dropped catalog takes the databases of its remaining schemas with it.
TEST_F(CatalogTest, DroppingADatabaseRemovesItsSchemaAndDroppingACatalogItsDatabases) {
    addSchema("a");
    addSchema("b");
    run("dropDatabase(\"" + url("a") + "\")");
    EXPECT_EQ(text("exec schema from getSchemaByCatalog(\"" + catalog + "\")"), "[b]");
    EXPECT_EQ(error("database(\"" + url("a") + "\")"), "The database [" + url("a") + "] does not exist.");
    run("dropCatalog(\"" + catalog + "\")");
    EXPECT_EQ(text("existsCatalog(\"" + catalog + "\")"), "false");
    EXPECT_EQ(error("database(\"" + url("b") + "\")"), "The database [" + url("b") + "] does not exist.");
}

TEST_F(CatalogTest, TablesOfADatabase) {
    addSchema("s");
    // The variables db and model stay in the session and serve all later scripts of this test. The
    // model gives the columns id and v to the tables created from it.
    run("db = database(\"" + url("s") + "\"); model = select * from streamTable(10:0, `id`v, [4, 16])");
    EXPECT_EQ(text("getTables(db)"), "[]");
    hcx::ConstantSP created = run("createPartitionedTable(db, model, `pt, `id)");
    // The check must come before the cast below, which is only valid for a table.
    ASSERT_TRUE(created->isTable());
    EXPECT_EQ(static_cast<hcx::Table&>(*created).getName(), "pt");
    run("createDimensionTable(db, model, `dim)");
    EXPECT_EQ(text("getTables(db)"), "[pt,dim]");
    run("pt = loadTable(db, `pt); insert into pt values (1, 1.5); insert into pt values (2, 2.5)");
    // The rows were inserted through the variable pt but are read here through a new loadTable by
    // path, so they must have reached the stored table. Both the handle and the path are accepted
    // as the database.
    EXPECT_EQ(text("exec v from loadTable(\"" + url("s") + "\", `pt)"), "[1.5,2.5]");
    EXPECT_EQ(text("columnNames(loadTable(db, `dim))"), "[id,v]");
    run("truncate(\"" + url("s") + "\", `pt)");
    // Truncating removes the rows but keeps the table, so it can still be loaded and has size 0.
    // Only dropTable takes it off the list.
    EXPECT_EQ(text("size(loadTable(db, `pt))"), "0");
    run("dropTable(db, `pt)");
    EXPECT_EQ(text("getTables(db)"), "[dim]");

    // The session variable pt from above still exists, but the look-up goes by the tables of the
    // database, where pt is gone.
    const std::string missing = "The table [pt] does not exist in database [" + url("s") + "].";
    const std::pair<std::string, std::string> cases[] = {
        {"loadTable(db, `pt)", missing},
        {"dropTable(db, `pt)", missing},
        {"truncate(\"" + url("s") + "\", `pt)", missing},
        {"createDimensionTable(db, model, `dim)", "The table [dim] already exists in database [" + url("s") + "]."},
        {"createPartitionedTable(db, model, `p2, `nope)", "createPartitionedTable: the partition column [nope] is not a column of the table."},
        {"createPartitionedTable(db, 1, `p2, `id)", "createPartitionedTable: the model must be a table."},
        {"getTables(1)", "getTables: the database must be a database handle or its path."},
        {"getTables(\"dfs://none\")", "The database [dfs://none] does not exist."},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.first), c.second) << c.first;
    // Neither refused p2 may appear in the list, and the second attempt at dim must not add
    // another entry.
    EXPECT_EQ(text("getTables(db)"), "[dim]");
}

}  // namespace
