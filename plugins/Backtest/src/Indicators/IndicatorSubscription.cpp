// Indicator subscription of the engine base: recording subscriptions during initialize, the kinds a
// configuration accepts, the output layouts, the stream engines and the second initialize run of
// the first appended table that creates them (in which the strategy's orders take no effect).
#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/ConfigDomains.h"
#include "backtest/EngineFunctions.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/TableUtil.h"
#include "Callers/UserPolicy.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Heap.h"
#include "hcx/Output.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/RowLevels.h"
#include "hcx/script/UnknownFunction.h"
#include "hcx/Void.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// Being noreturn lets a function with a result, such as oneAccountOwner, end in a call to it.
[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// A name's position is its IndicatorKind value and its index in indicatorInfo.records, so the
// order here and in the enum must change together.
const std::string KIND_NAMES[INDICATOR_KINDS] = {"snapshot", "snapshot_kline", "kline", "tick",
                                                 "entrust",  "trade",          "transaction"};

// Answers a null dictionary for null or for anything that is no dictionary.
// genIndicatorColumnsFromSubArgs relies on that to fall back to the symbol column.
DictionarySP copyOf(const ConstantSP& metrics) {
    if (metrics.isNull() || !metrics->isDictionary()) return DictionarySP();
    return asType<Dictionary>(metrics->getValue());
}

// Turns text into the expression a stream engine or a metric dictionary takes, for instance a time
// column's name or an asset type condition.
ConstantSP parsed(Heap* heap, const std::string& text) {
    std::vector<ConstantSP> args{new String(text)};
    return callServerFunc(heap, "parseExpr", args);
}

// The one-column "symbol" SYMBOL table answered when no subscription matches.
TableSP fallbackColumns() { return Util::createTable({"symbol"}, std::vector<DATA_TYPE>{DT_SYMBOL}, 0, 1); }

TableSP emptyLike(const TableSP& table) { return asType<Table>(table->getInstance(0)); }

// A kind computed at once writes the columns its last computation gave.
const TableSP& writtenColumns(const IndicatorEngine& record) {
    const IndicatorComputation& computation = record.computation;
    return computation.enabled && !computation.columns.isNull() ? computation.columns : record.outputTable;
}

// Puts the session's output back on every way out of the second initialize run.
struct ResubscribeScope {
    IndicatorInfo& info;
    Session* session;
    OutputSP saved;
    // The two fields set here steer the second run: resubscribing makes answerOnceInInitialize
    // replay recorded answers, and a non-null resubscribeTable makes subscribeIndicator create
    // each indicator at its call instead of queueing it.
    ResubscribeScope(IndicatorInfo& i, Heap* heap, const TableSP& table)
        : info(i), session(heap == nullptr ? nullptr : heap->getSession()) {
        if (session != nullptr) {
            saved = session->getOutput();
            // The strategy already printed during the first run, so what it prints in the second
            // goes to a DummyOutput.
            session->setOutput(OutputSP(new DummyOutput()));
        }
        info.resubscribing = true;
        info.resubscribeTable = table;
    }
    ~ResubscribeScope() {
        info.resubscribing = false;
        info.resubscribeTable = nullptr;
        // The recorded answers serve a single replay; they and the replay position are dropped
        // even when initialize throws.
        info.initializeOrderIds.clear();
        info.replayedOrders = 0;
        if (session != nullptr) session->setOutput(saved);
    }
};

}  // namespace

// kind indexes the array directly and must lie from 0 to INDICATOR_KINDS - 1; a result of
// indicatorKindIndex has to be tested for -1 first.
const std::string& indicatorKindName(int kind) { return KIND_NAMES[kind]; }

// The match is exact and case sensitive: "kline" gives 2, "Kline" gives -1.
int indicatorKindIndex(const std::string& name) {
    for (int k = 0; k < INDICATOR_KINDS; ++k) {
        if (KIND_NAMES[k] == name) return k;
    }
    return -1;
}

void refuseTickBesideOrderKinds(const std::string& subscribedKind) {
    fail("The tick indicator excludes the entrust and trade indicators: the " + subscribedKind +
         " indicator is already subscribed.");
}

