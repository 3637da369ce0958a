/*
 * Gives Python a catalog's schemas and their tables by running engine functions by name in one
 * session. connect makes that session and sets its default catalog; each schema operation then
 * asks the session for its current catalog again instead of remembering one. A schema name is
 * first resolved to a database URL by a small script, and the handle opened from that URL goes,
 * with the same session, into a CatalogSchema that works on its tables.
 */
#include "session/CatalogConnection.h"

#include <vector>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Catalog.h"
#include "hcx/Clock.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StringScalar.h"
#include "session/SessionOperations.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

// Both scripts are function definitions, so catalog and schema names reach them as arguments and
// are not pasted into script text, where a quote in a name would change its meaning.
const char* const SCHEMA_LIST_SCRIPT = "def (catalog) {return exec schema from getSchemaByCatalog(catalog)}";
const char* const SCHEMA_URL_SCRIPT =
    "def (catalog, schema) {return exec dbUrl from getSchemaByCatalog(catalog) where schema=schema}";

// The arguments are taken by value so that callers can pass a braced list while execute gets a
// named vector.
hcx::ConstantSP callByName(const hcx::SmartPointer<hcx::Session>& session, const std::string& name,
                           std::vector<hcx::ConstantSP> args) {
    return hcx::HalcyraLib::execute(session, name, args);
}

// Runs a script that yields a function and calls that function with args.
hcx::ConstantSP callScriptFunction(const hcx::SmartPointer<hcx::Session>& session, const char* script,
                                   std::vector<hcx::ConstantSP> args) {
    hcx::ConstantSP function = hcx::HalcyraLib::execute(session, script);
    // The static_cast below checks nothing itself, so the type has to be tested first. The call
    // then runs on the session's own heap.
    if (function->getType() != hcx::DT_FUNCTIONDEF) throw hcx::RuntimeException("The script did not yield a function.");
    return static_cast<hcx::FunctionDef&>(*function).call(session->getHeap(), args);
}

py::list textsOf(const hcx::ConstantSP& values) {
    py::list texts;
    for (hcx::INDEX i = 0; i < values->size(); ++i) texts.append(py::str(values->getString(i)));
    return texts;
}

// An exact comparison, so case counts: "Sales" does not match "sales". An empty list gives false.
bool containsText(const hcx::ConstantSP& values, const std::string& text) {
    for (hcx::INDEX i = 0; i < values->size(); ++i) {
        if (values->getString(i) == text) return true;
    }
    return false;
}

hcx::ConstantSP str(const std::string& text) { return new hcx::String(text); }

}  // namespace

// ---- CatalogConnection ----

std::shared_ptr<CatalogConnection> CatalogConnection::connect(const std::string& catalog) {
    hcx::SmartPointer<hcx::Session> session = createEngineSession();
    std::vector<hcx::ConstantSP> args{str(catalog)};
    // Tested before the default is set, so an unknown catalog raises an error that names it and no
    // connection is made.
    if (!callByName(session, "existsCatalog", args)->getBool()) {
        throw BindOperationalException("The catalog [" + catalog + "] does not exist.");
    }
    // currentCatalog reads this setting back from the session, and every schema operation of the
    // connection depends on it.
    callByName(session, "setDefaultCatalog", args);
    return std::make_shared<CatalogConnection>(session);
}

hcx::ConstantSP CatalogConnection::currentCatalog() { return hcx::HalcyraLib::execute(session_, "getCurrentCatalog()"); }

hcx::ConstantSP CatalogConnection::schemaNames(const hcx::ConstantSP& catalog) {
    return callScriptFunction(session_, SCHEMA_LIST_SCRIPT, {catalog});
}

hcx::ConstantSP CatalogConnection::schemaUrl(const hcx::ConstantSP& catalog, const std::string& schema) {
    hcx::ConstantSP urls = callScriptFunction(session_, SCHEMA_URL_SCRIPT, {catalog, str(schema)});
    // Without a row there is no element 0 to return, so this must come before get(0). Rows after
    // the first are ignored.
    if (urls->size() == 0) {
        throw BindOperationalException("The schema [" + schema + "] does not exist in catalog [" + catalog->getString() + "].");
    }
    return urls->get(0);
}

bool CatalogConnection::exists_schema(const std::string& schema) {
    return containsText(schemaNames(currentCatalog()), schema);
}

py::list CatalogConnection::list_schema() { return textsOf(schemaNames(currentCatalog())); }

