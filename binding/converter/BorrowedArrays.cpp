// NumPy arrays whose memory nothing can change, borrowed by engine vectors (see BorrowedArrays.h).
#include "converter/BorrowedArrays.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>

#include <pybind11/numpy.h>

#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "hcx/VectorFactory.h"
#include "runtime/PythonGate.h"

namespace converter {

namespace {

using NpyApi = py::detail::npy_api;

// Views of views: NumPy collapses most chains, so a long one is not worth following.
constexpr int MAX_BASE_DEPTH = 32;

// The array and every array it views are read-only and own nothing, and the memory belongs to a
// bytes object: no Python code can write it, nor make any of these arrays writeable again.
bool memoryIsImmutable(PyObject* array) {
    const NpyApi& api = NpyApi::get();
    PyObject* object = array;
    for (int depth = 0; api.PyArray_Check_(object); ++depth) {
        auto* proxy = py::detail::array_proxy(object);
        if (depth == MAX_BASE_DEPTH || (proxy->flags & (NpyApi::NPY_ARRAY_WRITEABLE_ | NpyApi::NPY_ARRAY_OWNDATA_)) != 0)
            return false;
        object = proxy->base;
        if (object == nullptr) return false;
    }
    return PyBytes_Check(object);
}

bool nativeByteOrder(char order) {
    constexpr char NATIVE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? '<' : '>';
    return order == '=' || order == '|' || order == NATIVE;
}

// Whether the dtype stores exactly the engine type's values.
bool dtypeMatches(const py::dtype& dtype, int type) {
    const char kind = dtype.kind();
    const py::ssize_t width = dtype.itemsize();
    switch (type) {
        case BOOL: return kind == 'b' && width == 1;
        case CHAR: return kind == 'i' && width == 1;
        case SHORT: return kind == 'i' && width == 2;
        case INT: return kind == 'i' && width == 4;
        case LONG: return kind == 'i' && width == 8;
        case FLOAT: return kind == 'f' && width == 4;
        case DOUBLE: return kind == 'f' && width == 8;
        case TIMESTAMP: return kind == 'M' && pyEquals(dtype, pyObjs().np_dtype_datetime64_ms);
        case NANOTIMESTAMP: return kind == 'M' && pyEquals(dtype, pyObjs().np_dtype_datetime64_ns);
        default: return false;
    }
}

// Scans run in blocks without a branch per element, so the compiler can vectorise them; a hit
// ends the scan at the end of its block.
constexpr int64_t SCAN_BLOCK = 4096;

template <class T>
bool anyEqual(const T* values, int64_t n, T wanted) {
    for (int64_t start = 0; start < n; start += SCAN_BLOCK) {
        const int64_t end = std::min(n, start + SCAN_BLOCK);
        bool hit = false;
        for (int64_t i = start; i < end; ++i) hit |= values[i] == wanted;
        if (hit) return true;
    }
    return false;
}

bool onlyZeroOrOne(const unsigned char* bytes, int64_t n) {
    for (int64_t start = 0; start < n; start += SCAN_BLOCK) {
        const int64_t end = std::min(n, start + SCAN_BLOCK);
        unsigned char seen = 0;
        for (int64_t i = start; i < end; ++i) seen |= bytes[i];
        if (seen > 1) return false;
    }
    return true;
}

// False when a value is NaN or infinite (the copy would make it the engine null); else whether
// one is the engine null itself. x - x is 0 for a finite x and NaN otherwise; 16-byte vectors
// keep the scan at memory speed.
typedef double DoubleLanes __attribute__((vector_size(16)));
typedef long long DoubleMask __attribute__((vector_size(16)));
typedef float FloatLanes __attribute__((vector_size(16)));
typedef int FloatMask __attribute__((vector_size(16)));

template <class T, class Lanes, class Mask>
bool scanFloating(const T* values, int64_t n, T nullValue, bool& containsNull) {
    constexpr int64_t WIDTH = sizeof(Lanes) / sizeof(T);
    Lanes nulls;
    for (int64_t k = 0; k < WIDTH; ++k) nulls[k] = nullValue;
    containsNull = false;
    for (int64_t start = 0; start < n; start += SCAN_BLOCK) {
        const int64_t end = std::min(n, start + SCAN_BLOCK);
        Mask nonFinite = {}, null = {};
        int64_t i = start;
        for (; i + WIDTH <= end; i += WIDTH) {
            Lanes x;
            std::memcpy(&x, values + i, sizeof(Lanes));
            const Lanes zero = x - x;
            nonFinite |= zero != zero;
            null |= x == nulls;
        }
        bool anyNonFinite = false, anyNull = false;
        for (int64_t k = 0; k < WIDTH; ++k) anyNonFinite |= nonFinite[k] != 0, anyNull |= null[k] != 0;
        for (; i < end; ++i) {
            const T zero = values[i] - values[i];
            anyNonFinite |= zero != zero;
            anyNull |= values[i] == nullValue;
        }
        if (anyNonFinite) return false;
        containsNull |= anyNull;
    }
    return true;
}

// Decides whether the values can be used as they are, and sets the null flag they give.
bool valuesUsable(const void* data, int64_t n, int type, bool& containsNull) {
    containsNull = false;
    switch (type) {
        case BOOL: return onlyZeroOrOne(static_cast<const unsigned char*>(data), n);
        case CHAR: containsNull = anyEqual(static_cast<const char*>(data), n, hcx::NULL_CHAR); return true;
        case SHORT: containsNull = anyEqual(static_cast<const short*>(data), n, hcx::NULL_SHORT); return true;
        case INT: containsNull = anyEqual(static_cast<const int*>(data), n, hcx::NULL_INT); return true;
        case LONG: case TIMESTAMP: case NANOTIMESTAMP:
            containsNull = anyEqual(static_cast<const long long*>(data), n, hcx::NULL_LONG);
            return true;
        // A float equal to the null marker is a value, which the copy refuses: never borrowed.
        case FLOAT: {
            const bool finite =
                scanFloating<float, FloatLanes, FloatMask>(static_cast<const float*>(data), n, hcx::NULL_FLOAT, containsNull);
            return finite && !containsNull;
        }
        case DOUBLE: {
            const bool finite =
                scanFloating<double, DoubleLanes, DoubleMask>(static_cast<const double*>(data), n, hcx::NULL_DOUBLE, containsNull);
            return finite && !containsNull;
        }
        default: return false;
    }
}

// A reference to the array that the engine may drop on any thread, at any time.
std::shared_ptr<void> arrayOwner(py::handle array) {
    array.inc_ref();
    return std::shared_ptr<void>(array.ptr(), [](void* object) {
        // Once the interpreter exits the reference goes with the process (see PythonGate.h).
        pybind_halcyra::withPython([object] { Py_DECREF(static_cast<PyObject*>(object)); });
    });
}

}  // namespace

hcx::ConstantSP borrowImmutableArray(py::handle object, const Type& type) {
    const NpyApi& api = NpyApi::get();
    if (!api.PyArray_Check_(object.ptr())) return hcx::ConstantSP();
    auto array = py::reinterpret_borrow<py::array>(object);
    const int flags = py::detail::array_proxy(object.ptr())->flags;
    const int needed = NpyApi::NPY_ARRAY_C_CONTIGUOUS_ | NpyApi::NPY_ARRAY_ALIGNED_;
    if (array.ndim() != 1 || (flags & needed) != needed || array.size() == 0 || array.size() > INT_MAX)
        return hcx::ConstantSP();
    const py::dtype dtype = array.dtype();
    if (!nativeByteOrder(dtype.byteorder()) || !dtypeMatches(dtype, type.first) || !memoryIsImmutable(object.ptr()))
        return hcx::ConstantSP();
    const void* data = array.data();
    const int64_t n = array.size();
    bool containsNull = false;
    if (!valuesUsable(data, n, type.first, containsNull)) return hcx::ConstantSP();
    return hcx::ConstantSP(hcx::Util::createBorrowedVector(static_cast<hcx::DATA_TYPE>(type.first), static_cast<int>(n),
                                                           data, containsNull, arrayOwner(object)));
}

}  // namespace converter