// An engine named "bt1" gets "bt1_reactiveState_kline" for kline, so the kinds of one engine don't
// collide by name.
std::string BacktestEngine::indicatorEngineName(const std::string& kind) const {
    return engineName + "_reactiveState_" + kind;
}

// Serves both initialize runs. In the first no table has been seen, so the call is checked, its
// output layout worked out and the subscription queued in subIndicatorArgs. In the second,
// recognised by a non-null resubscribeTable, the same checks run and the indicator is then made at
// once over that table.
void BacktestEngine::subscribeIndicator(Heap* heap, const std::string& marketDataType, const ConstantSP& metrics,
                                        const std::string& account) {
    if (metrics.isNull() || !metrics->isDictionary()) {
        throw IllegalArgumentException("subscribeIndicator", PREFIX + "dict should be a dictionary.");
    }
    refuseMetricNamedAsIndicatorColumn(metrics);
    refuseBookReadsOtherThanLevels(heap, metrics);
    // Refused before anything is recorded: a refused call leaves no subscription behind.
    if (indicatorInfo.resubscribeTable.isNull() && !inInitialize)
        fail("Invoke subscribeIndicator should in initialize function.");
    // The checks above and below compare or refuse without recording; owner is the one spelling
    // under which takeSubscription later compares accounts.
    const std::string owner = oneAccountOwner(account, "subscribeIndicator");
    // One text in both initialize runs, in the first before any quotation is seen.
    refuseSubscriptionAtCall(marketDataType, metrics);
    if (!indicatorInfo.resubscribeTable.isNull()) {
        subscribeInSecondRun(heap, marketDataType, owner, metrics);
        return;
    }
    const int kind = indicatorKindIndex(marketDataType);
    TableSP output;
    // An unknown kind was refused above. A transaction subscription passes but gets no layout in
    // this run, so until the second run it is known just by its queued entry.
    if (kind >= 0 && kind < static_cast<int>(IndicatorKind::transaction)) {
        // Worked out before takeSubscription, since this can throw: a metric that fails here must
        // not leave its kind marked as taken, or a corrected call would be refused as a duplicate.
        output = indicatorColumns(heap, marketDataType, metrics, nullptr);
    }
    takeSubscription(marketDataType, owner);
    // Said once, in the run the strategy sees: the bars built from snapshots are computed bar by bar.
    if (marketDataType == "snapshot_kline" && config.enableIndicatorOptimize) {
        warnConfigKeyUnreadBy("enableIndicatorOptimize", engineKindName(config) + " engine for snapshot_kline indicators");
    }
    // The queue holds its own dictionary, so that the strategy may go on changing the one it
    // passed.
    indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{marketDataType, owner, ConstantSP(copyOf(metrics))});
    if (!output.isNull()) indicatorInfo.records[kind].outputTable = output;
}

// A kind can be taken once for each account. On tick data, tick and the pair entrust and trade
// also exclude each other for the same account, in whichever order they come: after entrust, trade
// is accepted but tick is refused, and after tick both entrust and trade are. The claim is
// recorded after the whole list has been compared, so a refused call adds nothing.
void BacktestEngine::takeSubscription(const std::string& kind, const std::string& account) {
    std::vector<std::pair<std::string, std::string>>& taken = indicatorInfo.takenSubscriptions;
    const bool tickKinds = profile.quotation.isTick();
    const auto orderKind = [](const std::string& k) { return k == "entrust" || k == "trade"; };
    for (const auto& [earlierKind, earlierAccount] : taken) {
        if (earlierAccount != account) continue;
        if (earlierKind == kind) fail("The " + kind + " indicator is already subscribed.");
        if (tickKinds && ((kind == "tick" && orderKind(earlierKind)) || (orderKind(kind) && earlierKind == "tick"))) {
            refuseTickBesideOrderKinds(earlierKind);
        }
    }
    taken.emplace_back(kind, account);
}

