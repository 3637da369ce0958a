// The reactive state engine: each row joins its key's history, every metric is evaluated over that
// history, and the last value of each metric makes one output row [key columns..., metrics...].
// When every metric looks back a bounded number of rows (moving windows, prev, elementwise
// arithmetic, or one cumulative function, ema or moving window of a literal width of such an
// argument, which keeps a running state), a key keeps only that many rows, so a row costs the same
// late in a run as early. A recurrence nested in a larger metric keeps its running state too, its
// values filling a history column the rest of the metric reads.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "ComputingEngine.h"
#include "CreationTrial.h"
#include "KeySlots.h"
#include "MetricLookback.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/MovingWindow.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StreamEngines.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {
namespace streaming {

namespace {

class ReactiveStateEngine : public ComputingEngine {
public:
    ReactiveStateEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::vector<ConstantSP> metrics,
                        TableSP output, std::vector<int> keys, ConstantSP filter, std::vector<FunctionDefSP> functions)
        : ComputingEngine("ReactiveStreamEngine", name, creator, dummy), metrics_(std::move(metrics)), output_(std::move(output)),
          keys_(keys), filter_(std::move(filter)), functions_(std::move(functions)), slots_(dummy, std::move(keys)) {
        std::unordered_set<std::string> names;
        bool knownNames = true;
        std::vector<ConstantSP> outers(metrics_.size());
        std::vector<CumulativeMetric> nested;
        for (size_t m = 0; m < metrics_.size(); ++m) {
            const ConstantSP& metric = metrics_[m];
            CumulativeMetric cumulative = cumulativeMetric(metric);
            int rows = cumulative.argumentLookback;
            if (cumulative.kind == Cumulative::none) {
                // Recurrences nested in the metric fill columns of their own, which it then reads.
                NestedRecurrences split = nestedRecurrences(metric, static_cast<int>(nested.size()));
                rows = metricLookback(split.outer.isNull() ? metric : split.outer);
                if (!split.outer.isNull()) {
                    // cumsum(ema(x, 5)): the outer function keeps a running state of the column.
                    CumulativeMetric outer = cumulativeMetric(split.outer);
                    if (outer.kind != Cumulative::none) {
                        rows = outer.argumentLookback;
                        cumulative = std::move(outer);
                    }
                }
                if (!split.outer.isNull() && rows >= 0) {
                    outers[m] = split.outer;
                    for (auto& r : split.recurrences) {
                        rows = std::max(rows, r.argumentLookback);
                        nested.push_back(std::move(r));
                    }
                }
            }
            keep_ = keep_ < 0 || rows < 0 ? -1 : std::max(keep_, rows);
            knownNames = knownNames && metricNames(metric, names);
            cumulative_.push_back(std::move(cumulative));
        }
        // A running state stands in for the whole history only when the history is trimmed.
        if (keep_ < 0) {
            for (auto& c : cumulative_) c.kind = Cumulative::none;
        } else {
            for (size_t m = 0; m < metrics_.size(); ++m)
                if (!outers[m].isNull()) metrics_[m] = outers[m];
            nested_ = std::move(nested);
            for (const auto& recurrence : nested_) {
                const bool counts = recurrence.kind == Cumulative::count ||
                                    (recurrence.kind == Cumulative::moving && recurrence.moving == builtins::Moving::Count);
                nestedTypes_.push_back({counts ? DT_INT : DT_DOUBLE, 0});
            }
        }
        // The history keeps the columns the metrics read (all of them when that is not known).
        const TableSP& schema = getSchemaTable();
        for (INDEX c = 0; c < schema->columns(); ++c) {
            if (!knownNames || names.count(schema->getColumnName(static_cast<int>(c))) > 0) {
                historyColumns_.push_back(static_cast<int>(c));
            }
        }
        if (historyColumns_.empty()) historyColumns_.push_back(0);
        typeNestedColumns();
    }

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        StatRows rows(statColumns({{"numGroups", DT_LONG}, {"numRows", DT_LONG}, {"numMetrics", DT_LONG}, {"snapshotDir", DT_STRING},
                                   {"snapshotInterval", DT_LONG}, {"snapshotMsgId", DT_LONG}, {"snapshotTimestamp", DT_TIMESTAMP},
                                   {"memoryInUsed", DT_LONG}}));
        long long memory = 0;
        for (const auto& entry : histories_) memory += entry.second.history->getAllocatedMemory();
        rows.add(statValues({new Long(static_cast<long long>(histories_.size())), new Long(rowCount()),
                             new Long(static_cast<long long>(metrics_.size())), new String(""), new Long(NULL_LONG), new Long(NULL_LONG),
                             new Timestamp(NULL_LONG), new Long(memory)}));
        return rows.table();
    }

    void finalize() override {
        ComputingEngine::finalize();
        LockGuard<Mutex> guard(&mutex_);
        histories_.clear();
    }

