// Life-cycle and run control of the engine base: configuration keys read after construction,
// binding of the strategy's callbacks, the second-step set-up, the stop request, the end of a run,
// tear-down, initial positions, dividends and timers.
#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/ConfigDomains.h"
#include "backtest/BacktestLog.h"
#include "backtest/DeclaredColumns.h"
#include "backtest/ReferenceRange.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/QuoteCallbacksCalled.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "Engine/QuotationLoopSupport.h"
#include "hcx/Calendar.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/JitClass.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/SimulatorPlugin.h"
#include "mes/TradingRules.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

bool given(const FunctionDefSP& f) { return !f.isNull(); }

// The key's value, or null when the configuration lacks it (or its group does not declare it).
ConstantSP configValue(const BacktestConfig& config, const std::string& key) {
    ConstantSP value = config.given(key);
    if (value.isNull() || value->isNothing()) return ConstantSP();
    return value;
}

}  // namespace

bool isPlaceholderCallback(const FunctionDefSP& f) {
    // By exact type (no class derives from the empty function): a failed dynamic_cast walks the
    // callback's whole class tree, and this runs once per callback call.
    return f.isNull() || typeid(*f) == typeid(JITEmptyFunctionDef);
}

void BacktestEngine::initBacktest() {
    setIndicatorComputationConfig(configValue(config, "isBacktestMode"), configValue(config, "dataRetentionWindow"),
                                  isBacktestMode, indicatorInfo.retentionWindow);
    if (ConstantSP optimize = configValue(config, "enableIndicatorOptimize")) {
        if (!optimize->isScalar() || optimize->getType() != DT_BOOL) {
            fail("Invalid config: enableIndicatorOptimize should be a bool scalar.");
        }
        config.enableIndicatorOptimize = optimize->getBool();
        if (config.enableIndicatorOptimize) {
            if (profile.quotation.textStreams) fail("Can't enable indicator optimize in data type 0.");
            if (!isBacktestMode) fail("Can't enable indicator optimize when isBacktestMode is false.");
            if (!allowsIndicatorOptimize()) {
                fail("Can't enable indicator optimize in cffex bond backtest.");
            }
        }
    }
    // Said once, by the engine the user made: a multi-asset engine's accounts read its configuration too.
    if (!config.isMultiAssetSubEngine) warnRetentionWindowWithoutOptimize(config);
    isMatchingMode3 = config.matchingMode == 3;
    if (isMatchingMode3) {
        if (config.outputQueuePosition != 0) {
            fail("Invalid config: config outputQueuePosition can't be true when matching mode is 3.");
        }
        config.matchingMode = 1;
    }
    if (profile.quotation.isSnapshot()) {
        if (ConstantSP frequency = configValue(config, "frequency")) {
            if (!frequency->isScalar() || frequency->getCategory() != INTEGRAL) {
                fail("Invalid config: frequency must be an integer scalar.");
            }
            snapshotMode.frequency = frequency->getLong();
        }
        if (ConstantSP mode = configValue(config, "callbackForSnapshot")) {
            if (!mode->isScalar() || mode->getType() != DT_INT) {
                fail("Invalid config: callbackForSnapshot should be an INT scalar.");
            }
            snapshotMode.callbackForSnapshot = mode->getInt();
        }
        const int mode = snapshotMode.callbackForSnapshot;
        const long long frequency = snapshotMode.frequency;
        if (mode != 0) {
            // A value outside the modes is named as such before the frequency it would need.
            if (mode < 0 || mode > 2) fail("Invalid callbackForSnapshot value, should be 0, 1, 2.");
            if (frequency < 1) fail("Must set frequency when callbackForSnapshot is not zero.");
            if (!profile.snapshotBarModes) {
                fail("Bond and margin backtest don't support callbackForSnapshot value 1 and 2 yet.");
            }
            // The day's end closes every bar: a longer one would still cover one day, under an end
            // days after it.
            if (frequency > calendar::MILLIS_PER_DAY) {
                fail("Invalid config: frequency must be at most " + std::to_string(calendar::MILLIS_PER_DAY) +
                     " (one day) with callbackForSnapshot 1 or 2, not " + std::to_string(frequency) +
                     ": the day's end closes every bar built from snapshots.");
            }
        } else if (frequency != 0) {
            fail("Can not set frequency when callbackForSnapshot is zero.");
        }
        // Pieces are a form of onSnapshot's message, and mode 2 calls only onBar. (Other creation
        // forms are said not to read the key already.)
        if (mode == 2 && config.msgAsPiecesOnSnapshot && config.fromCreateBacktester && !config.jit) {
            const char* reason = "callbackForSnapshot 2 calls only onBar, never onSnapshot";
            backtestLog<severity_type::info>(PREFIX, "Config key msgAsPiecesOnSnapshot is ignored: ", reason, ".");
            hcxplugin::reportUnusedConfigKey("msgAsPiecesOnSnapshot", reason);
        }
    }
    if (!config.stockDividend.isNull()) convertDividendTb(config.stockDividend, dividends, engineKindName(config) + " engine");
}