// Queues one subscription and has subscribeIndicatorImpl make it immediately over the first table.
// takeSubscription stands outside the try block because a refusal there has added nothing that
// would need undoing.
void BacktestEngine::subscribeInSecondRun(Heap* heap, const std::string& kind, const std::string& account,
                                          const ConstantSP& metrics) {
    takeSubscription(kind, account);
    indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{kind, account, ConstantSP(copyOf(metrics))});
    try {
        subscribeIndicatorImpl(heap, indicatorInfo.resubscribeTable);
    } catch (...) {
        // Only this call's subscription is pending here: the queue is emptied at every call.
        indicatorInfo.subIndicatorArgs.clear();
        // The claim made at the top of this call is the last one in the list, so removing the last
        // entry lets a strategy that catches the error subscribe the kind again.
        indicatorInfo.takenSubscriptions.pop_back();
        throw;
    }
}

// Maps each accepted spelling to "stock", so that two calls naming the same account differently
// are still seen as one. For an engine whose group name is "futures", an empty account, "stock"
// and "futures" all give "stock", while "option" is refused with the allowed spellings listed.
std::string BacktestEngine::oneAccountOwner(const std::string& account, const char* operation) const {
    const std::string own = groupName(config.strategyGroup);
    if (account.empty() || account == "stock" || account == own) return "stock";
    const std::string allowed = own == "stock" ? "empty or \"stock\"" : "empty, \"stock\" or \"" + own + "\"";
    // Shown whole: a message ends at a raw NUL.
    fail("The " + engineKindName(config) + " engine has one account: the account of " + operation + " must be " +
         allowed + ", not " + Util::nulShown(account) + ".");
}

// Ties each kind to the quotation form that can feed it and returns quietly when they fit. A bar
// engine, for example, accepts kline but refuses snapshot and tick; a tick engine accepts
// snapshot, tick, entrust and trade. A name outside the known kinds ends in the last branch.
void BacktestEngine::checkValidSubscribeIndicator(const std::string& kind) const {
    const QuotationForm& q = profile.quotation;
    if (kind == "snapshot") {
        if (q.isBar()) {
            fail("Only support to subscribe snapshot in snapshot and tick data type.");
        }
    } else if (kind == "snapshot_kline") {
        const int mode = snapshotMode.callbackForSnapshot;
        // Snapshots alone are not enough: bars are built from them just in callback modes 1 and 2.
        if (!(q.isSnapshot() && (mode == 1 || mode == 2))) {
            fail("Only support to subscribe snapshot_kline(snapshot_ohlc) in snapshot data type when callback for "
                 "snapshot is 1 or 2.");
        }
    } else if (kind == "tick" || kind == "entrust" || kind == "trade") {
        if (!q.isTick()) fail("Only support to subscribe tick, entrust, trade in tick data type.");
    } else if (kind == "kline") {
        if (!q.isBar()) fail("Only support to subscribe kline(ohlc) in bar data type.");
    } else if (kind == "transaction") {
        if (config.bondType != XSHG) fail("Only support subscribe transaction in CFFEX bond backtest.");
    } else {
        fail("Only support to subscribe snapshot, snapshot_kline(snapshot_ohlc), tick, entrust, trade, kline(ohlc) and "
             "transaction.");
    }
}

bool BacktestEngine::batchComputationTakesKind(const std::string& kind) const {
    return batchComputationTakes(kind, config.dataType);
}

// Neither check here changes the engine, so the caller can run it before recording anything. A
// known kind that the batch computation takes skips the quotation form check; without
// enableIndicatorOptimize every kind goes through it, and an unknown name always does.
void BacktestEngine::refuseSubscriptionAtCall(const std::string& kind, const ConstantSP& metrics) const {
    // A kind the batch computation leaves is the stream engines', as without the option.
    if (indicatorKindIndex(kind) < 0 || !config.enableIndicatorOptimize || !batchComputationTakesKind(kind))
        checkValidSubscribeIndicator(kind);
    const ConstantSP keys = metrics->keys();
    const ConstantSP values = metrics->values();
    // Text keys are read as they are; a key of another type, such as an integer, is shown in the
    // message through its own scalar.
    const bool named = keys->getType() == DT_STRING || keys->getType() == DT_SYMBOL || keys->getType() == DT_BLOB;
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string name = named ? keys->getString(i) : std::string();
        const ConstantSP metric = values->get(i);
        // A null metric is refused along with constants: a metric written as the number 5 fails,
        // while the expression for bidPrice[0] passes.
        if (!metric.isNull() && metric->getType() == DT_CODE) continue;
        fail("subscribeIndicator: the metric " + Util::nulShown(named ? name : keys->get(i)->getString()) +
             " is no meta code: every metric must be meta code.");
    }
}

