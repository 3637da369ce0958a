// The registration blocks of the module body, in the order the body runs them.
#pragma once

#include <pybind11/pybind11.h>

namespace pybind_halcyra {

void registerModuleFunctions(pybind11::module_& m);      // block 2
// fast_convert, registered last in block 2 (by the converter).
void registerFastConvert(pybind11::module_& m);
void registerSessionClasses(pybind11::module_& m);       // block 3
// Block 4: Constant ... PartitionType, then (after FunctionDef) Vector ... Table.
void registerConstantClasses(pybind11::module_& m);
void registerFunctionDefClass(pybind11::module_& m);
void registerContainerClasses(pybind11::module_& m);
// Block 5: Void ... Duration, then (after MetaCode) Handle ... Unknown.
void registerScalarClasses(pybind11::module_& m);
void registerMetaCodeClass(pybind11::module_& m);
void registerScalarClassesAfterMetaCode(pybind11::module_& m);
// Block 6: create_partial (function objects), then convert_scalar ... create_table (converter).
void registerCreatePartial(pybind11::module_& m);
void registerCreateConvertFunctions(pybind11::module_& m);
void registerServerInformation(pybind11::module_& m);    // block 7
void registerBuiltinFunctionAttributes(pybind11::module_& m);  // block 8: _abs ... _zscore
void registerErrorClasses(pybind11::module_& m);         // block 9
void registerSerialization(pybind11::module_& m);        // block 10: dump, load, dumps, loads
void registerFunctionInfo(pybind11::module_& m);         // block 11
void registerEnumerations(pybind11::module_& m);         // block 12
void registerPluginInformation(pybind11::module_& m);    // block 16
void registerBacktestFunctions(pybind11::module_& m);    // block 17
void registerMatchingEngineSimulator(pybind11::module_& m);  // block 18

}  // namespace pybind_halcyra
