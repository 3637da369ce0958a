// A connection bound to one catalog: a private engine session whose default catalog it is. It
// lists, checks, creates, drops and opens the catalog's schemas by running engine scripts and
// functions in that session; an opened schema (CatalogSchema) is a database handle with the
// session, on which tables are made, listed, dropped, truncated and loaded.
#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "session/Connections.h"

namespace pybind_halcyra {

namespace py = pybind11;

// The storage engine of a schema's database.
enum STORAGE_ENGINE_TYPE : int { OLAP = 0, OLTP = 1, TSDB = 2, PKEY = 4 };

class CatalogSchema {
public:
    CatalogSchema(hcx::ConstantSP handle, hcx::SmartPointer<hcx::Session> session)
        : handle_(std::move(handle)), session_(std::move(session)) {}
    // The session goes first, then the handle.
    ~CatalogSchema() {
        session_.clear();
        handle_ = hcx::ConstantSP();
    }

    py::object create_partitioned_table(const py::args& args);
    py::object create_dimension_table(const py::args& args);
    py::list list_table();
    bool exists_table(const std::string& name);
    void drop_table(const std::string& name);
    void truncate_table(const std::string& name);
    py::object get_table(const std::string& name);
    STORAGE_ENGINE_TYPE get_engine_type();
    py::object get_handle();

private:
    py::object createTable(const char* function, const py::args& args);
    hcx::ConstantSP tableNames();

    hcx::ConstantSP handle_;
    hcx::SmartPointer<hcx::Session> session_;
};

class CatalogConnection : public BaseConnection {
public:
    using BaseConnection::BaseConnection;
    // OperationalError "The catalog [<catalog>] does not exist." when there is no such catalog.
    static std::shared_ptr<CatalogConnection> connect(const std::string& catalog);

    bool exists_schema(const std::string& schema);
    py::list list_schema();
    // OperationalError "The schema [s] does not exist in catalog [c]." for a schema not found.
    std::unique_ptr<CatalogSchema> get_schema(const std::string& schema);
    void drop_schema(const std::string& schema);
    // keywords "url", "engine", "partition_type", "partition_scheme", "locations", "atomic", all
    // required (KeyError), all converted before the engine is called.
    std::unique_ptr<CatalogSchema> create_schema(const py::kwargs& keywords);

private:
    hcx::ConstantSP currentCatalog();
    hcx::ConstantSP schemaNames(const hcx::ConstantSP& catalog);
    hcx::ConstantSP schemaUrl(const hcx::ConstantSP& catalog, const std::string& schema);
};

// Registers StorageType and its members, OLTPConnectionImpl, CatalogConnectionImpl and SchemaImpl.
void registerOltpCatalog(py::module_& m);

}  // namespace pybind_halcyra