// Adds the time column to the dictionary it is given, so callers that keep theirs pass a copy. The
// layout is worked out afterwards, which gives the added metric its column too.
TableSP BacktestEngine::prepareIndicatorOutput(Heap* heap, const DictionarySP& metrics) const {
    const std::string time = addedIndicatorTimeColumn();
    // The name serves as both key and expression, so the column repeats the quotation's own time.
    // It can't replace a strategy's metric, since refuseMetricNamedAsIndicatorColumn has refused
    // that key at the subscription.
    if (!time.empty()) metrics->set(new String(time), parsed(heap, time));
    return rowByRowIndicatorLayout(heap, metrics, time);
}

// The quotation's own time column: interbank bond bars carry their time in tradeDate.
std::string BacktestEngine::indicatorTimeColumn() const {
    // Snapshot and tick data give "timestamp"; bars give "tradeDate" for a bond strategy group and
    // "tradeTime" otherwise.
    if (!profile.quotation.isBar()) return "timestamp";
    return config.strategyGroup == Strategy::bond ? "tradeDate" : "tradeTime";
}

// An empty name means that no column is added, and callers test for that instead of reading the
// option again.
std::string BacktestEngine::addedIndicatorTimeColumn() const {
    return config.addTimeColumnInIndicator ? indicatorTimeColumn() : std::string();
}

// Column names must stay unique in the output table. "symbol" is refused in any case, the time
// name just when addTimeColumnInIndicator adds it: on a bar engine a metric called "tradeTime" is
// accepted without the option and refused with it.
void BacktestEngine::refuseMetricNamedAsIndicatorColumn(const ConstantSP& metrics) const {
    if (metrics.isNull() || !metrics->isDictionary()) return;
    const ConstantSP keys = metrics->keys();
    // Bytes name a column by the text they hold, as the indicator rows' columns are named.
    const DATA_TYPE keyType = keys->getType();
    if (keyType != DT_STRING && keyType != DT_SYMBOL && keyType != DT_BLOB) return;
    const std::string time = addedIndicatorTimeColumn();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        // With the option off time is empty, and the first test keeps an empty key from matching
        // it.
        if (key != "symbol" && (time.empty() || key != time)) continue;
        const std::string held = time.empty() ? "symbol"
                                              : "symbol, and the time column " + time +
                                                    " that addTimeColumnInIndicator adds";
        fail("subscribeIndicator: the metric " + Util::nulShown(key) +
             " is named as a column the indicator already has (" + held + "); give the metric another name.");
    }
}

// Gives the names of the array columns in the quotation layout in force, which in the second run
// is that of the table being appended. Without a layout the list is empty.
std::vector<std::string> BacktestEngine::indicatorArrayColumns() const {
    const TableSP layout = indicatorQuotationLayout();
    std::vector<std::string> arrays;
    for (INDEX c = 0; !layout.isNull() && c < layout->columns(); ++c)
        if (isArrayType(layout->getColumnType(static_cast<int>(c)))) arrays.push_back(layout->getColumnName(static_cast<int>(c)));
    return arrays;
}

// A metric may take a level out of an array column by constant position, as bidPrice[0], but not
// read the column in another way. Layouts without array columns have nothing to refuse, so their
// metrics are not examined.
void BacktestEngine::refuseBookReadsOtherThanLevels(Heap* heap, const ConstantSP& metrics) const {
    if (metrics.isNull() || !metrics->isDictionary()) return;
    const std::vector<std::string> arrays = indicatorArrayColumns();
    if (arrays.empty()) return;
    const ConstantSP keys = metrics->keys();
    const ConstantSP values = metrics->values();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const ConstantSP metric = values->get(i);
        // An empty answer means the metric reads levels as allowed; otherwise the text names the
        // offending read for the message.
        const std::string read = script::readOtherThanLevelIn(metric, arrays, heap);
        if (read.empty()) continue;
        fail("subscribeIndicator: the metric " + Util::nulShown(keys->getString(i)) + " " + metric->getString() +
             " reads " + read + ", a book's levels by row position or whole: it would not give the book of each "
             "call. " + levelReadHint());
    }
}