void BacktestEngine::setEventCallbacks(Heap*, const DictionarySP& callbacks) {
    config.eventCallbacks = callbacks.isNull() ? DictionarySP() : asType<Dictionary>(callbacks->getValue());
}

void BacktestEngine::initializeEngine(Heap*, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                                      const FunctionDefSP& givenQuoteCallback, const FunctionDefSP& givenOnSnapshot,
                                      const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                                      const FunctionDefSP& afterTrading, const FunctionDefSP& finalizeCallback,
                                      const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) {
    if (config.isMultiAssetSubEngine) context = sharedContext;
    FunctionDefSP quoteCallback = givenQuoteCallback;
    FunctionDefSP onSnapshot = givenOnSnapshot;
    const QuotationForm& quotation = profile.quotation;
    if (quotation.isBar()) {
        if (given(quoteCallback)) {
            onSnapshot = nullptr;
        } else if (!timerTimes.empty() || !onTimeData.timersByDate.empty() || !onTimeData.dates.empty()) {
            quoteCallback = new JITEmptyFunctionDef("emptyJIT");
            onSnapshot = nullptr;
        } else {
            fail("Must set onBar in minute or day mode when not set onTimer callback.");
        }
    } else if (quotation.isSnapshot()) {
        const int mode = snapshotMode.callbackForSnapshot;
        if (mode == 0) {
            if (!given(onSnapshot)) fail("Must set onSnapshot in snasphot mode 0.");
            quoteCallback = nullptr;
        } else if (mode == 1) {
            if (!given(onSnapshot)) fail("Must set onSnapshot in snasphot mode 1.");
            if (!given(quoteCallback)) fail("Must set onBar in snasphot mode 1.");
        } else {
            onSnapshot = nullptr;
            if (!given(quoteCallback)) fail("Must set onBar in snasphot mode 2.");
        }
    } else {
        // Needed where the data call it: records that make no snapshot never do. Asked of interpreted
        // callbacks, so compiled ones are needed where their interpreted kin are.
        const std::vector<std::string> called = quoteCallbacksCalled(
            engineKindName(config), config.dataType, snapshotMode.callbackForSnapshot, false, chosenMatchingMode());
        const bool callsOnSnapshot = std::find(called.begin(), called.end(), "onSnapshot") != called.end();
        if (!given(onSnapshot) && callsOnSnapshot) fail("Must set onSnapshot in tick data type.");
        // Where no snapshot is made onTick is the one quote callback left: without it no quote
        // would ever call the strategy.
        if (!callsOnSnapshot && !config.enableSubscriptionToTickQuotes) {
            fail("Must set onTick with enableSubscriptionToTickQuotes in tick data type when no snapshot is made.");
        }
        if (config.enableSubscriptionToTickQuotes && !given(quoteCallback)) {
            fail("Invalid config: enableSubscriptionToTickQuotes is true but onTick is not set.");
        }
        if (!config.enableSubscriptionToTickQuotes && given(quoteCallback)) {
            fail("Invalid config: can't set onTick when enableSubscriptionToTickQuotes is false.");
        }
    }
    (quotation.isTick() ? functions.onTick : functions.onBar) = quoteCallback;
    functions.initialize = initialize;
    functions.beforeTrading = beforeTrading;
    functions.onSnapshot = onSnapshot;
    functions.afterTrading = afterTrading;
    functions.finalize = finalizeCallback;
    functions.onTransaction = onTransaction;
    onOrderData.initOnOrderFunc(onOrder, config.jit);
    onTradeData.initOnTradeFunc(onTrade, config.jit);
}

