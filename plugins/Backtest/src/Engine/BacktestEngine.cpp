// Construction and destruction of the engine base, its records, the virtual operations the base
// does not support, and the account getters.
#include "backtest/engine/BacktestEngine.h"

#include <atomic>
#include <cmath>

#include "Callers/UserPolicy.h"
#include "backtest/AccountFront.h"
#include "backtest/EngineFunctions.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/Calendar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// Brings an engine from its configuration to a state in which quotations can be run through it.
// Configuration defaults are settled first, the asset profile is made from the result, and the
// time window is derived from both. The context dictionary carries the engine id and the clock
// entries to the strategy. Operations the base does not support throw with their name, while the
// account front and the chunk buffers are made on first use.
DictionarySP newContextDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr); }

// Engine ids are never reused, so a stale id can never name a newer engine.
long long nextEngineId() {
    // The increment comes before the return, so the first engine gets 1. The atomic keeps ids
    // distinct when engines are constructed on several threads.
    static std::atomic<long long> counter{0};
    return ++counter;
}

}  // namespace

// The noreturn mark lets the generated slot bodies with a return type end here without a return
// statement.
[[noreturn]] void throwNotImplemented(const std::string& operation) {
    throw RuntimeException("[PLUGIN::BACKTEST] Not implement function " + operation + " in current strategy.");
}

SummaryData::SummaryData()
    : netValues(Util::createVector(DT_DOUBLE, 0)),
      benchmarkPrices(Util::createVector(DT_DOUBLE, 0)),
      benchmarkNetValues(Util::createVector(DT_DOUBLE, 0)) {}

// Each kind gets a real empty vector, because clear() calls through every pointer without a null
// check.
TickQuotationIndex::TickQuotationIndex() {
    for (VectorSP& rows : rowsByKind) rows = Util::createIndexVector(0, 0);
}

void TickQuotationIndex::clear() {
    for (VectorSP& rows : rowsByKind) rows->clear();
}

BacktestEngine::BacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& givenConfig)
    : callbackHeap(heap),
      engineName(name),
      config(givenConfig),
      engineId(nextEngineId()),
      context(newContextDictionary()),
      status(heap, name),
      portfolios(givenConfig.strategyGroup, givenConfig),
      positionResult(givenConfig),
      intradayPosStat(givenConfig),
      onOrderData(givenConfig),
      onTradeData(givenConfig),
      callbackArgs{new Void(), new Void(), new Void()},
      voidIndicator(new Void()),
      accountInfo(std::make_shared<AccountInfo>()) {
    accountInfo->initialCash = givenConfig.cash;
    accountInfo->cash = givenConfig.cash;
    // No frequency means tick data arrive combined with snapshots; the clocks then tick by second.
    config.combineQuotation = givenConfig.frequency <= 0;
    // Members in the initializer list were handed givenConfig, so this default reaches only what
    // reads config from here on.
    if (config.frequency <= 0) config.frequency = 1000;
    profile = makeAssetProfile(config);
    if (!givenConfig.context.isNull()) {
        // The given dictionary replaces the fresh one, so the entries set below go into it and
        // overwrite entries of the same names.
        context = asType<Dictionary>(givenConfig.context->getValue());
    }
    context->set("tradeDate", new Date(givenConfig.startDate));
    context->set("tradeTime", new Timestamp(0));
    context->set("barTime", new Timestamp(0));
    context->set("engine", new Long(engineId));
    // Both net value series begin at 1.0, with or without a benchmark.
    summary.netValues->append(new Double(1.0));
    summary.benchmarkNetValues->append(new Double(1.0));
    summary.hasBenchmark = !givenConfig.benchmark.empty();
    functions.appendMsgFunc = getFunctionDef(heap, "appendMsg");
    functions.dropStreamEngineFunc = getFunctionDef(heap, "dropStreamEngine");
    functions.createReactiveStateEngineFunc = getFunctionDef(heap, "createReactiveStateEngine");
    selectedRows = Util::createIndexVector(0, 0);
    barMsgRows = Util::createIndexVector(0, 0);
    // Runs after the profile is made, since profile.window selects the units and the closing time.
    computeWindow();
}

