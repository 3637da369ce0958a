// The time-series engine: each key's rows fall into windows over the time column, windows of
// `window` time units ending at multiples of `step` (tumbling when the two are equal, sliding
// otherwise), a window being [end - window, end). A window closes when a row of its key arrives at
// or after its end; each closed window that holds rows gives one output row [window end (or start),
// key columns..., metrics...], the metrics being aggregates evaluated by the script evaluator over
// the window's rows. A row earlier than the latest row of its key, or without a time, is ignored.
// With useSystemTime the rows are stamped with their arrival time (TIMESTAMP) instead, and a window
// also closes when the clock passes its end without a row arriving.
#include <algorithm>
#include <climits>
#include <numeric>
#include <unordered_set>

#include "ComputingEngine.h"
#include "GroupedMetrics.h"
#include "KeySlots.h"
#include "TimeColumn.h"
#include "MetricLookback.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/BasicTable.h"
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

// The most rows copied out of the histories for one evaluation of the metrics (a larger window
// goes alone).
const INDEX CHUNK_ROWS = 1 << 18;

// Window ends and starts are worked out in 128 bits: the window that holds a time near the top of
// the range ends past it (and can never close, since no time reaches its end), and one near the
// bottom starts below it; in 64 bits either would wrap round.
using WindowTime = __int128;

// The end of the first window (a multiple of step) that holds time t: the least multiple above t.
WindowTime firstEndAfter(long long t, long long step) { return (static_cast<WindowTime>(floorDiv(t, step)) + 1) * step; }

struct Settings {
    std::string windowText;
    long long window = 0;
    long long step = 0;
    int timeColumn = -1;  // -1: none named
    bool useSystemTime = false;
    std::vector<int> keys;
    bool windowStartTime = false;
    long long garbageSize = 50000;
    TableSP output;
    std::vector<FunctionDefSP> functions;  // of the creating session

    // The type of the window times: the time column's, or TIMESTAMP on the clock.
    DATA_TYPE timeType(const Table& dummy) const {
        return useSystemTime || timeColumn < 0 ? DT_TIMESTAMP : dummy.getColumnType(timeColumn);
    }
};

class TimeSeriesEngine : public ComputingEngine {
public:
    TimeSeriesEngine(const std::string& name, const std::string& creator, const TableSP& dummy, Settings settings,
                     std::vector<ConstantSP> metrics)
        : ComputingEngine("TimeSeriesEngine", name, creator, dummy), s_(std::move(settings)), metricCode_(std::move(metrics)),
          windowColumn_(nameNotIn(*dummy, "__window")), metrics_(metricCode_, windowColumn_, "window", s_.functions, *dummy),
          slots_(dummy, s_.keys) {
        // A key keeps the columns the metrics read (all of them when that is not known).
        std::unordered_set<std::string> names;
        bool known = true;
        for (const auto& metric : metricCode_) known = metricNames(metric, names) && known;
        for (INDEX c = 0; c < dummy->columns(); ++c)
            if (!known || names.count(dummy->getColumnName(static_cast<int>(c))) > 0) historyColumns_.push_back(static_cast<int>(c));
        if (historyColumns_.empty()) historyColumns_.push_back(0);
        timeType_ = s_.timeType(*dummy);
    }

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        std::vector<std::pair<std::string, DATA_TYPE>> own{{"windowTime", DT_STRING}, {"step", DT_LONG},       {"useSystemTime", DT_BOOL},
                                                            {"numGroups", DT_LONG},    {"numRows", DT_LONG},    {"numMetrics", DT_LONG},
                                                            {"metrics", DT_STRING}};
        for (auto& c : snapshotStatColumns()) own.push_back(c);
        own.push_back({"garbageSize", DT_LONG});
        own.push_back({"memoryUsed", DT_LONG});
        long long memory = 0;
        for (const auto& key : keys_) {
            if (!key.rows.isNull()) memory += key.rows->getAllocatedMemory();
            memory += static_cast<long long>(key.times.capacity() * sizeof(long long));
        }
        std::vector<ConstantSP> values{new String(s_.windowText), new Long(s_.step), new Bool(s_.useSystemTime),
                                       new Long(keysHoldingRows()), new Long(rowCount()),
                                       new Long(static_cast<long long>(metricCode_.size())), new String(metricText(metricCode_))};
        for (auto& v : snapshotStatValues()) values.push_back(v);
        values.push_back(new Long(s_.garbageSize));
        values.push_back(new Long(memory));
        StatRows rows(statColumns(own));
        rows.add(statValues(values));
        return rows.table();
    }

    // A key whose every row came without a time holds no rows, and is not counted.
    long long keysHoldingRows() const {
        return std::count_if(keys_.begin(), keys_.end(), [](const KeyWindows& key) { return !key.rows.isNull(); });
    }

    void finalize() override {
        ComputingEngine::finalize();
        LockGuard<Mutex> guard(&mutex_);
        keys_.clear();
    }

    std::vector<TableSP> tablesFed() const override { return {s_.output}; }

