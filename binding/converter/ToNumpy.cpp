// Engine vectors to one-dimensional NumPy arrays. Numeric and temporal vectors are copied as whole
// typed buffers straight into the array's memory (nulls become NaN / NaT in one pass when the
// vector has any); texts, byte strings, decimals and nested vectors become object arrays filled
// chunk by chunk, never through one engine scalar per element.
#include "converter/ToNumpy.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "converter/PyObjs.h"
#include "converter/ToPython.h"
#include "hcx/ArrayVector.h"
#include "hcx/Guid.h"
#include "hcx/ShortText.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringVector.h"
#include "hcx/SymbolBase.h"
#include "hcx/TextUtil.h"
#include "hcx/Types.h"
#include "hcx/Vector.h"
#include "wrappers/CorvaneConstant.h"

namespace converter {

namespace {

using pybind_halcyra::CorvaneConstant;

// 1970 * 12: MONTH counts months from year 0, datetime64[M] from 1970-01.
constexpr long long MONTHS_BEFORE_EPOCH = 23640;

py::array newArray(const py::object& dtype, py::ssize_t n) {
    return py::array(py::reinterpret_borrow<py::dtype>(dtype), std::vector<py::ssize_t>{n});
}

// NumPy leaves a new object array's slots null, and a null slot that reaches Python crashes the
// interpreter. Every filler below writes each slot; a VOID vector has nothing to write, so its
// array is None throughout.
py::array noneArray(py::ssize_t n) {
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = static_cast<PyObject**>(array.mutable_data());
    for (py::ssize_t i = 0; i < n; ++i) slots[i] = Py_NewRef(Py_None);
    return array;
}

PyObject** objectSlots(py::array& array) { return static_cast<PyObject**>(array.mutable_data()); }

// Stores a new reference in an object slot, dropping what the slot held.
inline void setSlot(PyObject** slots, py::ssize_t i, py::object value) {
    PyObject* old = slots[i];
    slots[i] = value.release().ptr();
    Py_XDECREF(old);
}

// Calls callback(pointer, first, count) for consecutive chunks of at most TO_NUMPY_CHUNK elements;
// `read(start, count, buffer)` returns the chunk's elements, in the vector's storage or in buffer.
template <class T, class Read, class Callback>
void _for_Each_Chunk(const hcx::ConstantSP& vector, Read&& read, Callback&& callback) {
    const int n = static_cast<int>(vector->size());
    if (n <= 0) return;
    std::unique_ptr<T[]> buffer(new T[std::min(n, TO_NUMPY_CHUNK)]());
    for (int start = 0; start < n; start += TO_NUMPY_CHUNK) {
        const int count = std::min(n - start, TO_NUMPY_CHUNK);
        const T* chunk = read(start, count, buffer.get());
        if (!callback(chunk, start, count)) return;
    }
}

// Copies all n elements into out with the vector's bulk read, or chunk by chunk through its block
// read where the vector has no bulk read of that width.
template <class T, class Bulk, class Block>
void bulkRead(const hcx::ConstantSP& vector, int n, T* out, Bulk&& bulk, Block&& block) {
    if (n == 0 || bulk(0, n, out)) return;
    _for_Each_Chunk<T>(vector, block, [&](const T* chunk, int first, int count) {
        std::memcpy(out + first, chunk, sizeof(T) * static_cast<size_t>(count));
        return true;
    });
}

void readChars(const hcx::ConstantSP& v, int n, char* out, bool asBool) {
    if (asBool) {
        bulkRead<char>(v, n, out, [&](int s, int c, char* b) { return v->getBool(s, c, b); },
                       [&](int s, int c, char* b) { return v->getBoolConst(s, c, b); });
    } else {
        bulkRead<char>(v, n, out, [&](int s, int c, char* b) { return v->getChar(s, c, b); },
                       [&](int s, int c, char* b) { return v->getCharConst(s, c, b); });
    }
}
void readShorts(const hcx::ConstantSP& v, int n, short* out) {
    bulkRead<short>(v, n, out, [&](int s, int c, short* b) { return v->getShort(s, c, b); },
                    [&](int s, int c, short* b) { return v->getShortConst(s, c, b); });
}
void readInts(const hcx::ConstantSP& v, int n, int* out) {
    bulkRead<int>(v, n, out, [&](int s, int c, int* b) { return v->getInt(s, c, b); },
                  [&](int s, int c, int* b) { return v->getIntConst(s, c, b); });
}
void readLongs(const hcx::ConstantSP& v, int n, long long* out) {
    bulkRead<long long>(v, n, out, [&](int s, int c, long long* b) { return v->getLong(s, c, b); },
                        [&](int s, int c, long long* b) { return v->getLongConst(s, c, b); });
}
void readFloats(const hcx::ConstantSP& v, int n, float* out) {
    bulkRead<float>(v, n, out, [&](int s, int c, float* b) { return v->getFloat(s, c, b); },
                    [&](int s, int c, float* b) { return v->getFloatConst(s, c, b); });
}
void readDoubles(const hcx::ConstantSP& v, int n, double* out) {
    bulkRead<double>(v, n, out, [&](int s, int c, double* b) { return v->getDouble(s, c, b); },
                     [&](int s, int c, double* b) { return v->getDoubleConst(s, c, b); });
}

// Integer vector widened to float64: the type's null becomes NaN.
template <class T, class Read>
py::array widenedToDouble(const hcx::ConstantSP& v, int n, T null, Read&& read) {
    py::array array = newArray(pyObjs().np_dtype_float64, n);
    double* out = static_cast<double*>(array.mutable_data());
    _for_Each_Chunk<T>(v, read, [&](const T* chunk, int first, int count) {
        double* dst = out + first;
        for (int i = 0; i < count; ++i) {
            dst[i] = chunk[i] == null ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(chunk[i]);
        }
        return true;
    });
    return array;
}

template <class T>
void replaceNullWithNaN(T* data, int n, T null) {
    const T nan = std::numeric_limits<T>::quiet_NaN();
    for (int i = 0; i < n; ++i) data[i] = data[i] == null ? nan : data[i];
}

py::array temporalArray(const hcx::ConstantSP& v, int n, const py::object& dtype) {
    py::array array = newArray(dtype, n);
    readLongs(v, n, static_cast<long long*>(array.mutable_data()));
    return array;
}

py::array boolArray(const hcx::ConstantSP& v, int n, bool widened) {
    if (!widened) {
        py::array array = newArray(pyObjs().np_dtype_bool, n);
        readChars(v, n, static_cast<char*>(array.mutable_data()), true);
        return array;
    }
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = objectSlots(array);
    _for_Each_Chunk<char>(v, [&](int s, int c, char* b) { return v->getBoolConst(s, c, b); },
                          [&](const char* chunk, int first, int count) {
                              for (int i = 0; i < count; ++i) {
                                  PyObject* value = chunk[i] == hcx::NULL_BOOL ? Py_None : (chunk[i] ? Py_True : Py_False);
                                  Py_INCREF(value);
                                  PyObject* old = slots[first + i];
                                  slots[first + i] = value;
                                  Py_XDECREF(old);
                              }
                              return true;
                          });
    return array;
}

// Equal texts share one str object, decoded once: columns of texts mostly repeat a few values.
// Texts of up to 22 bytes are looked up by their three stored words (no copy, no hashing byte by
// byte), longer ones by their bytes. Past a few thousand rows that are nearly all distinct, it
// stops looking (nothing to share).
class SharedTexts {
public:
    // Stores a new reference to each text's str in out[0, count), slots of a new object array,
    // which NumPy leaves null. Only written, never read first: a read would map each fresh page
    // once more before the write.
    template <class Text>
    void fill(Text&& textAt, int count, PyObject** out) {
        for (int i = 0; i < count; ++i) out[i] = get(textAt(i));
        seen_ += static_cast<std::size_t>(count);
        if (seen_ >= 4096 && owned_.size() * 4 > seen_ * 3) sharing_ = false;
    }

private:
    struct ShortSlot {
        hcx::ShortText key;         // matches no text while the slot is free
        PyObject* value = nullptr;  // borrowed from owned_
    };
    struct LongEntry {
        std::size_t hash;
        std::string_view text;  // into longKeys_
        PyObject* value;        // borrowed from owned_
    };

