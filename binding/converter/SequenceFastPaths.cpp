// Typed build of sequence elements, with bulk chunks for the common exact Python types.
#include "converter/SequenceFastPaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/Factories.h"
#include "converter/Sequences.h"
#include "converter/TemporalCounts.h"
#include "converter/TypeModelSupport.h"
#include "hcx/StringVector.h"
#include "hcx/Vector.h"

namespace converter {

namespace {

constexpr int CHUNK = 4096;
constexpr double MAX_FINITE_DOUBLE = 1.7976931348623157e308;

hcx::Vector* asVector(hcx::ConstantSP& vector) { return static_cast<hcx::Vector*>(vector.get()); }

[[noreturn]] void throwAppendFailure(Py_ssize_t i, py::handle item, const Type& type, const VectorInfo& info) {
    _throw_Element_Type_Error(static_cast<int>(i), pyStr(item), getHelperTypeString(type), info);
}

void appendGeneric(hcx::ConstantSP& vector, py::handle item, Py_ssize_t i, const Type& type, const VectorInfo& info) {
    refuseZonedElement(item, static_cast<int>(i), info);
    hcx::ConstantSP scalar;
    try {
        scalar = Converter::toConstant_Scalar(item, type, true);
    } catch (const ValueRefusal& e) {
        e.rethrowAt(static_cast<int>(i), info);
    } catch (const pybind_halcyra::BindDataException& e) {
        // An engine value's own refusal is placed as a Python value's is.
        placeEngineRefusal(e, item, static_cast<int>(i), info);
        throw;
    }
    if (!asVector(vector)->append(scalar)) throwAppendFailure(i, item, type, info);
}

// Gathers values that `read` can take natively into a chunk, flushing it with `flush` before an
// element that must go through the scalar converter, and at the end.
template <class T, class Read, class Flush>
void appendChunked(hcx::ConstantSP& vector, const FastItems& items, const Type& type, const VectorInfo& info, Read read,
                   Flush flush) {
    std::vector<T> chunk;
    chunk.reserve(static_cast<size_t>(std::min<Py_ssize_t>(items.size(), CHUNK)));
    Py_ssize_t chunkStart = 0;
    auto flushChunk = [&]() {
        if (chunk.empty()) return;
        if (!flush(chunk)) throwAppendFailure(chunkStart, items[chunkStart], type, info);
        chunk.clear();
    };
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        py::handle item = items[i];
        T value;
        if (read(item.ptr(), value)) {
            if (chunk.empty()) chunkStart = i;
            chunk.push_back(std::move(value));
            if (static_cast<int>(chunk.size()) == CHUNK) flushChunk();
        } else {
            flushChunk();
            items.pin();  // the scalar converter may run the element's own code
            appendGeneric(vector, items[i], i, type, info);
        }
    }
    flushChunk();
}

bool readLong(PyObject* o, long long& out) {
    if (o == Py_None) {
        out = hcx::NULL_LONG;
        return true;
    }
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    out = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow != 0 || (out == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool readInt(PyObject* o, int& out) {
    long long v;
    if (!readLong(o, v)) return false;
    if (o == Py_None) {
        out = hcx::NULL_INT;
        return true;
    }
    if (v == LLONG_MIN) v = INT32_MIN;  // a Python int's least value is null in any type
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool readDouble(PyObject* o, double& out) {
    if (o == Py_None) {
        out = hcx::NULL_DOUBLE;
        return true;
    }
    if (PyFloat_CheckExact(o)) {
        const double v = PyFloat_AS_DOUBLE(o);
        // DOUBLE's null marker is a value here: the scalar converter refuses it, naming its place.
        if (v == hcx::NULL_DOUBLE) return false;
        out = (std::isnan(v) || std::fabs(v) > MAX_FINITE_DOUBLE) ? hcx::NULL_DOUBLE : v;
        return true;
    }
    if (PyLong_CheckExact(o)) {
        long long v;
        if (!readLong(o, v)) return false;
        out = v == LLONG_MIN ? hcx::NULL_DOUBLE : static_cast<double>(v);  // the least value is null
        return true;
        return true;
    }
    return false;
}

bool readBool(PyObject* o, char& out) {
    if (o == Py_True) out = 1;
    else if (o == Py_False) out = 0;
    else if (o == Py_None) out = hcx::NULL_BOOL;
    else return false;
    return true;
}

// A text in place: an ASCII str holds its bytes right after its header, any other gives its
// cached UTF-8 form, alive while the items hold the str. The text is taken whole, a NUL too, as
// the scalar converter takes it.
bool readText(PyObject* o, std::string_view& out) {
    if (o == Py_None) {
        out = std::string_view();
        return true;
    }
    if (!PyUnicode_CheckExact(o)) return false;
    const char* data = nullptr;
    Py_ssize_t n = 0;
    if (PyUnicode_IS_COMPACT_ASCII(o)) {
        data = static_cast<const char*>(PyUnicode_DATA(o));
        n = PyUnicode_GET_LENGTH(o);
    } else {
        data = PyUnicode_AsUTF8AndSize(o, &n);
        if (!data) {
            PyErr_Clear();
            return false;
        }
    }
    out = std::string_view(data, static_cast<size_t>(n));
    return true;
}

bool appendTexts(hcx::Vector* v, const std::vector<std::string_view>& texts) {
    const int n = static_cast<int>(texts.size());
    if (auto* strings = dynamic_cast<hcx::StringVector*>(v)) return strings->appendString(texts.data(), n);
    std::vector<std::string> copies(texts.begin(), texts.end());
    return v->appendString(copies.data(), n);
}

// A long column of texts mostly repeats a few str objects (a pandas column of symbols holds
// each symbol's object many times): a small table keyed by the object's address keeps the engine
// text each gave, so a repeat is copied as its three words instead of being read again. The
// objects stay alive and unchanged (a str is immutable) while the items are read.
bool appendRepeatedTexts(hcx::StringVector& strings, const FastItems& items) {
    constexpr int SLOT_BITS = 10;
    std::vector<PyObject*> keys(std::size_t(1) << SLOT_BITS, nullptr);
    std::vector<hcx::HalcyraString> known(keys.size());
    std::vector<hcx::HalcyraString> chunk;
    chunk.reserve(CHUNK);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        PyObject* o = items[i].ptr();
        const std::size_t slot = static_cast<std::size_t>(
            (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(o)) * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS));
        if (keys[slot] != o) {
            std::string_view text;
            if (!readText(o, text)) return false;
            known[slot] = hcx::HalcyraString(text);
            keys[slot] = o;
        }
        chunk.push_back(known[slot]);
        if (static_cast<int>(chunk.size()) == CHUNK) {
            strings.appendString(chunk.data(), CHUNK);
            chunk.clear();
        }
    }
    return strings.appendString(chunk.data(), static_cast<int>(chunk.size()));
}

}  // namespace

hcx::ConstantSP buildPlainTexts(const FastItems& items, int capacity) {
    Py_ssize_t first = 0;
    while (first < items.size() && items[first].ptr() == Py_None) ++first;
    if (first == items.size() || !PyUnicode_CheckExact(items[first].ptr())) return hcx::ConstantSP();
    hcx::ConstantSP vector = _create_Vector(Type(STRING, NO_SCALE), 0, capacity);
    hcx::Vector* v = asVector(vector);
    if (auto* strings = dynamic_cast<hcx::StringVector*>(v); strings != nullptr && items.size() >= CHUNK) {
        return appendRepeatedTexts(*strings, items) ? vector : hcx::ConstantSP();
    }
    std::vector<std::string_view> chunk;
    chunk.reserve(static_cast<size_t>(std::min<Py_ssize_t>(items.size(), CHUNK)));
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        std::string_view text;
        if (!readText(items[i].ptr(), text)) return hcx::ConstantSP();
        chunk.push_back(text);
        if (static_cast<int>(chunk.size()) == CHUNK) {
            if (!appendTexts(v, chunk)) return hcx::ConstantSP();
            chunk.clear();
        }
    }
    if (!chunk.empty() && !appendTexts(v, chunk)) return hcx::ConstantSP();
    return vector;
}

