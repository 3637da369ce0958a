// Building and freeing the cache of Python modules, types and dtypes that conversions read.
#include "converter/PyObjs.h"

#include <pybind11/numpy.h>

#include <memory>
#include <stdexcept>

namespace converter {

// Fills one process-wide object with the Python modules, types, dtype objects and version flags
// that conversions test against, and publishes it through this pointer. createPyObjs builds the
// whole object first and sets the pointer last, so readers going through pyObjs() get either a
// complete cache or an exception. freePyObjs clears the pointer and then destroys the object. Both
// take the interpreter lock, because building and releasing the fields changes Python reference
// counts.
PyObjs* g_pyobjs = nullptr;

void throwPyObjsMissing() {
    throw std::runtime_error("Python values cannot be converted before pyobjs_init() has been called.");
}

// Reads numpy through pyObjs(), so it throws until the cache is published; the constructor
// therefore cannot use it and calls dtypeOf instead.
py::object makeNumpyDtype(const std::string& name) {
    return pyObjs().numpy.attr("dtype")(py::str(name));
}

// Compares parsed versions, not text: "1.9" is below "1.20", though as strings it would sort above
// it.
bool isVersionAtLeast(py::handle module, const std::string& threshold) {
    py::object version = py::module_::import("packaging.version").attr("Version");
    py::object have = version(module.attr("__version__"));
    py::object want = version(py::str(threshold));
    // The comparison gives 1, 0 or -1; -1 means Python raised, and that error is passed on instead
    // of being read as false.
    const int r = PyObject_RichCompareBool(have.ptr(), want.ptr(), Py_GE);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

namespace {

// Py_TYPE returns a borrowed pointer; reinterpret_borrow adds a reference, so the cached field
// owns its type.
py::object typeOf(const py::handle& obj) { return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

// Takes the module as an argument because g_pyobjs is still null while the constructor runs.
py::object dtypeOf(const py::module_& numpy, const char* name) { return numpy.attr("dtype")(py::str(name)); }

}  // namespace

// Members are filled in declaration order; when a step raises, the members already filled are
// released by the destructor of the partly built object (py::object members).
PyObjs::PyObjs() {
    py::module_ np = py::module_::import("numpy");
    numpy = np;
    numpy_ge_1_20 = isVersionAtLeast(numpy, "1.20");
    py::module_ pd = py::module_::import("pandas");
    pandas = pd;
    pandas_ge_2_0 = isVersionAtLeast(pandas, "2.0");
    pandas_ge_1_2 = isVersionAtLeast(pandas, "1.2");

    // find_spec locates a top-level package without importing it and returns None when it is
    // absent, so a missing pyarrow is no error here.
    py::object pyarrowSpec = py::module_::import("importlib.util").attr("find_spec")(py::str("pyarrow"));
    pyarrow_found = !pyarrowSpec.is_none();
    pyarrow_imported = false;

    socket = py::module_::import("socket");
    decimal = py::module_::import("decimal");
    datetime = py::module_::import("datetime");

    none_type = typeOf(py::none());
    bool_type = typeOf(py::bool_(false));
    int_type = typeOf(py::int_(0));
    float_type = typeOf(py::float_(0.0));
    str_type = typeOf(py::str(""));
    bytes_type = typeOf(py::bytes(""));
    set_type = typeOf(py::set());
    tuple_type = typeOf(py::tuple());
    list_type = typeOf(py::list());
    dict_type = typeOf(py::dict());
    slice_type = typeOf(py::slice(0, 1, 1));

    decimal_Decimal = decimal.attr("Decimal");
    datetime_datetime = datetime.attr("datetime");
    datetime_date = datetime.attr("date");
    datetime_time = datetime.attr("time");
    datetime_timedelta = datetime.attr("timedelta");
    // The type is taken from an empty sample array, as the built-in types above are taken from
    // sample values.
    np_ndarray = typeOf(np.attr("empty")(0, py::arg("dtype") = "float64"));
    np_generic = np.attr("generic");
    np_matrix = np.attr("matrix");
    np_dtype_object = dtypeOf(np, "object");
    np_dtype_bool = dtypeOf(np, "bool");
    np_dtype_int8 = dtypeOf(np, "int8");
    np_dtype_int16 = dtypeOf(np, "int16");
    np_dtype_int32 = dtypeOf(np, "int32");
    np_dtype_int64 = dtypeOf(np, "int64");
    np_dtype_float32 = dtypeOf(np, "float32");
    np_dtype_float64 = dtypeOf(np, "float64");
    np_str_ = np.attr("str_");
    np_bytes_ = np.attr("bytes_");
    np_datetime64 = np.attr("datetime64");
    np_float32 = np.attr("float32");
    np_dtype_datetime64 = dtypeOf(np, "datetime64");
    np_dtype_datetime64_M = dtypeOf(np, "datetime64[M]");
    np_dtype_datetime64_D = dtypeOf(np, "datetime64[D]");
    np_dtype_datetime64_m = dtypeOf(np, "datetime64[m]");
    np_dtype_datetime64_s = dtypeOf(np, "datetime64[s]");
    np_dtype_datetime64_h = dtypeOf(np, "datetime64[h]");
    np_dtype_datetime64_ms = dtypeOf(np, "datetime64[ms]");
    np_dtype_datetime64_us = dtypeOf(np, "datetime64[us]");
    np_dtype_datetime64_ns = dtypeOf(np, "datetime64[ns]");

    pd_NaT_type = typeOf(pd.attr("NaT"));
    pd_NA_type = typeOf(pd.attr("NA"));
    pd_DataFrame = pd.attr("DataFrame");
    pd_Series = pd.attr("Series");
    pd_Index = pd.attr("Index");
    pd_Timestamp = pd.attr("Timestamp");
    pd_ExtensionDtype = pd.attr("core").attr("dtypes").attr("dtypes").attr("ExtensionDtype");
    pd_BooleanDtype = pd.attr("BooleanDtype")();
    // Below pandas 1.2 both fields stay null handles, so code using them must check this flag or
    // the handle first.
    if (pandas_ge_1_2) {
        pd_Float32Dtype = pd.attr("Float32Dtype")();
        pd_Float64Dtype = pd.attr("Float64Dtype")();
    }
    pd_Int8Dtype = pd.attr("Int8Dtype")();
    pd_Int16Dtype = pd.attr("Int16Dtype")();
    pd_Int32Dtype = pd.attr("Int32Dtype")();
    pd_Int64Dtype = pd.attr("Int64Dtype")();
    // Holds the class itself, not an instance as the integer and boolean fields do.
    pd_StringDtype = pd.attr("StringDtype");

    // Without pyarrow, every pa_ field and pd_ArrowDtype stay null, and pyarrow_imported stays
    // false. If it is found but its import fails, the exception leaves the constructor and no
    // cache is published.
    if (!pyarrow_found) return;
    py::module_ pa = py::module_::import("pyarrow");
    pyarrow = pa;
    pyarrow_imported = true;
    pa_bool = pa.attr("bool_")();
    pa_int8 = pa.attr("int8")();
    pa_int16 = pa.attr("int16")();
    pa_int32 = pa.attr("int32")();
    pa_int64 = pa.attr("int64")();
    pa_float32 = pa.attr("float32")();
    pa_float64 = pa.attr("float64")();
    pa_date32 = pa.attr("date32")();
    pa_time32_s = pa.attr("time32")("s");
    pa_time32_ms = pa.attr("time32")("ms");
    pa_time64_ns = pa.attr("time64")("ns");
    pa_timestamp_s = pa.attr("timestamp")("s");
    pa_timestamp_ms = pa.attr("timestamp")("ms");
    pa_timestamp_ns = pa.attr("timestamp")("ns");
    pa_utf8 = pa.attr("utf8")();
    pa_large_utf8 = pa.attr("large_utf8")();
    pa_DictionaryType = pa.attr("DictionaryType");
    pa_binary16 = pa.attr("binary")(16);
    pa_large_binary = pa.attr("large_binary")();
    pa_Decimal128Type = pa.attr("Decimal128Type");
    pa_ListType = pa.attr("ListType");
    pa_ChunkedArray = pa.attr("ChunkedArray");
    pa_Table = pa.attr("Table");
    // Needs both pyarrow and pandas 2.0; otherwise it remains a null handle.
    if (pandas_ge_2_0) pd_ArrowDtype = pd.attr("ArrowDtype");
}

void createPyObjs() {
    py::gil_scoped_acquire gil;
    // A repeated call keeps the existing cache, so references to it stay valid.
    if (g_pyobjs) return;
    // Held by unique_ptr so that an exception from the NumPy lookup below frees the cache and
    // leaves g_pyobjs null, letting a later call try again.
    std::unique_ptr<PyObjs> cache(new PyObjs());
    // NumPy's C API is looked up once per process, on first use, with the interpreter lock let go
    // while other threads wait for the lookup. A thread of the user's that met it first while the
    // interpreter exits would be ended inside that wait, where it may not unwind: the process
    // aborted. Looked up here, the one call that comes before any conversion.
    py::detail::npy_api::get();
    g_pyobjs = cache.release();
}

void freePyObjs() {
    py::gil_scoped_acquire gil;
    PyObjs* cache = g_pyobjs;
    // Cleared before the delete because dropping references can run Python code; a conversion
    // started from there is refused instead of reading half-destroyed fields. With no cache, the
    // delete of null does nothing.
    g_pyobjs = nullptr;
    delete cache;
}

}  // namespace converter
