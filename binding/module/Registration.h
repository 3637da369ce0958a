// The registration steps of the module body, in the order the body runs them (names and classes
// appear on the module in this order).
#pragma once

#include <pybind11/pybind11.h>

namespace pybind_halcyra {

// Life-cycle, settings, directories and the _global_* script functions; fast_convert (by the
// converter) comes last among them.
void registerModuleFunctions(pybind11::module_& m);
void registerFastConvert(pybind11::module_& m);
void registerSessionClasses(pybind11::module_& m);       // Session and the connection classes
// The wrapper classes Constant ... PartitionType, then (after FunctionDef) Vector ... Table.
void registerConstantClasses(pybind11::module_& m);
void registerFunctionDefClass(pybind11::module_& m);
void registerContainerClasses(pybind11::module_& m);
// The scalar classes Void ... Duration, then (after MetaCode) Handle ... Unknown.
void registerScalarClasses(pybind11::module_& m);
void registerMetaCodeClass(pybind11::module_& m);
void registerScalarClassesAfterMetaCode(pybind11::module_& m);
// create_partial (function objects), then convert_scalar ... create_table (converter).
void registerCreatePartial(pybind11::module_& m);
void registerCreateConvertFunctions(pybind11::module_& m);
void registerServerInformation(pybind11::module_& m);    // get_server_info, get_server_version
void registerBuiltinFunctionAttributes(pybind11::module_& m);  // the built-ins _abs ... _zscore
void registerErrorClasses(pybind11::module_& m);         // Warning, Error and the DB-API errors
void registerInterrupts(pybind11::module_& m);           // engine interrupts become KeyboardInterrupt
void registerSerialization(pybind11::module_& m);        // dump, load, dumps, loads
void registerFunctionInfo(pybind11::module_& m);         // function information and checks
void registerEnumerations(pybind11::module_& m);         // the type, form and level constants
void registerOltpCatalog(pybind11::module_& m);          // StorageType and the OLTP and catalog classes
void registerStreaming(pybind11::module_& m);            // stream tables, subscriptions and topics
void registerStreamingEngines(pybind11::module_& m);     // EngineType, the stream-engine classes, _create_engine
void registerPluginInformation(pybind11::module_& m);    // the plugins' information
void registerBacktestFunctions(pybind11::module_& m);    // the backtest entry points
void registerMatchingEngineSimulator(pybind11::module_& m);  // the matching-engine simulator
void registerConfigKeyTables(pybind11::module_& m);  // _config_key_tables, the engines' key domains
void registerReferenceColumnTables(pybind11::module_& m);  // _reference_column_tables, the reference columns
void registerColumnRoleTables(pybind11::module_& m);  // _simulator_column_roles, the simulator's map roles
// Last: `__new__` alone of every class makes what its no-argument constructor makes.
void guardBareNew(pybind11::module_& m);

}  // namespace pybind_halcyra
