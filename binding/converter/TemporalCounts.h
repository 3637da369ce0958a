// datetime64 counts to the counts of engine temporal types, exactly: unit arithmetic done here
// (not by narrowing into a 32-bit or 64-bit vector and casting), with a range test, so that a value
// the type cannot hold is refused instead of wrapping around.
#pragma once

#include <string>

#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/PythonScalars.h"
#include "converter/ValueRefusal.h"

namespace converter {

// How counts of one datetime64 unit become counts of one engine temporal type.
class TemporalCounts {
public:
    // `unitNanos` is the datetime64 unit in nanoseconds; 0 stands for months. Counts of a
    // `duration` (timedelta64) are spans from the epoch, except that a time of day takes only a
    // span within one day: a longer or negative one is no time of day, where a date-time's
    // count keeps its time of day.
    TemporalCounts(long long unitNanos, int type, bool duration = false);

    // The type the counts become: the target, except MONTH for months, which reach any other type
    // through the engine's cast of a MONTH value.
    int type() const { return type_; }
    // Whether `count` (not NaT) becomes a value of the type, not its null and not past its width.
    bool holds(long long count) const;
    // The type's count for `count`; only for counts that `holds` accepts.
    long long operator()(long long count) const;
    // Whether a count `holds` refuses is a span that is no time of day.
    bool refusesSpansPastADay() const { return op_ == Op::SPAN_OF_DAY; }

    // Counts of `n` values into `out` (NaT becomes the type's null); returns whether a NaT was seen
    // and sets outOfRange when a count is one `holds` refuses (its slot then holds no meaning).
    template <class Out>
    bool convertBlock(const long long* in, Out* out, long long n, bool& outOfRange) const;

private:
    enum class Op { RESCALE, TIME_OF_DAY, SPAN_OF_DAY, MONTH_OF_DAY, ADD_MONTHS };
    Op op_;
    int type_;
    // RESCALE and TIME_OF_DAY: into the type's unit; MONTH_OF_DAY: into days. Greater than 0
    // multiplies, less than 0 floor-divides by its magnitude.
    long long factor_ = 1;
    // TIME_OF_DAY: source counts a day (0 when one count is a day or more); SPAN_OF_DAY: the
    // same, 1 when one count is a day or more (only 0 is within a day)
    long long perDay_ = 0;
    // The counts `holds` accepts are one interval (every conversion is monotonic and holds 0):
    // its end between a count outside and one inside.
    long long edge(long long outside, long long inside) const;
};

long long datetime64UnitNanos(Datetime64Unit unit);

// What a refusal says of a value the target cannot hold: `holder`, the one engine type that holds
// it exactly (TIMESTAMP, else DATE), or, when none does, `noHolder`, which names the type that would
// cut it (TIMESTAMP to the millisecond) where one holds its range.
struct TemporalHolding {
    std::string holder;
    std::string noHolder;
};
TemporalHolding temporalTypeHolding(long long unitNanos, long long count, int refusedType);
// The same for a moment of whole microseconds (a Python datetime) past `refusedType`, which
// TIMESTAMP holds but for its digits below the millisecond.
TemporalHolding momentHolding(bool finerThanMillisecond, int refusedType);

// The type datetime64 `values` of seconds or minutes are read as for a temporal column: `natural`
// (DATETIME), or TIMESTAMP, which holds each exactly, when one lies past DATETIME's range (1901 to
// 2038), where DATETIME would refuse them. `natural` for any other unit.
Type naturalTypeOfMoments(const py::array& values, const Type& natural);

// A value outside the range of the temporal type it was converted to. Element loops catch it (as
// any ValueRefusal) to add the column and row to the message.
class TemporalRangeError : public ValueRefusal {
public:
    TemporalRangeError(std::string value, int type, const TemporalHolding& holding, const std::string& where = "");
};

}  // namespace converter
