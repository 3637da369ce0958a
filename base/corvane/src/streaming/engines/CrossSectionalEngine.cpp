// The cross-sectional engine: it keeps the latest row of each key and, when its triggering pattern
// fires, evaluates its metrics (aggregates, by the script evaluator) across the keys' latest rows:
// one output row [time, metrics...], or one per context group [time, context, metrics...].
//   perBatch      once per appended batch;
//   perRow        once per row;
//   keyCount      when `interval` distinct keys were updated since the last firing, and (over a
//                 time column) before the first row of a newer time when rows wait;
//   dataInterval  (over a time column) before the first row of a newer interval of `interval`
//                 time units when rows wait; the output time is the start of the interval;
//   interval      (system time) when `interval` ms or more have passed since the last firing and
//                 rows wait: on an append, or on the clock when no row arrives.
// The output time is the system time of the firing (useSystemTime), or else the time of the rows
// the firing covers. Over a time column, a row without a time or older than its key's latest row
// (keyCount, dataInterval: older than the latest time seen) is ignored.
#include <algorithm>
#include <climits>

#include "ComputingEngine.h"
#include "GroupedMetrics.h"
#include "KeySlots.h"
#include "TimeColumn.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/Clock.h"
#include "hcx/StreamEngineClock.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace streaming {

namespace {

enum class Pattern { perBatch, perRow, keyCount, dataInterval, interval };

struct Settings {
    Pattern pattern = Pattern::perBatch;
    std::string patternText = "perBatch";
    long long givenInterval = NULL_LONG;
    long long interval = 1000;
    bool useSystemTime = true;
    int timeColumn = -1;
    bool lastBatchOnly = false;
    std::string context;
    std::vector<int> keys;
    TableSP output;  // may be null
    std::vector<FunctionDefSP> functions;  // of the creating session

    // The type of the output times: the time column's, or TIMESTAMP on the clock.
    DATA_TYPE timeType(const Table& dummy) const { return useSystemTime ? DT_TIMESTAMP : dummy.getColumnType(timeColumn); }
};

class CrossSectionalEngine : public ComputingEngine {
public:
    CrossSectionalEngine(const std::string& name, const std::string& creator, const TableSP& dummy, Settings settings,
                         std::vector<ConstantSP> metrics)
        : ComputingEngine("CrossSectionalEngine", name, creator, dummy), s_(std::move(settings)), metricCode_(std::move(metrics)),
          metrics_(metricCode_, s_.context, "cross-section", s_.functions, *dummy), slots_(dummy, s_.keys) {
        latest_ = TableSP(static_cast<Table*>(dummy->getInstance(0).get()));
        timeType_ = s_.timeType(*dummy);
        lastFiring_ = StreamEngineClock::now();
    }

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        std::vector<std::pair<std::string, DATA_TYPE>> own{{"numRows", DT_LONG},           {"numMetrics", DT_LONG},
                                                            {"metrics", DT_STRING},         {"triggeringPattern", DT_STRING},
                                                            {"triggeringInterval", DT_LONG}};
        for (auto& c : snapshotStatColumns()) own.push_back(c);
        own.push_back({"memoryUsed", DT_LONG});
        std::vector<ConstantSP> values{new Long(rowCount()), new Long(static_cast<long long>(metricCode_.size())),
                                       new String(metricText(metricCode_)), new String(s_.patternText), new Long(s_.givenInterval)};
        for (auto& v : snapshotStatValues()) values.push_back(v);
        values.push_back(new Long(latest_->getAllocatedMemory()));
        StatRows rows(statColumns(own));
        rows.add(statValues(values));
        return rows.table();
    }

    std::vector<TableSP> tablesFed() const override { return {s_.output}; }

protected:
    void process(const TableSP& batch) override {
        const INDEX n = batch->size();
        if (n == 0) return;
        // A batch that fails leaves the cross-section as it was, forgets the keys it brought and
        // writes no output row: a sender sending it again (or an engine upstream sending its
        // windows again) counts its rows once, and refused appends of new keys keep nothing.
        markBatch();
        const int knownKeys = slots_.count();
        try {
            processRows(batch);
            writeOutput(batch_);
        } catch (...) {
            restoreBatch();
            forgetKeysFrom(knownKeys);
            throw;
        }
        inBatch_ = false;
        batch_.clear();
    }

