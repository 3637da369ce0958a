// The process-wide wrapper objects the module hands out by reference: the three Void values, the
// null value of every scalar class (its NULL_VALUE) and the enumeration constants. Built once, on
// first use during import, and kept until process exit (never destroyed: nothing at exit may touch
// the engine or the interpreter through them).
#pragma once

#include <string>
#include <vector>

#include "wrappers/Enumerations.h"
#include "wrappers/Scalars.h"

namespace pybind_halcyra {

// Void.VOID_VALUE, Void.NULL_VALUE, Void.DFLT_VALUE.
CorvaneVoid& voidValue();
CorvaneVoid& nullVoidValue();
CorvaneVoid& defaultVoidValue();

// The NULL_VALUE of scalar class W (Bool ... Decimal128, Duration).
template <class W>
W& nullValueOf();

// One module attribute of the enumerations: its name and its static object.
struct EnumerationConstant {
    std::string attribute;
    const CorvaneEnumInt* object;
};
// In registration order: the markers, data types, data forms, object types, log levels, partition
// types.
const std::vector<EnumerationConstant>& enumerationConstants();

}  // namespace pybind_halcyra