    std::vector<TableSP> tablesFed() const override { return {output_}; }

protected:
    // The rows of one key join its history together; a metric that gives one value per history
    // row (mavg, cumsum, ema, ...) is evaluated once for them all, its last values being the new
    // rows' values. One that gives a single value (an aggregate) is evaluated over each row's own
    // prefix of the history.
    void process(const TableSP& rows) override {
        ConstantSP mask;
        const INDEX n = rows->size();
        if (!filter_.isNull()) {
            mask = evaluateOver(rows, filter_, functions_);
            requireRowMask(mask, n);
        }
        std::vector<std::vector<ConstantSP>> outputs(static_cast<size_t>(n));
        // An append is taken whole or not at all: a key whose rows fail (a metric error, an output
        // that refuses a value) leaves every key's history and running state as before it, so the
        // outcome never depends on the order of keys in the batch, nor is a key held by a bad row.
        // The keys it brought are forgotten with it, so refused appends never pile up keys.
        // Only the keys of the append are marked, their windows noting what the append changes.
        const int knownKeys = slots_.count();
        std::vector<SavedKey> saved;
        std::vector<RunningMark> marks;
        const std::vector<ColumnType> nestedTypes = nestedTypes_;
        try {
            // Keys told apart by their values, column by column, as the other engines do.
            slots_.assign(*rows, rowSlots_);
            std::unordered_map<int, std::vector<INDEX>> groups;
            std::vector<int> order;
            for (INDEX row = 0; row < n; ++row) {
                if (!mask.isNull() && (mask->isScalar() ? mask->getBool() : mask->getBool(row)) != 1) continue;
                const int key = rowSlots_[static_cast<size_t>(row)];
                auto& members = groups[key];
                if (members.empty()) order.push_back(key);
                members.push_back(row);
            }
            saved.reserve(order.size());
            marks.reserve(order.size() * (metrics_.size() + nested_.size()));
            for (const int key : order) {
                saved.push_back(save(key, marks));
                computeGroup(rows, *saved.back().state, groups[key], outputs);
            }
            write(outputs);
        } catch (...) {
            restore(saved, marks);
            slots_.truncate(knownKeys);
            nestedTypes_ = nestedTypes;
            throw;
        }
        commit(saved);
    }

private:
    // The running state of one cumulative metric of a key, as the engine's cumulative functions
    // keep it: the sum (or extreme, or exponential average) of the non-null values seen and their
    // count.
    struct Running {
        double sum = 0;
        long long longSum = 0;
        long long seen = 0;
        ConstantSP extreme;
        std::unique_ptr<builtins::RunningMovingWindow> window;  // a moving window's last values and sums
        std::unique_ptr<builtins::RunningExtreme> exactWindow;  // mmax/mmin of integers or times, msum of integers
        std::unique_ptr<builtins::RunningExact<__int128>> decimalWindow;  // mmax/mmin of decimals
    };

    struct KeyState {
        TableSP history;
        std::vector<Running> running;  // per metric; used by the cumulative ones
    };

    // The rows gather in a table of the output's columns first and reach the output in one
    // append, which takes them all or none: a row refused part way leaves the output as it was.
    void write(std::vector<std::vector<ConstantSP>>& outputs) {
        const INDEX n = static_cast<INDEX>(outputs.size());
        LockGuard<Mutex> guard(output_->getLock());
        TableSP staged = emptyLike(output_);
        for (INDEX row = 0; row < n; ++row) {
            auto& out = outputs[static_cast<size_t>(row)];
            if (out.empty()) continue;
            INDEX added = 0;
            std::string errMsg;
            const INDEX at = staged->size();
            if (!staged->append(out, added, errMsg))
                throw RuntimeException("Can't append to the output table: " + asOutputRow(errMsg, at));
        }
        if (staged->size() == 0) return;
        std::vector<ConstantSP> block;
        for (INDEX c = 0; c < staged->columns(); ++c) block.push_back(staged->getColumn(c));
        INDEX added = 0;
        std::string errMsg;
        if (!output_->append(block, added, errMsg)) throw RuntimeException("Can't append to the output table: " + errMsg);
    }

    // A refusal of one output row, appended alone as row 0, naming its row among the append's output.
    static std::string asOutputRow(const std::string& message, INDEX row) {
        const size_t place = message.rfind(" (column ");
        const std::string alone = ", row 0)";
        const size_t at = place == std::string::npos ? place : message.find(alone, place);
        if (at == std::string::npos) return message;
        return message.substr(0, at) + ", row " + std::to_string(row) + ")" + message.substr(at + alone.size());
    }

