// Registers the OLTP and catalog layer: StorageType (members also on the module),
// OLTPConnectionImpl, CatalogConnectionImpl and SchemaImpl. No constructors: connections come from
// the static connect methods, schemas from get_schema and create_schema.
#include "module/Registration.h"
#include "session/CatalogConnection.h"
#include "session/OltpConnection.h"

namespace pybind_halcyra {

// BaseConnection must already be registered when this runs: pybind11 refuses, with an error at
// import, a class whose C++ base it does not know. No binding here has a call guard that releases
// the interpreter lock, so each bound method starts with the lock held.
void registerOltpCatalog(py::module_& m) {
    // The values are not consecutive, so a member's int is not its position: PKEY, at index 3,
    // converts to 4, and 3 names no member. Registering the enum ahead of SchemaImpl lets the
    // generated signature of get_engine_type show the Python name.
    py::enum_<STORAGE_ENGINE_TYPE>(m, "StorageType")
        .value("OLAP", OLAP)
        .value("OLTP", OLTP)
        .value("TSDB", TSDB)
        .value("PKEY", PKEY)
        .export_values();

    // The shared_ptr holder has to match the base's, and __enter__ relies on it for
    // shared_from_this. The bound on checkpointThreshold allows at most (2**44 - 1) * 2**20 =
    // 2**64 - 2**20 bytes, which still fits an unsigned 64-bit count; 2**44 MiB would be 2**64 and
    // would not.
    py::class_<OLTPConnection, BaseConnection, std::shared_ptr<OLTPConnection>>(m, "OLTPConnectionImpl")
        .def_static("connect", &OLTPConnection::connect,
                    "connect(path, options)\n\n"
                    "Opens the OLTP database kept in the directory path (made when there is none); its\n"
                    "committed tables are found there again by a later process. With enableWAL and\n"
                    "enableCheckpoint both False, nothing is written and the database lives in memory.\n"
                    "options is a dict that must hold every key:\n"
                    "readOnly, enableWAL, syncOnTxnCommit, enableCheckpoint (bool) and checkpointThreshold,\n"
                    "checkpointInterval (int >= 0; checkpointThreshold, in MiB, at most 2**44 - 1);\n"
                    "e.g. {'readOnly': False, 'enableWAL': True,\n"
                    "'syncOnTxnCommit': False, 'enableCheckpoint': True, 'checkpointThreshold': 100,\n"
                    "'checkpointInterval': 31536000}. Both arguments are positional.")
        .def("begin_transaction", &OLTPConnection::begin_transaction)
        .def("check_transaction", &OLTPConnection::check_transaction)
        .def("commit", &OLTPConnection::commit)
        .def("rollback", &OLTPConnection::rollback)
        .def("create_table", &OLTPConnection::create_table,
             "create_table(name, *, types, primary, secondary)\n\n"
             "Creates a keyed table and returns it. types: {column: type name}, in column order;\n"
             "primary: a column name or a list of them; secondary: a list of (flag, column or list of\n"
             "columns) pairs, [] for none. All three keywords are required.")
        .def("drop_table", &OLTPConnection::drop_table)
        .def("list_table", &OLTPConnection::list_table)
        .def("exists_table", &OLTPConnection::exists_table)
        .def("get_table", &OLTPConnection::get_table)
        .def("checkpoint_failure", &OLTPConnection::checkpoint_failure,
             "checkpoint_failure()\n\n"
             "Why the database's last checkpoint failed, or None when it succeeded. A failed checkpoint\n"
             "leaves its commit standing and is tried again at the next commit.");

    // create_schema takes only keywords in its C++ signature, so a positional argument raises
    // TypeError before its code runs. It and get_schema return a unique_ptr, which makes Python
    // the owner of the new CatalogSchema.
    py::class_<CatalogConnection, BaseConnection, std::shared_ptr<CatalogConnection>>(m, "CatalogConnectionImpl")
        .def_static("connect", &CatalogConnection::connect)
        .def("create_schema", &CatalogConnection::create_schema)
        .def("list_schema", &CatalogConnection::list_schema)
        .def("exists_schema", &CatalogConnection::exists_schema)
        .def("drop_schema", &CatalogConnection::drop_schema)
        .def("get_schema", &CatalogConnection::get_schema);

    // Keeps pybind11's default unique_ptr holder, matching what the catalog methods return. No
    // keep_alive tie to the connection is declared, as the schema holds its own handle and session
    // pointers. The two create methods take positional arguments only, so a keyword raises
    // TypeError.
    py::class_<CatalogSchema>(m, "SchemaImpl")
        .def("create_partitioned_table", &CatalogSchema::create_partitioned_table)
        .def("create_dimension_table", &CatalogSchema::create_dimension_table)
        .def("list_table", &CatalogSchema::list_table)
        .def("exists_table", &CatalogSchema::exists_table)
        .def("drop_table", &CatalogSchema::drop_table)
        .def("truncate_table", &CatalogSchema::truncate_table)
        .def("get_table", &CatalogSchema::get_table)
        .def("get_engine_type", &CatalogSchema::get_engine_type)
        .def("get_handle", &CatalogSchema::get_handle);
}

}  // namespace pybind_halcyra
