#include "converter/TemporalCounts.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "converter/TypeModelSupport.h"
#include "hcx/Calendar.h"

namespace converter {

namespace {

constexpr long long NANOS_PER_DAY = hcx::calendar::NANOS_PER_DAY;
// 1970 * 12: MONTH counts months from year 0, datetime64[M] from 1970-01.
constexpr long long MONTHS_BEFORE_EPOCH = 23640;
// civilFromDays is exact within this many days of 1970 either way.
constexpr long long CIVIL_DAYS_LIMIT = 100000000000LL;

bool isTimeOfDay(int type) { return type == TIME || type == MINUTE || type == SECOND || type == NANOTIME; }
bool is64Bit(int type) { return type == TIMESTAMP || type == NANOTIME || type == NANOTIMESTAMP; }

long long typeUnitNanos(int type) {
    switch (type) {
        case DATE: return NANOS_PER_DAY;
        case DATEHOUR: return 3600LL * 1000000000LL;
        case MINUTE: return 60LL * 1000000000LL;
        case DATETIME: case SECOND: return 1000000000LL;
        case TIMESTAMP: case TIME: return 1000000LL;
        default: return 1;  // NANOTIMESTAMP, NANOTIME
    }
}

// The factor that takes counts of `from` nanoseconds to counts of `to`: > 0 multiplies, < 0
// floor-divides (the units divide each other).
long long factorBetween(long long from, long long to) { return from >= to ? from / to : -(to / from); }

template <class T>
T rescale(T v, long long factor) {
    if (factor > 0) return v * factor;
    const long long d = -factor;
    T q = v / d;
    return (v % d < 0) ? q - 1 : q;
}

// Multiplications wrap instead of overflowing in the block loops: counts out of range are refused
// after the loop, so what they wrote is never used.
long long rescaleWrapping(long long v, long long factor) {
    if (factor > 0) return static_cast<long long>(static_cast<unsigned long long>(v) * static_cast<unsigned long long>(factor));
    return rescale(v, factor);
}

long long monthOfDay(long long days) {
    const hcx::calendar::CivilDate d = hcx::calendar::civilFromDays(days);
    return static_cast<long long>(d.year) * 12 + d.month - 1;
}

template <class Out>
constexpr Out nullOut() { return std::numeric_limits<Out>::min(); }

}  // namespace

long long datetime64UnitNanos(Datetime64Unit unit) {
    switch (unit) {
        case Datetime64Unit::DAY: return NANOS_PER_DAY;
        case Datetime64Unit::MONTH: return 0;
        case Datetime64Unit::HOUR: return 3600LL * 1000000000LL;
        case Datetime64Unit::MINUTE: return 60LL * 1000000000LL;
        case Datetime64Unit::SECOND: return 1000000000LL;
        case Datetime64Unit::MILLI: return 1000000LL;
        case Datetime64Unit::MICRO: return 1000LL;
        default: return 1;  // NANO, NONE
    }
}

TemporalCounts::TemporalCounts(long long unitNanos, int type) : type_(type) {
    if (unitNanos == 0) {
        op_ = Op::ADD_MONTHS;
        type_ = MONTH;
    } else if (type == MONTH) {
        op_ = Op::MONTH_OF_DAY;
        factor_ = factorBetween(unitNanos, NANOS_PER_DAY);
    } else if (isTimeOfDay(type)) {
        op_ = Op::TIME_OF_DAY;
        perDay_ = unitNanos < NANOS_PER_DAY ? NANOS_PER_DAY / unitNanos : 0;
        factor_ = factorBetween(unitNanos, typeUnitNanos(type));
    } else {
        op_ = Op::RESCALE;
        factor_ = factorBetween(unitNanos, typeUnitNanos(type));
    }
}

bool TemporalCounts::holds(long long count) const {
    __int128 r = 0;
    switch (op_) {
        case Op::TIME_OF_DAY: return true;
        case Op::ADD_MONTHS: r = static_cast<__int128>(count) + MONTHS_BEFORE_EPOCH; break;
        case Op::RESCALE: r = rescale<__int128>(count, factor_); break;
        case Op::MONTH_OF_DAY: {
            const __int128 days = rescale<__int128>(count, factor_);
            if (days > CIVIL_DAYS_LIMIT || days < -CIVIL_DAYS_LIMIT) return false;
            r = monthOfDay(static_cast<long long>(days));
            break;
        }
    }
    if (is64Bit(type_)) return r > LLONG_MIN && r <= LLONG_MAX;
    return r > INT_MIN && r <= INT_MAX;
}

long long TemporalCounts::operator()(long long count) const {
    switch (op_) {
        case Op::ADD_MONTHS: return count + MONTHS_BEFORE_EPOCH;
        case Op::RESCALE: return rescaleWrapping(count, factor_);
        case Op::MONTH_OF_DAY: return monthOfDay(rescaleWrapping(count, factor_));
        case Op::TIME_OF_DAY:
        default:
            if (perDay_ == 0) return 0;
            return rescale(hcx::calendar::floorMod(count, perDay_), factor_);
    }
}

template <class Out>
bool TemporalCounts::convertBlock(const long long* in, Out* out, long long n, long long& lo, long long& hi) const {
    bool nullSeen = false;
    long long least = LLONG_MAX, greatest = LLONG_MIN;
    // One loop per operation, each without a call, so that the common ones vectorise; NaT (the
    // least count) never moves `greatest` and is kept out of `least`.
    auto run = [&](auto convert) {
        for (long long i = 0; i < n; ++i) {
            const long long v = in[i];
            const bool nat = v == hcx::NULL_LONG;
            least = std::min(least, nat ? LLONG_MAX : v);
            greatest = std::max(greatest, v);
            nullSeen |= nat;
            out[i] = nat ? nullOut<Out>() : static_cast<Out>(convert(v));
        }
    };
    const long long factor = factor_;
    switch (op_) {
        case Op::RESCALE:
            if (factor == 1) run([](long long v) { return v; });
            else if (factor > 0) run([factor](long long v) { return rescaleWrapping(v, factor); });
            else run([factor](long long v) { return rescale(v, factor); });
            break;
        case Op::ADD_MONTHS: run([](long long v) { return static_cast<long long>(static_cast<unsigned long long>(v) + MONTHS_BEFORE_EPOCH); }); break;
        default:
            for (long long i = 0; i < n; ++i) {
                const long long v = in[i];
                if (v == hcx::NULL_LONG) {
                    nullSeen = true;
                    out[i] = nullOut<Out>();
                    continue;
                }
                least = std::min(least, v);
                greatest = std::max(greatest, v);
                // A count past civilFromDays' reach is refused after the loop; its month is not needed.
                out[i] = op_ == Op::MONTH_OF_DAY && !holds(v) ? nullOut<Out>() : static_cast<Out>((*this)(v));
            }
            break;
    }
    lo = least;
    hi = greatest;
    return nullSeen;
}

template bool TemporalCounts::convertBlock<int>(const long long*, int*, long long, long long&, long long&) const;
template bool TemporalCounts::convertBlock<long long>(const long long*, long long*, long long, long long&, long long&) const;

std::string temporalTypeHolding(long long unitNanos, long long count, int refusedType) {
    if (unitNanos == 0) return "";
    for (int candidate : {TIMESTAMP, DATE}) {
        if (candidate != refusedType && TemporalCounts(unitNanos, candidate).holds(count)) return getHelperTypeString(candidate);
    }
    return "";
}

TemporalRangeError::TemporalRangeError(std::string value, int type, std::string holder, const std::string& where)
    : pybind_halcyra::BindDataException(message(value, type, holder, where)),
      value_(std::move(value)),
      type_(type),
      holder_(std::move(holder)) {}

std::string TemporalRangeError::message(const std::string& value, int type, const std::string& holder,
                                        const std::string& where) {
    return "The value " + value + where + " is outside the range of " + getHelperTypeString(type) +
           (holder.empty() ? "; no engine temporal type holds it." : "; " + holder + " holds it.");
}

void TemporalRangeError::rethrowAt(int position, const VectorInfo& info) const {
    throw TemporalRangeError(value_, type_, holder_, elementPlace(position, info));
}

}  // namespace converter
