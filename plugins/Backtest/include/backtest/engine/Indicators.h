// Indicator subscriptions of a backtest engine: the recorded subscriptions, the computing object of
// each kind (a reactive-state stream engine, or a batch computation over each appended quotation
// table), and the hand-out of the indicator rows of one message group.
#pragma once

#include <array>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

class BacktestStatusData;

// The indicator kinds, in the order their records are kept and torn down.
enum class IndicatorKind : int { snapshot = 0, snapshotKline, kline, tick, entrust, trade, transaction };
constexpr int INDICATOR_KINDS = 7;
// "snapshot", "snapshot_kline", "kline", "tick", "entrust", "trade", "transaction".
const std::string& indicatorKindName(int kind);
// The position of a kind's record, or -1 for an unknown text.
int indicatorKindIndex(const std::string& name);
// Refuses a tick subscription beside an entrust or trade one (either order): onTick gets one indicator.
[[noreturn]] void refuseTickBesideOrderKinds(const std::string& subscribedKind);

// 0: bar indicators ("kline", "snapshot_kline"), 1: snapshot indicators.
using IndicatorType = int;
// Which rows of a quotation table one computation reads: 0 entrust and trade rows, 1 entrust,
// 2 trade, 3 snapshots within tick data, 4 the whole table.
using TickComputationType = int;

struct SubIndicatorArg {
    std::string marketDataType;
    std::string account;
    ConstantSP metrics;
};

// The batch-computation state of one kind.
struct IndicatorComputation {
    bool enabled = false;
    DictionarySP metrics;
    TableSP result;     // computed rows of the current quotation table
    TableSP view;       // the current group's rows: a view over result, or a plain table in JIT mode
    std::string timeColumn = "timestamp";
    TableSP carriedRows;  // rows of a group held back from the previous table
    int windowType = 0;   // 1 rows, 0 days
    int windowSize = 0;
    TableSP history;      // input rows kept to warm up the next table's metrics
    long long nextRow = 0;
    VectorSP rowIndex;
    TableSP carriedRowsSecondary;
    VectorSP rowIndexSecondary;
    bool isJit = false;
    // Tick kinds: the table rows each computed row stems from, in table order.
    std::vector<int> sourceRows;
    // The columns of the last computed rows, empty: "symbol" STRING, then each metric in the type it
    // computed (null before the first computation).
    TableSP columns;
};

// The computing object of one kind.
struct IndicatorEngine {
    std::string name;  // the stream engine's name; empty while the kind has none
    ConstantSP streamEngine;
    TableSP outputTable;
    IndicatorComputation computation;
    // A stream engine or an enabled batch computation serves the kind.
    bool active() const { return !streamEngine.isNull() || computation.enabled; }
};

struct IndicatorInfo {
    bool beforeFirstQuotation = true;
    bool resubscribing = false;
    TableSP resubscribeTable;
    // What the first initialize run's submissions answered, handed back in the same order by the
    // second run, which sends nothing: their ids, or the refusal of one that raised.
    struct InitializeAnswer {
        ConstantSP ids;
        std::exception_ptr refusal;
    };
    std::vector<InitializeAnswer> initializeOrderIds;
    size_t replayedOrders = 0;
    std::vector<SubIndicatorArg> subIndicatorArgs;
    // The kinds subscribed in the current initialize run, each with its account: a kind taken twice
    // for one account is refused at its call, in either run, with the same text.
    std::vector<std::pair<std::string, std::string>> takenSubscriptions;
    std::string retentionWindow = "0";
    std::array<IndicatorEngine, INDICATOR_KINDS> records;
    IndicatorEngine& record(IndicatorKind kind) { return records[static_cast<int>(kind)]; }
    const IndicatorEngine& record(IndicatorKind kind) const { return records[static_cast<int>(kind)]; }
};

// A name the quotations give their time in: "tradeTime", "timestamp" or "tradeDate".
bool isIndicatorTimeName(const std::string& name);
// An empty table of the rows a metric dictionary computes: "symbol" STRING, then one column per
// key, TIMESTAMP for a time name, DOUBLE otherwise.
TableSP indicatorOutputLayout(const DictionarySP& metrics);
// The columns computed rows are written in: "symbol" STRING (a SYMBOL column reads as text), then
// each metric's column in its own type, a decimal keeping its scale.
TableSP computedIndicatorColumns(const TableSP& computed);
// The columns `metrics` compute at once over tables of the given columns, found by computing them
// over none of its rows; indicatorOutputLayout(metrics) when that fails (a metric reading a column
// the layout lacks).
TableSP indicatorColumnsOver(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout);
// As indicatorColumnsOver, but null when the metrics can't be computed over none of the rows.
TableSP indicatorColumnsOverNoRows(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout);
// As indicatorColumnsOverNoRows, then over one row of nulls and one of plain values (1, "a"): the
// columns of the first that computes, null when none does.
TableSP indicatorColumnsOverTrialRows(Heap* heap, const DictionarySP& metrics, const TableSP& quotationLayout);

