// The strategy caller of interpreted strategies: the context dictionary, the selected quotation rows
// of a group as a table, dictionaries or per-symbol pieces, their indicator rows, and the due timers.
#include "Callers/StrategyCalls.h"
#include "Callers/UserPolicy.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Runs an interpreted strategy by passing script values to its functions. For each quotation table
// prepareTable comes first, then selectRows or selectTable picks a group, and onBar or onSnapshot
// hands that group to the strategy; saveRows keeps a group that continues in the next table. One
// argument list is shared by these calls, with the context at 0, the messages at 1 and the
// indicator rows at 2. That makes setCallbacks the first call of all, since it puts the context
// there.
FunctionDefSP callbackOf(const CallbackMap& callbacks, UserCallbackType kind) {
    auto it = callbacks.find(kind);
    return it == callbacks.end() ? FunctionDefSP() : it->second;
}

// Cuts the argument list back to the context on every way out, errors included, so a later call
// never sees this call's extra arguments.
struct ArgsReset {
    std::vector<ConstantSP>& args;
    // Relies on the context being in place already: on an empty list, resize would add a null
    // first argument.
    ~ArgsReset() { args.resize(1); }
};

}  // namespace

UserPolicyInterpreter::UserPolicyInterpreter(BacktestEngine* owner)
    : UserPolicy(owner), msgAsTable(owner != nullptr && owner->config.msgAsTable) {}

UserPolicyInterpreter::~UserPolicyInterpreter() = default;

void UserPolicyInterpreter::setCallbacks(CallbackMap& callbacks, ConstantSP givenContext) {
    context = givenContext;
    args.push_back(context);
    // The date and time values are fetched once and later written in place by the setters. With a
    // context that is no dictionary they stay null, and the setters do nothing.
    if (!context.isNull() && context->isDictionary()) {
        tradeDateValue = context->getMember("tradeDate");
        tradeTimeValue = context->getMember("tradeTime");
        barTimeValue = context->getMember("barTime");
        context->set(new String("engine"), new Long(engine == nullptr ? 0 : engine->engineId));
    }
    initializeFunc = callbackOf(callbacks, UserCallbackType::initialize);
    finalizeFunc = callbackOf(callbacks, UserCallbackType::finalize);
    beforeTradeFunc = callbackOf(callbacks, UserCallbackType::beforeTrading);
    afterTradeFunc = callbackOf(callbacks, UserCallbackType::afterTrading);
    onOrderFunc = callbackOf(callbacks, UserCallbackType::onOrder);
    onTradeFunc = callbackOf(callbacks, UserCallbackType::onTrade);
    onBarFunc = callbackOf(callbacks, UserCallbackType::onBar);
    onSnapshotFunc = callbackOf(callbacks, UserCallbackType::onSnapshot);
    // A strategy needs at least one of the two quotation callbacks; with neither, no quotation
    // could ever reach it.
    if (onBarFunc.isNull() && onSnapshotFunc.isNull()) {
        throw IllegalArgumentException("setCallbacks", "[PLUGIN::BACKTEST] onBar and onSnaphot are both null");
    }
}

namespace {
void writeScalar(const ConstantSP& slot, long long value, bool asInt) {
    // A context without this key leaves nothing to write to, so the update is skipped and no error
    // is raised.
    if (slot.isNull() || slot->isNothing()) return;
    if (asInt) {
        slot->setInt(static_cast<int>(value));
    } else {
        slot->setLong(value);
    }
}
}  // namespace

void UserPolicyInterpreter::setTradeDate(int date) { writeScalar(tradeDateValue, date, true); }
void UserPolicyInterpreter::setTradeTime(long long timestamp) { writeScalar(tradeTimeValue, timestamp, false); }
void UserPolicyInterpreter::setBarTime(long long timestamp) { writeScalar(barTimeValue, timestamp, false); }

void UserPolicyInterpreter::callWithContext(Heap* callHeap, const FunctionDefSP& callback) {
    if (isPlaceholderCallback(callback)) return;
    ArgsReset reset{args};
    args.resize(1);
    callStrategy(callHeap, callback, args);
}