protected:
    void process(const TableSP& batch) override {
        const INDEX n = batch->size();
        if (n == 0) return;
        if (!s_.useSystemTime && s_.timeColumn < 0)
            throw RuntimeException("The time-series engine " + getEngineName() + " has no time column: name one, or set useSystemTime.");
        stampTimes(*batch);
        if (s_.windowStartTime) refuseStartsOutOfRange();
        const int knownKeys = slots_.count();
        // A row without a time is dropped, so it gives its key no place in the output order.
        timed_.resize(times_.size());
        for (size_t i = 0; i < times_.size(); ++i) timed_[i] = times_[i] != LLONG_MIN;
        slots_.assign(*batch, rowSlots_, &timed_);
        if (keys_.size() < static_cast<size_t>(slots_.count())) keys_.resize(static_cast<size_t>(slots_.count()));
        // A batch that fails leaves every key as it was, and forgets the keys it brought: a sender
        // sending it again (or an engine upstream sending its windows again) puts its rows in the
        // windows once, and refused appends of new keys keep nothing.
        std::vector<WindowTime> nextEnds;  // by place in touched_
        try {
            acceptRows(*batch);
            std::vector<Window> closed;
            for (int slot : touched_) nextEnds.push_back(closeWindows(slot, closed, keys_[static_cast<size_t>(slot)].latest));
            if (!closed.empty()) emit(closed);
        } catch (...) {
            restoreTouched();
            slots_.truncate(knownKeys);
            keys_.resize(static_cast<size_t>(knownKeys));
            throw;
        }
        // Only windows written out count as closed.
        for (size_t k = 0; k < touched_.size(); ++k) {
            KeyWindows& key = keys_[static_cast<size_t>(touched_[k])];
            key.nextEnd = nextEnds[k];
            trim(key);
        }
    }

    // On system time, every key's windows that end by now close, whether a row came or not.
    void onClock(long long now) override {
        if (!s_.useSystemTime) return;
        std::vector<Window> closed;
        std::vector<int> slots;
        std::vector<WindowTime> nextEnds;
        for (size_t slot = 0; slot < keys_.size(); ++slot) {
            const KeyWindows& key = keys_[slot];
            if (key.rows.isNull() || key.nextEnd > now) continue;
            slots.push_back(static_cast<int>(slot));
            nextEnds.push_back(closeWindows(static_cast<int>(slot), closed, now));
        }
        if (!closed.empty()) emit(closed);
        for (size_t k = 0; k < slots.size(); ++k) {
            KeyWindows& key = keys_[static_cast<size_t>(slots[k])];
            key.nextEnd = nextEnds[k];
            trim(key);
        }
    }