    void onClock(long long now) override {
        if (s_.pattern != Pattern::interval || waitingSlots_.empty() || now - lastFiring_ < s_.interval) return;
        // A computation that fails leaves its rows waiting and the interval due, so the next tick
        // tries it again, as a failed window of the time-series engine is.
        const std::vector<int> waiting = waitingSlots_;
        const long long lastFiring = lastFiring_;
        try {
            fire(*latest_, now);  // between appends every row taken is applied: no batch is read
        } catch (...) {
            setWaiting(waiting);
            lastFiring_ = lastFiring;
            throw;
        }
    }

    // What a batch may change, kept to undo it: the cross-section's rows (new ones cut off, and the
    // values overwritten), the keys' times, the keys waiting, the clock of the firings.
    void markBatch() {
        inBatch_ = true;
        keptRows_ = latest_->size();
        overwritten_.clear();
        oldKeyTimes_.clear();
        oldWaiting_ = waitingSlots_;
        oldNow_ = now_;
        oldLastFiring_ = lastFiring_;
        batch_.clear();
    }

    void restoreBatch() {
        inBatch_ = false;
        batch_.clear();
        for (const auto& [slot, row] : taken_) takenAt_[static_cast<size_t>(slot)] = -1;
        taken_.clear();
        // Newest first: a row overwritten twice in the batch ends with its value from before it.
        for (auto it = overwritten_.rbegin(); it != overwritten_.rend(); ++it)
            for (INDEX c = 0; c < latest_->columns(); ++c) latest_->getColumn(c)->set(it->first, it->second[static_cast<size_t>(c)]);
        overwritten_.clear();
        for (INDEX c = 0; c < latest_->columns(); ++c) static_cast<Vector&>(*latest_->getColumn(c)).resize(keptRows_);
        for (INDEX& row : rowOf_)
            if (row >= keptRows_) row = -1;
        for (auto it = oldKeyTimes_.rbegin(); it != oldKeyTimes_.rend(); ++it) keyTimes_[static_cast<size_t>(it->first)] = it->second;
        oldKeyTimes_.clear();
        setWaiting(oldWaiting_);
        now_ = oldNow_;
        lastFiring_ = oldLastFiring_;
    }

    // Makes `slots` the keys waiting for the next firing.
    void setWaiting(const std::vector<int>& slots) {
        for (int slot : waitingSlots_) waiting_[static_cast<size_t>(slot)] = 0;
        waitingSlots_ = slots;
        for (int slot : waitingSlots_) waiting_[static_cast<size_t>(slot)] = 1;
    }

    void forgetKeysFrom(int count) {
        slots_.truncate(count);
        const size_t kept = static_cast<size_t>(count);
        if (keyTimes_.size() <= kept) return;
        keyTimes_.resize(kept);
        takenAt_.resize(kept);
        rowOf_.resize(kept);
        waiting_.resize(kept);
    }