std::string BacktestEngine::levelReadHint() const {
    return "Read a level by one position, a constant 0 or more, in the metric itself, as bidPrice[0].";
}

// These are the names indicatorTimeColumn can answer. A metric carrying one of them is first
// assumed to be a time by indicatorOutputLayout, whatever it computes.
bool isIndicatorTimeName(const std::string& name) {
    return name == "tradeTime" || name == "timestamp" || name == "tradeDate";
}

// Stops at the first metric that calls a function the session doesn't know and names both in the
// message. An empty name from unknownFunctionIn means that all of the metric's functions were
// found.
void refuseIndicatorsOfUnknownFunctions(Heap* heap, const ConstantSP& metrics) {
    if (metrics.isNull() || !metrics->isDictionary()) return;
    const ConstantSP keys = metrics->keys();
    const ConstantSP values = metrics->values();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const ConstantSP metric = values->get(i);
        const std::string function = script::unknownFunctionIn(metric, heap);
        if (function.empty()) continue;
        fail("subscribeIndicator: " + script::unknownFunctionText(Util::nulShown(keys->getString(i)) + " " + metric->getString(),
                                                                 function));
    }
}

// Types are guessed from names alone, without computing anything: keys mid and tradeTime give
// symbol STRING, mid DOUBLE, tradeTime TIMESTAMP. Column i + 1 belongs to metric i, the same order
// in which metrics->values() is handed to the stream engine, so the two must not be reordered
// separately. rowByRowIndicatorLayout corrects a time name that turns out to hold a number.
TableSP indicatorOutputLayout(const DictionarySP& metrics) {
    std::vector<std::string> names{"symbol"};
    std::vector<DATA_TYPE> types{DT_STRING};
    ConstantSP keys = metrics->keys();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        names.push_back(key);
        types.push_back(isIndicatorTimeName(key) ? DT_TIMESTAMP : DT_DOUBLE);
    }
    return Util::createTable(names, types, 0, 0);
}

// Makes the stream engine of one record and ties it to the output table that getIndicatorHelper
// reads after each append. The record's name doubles as the mark that it is taken, hence the first
// check. metrics and outputTable must come from the same dictionary, in the same order.
void BacktestEngine::subscribeIndicatorHelper(Heap* heap, const std::string& name, IndicatorEngine& record,
                                              const TableSP& dummyTable, const TableSP& outputTable,
                                              const ConstantSP& metrics, int assetType) {
    if (!record.name.empty()) fail("Can't subscribe multiple times indicator on the same mode.");
    ConstantSP filter = new Void();
    if (assetType != -1) {
        // Types 0 and 1 filter on themselves and the others share 2, so an assetType of 5 gives
        // "assetType = 2". With -1 no filter is parsed and the engine takes all rows.
        const int filterType = assetType == 0 || assetType == 1 ? assetType : 2;
        filter = parsed(heap, "assetType = " + std::to_string(filterType));
    }
    // The arguments are positional: the Void entries hold the places of options left unset, so
    // that the final true reaches its own place.
    std::vector<ConstantSP> args{new String(name), metrics->values(), dummyTable, outputTable, new String("symbol"),
                                 filter, new Void(), new Void(), new Bool(true)};
    ConstantSP engine = new Void();
    // With a placeholder function no engine is made and the record holds a Void, a case
    // getIndicatorHelper tests for before feeding messages.
    if (!isPlaceholderCallback(functions.createReactiveStateEngineFunc)) {
        engine = functions.createReactiveStateEngineFunc->call(heap, args);
    }
    record.streamEngine = engine;
    record.outputTable = outputTable;
    // Written after the engine call, so a creation that throws leaves the name empty and the
    // record free for another attempt.
    record.name = name;
    status.numIndicators += metrics->size();
}

