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

// The conversion loop is compiled for the baseline and for AVX2, picked once at load time: the
// 64-bit comparisons of the range test vectorise only with the latter.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TEMPORAL_COUNTS_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TEMPORAL_COUNTS_CLONES
#endif

// Counts into `out` (NaT becomes the type's null) and, when `check`, the range test [least,
// greatest] in the same branch-free pass, so that the test and the conversion vectorise together.
// Returns bit 0 when a NaT was seen, bit 1 when a count lay outside; what such a count wrote is
// discarded by the caller.
template <bool check, class Out, class Convert>
TEMPORAL_COUNTS_CLONES unsigned convertCounts(const long long* __restrict in, Out* __restrict out, long long n,
                                              long long least, long long greatest, Convert convert) {
    unsigned long long nat = 0, outside = 0;
    for (long long i = 0; i < n; ++i) {
        const long long v = in[i];
        const bool isNat = v == hcx::NULL_LONG;
        nat |= static_cast<unsigned long long>(isNat);
        if constexpr (check) outside |= static_cast<unsigned long long>((v > greatest) | ((v < least) & !isNat));
        out[i] = isNat ? nullOut<Out>() : static_cast<Out>(convert(v));
    }
    return (nat != 0 ? 1u : 0u) | (outside != 0 ? 2u : 0u);
}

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