    // The output rows of every firing of the batch, written together.
    void writeOutput(const std::vector<std::vector<ConstantSP>>& pieces) {
        if (pieces.empty()) return;
        std::vector<ConstantSP> out = pieces.front();
        for (size_t c = 0; pieces.size() > 1 && c < out.size(); ++c) {
            std::vector<ConstantSP> parts;
            for (const auto& piece : pieces) parts.push_back(piece[c]);
            out[c] = script::concatenate(parts);
        }
        INDEX added = 0;
        std::string err;
        LockGuard<Mutex> guard(s_.output->getLock());
        if (!s_.output->append(out, added, err)) throw RuntimeException("Can't append to the output table: " + err);
    }

private:
    void processRows(const TableSP& batch) {
        const INDEX n = batch->size();
        // Rows a failed append took and did not apply belong to that append.
        for (const auto& taken : taken_) takenAt_[static_cast<size_t>(taken.first)] = -1;
        taken_.clear();
        if (s_.useSystemTime) times_.assign(static_cast<size_t>(n), LLONG_MIN);
        else readTimes(*batch, s_.timeColumn, times_);
        if (s_.pattern == Pattern::dataInterval) refuseStartsOutOfRange();
        slots_.assign(*batch, rowSlots_);
        if (keyTimes_.size() < static_cast<size_t>(slots_.count())) {
            keyTimes_.resize(static_cast<size_t>(slots_.count()), LLONG_MIN);
            takenAt_.resize(static_cast<size_t>(slots_.count()), -1);
            rowOf_.resize(static_cast<size_t>(slots_.count()), -1);
            waiting_.resize(static_cast<size_t>(slots_.count()), 0);
        }
        long long late = 0;
        for (INDEX i = 0; i < n; ++i) {
            const size_t row = static_cast<size_t>(i);
            const long long t = times_[row];
            const int slot = rowSlots_[row];
            if (!s_.useSystemTime) {
                const bool sectioned = s_.pattern == Pattern::keyCount || s_.pattern == Pattern::dataInterval;
                if (t == LLONG_MIN) continue;
                if (t < (sectioned ? now_ : keyTimes_[static_cast<size_t>(slot)])) {
                    ++late;
                    continue;
                }
                if (!waitingSlots_.empty() && t > now_ &&
                    (s_.pattern == Pattern::keyCount ||
                     (s_.pattern == Pattern::dataInterval && floorDiv(t, s_.interval) > floorDiv(now_, s_.interval)))) {
                    fire(*batch, s_.pattern == Pattern::dataInterval ? floorDiv(now_, s_.interval) * s_.interval : now_);
                }
                now_ = std::max(now_, t);
                oldKeyTimes_.push_back({slot, keyTimes_[static_cast<size_t>(slot)]});
                keyTimes_[static_cast<size_t>(slot)] = t;
            }
            take(row, slot);
            if (s_.pattern == Pattern::perRow ||
                (s_.pattern == Pattern::keyCount && static_cast<long long>(waitingSlots_.size()) >= s_.interval)) {
                fire(*batch, sectionTime());
            }
        }
        noteLateRows("The cross-sectional engine " + getEngineName(), late, timeType_);
        if (s_.pattern == Pattern::perBatch && !waitingSlots_.empty()) fire(*batch, sectionTime());
        if (s_.pattern == Pattern::interval && !waitingSlots_.empty() && StreamEngineClock::now() - lastFiring_ >= s_.interval)
            fire(*batch, sectionTime());
        apply(*batch);  // rows taken since the last firing
    }

    // The interval holding a time near the bottom of the range would start below it, where its
    // start, the output time, can't be written: such a batch is refused before any row is taken.
    // The start is worked out in 128 bits, where it can't wrap round.
    void refuseStartsOutOfRange() const {
        long long least = LLONG_MAX;
        for (long long t : times_) least = t != LLONG_MIN && t < least ? t : least;
        if (least == LLONG_MAX || static_cast<__int128>(floorDiv(least, s_.interval)) * s_.interval >= earliestTime(timeType_))
            return;
        throw RuntimeException("The cross-sectional engine " + getEngineName() + " can't take a row at time " +
                               std::to_string(least) + ": the interval holding it would start before the earliest " +
                               Util::getDataTypeString(timeType_) + ".");
    }

    long long sectionTime() const { return s_.useSystemTime ? StreamEngineClock::now() : now_; }

    // The row becomes its key's latest row at the next application.
    void take(size_t row, int slot) {
        int& at = takenAt_[static_cast<size_t>(slot)];
        if (at < 0) {
            at = static_cast<int>(taken_.size());
            taken_.push_back({slot, static_cast<INDEX>(row)});
        } else {
            taken_[static_cast<size_t>(at)].second = static_cast<INDEX>(row);
        }
        if (!waiting_[static_cast<size_t>(slot)]) {
            waiting_[static_cast<size_t>(slot)] = 1;
            waitingSlots_.push_back(slot);
        }
    }

