#include "TimeColumn.h"

#include <climits>

#include "ComputingEngine.h"
#include "hcx/Logger.h"

namespace hcx {
namespace streaming {

int timeColumnArg(const std::vector<ConstantSP>& args, size_t i, const Table& dummy, const char* function) {
    std::vector<std::string> time = columnNames(args[i], dummy, function, "the time column");
    if (time.size() != 1) refuseEngine(function, "the time column must be one column.");
    const int index = dummy.getColumnIndex(time[0]);
    const ConstantSP column = dummy.getColumn(index);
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
    if (values->getLong(0, static_cast<int>(n), times.data())) return;
    for (INDEX i = 0; i < n; ++i) times[static_cast<size_t>(i)] = values->isNull(i) ? LLONG_MIN : values->getLong(i);
}

long long earliestTime(DATA_TYPE type) {
    switch (type) {
        case DT_CHAR: return CHAR_MIN + 1;
        case DT_SHORT: return SHRT_MIN + 1;
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: return LLONG_MIN + 1;
        default: return INT_MIN + 1;
    }
}

}  // namespace streaming
}  // namespace hcx