void BacktestEngine::init(Heap* heap, const std::string& name, const BacktestConfig& givenConfig) {
    callbackHeap = heap;
    engineName = name;
    config = givenConfig;
    profile = makeAssetProfile(config);
    summary.netValues->append(new Double(1.0));
    summary.benchmarkNetValues->append(new Double(1.0));
    summary.hasBenchmark = !config.benchmark.empty();
}

void BacktestEngine::setAccountInfo(const std::shared_ptr<AccountInfo>& account, bool isShared,
                                    const std::shared_ptr<StrategyPortfoliosData>& portfolios,
                                    const std::shared_ptr<AccountBenchmark>& benchmark) {
    accountInfo = account;
    isSharedAccount = isShared;
    strategyPortfolios = portfolios;
    accountBenchmark = benchmark;
}

void BacktestEngine::initOnTimeCallback(const ConstantSP& onTimer) {
    if (!takesTimers()) {
        refuseTimers(onTimer, profile.quotation.dayBars, "multiAsset");
        return;
    }
    if (config.jit) {
        ignoreCompiledTimers(onTimer, profile.quotation.dayBars);
        return;
    }
    // Tick rows reach the strategy through onTick and the snapshots made from them, and no loop of
    // tick data looks for due timers: kept, a timer would never run, and its orders never be sent.
    if (profile.quotation.isTick()) {
        ignoreUnrunTimers(onTimer, profile.quotation.dayBars, engineOnData(engineKindName(config) + " engine", config.dataType));
        return;
    }
    timerTimes = setOnTimeCallback(onTimer, profile.quotation.dayBars, onTimeData);
}

void BacktestEngine::updateCallbackHeap(Heap* heap) {
    if (!isRunning) callbackHeap = heap;
}

void BacktestEngine::checkForceStop() {
    if (status.stopRequested.load(std::memory_order_acquire)) fail("Engine has been stopped by other thread.");
}

void BacktestEngine::setEnd(bool isFatal, const std::string& message) {
    // A run ended by an error keeps it: the refusal met after a strategy caught it, or a later end,
    // does not replace the error later calls name.
    if (status.isEnded() && !status.getLastErrMsg().empty()) return;
    if (isFatal) {
        status.updateStatus(FATAL);
        status.updateLastErrMsg(message);
    } else {
        status.updateStatus(END);
    }
}

void BacktestEngine::raiseOwedStop() const {
    if (!owedStop_.empty() && !endingOwedStop_) throw RuntimeException(owedStop_);
    if (endedInCallback_) {
        throw RuntimeException(PREFIX + "The engine was terminated due to receiving an error.(Error msg: " +
                               status.getLastErrMsg() + ")");
    }
}

void BacktestEngine::oweStopWithEnding(const std::string& message) {
    setEnd(false, "");
    oweStop(message);
    stopEndingDue_ = true;
}

void BacktestEngine::runOwedStopEnding(Heap* heap) {
    if (!stopEndingDue_) return;
    stopEndingDue_ = false;
    endingOwedStop_ = true;
    // The ending's callbacks send and query as the run's own callbacks do.
    const bool wasRunning = isRunning;
    isRunning = true;
    try {
        settleAtEnd(heap);
    } catch (const std::exception& e) {
        backtestLog<severity_type::error>(PREFIX, "The settlement of the maintenance stop failed: ", e.what());
    }
    try {
        std::vector<ConstantSP> arguments{context};
        finalize(heap, arguments);
    } catch (const std::exception& e) {
        backtestLog<severity_type::error>(PREFIX, "The finalize of the maintenance stop failed: ", e.what());
    }
    isRunning = wasRunning;
    endingOwedStop_ = false;
}

