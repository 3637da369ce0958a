#include <algorithm>

#include "CrossingPlace.h"
#include "TemporalCrossing.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/MomentsAsElements.h"
#include "hcx/Calendar.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

using calendar::floorDiv;
using calendar::floorMod;
using calendar::NANOS_PER_DAY;

bool datedType(int type) {
    return type == DT_DATE || type == DT_MONTH || type == DT_DATEHOUR || type == DT_DATETIME || type == DT_TIMESTAMP ||
           type == DT_NANOTIMESTAMP;
}

bool timeOfDayType(int type) { return type == DT_MINUTE || type == DT_SECOND || type == DT_TIME || type == DT_NANOTIME; }

bool wideType(int type) { return type == DT_TIMESTAMP || type == DT_NANOTIMESTAMP || type == DT_NANOTIME; }

const char* unitName(int type) {
    switch (type) {
        case DT_DATE: return "days";
        case DT_MONTH: return "months";
        case DT_DATEHOUR: return "hours";
        case DT_DATETIME: case DT_SECOND: return "seconds";
        case DT_MINUTE: return "minutes";
        case DT_TIMESTAMP: case DT_TIME: return "milliseconds";
        default: return "nanoseconds";
    }
}

// Nanoseconds since 1970-01-01 (or since midnight) of one count of `type`.
__int128 nanosOf(int type, long long count) {
    if (type == DT_MONTH) {
        const long long year = floorDiv(count, 12), month = floorMod(count, 12) + 1;
        return static_cast<__int128>(calendar::daysFromCivil(year, static_cast<int>(month), 1)) * NANOS_PER_DAY;
    }
    return static_cast<__int128>(count) * calendar::nanosPerUnit(type);
}

enum class Fit { EXACT, FRACTION, OUTSIDE };

// The count of `type` at `nanos`, when it is a whole count within the type's width.
Fit countAt(int type, __int128 nanos, long long& count) {
    __int128 whole;
    if (type == DT_MONTH) {
        if (nanos % NANOS_PER_DAY != 0) return Fit::FRACTION;
        const __int128 days = nanos / NANOS_PER_DAY;
        if (days < -100000000000LL || days > 100000000000LL) return Fit::OUTSIDE;  // civilFromDays' exact span
        const calendar::CivilDate date = calendar::civilFromDays(static_cast<long long>(days));
        if (date.day != 1) return Fit::FRACTION;
        whole = static_cast<__int128>(date.year) * 12 + date.month - 1;
    } else {
        const long long unit = calendar::nanosPerUnit(type);
        if (nanos % unit != 0) return Fit::FRACTION;
        whole = nanos / unit;
    }
    const __int128 half = wideType(type) ? (static_cast<__int128>(1) << 63) : (static_cast<__int128>(1) << 31);
    if (whole <= -half || whole >= half) return Fit::OUTSIDE;
    count = static_cast<long long>(whole);
    return Fit::EXACT;
}

// A count times `factor`, or divided by `divisor` when that is exact, within the target's width
// (past `least`, the null, and its negation).
Fit linearCount(long long count, long long factor, long long divisor, long long least, long long& target) {
    long long result;
    if (divisor != 1) {
        if (count % divisor != 0) return Fit::FRACTION;
        result = count / divisor;
    } else if (__builtin_mul_overflow(count, factor, &result)) {
        return Fit::OUTSIDE;
    }
    if (result <= least || result > -(least + 1)) return Fit::OUTSIDE;
    target = result;
    return Fit::EXACT;
}

}  // namespace

bool temporalKindsDiffer(int a, int b) {
    return (datedType(a) && timeOfDayType(b)) || (timeOfDayType(a) && datedType(b));
}

bool temporalUnitsDiffer(int a, int b) {
    return a != b && ((datedType(a) && datedType(b)) || (timeOfDayType(a) && timeOfDayType(b)));
}

bool crossTemporalUnit(const Constant& column, ConstantSP& value, const std::string& name, std::string& errMsg) {
    if (column.isArrayVector() || value->isArrayVector()) return true;
    const bool scalar = value->isScalar();
    return crossTemporalValues(column.getType(), value, [&](INDEX at) { return crossingPlace(name, at, scalar); }, errMsg);
}