    void computeGroup(const TableSP& rows, KeyState& state, const std::vector<INDEX>& members,
                      std::vector<std::vector<ConstantSP>>& outputs) {
        TableSP& history = state.history;
        if (history.isNull()) {
            history = emptyHistory();
            state.running.resize(metrics_.size() + nested_.size());
        }
        const INDEX before = history->size();
        // The key's rows join its history as one block: each column's values gathered at once; the
        // recurrences' columns get their values below.
        const INDEX m = static_cast<INDEX>(members.size());
        ConstantSP positions(Util::createIndexVector(0, 0));
        static_cast<Vector&>(*positions).appendIndex(members.data(), static_cast<int>(m));
        std::vector<ConstantSP> block(historyColumns_.size() + nested_.size());
        for (size_t c = 0; c < historyColumns_.size(); ++c) block[c] = rows->getColumn(historyColumns_[c])->get(positions);
        // A recurrence's column is the key's own, of the type its values gave it.
        for (size_t d = 0; d < nested_.size(); ++d)
            block[historyColumns_.size() + d] = typeOf(*history->getColumn(static_cast<INDEX>(historyColumns_.size() + d))).vector(m);
        INDEX added = 0;
        std::string errMsg;
        if (!history->append(block, added, errMsg)) throw RuntimeException(errMsg);
        for (INDEX row : members) {
            auto& out = outputs[static_cast<size_t>(row)];
            for (int k : keys_) out.push_back(rows->getColumn(k)->get(row));
        }
        const INDEX total = history->size();
        for (size_t d = 0; d < nested_.size(); ++d) {
            int type = DT_VOID;
            const std::vector<ConstantSP> values =
                foldCumulative(history, before, nested_[d], state.running[metrics_.size() + d], &type);
            const INDEX at = static_cast<INDEX>(historyColumns_.size() + d);
            // The column takes the type of the recurrence's values, known from its first values. Each
            // key's column is judged by its own type: one made before another key's values typed the
            // recurrence would otherwise take this key's LONGs or decimals as doubles.
            const ColumnType columnType = columnTypeFor(type, values);
            if (type != DT_VOID) {
                nestedTypes_[d] = columnType;
                if (columnType != typeOf(*history->getColumn(at))) history = withColumnType(history, at, columnType);
            }
            fillColumn(*history->getColumn(at), before, values, typeOf(*history->getColumn(at)));
        }
        for (size_t m = 0; m < metrics_.size(); ++m) {
            const ConstantSP& metric = metrics_[m];
            if (cumulative_[m].kind != Cumulative::none) {
                const std::vector<ConstantSP> values = foldCumulative(history, before, cumulative_[m], state.running[m]);
                for (size_t j = 0; j < members.size(); ++j) outputs[static_cast<size_t>(members[j])].push_back(values[j]);
                continue;
            }
            ConstantSP all = evaluateOver(history, metric, functions_);
            const bool perRow = all->isVector() && all->size() == total;
            for (size_t j = 0; j < members.size(); ++j) {
                const INDEX position = before + static_cast<INDEX>(j);
                ConstantSP value;
                if (perRow) {
                    value = all->get(position);
                } else if (position == total - 1) {
                    value = all;
                } else {
                    value = evaluateOver(prefix(history, position + 1), metric, functions_);
                }
                if (value->isVector()) value = value->size() == 0 ? ConstantSP(new Void()) : value->get(value->size() - 1);
                outputs[static_cast<size_t>(members[j])].push_back(value);
            }
        }
        // Trimmed once it holds twice what the metrics read, so trimming costs O(1) per row.
        if (keep_ > 0 && history->size() > 2 * static_cast<INDEX>(keep_) + 16) history = latest(history, keep_);
    }

    // Each recurrence's column is typed once, from its argument's type over the dummy's empty rows
    // (the recurrences filled before it being columns by then): a key whose first values are null
    // then keeps its LONGs or decimals exact when they come, whichever key typed the column first,
    // and what reads the column keeps one running state of one type. An argument whose type the
    // empty rows do not tell leaves its column to be typed by its first values.
    void typeNestedColumns() {
        TableSP empty = emptyHistory();
        for (size_t d = 0; d < nested_.size(); ++d) {
            const CumulativeMetric& recurrence = nested_[d];
            ConstantSP argument;
            try {
                const int named = recurrence.argumentName.empty() ? -1 : empty->getColumnIndex(recurrence.argumentName);
                argument = named >= 0 ? empty->getColumn(named) : evaluateOver(empty, recurrence.argument, functions_);
            } catch (const std::exception&) {
                continue;
            }
            if (argument.isNull() || argument->getType() == DT_VOID) continue;
            const int folded = foldedType(recurrence, argument->getType());
            const DATA_CATEGORY category = Util::getCategory(folded);
            if (category != LOGICAL && category != INTEGRAL && category != FLOATING && category != TEMPORAL && category != DENARY) continue;
            nestedTypes_[d] = {folded, category == DENARY ? argument->getExtraParamForType() : 0};
            empty = withColumnType(empty, static_cast<INDEX>(historyColumns_.size() + d), nestedTypes_[d]);
        }
    }

    // The type of a recurrence's values over an argument of `argumentType`, as the script's own
    // functions give them: counts as INT, extremes in the argument's type, sums of whole numbers as
    // LONG, anything else as DOUBLE.
    static int foldedType(const CumulativeMetric& metric, int argumentType) {
        using builtins::Moving;
        const DATA_CATEGORY category = Util::getCategory(argumentType);
        const bool floating = category == FLOATING || category == DENARY || argumentType == DT_VOID;
        switch (metric.kind) {
            case Cumulative::count: return DT_INT;
            case Cumulative::sum: return floating ? DT_DOUBLE : DT_LONG;
            case Cumulative::max:
            case Cumulative::min: return argumentType;
            case Cumulative::moving:
                if (metric.moving == Moving::Count) return DT_INT;
                if ((metric.moving == Moving::Max || metric.moving == Moving::Min) && (!floating || category == DENARY)) return argumentType;
                if (metric.moving == Moving::Sum && !floating) return DT_LONG;
                return DT_DOUBLE;
            default: return DT_DOUBLE;
        }
    }

    // A running state before an append: its counters as they were, and which windows it had (those
    // it had are marked, to roll back what the append pushed; one made by the append is dropped).
    struct RunningMark {
        double sum = 0;
        long long longSum = 0;
        long long seen = 0;
        ConstantSP extreme;
        bool window = false, exactWindow = false, decimalWindow = false;
    };

