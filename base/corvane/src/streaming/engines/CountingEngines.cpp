// The time-series and cross-sectional engines: they check their arguments, register, and count
// the rows appended; their statistics report their settings.
#include <algorithm>
#include <iterator>

#include "ComputingEngine.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace streaming {

namespace {

// These four columns pair by position with the values of noSnapshot(), so a column added, dropped
// or moved here needs the same change there.
std::vector<std::pair<std::string, DATA_TYPE>> snapshotColumns() {
    return {{"snapshotDir", DT_STRING}, {"snapshotInterval", DT_LONG}, {"snapshotMsgId", DT_LONG}, {"snapshotTimestamp", DT_TIMESTAMP}};
}

std::vector<ConstantSP> noSnapshot() { return {new String(""), new Long(NULL_LONG), new Long(NULL_LONG), new Timestamp(NULL_LONG)}; }

// The type T comes from `a` alone when `b` is a braced list, which lets callers pass literal
// columns or values. `b` must not be `a` itself, since inserting a vector's own range into it is
// undefined.
template <class T>
void extend(std::vector<T>& a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

class TimeSeriesEngine : public ComputingEngine {
public:
    TimeSeriesEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::string window, long long step,
                     bool useSystemTime, std::vector<ConstantSP> metrics, long long garbageSize)
        : ComputingEngine("TimeSeriesEngine", name, creator, dummy), window_(std::move(window)), step_(step),
          useSystemTime_(useSystemTime), metrics_(std::move(metrics)), garbageSize_(garbageSize) {}

    TableSP generateEngineStatTable() override {
        // Held until the table is built, so an append, which computes under the same lock, can't
        // fall in the middle of a row.
        LockGuard<Mutex> guard(&mutex_);
        std::vector<std::pair<std::string, DATA_TYPE>> own{{"windowTime", DT_STRING}, {"step", DT_LONG},       {"useSystemTime", DT_BOOL},
                                                            {"numGroups", DT_LONG},    {"numRows", DT_LONG},    {"numMetrics", DT_LONG},
                                                            {"metrics", DT_STRING}};
        extend(own, snapshotColumns());
        extend(own, {{"garbageSize", DT_LONG}, {"memoryUsed", DT_LONG}});
        // Values follow the order of `own`: 7 here, 4 from noSnapshot() and 2 at the end make 13
        // on both sides. The number of groups is a constant 0 because no row is ever grouped.
        std::vector<ConstantSP> values{new String(window_), new Long(step_), new Bool(useSystemTime_), new Long(0), new Long(rowCount()),
                                       new Long(static_cast<long long>(metrics_.size())), new String(metricText(metrics_))};
        extend(values, noSnapshot());
        extend(values, {new Long(garbageSize_), new Long(0)});
        // statColumns() and statValues() add the part common to all kinds, so only the kind's own
        // columns are listed above.
        StatRows rows(statColumns(own));
        rows.add(statValues(values));
        return rows.table();
    }

protected:
    // The rows are dropped unread: no metric is evaluated and no output is written, so the
    // settings below serve the statistics only.
    void process(const TableSP&) override {}

private:
    std::string window_;
    long long step_;
    bool useSystemTime_;
    std::vector<ConstantSP> metrics_;
    long long garbageSize_;
};

class CrossSectionalEngine : public ComputingEngine {
public:
    CrossSectionalEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::vector<ConstantSP> metrics,
                         std::string pattern, long long interval)
        : ComputingEngine("CrossSectionalEngine", name, creator, dummy), metrics_(std::move(metrics)), pattern_(std::move(pattern)),
          interval_(interval) {}

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        // Here 5 own columns, 4 for snapshots and 1 for memory make 10, matched one by one by the
        // values below.
        std::vector<std::pair<std::string, DATA_TYPE>> own{{"numRows", DT_LONG},           {"numMetrics", DT_LONG},
                                                            {"metrics", DT_STRING},         {"triggeringPattern", DT_STRING},
                                                            {"triggeringInterval", DT_LONG}};
        extend(own, snapshotColumns());
        own.push_back({"memoryUsed", DT_LONG});
        std::vector<ConstantSP> values{new Long(rowCount()), new Long(static_cast<long long>(metrics_.size())), new String(metricText(metrics_)),
                                       new String(pattern_), new Long(interval_)};
        extend(values, noSnapshot());
        values.push_back(new Long(0));
        StatRows rows(statColumns(own));
        rows.add(statValues(values));
        return rows.table();
    }