void UserPolicyInterpreter::initialize(Heap* callHeap) { callWithContext(callHeap, initializeFunc); }
void UserPolicyInterpreter::beforeTrade(Heap* callHeap) { callWithContext(callHeap, beforeTradeFunc); }
void UserPolicyInterpreter::afterTrade(Heap* callHeap) { callWithContext(callHeap, afterTradeFunc); }

void UserPolicyInterpreter::finalize(Heap* callHeap) {
    callWithContext(callHeap, finalizeFunc);
    // Comes after the strategy's own finalize, which can therefore still read its indicator
    // engines.
    dropIndicators(callHeap);
}

void UserPolicyInterpreter::onOrder(Heap* callHeap, ConstantSP order) {
    if (isPlaceholderCallback(onOrderFunc)) return;
    // A separate list leaves the shared one alone, so an order reported while a quotation callback
    // runs cannot change that callback's arguments. onTrade does the same.
    std::vector<ConstantSP> orderArgs{context, order};
    callStrategy(callHeap, onOrderFunc, orderArgs);
}

void UserPolicyInterpreter::onTrade(Heap* callHeap, ConstantSP trade) {
    if (isPlaceholderCallback(onTradeFunc)) return;
    std::vector<ConstantSP> tradeArgs{context, trade};
    callStrategy(callHeap, onTradeFunc, tradeArgs);
}

void UserPolicyInterpreter::prepareTable(Heap* callHeap, TableSP table, bool) {
    chunkTable = table;
    // Starts as an empty window on the new table and is moved by each selection. Rows saved from
    // the previous table are left untouched, so a group can span both.
    selectedRows = new SubTable(table, 0, 0);
    computeBatchIndicators(callHeap, table);
}

void UserPolicyInterpreter::selectRows(VectorSP rows, VectorSP indicatorRowList, bool, IndicatorType type) {
    selectedRows->reset(rows);
    // When a group began in an earlier table, its saved rows grow by this selection, and
    // onQuotation then sends the saved rows and not the window.
    if (!savedRows.isNull()) appendTable(savedRows, selectedRows);
    feedIndicator(indicatorRowList.isNull() ? rows : indicatorRowList, type);
}

void UserPolicyInterpreter::selectTable(const TableSP& messages, bool, IndicatorType type) {
    // The window is emptied because the ready table takes the place of saved rows, which
    // onQuotation prefers. It needs prepareTable to have created the window.
    selectedRows->reset(0, 0);
    savedRows = messages;
    selectedType = type;
    feedReadyMessages(type, messages);
}

void UserPolicyInterpreter::feedIndicator(VectorSP indicatorRowList, IndicatorType type) {
    // Remembered for saveRows, which has to know which indicator's rows belong to this selection.
    selectedType = type;
    const std::shared_ptr<Indicator>& indicator = indicatorOf(type);
    if (!indicator || indicatorRowList.isNull()) return;
    if (!indicator->isBatch) {
        // The engine receives rows of the prepared table by number; its results are read later
        // from the output table.
        appendTable(asType<Table>(indicator->streamEngine), new SubTable(chunkTable, indicatorRowList));
        return;
    }
    // Nothing is computed here: the view is moved to the given rows of the results that
    // prepareTable computed. If rows are being carried, they must grow along with the messages.
    resetIndicatorComputeTb(indicator->computation, indicatorRowList);
    if (!indicator->savedRows.isNull()) appendTable(indicator->savedRows, indicator->computation.view);
}

void UserPolicyInterpreter::saveRows() {
    // Rows carried from an earlier table already hold this selection: selectRows appended it.
    if (savedRows.isNull()) {
        // A table of its own is needed, because the window moves with the next selection. With 3
        // rows saved here and 2 selected from the next table, messages and batch indicator rows
        // both reach 5, and the size check in onQuotation holds.
        savedRows = asType<Table>(chunkTable->getInstance(0));
        appendTable(savedRows, selectedRows);
    }
    // The batch rows of the indicator the selection fed go with it.
    const std::shared_ptr<Indicator>& indicator = indicatorOf(selectedType);
    if (indicator && indicator->isBatch && indicator->savedRows.isNull()) {
        indicator->savedRows = asType<Table>(indicator->computation.result->getInstance(0));
        appendTable(indicator->savedRows, indicator->computation.view);
    }
}