void BacktestEngine::finalize(Heap* heap, std::vector<ConstantSP>& arguments) {
    raiseOwedStop();
    summary.matchingClosed = true;
    summary.closedByTrigger = false;
    const FlagScope finalizing(inFinalize_);
    if (config.jit) {
        if (jitCallbacks.jitFinalize != nullptr) {
            Velocore::VelocoreValue result;
            Velocore::VelocoreValue argument = commonContext.contextValue;
            jitCallbacks.jitFinalize(reinterpret_cast<char*>(&result), heap, reinterpret_cast<char*>(&argument), 1);
        }
        return;
    }
    if (!isPlaceholderCallback(functions.finalize)) functions.finalize->call(heap, arguments);
}

TableSP BacktestEngine::endRowAfterPendingGroup() const {
    TableSP pending;
    const int d = config.dataType;
    if (d >= 1 && d <= 4) {
        // A bar carried without a pending group still waits for the end.
        pending = quotationTail.snapshotTail;
        if (!pending.isNull() && pending->rows() == 0) pending = quotationTail.barTail;
    } else if (d == 5 || d == 6) {
        for (const TableSP& tail : tickIndex.tickTails) {
            if (!tail.isNull() && tail->rows() > 0) pending = tail;
        }
    }
    if (pending.isNull() || pending->rows() == 0) return nullptr;
    // A copy of a pending row named "END": it reads as the user's own end row would.
    TableSP endRow = getEmptyQuotationSchema(pending);
    VectorSP last = Util::createIndexVector(static_cast<INDEX>(pending->rows() - 1), 1);
    appendTable(endRow, new SubTable(pending, last));
    endRow->getColumn(0)->setString(0, "END");
    return endRow;
}

void BacktestEngine::appendEndMarker(Heap* heap) {
    // The held-back last group is handed on, the day settled and finalize called as an "END" row
    // does, by the same loop.
    const FlagScope appending(appendingEndRow_);
    TableSP endRow = endRowAfterPendingGroup();
    if (!endRow.isNull()) {
        appendQuotationMsg(heap, endRow);
        return;
    }
    // Running, as an "END" row's day end and finalize are: their callbacks may still send orders.
    RunningGuard running(*this);
    setEnd(false, "");
    settleAtEnd(heap);
    std::vector<ConstantSP> arguments{context};
    finalize(heap, arguments);
}

void BacktestEngine::handOnHeldBackQuotations(Heap* heap) {
    TableSP endRow = endRowAfterPendingGroup();
    if (endRow.isNull()) return;
    const FlagScope appending(appendingEndRow_);
    const FlagScope handOnOnly(endRowHandsOnOnly_);
    appendQuotationMsg(heap, endRow);
}

bool BacktestEngine::stopSimulatorEngine(Heap* heap, const ConstantSP& engine) {
    if (engine.isNull() || engine->isNothing()) return true;
    auto& plugin = simulatorPlugin();
    if (plugin.findEngine(engine).isNull()) return true;  // stopped elsewhere already
    try {
        std::vector<ConstantSP> args{engine};
        plugin.stopMatchEngine2(heap, args);
        return true;
    } catch (const std::exception& e) {
        backtestLog<severity_type::error>("Fail to stop the simulator engine of ", engineName, ": ", e.what());
        return false;
    }
}

bool BacktestEngine::uninitializeIndicator(Heap* heap, const IndicatorEngine& record) {
    const std::string& name = record.name;
    if (name.empty() || isPlaceholderCallback(functions.dropStreamEngineFunc)) return true;
    if (StreamEngineManager::instance().find(name).isNull()) return true;  // the user dropped it
    try {
        std::vector<ConstantSP> args{new String(name)};
        functions.dropStreamEngineFunc->call(heap, args);
        return true;
    } catch (const std::exception& e) {
        backtestLog<severity_type::error>("Fail to drop the indicator engine ", name, " of ", engineName, ": ",
                                          e.what());
        return false;
    }
}

