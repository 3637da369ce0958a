// Several keys of a dictionary taken at once, by a write or by a maker, under one rule: cast to the
// key type as a write of one key takes it, and refused, before anything is written, where a key or
// a value would be lost.
#pragma once

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "hcx/Constant.h"

namespace pybind_halcyra {

namespace py = pybind11;

// The keys of a new dictionary of key type `keyType`, read from `keys` (a list, a tuple, an array or an
// engine vector). Temporal keys of another unit, and keys the typed reading refuses, are cast as a
// write of them is (a date's count for INT keys, refused for MONTH keys unless a whole month).
hcx::ConstantSP makerKeys(const py::object& keys, const converter::Type& keyType, converter::VectorInfo& info);

// The given keys as Python values in order, a null element of an engine vector as None (its text,
// '' for a null UUID, is no key that was given); None where they are no sequence.
py::object keysAsList(const py::object& given);

// `cast` is `given` cast to `dictionary`'s key type (`before`, their reading before the cast, may be
// empty). Refused in a DataError: a null key the one-key write refuses, in its words; two keys that
// would both be the null; two keys that differ but become one key.
void refuseLostKeys(const hcx::ConstantSP& dictionary, hcx::ConstantSP before, const hcx::ConstantSP& cast,
                    const py::object& given);

// The new dictionary of `keys` (from makerKeys) and `values`: of the keys' own type as read, or,
// where they were taken as a write takes them, of `keyType`, stored as the write stores them.
hcx::ConstantSP makerDictionary(const hcx::ConstantSP& keys, const hcx::ConstantSP& values,
                                const converter::Type& keyType, bool ordered);

}  // namespace pybind_halcyra