// Without a heap or a given configuration, no functions are looked up, no window is computed and
// the context stays without its "engine" entry. The group is set before the profile is made from
// config.
BacktestEngine::BacktestEngine()
    : engineId(nextEngineId()),
      context(newContextDictionary()),
      portfolios(Strategy::cryptocurrency, config),
      positionResult(config),
      intradayPosStat(config),
      callbackArgs{new Void(), new Void(), new Void()},
      voidIndicator(new Void()),
      accountInfo(std::make_shared<AccountInfo>()) {
    config.strategyGroup = Strategy::cryptocurrency;
    profile = makeAssetProfile(config);
}

BacktestEngine::~BacktestEngine() = default;

EngineFront& BacktestEngine::front() {
    if (!accountFront_) accountFront_ = std::make_unique<AccountFront>(*this);
    return *accountFront_;
}

// The window is in milliseconds for the two closing-time clocks but in plain day numbers for
// tradeDates. With start and end both day 10, closeAt1530 gives 864000000 to 919800000, while
// tradeDates gives 10 to 10.
void BacktestEngine::computeWindow() {
    const long long start = config.startDate;
    const long long end = config.endDate;
    switch (profile.window) {
        case WindowClock::closeAt1530:
            windowStartTime = start * calendar::MILLIS_PER_DAY;
            windowEndTime = end * calendar::MILLIS_PER_DAY + 55800000LL;  // 15:30 of the end date
            break;
        case WindowClock::closeAt2000:
            windowStartTime = start * calendar::MILLIS_PER_DAY;
            windowEndTime = end * calendar::MILLIS_PER_DAY + 72000000LL;  // 20:00 of the end date
            break;
        case WindowClock::tradeDates:
            // The loops of the other groups compare trade dates with the window.
            windowStartTime = start;
            windowEndTime = end;
            break;
    }
}

// Only slots of the throwing kind get a body here; the two skip macros expand to nothing, so the
// list does not define the other slots in this place.
#define BACKTEST_DEFINE_THROW(R, N, P, E) \
    R BacktestEngine::N P { throwNotImplemented(E); }
#define BACKTEST_SKIP_IMPL(R, N, P)
#define BACKTEST_SKIP_NOOP(R, N, P, V)
BACKTEST_ENGINE_SLOTS(BACKTEST_SKIP_IMPL, BACKTEST_SKIP_NOOP, BACKTEST_DEFINE_THROW)
#undef BACKTEST_DEFINE_THROW
#undef BACKTEST_SKIP_IMPL
#undef BACKTEST_SKIP_NOOP

void BacktestEngine::updateAccountDate(int date) { currentTradeDate = date; }

// Overwrites the time that the bar loop compares to find a new timestamp, so call it only after
// that comparison.
void BacktestEngine::updateAccountLastMsgTime(long long time) {
    lastQuotationTime = time;
    noteQuoteTime(time);
}

// Cash 1000, option margin 200, floating profit 50 and futures margin 300 leave 550.
ConstantSP BacktestEngine::getEnableCash() {
    const AccountInfo& a = *accountInfo;
    double available = a.cash - a.optionMargin + a.floatingProfit - a.futuresMargin;
    // NaN and infinity are both returned as a null double.
    if (!std::isfinite(available)) available = NULL_DOUBLE;
    return new Double(available);
}

ConstantSP BacktestEngine::getContextDict() const {
    // A strategy caller keeps the context of the options and crypto engines.
    if (userPolicy) return userPolicy->getContext();
    return context;
}

TableSP BacktestEngine::getDailyTotalPortfolios(Heap*, const std::string&) { return portfolios.dailyTable; }

// Runs the check at most once per minute, on the first time strictly past the boundary. A first
// call at 90000 sets the boundary to 120000 and returns; 120000 itself still returns; 120001 moves
// the boundary to 180000 and computes.
void BacktestEngine::computeMaxMarginRatioOnFrequency(long long time) {
    const long long next = (time / 60000) * 60000 + 60000;
    // Zero means that no boundary has been set yet.
    if (nextMarginCheckTime == 0) nextMarginCheckTime = next;
    if (nextMarginCheckTime >= time) return;
    nextMarginCheckTime = next;
    computeMaxMarginRatio();
}

BacktestBuffers& BacktestEngine::chunkBuffers() {
    if (!buffers) buffers = std::make_unique<BacktestBuffers>();
    return *buffers;
}

}  // namespace BacktestPlugin
}  // namespace hcx
