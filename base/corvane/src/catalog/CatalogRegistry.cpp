/*
 * Keeps catalogs, their schema entries and the databases with their tables in one in-memory
 * registry. The public functions lock its mutex before they touch the maps, then look up, check
 * and change under that one lock. The helpers in the anonymous namespace don't lock: they take the
 * registry or a database by reference and expect the caller to hold the mutex. As std::mutex is
 * not recursive, a public function must not call another one. Removed databases and tables are
 * moved into locals that outlive the lock, so their destructors run without it.
 */
#include "CatalogRegistry.h"

#include <map>
#include <mutex>

#include "hcx/Exceptions.h"

namespace hcx {
namespace catalog {

namespace {

// The tables stay in the order they were added, which is also the order tableNames reports. Lookup
// is a linear scan, and addTable keeps the names unique.
struct Database {
    DomainSP domain;
    std::vector<std::pair<std::string, TableSP>> tables;
};

// catalogs and identities hold the same keys, so creating or dropping a catalog must change both.
// lastIdentity only grows, which is why a number is not given out twice.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::vector<SchemaEntry>> catalogs;
    std::map<std::string, long long> identities;  // by catalog, see catalogIdentity
    long long lastIdentity = 0;
    std::map<std::string, Database> databases;
};

// Never destroyed, like the engine's other process-wide tables.
Registry& registry() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static Registry* instance = new Registry();
    return *instance;
}

// Being noreturn matters to the callers, which use their iterator right after the call without a
// further test.
[[noreturn]] void noCatalog(const std::string& catalog) {
    throw RuntimeException("The catalog [" + catalog + "] does not exist.");
}

[[noreturn]] void noDatabase(const std::string& path) {
    throw RuntimeException("The database [" + path + "] does not exist.");
}

// The reference points into the map, so it is valid only while the caller holds the mutex; a later
// dropDatabase may erase the entry.
Database& databaseOf(Registry& reg, const std::string& path) {
    auto it = reg.databases.find(path);
    if (it == reg.databases.end()) noDatabase(path);
    return it->second;
}

// Never returns end(), so callers may dereference the result at once. The path serves only the
// error message.
std::vector<std::pair<std::string, TableSP>>::iterator tableOf(Database& db, const std::string& path,
                                                                const std::string& name) {
    for (auto it = db.tables.begin(); it != db.tables.end(); ++it) {
        if (it->first == name) return it;
    }
    throw RuntimeException("The table [" + name + "] does not exist in database [" + path + "].");
}

void forgetSchemasOf(Registry& reg, const std::string& path) {
    for (auto& catalog : reg.catalogs) {
        auto& schemas = catalog.second;
        // erase returns the position after the removed entry, so the iterator must not be advanced
        // as well. With URLs a, b, b and path b, it stays at index 1 through both removals; an
        // extra step would skip the second b.
        for (auto it = schemas.begin(); it != schemas.end();) it = it->dbUrl == path ? schemas.erase(it) : it + 1;
    }
}

}  // namespace

void createCatalog(const std::string& catalog) {
    if (catalog.empty()) throw RuntimeException("The catalog name can't be empty.");
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // emplace leaves an existing entry alone and reports false, so a duplicate name keeps its
    // schemas.
    if (!reg.catalogs.emplace(catalog, std::vector<SchemaEntry>()).second) {
        throw RuntimeException("The catalog [" + catalog + "] already exists.");
    }
    // The increment comes first, so identities start at 1 and 0 stays free to mean "no such
    // catalog". Creating, dropping and creating a name again gives it 1 and then 2.
    reg.identities[catalog] = ++reg.lastIdentity;
}

void dropCatalog(const std::string& catalog) {
    // Locals are destroyed in reverse order, so this must be declared before the lock guard for
    // the mutex to be released first.
    std::vector<Database> dropped;  // released after the lock
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.catalogs.find(catalog);
    if (it == reg.catalogs.end()) noCatalog(catalog);
    // The entries are moved out before the erase, which would destroy them, because the loop below
    // still needs their URLs.
    std::vector<SchemaEntry> schemas = std::move(it->second);
    reg.catalogs.erase(it);
    reg.identities.erase(catalog);
    for (const SchemaEntry& entry : schemas) {
        auto db = reg.databases.find(entry.dbUrl);
        // An entry whose database is not registered is passed over, so it doesn't stop the rest of
        // the drop.
        if (db == reg.databases.end()) continue;
        dropped.push_back(std::move(db->second));
        reg.databases.erase(db);
        forgetSchemasOf(reg, entry.dbUrl);
    }
}

