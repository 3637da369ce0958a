// The credit engine's days are those of its calendar (the weekdays from startDate to endDate): the
// walk over the calendar opens and settles each of them, interest accruing per calendar day, and
// could not open another. A quotation row of another day is refused with its table, before any of
// its rows runs, naming the row.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/QuotationChecks.h"
#include "hcx/Exceptions.h"
#include "hcx/TemporalText.h"

namespace hcx {
namespace BacktestPlugin {

void MarginTradingEngine::checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) {
    StockFeedEngine::checkQuotationValues(table, colMap);
    std::vector<int> days(tradeDays.isNull() ? 0 : static_cast<std::size_t>(tradeDays->size()));
    if (!days.empty()) {
        const int* read = tradeDays->getIntConst(0, static_cast<int>(days.size()), days.data());
        if (read != days.data()) std::copy(read, read + days.size(), days.begin());
    }
    const ConstantSP& times = colMap.timeColumn;
    const INDEX rows = times->size();
    std::vector<long long> buffer(Util::BUF_SIZE);
    long long checkedDay = -1;  // the rows come in time order: a day is looked up once
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const long long* time = times->getLongConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            // The rows the loops leave out of the window open no day.
            if (time[i] < windowStartTime || time[i] > windowEndTime) continue;
            const long long day = quotationDayOf(time[i]);
            if (day == checkedDay || std::binary_search(days.begin(), days.end(), static_cast<int>(day))) {
                checkedDay = day;
                continue;
            }
            const std::string symbol = symbolAt(colMap.symbolColumn, start + i);
            if (isEndSymbol(symbol)) continue;
            const int date = static_cast<int>(day);
            throw RuntimeException(PREFIX + "Invalid trade date: row " + std::to_string(start + i) + " (" + symbol +
                                   ") at " + text::formatTimestamp(time[i]) + " is of " + text::formatDate(date) +
                                   ", not a trading day of the credit engine (the weekdays from startDate to "
                                   "endDate).");
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
