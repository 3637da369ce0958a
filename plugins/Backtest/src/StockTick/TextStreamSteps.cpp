/*
 * Turns message type texts into kinds and decides, message by message, which collected group is
 * due for delivery. CombinedStreamGrouping only returns flags and remembers the last timestamp and
 * whether a snapshot run is open, so messages must be passed in arrival order.
 */
#include "StockTick/TextStreamSteps.h"

#include "StockTick/TickGrouping.h"
#include "StockTick/TickRows.h"
#include "hcx/Exceptions.h"
#include "backtest/QuotationChecks.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

bool kindOf(const std::string& type, TextMessageKind& kind) {
    if (type == "entrust") kind = TextMessageKind::entrust;
    else if (type == "trade") kind = TextMessageKind::trade;
    else if (type == "snapshot") kind = TextMessageKind::snapshot;
    else if (type == "END") kind = TextMessageKind::end;
    else return false;
    return true;
}

}  // namespace

TextMessageKind frequencyStreamMessageKind(const std::string& type) {
    TextMessageKind kind;
    // kindOf leaves kind unset when it fails, so its result must be tested before kind is read.
    if (!kindOf(type, kind) || kind == TextMessageKind::snapshot) {
        throw RuntimeException(
            "[PLUGIN::BACKTEST] Invalid message type, only trade and entrust types are supported when the dataType is 0 "
            "and the frequency is greater than 0.");
    }
    return kind;
}

TextMessageKind combinedStreamMessageKind(const std::string& type) {
    TextMessageKind kind;
    if (!kindOf(type, kind)) throw RuntimeException("[PLUGIN::BACKTEST] Wrong msgType: " + type);
    return kind;
}

CombinedStreamStep CombinedStreamGrouping::onMessage(TextMessageKind kind, long long timestamp) {
    checkTickTimestampNotZero(timestamp);
    CombinedStreamStep step;
    // Zero in lastTime_ means no message yet, which is why zero timestamps are rejected first.
    step.hadLastTime = lastTime_ != 0;
    step.day = quotationDateOf(timestamp);
    step.newDay = !step.hadLastTime || step.day != quotationDateOf(lastTime_);
    // The previous day's groups were delivered with the day change; a new day starts with ticks.
    if (step.newDay && step.hadLastTime) inSnapshotRun_ = false;
    const bool timeChanged = timestamp != lastTime_;
    if (kind == TextMessageKind::snapshot) {
        // A change of kind closes the tick group even at an equal timestamp. Ticks at time 5, then
        // snapshots at 5 and 6, give flushTicks, then deliverSnapshots.
        if (!inSnapshotRun_) {
            inSnapshotRun_ = true;
            step.flushTicks = true;
        } else {
            step.deliverSnapshots = timeChanged;
        }
    } else {
        if (inSnapshotRun_) {
            inSnapshotRun_ = false;
            step.deliverSnapshots = true;
        } else {
            step.flushTicks = timeChanged;
        }
    }
    // Updated last, because the day and time comparisons above need the previous message's value.
    lastTime_ = timestamp;
    return step;
}

}  // namespace BacktestPlugin
}  // namespace hcx
