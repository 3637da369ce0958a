// Chunked fills from arrays of Python objects: texts 1024 at a time (SYMBOL/STRING in one append
// per chunk; UUID, INT128, IPADDR parsed one by one), BLOBs by position, decimals as raw chunks.
#include "converter/ChunkedFills.h"
#include "converter/ValueRefusal.h"

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "converter/Decimals.h"
#include "converter/PyObjs.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Guid.h"
#include "hcx/SpecialScalars.h"
#include "hcx/Vector.h"
#include "hcx/Void.h"

namespace converter {

namespace {

constexpr int TEXT_CHUNK = 1024;
constexpr int DECIMAL_CHUNK = 65535;

struct ElementFailure {
    int position;
};

// The text of one element given `type`; a str or bytes that is no UTF-8 text given STRING or
// SYMBOL is refused (kept, its bytes would be dropped when read back).
std::string elementText(py::handle element, int type) {
    if (_is_Null_Like(element)) return std::string();
    if (PyUnicode_Check(element.ptr())) return std::string(utf8OrRefuse(element, type));
    if (_is_Integer_Null_Marker(element) || _is_Non_Finite_Decimal(element)) return std::string();
    // An array of one element is that element (a masked one missing), read here where the fill meets
    // it (str() would give its repr); one of more elements keeps its printed form.
    PyTypeObject* const ndarray = reinterpret_cast<PyTypeObject*>(pyObjs().np_ndarray.ptr());
    if (!_is_Plain_Element(element.ptr()) && PyType_IsSubtype(Py_TYPE(element.ptr()), ndarray) &&
        py::reinterpret_borrow<py::array>(element).size() == 1) {
        const py::object one = _sole_Value_Of(element);
        if (one.ptr() != element.ptr()) return elementText(one, type);
        // An array held in a 0-dimensional one is no text: refused as an element, never stored as
        // its printed form.
        if (py::detail::array_proxy(element.ptr())->nd == 0)
            throw std::invalid_argument("an array held in a 0-dimensional array");
    }
    if (PyBytes_Check(element.ptr())) {
        char* data = nullptr;
        Py_ssize_t n = 0;
        if (PyBytes_AsStringAndSize(element.ptr(), &data, &n) != 0) throw py::error_already_set();
        refuseNonUtf8Bytes(element, std::string_view(data, static_cast<size_t>(n)), type);
        return std::string(data, static_cast<size_t>(n));
    }
    PyObject* s = PyObject_Str(element.ptr());
    if (!s) throw py::error_already_set();
    py::object holder = py::reinterpret_steal<py::object>(s);
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(s, &n);
    if (!text) throw py::error_already_set();
    return std::string(text, static_cast<size_t>(n));
}

// Appends one chunk of texts; returns the index within the chunk that failed, or -1. A text that
// reads as all-zero bytes, these types' null marker, fails with `nullMarker` set: it is a value,
// refused rather than made missing.
int flushTexts(hcx::Vector* v, int type, std::vector<std::string>& texts, int count, bool& nullMarker) {
    nullMarker = false;
    if (type == SYMBOL || type == STRING) {
        return v->appendString(texts.data(), count) ? -1 : count - 1;
    }
    for (int k = 0; k < count; ++k) {
        const std::string& text = texts[static_cast<size_t>(k)];
        if (type == IPADDR) {
            hcx::Guid bytes;
            try {
                hcx::IPAddr address(text.data(), static_cast<int>(text.size()));
                bytes = address.getInt128();
            } catch (std::exception&) {
                return k;
            }
            if (!text.empty() && bytes.isZero()) {
                nullMarker = true;
                return k;
            }
            if (!v->appendGuid(&bytes, 1)) return k;
            continue;
        }
        if (text.empty()) {
            if (!v->append(hcx::Expression::null_)) return k;
            continue;
        }
        hcx::Guid bytes;
        bool parsed = false;
        if (type == UUID) {
            unsigned char raw[16];
            parsed = hcx::Guid::fromGuid(text, raw);
            if (parsed) bytes = hcx::Guid(raw);
        } else if (type == INT128) {
            hcx::ConstantSP value = hcx::Int128::parseInt128(text.data(), static_cast<int>(text.size()));
            parsed = !value.isNull();
            if (parsed) bytes = value->getInt128();
        } else {
            return k;
        }
        if (parsed && bytes.isZero()) {
            nullMarker = true;
            return k;
        }
        if (!parsed || !v->appendGuid(&bytes, 1)) return k;
    }
    return -1;
}

// The elements of a one-dimensional, contiguous NumPy object array of at least `count` elements,
// read in place; null for anything else.
PyObject* const* objectElements(py::handle array, int count) {
    if (!py::isinstance<py::array>(array)) return nullptr;
    auto a = py::reinterpret_borrow<py::array>(array);
    if (a.ndim() != 1 || a.dtype().kind() != 'O' || a.size() < count || a.strides(0) != static_cast<py::ssize_t>(sizeof(PyObject*))) {
        return nullptr;
    }
    return static_cast<PyObject* const*>(a.data());
}

py::object elementAt(PyObject* const* objects, int i) {
    return py::reinterpret_borrow<py::object>(objects[i] != nullptr ? objects[i] : Py_None);
}

}  // namespace

void _append_Strings_With_ARRAY(hcx::ConstantSP& vector, py::handle array, int count, const VectorInfo& info) {
    auto* v = static_cast<hcx::Vector*>(vector.get());
    const int type = v->getType();
    std::vector<std::string> texts(TEXT_CHUNK);
    std::vector<py::object> elements(TEXT_CHUNK);  // kept to word a failure
    int filled = 0;
    int taken = 0;
    int chunkStart = 0;
    auto fail = [&](int position, py::handle element) {
        PyErr_Clear();
        _throw_Element_Type_Error(position, pyStr(element), getHelperTypeString(type), info);
    };
    bool nullMarker = false;
    auto failAt = [&](int bad, py::handle element) {
        if (nullMarker) throw textNullMarker(texts[static_cast<size_t>(bad)], type, elementPlace(chunkStart + bad, info));
        fail(chunkStart + bad, element);
    };
    auto flush = [&]() {
        const int bad = flushTexts(v, type, texts, filled, nullMarker);
        if (bad >= 0) failAt(bad, elements[static_cast<size_t>(bad)]);
        filled = 0;
    };
    PyObject* const* objects = objectElements(array, count);
    if (objects != nullptr) {
        // Columns of texts repeat the same str objects: an element that is the previous one's
        // object takes the previous text without reading it again.
        py::object previous;  // held, so no other object can take its address
        for (int i = 0; i < count; ++i) {
            if (filled == 0) chunkStart = i;
            PyObject* element = objects[i] != nullptr ? objects[i] : Py_None;
            std::string& text = texts[static_cast<size_t>(filled)];
            if (element != previous.ptr() || !PyUnicode_CheckExact(element)) {
                // Held while read: reading a non-str element runs its own code, which may change the array.
                py::object held = py::reinterpret_borrow<py::object>(element);
                try {
                    text = elementText(held, type);
                } catch (const ValueRefusal& e) {
                    e.rethrowAt(i, info);
                } catch (py::error_already_set&) {
                    fail(i, held);
                } catch (std::exception&) {
                    fail(i, held);
                }
                previous = std::move(held);
            } else {
                text = texts[static_cast<size_t>(filled == 0 ? TEXT_CHUNK - 1 : filled - 1)];
            }
            ++filled;
            if (filled == TEXT_CHUNK) {
                const int bad = flushTexts(v, type, texts, filled, nullMarker);
                if (bad >= 0) failAt(bad, elementAt(objects, chunkStart + bad));
                filled = 0;
            }
        }
        taken = count;
    } else if (count > 0) {
        for (py::handle element : py::reinterpret_borrow<py::iterable>(array)) {
            if (taken >= count) break;
            if (filled == 0) chunkStart = taken;
            try {
                texts[static_cast<size_t>(filled)] = elementText(element, type);
            } catch (const ValueRefusal& e) {
                e.rethrowAt(taken, info);
            } catch (py::error_already_set&) {
                fail(taken, element);
            } catch (std::exception&) {
                fail(taken, element);
            }
            elements[static_cast<size_t>(filled)] = py::reinterpret_borrow<py::object>(element);
            ++filled;
            ++taken;
            if (filled == TEXT_CHUNK) flush();
        }
    }
    if (filled > 0 || type == SYMBOL || type == STRING) {
        if (type != SYMBOL && type != STRING && type != UUID && type != INT128 && type != IPADDR) {
            _throw_Data_Error("Cannot convert to data type " + getHelperTypeString(type) + ".");
        }
        if (filled > 0 && objects != nullptr) {
            const int bad = flushTexts(v, type, texts, filled, nullMarker);
            if (bad >= 0) failAt(bad, elementAt(objects, chunkStart + bad));
        } else if (filled > 0) {
            flush();
        }
    }
    v->setNullFlag(v->getNullFlag() || v->hasNull());
}

void _set_Blobs_With_ARRAY(hcx::ConstantSP& vector, py::handle array, const VectorInfo& info) {
    auto* v = static_cast<hcx::Vector*>(vector.get());
    int i = 0;
    for (py::handle given : py::reinterpret_borrow<py::iterable>(array)) {
        bool ok = true;
        // An array of one element is that element (a masked one missing), as a text column reads it.
        const py::object element = PyBytes_CheckExact(given.ptr()) || _is_Plain_Element(given.ptr())
                                       ? py::reinterpret_borrow<py::object>(given)
                                       : _sole_Value_Of(given);
        try {
            if (_is_Null_Like(element)) {
                v->setString(i, std::string());
            } else if (PyUnicode_Check(element.ptr()) || PyBytes_Check(element.ptr())) {
                v->setString(i, element.cast<std::string>());
            } else if (_is_Non_Finite_Decimal(element)) {
                // A NaN or infinite Decimal is a null too; tested after the texts, which then cost no
                // isinstance walk.
                v->setString(i, std::string());
            } else {
                ok = false;
            }
        } catch (py::error_already_set&) {
            PyErr_Clear();
            ok = false;
        } catch (std::exception&) {
            ok = false;
        }
        if (!ok) _throw_Element_Type_Error(i, pyStr(given), getHelperTypeString(v->getType()), info);
        ++i;
    }
    v->setNullFlag(v->hasNull());
}

namespace {

template <class T>
T rawOf(py::handle decimal, bool& isNull, int scale);
template <>
int rawOf<int>(py::handle d, bool& isNull, int scale) { return _get_Raw_Decimal32(d, isNull, scale); }
template <>
long long rawOf<long long>(py::handle d, bool& isNull, int scale) { return _get_Raw_Decimal64(d, isNull, scale); }
template <>
__int128 rawOf<__int128>(py::handle d, bool& isNull, int scale) { return _get_Raw_Decimal128(d, isNull, scale); }

template <class T>
T scalarRaw(const hcx::ConstantSP& scalar, int scale) {
    return static_cast<hcx::Decimal<T>*>(scalar.get())->getRawData();
}

template <class T>
bool appendDecimalObjects(py::handle arrayHandle, int end, int start, const Type& type, const DecimalAppender<T>& appender,
                          const VectorInfo& info) {
    if (start >= end) return false;
    const PyObjs& c = pyObjs();
    py::array array = py::reinterpret_borrow<py::array>(arrayHandle);
    const char* data = static_cast<const char*>(array.data());
    const py::ssize_t stride = array.ndim() > 0 ? array.strides(0) : 0;
    const int chunk = std::min(end, DECIMAL_CHUNK);
    std::unique_ptr<T[]> values(new T[static_cast<size_t>(chunk)]);
    const T nullValue = std::numeric_limits<T>::min();
    const int expected = sizeof(T) == 4 ? DECIMAL32 : sizeof(T) == 8 ? DECIMAL64 : DECIMAL128;
    bool nullSeen = false;
    for (int runStart = start; runStart < end; runStart += chunk) {
        const int count = std::min(chunk, end - runStart);
        for (int k = 0; k < count; ++k) {
            const int position = runStart + k;
            py::handle element(*reinterpret_cast<PyObject* const*>(data + static_cast<py::ssize_t>(position) * stride));
            bool ok = true;
            try {
                if (_is_Null_Like(element)) {
                    values[static_cast<size_t>(k)] = nullValue;
                    nullSeen = true;
                } else if (isInstance(element, c.decimal_Decimal)) {
                    values[static_cast<size_t>(k)] = rawOf<T>(element, nullSeen, type.second);
                } else {
                    hcx::ConstantSP scalar = Converter::toConstant_Scalar(widenedElement(element), Type(static_cast<HELPER_TYPE>(expected), type.second), true);
                    if (scalar->getType() != expected) ok = false;
                    else values[static_cast<size_t>(k)] = scalarRaw<T>(scalar, type.second);
                }
            } catch (const ValueRefusal& e) {
                e.rethrowAt(position, info);
            } catch (py::error_already_set&) {
                PyErr_Clear();
                ok = false;
            } catch (std::exception& e) {
                placeEngineRefusal(e, element, position, info);
                ok = false;
            }
            if (!ok) _throw_Element_Type_Error(position, pyStr(element), getHelperTypeString(type), info);
        }
        appender(values.get(), count);
    }
    return nullSeen;
}

}  // namespace

bool _append_Decimal32_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                         const DecimalAppender<int>& appender, const VectorInfo& info) {
    return appendDecimalObjects<int>(array, end, start, type, appender, info);
}

bool _append_Decimal64_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                         const DecimalAppender<long long>& appender, const VectorInfo& info) {
    return appendDecimalObjects<long long>(array, end, start, type, appender, info);
}

bool _append_Decimal128_With_OBJECT_ARRAY(py::handle array, int end, int start, const Type& type,
                                          const DecimalAppender<__int128>& appender, const VectorInfo& info) {
    return appendDecimalObjects<__int128>(array, end, start, type, appender, info);
}

}  // namespace converter
