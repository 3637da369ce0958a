#include "StockTick/TickGrouping.h"

#include "StockTick/TickRows.h"
#include "backtest/QuotationChecks.h"

namespace hcx {
namespace BacktestPlugin {

TickGroupStep TickGrouping::onRow(long long timestamp) {
    checkTickTimestampNotZero(timestamp);
    TickGroupStep step;
    step.hadLastTime = lastTime_ != 0;
    step.previousTime = lastTime_;
    step.day = quotationDateOf(timestamp);
    step.newDay = !step.hadLastTime || step.day != quotationDateOf(lastTime_);
    if (dataType_ == 5) {
        const long long period = tickPeriod(timestamp, frequency_);
        checkTickPeriodIncreases(period, period_);
        // A new day closes the open period too: no period holds the rows of two days.
        if (period > period_ || (step.newDay && step.hadLastTime)) {
            step.closeGroup = true;
            step.closedPeriod = period_;
            period_ = period;
        }
    } else {
        // Every change of timestamp closes a group, also backwards in time and across a day.
        step.closeGroup = step.hadLastTime && lastTime_ != timestamp;
    }
    lastTime_ = timestamp;
    return step;
}

}  // namespace BacktestPlugin
}  // namespace hcx