    PyObject* get(const hcx::HalcyraString& text) {
        const hcx::ShortText key(text);
        if (!key.fits || !sharing_) return byBytes(text);
        for (std::size_t at = key.hash() & mask_;; at = (at + 1) & mask_) {
            const ShortSlot& slot = shorts_[at];
            if (slot.key == key) return newReference(slot.value);
            if (slot.value == nullptr) return addShort(at, key, text);
        }
    }

    static PyObject* newReference(PyObject* value) {
        Py_INCREF(value);
        return value;
    }
    static PyObject* decode(std::string_view text) {
        return _decode_UTF8_String(text.data(), text.size()).release().ptr();
    }
    // Keeps a reference for the table's lifetime and hands out another.
    PyObject* own(PyObject* value) {
        owned_.push_back(py::reinterpret_steal<py::object>(value));
        return newReference(value);
    }

    [[gnu::noinline]] PyObject* addShort(std::size_t at, const hcx::ShortText& key, const hcx::HalcyraString& text) {
        PyObject* value = decode(text.view());
        shorts_[at].key = key;
        shorts_[at].value = value;
        value = own(value);
        if (++shortCount_ * 2 > shorts_.size()) growShorts();
        return value;
    }

    void growShorts() {
        std::vector<ShortSlot> old(shorts_.size() * 2);
        old.swap(shorts_);
        mask_ = shorts_.size() - 1;
        for (const ShortSlot& slot : old) {
            if (slot.value == nullptr) continue;
            std::size_t at = slot.key.hash() & mask_;
            while (shorts_[at].value != nullptr) at = (at + 1) & mask_;
            shorts_[at] = slot;
        }
    }

