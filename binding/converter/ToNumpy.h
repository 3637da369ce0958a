// Engine vectors to NumPy arrays in bulk (Converter::toNumpy_Vector in Converter.h): primitive and
// temporal vectors as whole typed buffers, the rest as object arrays filled chunk by chunk.
#pragma once

#include "converter/Converter.h"

namespace converter {

// Elements per chunk of the chunked conversions.
constexpr int TO_NUMPY_CHUNK = 8192;

// True when the vector's null mark is set and its null scan confirms a null.
bool _vector_Has_Null(const hcx::ConstantSP& vector);

}  // namespace converter