private:
    struct KeyWindows {
        TableSP rows;                 // the rows that open windows may still need
        std::vector<long long> times;  // their times
        long long latest = LLONG_MIN;  // the latest time accepted
        WindowTime nextEnd = LLONG_MIN;  // the end of the first window not closed yet
        std::vector<INDEX> arriving;   // rows of the current batch
    };

    // A key as it was before the batch: its rows and times up to these counts.
    struct KeyMark {
        bool hadRows;
        INDEX rows;
        size_t times;
        long long latest;
        WindowTime nextEnd;
    };

    struct Window {
        long long end;
        int slot;
        INDEX from, to;  // rows of the key's history
    };

    void stampTimes(const Table& batch) {
        if (!s_.useSystemTime) return readTimes(batch, s_.timeColumn, times_);
        times_.assign(static_cast<size_t>(batch.size()), StreamEngineClock::now());
    }

    // Output as window starts, a window holding a time near the bottom of the range would start
    // below it: such a batch is refused before any of its rows is taken.
    void refuseStartsOutOfRange() const {
        long long least = LLONG_MAX;
        for (long long t : times_) least = t != LLONG_MIN && t < least ? t : least;
        if (least == LLONG_MAX || firstEndAfter(least, s_.step) - s_.window >= earliestTime(timeType_)) return;
        throw RuntimeException("The time-series engine " + getEngineName() + " can't take a row at time " +
                               std::to_string(least) + ": a window holding it would start before the earliest " +
                               Util::getDataTypeString(timeType_) + ".");
    }

    // Each row joins its key's arriving rows unless it has no time or comes before its key's
    // latest row.
    void acceptRows(const Table& batch) {
        for (int slot : touched_) keys_[static_cast<size_t>(slot)].arriving.clear();  // left by a failed append
        touched_.clear();
        marks_.clear();
        long long late = 0;
        for (size_t i = 0; i < times_.size(); ++i) {
            const long long t = times_[i];
            if (t == LLONG_MIN) continue;
            KeyWindows& key = keys_[static_cast<size_t>(rowSlots_[i])];
            if (t < key.latest) {
                ++late;
                continue;
            }
            if (key.arriving.empty()) {
                touched_.push_back(rowSlots_[i]);
                marks_.push_back({!key.rows.isNull(), key.rows.isNull() ? 0 : key.rows->size(), key.times.size(), key.latest, key.nextEnd});
            }
            key.latest = t;
            key.arriving.push_back(static_cast<INDEX>(i));
        }
        noteLateRows("The time-series engine " + getEngineName(), late, timeType_);
        std::vector<ConstantSP> columns(historyColumns_.size());
        for (int slot : touched_) {
            KeyWindows& key = keys_[static_cast<size_t>(slot)];
            if (key.rows.isNull()) {
                key.rows = emptyHistory();
                key.nextEnd = firstEndAfter(times_[static_cast<size_t>(key.arriving.front())], s_.step);
            }
            ConstantSP positions = script::indexVector(key.arriving);
            for (size_t c = 0; c < historyColumns_.size(); ++c) columns[c] = batch.getColumn(historyColumns_[c])->get(positions);
            INDEX added = 0;
            std::string err;
            if (!key.rows->append(columns, added, err)) throw RuntimeException(err);
            for (INDEX row : key.arriving) key.times.push_back(times_[static_cast<size_t>(row)]);
            key.arriving.clear();
        }
    }

    // Every key the failed batch reached back as it was before it.
    void restoreTouched() {
        for (size_t k = 0; k < touched_.size(); ++k) {
            KeyWindows& key = keys_[static_cast<size_t>(touched_[k])];
            const KeyMark& mark = marks_[k];
            key.arriving.clear();
            key.latest = mark.latest;
            key.nextEnd = mark.nextEnd;
            key.times.resize(mark.times);
            if (!mark.hadRows) {
                key.rows = TableSP();
                continue;
            }
            for (INDEX c = 0; c < key.rows->columns(); ++c) static_cast<Vector&>(*key.rows->getColumn(c)).resize(mark.rows);
        }
        touched_.clear();
        marks_.clear();
    }

    // The windows of the key that end at or before `bound` (its latest row, or the clock) and hold
    // rows, skipping empty stretches in one step; returns the end of the first window left open.
    WindowTime closeWindows(int slot, std::vector<Window>& closed, long long bound) const {
        const KeyWindows& key = keys_[static_cast<size_t>(slot)];
        const auto& t = key.times;
        const INDEX m = static_cast<INDEX>(t.size());
        WindowTime end = key.nextEnd;
        INDEX from = 0, to = 0;
        while (end <= bound) {
            while (from < m && t[static_cast<size_t>(from)] < end - s_.window) ++from;
            if (from == m) break;
            if (t[static_cast<size_t>(from)] >= end) {
                end = firstEndAfter(t[static_cast<size_t>(from)], s_.step);
                continue;
            }
            if (to < from) to = from;
            while (to < m && t[static_cast<size_t>(to)] < end) ++to;
            closed.push_back({static_cast<long long>(end), slot, from, to});  // end <= bound: in range
            end += s_.step;
        }
        return end;
    }

    // The closed windows (key by key, each key's in time order) as output rows, in order of end
    // time then key. The rows stay in the keys' histories, held once: a sliding window's
    // consecutive windows often hold the very same rows (a window of many steps changes only where
    // a row enters or leaves), so each distinct range of rows is computed once, and the ranges'
    // rows are copied out and computed a bounded chunk at a time.
    void emit(const std::vector<Window>& closed) {
        std::vector<INDEX> rangeOf(closed.size());
        std::vector<Window> ranges;
        for (size_t w = 0; w < closed.size(); ++w) {
            const Window& x = closed[w];
            if (ranges.empty() || ranges.back().slot != x.slot || ranges.back().from != x.from || ranges.back().to != x.to)
                ranges.push_back(x);
            rangeOf[w] = static_cast<INDEX>(ranges.size() - 1);
        }
        std::vector<std::vector<ConstantSP>> chunks;  // per chunk, one vector per metric
        for (size_t first = 0, last; first < ranges.size(); first = last) {
            INDEX copied = 0;
            for (last = first; last < ranges.size() && (last == first || copied + rowsOf(ranges[last]) <= CHUNK_ROWS); ++last)
                copied += rowsOf(ranges[last]);
            chunks.push_back(metrics_.evaluate(gather(ranges, first, last)));
        }
        std::vector<ConstantSP> values = chunks.front();
        for (size_t m = 0; chunks.size() > 1 && m < values.size(); ++m) {
            std::vector<ConstantSP> parts;
            for (const auto& chunk : chunks) parts.push_back(chunk[m]);
            values[m] = script::concatenate(parts);
        }
        std::vector<INDEX> order(closed.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](INDEX a, INDEX b) {
            const Window& x = closed[static_cast<size_t>(a)];
            const Window& y = closed[static_cast<size_t>(b)];
            return x.end != y.end ? x.end < y.end : x.slot < y.slot;
        });
        std::vector<INDEX> rangeInOrder;
        std::vector<INDEX> slots;
        rangeInOrder.reserve(order.size());
        slots.reserve(order.size());
        for (INDEX w : order) {
            rangeInOrder.push_back(rangeOf[static_cast<size_t>(w)]);
            slots.push_back(closed[static_cast<size_t>(w)].slot);
        }
        ConstantSP inOrder = script::indexVector(rangeInOrder);
        std::vector<ConstantSP> out{windowTimes(closed, order)};
        for (auto& keyColumn : slots_.values(script::indexVector(slots))) out.push_back(keyColumn);
        for (auto& value : values) out.push_back(value->get(inOrder));
        INDEX added = 0;
        std::string err;
        LockGuard<Mutex> guard(s_.output->getLock());
        if (!s_.output->append(out, added, err)) throw RuntimeException("Can't append to the output table: " + err);
    }

    static INDEX rowsOf(const Window& w) { return w.to - w.from; }

    // The rows of ranges [first, last) copied out of their keys' histories, range r's rows with
    // group id r, so the query gives the ranges' values in order. One copy per key and column.
    TableSP gather(const std::vector<Window>& ranges, size_t first, size_t last) const {
        TableSP rows = emptyHistory(true);
        std::vector<INDEX> positions;
        std::vector<int> ids;
        std::vector<ConstantSP> columns(historyColumns_.size() + 1);
        for (size_t from = first, to; from < last; from = to) {
            const int slot = ranges[from].slot;
            positions.clear();
            ids.clear();
            for (to = from; to < last && ranges[to].slot == slot; ++to) {
                for (INDEX r = ranges[to].from; r < ranges[to].to; ++r) {
                    positions.push_back(r);
                    ids.push_back(static_cast<int>(to));
                }
            }
            const TableSP& history = keys_[static_cast<size_t>(slot)].rows;
            ConstantSP at = script::indexVector(positions);
            for (size_t c = 0; c < historyColumns_.size(); ++c) columns[c] = history->getColumn(static_cast<INDEX>(c))->get(at);
            VectorSP groupIds(Util::createVector(DT_INT, 0, static_cast<INDEX>(ids.size())));
            groupIds->appendInt(ids.data(), static_cast<int>(ids.size()));
            columns.back() = groupIds;
            INDEX added = 0;
            std::string err;
            if (!rows->append(columns, added, err)) throw RuntimeException(err);
        }
        return rows;
    }

    ConstantSP windowTimes(const std::vector<Window>& closed, const std::vector<INDEX>& order) const {
        std::vector<long long> times;
        times.reserve(order.size());
        for (INDEX w : order) times.push_back(s_.windowStartTime ? closed[static_cast<size_t>(w)].end - s_.window : closed[static_cast<size_t>(w)].end);
        VectorSP column(Util::createVector(timeType_, static_cast<INDEX>(times.size())));
        if (!column->setLong(0, static_cast<int>(times.size()), times.data())) {
            for (size_t i = 0; i < times.size(); ++i) column->setLong(static_cast<INDEX>(i), times[i]);
        }
        return column;
    }

    // Drops the rows no open window needs once they outnumber the others (or reach the garbage
    // size), so trimming costs O(1) per row.
    void trim(KeyWindows& key) const {
        const WindowTime firstNeeded = key.nextEnd - s_.window;
        const auto dead = std::lower_bound(key.times.begin(), key.times.end(), firstNeeded) - key.times.begin();
        const auto live = static_cast<long long>(key.times.size()) - dead;
        if (dead == 0 || (dead < s_.garbageSize && dead <= live + 1024)) return;
        std::vector<ConstantSP> columns;
        std::vector<std::string> names;
        for (INDEX c = 0; c < key.rows->columns(); ++c) {
            columns.push_back(static_cast<Vector&>(*key.rows->getColumn(c)).getSubVector(static_cast<INDEX>(dead), static_cast<INDEX>(live))->getValue());
            names.push_back(key.rows->getColumnName(static_cast<int>(c)));
        }
        key.rows = TableSP(Util::createTable(names, columns));
        key.times.erase(key.times.begin(), key.times.begin() + dead);
    }

    TableSP emptyHistory(bool withWindow = false) const {
        const TableSP& schema = getSchemaTable();
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (int c : historyColumns_) {
            names.push_back(schema->getColumnName(c));
            columns.push_back(static_cast<Vector&>(*schema->getColumn(c)).getInstance(0));
        }
        if (withWindow) {
            names.push_back(windowColumn_);
            columns.push_back(Util::createVector(DT_INT, 0));
        }
        return TableSP(Util::createTable(names, columns));
    }

    Settings s_;
    std::vector<ConstantSP> metricCode_;
    std::string windowColumn_;  // the window of each row, named apart from the dummy's columns
    GroupedMetrics metrics_;
    KeySlots slots_;
    DATA_TYPE timeType_;
    std::vector<int> historyColumns_;
    std::vector<KeyWindows> keys_;  // by slot
    // Scratch of one batch, kept to reuse their storage.
    std::vector<long long> times_;
    std::vector<int> rowSlots_;
    std::vector<char> timed_;  // whether each row has a time
    std::vector<int> touched_;
    std::vector<KeyMark> marks_;  // by place in touched_
};