    // Writes the rows taken into the keys' latest rows: a new key's row is appended, the others
    // overwritten, one gather per column.
    void apply(const Table& batch) {
        if (taken_.empty()) return;
        const INDEX kept = latest_->size();
        std::vector<INDEX> newRows, oldRows, targets;
        for (const auto& [slot, row] : taken_) {
            takenAt_[static_cast<size_t>(slot)] = -1;
            INDEX& at = rowOf_[static_cast<size_t>(slot)];
            if (at < 0) {
                at = kept + static_cast<INDEX>(newRows.size());
                newRows.push_back(row);
            } else {
                targets.push_back(at);
                oldRows.push_back(row);
            }
        }
        taken_.clear();
        if (!newRows.empty()) {
            ConstantSP at = script::indexVector(newRows);
            std::vector<ConstantSP> columns;
            for (INDEX c = 0; c < batch.columns(); ++c) columns.push_back(batch.getColumn(c)->get(at));
            INDEX added = 0;
            std::string err;
            if (!latest_->append(columns, added, err)) throw RuntimeException(err);
        }
        if (!targets.empty()) {
            ConstantSP at = script::indexVector(oldRows);
            ConstantSP to = script::indexVector(targets);
            if (inBatch_) keepOverwritten(targets);
            for (INDEX c = 0; c < batch.columns(); ++c) {
                if (!latest_->getColumn(c)->set(to, batch.getColumn(c)->get(at)))
                    throw RuntimeException("The cross-sectional engine could not keep the latest values of " +
                                           latest_->getColumnName(static_cast<int>(c)) + ".");
            }
        }
    }

    // Rows of the cross-section from before the batch keep their values to restore: one block per
    // column. Rows the batch appended are cut off instead.
    void keepOverwritten(const std::vector<INDEX>& targets) {
        std::vector<INDEX> kept;
        for (INDEX target : targets)
            if (target < keptRows_) kept.push_back(target);
        if (kept.empty()) return;
        ConstantSP at = script::indexVector(kept);
        std::vector<ConstantSP> blocks;
        for (INDEX c = 0; c < latest_->columns(); ++c) blocks.push_back(latest_->getColumn(c)->get(at));
        overwritten_.push_back({at, std::move(blocks)});
    }

    // Applies the rows taken, then evaluates the metrics across the keys (those updated since the
    // last firing with lastBatchOnly) and writes the output rows.
    void fire(const Table& batch, long long time) {
        apply(batch);
        lastFiring_ = StreamEngineClock::now();
        if (s_.output.isNull() || latest_->size() == 0) return;
        TableSP section = latest_;
        std::vector<INDEX> rows;
        for (int slot : waitingSlots_) {
            waiting_[static_cast<size_t>(slot)] = 0;
            if (rowOf_[static_cast<size_t>(slot)] >= 0) rows.push_back(rowOf_[static_cast<size_t>(slot)]);
        }
        waitingSlots_.clear();
        if (s_.lastBatchOnly) {
            std::sort(rows.begin(), rows.end());
            ConstantSP at = script::indexVector(rows);
            std::vector<ConstantSP> columns;
            std::vector<std::string> names;
            for (INDEX c = 0; c < latest_->columns(); ++c) {
                columns.push_back(latest_->getColumn(c)->get(at));
                names.push_back(latest_->getColumnName(static_cast<int>(c)));
            }
            section = TableSP(Util::createTable(names, columns));
        }
        ConstantSP groups;
        std::vector<ConstantSP> values = metrics_.evaluate(section, s_.context.empty() ? nullptr : &groups);
        const INDEX count = values.empty() ? 0 : values[0]->size();
        std::vector<ConstantSP> out;
        VectorSP times(Util::createVector(timeType_, count));
        for (INDEX r = 0; r < count; ++r) times->setLong(r, time);
        out.push_back(times);
        if (!s_.context.empty()) out.push_back(groups);
        for (auto& v : values) out.push_back(v);
        if (inBatch_) batch_.push_back(std::move(out));
        else writeOutput({out});
    }

