// NumPy arrays whose memory nothing can change become engine vectors without a copy.
//
// A converted value is the array's values at the time of the conversion: the engine vector must
// not change when Python later writes to the array, and the engine's flags (no null, no NaN) must
// stay true. So the engine borrows an array's memory only when no Python code can write it: the
// array and every array it views are read-only, none of them owns its memory (NumPy lets an owner
// be made writeable again), and the memory is that of an immutable bytes object. Every other
// array, including the writeable columns of a DataFrame, is copied.
//
// A borrowed array is also C-contiguous, aligned, in native byte order, of a dtype that stores
// exactly the engine type's width and meaning, and holds no value that the copy would rewrite or
// refuse: no NaN or infinity, nor the null marker (FLOAT, DOUBLE), no byte other than 0 and 1
// (BOOL). The engine copies the values into its own storage before any write (copy on write). The
// vector keeps a reference to the array, dropped with the interpreter lock held; one dropped once
// the interpreter has gone or while it finalises is left to the process.
#pragma once

#include "converter/Converter.h"

namespace converter {

// The array borrowed as a vector of `type`, or an empty pointer when it must be copied.
hcx::ConstantSP borrowImmutableArray(py::handle array, const Type& type);

}  // namespace converter