std::unique_ptr<CatalogSchema> CatalogConnection::get_schema(const std::string& schema) {
    // An unknown schema throws here, before any database is opened.
    hcx::ConstantSP url = schemaUrl(currentCatalog(), schema);
    hcx::ConstantSP handle = callByName(session_, "database", {url});
    return std::make_unique<CatalogSchema>(handle, session_);
}

void CatalogConnection::drop_schema(const std::string& schema) {
    // dropDatabase is given the URL, not the schema name, hence the lookup first.
    hcx::ConstantSP url = schemaUrl(currentCatalog(), schema);
    callByName(session_, "dropDatabase", {url});
}

std::unique_ptr<CatalogSchema> CatalogConnection::create_schema(const py::kwargs& keywords) {
    // The order fixes the indexes used below: values[1] is the engine, values[5] is atomic.
    // Changing it means changing the database call too. Other keywords are ignored.
    const char* const keys[] = {"url", "engine", "partition_type", "partition_scheme", "locations", "atomic"};
    hcx::ConstantSP values[6];
    for (int i = 0; i < 6; ++i) {
        py::str key(keys[i]);
        // All six are required. The loop ends before the first engine call, so a missing one
        // raises KeyError with nothing created.
        if (!keywords.contains(key)) throw py::key_error(keys[i]);
        values[i] = converter::Converter::toConstant(keywords[key]);
    }
    // Despite its keyword, this value serves as the schema's name: it is only a part of the path
    // below and the last argument of createSchema.
    const hcx::ConstantSP& url = values[0];
    hcx::ConstantSP catalog = currentCatalog();
    std::string path = "dfs://__" + catalog->getString() + "_" + url->getString() + "_" +
                       std::to_string(hcx::Util::getEpochTime()) + "__";
    // The engine's argument order differs from that of keys: the storage engine, values[1], comes
    // after the locations. The database is created first because createSchema is given its path.
    hcx::ConstantSP handle = callByName(session_, "database", {str(path), values[2], values[3], values[4], values[1], values[5]});
    callByName(session_, "createSchema", {catalog, str(path), url});
    return std::make_unique<CatalogSchema>(handle, session_);
}

// ---- CatalogSchema ----

py::object CatalogSchema::createTable(const char* function, const py::args& args) {
    // The handle goes in front of the caller's arguments, wrapped because callInSession is given
    // Python objects.
    py::list arguments;
    arguments.append(CorvaneConstant::wrap(handle_));
    for (py::handle arg : args) arguments.append(arg);
    return callInSession(session_, function, py::tuple(arguments));
}

py::object CatalogSchema::create_partitioned_table(const py::args& args) {
    return createTable("createPartitionedTable", args);
}

py::object CatalogSchema::create_dimension_table(const py::args& args) { return createTable("createDimensionTable", args); }

hcx::ConstantSP CatalogSchema::tableNames() { return callByName(session_, "getTables", {handle_}); }

py::list CatalogSchema::list_table() { return textsOf(tableNames()); }

bool CatalogSchema::exists_table(const std::string& name) { return containsText(tableNames(), name); }

void CatalogSchema::drop_table(const std::string& name) { callByName(session_, "dropTable", {handle_, str(name)}); }

void CatalogSchema::truncate_table(const std::string& name) {
    // Only a SystemHandle knows its path, and truncate is called with that path, not with the
    // handle as in drop_table. The cast gives null for other constants.
    const auto* database = dynamic_cast<const hcx::SystemHandle*>(handle_.get());
    if (database == nullptr) throw BindProgrammingException("The schema's handle is not a database handle.");
    callByName(session_, "truncate", {str(database->getDatabasePath()), str(name)});
}

py::object CatalogSchema::get_table(const std::string& name) {
    return CorvaneTable::wrap(callByName(session_, "loadTable", {handle_, str(name)}));
}

STORAGE_ENGINE_TYPE CatalogSchema::get_engine_type() {
    const auto* database = dynamic_cast<const hcx::SystemHandle*>(handle_.get());
    // The order matters: the handle is tested before its domain is asked for, and the domain
    // before its engine type is read below.
    if (database == nullptr || database->getDomain().isNull()) {
        throw BindProgrammingException("The schema's database has no partition domain.");
    }
    // The cast checks no range, so the values of STORAGE_ENGINE_TYPE must agree with the numbers
    // the engine's domain returns.
    return static_cast<STORAGE_ENGINE_TYPE>(database->getDomain()->getEngineType());
}

py::object CatalogSchema::get_handle() { return CorvaneConstant::wrap(handle_); }

}  // namespace pybind_halcyra