    Settings s_;
    std::vector<ConstantSP> metricCode_;
    GroupedMetrics metrics_;
    KeySlots slots_;
    DATA_TYPE timeType_;
    TableSP latest_;                   // the latest row of each key, in order of first appearance
    std::vector<INDEX> rowOf_;         // by slot: its row in latest_, or -1 before its first row
    std::vector<long long> keyTimes_;  // the time of each key's latest row
    long long now_ = LLONG_MIN;        // the latest time seen
    long long lastFiring_;             // system time, ms
    std::vector<std::pair<int, INDEX>> taken_;  // (slot, row of the batch) not applied yet
    std::vector<int> takenAt_;                  // by slot: its place in taken_, or -1
    std::vector<int> waitingSlots_;             // the keys updated since the last firing
    std::vector<char> waiting_;                 // by slot: among waitingSlots_
    // Scratch of one batch, kept to reuse their storage.
    std::vector<long long> times_;
    std::vector<int> rowSlots_;
    // Of the batch being processed: what undoes it, and its output rows, one piece per firing.
    bool inBatch_ = false;
    INDEX keptRows_ = 0;
    std::vector<std::pair<ConstantSP, std::vector<ConstantSP>>> overwritten_;  // (rows, their columns) before each apply
    std::vector<std::pair<int, long long>> oldKeyTimes_;                 // (slot, its time) before each change
    std::vector<int> oldWaiting_;
    long long oldNow_ = LLONG_MIN;
    long long oldLastFiring_ = 0;
    std::vector<std::vector<ConstantSP>> batch_;
};

Pattern patternOf(const std::string& text, const char* fn) {
    static const std::pair<const char*, Pattern> known[] = {{"perBatch", Pattern::perBatch},
                                                            {"perRow", Pattern::perRow},
                                                            {"interval", Pattern::interval},
                                                            {"keyCount", Pattern::keyCount},
                                                            {"dataInterval", Pattern::dataInterval}};
    for (const auto& [name, pattern] : known)
        if (text == name) return pattern;
    refuseEngine(fn, "the triggering pattern must be perBatch, perRow, interval, keyCount or dataInterval.");
}

