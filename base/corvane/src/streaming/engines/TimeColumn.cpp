/*
 * Turns an engine's time column into 64-bit counts and keeps the limits that go with each time
 * type. When an engine is created, the argument is resolved to a column index and the step is
 * checked against the largest time of that column's type. For each batch the times are read into a
 * vector the caller owns, and rows dropped as late are reported in the log. Nothing is kept
 * between calls.
 */
#include "TimeColumn.h"

#include <climits>

#include "ComputingEngine.h"
#include "hcx/Logger.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace streaming {

int timeColumnArg(const std::vector<ConstantSP>& args, size_t i, const Table& dummy, const char* function) {
    std::vector<std::string> time = columnNames(args[i], dummy, function, "the time column");
    if (time.size() != 1) refuseEngine(function, "the time column must be one column.");
    const int index = dummy.getColumnIndex(time[0]);
    const ConstantSP column = dummy.getColumn(index);
    // The type is tested besides the category, so a BOOL column is refused whichever category it
    // reports.
    if ((column->getCategory() != TEMPORAL && column->getCategory() != INTEGRAL) || column->getType() == DT_BOOL)
        refuseEngine(function, "the time column " + time[0] + " must be temporal or integral.");
    return index;
}

void noteUnread(const char* function, const std::string& argument, const std::string& why) {
    if (log_inst.wants(severity_type::info)) log_inst.print<severity_type::info>(function, ": ", argument, " is not read ", why, ".");
}

void readTimes(const Table& rows, int column, std::vector<long long>& times) {
    const INDEX n = rows.size();
    times.resize(static_cast<size_t>(n));
    ConstantSP values = rows.getColumn(column);
    // The bulk read fills the whole vector in one call; if it returns false, the loop reads value
    // by value and writes nulls as LLONG_MIN, the mark by which the time-series engine skips a
    // row.
    if (values->getLong(0, static_cast<int>(n), times.data())) return;
    for (INDEX i = 0; i < n; ++i) times[static_cast<size_t>(i)] = values->isNull(i) ? LLONG_MIN : values->getLong(i);
}

long long lastTimeOfDay(DATA_TYPE type) {
    switch (type) {
        case DT_MINUTE: return 1439;
        case DT_SECOND: return 86399;
        case DT_TIME: return 86399999;
        case DT_NANOTIME: return 86399999999999LL;
        // Callers take 0 to mean "not a time-of-day type", so a type added above needs a nonzero
        // last time.
        default: return 0;
    }
}

namespace {

// The largest value a column of a type that is no time-of-day type holds: the largest of its width.
long long largestOfWidth(DATA_TYPE type) {
    switch (type) {
        case DT_CHAR: return CHAR_MAX;
        case DT_SHORT: return SHRT_MAX;
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIMESTAMP: return LLONG_MAX;
        default: return INT_MAX;
    }
}

}  // namespace

void refuseStepPastLargestTime(const char* function, const std::string& what, long long step, DATA_TYPE type) {
    // A time-of-day column holds one day, from 0: no time below 0 either.
    const long long lastOfDay = lastTimeOfDay(type);
    const long long largest = lastOfDay != 0 ? lastOfDay : largestOfWidth(type);
    // A step equal to the largest time passes: with MINUTE, step 1439 has a window ending at 1439,
    // which a row at 1439 closes, while step 1440 would first end at 1440, which no row reaches.
    if (step <= largest) return;
    const char* tail = lastOfDay != 0 ? "" : " but the one ending at 0, of the times below 0";
    refuseEngine(function, what + " " + std::to_string(step) + " is past the largest " + Util::getDataTypeString(type) + " (" +
                               std::to_string(largest) + "): no window of the time column could ever close" + tail + ".");
}

void noteLateRows(const std::string& engine, long long rows, DATA_TYPE type) {
    if (rows == 0 || !log_inst.wants(severity_type::info)) return;
    const std::string day = lastTimeOfDay(type) == 0 ? std::string()
                                                      : std::string("; a ") + Util::getDataTypeString(type) +
                                                            " column holds one day, so a row after midnight comes before the day's rows: "
                                                            "create the engine anew for each day";
    log_inst.print<severity_type::info>(engine, ": ignored ", rows, " rows earlier than the latest time taken", day, ".");
}

long long earliestTime(DATA_TYPE type) {
    switch (type) {
        // The lowest value of each width is its null, hence the + 1: SHORT starts at -32767.
        case DT_CHAR: return CHAR_MIN + 1;
        case DT_SHORT: return SHRT_MIN + 1;
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: return LLONG_MIN + 1;
        default: return INT_MIN + 1;
    }
}

}  // namespace streaming
}  // namespace hcx
