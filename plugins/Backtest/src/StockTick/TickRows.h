// One tick-by-tick row of the stock feed's quotation loop: its kind, the checks that stop a batch
// at a bad row (with the texts the run fails with), the record replayed into the simulator, and
// the frequency period the row falls in.
#pragma once

#include "mes/HqTickOrderInfo.h"
#include <algorithm>

#include "backtest/QuotationChecks.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

enum class TickRowKind : int { entrust = 0, trade = 1, snapshot = 2 };

// The kind of a row by its sourceType; snapshot rows exist only in dataType 6.
TickRowKind checkTickSourceType(int sourceType, int dataType);
// The exchange of an entrust or trade row: true for Shanghai (code 0), false for Shenzhen (1).
bool checkTickSymbolSource(int symbolSource);
// Entrust rows take order types 1, 2, 3, 10; trade rows 0, 1.
void checkTickOrderType(TickRowKind kind, int orderType);

// The simulator record of chunk row `row` of an entrust or trade row; a null price is no price (0).
MatchingEnginePlugin::HqTickOrderInfo tickOrderRecord(const StockQuotationSource& source, int row);

// The frequency period of a timestamp: a period covers (p * frequency, (p + 1) * frequency].
inline long long tickPeriod(long long timestamp, long long frequency) { return (timestamp - 1) / frequency; }
// The time a period's snapshot is stamped with: the period's start, but never before the midnight
// of the day of its last row `lastTime`. The day change closes a period as it closes a bar, so a
// period longer than a night is cut at the day and its rows are stamped inside their own day.
inline long long tickPeriodStamp(long long period, long long frequency, long long lastTime) {
    return std::max(period * frequency, quotationDayOf(lastTime) * calendar::MILLIS_PER_DAY);
}

// The loop's refusals of a row's time.
void checkTickTimestampNotZero(long long timestamp);
void checkTickPeriodIncreases(long long period, long long currentPeriod);

}  // namespace BacktestPlugin
}  // namespace hcx