    // A key's state before an append: its history as the table and row count it had (rows are
    // only ever added to that table, or the table replaced) and where its running states' marks start.
    struct SavedKey {
        int key = 0;
        KeyState* state = nullptr;  // the key's entry, new when it did not exist
        bool existed = false;
        TableSP history;
        INDEX rows = 0;
        size_t marks = 0;
    };

    SavedKey save(int key, std::vector<RunningMark>& marks) {
        SavedKey saved;
        saved.key = key;
        saved.state = &histories_[key];
        if (saved.state->history.isNull()) return saved;
        saved.existed = true;
        saved.history = saved.state->history;
        saved.rows = saved.history->size();
        saved.marks = marks.size();
        for (Running& running : saved.state->running) {
            marks.push_back({running.sum, running.longSum, running.seen, running.extreme, static_cast<bool>(running.window),
                             static_cast<bool>(running.exactWindow), static_cast<bool>(running.decimalWindow)});
            if (running.window) running.window->mark();
            if (running.exactWindow) running.exactWindow->mark();
            if (running.decimalWindow) running.decimalWindow->mark();
        }
        return saved;
    }

    // A window the append made is dropped; one it had goes back to its mark.
    template <class Window>
    static void rollBack(std::unique_ptr<Window>& window, bool had) {
        if (!had) window.reset();
        else window->rollback();
    }

    void restore(const std::vector<SavedKey>& saved, const std::vector<RunningMark>& marks) {
        for (const auto& key : saved) {
            if (!key.existed) {
                histories_.erase(key.key);
                continue;
            }
            for (INDEX c = 0; c < key.history->columns(); ++c) {
                auto& column = static_cast<Vector&>(*key.history->getColumn(c));
                if (column.size() > key.rows) column.resize(key.rows);
            }
            KeyState& state = *key.state;
            state.history = key.history;
            for (size_t r = 0; r < state.running.size(); ++r) {
                Running& running = state.running[r];
                const RunningMark& mark = marks[key.marks + r];
                running.sum = mark.sum;
                running.longSum = mark.longSum;
                running.seen = mark.seen;
                running.extreme = mark.extreme;
                rollBack(running.window, mark.window);
                rollBack(running.exactWindow, mark.exactWindow);
                rollBack(running.decimalWindow, mark.decimalWindow);
            }
        }
    }

    // The append taken: the marked windows stop noting their changes.
    void commit(const std::vector<SavedKey>& saved) {
        for (const auto& key : saved) {
            if (!key.existed) continue;
            for (Running& running : key.state->running) {
                if (running.window) running.window->commit();
                if (running.exactWindow) running.exactWindow->commit();
                if (running.decimalWindow) running.decimalWindow->commit();
            }
        }
    }

