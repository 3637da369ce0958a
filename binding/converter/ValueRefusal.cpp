/*
 * Words the refusal of a value a type cannot take and carries it as an exception that can be given
 * its place later. A ValueRefusal keeps the parts of its sentence, so a converter can throw it
 * without a place and an element loop can have rethrowAt compose it again with one. The small
 * factories choose the reason and the holding type and return the refusal for the caller to throw,
 * while the UTF-8 checks throw it themselves. Engine errors come as finished text, so
 * placeEngineRefusal splices the place into that instead.
 */
#include "converter/ValueRefusal.h"

#include "converter/TypeModelSupport.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"

namespace converter {

namespace {

// A value of any length (a Decimal of 100,000 digits) is named by its ends.
std::string message(const std::string& value, const std::string& reason, const std::string& holder,
                    const std::string& noHolder, const std::string& where) {
    const std::string named = valueShown(value);
    // Nothing is put between the parts, so `where` and `reason` must each bring their own leading
    // space.
    if (holder.empty() && noHolder.empty()) return "The value " + named + where + reason + ".";
    return "The value " + named + where + reason + (holder.empty() ? "; " + noHolder + "." : "; " + holder + " holds it.");
}

}  // namespace

// Error translators hand the message to Python as a C string, which a raw NUL would cut short.
std::string valueShown(const std::string& value) {
    // An empty text is shown as one, not as a gap in the sentence.
    return value.empty() ? "\"\"" : hcx::Util::nulShown(hcx::Util::namedByEnds(value));
}

// The base is initialised before the members, so the message is composed before the strings are
// moved from.
ValueRefusal::ValueRefusal(std::string value, std::string reason, std::string holder, std::string noHolder,
                           const std::string& where)
    : pybind_halcyra::BindDataException(message(value, reason, holder, noHolder, where)),
      value_(std::move(value)),
      reason_(std::move(reason)),
      holder_(std::move(holder)),
      noHolder_(std::move(noHolder)) {}

// what() is the fixed text alone. The note is built from the members because the parameters have
// been moved from by then.
ValueRefusal::ValueRefusal(const Alone& alone, std::string value, std::string reason, std::string holder,
                           std::string noHolder)
    : pybind_halcyra::BindDataException(alone.text),
      value_(std::move(value)),
      reason_(std::move(reason)),
      holder_(std::move(holder)),
      noHolder_(std::move(noHolder)) {
    // The established text names neither the value nor a type that holds it: the note does.
    setNote(message(value_, reason_, holder_, noHolder_, ""));
}

// Goes through the first constructor, so a refusal made with Alone loses its fixed text and note
// here and gets the full sentence with the place in it.
void ValueRefusal::rethrowAt(int position, const VectorInfo& info) const {
    throw ValueRefusal(value_, reason_, holder_, noHolder_, elementPlace(position, info));
}

void placeEngineRefusal(const std::exception& e, py::handle element, int position, const VectorInfo& info) {
    hcx::ConstantSP constant;
    // A ValueRefusal is left out because rethrowAt places it from its parts. `constant` is read
    // only once _try_Get_Constant has succeeded.
    if (dynamic_cast<const pybind_halcyra::BindDataException*>(&e) == nullptr || dynamic_cast<const ValueRefusal*>(&e) != nullptr ||
        !_try_Get_Constant(element, constant) || !constant->isScalar())
        return;
    // A null is refused by its kind ("Can't cast DATE to SECOND."): placed after its type's name.
    if (constant->isNull()) {
        const std::string kind = "Can't cast " + hcx::Util::getDataTypeString(constant->getType()), message = e.what();
        // The " to " check makes sure the whole type name matched: "Can't cast DATE" also begins
        // "Can't cast DATETIME to SECOND.". A match becomes, for example, "Can't cast DATE (at
        // index 1) to SECOND.".
        if (message.compare(0, kind.size(), kind) != 0 || message.compare(kind.size(), 4, " to ") != 0) return;
        throw pybind_halcyra::BindDataException(kind + elementPlace(position, info) + message.substr(kind.size()));
    }
    const std::string message = e.what(), head = "The value " + constant->getString();
    // A " (" right after the value is taken as a place already given, so a second one is not
    // added.
    if (message.compare(0, head.size(), head) != 0 || message.compare(head.size(), 2, " (") == 0) return;
    throw pybind_halcyra::BindDataException(head + elementPlace(position, info) + message.substr(head.size()));
}

std::string integralTypeHolding(long double v, int refused) {
    struct Candidate {
        int type;
        long double least;  // the null marker: not a value
        long double greatest;
    };
    // Kept from narrowest to widest: the first fit is then the smallest, and an index serves as
    // the rank.
    static const Candidate candidates[] = {{CHAR, -128.0L, 127.0L},
                                           {SHORT, -32768.0L, 32767.0L},
                                           {INT, -2147483648.0L, 2147483647.0L},
                                           {LONG, -9223372036854775808.0L, 9223372036854775807.0L}};
    int refusedRank = -1;  // BOOL, temporal and other types: any integral type may be named
    for (int k = 0; k < 4; ++k)
        if (candidates[k].type == refused) refusedRank = k;
    // Starting past the refused type, 40000 refused by SHORT gives INT. With BOOL refused the
    // search starts at CHAR, whose least value is excluded, so -128 gives SHORT. With LONG refused
    // nothing is left to try.
    for (int k = refusedRank + 1; k < 4; ++k)
        if (v > candidates[k].least && v <= candidates[k].greatest) return getHelperTypeString(candidates[k].type);
    return "";
}

// The last phrase is always passed, but message() uses it only when `holder` is empty.
ValueRefusal outsideRange(const std::string& value, int type, const std::string& holder, const std::string& where) {
    return ValueRefusal(value, " is outside the range of " + getHelperTypeString(type), holder,
                        "no engine number type holds it exactly", where);
}

ValueRefusal floatNullMarker(const std::string& value, int type, const std::string& where) {
    return outsideRange(value, type, type == FLOAT ? "DOUBLE" : "", where);
}

ValueRefusal textNullMarker(const std::string& text, int type, const std::string& where) {
    return outsideRange(text, type, "STRING", where);
}

ValueRefusal unreadText(const std::string& text, int type, const std::string& where) {
    return ValueRefusal(text, " must be of " + getHelperTypeString(type) + " type", "", "", where);
}

ValueRefusal timeOfDayRefusal(const std::string& value, int type, const std::string& where) {
    // Each limit is the day's count of units less one, as 24 * 60 - 1 = 1439 for MINUTE. Any type
    // not tested for gets the nanosecond limit, so pass only time-of-day types.
    const char* last = type == SECOND ? "86399" : type == MINUTE ? "1439" : type == TIME ? "86399999" : "86399999999999";
    return ValueRefusal(value, " is outside the range of " + getHelperTypeString(type), "",
                        std::string("it holds a time of day, 0 to ") + last, where);
}

ValueRefusal notUtf8Text(const std::string& value, int type, const std::string& where) {
    return ValueRefusal(value, " is not UTF-8 text", "", getHelperTypeString(type) + " holds UTF-8 text only", where);
}

namespace {

// The repr of the str or bytes value itself, the same for a NumPy str_ or bytes_ element.
std::string reprOf(py::handle obj) {
    PyObject* r = PyUnicode_Check(obj.ptr())  ? PyUnicode_Type.tp_repr(obj.ptr())
                  : PyBytes_Check(obj.ptr()) ? PyBytes_Type.tp_repr(obj.ptr())
                                             : PyObject_Repr(obj.ptr());
    if (!r) {
        // The failed repr leaves a Python error pending, which must not outlive this fallback
        // text.
        PyErr_Clear();
        return "<unprintable object>";
    }
    // `held` owns the new reference, and `text` points into that object, so the bytes are copied
    // out before it is released.
    py::object held = py::reinterpret_steal<py::object>(r);
    // A repr escapes lone surrogates as \udcff, so it always encodes.
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(r, &n);
    if (!text) {
        PyErr_Clear();
        return "<unprintable object>";
    }
    return std::string(text, static_cast<size_t>(n));
}

}  // namespace

// The view borrows the buffer cached in the str, so it is valid only while the caller keeps that
// str alive.
std::string_view utf8OrRefuse(py::handle str, int type) {
    Py_ssize_t n = 0;
    const char* text = PyUnicode_AsUTF8AndSize(str.ptr(), &n);
    if (!text) {
        // Cleared before reprOf, which calls into Python again and should not run with an error
        // pending.
        PyErr_Clear();
        throw notUtf8Text(reprOf(str), type == SYMBOL ? SYMBOL : STRING);
    }
    return std::string_view(text, static_cast<size_t>(n));
}

void refuseNonUtf8Bytes(py::handle element, std::string_view bytes, int type) {
    if (type != STRING && type != SYMBOL) return;
    // Decoded only as a test, and the result is dropped. Strict mode makes invalid bytes fail
    // instead of being replaced; empty bytes pass.
    PyObject* decoded = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
    if (decoded) {
        Py_DECREF(decoded);
        return;
    }
    PyErr_Clear();
    throw notUtf8Text(reprOf(element), type);
}

// Always names DOUBLE as the holder: 2.5 given INT reads "The value 2.5 is not a whole number, as
// INT needs; DOUBLE holds it."
ValueRefusal notWhole(const std::string& value, int type, const std::string& where) {
    return ValueRefusal(value, " is not a whole number, as " + getHelperTypeString(type) + " needs", "DOUBLE", "", where);
}

}  // namespace converter