ConstantSP BacktestEngine::Uninitialize(Heap* heap) {
    // Every step is attempted, so that one failure leaves nothing else registered.
    if (profile.quotation.isTick()) {
        stopSimulatorEngine(heap, stockEngine.xshgEngine);
        stopSimulatorEngine(heap, stockEngine.xsheEngine);
    } else {
        stopSimulatorEngine(heap, stockEngine.quoteEngine);
    }
    // The transaction indicator engine belongs to the engines that subscribe to it.
    for (int kind = 0; kind < static_cast<int>(IndicatorKind::transaction); ++kind) {
        uninitializeIndicator(heap, indicatorInfo.records[kind]);
    }
    return new Bool(1);
}

void BacktestEngine::initBottomPositionHelper(Heap* heap) {
    if (config.initialPosition.isNull()) return;
    initBottomPosition(heap);
    config.initialPosition = nullptr;
}

void BacktestEngine::initBottomPosition(Heap*) {
    if (profile.initialPositions == InitialPositionRows::none) return;
    const bool withoutLastPrice = profile.initialPositions == InitialPositionRows::withoutLastPrice;
    const TableSP& table = config.initialPosition;
    const std::vector<ConstantSP> columns = initialPositionColumns(table, config.strategyGroup);
    const ConstantSP& symbols = columns[0];
    const ConstantSP& quantities = columns[1];
    const ConstantSP& prices = columns[2];
    const ConstantSP lastPrices = withoutLastPrice ? ConstantSP() : columns[3];
    for (INDEX row = 0; row < table->rows(); ++row) {
        const long long qty = quantities->getLong(row);
        const double price = prices->getDouble(row);
        const double lastPrice = withoutLastPrice ? 0.0 : lastPrices->getDouble(row);
        checkSetPosition(qty, price, lastPrice, withoutLastPrice);
        setPositionImpl(symbols->getString(row), qty, price, lastPrice, false, true);
        recordSetPosition(symbols->getString(row), qty);
    }
}

void BacktestEngine::setPosition(const std::string& symbol, long long qty, double price, double lastPrice,
                                 const std::string&) {
    if (indicatorInfo.resubscribing) return;
    if (!profile.setPosition) {
        fail("only support setPosition interface in stock, bond, futures, option and multi backtest.");
    }
    if (!indicatorInfo.beforeFirstQuotation) fail("Invoke setPosition should before appendQuotationMsg.");
    // as the initial-positions table refuses a row without its symbol: it never matches a quotation
    if (isBlankSymbol(symbol)) {
        fail("Symbol in initial position should be " +
             describeColumnDomain(declaredReferenceColumn("stock initial positions", "symbol")) + ", not \"" + symbol +
             "\".");
    }
    if (const std::string nul = symbolNulText(symbol); !nul.empty()) fail("setPosition: " + nul);
    if (profile.venueSymbols) {
        if (const std::string text = unquotableStockSymbolText(symbol); !text.empty()) fail("setPosition: " + text);
    }
    // Field by field, as the initial-positions table checks its columns: the quantity, the price,
    // then the last price, each named empty (a null, or a NaN or an infinity, which the conversion
    // empties) before it is held to its range.
    const auto empty = MatchingEnginePlugin::TradingRules::isNoPrice;
    // The engines with a table of initial positions (stock, bond) hold every value to its bounds with
    // its text and note, one below 0 too; the contract engines first refuse one not above 0 plainly.
    const bool tableBounds = !profile.signedPositions;
    // Held to its bounds before its own check (`first`, the table engines) or after it.
    const auto bounded = [&](bool first, PositionField field, double value, const std::string& shown) {
        if (first == tableBounds) checkPositionFieldBounds(symbol, field, value, shown);
    };
    if (qty == NULL_LONG) fail("OrderQty in initial position is empty.");
    bounded(true, PositionField::qty, static_cast<double>(qty), std::to_string(qty));
    checkSetPositionQty(qty);
    bounded(false, PositionField::qty, static_cast<double>(qty), std::to_string(qty));
    if (empty(price)) fail("OrderPrice in initial position is empty.");
    bounded(true, PositionField::price, price, shownValue(price));
    if (price <= 0) fail("OrderPrice in initial position should greater than zero.");
    bounded(false, PositionField::price, price, shownValue(price));
    if (empty(lastPrice)) fail("LastPrice in initial position is empty.");
    if (lastPrice == 0) lastPrice = price;  // 0, as when left out: the position is marked at its price
    bounded(true, PositionField::lastPrice, lastPrice, shownValue(lastPrice));
    if (!(lastPrice > 0)) {
        fail("LastPrice in initial position should greater than zero, or 0 to take the order price.");
    }
    bounded(false, PositionField::lastPrice, lastPrice, shownValue(lastPrice));
    checkSetPositionSum(symbol, qty);
    // The call's warnings are shown before anything is set: one turned into an error leaves the
    // position and the cash as they were, and a retry takes them once.
    hcxplugin::showKeptKeysNow();
    setPositionImpl(symbol, qty, price, lastPrice, true, true);
    recordSetPosition(symbol, qty);
}