TemporalCounts::TemporalCounts(long long unitNanos, int type, bool duration) : type_(type) {
    if (duration && unitNanos > 0 && isTimeOfDay(type)) {
        op_ = Op::SPAN_OF_DAY;
        perDay_ = unitNanos < NANOS_PER_DAY ? NANOS_PER_DAY / unitNanos : 1;
        factor_ = factorBetween(unitNanos, typeUnitNanos(type));
    } else if (unitNanos == 0) {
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

// holds() is false, then true (0 among them), then false again: the edge between `outside` and
// `inside` by bisection.
long long TemporalCounts::edge(long long outside, long long inside) const {
    while ((outside < inside ? inside - outside : outside - inside) > 1) {
        const long long mid = static_cast<long long>((static_cast<__int128>(outside) + inside) / 2);
        (holds(mid) ? inside : outside) = mid;
    }
    return holds(outside) ? outside : inside;
}

bool TemporalCounts::holds(long long count) const {
    __int128 r = 0;
    switch (op_) {
        case Op::TIME_OF_DAY: return true;
        case Op::SPAN_OF_DAY: return count >= 0 && count < perDay_;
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
        case Op::RESCALE:
        case Op::SPAN_OF_DAY: return rescaleWrapping(count, factor_);
        case Op::MONTH_OF_DAY: return monthOfDay(rescaleWrapping(count, factor_));
        case Op::TIME_OF_DAY:
        default:
            if (perDay_ == 0) return 0;
            return rescale(hcx::calendar::floorMod(count, perDay_), factor_);
    }
}

template <class Out>
bool TemporalCounts::convertBlock(const long long* in, Out* out, long long n, bool& outOfRange) const {
    const long long least = edge(LLONG_MIN + 1, 0), greatest = edge(LLONG_MAX, 0);
    const bool check = least != LLONG_MIN + 1 || greatest != LLONG_MAX;
    // One loop per operation, with the range test compiled in only where a count can leave the
    // type, so that the common ones stay tight (a plain copy where the units agree).
    auto run = [&](auto convert) {
        return check ? convertCounts<true>(in, out, n, least, greatest, convert)
                     : convertCounts<false>(in, out, n, least, greatest, convert);
    };
    const long long factor = factor_;
    unsigned seen = 0;
    switch (op_) {
        case Op::RESCALE:
            if (factor == 1) seen = run([](long long v) { return v; });
            else if (factor == 1000) seen = run([](long long v) { return rescaleWrapping(v, 1000); });  // us -> ns, s -> ms
            else if (factor > 0) seen = run([factor](long long v) { return rescaleWrapping(v, factor); });
            else seen = run([factor](long long v) { return rescale(v, factor); });
            break;
        case Op::ADD_MONTHS:
            seen = run([](long long v) { return static_cast<long long>(static_cast<unsigned long long>(v) + MONTHS_BEFORE_EPOCH); });
            break;
        case Op::TIME_OF_DAY: seen = run([this](long long v) { return (*this)(v); }); break;
        case Op::SPAN_OF_DAY: seen = run([factor](long long v) { return rescaleWrapping(v, factor); }); break;
        case Op::MONTH_OF_DAY:  // the calendar is not asked about counts past its reach
            seen = run([this, least, greatest](long long v) { return (*this)(std::clamp(v, least, greatest)); });
            break;
    }
    outOfRange = (seen & 2u) != 0;
    return (seen & 1u) != 0;
}

template bool TemporalCounts::convertBlock<int>(const long long*, int*, long long, bool&) const;
template bool TemporalCounts::convertBlock<long long>(const long long*, long long*, long long, bool&) const;

namespace {

const char* const NO_TEMPORAL_HOLDER = "no engine temporal type holds it";

// Given `candidate`, a value finer than its unit is cut to it: said so rather than that it holds it.
std::string cutBy(int candidate) {
    return std::string(NO_TEMPORAL_HOLDER) + " exactly, and given " + getHelperTypeString(candidate) +
           " it is cut to the " + (candidate == DATE ? "day" : "millisecond");
}

}  // namespace

TemporalHolding temporalTypeHolding(long long unitNanos, long long count, int refusedType) {
    if (unitNanos == 0) return {"", NO_TEMPORAL_HOLDER};
    std::string cut;
    for (int candidate : {TIMESTAMP, DATE}) {
        if (candidate == refusedType || !TemporalCounts(unitNanos, candidate).holds(count)) continue;
        const long long per = typeUnitNanos(candidate) / unitNanos;  // counts per unit of the candidate, 0 when coarser
        if (per <= 1 || count % per == 0) return {getHelperTypeString(candidate), ""};
        if (cut.empty()) cut = cutBy(candidate);
    }
    return {"", cut.empty() ? NO_TEMPORAL_HOLDER : cut};
}

TemporalHolding momentHolding(bool finerThanMillisecond, int refusedType) {
    if (refusedType == TIMESTAMP) return {"", NO_TEMPORAL_HOLDER};
    if (finerThanMillisecond) return {"", cutBy(TIMESTAMP)};
    return {getHelperTypeString(TIMESTAMP), ""};
}

Type naturalTypeOfMoments(const py::array& values, const Type& natural) {
    Datetime64Unit unit;
    int ignored = 0;
    if (natural.first != DATETIME || !datetime64UnitOf(values.dtype(), unit, ignored) ||
        (unit != Datetime64Unit::SECOND && unit != Datetime64Unit::MINUTE))
        return natural;
    const long long unitNanos = datetime64UnitNanos(unit);
    const TemporalCounts datetime(unitNanos, DATETIME), timestamp(unitNanos, TIMESTAMP);
    const auto counts = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(values.attr("view")("int64"));
    if (!counts) throw py::error_already_set();
    const long long* data = counts.data();
    bool past = false;
    for (py::ssize_t i = 0, n = counts.size(); i < n; ++i) {
        const long long count = data[i];
        if (count == std::numeric_limits<long long>::min() || datetime.holds(count)) continue;  // NaT, or a DATETIME
        // Past TIMESTAMP too: DATETIME's own refusal names it.
        if (!timestamp.holds(count)) return natural;
        past = true;
    }
    return past ? Type(TIMESTAMP, natural.second) : natural;
}

TemporalRangeError::TemporalRangeError(std::string value, int type, const TemporalHolding& holding, const std::string& where)
    : ValueRefusal(std::move(value), " is outside the range of " + getHelperTypeString(type), holding.holder,
                   holding.noHolder, where) {}

}  // namespace converter