    // A moving window's values for the new rows: the argument's values pushed through the key's
    // window, read as doubles a block at a time.
    static std::vector<ConstantSP> foldMoving(const ConstantSP& all, const TableSP& history, INDEX before,
                                              const CumulativeMetric& metric, Running& running, int* type) {
        using builtins::Moving;
        const DATA_CATEGORY category = all->getCategory();
        const int resultType = foldedType(metric, all->getType());
        if (type != nullptr) *type = resultType;
        const INDEX n = history->size() - before;
        const bool perRow = all->isVector() && all->size() == history->size();
        if (category == DENARY && resultType != DT_DOUBLE && metric.moving != Moving::Count)
            return foldDecimalExtreme(all, before, n, perRow, metric, running);
        if (resultType != DT_DOUBLE && metric.moving != Moving::Count) return foldExtreme(all, before, n, perRow, metric, running, resultType);
        if (!running.window) running.window.reset(new builtins::RunningMovingWindow(metric.moving, static_cast<std::size_t>(metric.window)));
        std::vector<double> values(static_cast<size_t>(n));
        if (perRow) {
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                const double* block = all->getDoubleConst(before + s, len, values.data() + s);
                if (block != values.data() + s) std::copy(block, block + len, values.data() + s);
            }
        } else {
            std::fill(values.begin(), values.end(), all->isNull() ? NULL_DOUBLE : all->getDouble());
        }
        std::vector<ConstantSP> out;
        out.reserve(values.size());
        for (double x : values) {
            const double v = running.window->push(x);
            if (resultType == DT_DOUBLE) {
                out.push_back(new Double(v));
                continue;
            }
            // A count, as INT (the extremes of other numbers are folded exactly above).
            out.push_back(v == NULL_DOUBLE ? Util::createNullConstant(DT_INT) : ConstantSP(new Int(static_cast<int>(v))));
        }
        return out;
    }

    // The argument's values for the n new rows as LONGs (nulls as the LONG null), a block at a time.
    static std::vector<long long> newLongs(const ConstantSP& all, INDEX before, INDEX n, bool perRow) {
        std::vector<long long> values(static_cast<size_t>(n));
        if (perRow) {
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                const long long* block = all->getLongConst(before + s, len, values.data() + s);
                if (block != values.data() + s) std::copy(block, block + len, values.data() + s);
            }
        } else {
            std::fill(values.begin(), values.end(), all->isNull() ? NULL_LONG : all->getLong());
        }
        return values;
    }

    // The decimal argument's digits for the n new rows at its own scale (nulls as the exact window's
    // null), a block at a time.
    static std::vector<__int128> newDecimals(const ConstantSP& all, INDEX before, INDEX n, bool perRow) {
        const int scale = all->getExtraParamForType();
        std::vector<__int128> values(static_cast<size_t>(n), builtins::RunningExact<__int128>::nullValue());
        if (perRow) {
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                __int128* into = values.data() + s;
                const __int128* block = all->getDecimal128Const(before + s, len, scale, into);
                if (block != into) std::copy(block, block + len, into);
            }
        } else if (all->isScalar() && !all->isNull()) {
            std::fill(values.begin(), values.end(), all->getDecimal128(scale));
        }
        return values;
    }

    // cummax/cummin of decimals for the history's rows from `before` on: compared exactly at the
    // argument's scale, the extreme in its type (a double ties digits past 2^53).
    static std::vector<ConstantSP> foldDecimalCumulativeExtreme(const ConstantSP& all, INDEX before, INDEX n, bool perRow,
                                                                const CumulativeMetric& metric, Running& running, int* type) {
        const int valueType = all->getType(), scale = all->getExtraParamForType();
        constexpr __int128 null = builtins::RunningExact<__int128>::nullValue();
        const std::vector<__int128> values = newDecimals(all, before, n, perRow);
        __int128 best = running.seen == 0 ? null : running.extreme->getDecimal128(scale);
        std::vector<ConstantSP> out;
        out.reserve(values.size());
        for (__int128 x : values) {
            if (x != null) {
                if (running.seen == 0 || (metric.kind == Cumulative::max ? x > best : x < best)) {
                    best = x;
                    running.extreme = Util::createConstant(static_cast<DATA_TYPE>(valueType), scale);
                    running.extreme->setDecimal128(0, 1, scale, &x);
                }
                ++running.seen;
            }
            out.push_back(running.seen == 0 ? ConstantSP(new Void()) : running.extreme);
        }
        if (type != nullptr) *type = running.seen == 0 ? DT_VOID : valueType;
        return out;
    }

    // Whether `value` is beyond `extreme` (above for max): decimals compared exactly at the finer scale.
    static bool exceeds(const ConstantSP& value, const ConstantSP& extreme, bool max) {
        if (value->getCategory() == DENARY && extreme->getCategory() == DENARY) {
            const int scale = std::max(value->getExtraParamForType(), extreme->getExtraParamForType());
            const __int128 a = value->getDecimal128(scale), b = extreme->getDecimal128(scale);
            return max ? a > b : a < b;
        }
        return max ? value->getDouble() > extreme->getDouble() : value->getDouble() < extreme->getDouble();
    }

    // cummax/cummin of integers or times for the history's rows from `before` on: compared exactly
    // in the argument's type (a double ties nanosecond stamps of one day and LONGs past 2^53).
    static std::vector<ConstantSP> foldExactCumulativeExtreme(const ConstantSP& all, INDEX before, INDEX n, bool perRow,
                                                              const CumulativeMetric& metric, Running& running, int* type) {
        const int valueType = all->getType();
        const std::vector<long long> values = newLongs(all, before, n, perRow);
        long long best = running.seen == 0 ? NULL_LONG : running.extreme->getLong();
        std::vector<ConstantSP> out;
        out.reserve(values.size());
        for (long long x : values) {
            if (x != NULL_LONG) {
                if (running.seen == 0 || (metric.kind == Cumulative::max ? x > best : x < best)) {
                    best = x;
                    running.extreme = Util::createConstant(static_cast<DATA_TYPE>(valueType));
                    running.extreme->setLong(x);
                }
                ++running.seen;
            }
            out.push_back(running.seen == 0 ? ConstantSP(new Void()) : running.extreme);
        }
        if (type != nullptr) *type = running.seen == 0 ? DT_VOID : valueType;
        return out;
    }

    // mmax/mmin of decimals for the n new rows: the extreme exact, in the argument's type and scale.
    static std::vector<ConstantSP> foldDecimalExtreme(const ConstantSP& all, INDEX before, INDEX n, bool perRow,
                                                      const CumulativeMetric& metric, Running& running) {
        using Exact = builtins::RunningExact<__int128>;
        if (!running.decimalWindow) running.decimalWindow.reset(new Exact(metric.moving, static_cast<std::size_t>(metric.window)));
        const int scale = all->getExtraParamForType();
        const std::vector<__int128> values = newDecimals(all, before, n, perRow);
        std::vector<ConstantSP> out;
        out.reserve(values.size());
        for (__int128 x : values) {
            const __int128 v = running.decimalWindow->push(x);
            ConstantSP cell = Util::createConstant(all->getType(), scale);
            cell->setDecimal128(0, 1, scale, &v);
            out.push_back(cell);
        }
        return out;
    }

    // mmax/mmin of integers or times (msum of integers) for the n new rows: exact in the argument's type (sums LONG).
    static std::vector<ConstantSP> foldExtreme(const ConstantSP& all, INDEX before, INDEX n, bool perRow, const CumulativeMetric& metric,
                                               Running& running, int resultType) {
        if (!running.exactWindow) running.exactWindow.reset(new builtins::RunningExtreme(metric.moving, static_cast<std::size_t>(metric.window)));
        const std::vector<long long> values = newLongs(all, before, n, perRow);
        std::vector<ConstantSP> out;
        out.reserve(values.size());
        for (long long x : values) {
            const long long v = running.exactWindow->push(x);
            ConstantSP cell = v == NULL_LONG ? Util::createNullConstant(resultType) : Util::createConstant(resultType);
            if (v != NULL_LONG) cell->setLong(v);
            out.push_back(cell);
        }
        return out;
    }

    // The metric's values for the history's rows from `before` on, folded into its running state;
    // `type`, when given, receives the type of the values (DT_VOID when the running state has none yet).
    std::vector<ConstantSP> foldCumulative(const TableSP& history, INDEX before, const CumulativeMetric& metric, Running& running,
                                           int* type = nullptr) const {
        // A column named alone is read where it lies: an evaluation would only look it up.
        const int named = metric.argumentName.empty() ? -1 : history->getColumnIndex(metric.argumentName);
        ConstantSP all = named >= 0 ? history->getColumn(named) : evaluateOver(history, metric.argument, functions_);
        if (metric.kind == Cumulative::moving) return foldMoving(all, history, before, metric, running, type);
        const bool perRow = all->isVector() && all->size() == history->size();
        // Decimals are summed as the cumsum function sums them, as doubles: a LONG sum would cut them.
        const bool floating = all->getCategory() == FLOATING || all->getCategory() == DENARY || metric.kind == Cumulative::avg ||
                              metric.kind == Cumulative::ema;
        const DATA_CATEGORY category = all->getCategory();
        const bool exactExtreme = (metric.kind == Cumulative::max || metric.kind == Cumulative::min) && all->getType() != DT_VOID &&
                                  (category == INTEGRAL || category == TEMPORAL || category == LOGICAL) && (all->isScalar() || perRow);
        if (exactExtreme) {
            return foldExactCumulativeExtreme(all, before, history->size() - before, perRow, metric, running, type);
        }
        const bool decimalExtreme = (metric.kind == Cumulative::max || metric.kind == Cumulative::min) && category == DENARY &&
                                    (all->isScalar() || perRow);
        if (decimalExtreme) {
            return foldDecimalCumulativeExtreme(all, before, history->size() - before, perRow, metric, running, type);
        }
        std::vector<ConstantSP> values;
        for (INDEX j = 0; before + j < history->size(); ++j) {
            ConstantSP value = perRow ? all->get(before + j) : all;
            if (!value->isNull()) {
                switch (metric.kind) {
                    case Cumulative::sum:
                    case Cumulative::avg:
                        if (floating) running.sum += value->getDouble();
                        else running.longSum += value->getLong();
                        break;
                    case Cumulative::ema:
                        // As the ema function: seeded by the first non-null value.
                        running.sum = running.seen == 0 ? value->getDouble()
                                                        : metric.alpha * value->getDouble() + (1 - metric.alpha) * running.sum;
                        break;
                    case Cumulative::max:
                    case Cumulative::min: {
                        const bool better = running.seen == 0 || exceeds(value, running.extreme, metric.kind == Cumulative::max);
                        if (better) running.extreme = value;
                        break;
                    }
                    default: break;
                }
                ++running.seen;
            }
            ConstantSP out;
            if (metric.kind == Cumulative::count) {
                out = new Int(static_cast<int>(running.seen));
            } else if (running.seen == 0) {
                out = new Void();
            } else if (metric.kind == Cumulative::ema) {
                out = new Double(running.sum);
            } else if (metric.kind == Cumulative::avg) {
                out = new Double(running.sum / static_cast<double>(running.seen));
            } else if (metric.kind == Cumulative::sum) {
                out = floating ? ConstantSP(new Double(running.sum)) : ConstantSP(new Long(running.longSum));
            } else {
                out = running.extreme;
            }
            values.push_back(std::move(out));
        }
        if (type != nullptr) {
            // An extreme that has seen no value yet has no type to give.
            const bool extreme = metric.kind == Cumulative::max || metric.kind == Cumulative::min;
            *type = extreme && running.seen == 0 ? DT_VOID : foldedType(metric, all->getType());
        }
        return values;
    }

    // A history column's type: its data type and, for decimals, its scale.
    struct ColumnType {
        int type = DT_DOUBLE;
        int scale = 0;
        bool operator!=(const ColumnType& other) const { return type != other.type || scale != other.scale; }
        VectorSP vector(INDEX size) const { return Util::createVector(static_cast<DATA_TYPE>(type), size, 0, true, scale); }
    };

    // The type a history column has now.
    static ColumnType typeOf(const Constant& column) {
        return {column.getType(), column.getCategory() == DENARY ? column.getExtraParamForType() : 0};
    }

    // The column type for a recurrence's values of `type`: numbers, times and decimals as they are,
    // decimals at the scale of the values (an extreme of one argument keeps its type and scale), so
    // that the rest of the metric reads them exact, as the script's own function gives them.
    static ColumnType columnTypeFor(int type, const std::vector<ConstantSP>& values) {
        if (type == DT_VOID) return {type, 0};
        switch (Util::getCategory(static_cast<DATA_TYPE>(type))) {
            case LOGICAL:
            case INTEGRAL:
            case FLOATING:
            case TEMPORAL: return {type, 0};
            case DENARY:
                for (const ConstantSP& value : values)
                    if (!value->isNull() && value->getCategory() == DENARY) return {type, value->getExtraParamForType()};
                return {type, 0};
            default: throw RuntimeException("A running state needs numbers, not " + Util::getDataTypeString(type) + ".");
        }
    }

    // The recurrence's values into its history column from row `before` on: decimals as their digits
    // at the column's scale, in block writes.
    static void fillColumn(Constant& column, INDEX before, const std::vector<ConstantSP>& values, const ColumnType& type) {
        if (column.getCategory() == DENARY) {
            constexpr __int128 null = builtins::RunningExact<__int128>::nullValue();
            std::vector<__int128> raws(values.size(), null);
            for (size_t j = 0; j < values.size(); ++j)
                if (!values[j]->isNull()) raws[j] = values[j]->getDecimal128(type.scale);
            for (size_t s = 0; s < raws.size(); s += Util::BUF_SIZE) {
                const int len = static_cast<int>(std::min<size_t>(Util::BUF_SIZE, raws.size() - s));
                if (!column.setDecimal128(before + static_cast<INDEX>(s), len, type.scale, raws.data() + s))
                    throw RuntimeException("Can't keep a running state of " + Util::getDataTypeString(type.type) + ".");
            }
            return;
        }
        const bool floating = column.getCategory() == FLOATING;
        for (size_t j = 0; j < values.size(); ++j) {
            const INDEX position = before + static_cast<INDEX>(j);
            if (values[j]->isNull()) column.setNull(position);
            else if (floating) column.setDouble(position, values[j]->getDouble());
            else column.setLong(position, values[j]->getLong());
        }
    }

    // The table with the column at `at` as a column of `type` holding the same values.
    static TableSP withColumnType(const TableSP& table, INDEX at, const ColumnType& type) {
        std::vector<ConstantSP> columns;
        std::vector<std::string> names;
        for (INDEX i = 0; i < table->columns(); ++i) {
            ConstantSP column = table->getColumn(i);
            if (i == at) {
                VectorSP typed = type.vector(column->size());
                const bool exact = typed->getCategory() == DENARY && column->getCategory() == DENARY;
                for (INDEX r = 0; r < column->size(); ++r) {
                    if (column->isNull(r)) typed->setNull(r);
                    else if (exact) typed->setDecimal128(r, type.scale, column->getDecimal128(r, type.scale));
                    else if (typed->getCategory() == FLOATING || typed->getCategory() == DENARY) typed->setDouble(r, column->getDouble(r));
                    else typed->setLong(r, column->getLong(r));
                }
                column = typed;
            }
            columns.push_back(column);
            names.push_back(table->getColumnName(static_cast<int>(i)));
        }
        return TableSP(Util::createTable(names, columns));
    }

    TableSP emptyHistory() const {
        const TableSP& schema = getSchemaTable();
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (int c : historyColumns_) {
            names.push_back(schema->getColumnName(c));
            columns.push_back(static_cast<Vector&>(*schema->getColumn(c)).getInstance(0));
        }
        for (size_t d = 0; d < nested_.size(); ++d) {
            names.push_back(nested_[d].column);
            columns.push_back(nestedTypes_[d].vector(0));
        }
        return TableSP(Util::createTable(names, columns));
    }

    // A copy of the table's last `rows` rows.
    static TableSP latest(const TableSP& table, INDEX rows) {
        const INDEX from = table->size() - rows;
        std::vector<ConstantSP> columns;
        std::vector<std::string> names;
        for (INDEX i = 0; i < table->columns(); ++i) {
            columns.push_back(static_cast<Vector&>(*table->getColumn(i)).getSubVector(from, rows)->getValue());
            names.push_back(table->getColumnName(static_cast<int>(i)));
        }
        return TableSP(Util::createTable(names, columns));
    }

    // An empty table of the table's columns and types.
    static TableSP emptyLike(const TableSP& table) {
        std::vector<ConstantSP> columns;
        std::vector<std::string> names;
        for (INDEX i = 0; i < table->columns(); ++i) {
            columns.push_back(static_cast<Vector&>(*table->getColumn(i)).getInstance(0));
            names.push_back(table->getColumnName(static_cast<int>(i)));
        }
        return TableSP(Util::createTable(names, columns));
    }

    static TableSP prefix(const TableSP& table, INDEX rows) {
        std::vector<ConstantSP> columns;
        std::vector<std::string> names;
        for (INDEX i = 0; i < table->columns(); ++i) {
            columns.push_back(static_cast<Vector&>(*table->getColumn(i)).getSubVector(0, rows));
            names.push_back(table->getColumnName(static_cast<int>(i)));
        }
        return TableSP(Util::createTable(names, columns));
    }

    std::vector<ConstantSP> metrics_;
    TableSP output_;
    std::vector<int> keys_;
    ConstantSP filter_;
    std::vector<FunctionDefSP> functions_;  // of the creating session, as they were then
    int keep_ = 0;  // rows a key keeps: the longest look-back of the metrics; -1 keeps everything
    std::vector<int> historyColumns_;  // the columns of the dummy table a key's history keeps
    std::vector<CumulativeMetric> cumulative_;  // per metric; kind none for the others
    std::vector<CumulativeMetric> nested_;  // recurrences nested in metrics, each filling a history column
    std::vector<ColumnType> nestedTypes_;  // the type each one's column starts as: its argument's, else DOUBLE until values say
    KeySlots slots_;
    std::vector<int> rowSlots_;  // scratch: the key slot of each row of a batch
    std::unordered_map<int, KeyState> histories_;
};

