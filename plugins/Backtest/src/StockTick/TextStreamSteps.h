// The stock feed's text message streams (dataType 0): the message types each stream accepts,
// and where the combined tick-and-snapshot stream closes its groups. With a frequency the stream
// closes periods as TickGrouping does for dataType 5.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

enum class TextMessageKind : int { entrust, trade, snapshot, end };

// The stream with a frequency takes "entrust", "trade" and "END".
TextMessageKind frequencyStreamMessageKind(const std::string& type);
// The combined stream also takes "snapshot"; types are matched exactly (letter case included).
TextMessageKind combinedStreamMessageKind(const std::string& type);

struct CombinedStreamStep {
    // The message starts a trading day. When hadLastTime, the previous day ends first: its pending
    // ticks are replayed and delivered, then its pending snapshots, then the day is settled.
    bool newDay = false;
    bool hadLastTime = false;
    int day = 0;
    // After any day change and before the message is added: the pending tick group is complete
    // (replay and deliver it), or the pending snapshot group is (deliver it).
    bool flushTicks = false;
    bool deliverSnapshots = false;
};

class CombinedStreamGrouping {
public:
    // `inSnapshotRun` and `lastTime` are the engine's own, kept across batches.
    CombinedStreamGrouping(bool& inSnapshotRun, long long& lastTime) : inSnapshotRun_(inSnapshotRun), lastTime_(lastTime) {}

    // The step for an entrust, trade or snapshot message inside the backtest window at
    // `timestamp`, which becomes the last processed time. At "END" the engine flushes the ticks,
    // then the snapshots, without asking.
    CombinedStreamStep onMessage(TextMessageKind kind, long long timestamp);

private:
    bool& inSnapshotRun_;
    long long& lastTime_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