// The window size or step: a positive integer, given alone or as a vector of one.
long long windowLength(const std::vector<ConstantSP>& args, size_t i, const char* fn, const char* what) {
    if (!isGiven(args, i) || args[i]->getCategory() != INTEGRAL || args[i]->size() != 1 || args[i]->isNull(0) || args[i]->getLong(0) <= 0)
        refuseEngine(fn, std::string(what) + " must be a positive integer.");
    return args[i]->getLong(0);
}

ConstantSP createTimeSeriesEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createTimeSeriesEngine";
    const std::string name = engineName(args, fn);
    Settings s;
    s.window = windowLength(args, 1, fn, "the window size");
    s.windowText = std::to_string(s.window);
    s.step = windowLength(args, 2, fn, "the step");
    if (s.window % s.step != 0) refuseEngine(fn, "the window size must be a multiple of the step.");
    std::vector<ConstantSP> metrics = metricList(args.size() > 3 ? args[3] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 4, fn, "the dummy table");
    refuseMetricsFailingOver(metrics, *dummy, fn, heap);
    s.output = outputTableArg(args, 5, fn);
    if (isGiven(args, 6)) {
        s.timeColumn = timeColumnArg(args, 6, *dummy, fn);
    }
    s.useSystemTime = truthArg(args, 7, fn, "useSystemTime");
    if (!s.useSystemTime && s.timeColumn >= 0) refuseStepPastLargestTime(fn, "the step", s.step, dummy->getColumnType(s.timeColumn));
    if (isGiven(args, 8))
        for (const auto& column : keyColumnNames(args[8], *dummy, fn, "the key column")) s.keys.push_back(dummy->getColumnIndex(column));
    if (isGiven(args, 9)) s.garbageSize = positiveInteger(args, 9, fn, "the garbage size");
    refuseIfGiven(args, 10, fn, "updateTime");
    s.windowStartTime = truthArg(args, 11, fn, "useWindowStartTime");
    // Windows always end at multiples of the step, whichever alignment roundTime asks for.
    const bool roundTimeGiven = isGiven(args, 12);
    truthArg(args, 12, fn, "roundTime");
    refuseIfGiven(args, 13, fn, "a snapshot directory");
    refuseIfGiven(args, 14, fn, "a snapshot interval");
    if (isGiven(args, 15) && !(args[15]->isScalar() && args[15]->getString() == "none")) refuseEngine(fn, "fill other than \"none\" is not supported.");
    const size_t expected = 1 + s.keys.size() + metrics.size();
    if (static_cast<size_t>(s.output->columns()) != expected)
        refuseEngine(fn, "the output table must have " + std::to_string(expected) +
                             " columns: the window time, the key columns, then one per metric.");
    // The window times' and the key columns' types are known now, unlike a metric's: a column the
    // output can never take them in is refused here rather than by every append.
    const std::string whyTime = whyTimeColumnRefuses(*s.output, 0, s.timeType(*dummy), "the output table's", "the window times");
    if (!whyTime.empty()) refuseEngine(fn, whyTime);
    for (size_t i = 0; i < s.keys.size(); ++i) {
        const std::string why = whyColumnRefuses(*s.output, static_cast<int>(i + 1), *dummy, s.keys[i], "the output table's");
        if (!why.empty()) refuseEngine(fn, why);
    }
    s.output->enableLock();
    s.functions = sessionFunctions(heap);
    const bool onClock = s.useSystemTime;
    // Said once the engine is made: the windows follow the arrival time, never the named column.
    const std::string unreadTime = s.useSystemTime && s.timeColumn >= 0 ? dummy->getColumnName(s.timeColumn) : std::string();
    auto* engine = new TimeSeriesEngine(name, creatorOf(heap), dummy, std::move(s), std::move(metrics));
    ConstantSP registered = registerEngine(engine);
    if (!unreadTime.empty())
        noteUnread(fn, "the time column " + unreadTime,
                   "when useSystemTime is true: the windows follow the arrival time; give useSystemTime false to window on it");
    if (roundTimeGiven) noteUnread(fn, "roundTime", "by this engine: its windows always end at multiples of the step");
    if (onClock) StreamEngineClock::watch(name, static_cast<const ComputingEngine*>(engine));
    return registered;
}

const BuiltinRegistrar registrar{"createTimeSeriesEngine", &createTimeSeriesEngine, 6, 16, false};

}  // namespace
}  // namespace streaming
}  // namespace hcx