void appendItemsTyped(hcx::ConstantSP& vector, const FastItems& items, const Type& type, const VectorInfo& info) {
    hcx::Vector* v = asVector(vector);
    switch (type.first) {
        case LONG:
            appendChunked<long long>(vector, items, type, info, readLong, [&](std::vector<long long>& c) {
                return v->appendLong(c.data(), static_cast<int>(c.size()));
            });
            break;
        case INT:
            appendChunked<int>(vector, items, type, info, readInt, [&](std::vector<int>& c) {
                return v->appendInt(c.data(), static_cast<int>(c.size()));
            });
            break;
        case DOUBLE:
            appendChunked<double>(vector, items, type, info, readDouble, [&](std::vector<double>& c) {
                return v->appendDouble(c.data(), static_cast<int>(c.size()));
            });
            break;
        case BOOL:
            appendChunked<char>(vector, items, type, info, readBool, [&](std::vector<char>& c) {
                return v->appendBool(c.data(), static_cast<int>(c.size()));
            });
            break;
        case STRING:
            appendChunked<std::string_view>(vector, items, type, info, readText,
                                            [&](std::vector<std::string_view>& c) { return appendTexts(v, c); });
            // Text appends keep the null flag themselves: no second pass over the column.
            return;
        default:
            items.pin();
            for (Py_ssize_t i = 0; i < items.size(); ++i) appendGeneric(vector, items[i], i, type, info);
            return;
    }
    v->setNullFlag(v->getNullFlag() || v->hasNull());
}

}  // namespace converter