    // Long texts, and every text once sharing stopped.
    [[gnu::noinline]] PyObject* byBytes(const hcx::HalcyraString& text) {
        if (!sharing_) return decode(text.view());
        const std::string_view view = text.view();
        const std::size_t hash = std::hash<std::string_view>()(view);
        std::size_t mask = longSlots_.size() - 1;
        std::size_t at = hash & mask;
        for (; longSlots_[at] >= 0; at = (at + 1) & mask) {
            const LongEntry& e = longEntries_[static_cast<std::size_t>(longSlots_[at])];
            if (e.hash == hash && e.text == view) return newReference(e.value);
        }
        PyObject* value = decode(view);
        longKeys_.emplace_back(view);
        longEntries_.push_back(LongEntry{hash, std::string_view(longKeys_.back()), value});
        longSlots_[at] = static_cast<int>(longEntries_.size() - 1);
        if (longEntries_.size() * 2 > longSlots_.size()) {
            longSlots_.assign(longSlots_.size() * 2, -1);
            mask = longSlots_.size() - 1;
            for (std::size_t i = 0; i < longEntries_.size(); ++i) {
                std::size_t slot = longEntries_[i].hash & mask;
                while (longSlots_[slot] >= 0) slot = (slot + 1) & mask;
                longSlots_[slot] = static_cast<int>(i);
            }
        }
        return own(value);
    }