void BacktestEngine::checkSetPositionSum(const std::string& symbol, long long qty) const {
    auto held = positionsSetBeforeQuotes_.find(symbol);
    long long before = held == positionsSetBeforeQuotes_.end() ? 0 : (qty > 0 ? held->second.first : held->second.second);
    // The initial-positions table is added at the first quote, after every call: its row counts too.
    const long long fromTable = initialTablePosition(symbol);
    if ((fromTable > 0) == (qty > 0)) before += fromTable;
    // So do the bond trades updatePosition booked before the quotes (a sell among them, net).
    if (auto updated = positionsUpdatedBeforeQuotes_.find(symbol); updated != positionsUpdatedBeforeQuotes_.end() && qty > 0) {
        before += updated->second;
    }
    if (before == 0) return;
    // Both within the bound, so the sum cannot wrap.
    const long long after = before + qty;
    if (std::fabs(static_cast<double>(after)) <= MAX_REFERENCE_VALUE) return;
    fail(std::string("Invalid ") + groupName(config.strategyGroup) + " position given to setPosition: qty " +
         std::to_string(qty) + " added to the " + std::to_string(before) + " already set for " + symbol +
         " makes " + std::to_string(after) + ", should be of magnitude at most " + shownValue(MAX_REFERENCE_VALUE) +
         ".");
}

long long BacktestEngine::initialTablePosition(const std::string& symbol) const {
    if (config.initialPosition.isNull() || profile.initialPositions == InitialPositionRows::none) return 0;
    const std::vector<ConstantSP> columns = initialPositionColumns(config.initialPosition, config.strategyGroup);
    const ConstantSP& symbols = columns[0];
    for (INDEX row = 0, rows = config.initialPosition->rows(); row < rows; ++row) {
        if (symbols->getString(row) == symbol) return columns[1]->getLong(row);
    }
    return 0;
}

void BacktestEngine::checkPositionUpdateBounds(const char* call, const std::string& symbol, long long qty,
                                               long long held) const {
    const std::string prefix = std::string("Invalid ") + groupName(config.strategyGroup) + " position given to " + call + ": qty ";
    const std::string bound = shownValue(MAX_REFERENCE_VALUE);
    // Judged as doubles: LLONG_MIN has no negation, and a sum past the bound must not wrap first.
    if (!(std::fabs(static_cast<double>(qty)) <= MAX_REFERENCE_VALUE)) {
        fail(prefix + "holds " + std::to_string(qty) + " for " + symbol + ", should be not 0 and of magnitude at most " +
             bound + " (a negative one sells).");
    }
    long long after = 0;
    const bool wraps = __builtin_add_overflow(held, qty, &after);
    if (!wraps && std::fabs(static_cast<double>(after)) <= MAX_REFERENCE_VALUE) return;
    fail(prefix + std::to_string(qty) + " added to the " + std::to_string(held) + " held of " + symbol + " makes " +
         (wraps ? shownValue(static_cast<double>(held) + static_cast<double>(qty)) : std::to_string(after)) +
         ", should be of magnitude at most " + bound + ".");
}