void UserPolicyInterpreter::onBar(Heap* callHeap, BarMsgDict* bars, long long timestamp) {
    // Bars run a timer only at exactly its time and are never split into pieces.
    onQuotation(callHeap, onBarFunc, barIndicator, bars, false, timestamp, true);
}

void UserPolicyInterpreter::onSnapshot(Heap* callHeap, SnapshotMsgDict* snapshots, bool msgAsPieces,
                                       long long timestamp) {
    // Snapshots may arrive at any moment, so a timer is due at the first one strictly after its
    // time.
    onQuotation(callHeap, onSnapshotFunc, snapshotIndicator, snapshots, msgAsPieces, timestamp, false);
}

// Serves bars and snapshots alike: collects the timers, builds the argument list, runs timers and
// callback in the form the strategy asked for, then clears the group's state.
template <class Messages>
void UserPolicyInterpreter::onQuotation(Heap* callHeap, const FunctionDefSP& callback,
                                        const std::shared_ptr<Indicator>& indicator, Messages* msgs, bool msgAsPieces,
                                        long long ts, bool exactTimer) {
    const bool haveTimers = collectDueTimers(ts, exactTimer);
    TableSP messages = savedRows.isNull() ? TableSP(selectedRows) : savedRows;
    ArgsReset reset{args};
    args.resize(1);
    // The empty value holds the position, so that the dictionary branches below can assign args[1]
    // and args[2] by index.
    args.push_back(msgAsTable ? ConstantSP(messages) : ConstantSP(new Void()));
    TableSP indicatorTable;
    if (indicator) {
        indicatorTable = indicatorRows(*indicator);
        // Messages and indicator rows are matched by position, so the counts must agree: 3
        // messages with 2 indicator rows stop the run here.
        if (indicatorTable->rows() != messages->rows()) {
            throw RuntimeException("[PLUGIN::BACKTEST] Compute indicator failed. msg size: " +
                                   std::to_string(messages->rows()) + ", indicator size " +
                                   std::to_string(indicatorTable->rows()));
        }
        args.push_back(msgAsTable ? ConstantSP(indicatorTable) : ConstantSP(new Void()));
        // Has to happen before the output table is cleared at the end; it also means the rows are
        // in the real-time table when the callback runs.
        appendRealtimeTable(indicator->realtimeTable, indicatorTable);
    } else {
        args.push_back(new Void());
    }
    // Timers run ahead of the callback and get the same arguments, so they see the quotation that
    // made them due.
    auto runTimersThenCallback = [&] {
        if (haveTimers) {
            for (const FunctionDefSP& timer : dueTimers) callStrategy(callHeap, timer, args);
        }
        callStrategy(callHeap, callback, args);
    };
    if (msgAsTable) {
        runTimersThenCallback();
    } else if (msgs == nullptr) {
        // No message dictionaries were built for this group, so they are made from the rows
        // themselves.
        args[1] = parseTableMsgToDict(messages);
        if (indicator && !msgAsPieces) args[2] = parseTableMsgToDict(indicatorTable);
        runTimersThenCallback();
    } else if (!msgAsPieces) {
        if (indicator) args[2] = parseTableMsgToDict(indicatorTable);
        args[1] = msgs->getWrapperDict(true);
        runTimersThenCallback();
    } else {
        // One call per message, with the dictionary at i and indicator row i belonging together.
        for (int i = 0; i < msgs->count; ++i) {
            args[1] = msgs->msgDicts[i];
            if (indicator) args[2] = indicatorTable->get(i);
            runTimersThenCallback();
        }
        msgs->count = 0;
    }
    // The next group must start empty. A stream indicator's output rows left behind would be
    // counted with the next group's and fail the size check; a batch view needs no clearing, as
    // the next selection moves it.
    savedRows = nullptr;
    if (indicator) {
        if (indicator->isBatch) {
            indicator->savedRows = nullptr;
        } else if (!indicator->outputTable.isNull()) {
            indicator->outputTable->clear();
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