namespace {

// `value`'s counts moved to `to`, a block at a time; a value with no whole count of `to`'s unit
// within its width goes to `misfit(its index, why)`, which either stops the move (false) or lets
// it go on with a null in its place. True, with `value` left as it is, for a pair the move does
// not apply to or a value it can't read.
template <class Misfit>
bool moveToUnit(int to, ConstantSP& value, Misfit&& misfit) {
    const int from = value->getType();
    if (to == from) return true;
    if (!(datedType(to) && datedType(from)) && !(timeOfDayType(to) && timeOfDayType(from))) return true;
    if (!value->isScalar() && !value->isVector()) return true;
    const INDEX n = value->isScalar() ? 1 : value->size();
    VectorSP converted(Util::createVector(static_cast<DATA_TYPE>(to), 0, n));
    if (converted.isNull()) return true;
    constexpr int BLOCK = 1024;
    long long counts[BLOCK];
    int narrow[BLOCK];
    char nulls[BLOCK];
    const bool wide = wideType(to);
    // Units other than months are whole multiples of one another: one product or one quotient.
    const bool linear = to != DT_MONTH && from != DT_MONTH;
    const long long factor = linear && calendar::nanosPerUnit(from) >= calendar::nanosPerUnit(to) ? calendar::nanosPerUnit(from) / calendar::nanosPerUnit(to) : 1;
    const long long divisor = linear && calendar::nanosPerUnit(from) < calendar::nanosPerUnit(to) ? calendar::nanosPerUnit(to) / calendar::nanosPerUnit(from) : 1;
    const long long half = wide ? NULL_LONG : NULL_INT;  // the least count is the null: no value
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (value->isScalar()) {
            nulls[0] = value->isNull() ? 1 : 0;
            counts[0] = value->getLong();
        } else if (!value->isNull(start, count, nulls) || !value->getLong(start, count, counts)) {
            return true;
        }
        for (int k = 0; k < count; ++k) {
            long long target = wide ? NULL_LONG : NULL_INT;
            if (!nulls[k]) {
                const Fit fit = linear ? linearCount(counts[k], factor, divisor, half, target)
                                       : countAt(to, nanosOf(from, counts[k]), target);
                if (fit != Fit::EXACT) {
                    if (!misfit(start + k, fit)) return false;
                    target = wide ? NULL_LONG : NULL_INT;
                }
            }
            if (wide) counts[k] = target;
            else narrow[k] = static_cast<int>(target);
        }
        const bool appended = wide ? converted->appendLong(counts, count) : converted->appendInt(narrow, count);
        if (!appended) return true;
    }
    value = converted;
    return true;
}

}  // namespace

bool crossTemporalValues(int to, ConstantSP& value, const std::function<std::string(INDEX)>& placeOf, std::string& errMsg) {
    return moveToUnit(to, value, [&](INDEX at, Fit fit) {
        const std::string text = value->isScalar() ? value->getString() : value->getString(at);
        const std::string toName = Util::getDataTypeString(to), fromName = Util::getDataTypeString(value->getType());
        errMsg = "The value " + text + placeOf(at) +
                 (fit == Fit::FRACTION ? " is not a whole number of " + std::string(unitName(to)) + ", as " + toName + " needs; "
                                       : " is outside the range of " + toName + "; ") +
                 fromName + " holds it.";
        return false;
    });
}

ConstantSP momentsAsElements(int to, const ConstantSP& x, std::vector<char>& unheld) {
    unheld.assign(x->isScalar() ? 1 : static_cast<std::size_t>(x->size()), 0);
    ConstantSP moved = x;
    moveToUnit(to, moved, [&](INDEX at, Fit) {
        unheld[static_cast<std::size_t>(at)] = 1;
        return true;
    });
    // A scalar looked up stays one, as the lookups take a scalar.
    return x->isScalar() && !moved->isScalar() ? moved->get(0) : moved;
}

}  // namespace hcx