void BacktestEngine::recordSetPosition(const std::string& symbol, long long qty) {
    std::pair<long long, long long>& sums = positionsSetBeforeQuotes_[symbol];
    (qty > 0 ? sums.first : sums.second) += qty;
}

// A position set by the call is held to the bounds the group's initial-positions table holds the
// same position to, with the table's texts: the two ways of giving it take the same values.
void BacktestEngine::checkPositionFieldBounds(const std::string& symbol, PositionField field, double value,
                                              const std::string& shown) const {
    static const char* const texts[] = {"OrderQty in initial position should greater than zero.",
                                        "OrderPrice in initial position should greater than zero.",
                                        "LastPrice in initial position should greater than zero."};
    const int index = static_cast<int>(field);
    if (profile.signedPositions) {
        checkContractPositionBounds(symbol, field, value, shown);
        return;
    }
    const Strategy group = config.strategyGroup;
    if (group != Strategy::stock && group != Strategy::bond) return;
    const std::string& table = initialPositionTable(group);
    const std::vector<std::string> names = requiredColumnNames(table);
    // The table's columns: the symbol, then the fields in their order.
    if (static_cast<size_t>(index) + 1 < names.size()) {
        checkRangeValueKeepingText(table, names[index + 1], value, shown, symbol, "setPosition", texts[index]);
    } else if (!inReferenceRange(value, ReferenceRange::positive)) {
        // A bond table has no last price column: the mark is held to the bound the stock's is.
        fail(texts[index]);
    }
}

// A futures or option position has no table: the call's own values are held to the bounds the stock
// and bond positions take, the quantity by its magnitude (a negative one is a short).
void BacktestEngine::checkContractPositionBounds(const std::string& symbol, PositionField field, double value,
                                                 const std::string& shown) const {
    static const char* const arguments[] = {"qty", "orderPrice", "lastPrice"};
    std::string takes;
    if (field == PositionField::qty) {
        if (std::fabs(value) <= MAX_REFERENCE_VALUE) return;
        takes = "not 0 and of magnitude at most " + shownValue(MAX_REFERENCE_VALUE) + " (a negative one is a short)";
    } else {
        if (inReferenceRange(value, ReferenceRange::positive)) return;
        takes = describeReferenceRange(ReferenceRange::positive);
    }
    fail(std::string("Invalid ") + groupName(config.strategyGroup) + " position given to setPosition: " +
         arguments[static_cast<int>(field)] + " holds " + shown + " for " + symbol + ", should be " + takes + ".");
}

void BacktestEngine::checkSetPositionQty(long long qty) const {
    if (profile.signedPositions) {
        if (qty == 0) fail("OrderQty in initial position can't equal to zero.");
    } else if (qty <= 0) {
        fail("OrderQty in initial position should greater than zero.");
    }
}

void BacktestEngine::checkSetPosition(long long qty, double price, double lastPrice, bool skipLastPrice) const {
    if (price <= 0) fail("OrderPrice in initial position should greater than zero.");
    if (!skipLastPrice && lastPrice <= 0) fail("LastPrice in initial position should greater than zero.");
    checkSetPositionQty(qty);
}

void BacktestEngine::setStockDividend(const TableSP& table) {
    if (!profile.dividends) {
        fail("only support setStockDividend interface in stock and margin.");
    }
    config.stockDividend = table;
    convertDividendTb(table, dividends, engineKindName(config) + " engine");
}

void BacktestEngine::initQuotationTail(QuotationTail& tail, const TableSP& emptySchema) {
    if (!tail.snapshotTail.isNull()) return;
    tail.snapshotTail = asType<Table>(emptySchema->getValue());
    tail.barTail = asType<Table>(emptySchema->getValue());
    tail.scratch = asType<Table>(emptySchema->getValue());
}

}  // namespace BacktestPlugin
}  // namespace hcx
