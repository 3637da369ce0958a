// The text message streams of the stock engine: the message types each stream takes, and where
// the combined stream closes its tick and snapshot groups, also across days and batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "StockTick/TextStreamSteps.h"
#include "StockTick/TickKindRows.h"
#include "hcx/QuotationHandler.h"
#include "hcx/TemporalText.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Both lookups refuse a type by throwing, and the outcome helper turns the result into text: "ok"
// or the error message. The comparison is case-sensitive, so "Snapshot" and "TRADE" are refused by
// both streams although their lower-case forms are known types.
TEST(TextStreamMessageKinds, EachStreamTakesItsOwnTypes) {
    // One text serves the refused types of the frequency stream, snapshots included, whereas the
    // combined stream puts the refused type at the end of its own message. With an empty type that
    // message therefore ends right after the colon and space.
    const std::string frequencyRefusal =
        "[PLUGIN::BACKTEST] Invalid message type, only trade and entrust types are supported when the dataType is 0 and "
        "the frequency is greater than 0.";
    struct Case {
        std::string type, withFrequency, combined;
    };
    const std::vector<Case> cases = {
        {"entrust", "ok", "ok"},
        {"trade", "ok", "ok"},
        {"END", "ok", "ok"},
        {"snapshot", frequencyRefusal, "ok"},
        {"Snapshot", frequencyRefusal, "[PLUGIN::BACKTEST] Wrong msgType: Snapshot"},
        {"TRADE", frequencyRefusal, "[PLUGIN::BACKTEST] Wrong msgType: TRADE"},
        {"", frequencyRefusal, "[PLUGIN::BACKTEST] Wrong msgType: "},
    };
    // The type is added to the failure text because the two expectations run once per row and
    // would otherwise look alike.
    for (const Case& c : cases) {
        EXPECT_EQ(bttest::outcome([&] { frequencyStreamMessageKind(c.type); }), c.withFrequency) << c.type;
        EXPECT_EQ(bttest::outcome([&] { combinedStreamMessageKind(c.type); }), c.combined) << c.type;
    }
    // The loop above drops the returned kind and sees only whether the call throws, so the mapping
    // from text to kind needs these two checks.
    EXPECT_EQ(combinedStreamMessageKind("snapshot"), TextMessageKind::snapshot);
    EXPECT_EQ(frequencyStreamMessageKind("END"), TextMessageKind::end);
}

// Message texts carry the day and time only, so "02T09:30:00.000" becomes 2024.01.02T09:30:00.000.
// The parse result is dereferenced unchecked, which means the text must be a valid timestamp.
long long at(const std::string& text) { return *text::parseTimestamp("2024.01." + text); }

// "tick 02T09:30:00.000" or "snap 02T09:30:00.000" -> the step in short: "+first day" / "+day",
// then "ticks" or "snapshots" for the group that closes before the message is added.
std::vector<std::string> steps(const std::vector<std::string>& messages, bool& inSnapshotRun, long long& lastTime) {
    // The grouping works on the caller's two variables and leaves its state in them. A second call
    // with the same variables therefore behaves like the next batch of one stream.
    CombinedStreamGrouping grouping(inSnapshotRun, lastTime);
    std::vector<std::string> out;
    for (const std::string& message : messages) {
        // The first four characters choose the kind, and whatever is not "snap" counts as a trade.
        // Both prefixes are four letters and a space, so the time starts at index 5 below.
        const TextMessageKind kind = message.substr(0, 4) == "snap" ? TextMessageKind::snapshot : TextMessageKind::trade;
        const CombinedStreamStep step = grouping.onMessage(kind, at(message.substr(5)));
        std::string text;
        if (step.newDay) text = step.hadLastTime ? "+day" : "+first day";
        // The separating space is added only after earlier text, so a step that merely flushes
        // reads "ticks" and one that also begins a day reads "+day ticks".
        if (step.flushTicks) text += std::string(text.empty() ? "" : " ") + "ticks";
        if (step.deliverSnapshots) text += std::string(text.empty() ? "" : " ") + "snapshots";
        out.push_back(text);
    }
    return out;
}

