#include "converter/ValueRefusal.h"

#include "converter/TypeModelSupport.h"

namespace converter {

namespace {

std::string message(const std::string& value, const std::string& reason, const std::string& holder,
                    const std::string& noHolder, const std::string& where) {
    return "The value " + value + where + reason + (holder.empty() ? "; " + noHolder + "." : "; " + holder + " holds it.");
}

}  // namespace

ValueRefusal::ValueRefusal(std::string value, std::string reason, std::string holder, std::string noHolder,
                           const std::string& where)
    : pybind_halcyra::BindDataException(message(value, reason, holder, noHolder, where)),
      value_(std::move(value)),
      reason_(std::move(reason)),
      holder_(std::move(holder)),
      noHolder_(std::move(noHolder)) {}

ValueRefusal::ValueRefusal(const Alone& alone, std::string value, std::string reason, std::string holder,
                           std::string noHolder)
    : pybind_halcyra::BindDataException(alone.text),
      value_(std::move(value)),
      reason_(std::move(reason)),
      holder_(std::move(holder)),
      noHolder_(std::move(noHolder)) {}

void ValueRefusal::rethrowAt(int position, const VectorInfo& info) const {
    throw ValueRefusal(value_, reason_, holder_, noHolder_, elementPlace(position, info));
}

std::string integralTypeHolding(long double v, int refused) {
    struct Candidate {
        int type;
        long double least;  // the null marker: not a value
        long double greatest;
    };
    static const Candidate candidates[] = {{CHAR, -128.0L, 127.0L},
                                           {SHORT, -32768.0L, 32767.0L},
                                           {INT, -2147483648.0L, 2147483647.0L},
                                           {LONG, -9223372036854775808.0L, 9223372036854775807.0L}};
    int refusedRank = -1;  // BOOL, temporal and other types: any integral type may be named
    for (int k = 0; k < 4; ++k)
        if (candidates[k].type == refused) refusedRank = k;
    for (int k = refusedRank + 1; k < 4; ++k)
        if (v > candidates[k].least && v <= candidates[k].greatest) return getHelperTypeString(candidates[k].type);
    return "";
}

ValueRefusal outsideRange(const std::string& value, int type, const std::string& holder, const std::string& where) {
    return ValueRefusal(value, " is outside the range of " + getHelperTypeString(type), holder,
                        "no engine number type holds it exactly", where);
}

ValueRefusal timeOfDayRefusal(const std::string& value, int type, const std::string& where) {
    const char* last = type == SECOND ? "86399" : type == MINUTE ? "1439" : type == TIME ? "86399999" : "86399999999999";
    return ValueRefusal(value, " is outside the range of " + getHelperTypeString(type), "",
                        std::string("it holds a time of day, 0 to ") + last, where);
}

ValueRefusal notWhole(const std::string& value, int type, const std::string& where) {
    return ValueRefusal(value, " is not a whole number, as " + getHelperTypeString(type) + " needs", "DOUBLE", "", where);
}

}  // namespace converter
