// The time column of the time-series and cross-sectional engines: the argument that names it, and
// its values read as 64-bit counts of its unit (null: LLONG_MIN).
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
namespace streaming {

// The index in `dummy` of the one temporal or integral column argument i names; refused otherwise.
int timeColumnArg(const std::vector<ConstantSP>& args, size_t i, const Table& dummy, const char* function);

// The column's n values as 64-bit counts, into `times`.
void readTimes(const Table& rows, int column, std::vector<long long>& times);

// The least value a time column of the type holds: one above its null, the least value of its width.
long long earliestTime(DATA_TYPE type);

// The largest time of a time-of-day type (TIME, SECOND, MINUTE, NANOTIME), whose times run from 0
// through one day; 0 for any other type.
long long lastTimeOfDay(DATA_TYPE type);

// Refuses a step (or interval) past the largest time of the column: its windows end at multiples of
// it, so none could ever close over a time-of-day column, and over any other column only the one
// ending at 0, holding the times below 0.
void refuseStepPastLargestTime(const char* function, const std::string& what, long long step, DATA_TYPE type);

// Writes one log line "<engine>: ignored n rows ..." for rows an append dropped for coming before
// the latest time taken; for a time-of-day column it says the day has turned.
void noteLateRows(const std::string& engine, long long rows, DATA_TYPE type);

// Writes one log line "<function>: <argument> is not read <why>." for an argument the engine takes
// but its mode never reads, so that a caller who gave it learns that it changes nothing.
void noteUnread(const char* function, const std::string& argument, const std::string& why);

inline long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace streaming
}  // namespace hcx
