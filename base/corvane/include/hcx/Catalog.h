// Catalogs and distributed databases, kept in memory process-wide.
//
// A catalog holds schemas; each schema names one database by its URL ("dfs://..."). A database
// has a partition domain (partition type, scheme and storage engine) and tables in creation order.
// Scripts reach them through built-ins:
//   createCatalog(c), dropCatalog(c), existsCatalog(c), setDefaultCatalog(c), getCurrentCatalog()
//   getSchemaByCatalog(c)        -> table of "schema", "dbUrl" in creation order
//   createSchema(c, dbUrl, s), dropDatabase(dbUrl)
//   database(path, partitionType, partitionScheme, locations, engine, atomic) creates a database;
//   database(path) opens one; both give its handle
//   getTables(db), dropTable(db, name), truncate(dbPath, name), loadTable(db, name)
//   createPartitionedTable(db, table, name, partitionColumns, ...), createDimensionTable(db, table, name, ...)
// The session's default catalog (setDefaultCatalog) lives with the session.
#pragma once

#include <string>

#include "hcx/SpecialScalars.h"

namespace hcx {

// Storage engine codes of a database's domain.
enum STORAGE_ENGINE : int { ENGINE_OLAP = 0, ENGINE_OLTP = 1, ENGINE_TSDB = 2, ENGINE_PKEY = 4 };

class Domain {
public:
    Domain(int partitionType, ConstantSP partitionScheme, int engineType, std::string atomic)
        : partitionType_(partitionType), partitionScheme_(std::move(partitionScheme)), engineType_(engineType),
          atomic_(std::move(atomic)) {}
    int getPartitionType() const { return partitionType_; }
    const ConstantSP& getPartitionScheme() const { return partitionScheme_; }
    // One of STORAGE_ENGINE.
    int getEngineType() const { return engineType_; }
    const std::string& getAtomicLevel() const { return atomic_; }

private:
    int partitionType_;
    ConstantSP partitionScheme_;
    int engineType_;
    std::string atomic_;
};

typedef SmartPointer<Domain> DomainSP;

// The handle of a database: its path and its domain.
class SystemHandle : public Handle {
public:
    static constexpr int DATABASE_HANDLE = 2;  // the handle kind
    SystemHandle(std::string path, DomainSP domain)
        : Handle(DATABASE_HANDLE, "DB[" + path + "]"), path_(std::move(path)), domain_(std::move(domain)) {}
    const DomainSP& getDomain() const { return domain_; }
    const std::string& getDatabasePath() const { return path_; }
    ConstantSP getValue() const override { return new SystemHandle(path_, domain_); }
    ConstantSP getInstance() const override { return getValue(); }

private:
    std::string path_;
    DomainSP domain_;
};

}  // namespace hcx
