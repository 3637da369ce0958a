// Where the stock feed's tick loop cuts the rows of the backtest window into groups: by
// timestamp for data with exchange snapshots (dataType 6), by frequency period for data whose
// snapshots the simulator builds (dataType 5), and at every change of trading day. The loop asks
// for each row in order and runs what the step says before taking the row into the open group.
#pragma once

namespace hcx {
namespace BacktestPlugin {

struct TickGroupStep {
    // The open group (the rows before this one) is complete: replay and deliver it.
    bool closeGroup = false;
    // dataType 5: the period the closing group belongs to (its snapshot is stamped period x frequency).
    long long closedPeriod = 0;
    // The row starts a trading day: settle the previous one (when hadLastTime) and begin `day`.
    bool newDay = false;
    bool hadLastTime = false;
    // The time of the row before this one (0 when none).
    long long previousTime = 0;
    int day = 0;
};

class TickGrouping {
public:
    // `period` and `lastTime` are the engine's own, kept across batches (0 before the first row).
    TickGrouping(int dataType, long long frequency, long long& period, long long& lastTime)
        : dataType_(dataType), frequency_(frequency), period_(period), lastTime_(lastTime) {}

    // The step for a row inside the backtest window at `timestamp`, which becomes the last
    // processed time. Raises for a period before the open one (frequency mode) and for a zero
    // timestamp, which the loop checks before the window already (checkTickTimestampNotZero).
    TickGroupStep onRow(long long timestamp);

private:
    int dataType_;
    long long frequency_;
    long long& period_;
    long long& lastTime_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
