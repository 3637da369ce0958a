// Several keys of a dictionary taken at once, by a write or by a maker, under one rule: cast to the
// key type as a write of one key takes it, and refused, before anything is written, where a key or
// a value would be lost.
#pragma once

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "hcx/Constant.h"

namespace pybind_halcyra {

namespace py = pybind11;

// `keys` as the key type's reading takes them: Decimals held by a NumPy object array, a masked array
// or a pandas Series or Index, given FLOAT or DOUBLE keys, as the list of them (each its nearest
// float); any other keys as given.
py::object keysAsRead(const py::object& keys, int keyType);

// `keys` cast to `dictionary`'s key type as the write casts them. Keys of several kinds (a count beside
// a date) are each taken as a write of it alone takes it, the first one refused in its own words.
hcx::ConstantSP castKeys(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& keys);

// `cast` is `given` cast to `dictionary`'s key type for a read. Each null among them is refused where
// the read of that key alone refuses it (None, NaN given INT keys), in its words; a typed null (an
// engine null, NaT, a masked place or NA of a typed array) reads the null key, as it does alone.
void refuseNullKeysAsRead(const hcx::ConstantSP& dictionary, const hcx::ConstantSP& cast, const py::object& given);

// `cast` is `given` cast to `dictionary`'s key type (`before`, their reading before the cast, may be
// empty). Refused in a DataError: a null key the one-key write refuses, in its words; two keys that
// would both be the null; two keys that differ but become one key.
void refuseLostKeys(const hcx::ConstantSP& dictionary, hcx::ConstantSP before, const hcx::ConstantSP& cast,
                    const py::object& given);

// A new dictionary of `keys` and `values` (a list, a tuple, an array or an engine vector each), keys of
// a given type read as a write of several reads them; `keyCheck` is the typed reading's check for keys
// that rule does not read. `keysOfDict`: the keys and values of a Python dict (a list each), a refused
// one named as a key or by its key rather than by its index.
hcx::ConstantSP dictionaryOf(const py::object& keys, const py::object& values, const converter::Type& keyType,
                             const converter::Type& valueType, bool ordered, int keyCheck, bool keysOfDict = false);

// A new dictionary of a Python dict's keys and values: keys of a given type read as dictionaryOf reads
// them, so that no two keys become one without a word; keys of no given type by the typed reading.
hcx::ConstantSP dictionaryOfDict(const py::object& dict, const converter::Type& keyType,
                                 const converter::Type& valueType, bool ordered);

}  // namespace pybind_halcyra