const char* const CREATE_REACTIVE = "createReactiveStateEngine";

// A row's output is written when the row arrives: a later row of its key is not there yet, and
// reading the later rows of the same append would make the output depend on how rows are cut.
void refuseLaterRowReaders(const std::vector<ConstantSP>& metrics) {
    for (const auto& metric : metrics) {
        const std::string later = laterRowReader(metric);
        if (!later.empty())
            refuseEngine(CREATE_REACTIVE, "the metric " + metric->getString() + " reads a later row of its key (" +
                                              later + "); a row's output is written when the row arrives.");
    }
}

void refuseMetricsOver(Heap* heap, const std::vector<ConstantSP>& metrics, const Table& dummy) {
    refuseLaterRowReaders(metrics);
    refuseMetricsFailingOver(metrics, dummy, CREATE_REACTIVE, heap);
}

}  // namespace

void refuseReactiveStateMetricsOver(Heap* heap, const ConstantSP& metrics, const Table& columns) {
    const std::vector<ConstantSP> all = metricList(metrics, CREATE_REACTIVE);
    // Reading a later row is refused whatever the columns hold: only the trial over the columns
    // waits for rows that may carry a name the columns lack.
    refuseLaterRowReaders(all);
    std::vector<ConstantSP> tried;
    for (const auto& metric : all) {
        if (unknownValueNameIn(metric, columns).empty()) tried.push_back(metric);
    }
    refuseMetricsFailingOver(tried, columns, CREATE_REACTIVE, heap);
}

