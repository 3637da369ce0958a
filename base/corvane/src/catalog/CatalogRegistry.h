// The process-wide registries behind the catalog built-ins: catalog -> schema -> database URL, and
// database URL -> database (domain and tables). One mutex guards both; every operation checks
// before it changes anything, so a refused call leaves the registries as they were.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hcx/Catalog.h"
#include "hcx/Table.h"

namespace hcx {
namespace catalog {

struct SchemaEntry {
    std::string schema;
    std::string dbUrl;
};

// Each refuses with RuntimeException, naming what is missing or taken.
void createCatalog(const std::string& catalog);
void dropCatalog(const std::string& catalog);  // drops its schemas' databases too
bool existsCatalog(const std::string& catalog);
// Tells the catalog from one of the same name dropped before or created after it; 0 when the
// catalog does not exist.
long long catalogIdentity(const std::string& catalog);
std::vector<SchemaEntry> schemasOf(const std::string& catalog);
void createSchema(const std::string& catalog, const std::string& dbUrl, const std::string& schema);

void createDatabase(const std::string& path, const DomainSP& domain);
DomainSP findDatabase(const std::string& path);  // null when there is none
void dropDatabase(const std::string& path);      // its schema entries go with it

std::vector<std::string> tableNames(const std::string& path);
// The table; RuntimeException when the database or the table does not exist.
TableSP findTable(const std::string& path, const std::string& name);
void addTable(const std::string& path, const std::string& name, const TableSP& table);
void removeTable(const std::string& path, const std::string& name);

}  // namespace catalog
}  // namespace hcx
