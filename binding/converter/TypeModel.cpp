// The converter's type model: parsing a user's type argument into a type pair, naming types,
// merging inferred element types, and the small operations every converter shares (taking the
// constant out of a wrapper, casting, form checks, array-like tests, the shared errors).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "converter/ValueRefusal.h"
#include "errors/BindExceptions.h"
#include "hcx/DecimalScaling.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/Enumerations.h"

namespace converter {

// Array codes are reduced to their element type first, so an array of decimals counts as DENARY
// just as a single decimal does. The scale and merge logic below depends on that.
int elementCategory(int type) { return hcx::Util::getCategory(elementTypeOf(type)); }

// The -1 for other types is a signal, not a bound: checkDecimalScale reads any negative result as
// "no decimal, nothing to check".
int maxDecimalScale(int type) {
    switch (elementTypeOf(type)) {
        case DECIMAL32: return hcx::decimal_scaling::maxScale<int>();
        case DECIMAL64: return hcx::decimal_scaling::maxScale<long long>();
        case DECIMAL128: return hcx::decimal_scaling::maxScale<__int128>();
        default: return -1;
    }
}

void checkDecimalScale(int type, int scale) {
    // The marker has to pass before the range test below, because it stands for "no scale given"
    // and is not a scale to be measured against 0..max.
    if (scale == NO_SCALE) return;
    const int max = maxDecimalScale(type);
    if (max < 0) return;
    // Both ends are inclusive: a scale equal to max is accepted and max + 1 is refused.
    if (scale < 0 || scale > max)
        _throw_Data_Error("Scale out of bounds for " + getHelperTypeString(elementTypeOf(type)) +
                          ": the scale must be between 0 and " + std::to_string(max) + ", but got " +
                          std::to_string(scale) + ".");
}

// ---- errors ----

void _throw_Data_Error(const std::string& message) { throw pybind_halcyra::BindDataException(message); }

// The reason is appended straight after the prefix, which already ends in a space, so callers pass
// the rest of the sentence. It ends in _throw_Data_Error and does not return.
void _throw_Creation_Error(const CreateKind& kind, const std::string& reason) {
    const char* prefix;
    switch (kind) {
        case CK_VECTOR: prefix = "Cannot create a Vector "; break;
        case CK_ANYVECTOR: prefix = "Cannot create an AnyVector "; break;
        case CK_ARRAYVECTOR: prefix = "Cannot create an ArrayVector "; break;
        case CK_SET: prefix = "Cannot create a Set "; break;
        default: prefix = "Cannot create a Dictionary key "; break;
    }
    _throw_Data_Error(prefix + reason);
}

namespace {
// Holds a pointer to the caller's VectorInfo, not a copy, so that object must outlive the
// OuterPlace that registered it. A null info means no outer element is being converted.
struct Place {
    int position = 0;
    const VectorInfo* info = nullptr;
};
// One slot per thread, so conversions running on different threads do not name each other's rows
// or keys in messages.
thread_local Place outerPlace;
}  // namespace

// The first guard on the thread takes the slot; guards built while it is taken leave it alone.
// With a dictionary value holding a list of lists, errors deep inside are therefore still reported
// under the dictionary's key.
OuterPlace::OuterPlace(int position, const VectorInfo& info) : holds_(outerPlace.info == nullptr) {
    if (holds_) outerPlace = Place{position, &info};
}

OuterPlace::~OuterPlace() {
    // A guard that did not take the slot must not clear it, or the outer element's place would be
    // lost as soon as its first nested element was finished.
    if (holds_) outerPlace = Place{};
}

namespace {
std::string placeWithin(int position, const VectorInfo& info) {
    if (info.kind == VectorInfo::DICTIONARY_KEYS) return " (a key)";
    if (info.kind == VectorInfo::SET_ELEMENTS) return " (an element of the set)";
    // The key is looked up only when keys is a real list and position lies below its size, since
    // PyList_GET_ITEM checks neither. Otherwise the text falls through to the plain index form at
    // the end.
    if (info.kind == VectorInfo::DICTIONARY_VALUES && info.keys != nullptr && PyList_Check(info.keys) &&
        position < PyList_GET_SIZE(info.keys)) {
        // PyList_GET_ITEM gives a borrowed reference, which the list keeps alive while repr runs.
        // Using repr rather than str keeps the quotes, so the key '1' and the key 1 read
        // differently.
        const std::string key = pyStr(py::repr(py::handle(PyList_GET_ITEM(info.keys, position))));
        return " (key " + hcx::Util::nulShown(hcx::Util::namedByEnds(key)) + ")";
    }
    // Turns a position in flattened values into its row: rowEnds holds ascending, exclusive
    // running ends. With ends {2, 5}, position 1 gives row 0, while position 2 is past the first
    // end and gives row 1. Empty rows repeat an end and are skipped over.
    if (info.rowEnds != nullptr)
        position = static_cast<int>(std::upper_bound(info.rowEnds, info.rowEnds + info.rowCount, position) - info.rowEnds);
    if (info.kind == VectorInfo::TABLE_COLUMN) return " (column \"" + info.name + "\", row " + std::to_string(position) + ")";
    // With the flag set, the line's own index is the column and the position within the line is
    // the row.
    if (info.kind == VectorInfo::MATRIX_LINE && info.flag)
        return " (column " + std::to_string(info.index) + ", row " + std::to_string(position) + ")";
    if (info.kind == VectorInfo::MATRIX_LINE)
        return " (column " + std::to_string(position) + ", col " + std::to_string(info.index) + ")";
    return " (at index " + std::to_string(position) + ")";
}
}  // namespace

std::string elementPlace(int position, const VectorInfo& info) {
    // A dictionary or a set within an element is named by that element too: its own key says less
    // (two inner dictionaries may share it).
    const bool inner = info.kind == VectorInfo::SEQUENCE || info.kind == VectorInfo::DICTIONARY_VALUES ||
                       info.kind == VectorInfo::DICTIONARY_KEYS || info.kind == VectorInfo::SET_ELEMENTS;
    // The outer place is used for list, dictionary and set contents without row ends; flattened
    // rows can work out their own row from position. The comparison with &info keeps the container
    // that registered the place reporting its own position.
    const bool nested = inner && info.rowEnds == nullptr && outerPlace.info != nullptr && outerPlace.info != &info;
    return nested ? placeWithin(outerPlace.position, *outerPlace.info) : placeWithin(position, info);
}

void _throw_Element_Type_Error(int position, const std::string& value, const std::string& type,
                               const VectorInfo& info) {
    std::string text = "The value " + valueShown(value) + elementPlace(position, info) + " must be of " +
                       type + " type.";
    // pyObjsReady is asked first so that the cached objects are not touched before they are set
    // up; in that case the numpy hint is added as well.
    if (!pyObjsReady() || !pyObjs().numpy_ge_1_20) text += " Also check if the object is of an unsupported numpy dtype.";
    _throw_Data_Error(text);
}

// ---- names and type arguments ----

std::string getHelperTypeString(int type) {
    // These two codes are given their names here, before the engine's own type naming is asked.
    if (type == EXTENSION) return "extension";
    if (type == UNKNOWN) return "unknown";
    return hcx::Util::getDataTypeString(type);
}

namespace {

// "DECIMAL<digits>(<digits>)" gives its two digit runs. Matched by hand: the standard library's
// regular expressions recurse once per character and overflow the stack on a long digit run.
bool matchDecimalName(const std::string& text, std::string& width, std::string& scale) {
    static const std::string prefix = "DECIMAL";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    size_t at = prefix.size();
    // Reads one run of digits from the shared cursor `at` and leaves the cursor on the first
    // character after it. An empty run returns false, so "DECIMAL(3)" and "DECIMAL64()" do not
    // match.
    auto digits = [&](std::string& out) {
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        out = text.substr(start, at - start);
        return at > start;
    };
    // The bounds test comes before text[at++], which both checks the parenthesis and steps over it
    // for the scale run.
    if (!digits(width) || at >= text.size() || text[at++] != '(') return false;
    // The closing parenthesis must be the last character. For "DECIMAL64(3)", 12 characters long,
    // the cursor stands at 11 after the scale, and 11 + 1 equals the size; any trailing text fails
    // the match.
    return digits(scale) && at + 1 == text.size() && text[at] == ')';
}

}  // namespace

// Strips array suffixes, then tries the decimal pattern, then the engine's name table, and puts
// the array levels back on the result. "decimal64(3)[][]" becomes the code of DECIMAL64 plus 128
// with scale 3. Upper-casing first makes names case-insensitive.
Type parseTypeString(const std::string& rawText) {
    std::string text = hcx::Util::upper(rawText);
    // Each trailing "[]" adds 64 to the element's code (32-bit addition); the levels are counted,
    // not recursed through, as a name may carry any number of them.
    uint32_t arrayLevels = 0;
    while (hcx::Util::endWith(text, "[]")) {
        text.resize(text.size() - 2);
        ++arrayLevels;
    }
    auto withLevels = [arrayLevels](const Type& element) {
        // The sum is done unsigned so that a huge number of levels wraps around instead of
        // overflowing a signed int, which would be undefined behaviour.
        const uint32_t code = static_cast<uint32_t>(element.first) + arrayLevels * static_cast<uint32_t>(ARRAY_TYPE_OFFSET);
        return Type(static_cast<HELPER_TYPE>(static_cast<int>(code)), element.second);
    };
    static const std::unordered_map<int, HELPER_TYPE> widthToType{{32, DECIMAL32}, {64, DECIMAL64}, {128, DECIMAL128}};
    std::string widthDigits, scaleDigits;
    if (matchDecimalName(text, widthDigits, scaleDigits)) {
        const int width = std::stoi(widthDigits);
        // The scale is passed on without a range check; toHelperType applies that through
        // checkedType.
        const int scale = std::stoi(scaleDigits);
        auto it = widthToType.find(width);
        if (it == widthToType.end())
            _throw_Data_Error("Invalid type string. Unsupported DECIMAL" + std::to_string(width) + ".");
        return withLevels(Type(it->second, scale));
    }
    return withLevels(makeType(hcx::Util::getDataType(text)));
}

// A non-negative value is a bare type code. A negative one is a packed decimal: sign bit set,
// scale in bits 16 to 30, type code in the low 16 bits. _cast_Constant builds the same layout, so
// the two must change together.
Type _helper_Type_Of_DataType(py::handle dataType) {
    auto& wrapper = dataType.cast<pybind_halcyra::CorvaneConstant&>();
    const int v = wrapper.getConstant()->getInt();
    // A decimal code with no packed scale gets scale 0 here rather than the no-scale marker.
    if (v >= 0) return makeType(v, elementCategory(v) == hcx::DENARY ? 0 : NO_SCALE);
    const int code = v & 0xFFFF;
    // The shift extends the sign, and the mask then drops it: 0x80030000 shifted right by 16 and
    // masked with 0x7FFF gives scale 3.
    const int scale = (v >> 16) & 0x7FFF;
    if (elementCategory(code) == hcx::DENARY) return makeType(code, scale);
    // A packed value whose code is no decimal has no meaning in this layout and is read as VOID.
    return makeType(VOID);
}

namespace {

// Accepts what Python's int() accepts, so a float is truncated: 3.7 gives 3. On failure the Python
// error is cleared and `out` is left untouched, which lets the caller raise its own message with
// no exception pending.
bool toInt32(py::handle obj, int& out) {
    PyObject* number = PyNumber_Long(obj.ptr());
    if (!number) {
        PyErr_Clear();
        return false;
    }
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(number, &overflow);
    Py_DECREF(number);
    // -1 is both a valid result and the error return, so it counts as a failure only with an error
    // set. The last two tests refuse values that fit 64 bits but not an int.
    if (overflow != 0 || (v == -1 && PyErr_Occurred()) || v < INT32_MIN || v > INT32_MAX) {
        PyErr_Clear();
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

Type checkedType(const Type& type) {
    checkDecimalScale(type.first, type.second);
    return type;
}

// The engine reads a name it does not know as VOID: a column or scalar of that "type" would hold
// nothing. "VOID" itself is a name.
Type namedType(const std::string& text) {
    const Type type = parseTypeString(text);
    // The remainder takes off the array levels, so "foo[]" is caught as well as "foo". The
    // suffixes are then stripped from the text itself to tell an unknown name from "void" or
    // "void[]".
    if (static_cast<int>(type.first) % ARRAY_TYPE_OFFSET == VOID) {
        std::string bare = hcx::Util::upper(text);
        while (hcx::Util::endWith(bare, "[]")) bare.resize(bare.size() - 2);
        if (bare != "VOID") _throw_Data_Error("Invalid type string. \"" + hcx::Util::nulShown(text) + "\" names no type.");
    }
    return type;
}

}  // namespace

// Accepts None, a DataType, a name, a list of a type and an optional scale, or anything
// convertible to an integer code. The integer conversion comes last because it is the most
// permissive: it would also parse a text of digits, which must be treated as a name instead.
Type Converter::toHelperType(py::handle typeArg) {
    if (typeArg.is_none()) return TYPE_UNKNOWN;
    if (py::isinstance<pybind_halcyra::CorvaneDataType>(typeArg)) return checkedType(_helper_Type_Of_DataType(typeArg));
    if (PyUnicode_Check(typeArg.ptr())) return checkedType(namedType(typeArg.cast<std::string>()));
    if (PyList_Check(typeArg.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(typeArg.ptr());
        if (n < 1 || n > 2) _throw_Data_Error("Conversion failed. Specify a valid type.");
        // A borrowed reference: the list owns the item for as long as it is read here.
        py::handle first = PyList_GET_ITEM(typeArg.ptr(), 0);
        Type result;
        if (py::isinstance<pybind_halcyra::CorvaneDataType>(first)) {
            result = _helper_Type_Of_DataType(first);
        } else if (PyUnicode_Check(first.ptr())) {
            result = namedType(first.cast<std::string>());
        } else {
            int code = 0;
            if (!toInt32(first, code))
                _throw_Data_Error("Conversion failed. Specify a valid type, the first element of the list must be of "
                                  "type int, str or DataType.");
            result = makeType(code);
        }
        // A second entry replaces whatever scale the first one carried: ["DECIMAL64(3)", 5] ends
        // with scale 5, and ["DECIMAL64(3)", None] with the no-scale marker.
        if (n == 2) {
            py::handle second = PyList_GET_ITEM(typeArg.ptr(), 1);
            if (second.is_none()) {
                result.second = NO_SCALE;
            } else if (PyLong_Check(second.ptr())) {
                result.second = second.cast<int>();
            } else {
                _throw_Data_Error("Conversion failed. Specify a valid type, the second element of the list must be of "
                                  "type int or None.");
            }
        }
        // The check runs after the override, so the scale that will really be used is the one
        // tested.
        return checkedType(result);
    }
    int code = 0;
    if (!toInt32(typeArg, code)) _throw_Data_Error("Conversion failed. Specify a valid type.");
    return makeType(code);
}

// ---- shared operations ----

hcx::ConstantSP Converter::getVoid() { return hcx::Expression::void_; }

// Returns false when no wrapper is found, so callers can go on to other conversions, but raises
// when a wrapper is found that holds no constant.
bool _try_Get_Constant(py::handle obj, hcx::ConstantSP& out) {
    // A chain of "__cv_constant__" attributes is followed a bounded number of steps, so an
    // attribute that leads back to an object already seen cannot recurse without end.
    constexpr int MAX_DEPTH = 16;
    // Owning a reference keeps each object of the chain alive while its attribute is read; the
    // assignment at the end of the loop then releases it.
    py::object current = py::reinterpret_borrow<py::object>(obj);
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        if (py::isinstance<pybind_halcyra::CorvaneConstant>(current)) {
            auto& wrapper = current.cast<pybind_halcyra::CorvaneConstant&>();
            if (!wrapper.holdsConstant()) {
                // Cleared before the throw, so a caller that catches the error does not go on with
                // a constant left from earlier.
                out = hcx::ConstantSP();
                _throw_Data_Error("unsupport to convert null object.");
            }
            out = wrapper.getConstant();
            return true;
        }
        const int has = PyObject_HasAttrString(current.ptr(), "__cv_constant__");
        if (has != 1) return false;
        current = current.attr("__cv_constant__");
    }
    return false;
}

Type typeOfConstant(const hcx::ConstantSP& obj) { return makeType(obj->getType(), obj->getExtraParamForType()); }

// Hands back the same constant, not a copy, when the type is UNKNOWN or when type and scale
// already match. Otherwise the engine casts, with its refusals turned into data errors.
hcx::ConstantSP _cast_Constant(const hcx::ConstantSP& obj, const Type& type) {
    if (type.first == UNKNOWN) return obj;
    if (static_cast<int>(obj->getType()) == static_cast<int>(type.first) && obj->getExtraParamForType() == type.second) return obj;
    const int code = static_cast<int>(type.first);
    int target = code;
    if (elementCategory(code) == hcx::DENARY) {
        checkDecimalScale(code, type.second);
        // The engine takes type and scale as one int. Scale 3 gives 0x80030000 with the type code
        // in the low 16 bits; the set top bit marks the value as packed, and a scale that was not
        // given goes in as 0.
        target = static_cast<int>(0x80000000u | (static_cast<unsigned>(scaleOrZero(type.second)) << 16) |
                                  (static_cast<unsigned>(code) & 0xFFFFu));
    }
    hcx::ConstantSP targetScalar(new hcx::Int(target));
    return refusalsAsDataError([&] { return hcx::OperatorImp::cast(obj, targetScalar); });
}

// `casted` is set but not reset, so the caller must initialise it to false. It is set before the
// cast runs and therefore stays true if the cast throws. The two early returns repeat those of the
// other overload so that an unchanged constant is not reported as cast.
hcx::ConstantSP _cast_Constant(const hcx::ConstantSP& obj, const Type& type, bool& casted) {
    if (type.first == UNKNOWN) return obj;
    if (static_cast<int>(obj->getType()) == static_cast<int>(type.first) && obj->getExtraParamForType() == type.second) return obj;
    casted = true;
    return _cast_Constant(obj, type);
}

void _check_Data_Form(const hcx::ConstantSP& obj, hcx::DATA_FORM form) {
    if (obj->getForm() != form)
        _throw_Data_Error("Cannot convert " + hcx::Util::getDataFormString(obj->getForm()) + " to " +
                          hcx::Util::getDataFormString(form) + ".");
}

// Judges engine wrappers by the form of their constant: vectors, pairs and matrices count, while
// other forms such as tables and dictionaries do not.
bool _is_Array_Like(py::handle obj) {
    const PyObjs& c = pyObjs();
    auto isInstance = [&](const py::object& type) {
        const int r = PyObject_IsInstance(obj.ptr(), type.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    };
    if (isInstance(c.np_ndarray) || isInstance(c.list_type) || isInstance(c.tuple_type) || isInstance(c.pd_Series) ||
        isInstance(c.pd_Index))
        return true;
    if (py::isinstance<pybind_halcyra::CorvaneConstant>(obj)) {
        auto& wrapper = obj.cast<pybind_halcyra::CorvaneConstant&>();
        // An empty wrapper is simply not array-like; the test must precede getForm, which needs a
        // constant to call.
        if (!wrapper.holdsConstant()) return false;
        const int form = wrapper.getConstant()->getForm();
        return form == hcx::DF_VECTOR || form == hcx::DF_PAIR || form == hcx::DF_MATRIX;
    }
    return false;
}

// False means the two types have no common type and `out` has fallen back to ANY. True with ANY is
// also possible, when one side is already ANY or both are VOID, so callers must look at the result
// and not just the type.
bool _merge_Type(const Type& a, const Type& b, Type& out) {
    const Type anyType{ANY, NO_SCALE};
    // VOID stands for elements that have no type yet, so the other side decides. This comes before
    // the ANY test, and VOID beside ANY still gives ANY.
    if (a.first == VOID) {
        out = b.first == VOID ? anyType : b;
        return true;
    }
    if (b.first == VOID) {
        out = a;
        return true;
    }
    if (a.first == ANY || b.first == ANY) {
        out = anyType;
        return true;
    }
    if (a.first == b.first) {
        // A missing scale counts as 0: no scale beside 0 gives 0 in either order, while no scale
        // beside 2 does not merge. Two different given scales, such as 2 and 3, also fall through
        // to ANY and false.
        if (a.second == NO_SCALE) {
            if (b.second == NO_SCALE || b.second == 0) {
                out = Type(a.first, b.second);
                return true;
            }
        } else if (a.second == scaleOrZero(b.second)) {
            out = a;
            return true;
        }
        out = anyType;
        return false;
    }
    // A text beside a symbol is a text: a symbol is a text the engine keeps once.
    if ((a.first == STRING && b.first == SYMBOL) || (a.first == SYMBOL && b.first == STRING)) {
        out = Type(STRING, NO_SCALE);
        return true;
    }
    const int ca = elementCategory(a.first), cb = elementCategory(b.first);
    auto numeric = [](int c) { return c == hcx::INTEGRAL || c == hcx::FLOATING; };
    // Moments of milliseconds beside moments of nanoseconds: each held exactly at nanoseconds.
    if ((a.first == TIMESTAMP && b.first == NANOTIMESTAMP) || (a.first == NANOTIMESTAMP && b.first == TIMESTAMP)) {
        out = Type(NANOTIMESTAMP, NO_SCALE);
        return true;
    }
    if (ca == cb && ca == hcx::LOGICAL) {
        out = Type(BOOL, NO_SCALE);
        return true;
    }
    if (numeric(ca) && numeric(cb)) {
        // The larger enumeration code wins, so the result depends on how HELPER_TYPE numbers the
        // numeric types; renumbering them would change what mixed columns become.
        out = Type(std::max(a.first, b.first), NO_SCALE);
        return true;
    }
    // Decimals reach this point too, since DENARY is not numeric here: a decimal beside an INT, or
    // a DECIMAL32 beside a DECIMAL64, does not merge.
    out = anyType;
    return false;
}

}  // namespace converter