    bool sharing_ = true;
    std::size_t seen_ = 0;
    std::vector<py::object> owned_;  // every distinct text's str
    std::vector<ShortSlot> shorts_ = std::vector<ShortSlot>(256);
    std::size_t shortCount_ = 0;
    std::size_t mask_ = 255;
    std::deque<std::string> longKeys_;  // owned copies: a chunk's texts may live only as long as the chunk
    std::vector<LongEntry> longEntries_;
    std::vector<int> longSlots_ = std::vector<int>(64, -1);
};

// STRING and BLOB: the stored texts, whatever bytes they hold (zero bytes included).
py::array textArray(const hcx::ConstantSP& v, int n, bool asBytes) {
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = objectSlots(array);
    auto readPointers = [&](int s, int c, hcx::HalcyraString** b) {
        return const_cast<hcx::HalcyraString* const*>(v->getStringConst(s, c, b));
    };
    if (asBytes) {
        _for_Each_Chunk<hcx::HalcyraString*>(v, readPointers, [&](hcx::HalcyraString* const* chunk, int first, int count) {
            for (int i = 0; i < count; ++i) setSlot(slots, first + i, py::bytes(chunk[i]->data(), chunk[i]->size()));
            return true;
        });
        return array;
    }
    SharedTexts shared;
    // A plain string vector is read in place; any other through its chunked read.
    if (const auto* plain = dynamic_cast<const hcx::StringVector*>(v.get())) {
        const hcx::HalcyraString* texts = plain->texts();
        for (int first = 0; first < n; first += TO_NUMPY_CHUNK) {
            const hcx::HalcyraString* block = texts + first;
            shared.fill([block](int i) -> const hcx::HalcyraString& { return block[i]; },
                        std::min(n - first, TO_NUMPY_CHUNK), slots + first);
        }
        return array;
    }
    _for_Each_Chunk<hcx::HalcyraString*>(v, readPointers, [&](hcx::HalcyraString* const* chunk, int first, int count) {
        shared.fill([chunk](int i) -> const hcx::HalcyraString& { return *chunk[i]; }, count, slots + first);
        return true;
    });
    return array;
}

// Each distinct symbol is decoded once; equal symbols share one str object.
py::array symbolArray(const hcx::ConstantSP& v, int n) {
    hcx::SymbolBaseSP base = static_cast<const hcx::Vector*>(v.get())->getSymbolBase();
    if (!base) _throw_Data_Error("Cannot convert SYMBOL to numpy ndarray: the vector has no symbol base.");
    const int words = base->size();
    std::vector<py::object> table;
    table.reserve(static_cast<size_t>(words));
    for (int k = 0; k < words; ++k) {
        const hcx::HalcyraString& text = base->getString(k);
        table.push_back(_decode_UTF8_String(text.data(), text.size()));
    }
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = objectSlots(array);
    _for_Each_Chunk<int>(v, [&](int s, int c, int* b) { return v->getIntConst(s, c, b); },
                         [&](const int* chunk, int first, int count) {
                             for (int i = 0; i < count; ++i) {
                                 const int code = chunk[i];
                                 // A code the pool does not hold (never made by the engine) reads as null.
                                 py::object value = (code == hcx::NULL_INT || code < 0 || code >= words)
                                                        ? py::object(py::none())
                                                        : table[static_cast<size_t>(code)];
                                 setSlot(slots, first + i, std::move(value));
                             }
                             return true;
                         });
    return array;
}

// UUID, IPADDR, INT128: the engine's text of each 16-byte value; all-zero bytes, the null, give
// '' as to_list() does and as a null STRING does, never a real-looking address or nil UUID.
template <class Format>
py::array binaryArray(const hcx::ConstantSP& v, int n, Format&& format) {
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = objectSlots(array);
    struct Unit {
        unsigned char bytes[16];
    };
    _for_Each_Chunk<Unit>(
        v,
        [&](int s, int c, Unit* b) {
            return reinterpret_cast<const Unit*>(v->getBinaryConst(s, c, 16, reinterpret_cast<unsigned char*>(b)));
        },
        [&](const Unit* chunk, int first, int count) {
            for (int i = 0; i < count; ++i) {
                const unsigned char* b = chunk[i].bytes;
                const std::string text = std::all_of(b, b + 16, [](unsigned char x) { return x == 0; }) ? std::string() : format(b);
                setSlot(slots, first + i, _decode_UTF8_String(text.data(), text.size()));
            }
            return true;
        });
    return array;
}

template <class T, class Read>
py::array decimalArray(const hcx::ConstantSP& v, int n, int scale, T null, Read&& read) {
    py::array array = newArray(pyObjs().np_dtype_object, n);
    PyObject** slots = objectSlots(array);
    _for_Each_Chunk<T>(v, read, [&](const T* chunk, int first, int count) {
        for (int i = 0; i < count; ++i) {
            py::object value = chunk[i] == null ? py::object(py::none()) : makePythonDecimal(chunk[i], scale);
            setSlot(slots, first + i, std::move(value));
        }
        return true;
    });
    return array;
}

[[noreturn]] void refuse(int type) { _throw_Data_Error("Cannot convert " + getHelperTypeString(type) + " to numpy ndarray."); }

}  // namespace

bool _vector_Has_Null(const hcx::ConstantSP& vector) {
    if (!vector->containsNull()) return false;
    const auto* plain = dynamic_cast<const hcx::Vector*>(vector.get());
    return plain == nullptr || plain->hasNull();
}

py::object Converter::toNumpy_Vector(const hcx::ConstantSP& obj, const ToPythonOption& option, bool widen) {
    const int n = static_cast<int>(obj->size());
    const int type = obj->getType();
    const int scale = obj->getExtraParamForType();
    PyObjs& objs = pyObjs();

    if (type >= ARRAY_TYPE_OFFSET) {
        // Rows of an array vector holding a null anywhere (an empty row or a null value) are all
        // widened alike.
        const auto* arrayVector = dynamic_cast<const hcx::FastArrayVector*>(obj.get());
        const bool widenRows = widen || _vector_Has_Null(obj) ||
                               (arrayVector != nullptr && _vector_Has_Null(arrayVector->getValueVector()));
        py::array array = newArray(objs.np_dtype_object, n);
        PyObject** slots = objectSlots(array);
        for (int i = 0; i < n; ++i) setSlot(slots, i, toNumpy_Vector(obj->get(i), option, widenRows));
        return array;
    }

    auto hasNull = [&] { return _vector_Has_Null(obj); };
    switch (type) {
        case hcx::DT_VOID:
            return noneArray(n);
        case hcx::DT_BOOL:
            return boolArray(obj, n, widen || hasNull());
        case hcx::DT_CHAR:
            if (widen || hasNull()) {
                return widenedToDouble<char>(obj, n, hcx::NULL_CHAR,
                                             [&](int s, int c, char* b) { return obj->getCharConst(s, c, b); });
            } else {
                py::array array = newArray(objs.np_dtype_int8, n);
                readChars(obj, n, static_cast<char*>(array.mutable_data()), false);
                return array;
            }
        case hcx::DT_SHORT:
            if (widen || hasNull()) {
                return widenedToDouble<short>(obj, n, hcx::NULL_SHORT,
                                              [&](int s, int c, short* b) { return obj->getShortConst(s, c, b); });
            } else {
                py::array array = newArray(objs.np_dtype_int16, n);
                readShorts(obj, n, static_cast<short*>(array.mutable_data()));
                return array;
            }
        case hcx::DT_INT:
            if (widen || hasNull()) {
                return widenedToDouble<int>(obj, n, hcx::NULL_INT,
                                            [&](int s, int c, int* b) { return obj->getIntConst(s, c, b); });
            } else {
                py::array array = newArray(objs.np_dtype_int32, n);
                readInts(obj, n, static_cast<int*>(array.mutable_data()));
                return array;
            }
        case hcx::DT_LONG:
            if (widen || hasNull()) {
                return widenedToDouble<long long>(obj, n, hcx::NULL_LONG,
                                                  [&](int s, int c, long long* b) { return obj->getLongConst(s, c, b); });
            } else {
                py::array array = newArray(objs.np_dtype_int64, n);
                readLongs(obj, n, static_cast<long long*>(array.mutable_data()));
                return array;
            }
        case hcx::DT_DATE:
            return temporalArray(obj, n, objs.np_dtype_datetime64_D);
        case hcx::DT_MONTH: {
            py::array array = temporalArray(obj, n, objs.np_dtype_datetime64_M);
            long long* data = static_cast<long long*>(array.mutable_data());
            for (int i = 0; i < n; ++i) data[i] = data[i] == hcx::NULL_LONG ? data[i] : data[i] - MONTHS_BEFORE_EPOCH;
            return array;
        }
        case hcx::DT_TIME:
        case hcx::DT_TIMESTAMP:
            return temporalArray(obj, n, objs.np_dtype_datetime64_ms);
        case hcx::DT_MINUTE:
            return temporalArray(obj, n, objs.np_dtype_datetime64_m);
        case hcx::DT_SECOND:
        case hcx::DT_DATETIME:
            return temporalArray(obj, n, objs.np_dtype_datetime64_s);
        case hcx::DT_DATEHOUR:
            return temporalArray(obj, n, objs.np_dtype_datetime64_h);
        case hcx::DT_NANOTIME:
        case hcx::DT_NANOTIMESTAMP:
            return temporalArray(obj, n, objs.np_dtype_datetime64_ns);
        case hcx::DT_FLOAT: {
            py::array array = newArray(objs.np_dtype_float32, n);
            float* data = static_cast<float*>(array.mutable_data());
            readFloats(obj, n, data);
            if (hasNull()) replaceNullWithNaN(data, n, hcx::NULL_FLOAT);
            return array;
        }
        case hcx::DT_DOUBLE: {
            py::array array = newArray(objs.np_dtype_float64, n);
            double* data = static_cast<double*>(array.mutable_data());
            readDoubles(obj, n, data);
            if (hasNull()) replaceNullWithNaN(data, n, hcx::NULL_DOUBLE);
            return array;
        }
        case hcx::DT_SYMBOL:
            return symbolArray(obj, n);
        case hcx::DT_STRING:
            return textArray(obj, n, false);
        case hcx::DT_BLOB:
            return textArray(obj, n, true);
        case hcx::DT_UUID:
            return binaryArray(obj, n, [](const unsigned char* b) { return hcx::Guid::toGuid(b); });
        case hcx::DT_IPADDR:
            return binaryArray(obj, n, [](const unsigned char* b) { return hcx::IPAddr::toString(b); });
        case hcx::DT_INT128:
            return binaryArray(obj, n, [](const unsigned char* b) { return hcx::Util::toHex(b, 16); });
        case hcx::DT_DECIMAL32:
            return decimalArray<int>(obj, n, scale, hcx::NULL_DECIMAL32,
                                     [&](int s, int c, int* b) { return obj->getDecimal32Const(s, c, scale, b); });
        case hcx::DT_DECIMAL64:
            return decimalArray<long long>(obj, n, scale, hcx::NULL_DECIMAL64, [&](int s, int c, long long* b) {
                return obj->getDecimal64Const(s, c, scale, b);
            });
        case hcx::DT_DECIMAL128:
            return decimalArray<__int128>(obj, n, scale, hcx::NULL_DECIMAL128, [&](int s, int c, __int128* b) {
                return obj->getDecimal128Const(s, c, scale, b);
            });
        case hcx::DT_ANY: {
            py::array array = newArray(objs.np_dtype_object, n);
            PyObject** slots = objectSlots(array);
            for (int i = 0; i < n; ++i) setSlot(slots, i, CorvaneConstant::wrap(obj->get(i)));
            return array;
        }
        default:
            refuse(type);
    }
}

}  // namespace converter