// An append refused before anything of it ran: the run goes on as if the append had not been made.
// `cause`, when given, is what the caller sees (a warning a filter turned into an error keeps its class).
class AppendRefusedBeforeItRan : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    explicit AppendRefusedBeforeItRan(std::exception_ptr cause)
        : RuntimeException("refused before it ran"), cause_(std::move(cause)) {}
    [[noreturn]] void raise() const {
        if (cause_) std::rethrow_exception(cause_);
        throw *this;
    }

private:
    std::exception_ptr cause_;
};

// Refuses a subscription whose metric calls a function nothing knows (script::unknownFunctionIn),
// naming the indicator and the function: every computation of it would end the run at an append.
// `metrics` is the dictionary given to subscribeIndicator; anything else is left to its reader.
void refuseIndicatorsOfUnknownFunctions(Heap* heap, const ConstantSP& metrics);

// ---- configuration and subscription of batch computation ----
// Reads the "isBacktestMode" and "dataRetentionWindow" values (null: not given); "None" is stored
// as "0" and "ALL" as "2147483647".
void setIndicatorComputationConfig(const ConstantSP& isBacktestMode, const ConstantSP& window,
                                   bool& outIsBacktestMode, std::string& outWindow);
// "N" keeps N rows per symbol, "Nd" the rows of the last N days. A window below 0 is refused.
void setIndicatorWindowSize(const std::string& window, IndicatorComputation& computation);
// Whether the batch computation takes a subscription of `kind` on `dataType` (of the engines whose
// batch reads snapshots and bars; the tick one of the stock engine): false leaves it to the stream
// engines; a kind it can never take on the data type is refused with its text.
bool batchComputationTakes(const std::string& kind, int dataType);
bool tickBatchComputationTakes(const std::string& kind, int dataType);
bool subscribeIndicatorByComputation(const std::string& marketDataType, const ConstantSP& metrics, int dataType,
                                     const std::string& window, IndicatorComputation& snapshot,
                                     IndicatorComputation& kline, bool isJit, BacktestStatusData& status);
bool subscribeTickIndicatorByComputation(const std::string& marketDataType, const ConstantSP& metrics, int dataType,
                                         const std::string& window, IndicatorComputation& snapshot,
                                         IndicatorComputation& kline, IndicatorComputation& entrust,
                                         IndicatorComputation& trade, bool isJit, BacktestStatusData& status);

// ---- batch computation ----
void batchComputeIndicator(Heap* heap, const TableSP& table, IndicatorComputation& snapshot,
                           IndicatorComputation& kline);
void batchComputeTickIndicator(Heap* heap, const TableSP& table, IndicatorComputation& snapshot,
                               IndicatorComputation& kline, IndicatorComputation& tick, IndicatorComputation& entrust,
                               IndicatorComputation& trade, bool snapshotFromTickData);
// One query per call: the symbol and every metric, per symbol, in input row order, over the kept
// history followed by the table's rows of the kind.
void batchComputeIndicatorHelper(Heap* heap, IndicatorComputation& computation, const TableSP& table,
                                 const TickComputationType& kind);
TableSP selectTickComputationRows(Heap* heap, const TableSP& table, const TickComputationType& kind);
// Every column of the table followed by "rowNo" = 0, 1, ...
TableSP addRowNoColumn(const TableSP& table);
void pruneIndicatorHistory(Heap* heap, IndicatorComputation& computation, TableSP& input);

// ---- hand-out per message group ----
// The indicator rows of the group whose messages are given; null when the kind has neither stream
// engine nor batch computation. "[PLUGIN::BACKTEST] Compute indicator wrong." when the counts differ.
TableSP getIndicatorHelper(IndicatorEngine& record, const TableSP& messages, bool secondary);
void clearOutPutTable(IndicatorEngine& record);
void resetIndicatorComputeTb(IndicatorComputation& computation, int start, int count);
void resetIndicatorComputeTb(IndicatorComputation& computation, const VectorSP& rowIndexes);
void resetTickIndicatorComputeTb(IndicatorComputation& computation, bool secondary);
void clearTickIndicatorComputeIndex(IndicatorComputation& computation);

}  // namespace BacktestPlugin
}  // namespace hcx
