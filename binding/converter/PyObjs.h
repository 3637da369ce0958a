// The process-wide cache of Python modules, types, dtypes and version flags every conversion reads,
// so each type test is one isinstance or identity test against an object already at hand.
// Built by the module function pyobjs_init (createPyObjs), freed first thing by cv_uninit
// (freePyObjs). Only touched with the interpreter lock held.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace converter {

namespace py = pybind11;

class PyObjs {
public:
    // Imports and looks everything up; raises (ImportError, AttributeError, ...) on failure, and
    // the fields filled so far are released again.
    PyObjs();
    PyObjs(const PyObjs&) = delete;
    PyObjs& operator=(const PyObjs&) = delete;
    // Members are released in reverse order of declaration: from the last field to the first.
    ~PyObjs() = default;

    bool numpy_ge_1_20 = false;
    bool pandas_ge_2_0 = false;
    bool pandas_ge_1_2 = false;
    bool pyarrow_imported = false;
    bool pyarrow_found = false;

    py::object numpy, pandas, pyarrow, socket, decimal, datetime;
    py::object none_type, bool_type, int_type, float_type, str_type, bytes_type, set_type, tuple_type,
        list_type, dict_type, slice_type;
    py::object decimal_Decimal, datetime_datetime, datetime_date, datetime_time, datetime_timedelta;
    py::object np_ndarray, np_matrix, np_generic;
    py::object np_dtype_object, np_dtype_bool, np_dtype_int8, np_dtype_int16, np_dtype_int32, np_dtype_int64,
        np_dtype_float32, np_dtype_float64;
    py::object np_str_, np_bytes_, np_datetime64, np_float32;
    py::object np_dtype_datetime64;
    py::object np_dtype_datetime64_M, np_dtype_datetime64_D, np_dtype_datetime64_m, np_dtype_datetime64_s,
        np_dtype_datetime64_h, np_dtype_datetime64_ms, np_dtype_datetime64_us, np_dtype_datetime64_ns;
    py::object pd_NaT_type, pd_NA_type;
    py::object pd_DataFrame, pd_Series, pd_Index, pd_Timestamp;
    py::object pd_ExtensionDtype, pd_BooleanDtype;
    py::object pd_Float32Dtype, pd_Float64Dtype;
    py::object pd_Int8Dtype, pd_Int16Dtype, pd_Int32Dtype, pd_Int64Dtype;
    py::object pd_StringDtype;
    py::object pa_bool, pa_int8, pa_int16, pa_int32, pa_int64, pa_float32, pa_float64;
    py::object pa_date32;
    py::object pa_time32_s, pa_time32_ms, pa_time64_ns;
    py::object pa_timestamp_s, pa_timestamp_ms, pa_timestamp_ns;
    py::object pa_utf8, pa_large_utf8;
    py::object pa_DictionaryType;
    py::object pa_binary16, pa_large_binary;
    py::object pa_Decimal128Type, pa_ListType, pa_ChunkedArray, pa_Table;
    py::object pd_ArrowDtype;
};

// The cache pointer: empty until createPyObjs, empty again after freePyObjs. A conversion that
// finds it empty (pyobjs_init not called yet, or cv_uninit since) is refused with a clear error.
extern PyObjs* g_pyobjs;
[[noreturn]] void throwPyObjsMissing();
inline PyObjs& pyObjs() {
    if (g_pyobjs == nullptr) throwPyObjsMissing();
    return *g_pyobjs;
}
inline bool pyObjsReady() { return g_pyobjs != nullptr; }

// pyobjs_init: builds the cache when none exists (a second call keeps the first cache).
void createPyObjs();
// First step of cv_uninit: releases every cached reference, last field first; a later
// createPyObjs builds a new cache.
void freePyObjs();

// Version of `module` ("__version__") >= threshold, compared as versions by packaging.
bool isVersionAtLeast(py::handle module, const std::string& threshold);
// numpy.dtype(name) through the cached numpy module.
py::object makeNumpyDtype(const std::string& name);

}  // namespace converter