TEST(CombinedStreamGrouping, GroupsCloseAtAChangeOfKindOrTime) {
    struct Case {
        const char* what;
        std::vector<std::string> messages, steps;
    };
    // In the first case, the opening tick begins a day and asks for a flush, and the second tick
    // of the same time changes nothing. The first snapshot ends the tick run and flushes it, the
    // second joins its group, and the tick of the next second delivers both snapshots. Groups left
    // open by the last message produce no step.
    const std::vector<Case> cases = {
        // The first message's flush finds nothing to replay.
        {"ticks t1, t1, snapshots t1, t1, tick t2",
         {"tick 02T09:30:00.000", "tick 02T09:30:00.000", "snap 02T09:30:00.000", "snap 02T09:30:00.000",
          "tick 02T09:30:01.000"},
         {"+first day ticks", "", "ticks", "", "snapshots"}},
        {"snapshots t1 then t2: t1 closes, t2 waits",
         {"snap 02T09:30:00.000", "snap 02T09:30:01.000"},
         {"+first day ticks", "snapshots"}},
        {"ticks of a later time close the earlier ticks",
         {"tick 02T09:30:00.000", "tick 02T09:30:00.500", "tick 02T09:30:00.500"},
         {"+first day ticks", "ticks", ""}},
        // The day change delivers the day's ticks and snapshots before its settlement; the new
        // day's first message finds nothing pending.
        {"a new day after ticks", {"tick 02T14:59:00.000", "tick 03T09:30:00.000"}, {"+first day ticks", "+day ticks"}},
        {"a new day after snapshots",
         {"tick 02T14:59:00.000", "snap 02T14:59:00.000", "snap 03T09:30:00.000"},
         {"+first day ticks", "ticks", "+day ticks"}},
    };
    for (const Case& c : cases) {
        // Each case needs fresh state: a time left over from the previous case would turn "+first
        // day" into "+day" or into no day change at all.
        bool inSnapshotRun = false;
        long long lastTime = 0;
        EXPECT_EQ(steps(c.messages, inSnapshotRun, lastTime), c.steps) << c.what;
    }
}

TEST(CombinedStreamGrouping, GroupsContinueInTheNextBatch) {
    bool inSnapshotRun = false;
    long long lastTime = 0;
    EXPECT_EQ(steps({"tick 02T09:30:00.000", "snap 02T09:30:00.000"}, inSnapshotRun, lastTime),
              (std::vector<std::string>{"+first day ticks", "ticks"}));
    // The batch ends inside a snapshot group, and this flag is what tells the next batch so.
    EXPECT_TRUE(inSnapshotRun);
    // The first snapshot has the time of the open group and joins it, hence the empty step. The
    // later tick then delivers snapshots from both batches together. No "+first day" appears
    // because the last time was carried over.
    EXPECT_EQ(steps({"snap 02T09:30:00.000", "tick 02T09:30:01.000"}, inSnapshotRun, lastTime),
              (std::vector<std::string>{"", "snapshots"}));
}

TEST(CombinedStreamGrouping, ZeroTimeIsRefused) {
    bool inSnapshotRun = false;
    long long lastTime = 0;
    // The state starts with last time 0, the same value the message below carries, so a zero time
    // could not be told from a stream that has not begun.
    CombinedStreamGrouping grouping(inSnapshotRun, lastTime);
    EXPECT_EQ(bttest::outcome([&] { grouping.onMessage(TextMessageKind::trade, 0); }),
              "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero.");
}

TEST(TickKindRows, EntrustRowsAndTheOthersKeepTheirOrder) {
    QuotationHandler handler;
    // The INT column sourceType holds the message kind, while seqNum is LONG and serves below as a
    // column of the wrong type.
    handler.setSchema(nullptr,
                      TableSP(Util::createTable({"symbol", "seqNum", "sourceType"},
                                                std::vector<int>{DT_STRING, DT_LONG, DT_INT}, 0, 0)),
                      0, 2, 0);
    // Both tables are reused by the following cases, so the split has to replace their earlier
    // contents: the last case expects no rows after "entrust only" has left one.
    TableSP entrust, trade;
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        std::string entrustSeqs, tradeSeqs;
    };
    // Kind 0 goes to the entrust table and the rest to the trade table. In the mixed case, that
    // sends rows 1 and 3 to entrust, and rows 2 (kind 1), 4 (empty kind) and 5 (kind 2) to trade,
    // each list in arrival order.
    const std::vector<Case> cases = {
        {"mixed", {"a,1,0", "a,2,1", "b,3,0", "b,4,", "c,5,2"}, "[1,3]", "[2,4,5]"},
        {"entrust only", {"a,1,0"}, "[1]", "[]"},
        {"none", {}, "[]", "[]"},
    };
    for (const Case& c : cases) {
        // The handler accumulates rows, so without this the rows of one case would show up in the
        // next.
        handler.clear();
        for (const std::string& text : c.texts) handler.appendCombineQuotation(text);
        splitEntrustTradeRows(handler.getTable(), handler.getKindColumn(), entrust, trade);
        EXPECT_EQ(entrust->getColumn("seqNum")->getString(), c.entrustSeqs) << c.what;
        EXPECT_EQ(trade->getColumn("seqNum")->getString(), c.tradeSeqs) << c.what;
    }
    // Column 1 is the LONG seqNum. The type is refused even though the handler holds no rows after
    // the last case.
    EXPECT_EQ(bttest::outcome([&] { splitEntrustTradeRows(handler.getTable(), 1, entrust, trade); }),
              "[PLUGIN::BACKTEST] The message-kind column of the ticks must be INT.");
}

}  // namespace