// The answer holds for the moment of the lock; another thread may create or drop the catalog
// before the caller acts on it.
bool existsCatalog(const std::string& catalog) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.catalogs.count(catalog) != 0;
}

long long catalogIdentity(const std::string& catalog) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.identities.find(catalog);
    return it == reg.identities.end() ? 0 : it->second;
}

// Returns a copy, so the caller can walk the list without holding the mutex.
std::vector<SchemaEntry> schemasOf(const std::string& catalog) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.catalogs.find(catalog);
    if (it == reg.catalogs.end()) noCatalog(catalog);
    return it->second;
}

void createSchema(const std::string& catalog, const std::string& dbUrl, const std::string& schema) {
    if (schema.empty()) throw RuntimeException("The schema name can't be empty.");
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.catalogs.find(catalog);
    if (it == reg.catalogs.end()) noCatalog(catalog);
    // Called just for its exception: a schema can't be made for a database that does not exist.
    databaseOf(reg, dbUrl);
    // The scan covers every catalog because the two rules differ in reach: a schema name is unique
    // within its catalog, a database across all of them. If catalog A has s1 for database x,
    // catalog B may use s1 for database y, but not s2 for x.
    for (const auto& other : reg.catalogs) {
        for (const SchemaEntry& entry : other.second) {
            if (other.first == catalog && entry.schema == schema) {
                throw RuntimeException("The schema [" + schema + "] already exists in catalog [" + catalog + "].");
            }
            if (entry.dbUrl == dbUrl) {
                throw RuntimeException("The database [" + dbUrl + "] is already the schema [" + entry.schema +
                                       "] of catalog [" + other.first + "].");
            }
        }
    }
    it->second.push_back(SchemaEntry{schema, dbUrl});
}

void createDatabase(const std::string& path, const DomainSP& domain) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.databases.count(path) != 0) throw RuntimeException("The database [" + path + "] already exists.");
    // operator[] creates the entry with an empty table list; the check above ensures that it does
    // not overwrite an existing database.
    reg.databases[path].domain = domain;
}

// An unknown path gives a null pointer here rather than an exception, so the caller must test the
// result.
DomainSP findDatabase(const std::string& path) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.databases.find(path);
    return it == reg.databases.end() ? DomainSP() : it->second.domain;
}

void dropDatabase(const std::string& path) {
    Database dropped;  // released after the lock
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.databases.find(path);
    if (it == reg.databases.end()) noDatabase(path);
    // Moving the contents out before the erase keeps the tables and the domain from being
    // destroyed under the lock. The schema entries go under the same lock, so no thread sees a
    // schema pointing at the dropped database.
    dropped = std::move(it->second);
    reg.databases.erase(it);
    forgetSchemasOf(reg, path);
}

std::vector<std::string> tableNames(const std::string& path) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::vector<std::string> names;
    for (const auto& table : databaseOf(reg, path).tables) names.push_back(table.first);
    return names;
}

TableSP findTable(const std::string& path, const std::string& name) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // The database is looked up first, so a missing database and a missing table give different
    // messages.
    Database& db = databaseOf(reg, path);
    return tableOf(db, path, name)->second;
}

void addTable(const std::string& path, const std::string& name, const TableSP& table) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    Database& db = databaseOf(reg, path);
    for (const auto& existing : db.tables) {
        if (existing.first == name) {
            throw RuntimeException("The table [" + name + "] already exists in database [" + path + "].");
        }
    }
    db.tables.emplace_back(name, table);
}

void removeTable(const std::string& path, const std::string& name) {
    TableSP removed;  // released after the lock
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    Database& db = databaseOf(reg, path);
    auto it = tableOf(db, path, name);
    // This second reference keeps the table alive through the erase, so its destructor can't run
    // while the mutex is held.
    removed = it->second;
    db.tables.erase(it);
}

}  // namespace catalog
}  // namespace hcx