// The counterpart of subscribeIndicatorHelper for engines whose indicators are held by userPolicy.
// It either stores a computation to be run over whole tables, or creates a stream engine fed row
// by row. The dictionary passed in is used directly and may gain the time column.
void BacktestEngine::createIndicator(Heap* heap, const std::string& kind, const ConstantSP& metrics,
                                     TableSP dummyTable, TableSP realtimeTable) {
    // The policy has one slot for snapshot and one for the other kinds, so a second kind that maps
    // to slot 0 is refused even though its name differs.
    const IndicatorType type = kind == "snapshot" ? 1 : 0;
    if (userPolicy->indicatorOf(type)) fail("indicator " + kind + " is already subscribed");
    DictionarySP dict = asType<Dictionary>(metrics);
    // The bars built from snapshots are known only as the loop closes them: their indicators are
    // computed bar by bar, as on every engine, never over the table's snapshots at once.
    if (config.enableIndicatorOptimize && kind != "snapshot_kline") {
        // With addTimeColumnInIndicator the time column is computed as every other engine computes it.
        prepareIndicatorOutput(heap, dict);
        IndicatorComputation computation;
        computation.enabled = true;
        computation.timeColumn = profile.quotation.isBar() ? "tradeTime" : "timestamp";
        computation.isJit = config.jit;
        // Taken after prepareIndicatorOutput, so the metrics include the added time column.
        computation.metrics = dict;
        setIndicatorWindowSize(indicatorInfo.retentionWindow, computation);
        // No engine, output table or engine name exists on this path; they are passed as null and
        // empty, and the computation carries all that is needed.
        userPolicy->setIndicator(nullptr, nullptr, computation, type, "", realtimeTable, kind);
        status.numIndicators += dict->size();
        return;
    }
    FunctionDefSP create = getFunctionDef(heap, "createReactiveStateEngine");
    // The layout comes before dict->values() is read below: it may add the time metric, and the
    // engine's metrics must match the output columns one to one.
    TableSP output = prepareIndicatorOutput(heap, dict);
    const std::string name = indicatorEngineName(kind);
    std::vector<ConstantSP> args{new String(name), dict->values(), dummyTable, output, new String("symbol"),
                                 new Void(), new Void(), new Void(), new Bool(true)};
    ConstantSP engine = create->call(heap, args);
    userPolicy->setIndicator(engine, output, IndicatorComputation(), type, name, realtimeTable, kind);
    status.numIndicators += dict->size();
}

// Indicators need the real columns of the quotations, which are known just when the first table
// arrives, so initialize is run again with that table in hand. The flag is lowered before the run:
// later tables return at once, and so does the next one if this run throws.
void BacktestEngine::initAgainToSubIndicator(Heap* heap, const TableSP& table) {
    if (!indicatorInfo.beforeFirstQuotation) return;
    indicatorInfo.beforeFirstQuotation = false;
    // The claims of the first run have to go, or each subscription repeated by initialize would be
    // refused as already subscribed. The queue goes too, since the second run makes each indicator
    // at its call.
    indicatorInfo.subIndicatorArgs.clear();
    indicatorInfo.takenSubscriptions.clear();
    // The second run records its subscriptions anew: one it refuses keeps no layout of the first run.
    for (IndicatorEngine& record : indicatorInfo.records) {
        if (!record.active()) record.outputTable = TableSP();
    }
    // Must outlive all the branches below: while it exists, orders are answered from the record
    // and subscriptions are made at once.
    ResubscribeScope scope(indicatorInfo, heap, table);
    // An engine with a strategy caller runs initialize through it, as it did the first time.
    if (callsThroughStrategyCaller() && userPolicy) {
        userPolicy->initialize(heap);
    } else if (config.jit) {
        // A strategy compiled without an initialize function leaves nothing to run again.
        // Otherwise it receives a local copy of the context value and its result is ignored.
        if (jitCallbacks.jitInitialize != nullptr) {
            Velocore::VelocoreValue result;
            Velocore::VelocoreValue argument = commonContext.contextValue;
            jitCallbacks.jitInitialize(reinterpret_cast<char*>(&result), heap, reinterpret_cast<char*>(&argument), 1);
        }
    } else {
        std::vector<ConstantSP> args{context};
        callCallback(heap, functions.initialize, args);
    }
}

// Outside initialize the order goes straight through. In either initialize run it passes through
// answerOnceInInitialize, so running initialize twice doesn't submit it twice.
ConstantSP BacktestEngine::submitStrategyOrder(Heap* heap, const std::string& label, const ConstantSP& orders,
                                               int algoOrderType, const std::string& strategy) {
    if (!inInitialize && !indicatorInfo.resubscribing) return submitUserOrder(heap, label, orders, algoOrderType, strategy);
    return answerOnceInInitialize([&] { return submitUserOrder(heap, label, orders, algoOrderType, strategy); });
}