namespace {

ConstantSP createReactiveStateEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createReactiveStateEngine";
    const std::string name = engineName(args, fn);
    std::vector<ConstantSP> metrics = metricList(args.size() > 1 ? args[1] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 2, fn, "the dummy table");
    TableSP output = outputTableArg(args, 3, fn);
    refuseMetricsOver(heap, metrics, *dummy);
    std::vector<int> keys;
    if (isGiven(args, 4))
        for (const auto& column : keyColumnNames(args[4], *dummy, fn, "the key column")) keys.push_back(dummy->getColumnIndex(column));
    ConstantSP filter;
    if (isGiven(args, 5)) {
        if (args[5]->getType() != DT_CODE) refuseEngine(fn, "the filter must be meta code.");
        filter = args[5];
        // Tried over the dummy's empty rows: a filter that can never select rows would otherwise
        // fail every append, or pick rows by another batch's length. A failure there is the
        // filter's own when a name it reads is found nowhere; one only rows can avoid (`px > px[0]`
        // reads a first row) is left to the check at each append, and so is a filter that would act
        // or read a shared object.
        const std::string refused = "the filter " + filter->getString() + " can't select rows: ";
        ConstantSP mask;
        bool evaluated = false;
        if (mayTryBeforeRows(filter, *dummy)) {
            try {
                mask = evaluateOver(TableSP(static_cast<Table*>(dummy->getInstance(0).get())), filter, sessionFunctions(heap));
                evaluated = true;
            } catch (const std::exception&) {
                const UnknownName unknown = unknownNameIn(filter, *dummy);
                if (!unknown.empty()) refuseEngine(fn, refused + unknown.text());
            }
        }
        if (evaluated) {
            try {
                requireRowMask(mask, 0);
            } catch (const std::exception& e) {
                refuseEngine(fn, refused + e.what());
            }
        }
        // The filter runs over each append's rows at once, several keys mixed and cut by timing: a
        // function reading other rows than the row's own would judge a row by its neighbours there.
        const std::string reader = otherRowsReader(filter, *dummy);
        if (!reader.empty())
            refuseEngine(fn, refused + reader + " reads other rows than the row's own; a filter judges each row alone.");
    }
    // Settings the engine does not implement are refused when given, never taken unread; a null
    // stands for one not given.
    refuseIfGiven(args, 6, fn, "a snapshot directory");
    refuseIfGiven(args, 7, fn, "a snapshot interval");
    // keepOrder: output rows always follow the input rows' order, which meets either value.
    truthArg(args, 8, fn, "keepOrder");
    refuseIfGiven(args, 9, fn, "the 10th argument");
    refuseIfGiven(args, 10, fn, "the 11th argument");
    refuseIfGiven(args, 11, fn, "the 12th argument");
    output->enableLock();
    const size_t expected = keys.size() + metrics.size();
    if (static_cast<size_t>(output->columns()) != expected)
        refuseEngine(fn, "the output table must have " + std::to_string(expected) + " columns: the key columns, then one per metric.");
    // A key column's type is known now, unlike a metric's: one the output can never take is refused
    // here rather than by every append.
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string why = whyColumnRefuses(*output, static_cast<int>(i), *dummy, keys[i], "the output table's");
        if (!why.empty()) refuseEngine(fn, why);
    }
    return registerEngine(new ReactiveStateEngine(name, creatorOf(heap), dummy, std::move(metrics), output, std::move(keys), filter,
                                                  sessionFunctions(heap)));
}

const BuiltinRegistrar registrar{"createReactiveStateEngine", &createReactiveStateEngine, 4, 12, false};

}  // namespace
}  // namespace streaming
}  // namespace hcx
