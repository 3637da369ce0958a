// temporalAdd(t, n, unit): adds n units (ns, us, ms, s, m, H, d, w, M, y) to temporal values.
// Fixed units must be a whole number of the type's own unit (hours can't be added to a DATE);
// months and years move the calendar date and keep the day, clamped to the month's length. A
// time of day stays within its day; any other result the type can't hold is the null.
#include <climits>

#include "hcx/BuiltinSupport.h"
#include "hcx/Calendar.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace builtins {

namespace {

long long unitNanos(const std::string& unit) {
    if (unit == "ns") return 1;
    if (unit == "us") return 1000;
    if (unit == "ms") return 1000000;
    if (unit == "s") return 1000000000LL;
    if (unit == "m") return 60LL * 1000000000LL;
    if (unit == "H") return 3600LL * 1000000000LL;
    if (unit == "d") return calendar::NANOS_PER_DAY;
    if (unit == "w") return 7 * calendar::NANOS_PER_DAY;
    return 0;
}

// Civil date <-> days since 1970-01-01 (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
}

// Past this many months (any date any type holds moved this far) every result is out of range;
// below it the calendar arithmetic stays well inside 64 bits.
constexpr long long kMonthLimit = 1LL << 40;

long long addMonthsToDays(long long days, long long months) {
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    long long total = y * 12 + (m - 1) + months;
    long long ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
    unsigned nm = static_cast<unsigned>(total - ny * 12) + 1;
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned last = lengths[nm - 1];
    if (nm == 2 && ((ny % 4 == 0 && ny % 100 != 0) || ny % 400 == 0)) last = 29;
    return daysFromCivil(ny, nm, d > last ? last : d);
}

// The raw value if the type holds it, else the null: a sum out of range never wraps around.
long long inRange(DATA_TYPE type, __int128 raw) {
    const bool wide = Util::getDataTypeWidth(type) == 8;
    const __int128 lowest = wide ? static_cast<__int128>(NULL_LONG) + 1 : static_cast<__int128>(NULL_INT) + 1;
    const __int128 highest = wide ? static_cast<__int128>(LLONG_MAX) : static_cast<__int128>(INT_MAX);
    return raw < lowest || raw > highest ? NULL_LONG : static_cast<long long>(raw);
}

// Months added to a raw value of a date-bearing type: split into days and time of day.
long long addMonths(DATA_TYPE type, long long raw, __int128 months) {
    if (months > kMonthLimit || months < -kMonthLimit) return NULL_LONG;
    long long perDay = calendar::NANOS_PER_DAY / calendar::nanosPerUnit(type);
    long long days = raw >= 0 ? raw / perDay : -((-raw + perDay - 1) / perDay);
    long long rest = raw - days * perDay;
    return inRange(type, static_cast<__int128>(addMonthsToDays(days, static_cast<long long>(months))) * perDay + rest);
}

ConstantSP temporalAddEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    requireVectorOrScalar("temporalAdd", x);
    DATA_TYPE type = x->getType();
    if (x->getCategory() != TEMPORAL) argumentError("temporalAdd", "expects temporal values.");
    long long n = requireInteger("temporalAdd", args[1], "the count");
    if (args[2]->getCategory() != LITERAL || !args[2]->isScalar()) argumentError("temporalAdd", "the unit must be a STRING.");
    std::string unit = args[2]->getString();
    std::vector<long long> raw = readLongs(x);
    bool calendar = unit == "M" || unit == "y";
    if (calendar) {
        __int128 months = unit == "y" ? static_cast<__int128>(n) * 12 : n;
        bool clockOnly = type == DT_TIME || type == DT_MINUTE || type == DT_SECOND || type == DT_NANOTIME;
        if (clockOnly) argumentError("temporalAdd", "can't add months or years to " + Util::getDataTypeString(type) + ".");
        for (long long& v : raw) {
            if (v == NULL_LONG) continue;
            v = type == DT_MONTH ? inRange(type, v + months) : addMonths(type, v, months);
        }
    } else {
        long long step = unitNanos(unit), base = calendar::nanosPerUnit(type);
        if (step == 0) argumentError("temporalAdd", "unknown unit '" + unit + "'.");
        if (base == 0 || step % base != 0) {
            argumentError("temporalAdd", "can't add the unit '" + unit + "' to " + Util::getDataTypeString(type) + ".");
        }
        const __int128 delta = static_cast<__int128>(step / base) * n;
        const long long perDay = calendar::countsPerDay(type);
        for (long long& v : raw) {
            if (v != NULL_LONG) v = perDay != 0 ? calendar::withinDay(v + delta, perDay) : inRange(type, v + delta);
        }
    }
    ConstantSP result = makeTyped(type, raw);
    return x->isScalar() ? result->get(0) : result;
}

const BuiltinRegistrar registrar("temporalAdd", &temporalAddEntry, 3, 3, false);

}  // namespace
}  // namespace builtins
}  // namespace hcx