// Records each answer in the first run and replays them by position in the second, without
// invoking call. If the first run gave id 11, a refusal and id 12, the second gives 11, throws the
// same refusal, then gives 12. The arguments are not compared, so the match holds as long as
// initialize makes its calls in the same order.
ConstantSP BacktestEngine::answerOnceInInitialize(const std::function<ConstantSP()>& call) {
    IndicatorInfo& info = indicatorInfo;
    if (info.resubscribing) {
        const size_t k = info.replayedOrders++;
        // A call beyond those recorded submits nothing and gets an empty LONG vector of ids.
        if (k >= info.initializeOrderIds.size()) return Util::createVector(DT_LONG, 0);
        const IndicatorInfo::InitializeAnswer& answer = info.initializeOrderIds[k];
        // The original exception is thrown again, so a strategy that catches it follows the same
        // path in both runs.
        if (answer.refusal) std::rethrow_exception(answer.refusal);
        return answer.ids;
    }
    if (!inInitialize) return call();
    // A refused call is answered again as refused: the calls after it keep their own ids.
    ConstantSP ids;
    try {
        ids = call();
    } catch (...) {
        info.initializeOrderIds.push_back({ConstantSP(), std::current_exception()});
        throw;
    }
    info.initializeOrderIds.push_back({ids, nullptr});
    return ids;
}

// Answers an empty table with the columns a kind's rows will have. Queued subscriptions come
// first, as their indicators don't exist yet; once the queue is empty the records are asked.
// Leaving the kind out works just while a single indicator is subscribed.
ConstantSP BacktestEngine::genIndicatorColumns(Heap* heap, const std::string& marketDataType) {
    if (!indicatorInfo.subIndicatorArgs.empty()) return genIndicatorColumnsFromSubArgs(heap, marketDataType);
    if (marketDataType.empty()) {
        const IndicatorEngine* found = nullptr;
        for (const IndicatorEngine& record : indicatorInfo.records) {
            if (record.outputTable.isNull()) continue;
            // A second record with a layout makes the request ambiguous, so it fails instead of
            // answering whichever came first.
            if (found != nullptr) fail("must specify quote when subscribe more than 1 indicator");
            found = &record;
        }
        return found == nullptr ? fallbackColumns() : emptyLike(writtenColumns(*found));
    }
    const int kind = indicatorKindIndex(marketDataType);
    if (kind < 0 || indicatorInfo.records[kind].outputTable.isNull()) return fallbackColumns();
    return emptyLike(writtenColumns(indicatorInfo.records[kind]));
}

// Works the columns out from the queued metrics. For one queued kline subscription, both an empty
// kind and "kline" find it, while "tick" leaves found null and gives the symbol column.
TableSP BacktestEngine::genIndicatorColumnsFromSubArgs(Heap* heap, const std::string& marketDataType) {
    const auto& args = indicatorInfo.subIndicatorArgs;
    const SubIndicatorArg* found = nullptr;
    if (marketDataType.empty()) {
        if (args.size() > 1) fail("must specify quote when subscribe more than 1 indicator");
        if (args.size() == 1) found = &args[0];
    } else {
        for (const SubIndicatorArg& arg : args) {
            if (arg.marketDataType == marketDataType) {
                found = &arg;
                break;
            }
        }
    }
    // A copy, because the layout step may add the time column and the queued dictionary must stay
    // as subscribed.
    DictionarySP metrics = found == nullptr ? DictionarySP() : copyOf(found->metrics);
    return metrics.isNull() ? fallbackColumns() : indicatorColumns(heap, found->marketDataType, metrics, nullptr);
}

