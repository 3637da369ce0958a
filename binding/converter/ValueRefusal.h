// A value refused where it stands: "The value 40000 (column "qty", row 3) is outside the range of
// SHORT; INT holds it." Scalar converters raise it without a place; the element loops catch it to
// add the column and row.
#pragma once

#include <string>
#include <string_view>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"

namespace converter {

class ValueRefusal : public pybind_halcyra::BindDataException {
public:
    // `reason` follows the value and its place (" is outside the range of SHORT"); `holder` names
    // the type that holds the value, or is empty when `noHolder` says what holds nothing; with
    // both empty the reason ends the text.
    ValueRefusal(std::string value, std::string reason, std::string holder, std::string noHolder,
                 const std::string& where = "");
    // The same refusal worded its own way where it stands alone (a scalar's established text).
    struct Alone {
        std::string text;
    };
    ValueRefusal(const Alone& alone, std::string value, std::string reason, std::string holder, std::string noHolder);
    [[noreturn]] void rethrowAt(int position, const VectorInfo& info) const;

private:
    std::string value_;
    std::string reason_;
    std::string holder_;
    std::string noHolder_;
};

// A number the given type cannot hold (past its range, or a fraction given an integral type).
ValueRefusal outsideRange(const std::string& value, int type, const std::string& holder, const std::string& where = "");
// A finite float that would land on FLOAT's or DOUBLE's null marker (its least value): a value on
// every form, whose missing marker is NaN or None, so it is refused rather than made null. DOUBLE
// holds FLOAT's; no type holds DOUBLE's.
ValueRefusal floatNullMarker(const std::string& value, int type, const std::string& where = "");
// A text given UUID, IPADDR or INT128 that reads as all-zero bytes ("0.0.0.0", "::", the nil
// UUID): a valid value, yet all-zero bytes are these types' null marker, so it is refused rather
// than made missing. STRING holds it.
ValueRefusal textNullMarker(const std::string& text, int type, const std::string& where = "");
// A text given UUID, IPADDR or INT128 that is none of its values: "The value 1.2.3.256 (at index 1)
// must be of IPADDR type."
ValueRefusal unreadText(const std::string& text, int type, const std::string& where = "");
// The refusal `e` of an engine scalar `element` (its text beginning "The value <element>"), rethrown
// with the element's place; returns for any other error or element, left to the caller's own words.
void placeEngineRefusal(const std::exception& e, py::handle element, int position, const VectorInfo& info);
// A refused value as its refusal names it: a long one by its ends, a NUL as \x00, an empty text as "".
std::string valueShown(const std::string& value);
// The smallest integral type wider than `refused` that holds the whole number v; "" when none does.
std::string integralTypeHolding(long double v, int refused);
// A count given a time-of-day type (SECOND, MINUTE, TIME, NANOTIME) that is no time of day.
ValueRefusal timeOfDayRefusal(const std::string& value, int type, const std::string& where = "");
// A str or bytes given STRING or SYMBOL that is no UTF-8 text (invalid bytes, a lone surrogate):
// kept, it would be read back with its bytes dropped. `value` is the element's repr.
ValueRefusal notUtf8Text(const std::string& value, int type, const std::string& where = "");
// The UTF-8 bytes of a str, or its refusal (clearing the pending encode error) given `type`.
std::string_view utf8OrRefuse(py::handle str, int type);
// Refuses bytes given STRING or SYMBOL that are no UTF-8 text; other types take any bytes.
void refuseNonUtf8Bytes(py::handle element, std::string_view bytes, int type);
ValueRefusal notWhole(const std::string& value, int type, const std::string& where = "");

}  // namespace converter