protected:
    void process(const TableSP&) override {}

private:
    std::vector<ConstantSP> metrics_;
    std::string pattern_;
    // NULL_LONG when the caller gave no interval, and reported as such.
    long long interval_;
};

long long positiveInteger(const std::vector<ConstantSP>& args, size_t i, const char* fn, const char* what) {
    // isGiven() must come first, as it guards every later use of args[i]. A 1 passes; 0, -5, a
    // null, a vector or a floating 2.0 is refused. Calls in this unnamed namespace find this
    // function before the one of the same name declared in ComputingEngine.h.
    if (!isGiven(args, i) || !args[i]->isScalar() || args[i]->getCategory() != INTEGRAL || args[i]->isNull() || args[i]->getLong() <= 0)
        refuseEngine(fn, std::string(what) + " must be a positive integer.");
    return args[i]->getLong();
}

// Arguments are checked in order, so the first bad one decides the message. Registration comes
// last: a refused call leaves no engine behind.
ConstantSP createTimeSeriesEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createTimeSeriesEngine";
    const std::string name = engineName(args, fn);
    // Unlike the step, the window need not be a scalar: a vector of several integers passes, which
    // is why it is kept as text.
    if (!isGiven(args, 1) || args[1]->getCategory() != INTEGRAL || args[1]->size() == 0) refuseEngine(fn, "the window size must be a positive integer.");
    const std::string window = args[1]->getString();
    const long long step = positiveInteger(args, 2, fn, "the step");
    std::vector<ConstantSP> metrics = metricList(args.size() > 3 ? args[3] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 4, fn, "the dummy table");
    // Called for its check alone; the table returned is dropped, since the engine writes nothing.
    tableArg(args, 5, fn, "the output table");
    if (isGiven(args, 6)) columnNames(args[6], *dummy, fn, "the time column");
    // Comparing with 1 means that only a value reading as exactly 1 switches system time on; an
    // argument not given leaves it off.
    const bool useSystemTime = isGiven(args, 7) && args[7]->getBool() == 1;
    if (isGiven(args, 8)) columnNames(args[8], *dummy, fn, "the key column");
    // The default applies only when the argument is not given; an explicit 0 is refused rather
    // than replaced by 50000.
    const long long garbage = isGiven(args, 9) ? positiveInteger(args, 9, fn, "the garbage size") : 50000;
    return registerEngine(new TimeSeriesEngine(name, creatorOf(heap), dummy, window, step, useSystemTime, std::move(metrics), garbage));
}

ConstantSP createCrossSectionalEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createCrossSectionalEngine";
    const std::string name = engineName(args, fn);
    std::vector<ConstantSP> metrics = metricList(args.size() > 1 ? args[1] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 2, fn, "the dummy table");
    // The output table may be left out here, while the time-series engine insists on one.
    if (isGiven(args, 3)) tableArg(args, 3, fn, "the output table");
    if (isGiven(args, 4)) columnNames(args[4], *dummy, fn, "the key column");
    std::string pattern = "perBatch";
    if (isGiven(args, 5)) {
        if (!args[5]->isScalar() || args[5]->getCategory() != LITERAL) refuseEngine(fn, "the triggering pattern must be a string.");
        pattern = args[5]->getString();
        static const char* known[] = {"perBatch", "perRow", "interval", "keyCount", "dataInterval"};
        // The match is exact, including case: "perRow" passes and "perrow" is refused. A pattern
        // added to `known` belongs in the message too.
        if (std::find(std::begin(known), std::end(known), pattern) == std::end(known))
            refuseEngine(fn, "the triggering pattern must be perBatch, perRow, interval, keyCount or dataInterval.");
    }
    // A given interval is at least 1, so NULL_LONG can't be mistaken for one.
    long long interval = NULL_LONG;
    if (isGiven(args, 6)) interval = positiveInteger(args, 6, fn, "the triggering interval");
    return registerEngine(new CrossSectionalEngine(name, creatorOf(heap), dummy, std::move(metrics), pattern, interval));
}

// Both creation functions are local to this file, so other code reaches them through the pointers
// stored here.
const BuiltinRegistrar registrars[] = {
    {"createTimeSeriesEngine", &createTimeSeriesEngine, 6, 16, false},
    {"createCrossSectionalEngine", &createCrossSectionalEngine, 3, 14, false},
};

}  // namespace
}  // namespace streaming
}  // namespace hcx