ConstantSP createCrossSectionalEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createCrossSectionalEngine";
    const std::string name = engineName(args, fn);
    Settings s;
    std::vector<ConstantSP> metrics = metricList(args.size() > 1 ? args[1] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 2, fn, "the dummy table");
    refuseMetricsFailingOver(metrics, *dummy, fn, heap);
    if (isGiven(args, 3)) s.output = outputTableArg(args, 3, fn);
    if (isGiven(args, 4))
        for (const auto& column : keyColumnNames(args[4], *dummy, fn, "the key column")) s.keys.push_back(dummy->getColumnIndex(column));
    if (isGiven(args, 5)) {
        if (!args[5]->isScalar() || args[5]->getCategory() != LITERAL) refuseEngine(fn, "the triggering pattern must be a string.");
        s.patternText = args[5]->getString();
        s.pattern = patternOf(s.patternText, fn);
    }
    if (isGiven(args, 6)) s.interval = s.givenInterval = positiveInteger(args, 6, fn, "the triggering interval");
    s.useSystemTime = truthArg(args, 7, fn, "useSystemTime", true);
    if (isGiven(args, 8)) {
        s.timeColumn = timeColumnArg(args, 8, *dummy, fn);
    }
    if (!s.useSystemTime && s.timeColumn < 0) refuseEngine(fn, "without useSystemTime the time column must be given.");
    if (s.pattern == Pattern::interval && !s.useSystemTime)
        refuseEngine(fn, "the interval pattern runs on system time; over a time column use dataInterval.");
    if (s.pattern == Pattern::dataInterval && s.useSystemTime) refuseEngine(fn, "the dataInterval pattern needs a time column and useSystemTime false.");
    if (s.pattern == Pattern::dataInterval)
        refuseStepPastLargestTime(fn, "the triggering interval", s.interval, dummy->getColumnType(s.timeColumn));
    // On system time nothing else fires keyCount, and without a key column there is one key.
    if (s.pattern == Pattern::keyCount && s.useSystemTime && s.keys.empty() && s.interval > 1)
        refuseEngine(fn, "keyCount without a key column has one key and would never fire: name a key column, or give a "
                         "triggering interval of 1.");
    s.lastBatchOnly = truthArg(args, 9, fn, "lastBatchOnly");
    if (isGiven(args, 10)) {
        std::vector<std::string> context = keyColumnNames(args[10], *dummy, fn, "the context column");
        if (context.size() != 1) refuseEngine(fn, "the context column must be one column.");
        s.context = context[0];
    }
    refuseIfGiven(args, 11, fn, "a snapshot directory");
    refuseIfGiven(args, 12, fn, "a snapshot interval");
    refuseIfGiven(args, 13, fn, "a raft group");
    if (!s.output.isNull()) {
        const size_t expected = 1 + (s.context.empty() ? 0 : 1) + metrics.size();
        if (static_cast<size_t>(s.output->columns()) != expected)
            refuseEngine(fn, "the output table must have " + std::to_string(expected) +
                                 " columns: the time, the context column when given, then one per metric.");
        // The times' and the context column's types are known now, unlike a metric's: a column the
        // output can never take them in is refused here rather than by every computation.
        const std::string whyTime = whyTimeColumnRefuses(*s.output, 0, s.timeType(*dummy), "the output table's", "the output times");
        if (!whyTime.empty()) refuseEngine(fn, whyTime);
        if (!s.context.empty()) {
            const std::string why = whyColumnRefuses(*s.output, 1, *dummy, dummy->getColumnIndex(s.context), "the output table's");
            if (!why.empty()) refuseEngine(fn, why);
        }
        s.output->enableLock();
    }
    s.functions = sessionFunctions(heap);
    const bool onClock = s.pattern == Pattern::interval;
    // Said once the engine is made: a caller who named a time column, or an interval for a pattern
    // that fires on each batch or row, would otherwise believe it orders or paces the firings.
    const std::string unreadTime = s.useSystemTime && s.timeColumn >= 0 ? dummy->getColumnName(s.timeColumn) : std::string();
    const bool unreadInterval = s.givenInterval != NULL_LONG && (s.pattern == Pattern::perBatch || s.pattern == Pattern::perRow);
    const std::string patternText = s.patternText;
    // Without an output table nothing is computed, so nothing these shape is read.
    std::vector<std::string> unreadWithoutOutput;
    if (s.output.isNull() && !s.context.empty()) unreadWithoutOutput.push_back("contextByColumn");
    if (s.output.isNull() && isGiven(args, 9)) unreadWithoutOutput.push_back("lastBatchOnly");
    auto* engine = new CrossSectionalEngine(name, creatorOf(heap), dummy, std::move(s), std::move(metrics));
    ConstantSP registered = registerEngine(engine);
    if (!unreadTime.empty())
        noteUnread(fn, "the time column " + unreadTime,
                   "when useSystemTime is true, as it is by default: the rows are taken in arrival order and the output time is the "
                   "system time; give useSystemTime false to order and stamp them by it");
    for (const auto& argument : unreadWithoutOutput)
        noteUnread(fn, argument, "without an output table: the engine keeps the latest row of each key and computes nothing");
    if (unreadInterval) noteUnread(fn, "triggeringInterval", "by the " + patternText + " pattern; keyCount, dataInterval and interval read it");
    if (onClock) StreamEngineClock::watch(name, static_cast<const ComputingEngine*>(engine));
    return registered;
}

const BuiltinRegistrar registrar{"createCrossSectionalEngine", &createCrossSectionalEngine, 3, 14, false};

}  // namespace
}  // namespace streaming
}  // namespace hcx