// Holds a user's real-time table to the indicator's columns. A missing table is accepted, and so
// is one whose kind has neither a queued subscription nor a layout, as there is nothing to compare
// it with.
void BacktestEngine::checkIndicatorRealtimeTable(Heap* heap, TableSP table, IndicatorEngine& record,
                                                 const std::string& marketDataType) {
    if (table.isNull() || table->isNull()) return;
    // A subscription not yet made (before the first quotation) is checked against its metrics.
    for (const SubIndicatorArg& arg : indicatorInfo.subIndicatorArgs) {
        if (arg.marketDataType != marketDataType) continue;
        checkSubscribedIndicatorTable(heap, table, marketDataType, arg.metrics, marketDataType);
        return;
    }
    // Reached when nothing is queued for the kind: a kind computed at once is compared with its
    // computed columns, another with its stream output.
    if (!record.outputTable.isNull()) checkIndicatorTableSchema(table, writtenColumns(record), marketDataType);
}

// A subscription lives in different places over time: in the queue after the first run, in the
// record once made, or in userPolicy on engines with a strategy caller. All three are asked, so
// the answer holds before and after the first quotation.
bool BacktestEngine::indicatorSubscribed(int kind) const {
    const IndicatorEngine& record = indicatorInfo.records[kind];
    if (!record.outputTable.isNull() || record.active()) return true;
    // An engine calling through the strategy caller holds its indicators there once they are made.
    const std::string& name = indicatorKindName(kind);
    if (userPolicy) {
        // Slot 0 is shared by the kinds other than snapshot, so the stored kind has to be compared
        // before the slot counts as this one.
        const std::shared_ptr<Indicator>& made = userPolicy->indicatorOf(name == "snapshot" ? 1 : 0);
        if (made && made->kind == name) return true;
    }
    // This also finds a transaction subscription during the first run, which has no output layout
    // in its record.
    return std::any_of(indicatorInfo.subIndicatorArgs.begin(), indicatorInfo.subIndicatorArgs.end(),
                       [&](const SubIndicatorArg& arg) { return arg.marketDataType == name; });
}

// A sub-engine of a multi-asset engine stays silent here; other engines pass their subscription
// test along, so the message can name outputs without an indicator.
void BacktestEngine::sayUnsubscribedIndicatorOutputs(const RealTimeOutputTables& tables) const {
    if (config.isMultiAssetSubEngine) return;
    sayIndicatorOutputsUnsubscribed(tables, realTimeOutputTables, [this](int kind) { return indicatorSubscribed(kind); },
                                    engineKindName(config) + " engine");
}

void BacktestEngine::appendComputationLastTb(IndicatorComputation& computation, bool secondary) {
    if (!computation.enabled) return;
    resetTickIndicatorComputeTb(computation, secondary);
    appendTable(secondary ? computation.carriedRowsSecondary : computation.carriedRows, computation.view);
}

// Just the kinds listed here carry rows over; a kind whose computation is off is passed over by
// the callee.
void BacktestEngine::appendAllComputationLastTb() {
    for (IndicatorKind kind : {IndicatorKind::snapshot, IndicatorKind::entrust, IndicatorKind::trade,
                               IndicatorKind::tick}) {
        appendComputationLastTb(indicatorInfo.record(kind).computation, false);
    }
    // Tick rows are kept under a second row index as well, so they are carried a second time into
    // their own table.
    appendComputationLastTb(indicatorInfo.record(IndicatorKind::tick).computation, true);
}

// Gets one group's rows for a kind and passes them on to its real-time table. An inactive record
// answers null before messages is looked at; for an active one the row count must equal that of
// messages. Just the primary rows are fetched, so carriedRowsSecondary is left untouched.
TableSP BacktestEngine::indicatorRowsOf(IndicatorKind kind, const TableSP& messages) {
    IndicatorEngine& record = indicatorInfo.record(kind);
    if (!record.active()) return nullptr;
    TableSP rows = getIndicatorHelper(record, messages, false);
    const RealTimeOutputTables& realTime = realTimeOutputTables;
    // Entrust, trade and tick have no target chosen here and pass a null table on; their rows are
    // still returned to the caller.
    const TableSP& target = kind == IndicatorKind::snapshot        ? realTime.snapshotIndicators
                            : kind == IndicatorKind::snapshotKline ? realTime.snapshotKlineIndicators
                            : kind == IndicatorKind::kline         ? realTime.klineIndicators
                            : kind == IndicatorKind::transaction   ? realTime.transactionIndicators
                                                                   : TableSP();
    if (!rows.isNull()) appendRealtimeTable(target, rows);
    return rows;
}

}  // namespace BacktestPlugin
}  // namespace hcx
