// The base class of every backtest account engine (stock, credit account, futures, options, bond,
// crypto, multi-asset): the engine's state, its simulator engines, life-cycle and run control,
// trading days and the quotation loops. Asset engines override the virtual operations they support
// and build them from the base's services.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestStatus.h"
#include "backtest/BacktestTradeTable.h"
#include "backtest/BacktestTypes.h"
#include "backtest/OnOrderData.h"
#include "backtest/OnTradeData.h"
#include "backtest/TradeRecordList.h"
#include "backtest/Dividend.h"
#include "backtest/JitContext.h"
#include "backtest/MsgDict.h"
#include "backtest/OnTimer.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/PortfoliosData.h"
#include "backtest/PositionResult.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/QuotationChecks.h"
#include "backtest/engine/AlgoOrderHandler.h"
#include "backtest/engine/EngineRecords.h"
#include "backtest/engine/AssetProfile.h"
#include "hcx/Dictionary.h"
#include "hcx/Mutex.h"
#include "hcx/OOClass.h"
#include "hcx/SubTable.h"
#include "hcxplugin/OTableStream.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

class UserPolicy;
class AccountBenchmark;
class EngineFront;
class AccountFront;

using TradeCallback = std::function<void(std::vector<ConstantSP>&)>;

// What a quotation loop keeps for one appended table.
struct QuotationBatch {
    TableSP table;
    std::vector<ConstantSP> columns;
    QuotationColMap colMap;
    std::vector<ConstantSP> finalizeArgs;
    ConstantSP tradeDateSlot;
    ConstantSP tradeTimeSlot;
    ConstantSP barTimeSlot;
    int rowCount = 0;
    // The engine's quotation rules (its policy hooks), read once per batch.
    bool everyCalendarDay = false;         // opensEveryCalendarTradeDay()
    bool zeroTimestampRefused = true;      // refusesZeroTimestamps()
    bool incremental = false;              // requiresIncrementalQuotations()
    bool outsideRowsStayInGroup = false;   // keepsOutOfWindowRowsInGroup()
    bool groupPerSnapshotRow = false;      // handsOnEachSnapshotRow()
    bool completeBarGroupAtOnce = false;   // completesBarGroupAtOnce()
    int start = 0;  // first row of the group not yet handed on
    int end = -1;   // first row after the window; -1: none yet
};

// The tables a snapshot or bar group hands on: the message and the bar message, whose rows its
// indicators read too; a member that does not apply is null.
struct QuotationGroup {
    TableSP message;
    TableSP barMessage;
};

// The side of a two-sided bond quote that an engine-side rejection concerns.
struct BondBilateralOrder {
    double price = 0;
    long long qty = 0;
    int direction = 0;
};

// The virtual operations after initializeEngine, in slot order. IMPL: the base implements it (in
// the engine's sources); NOOP(R, name, params, value): the base answers `value` and does nothing
// else; THROW(R, name, params, errorName): the base fails with the not-implemented error.
#define BACKTEST_ENGINE_SLOTS(IMPL, NOOP, THROW)                                                              \
    IMPL(ConstantSP, Uninitialize, (Heap * heap))                                                            \
    IMPL(void, subscribeIndicator, (Heap*, const std::string&, const ConstantSP&, const std::string&))       \
    IMPL(ConstantSP, genIndicatorColumns, (Heap*, const std::string&))                                       \
    IMPL(void, updateAccountDate, (int date))                                                                \
    IMPL(void, updateAccountLastMsgTime, (long long time))                                                   \
    IMPL(ConstantSP, getEnableCash, ())                                                                      \
    IMPL(ConstantSP, getContextDict, () const)                                                               \
    IMPL(TableSP, getDailyTotalPortfolios, (Heap * heap, const std::string& account))                        \
    IMPL(void, computeMaxMarginRatioOnFrequency, (long long time))                                           \
    IMPL(void, appendEndMarker, (Heap * heap))                                                               \
    NOOP(void, setSymbolAssetMap, (std::unordered_map<std::string, Strategy>&), )                             \
    NOOP(void, updateAccountPortfolios, (AccountPortfoliosInfo&), )                                           \
    IMPL(void, initBottomPosition, (Heap * heap))                                                            \
    IMPL(void, setPosition,                                                                                  \
         (const std::string& symbol, long long qty, double price, double lastPrice, const std::string& account)) \
    THROW(ConstantSP, getReturnSummary, (Heap*), "getReturnSummary")                                          \
    THROW(void, setRealTimeOutputTable, (Heap*, const RealTimeOutputTables&), "setRealTimeOutputTable")       \
    THROW(ConstantSP, getOpenOrders, (Heap*, const std::string&, const std::vector<long long>&,              \
                                      const std::string&, bool),                                             \
          "getOpenOrders")                                                                                   \
    THROW(ConstantSP, computeRealTimeTotalPortfolios, (), "computeRealTimeTotalPortfolios")                   \
    THROW(void, subscribeIndicatorImpl, (Heap*, const ConstantSP&), "subscribeIndicatorImpl")                 \
    THROW(ConstantSP, submitUserOrder, (Heap*, const std::string&, const ConstantSP&, int, const std::string&), \
          "submitUserOrder")                                                                                 \
    THROW(ConstantSP, getPosition, (Heap*, const std::string&), "getPosition")                                \
    THROW(ConstantSP, getTodayTradingStatistics, (const std::string&), "getTodayTradingStatistics")           \
    THROW(void, appendQuotationMsg, (Heap*, const TableSP&), "appendQuotationMsg")                            \
    THROW(ConstantSP, getTodayPnl, (const std::string&, const std::string&), "getTodayPnl")                   \
    THROW(void, handleAfterTrade, (Heap*, bool), "handleAfterTrade")                                          \
    THROW(void, handleAccountSettment, (bool), "handleAccountSettment")                                       \
    THROW(void, updateAllDates, (int), "updateAllDates")                                                      \
    THROW(void, handleStockDiviend, (int), "handleStockDiviend")                                              \
    THROW(void, updateAllDatesSecurityReferenceData, (int), "updateAllDatesSecurityReferenceData")            \
    THROW(void, clearDataSource, (), "clearDataSource")                                                       \
    THROW(void, setPositionImpl, (const std::string&, long long, double, double, bool, bool), "setPositionImpl") \
    THROW(ConstantSP, getPositionByJIT, (Heap*, const std::string&), "getPositionJIT")                        \
    THROW(void, callOnSnapshotJIT, (Heap*, const TableSP&), "callOnSnapshotJIT")                              \
    THROW(void, callOnBarInSnapshotModeJIT, (Heap*, const TableSP&, const TableSP&), "callOnBarInSnapshotModeJIT") \
    THROW(double, computeTotalFee, (const GeneralOrderInfo&), "computeTotalFee")                              \
    THROW(void, setDataSource, (Heap*, const TableSP&), "setDataSource")                                      \
    THROW(void, updateSnapshotQuotation, (Heap*, int&, int, long long, bool, bool), "updateSnapshotQuotation")   \
    THROW(void, updateBarQuotation, (Heap*, const TableSP&, int&, int, bool), "updateBarQuotation")           \
    THROW(void, cacheDataFromSource, (), "cacheDataFromSource")                                               \
    THROW(void, updateTickQuotation, (Heap*, bool, const TableSP&, int&, int, long long, bool),               \
          "updateTickQuotation")                                                                             \
    THROW(void, updateInterestAndFee, (), "updateInterestAndFee")                                             \
    THROW(void, submitAlgoSubOrder, (Heap*, AlgorithmOrder&, GeneralOrderInfo&, long long), "submitAlgoSubOrder") \
    THROW(double, getCoefficient, (const std::string&, int), "getCoefficient")                                \
    NOOP(void, computeMaxMarginRatio, (), )                                                                   \
    IMPL(void, callOnOrder, (Heap * heap, GeneralOrderInfo & order))                                          \
    IMPL(void, triggerTradeOrderCallBack, (Heap * heap, GeneralOrderInfo & order, double price, double orderPrice)) \
    IMPL(void, initQuotationTail, (QuotationTail & tail, const TableSP& emptySchema))                         \
    NOOP(void, adjustOptionSecrRef, (int), )                                                                  \
    NOOP(double, computeNetValue, () const, 0.0)

// The error of a virtual operation the asset engine does not support.
[[noreturn]] void throwNotImplemented(const std::string& operation);
// True for a callback the user did not give: null, or the empty JIT placeholder.
bool isPlaceholderCallback(const FunctionDefSP& f);

class BacktestEngine {
public:
    // The main constructor (every asset engine but the crypto account engine). Fails only when an
    // engine built-in it looks up is missing.
    BacktestEngine(Heap* heap, const std::string& engineName, const BacktestConfig& config);
    // The crypto account engine's constructor; init() completes it.
    BacktestEngine();
    BacktestEngine(const BacktestEngine&) = delete;
    BacktestEngine& operator=(const BacktestEngine&) = delete;
    // Releases every member; stops no simulator engine and drops no stream engine (Uninitialize).
    virtual ~BacktestEngine();

    // What the manager calls on this engine (backtest/EngineFront.h): the one-account front over
    // this engine's operations, unless the engine shows its own.
    virtual EngineFront& front();

    // The engine or account a quotation row of `symbol` goes to ("futures engine"), when its
    // orders need a row of the security reference and none names the symbol; empty otherwise (and
    // always for engines without a per-symbol reference). `assetCode` is the row's assetType in a
    // multi-asset table, -1 elsewhere.
    virtual std::string unreferencedHolder(const std::string& /*symbol*/, int /*assetCode*/) const { return {}; }
    // This engine's name in a text said to the user: "futures engine", "multiAsset engine's futures account".
    std::string holderName() const;
    // Says, once a symbol, that a table's quotes of a symbol no row of the security reference names
    // are taken though its orders are refused (Engine/UnreferencedQuotes.cpp): callers may quote
    // more than they trade. `codes` is a multi-asset table's assetType column, else null.
    void sayUnreferencedQuotes(const ConstantSP& symbols, const ConstantSP& times, const ConstantSP& codes,
                               const QuotationWindow& window);

    virtual void initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                                  const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                                  const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                                  const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                                  const FunctionDefSP& onTransaction, const DictionarySP& sharedContext);

#define BACKTEST_DECLARE_IMPL(R, N, P) virtual R N P;
#define BACKTEST_DECLARE_NOOP(R, N, P, V) \
    virtual R N P { return V; }
#define BACKTEST_DECLARE_THROW(R, N, P, E) virtual R N P;
    BACKTEST_ENGINE_SLOTS(BACKTEST_DECLARE_IMPL, BACKTEST_DECLARE_NOOP, BACKTEST_DECLARE_THROW)
#undef BACKTEST_DECLARE_IMPL
#undef BACKTEST_DECLARE_NOOP
#undef BACKTEST_DECLARE_THROW

    // ---- policy hooks: what one asset decides otherwise (the defaults are every other asset's) ----
    // The asset calls its strategy through a strategy caller (src/Callers/UserPolicy.h), which the
    // account frame installs and which then also holds the indicators (engine/AccountFrame.h).
    virtual bool callsThroughStrategyCaller() const { return false; }
    // Orders follow the option rules: order types 0 and 5 only, and direction 5 (an exercise) on a
    // multi-asset account. Read once per submission.
    virtual bool optionOrderRules() const { return false; }
    // Algorithm types 5 and 6 (stop-loss and take-profit) are taken.
    virtual bool takesStopLossOrders() const { return true; }
    // Whether the engine takes algorithm order type 0 only (the bond and credit engines).
    virtual bool takesPlainOrdersOnly() const { return false; }
    // Why a limit order at `price` on `symbol` would be refused whatever the day's quotes (beyond
    // the engine's range, off the symbol's price grid), or empty: a stop-loss/take-profit order's
    // closing prices are checked when it is sent, not when the trigger comes and the position is held.
    virtual std::string fixedPriceRefusal(const std::string& symbol, double price) const { return std::string(); }
    // The scale the engine's simulator holds order prices at (1000: thousandths), 0 for none: an
    // order's price on that grid is taken as its point in every matching mode (gridPriceOf).
    virtual double orderPriceScale() const { return 0; }
    // The checks of setRealTimeOutputTable alone, storing nothing: an engine of several accounts
    // checks every account's tables before it gives any account its own.
    virtual void checkRealTimeOutputTables(Heap*, const RealTimeOutputTables&) {}
    // `price` as the point of the simulator's grid it stands for, when it lies on that grid within a
    // double's error; as given otherwise.
    double gridPriceOf(double price) const;
    // Shares bought on the side a stop-loss/take-profit order closes may not be sold on the day of
    // their buy (T+1): an order whose own shares were bought that day waits for a later day.
    virtual bool closesOnlyEarlierDaysBuys(const GeneralOrderInfo& mother) const { return false; }
    // What of the position a stop-loss/take-profit order's closing order could close now, before
    // the day of its buy holds any back: a part sold by hand is not closed again. LLONG_MAX where
    // the engine keeps no such count.
    virtual long long heldToClose(const GeneralOrderInfo& mother) { return std::numeric_limits<long long>::max(); }
    // What of heldToClose may be sold now: under T+1 the day's buys, whoever made them, are not.
    virtual long long sellableToClose(const GeneralOrderInfo& mother) { return heldToClose(mother); }
    // The sequence numbers restart when the day's open orders are forgotten; an asset whose day end
    // writes trade rows after that restarts them itself.
    virtual bool restartsSeqNumbersWithOpenOrders() const { return true; }
    // The snapshot-bar loop checks the margin ratio every minute. Read once per batch.
    virtual bool checksMarginEveryMinuteOfBarModes() const { return false; }
    // The configuration may enable the indicator optimisation.
    virtual bool allowsIndicatorOptimize() const { return true; }
    // The strategy may give onTimer.
    virtual bool takesTimers() const { return true; }
    // The trade details carry each row's asset type after the order id.
    virtual bool tradeDetailsShowAssetType() const { return false; }
    // A credit opening (direction 3, a margin buy; 4, a short sale) carries its unfinished credit
    // quantity from the intake on. Read once per submission.
    virtual bool tracksCreditCloseQty() const { return false; }
    // The onTrade message of a direct fill shows the price the engine gives as the order's (else the
    // fill price).
    virtual bool fillMessageShowsOrderPrice() const { return false; }
    // Every trade day of the calendar is opened and closed, days without quotations too, and the
    // first quotation falls on the first trade day. Read once per batch.
    virtual bool opensEveryCalendarTradeDay() const { return false; }
    // The reference data are refreshed whenever a snapshot day opens (else once, when set).
    virtual bool refreshesReferenceEverySnapshotDay() const { return false; }
    // The loops' quotation rules, each read once per batch:
    // a quotation at timestamp 0 is refused;
    virtual bool refusesZeroTimestamps() const { return true; }
    // a row earlier than the last one taken, in time or in trade date, is refused;
    virtual bool requiresIncrementalQuotations() const { return false; }
    // the engine's own refusal of a trade date earlier than one taken (empty: the intake's own);
    virtual std::string tradeDateBackText() const { return std::string(); }
    // an "END" row may follow an "END" row (one per asset of a composite engine's table);
    virtual bool endsEachAssetApart() const { return false; }
    // rows of one symbol may carry one time (quotes of several channels);
    virtual bool sharesQuotationTimes() const { return false; }
    // the magnitude from which a quoted price is beyond what the engine's simulator keeps;
    virtual double quotationPriceLimit() const { return std::numeric_limits<double>::infinity(); }
    // how the engine's own text names a book side whose arrays differ in length;
    virtual BookLengthWording bookLengthWording() const { return BookLengthWording::bySide; }
    // the most levels a book side of a row may hold, in every engine whose simulator reads book arrays;
    virtual INDEX bookLevelLimit() const { return MatchingEnginePlugin::kMaxQuoteLevels; }
    // a row outside the backtest window that interrupts a group (an earlier day, or the window
    // again after rows past it) stays among the group's rows and the engine's parse leaves it out
    // (else the loop cuts the group there);
    virtual bool keepsOutOfWindowRowsInGroup() const { return false; }
    // each snapshot row is a group of its own, handed on as soon as it is read;
    virtual bool handsOnEachSnapshotRow() const { return false; }
    // the snapshot rows held back at a table's end are read again with the next group also in the
    // bars of callbackForSnapshot 2 (else that mode has handed them to the simulator and carries
    // its open bars apart: only the last is kept, which an end row copies);
    virtual bool rereadsHeldBackSnapshotsInFrequencyBars() const { return true; }
    // a minute-bar group that every universe symbol has reached is handed on at that row (else
    // when the next row is read).
    virtual bool completesBarGroupAtOnce() const { return false; }

    // ---- set-up and binding ----
    // Reads the configuration keys that BacktestConfig does not hold.
    void initBacktest();
    void setEventCallbacks(Heap* heap, const DictionarySP& callbacks);
    void init(Heap* heap, const std::string& engineName, const BacktestConfig& config);
    void setAccountInfo(const std::shared_ptr<AccountInfo>& account, bool isShared,
                        const std::shared_ptr<StrategyPortfoliosData>& strategyPortfolios,
                        const std::shared_ptr<AccountBenchmark>& benchmark);
    // Installs the strategy's onTimer argument (a SECOND-keyed dictionary, or the date-list form
    // on day bars).
    void initOnTimeCallback(const ConstantSP& onTimer);

    // ---- run control ----
    void updateCallbackHeap(Heap* heap);
    void setIsRunning(bool running) { isRunning = running; }
    bool getIsRunning() const { return isRunning; }
    // "[PLUGIN::BACKTEST] Engine has been stopped by other thread." once another thread asked.
    void checkForceStop();
    // Called by another thread without the engine lock.
    void requestStop() { status.stopRequested.store(true, std::memory_order_release); }
    void clearStopRequest() { status.stopRequested.store(false, std::memory_order_release); }
    void setEnd(bool isFatal, const std::string& message);
    void finalize(Heap* heap, std::vector<ConstantSP>& arguments);
    // A stop the engine decided inside a strategy callback (the credit account's maintenance stop),
    // kept for the rest of the run: a strategy that catches it cannot go on, because every return
    // to the engine raises it again.
    void oweStop(const std::string& message) { owedStop_ = message; }
    void raiseOwedStop() const;
    bool owesStop() const { return !owedStop_.empty(); }
    // A stop whose ending (the day's settlement with afterTrading, then finalize) waits until no
    // strategy callback is running: the call that met it only raises, and the engine's entry runs
    // the ending once control is back in it.
    void oweStopWithEnding(const std::string& message);
    void runOwedStopEnding(Heap* heap);
    // While the rows a submission queued before it met a stop are applied: the callbacks told of
    // them do not raise the stop again, which would cut the pass short, since the submission raises
    // it itself.
    void setApplyingRowsBeforeStop(bool applying) { applyingRowsBeforeStop_ = applying; }
    // The highest order id onOrder has been told of: an order above it was never heard of.
    long long highestToldOrderId() const { return highestToldOrderId_; }

    // ---- positions and dividends ----
    void initBottomPositionHelper(Heap* heap);
    void checkSetPosition(long long qty, double price, double lastPrice, bool skipLastPrice) const;
    // Not 0 (a short is negative) where positions are signed, else above 0.
    void checkSetPositionQty(long long qty) const;
    // One field of a position given to setPosition, held to the bound the initial-positions table's
    // column takes (`shown` is the value as the refusal names it).
    enum class PositionField { qty, price, lastPrice };
    void checkPositionFieldBounds(const std::string& symbol, PositionField field, double value,
                                  const std::string& shown) const;
    void checkContractPositionBounds(const std::string& symbol, PositionField field, double value,
                                     const std::string& shown) const;
    // The position the call leaves (what earlier calls and the initial-positions table set on the
    // same side, plus qty) is held to the bound one call's quantity is held to.
    void checkSetPositionSum(const std::string& symbol, long long qty) const;
    void recordPositionUpdateBeforeQuotes(const std::string& symbol, long long qty) {
        positionsUpdatedBeforeQuotes_[symbol] += qty;
    }
    void recordSetPosition(const std::string& symbol, long long qty);
    long long initialTablePosition(const std::string& symbol) const;
    // A position update (`call`) is held to the bounds a position set before the quotes is: its
    // quantity, and the position it leaves with the `held` one, of magnitude at most 1e+15.
    void checkPositionUpdateBounds(const char* call, const std::string& symbol, long long qty, long long held) const;
    void setStockDividend(const TableSP& table);

    // ---- simulator bridge ----
    ConstantSP createMatchEngineHelper(Heap* heap, const std::string& name, const std::string& exchange,
                                       const TradeCallback& onTrade);
    // The configuration dictionary the engine's simulator engine gets (checked for the group).
    ConstantSP simulatorConfig() const;
    DictionarySP getMatchConfig(double orderBookMatchingRatio, double dataType, double matchingMode,
                                double outputOrderBook) const;
    DictionarySP getQuotationColMap() const;
    DictionarySP getUserOrderColMap() const;
    TableSP getDummyQuotationTable() const;
    TableSP getDummyUserOrderTable() const;
    ObjectPtr<BacktestTradeTable> createBacktestBasicTable(const TradeCallback& onTrade);

    // ---- trading days ----
    void beforeTrade(Heap* heap, int date, long long time);
    // From here to its settlement the return summary counts the day (accounts of a multi-asset
    // engine each their own).
    virtual void openSummaryDay() { summary.dayOpen = true; }
    // Moves the quote clock, this engine's and its accounts', to the time the context shows.
    void startDayClock();
    // First step of every handleAfterTrade; true: skip the settlement (`settledAlready`, as
    // openDaySettlement answered, or no day opened).
    bool prepareHandleAfterTrade(Heap* heap, bool settledAlready);
    // A day settles once, whoever settles it (the strategy's trigger, a day change, the end):
    // false when the current day was settled, or is being settled, already; otherwise marks it as
    // being settled, before its last quotes and afterTrading run, so that a trigger from them is
    // refused. `marked`: the caller (the trigger) has marked it.
    bool openDaySettlement(bool marked);
    void triggerDailySettlement(Heap* heap);
    // The trigger's settlement once it is taken: the held-back quotes, then the day's end.
    void settleByTrigger(Heap* heap);
    // Set while submitOrder runs: a day settled from what it calls back (the order's acceptance
    // under matching mode 3) would book the order's fill in the next day's row.
    bool submittingOrder_ = false;
    // Whether this engine, or an account engine it runs, reports fills or takes an order now.
    virtual bool reportingFills() const { return handlingTrade || submittingOrder_; }
    // The trade date of the row the running quotation loop is reading (the row whose arrival hands
    // the earlier rows on), 0 when the batch has no row left for the loop to feed (past its END row
    // or its last row): a day with a row ahead cannot be settled from a callback.
    int dayAheadInBatch_ = 0;
    // Set while beforeTrading runs: the day it opens has had none of its quotations yet.
    bool inBeforeTrading_ = false;
    // Set while a trigger from outside any run settles: the outermost one ends the run on an error.
    bool settlingByTrigger_ = false;
    // Set when an error ended the run inside a strategy callback (a callback of a settlement the
    // strategy triggered from it raised): every return to the engine raises the error's refusal.
    bool endedInCallback_ = false;
    // Set while finalize runs: the last day is settled, so what would change the account is refused.
    bool inFinalize_ = false;
    // Notes the trade date of the loop's row i of the current chunk (0 for an "END" row).
    void noteRowAhead(const QuotationBatch& batch, int i, bool frequencyLoop);
    // The end's day end: the last day is settled unless the strategy settled it itself.
    void settleAtEnd(Heap* heap);
    // The last time group the quotation loops hold back until a later time comes (more rows of
    // that time may follow in a later table) goes to the simulator and the strategy as the end of
    // data sends it, the day and the run going on: the first step of a settlement the strategy
    // triggers. The loops run an "END" row copied from the held-back rows.
    virtual void handOnHeldBackQuotations(Heap* heap);
    void computeDailyPortfolios(std::vector<ConstantSP>& row);
    void setMinimumFee(double& fee) const;
    // Benchmark bookkeeping of the return statistics.
    void appendBenchmarkValue();
    void updateBenchmarkStartPrice(const std::string& symbol);

    // ---- context writers (interpreted: the scalars in place; JIT: the context attributes) ----
    void setTradeDate(int date, const ConstantSP& slot);
    void setTradeTime(long long time, const ConstantSP& slot);
    void setBarTime(long long time, const ConstantSP& slot);
    // The context's trade time alone, the status and the stop check left to the loops: the slot
    // to pass (null in JIT mode, which writes the context's attribute) and the write.
    ConstantSP tradeTimeSlot() const;
    void showTradeTime(long long time, const ConstantSP& slot);

    // ---- quotation loops ----
    void appendQuotationMsgHelper(Heap* heap, const TableSP& table, int& cacheEnd);
    void handleSnapshotQuotationMsg(Heap* heap, const TableSP& table, int& cacheEnd);
    void handleSnapshotQuotationFrequencyMsg(Heap* heap, const TableSP& table, int& cacheEnd);
    void handleMinuteAndDayQuotationMsg(Heap* heap, const TableSP& table, int& cacheEnd);
    // True: the row lies outside the window and is skipped.
    bool handleQuotationTime(int row, long long value, QuotationBatch& batch, int cacheEnd);
    void handleUntriggeredQuotation(Heap* heap, const TableSP& table, int start, int end, int rowCount, bool isBar,
                                    bool isTick);
    void recordLastAppendMsg(const TableSP& table, int start, int end);

    // ---- building and handing on groups (the asset engines' quotation updates use them) ----
    void prepareUpdateQuotation(int start, int end, int cacheStart, int cacheEnd);
    // Reads the symbol of chunk row `row`; true when the universe filter skips it, else the
    // absolute row joins selectedRows.
    bool parseHelper(const ConstantSP& symbolColumn, int offset, int row, std::string& symbol);
    QuotationGroup handleSnapshotHelper(int& start, int end, bool closeBar, bool& snapshotTailUsed,
                                        bool& barTailUsed);
    QuotationGroup handleSnapshotBarHelper(bool& barTailUsed);
    void handleSnapshot(Heap* heap, const TableSP& message, bool closeBar, const TableSP& barMessage, long long time);
    void clearQuotationTail(bool clearSnapshotTail, bool clearBarTail);
    QuotationGroup handleBarHelper(const TableSP& table, bool& snapshotTailUsed);
    void handleOnBarNonJIT(Heap* heap, const TableSP& message, long long time);
    void handleOnBarOnFrequencyNonJIT(Heap* heap, const TableSP& barMessage);
    void setCallbackArgs(const ConstantSP& message, const ConstantSP& indicators, bool hasIndicators);
    // Calls an interpreted callback; one the user did not give is not called.
    void callCallback(Heap* heap, const FunctionDefSP& callback, std::vector<ConstantSP>& args);

    // ---- timers ----
    // Fires the timers due at `time`; `message` is the group's message table, which timers of a
    // strategy that takes its messages as tables get as their second argument.
    void handleOnTime(Heap* heap, const ConstantSP& indicators, const TableSP& message, long long time, bool isBar);
    void callOnTimeInBar(Heap* heap, const ConstantSP& indicators, const TableSP& message, const FunctionDefSP& callback);
    void callOnTimeInSnapshot(Heap* heap, const ConstantSP& indicators, const TableSP& message,
                              const FunctionDefSP& callback);

    // ---- indicators (subscription, stream engines and the hand-out of their rows) ----
    TableSP genIndicatorColumnsFromSubArgs(Heap* heap, const std::string& marketDataType);
    void checkValidSubscribeIndicator(const std::string& marketDataType) const;
    // What the first initialize run refuses of a subscription, needing no quotation layout: a kind
    // of no indicator, one the data type cannot give (without enableIndicatorOptimize, whose batch
    // computation takes kinds of its own), a metric given as no meta code.
    virtual void refuseSubscriptionAtCall(const std::string& kind, const ConstantSP& metrics) const;
    // With enableIndicatorOptimize, whether the engine's batch computation takes `kind` (refusing a
    // kind it can never take); false: the stream engines do.
    virtual bool batchComputationTakesKind(const std::string& kind) const;
    // Records `kind` subscribed for `account` in this initialize run, refusing it when taken already:
    // "[PLUGIN::BACKTEST] The <kind> indicator is already subscribed."
    // On tick data the tick indicator excludes the entrust and trade ones (onTick gets one indicator),
    // refused at the call as a second subscription is.
    void takeSubscription(const std::string& kind, const std::string& account);
    // The second initialize run's subscription, made at once: a refused one leaves nothing behind, so
    // the calls after it are made as if it had not been.
    void subscribeInSecondRun(Heap* heap, const std::string& kind, const std::string& account,
                              const ConstantSP& metrics);
    // The account a call of a one-account engine names: empty, the default "stock" and the engine's
    // own group name all name the one account; any other text is refused as `operation`'s.
    std::string oneAccountOwner(const std::string& account, const char* operation) const;
    // rowByRowIndicatorLayout's columns. With addTimeColumnInIndicator the quotation's time column
    // joins the dictionary first.
    TableSP prepareIndicatorOutput(Heap* heap, const DictionarySP& metrics) const;
    // "symbol" STRING, then one column per key, a DOUBLE; a TIMESTAMP for the added time column and
    // for a metric named as a time column ("tradeTime", "timestamp", "tradeDate") unless it computes
    // a number over the quotation's columns (indicatorColumnsOverTrialRows).
    TableSP rowByRowIndicatorLayout(Heap* heap, const DictionarySP& metrics, const std::string& addedTime) const;
    // An empty table of the quotation columns the indicators read: the table being appended first,
    // else the columns the first appended table had, else those the engine's data type declares.
    virtual TableSP indicatorQuotationLayout() const;
    // The time column of the quotation the indicators read ("timestamp", "tradeTime" or "tradeDate").
    std::string indicatorTimeColumn() const;
    // The time column addTimeColumnInIndicator adds to the indicator; empty when it adds none.
    std::string addedIndicatorTimeColumn() const;
    // A metric may not take the name of a column every indicator row already has: "symbol", and with
    // addTimeColumnInIndicator the time column. Names are compared exactly, as column names are.
    void refuseMetricNamedAsIndicatorColumn(const ConstantSP& metrics) const;
    // A metric reading a book's array column otherwise than as one level, by one constant position in
    // the metric itself (bidPrice[0][0], first(bidPrice), bidPrice[0:2], a function handed the whole
    // column), would read another row's book, or none, not the book of the call: refused, naming it.
    void refuseBookReadsOtherThanLevels(Heap* heap, const ConstantSP& metrics) const;
    // The array columns (a book's levels) the indicators read: those of indicatorQuotationLayout.
    virtual std::vector<std::string> indicatorArrayColumns() const;
    // How a refused read of those columns should read a level instead, closing its refusal.
    virtual std::string levelReadHint() const;
    // A subscription of `kind` is computed over each appended table at once (enableIndicatorOptimize),
    // its metrics keeping their own types; otherwise row by row, every metric a DOUBLE.
    virtual bool computesIndicatorAtOnce(const std::string& kind) const;
    // The columns the indicator rows of `kind` are written in, which its real-time table must have:
    // prepareIndicatorOutput's for a kind computed row by row; for one computed at once, symbol
    // STRING then each metric's own type, as `computation` last computed them, or, before any
    // computation, as computed over none of the rows of the quotation's columns (the first appended
    // table's, else those the engine's data type declares).
    TableSP indicatorColumns(Heap* heap, const std::string& kind, const ConstantSP& metrics,
                             const IndicatorComputation* computation) const;
    // Each real-time table of a kind computed at once against the columns just computed: a refused
    // one stops the append before any of its rows runs.
    void checkComputedIndicatorTables() const;
    // At the first append, before anything of it runs (the second initialize run included): each
    // real-time table of a kind computed at once against its metrics computed over none of the
    // table's rows. A refusal (AppendRefusedBeforeItRan) leaves the run as it was, so that a table of
    // the named columns can be given and the append made again.
    void checkIndicatorTablesOver(Heap* heap, const TableSP& firstTable) const;
    // A real-time table of a subscription not yet computed against indicatorColumns; of a kind computed
    // at once whose metrics can't be computed over none of the quotation's rows, its names alone (the
    // types are checked at the first append).
    void checkSubscribedIndicatorTable(Heap* heap, const TableSP& table, const std::string& kind,
                                       const ConstantSP& metrics, const std::string& shownName) const;
    void subscribeIndicatorHelper(Heap* heap, const std::string& name, IndicatorEngine& record,
                                  const TableSP& dummyTable, const TableSP& outputTable, const ConstantSP& metrics,
                                  int assetType);
    // For engines whose indicators the strategy caller holds.
    void createIndicator(Heap* heap, const std::string& marketDataType, const ConstantSP& metrics,
                         TableSP dummyTable, TableSP realtimeTable);
    // The first appended table runs initialize again (its prints discarded), so that every
    // subscription creates its computing object with the table at hand.
    void initAgainToSubIndicator(Heap* heap, const TableSP& table);
    void checkIndicatorRealtimeTable(Heap* heap, TableSP table, IndicatorEngine& record,
                                     const std::string& marketDataType);
    // Whether a kind (IndicatorKind's position) is subscribed, made into an indicator or not yet.
    bool indicatorSubscribed(int kind) const;
    // Each indicator table given anew under a kind nothing subscribed is said taken unchecked; a
    // multi-asset account's are said by the engine over it, which holds its subscriptions.
    void sayUnsubscribedIndicatorOutputs(const RealTimeOutputTables& tables) const;
    void appendComputationLastTb(IndicatorComputation& computation, bool secondary);
    void appendAllComputationLastTb();
    // The stream engine name of a kind: engineName + "_reactiveState_" + kind.
    std::string indicatorEngineName(const std::string& kind) const;
    // The group's indicator rows of a kind served by a stream engine or a batch computation (null
    // otherwise), appended to the kind's real-time table when the user set one.
    TableSP indicatorRowsOf(IndicatorKind kind, const TableSP& messages);
    // The bar indicator rows through the snapshot_kline stream engine; null without one.
    TableSP snapshotKlineRows(const TableSP& bars);

    // ---- orders: intake and checks ----
    // The strategy's order entries. initialize acts once: while it runs the second time (to create
    // the indicator subscriptions) a submission sends nothing and answers what the first run's
    // submission at the same place got, and a cancellation does nothing.
    ConstantSP submitStrategyOrder(Heap* heap, const std::string& label, const ConstantSP& orders, int algoOrderType,
                                   const std::string& strategy);
    bool replayingInitialize() const { return indicatorInfo.resubscribing; }
    // Any call of initialize that changes the account (an order, a position update): the first run
    // makes it and keeps its answer or refusal, the second sends nothing and hands that back.
    ConstantSP answerOnceInInitialize(const std::function<ConstantSP()>& call);
    // One record per row of the strategy's orders (a table or a tuple of columns), read chunk by
    // chunk; every row is checked before any order is numbered, so a refusal takes no order id.
    void extractUserOrderInfo(const ConstantSP& orders, const std::string& label, int submitType,
                              std::vector<GeneralOrderInfo>& out);
    // The columns of a chunk that only the stop-loss and take-profit algorithm orders read.
    struct AlgorithmOrderFields {
        const double* takeProfitPrices = nullptr;
        const double* slippages = nullptr;
        const long long* expireTimes = nullptr;
    };
    // Says, once per engine each, a timeInForce other than 0 on bars and a stopPrice other than 0 on an
    // order that is no algorithm order, which the futures and option engines do not read; and on a
    // multi-asset account each field other than 0 or empty that its plain orders do not read.
    // Says once per engine each field the credit account's directions 5 and 7 do not read, given
    // other than 0 (an orderType or quantity) or than 0 and empty (a price).
    void sayUnreadRepaymentFields(const int* orderTypes, const int* directions, const double* prices,
                                  const long long* quantities, int length);
    void sayUnreadOrderFields(const int* timeInForces, const double* stopPrices, int length, bool isAlgo,
                              const AlgorithmOrderFields& algorithmFields);
    // Says, once per engine, a bond order's orderId other than 0: the engine numbers its orders, and
    // an id of the caller's own would name none of them. `ids` is the column (or the tuple's cell).
    void sayUnreadBondOrderIds(const ConstantSP& ids);
    // Says `field` of submitOrder's orders (those `ofOrders` names, " of direction 5" say) is not read by
    // this engine, once (`said`).
    void sayOrderFieldUnread(bool& said, const char* field, const char* ofOrders = "");
    // Whether the simulator fills this engine's orders by their timeInForce.
    bool readsTimeInForce() const;
    // optionRules: optionOrderRules(), read once by the caller.
    void checkOrderValid(const std::string& symbol, int direction, int orderType, double price, long long qty,
                         bool optionRules) const;
    // True when the day's price limits reject the order; `reason` then holds the text.
    bool checkRejectLimitPrice(const std::string& symbol, int direction, double price, std::string& reason) const;

    // ---- orders: routing to the simulator ----
    // The reused one-row order message in the group's simulator layout.
    void initOrderTable();
    // Stock engines on tick data send each symbol to its exchange's simulator engine.
    bool routesByExchange() const;
    const ConstantSP& simulatorEngineOf(const std::string& symbol) const;
    // Every simulator engine slot of the profile (a slot may be null).
    std::vector<ConstantSP> simulatorEngines() const;
    std::unordered_map<long long, long long>& matchIdMapOf(const std::string& symbol);
    const std::unordered_map<long long, long long>& matchIdMapOf(const std::string& symbol) const;
    void insertOrderToMatch(Heap* heap, GeneralOrderInfo& order, int direction, bool isAlgo);
    // The time an order reaches the simulator: on minute bars never before the day's latest bar,
    // which the strategy has seen (a market order, matched at once, never after the engine's time).
    long long simulatorArrivalTime(const GeneralOrderInfo& order) const;
    // Settles the current day because a quote of a later day came at `time`.
    void closeDayBefore(Heap* heap, long long time);
    // The bar group the context shows reaches the simulator, and so the strategy, now.
    void noteBarsShown() {
        if (profile.quotation.isMinuteBar()) dayBarTime = shownTradeTime;
    }
    // Unknown ids are ignored.
    void cancelOrder(Heap* heap, long long orderId);
    ConstantSP cancelOrder(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                           const std::string& label);
    void sendCancelOrder(Heap* heap, const GeneralOrderInfo& order);
    // A cancellation made before its order's own time: refused (-2) at `time`, the order kept.
    void refuseCancelBeforeOrderTime(Heap* heap, long long orderId, long long time);
    // An order the engine holds for its time is marked cancelled: it ends (status 2) when the
    // quotes reach its time, or with the orders they never reach.
    void cancelHeldOrder(long long orderId);
    // An order of the engine's own ends (-1 refused, 2 cancelled), its row at order.updateTime and
    // the strategy told; an order quoting both sides ends side by side: its bid row, then its ask row.
    void endOwnOrder(Heap* heap, GeneralOrderInfo& order, int status, const std::string& reason);
    ConstantSP getOpenOrdersFromMatchingEngineByJIT(const TableSP& simulatorOpenOrders, const HalcyraClassSP& cls);

    // ---- orders: simulator reports ----
    // The trade table's hook: queues a copy of the row; true when the caller's trade handler must
    // run now (no order is being inserted).
    bool queueTradeRow(const std::vector<ConstantSP>& row);
    // A batch of queued rows in the fixed step order; `updatePosition` is the asset engine's
    // position and cash update, run for every report whose order status is not 4.
    using PositionUpdate = std::function<void(const TradeRecordData&, int direction, GeneralOrderInfo&)>;
    void handleTradeRecords(Heap* heap, const PositionUpdate& updatePosition);
    // The fee reported with a simulator fill: the order's fee charged so far.
    virtual double reportedFillFee(const GeneralOrderInfo& order) { return computeTotalFee(order); }
    void fillTradeRecordData(TradeRecordData& record, const std::vector<ConstantSP>& row) const;
    long long getOrderID(const TradeRecordData& record) const;
    // The order of an engine id among the open and the cancelled orders; null when neither holds it.
    GeneralOrderInfo* findUserOrder(long long orderId);
    // A report is stamped no earlier than its order's arrival at the simulator.
    void stampNoEarlierThanOrder(TradeRecordData& record, std::vector<ConstantSP>& row, long long orderId);
    // On the stock and credit engines a report is stamped no later than the quote being matched.
    void stampNoLaterThanQuote(TradeRecordData& record, std::vector<ConstantSP>& row);
    // A report's stamp brought back to the day's last quote on the stock and credit engines, unless
    // the order was sent (`sent`) after that quote.
    long long noLaterThanQuote(long long stamp, long long sent) const;
    GeneralOrderInfo* updateUserOrderInfo(const TradeRecordData& record, long long orderId);
    void setOrderState(GeneralOrderInfo& order, int status) const;
    void updateFinishTradeOrders(long long orderId, GeneralOrderInfo* order, std::vector<long long>& finishedIds);
    // A fill's onTrade message into the pass's list (compiled or interpreted form); an engine may
    // hand it to the strategy at once instead.
    virtual void queueFillMessage(Heap* heap, TradeRecordList& list, const GeneralOrderInfo& order,
                                  const TradeRecordData& record, double fee, long long seqNum, long long tradeSeqNum);
    // The pass's onTrade messages to the strategy, after the pass's last row.
    virtual void callOnTrade(Heap* heap, TradeRecordList& list);
    void callOnOrderOnce(Heap* heap, GeneralOrderInfo& order);
    void callOnTradeOnce(Heap* heap, TradeRecordList& list);
    // The bid and ask children of a two-sided quote; the quote joins the open orders.
    std::vector<GeneralOrderInfo> handleBilateralQuoteHelper(GeneralOrderInfo& quote);
    void getBacktestIDAndLabel(long long matchOrderId, long long& orderId, std::string& label,
                               const std::string& symbol) const;
    // End of the day: the open orders' rows, then every order map emptied.
    virtual void clearUserOrderInfo();
    // End of the day: each order still open reaches onOrder with status -3, ascending by id, as
    // its trade-detail row shows it (the quantity dropped in tradeQty).
    void reportOrdersOpenAtSettlement(Heap* heap);
    // At the day's close, an order still open whose symbol no quotation has named is rejected with
    // that reason, instead of being reported open at the settlement.
    void rejectUnquotedAtClose(Heap* heap);
    // At the day's close on stock and credit snapshots, an order still on its way whose arrival is
    // outside the trading hours is acknowledged and refused, as the close's quote would, at the day's
    // last quote, instead of being reported open at the settlement.
    void refuseArrivingAfterClose(Heap* heap);
    // At the day's close on the same data, an order that arrived inside the hours, which no quote of
    // its symbol reached, is acknowledged at the engine's first quote at or after its arrival (the
    // day's last quote, or its own time when stamped ahead, where none came); the settlement then
    // reports it open (-3) as any order.
    void acknowledgeArrivedUnreported(Heap* heap);
    // An order open at the settlement ends at the day's last quote, or at its own time when stamped
    // ahead of it: never before it was sent.
    long long openAtSettlementTime(const GeneralOrderInfo& order) const {
        return order.timestamp != NULL_LONG && order.timestamp > lastQuotationTime ? order.timestamp
                                                                                    : lastQuotationTime;
    }
    // At the day's close on the same data, a cancellation that arrived inside the hours, which no quote
    // of its order's symbol met, is answered at the engine's first quote at or after its arrival as
    // that symbol's quote would have answered it: the order cancelled (2), or the cancellation refused
    // (-2) in the windows where no order may be cancelled.
    void answerArrivedCancels(Heap* heap);
    void awaitCancelClock(GeneralOrderInfo& order, long long sent);
    void refuseCancel(Heap* heap, GeneralOrderInfo& order, long long time, const std::string& reason);
    // The stock and credit engines on snapshot and tick data without mutualTrigger: an order waits
    // for a quote of its own symbol, which may never come in its day.
    bool ordersWaitForTheirSymbol() const;
    // Orders whose arrival lies ahead of the engine's clock, and the earliest of those arrivals: the
    // first quote time reaching one is kept as its clock at arrival.
    std::vector<long long> awaitingClock_;
    long long nextAwaitedArrival_ = LLONG_MAX;
    void awaitClock(GeneralOrderInfo& order);
    void noteQuoteTime(long long time) {
        if (time >= nextAwaitedArrival_) noteOrdersReachedByClock(time);
    }
    void noteOrdersReachedByClock(long long time);
    // The orders the day's end is closing (sorted ids) while its callbacks run: a cancellation of
    // one is passed over, as for any order no longer open. Sent on, the simulator would report it
    // the next day, after the day's order maps were emptied.
    std::vector<long long> closingAtDayEnd_;
    bool closingAtDayEnd(long long orderId) const {
        return std::binary_search(closingAtDayEnd_.begin(), closingAtDayEnd_.end(), orderId);
    }
    // The open orders `picked` takes, closed by the day's end in ascending id order: each one still
    // open when its turn comes is handed to `close` as a copy (the strategy's onOrder may send
    // orders, which join the map), taken out of the open orders first where `takeOut`.
    void closeOpenOrdersAtDayEnd(const std::function<bool(const GeneralOrderInfo&)>& picked, bool takeOut,
                                 const std::function<void(GeneralOrderInfo&)>& close);
    struct DayEndClosingScope {
        explicit DayEndClosingScope(BacktestEngine& engine);
        ~DayEndClosingScope();
        DayEndClosingScope(const DayEndClosingScope&) = delete;
        DayEndClosingScope& operator=(const DayEndClosingScope&) = delete;
        BacktestEngine& engine;
        std::vector<long long> before;
    };

    // ---- trade details and open orders ----
    void setTradeDetailTable();
    void updateTradeData(std::vector<ConstantSP>& row, GeneralOrderInfo* order, long long& seqNum,
                         long long& tradeSeqNum, int rowDirection);
    void fillPriceTradeOrRejectTradeDetail(GeneralOrderInfo& order, bool isReject, long long& seqNum,
                                           long long& tradeSeqNum, double price, const std::string& info,
                                           const BondBilateralOrder& side);
    // The same row by status: 1 a fill, -1 a refusal, 2 a cancellation of the whole order, written
    // when the engine cancels it (an order it holds itself, the simulator never saw).
    void writeOwnOrderRow(GeneralOrderInfo& order, int status, long long& seqNum, long long& tradeSeqNum,
                          double price, const std::string& info, const BondBilateralOrder& side);
    // The time a refusal is written at: the engine's quote clock, not the order's own field.
    long long refusalTime(long long orderTime) const;
    void recordDailyOpenOrders();
    TableSP getOpenOrdersTable(const std::string& symbol, const std::vector<long long>& orderIds,
                               const std::string& label, int unused);
    VectorSP getOpenOrdersDict(const std::string& symbol, const std::vector<long long>& orderIds,
                               const std::string& label, int capacity);
    // The open orders a query selects, by ascending id when no ids are given.
    std::vector<const GeneralOrderInfo*> selectOpenOrders(const std::string& symbol,
                                                          const std::vector<long long>& orderIds,
                                                          const std::string& label) const;

    // ---- algorithm orders ----
    bool checkAlgoOrder(int submitType) const;
    // The algorithm order types the engine takes, listed as its refusals name them ("0, 5, 6").
    std::string takenAlgoOrderTypes() const;
    bool checkInvalidAlgoSubmit(bool isAlgo, GeneralOrderInfo& order, std::string& reason) const;
    // Why a closing limit order at the stop-loss or at the take-profit would be refused whatever the
    // day's quotes, or empty.
    std::string closingLimitRefusal(const GeneralOrderInfo& order) const;
    void handleAutoAlgoOrder(GeneralOrderInfo& order, long long available) const;
    GeneralOrderInfo submitAlgoSubOrderHelper(const AlgorithmOrder& algo, const GeneralOrderInfo& mother,
                                              long long time);
    void monitorAlgorithmOrderHelper(Heap* heap, const std::string& symbol, long long time, double price);
    // What a triggered stop-loss/take-profit order closes now and what open orders hold of it.
    ClosingSplit closingSplit(const AlgorithmOrder& entry, const GeneralOrderInfo& mother);
    // At the day's end: each stop-loss/take-profit order whose closing order ends the day with a rest,
    // or whose trigger found shares held by other open closing orders, is armed again for what those
    // orders did not fill. Every armed order's shares were then bought before the next day.
    void rearmUnfilledClosings();
    // The day's open orders closing the side of `mother` on its symbol, by id, with what each has
    // not filled.
    std::vector<std::pair<long long, long long>> restingClosesOf(const GeneralOrderInfo& mother) const;
    // What the order `id` of the day left unfilled when it ended or ends now: 0 once filled or refused.
    long long unfilledRestOf(long long id) const;
    void filldAlgoInfoPriceTrade(bool isAlgo, GeneralOrderInfo& order);

    // ---- security reference tables ----
    // The table's columns in the order of `names`, each a column of the declared reference table
    // `declared` (ReferenceColumns.h) and checked for its declared type (SYMBOL serves for STRING);
    // a repeated name stands for its last column.
    std::vector<ConstantSP> sortSecuRefTb(const TableSP& table, const std::string& declared,
                                          const std::vector<std::string>& names) const;

    // ---- statistics ----
    void calcReturnSummary(Heap* heap, ReturnSummary& summary, bool withFees);
    // A summary to compute, holding the open day (if one is) at its latest prices.
    ReturnSummary summaryWithOpenDay() const;
    static double calcAnnualReturn(double netValue, int days);
    VectorSP calcVolatility(Heap* heap, const HalcyraFunctions& functions, const VectorSP& netValues) const;
    // A one-row "returnSummary" writer, after the first eleven statistics.
    std::unique_ptr<OTableStream> getReturnSummaryHelper(const std::vector<Field>& columns, const ReturnSummary& summary,
                                                         bool withStrategyColumn) const;
    double computeBenchmarkNV(double price) const;
    void computeDailyTurnoverRate(const std::unordered_set<std::string>& heldToday);
    TableSP getDailyPosition(const std::string& symbol) const;
    TableSP getDailyTradingStatistics(const std::string& symbol) const;

    // ---- latest prices ----
    void updateLastPrice(const std::string& symbol, double price, bool updateBenchmark);
    double getPriceHelper(const std::string& symbol, const std::unordered_map<std::string, double>& prices) const;
    DictionarySP getLastestPrices(const std::string& symbol) const;

    // ---- members, in declaration order ----
    Mutex mutex;
    Heap* callbackHeap = nullptr;
    std::string engineName;
    BacktestConfig config;
    // What the group and data type decide, chosen at construction.
    AssetProfile profile;
    // Process-wide and never reused; the strategy context's "engine" entry and the engine's handle.
    const long long engineId;
    bool isInsertingOrder = false;
    // Whether the engine has said that it does not read an order's timeInForce, its stopPrice (a multi-asset
    // order's stopLossPrice), its takeProfitPrice, slippage, expireTime.
    bool timeInForceUnreadSaid_ = false;
    bool stopPriceUnreadSaid_ = false;
    bool takeProfitPriceUnreadSaid_ = false;
    bool slippageUnreadSaid_ = false;
    bool expireTimeUnreadSaid_ = false;
    bool orderIdUnreadSaid_ = false;
    bool repayOrderTypeUnreadSaid_ = false;
    bool repayQuantityUnreadSaid_ = false;
    bool returnPriceUnreadSaid_ = false;
    bool handlingTrade = false;
    ConstantSP matchEngine;
    StockEngine stockEngine;
    long long windowStartTime = 0;
    long long windowEndTime = 0;
    long long lastQuotationTime = 0;
    // While the simulator takes the snapshots of a bar built from them (they reach it after the
    // loop has read on), the time of the one it takes, else 0: a cancellation sent from what it
    // calls back takes effect there, as an order dated with the context's time does.
    long long matchedSnapshotTime = 0;
    // While a cancellation is with the simulator, its time and its order's engine id (else 0): the
    // simulator may stamp the order's end at its own symbol's latest quote, which another symbol's
    // callback can be past; the end comes no earlier than the callback that asked for it.
    long long cancelSentTime = 0;
    long long cancelSentOrderId = 0;
    // The clock of the callback being run: the snapshot the simulator is taking while it calls
    // back, else the engine's latest quote time.
    long long callbackClock() const { return matchedSnapshotTime != 0 ? matchedSnapshotTime : lastQuotationTime; }
    // The time the context shows the strategy, 0 before the first quotation: the engine's time, at
    // which an order filled at once (matching mode 3) is filled.
    long long shownTradeTime = 0;
    // The engine's time when it last settled a day, 0 before: an order filled at once must not be
    // dated into a day whose rows are written.
    long long settledTradeTime = 0;
    // The first time shown after settledTradeTime (the day's first quote), 0 or older while none has
    // been: an order dated between the two would fall after the settled day's rows too.
    long long dayOpenTradeTime = 0;
    // The first time the context showed, 0 before: no day before its day is in the run.
    long long firstShownTradeTime = 0;
    long long nextOrderId = 1;
    int currentTradeDate = 0;
    // The date a current portfolio row carries: the trading day, or before the first quote the start
    // date the context shows.
    int portfolioTradeDate() const { return currentTradeDate != 0 ? currentTradeDate : config.startDate; }
    // The first quote time of the day being opened, for the engines that call beforeTrading from
    // updateAccountDate.
    long long openingDayTime = 0;
    // While a day is settled because a later day's quote came, that quote's time; 0 otherwise.
    long long nextDayFirstTime = 0;
    // The trade date triggerDailySettlement last settled, 0 before.
    int triggeredTradeDate = 0;
    // The trade date last settled or being settled, by whoever settled it, 0 before.
    int settledTradeDate_ = 0;
    int firstTradeDate = 0;
    double initialPositionValue = 0;
    std::deque<Heap*> heapStack;
    std::unordered_map<std::string, double> lastPrices;
    std::unordered_map<std::string, double> upLimitPrices;
    std::unordered_map<std::string, double> downLimitPrices;
    std::unordered_map<std::string, double> highPrices;
    std::unordered_map<std::string, double> lowPrices;
    DictionarySP context;
    BacktestFunctions functions;
    TableSP tradeDetails;
    // Allocated on first use by chunkBuffers().
    std::unique_ptr<BacktestBuffers> buffers;
    std::unordered_set<std::string> universe;
    // Set while the manager hands the engine a quotation table or the end marker. A universe a callback
    // sets meanwhile waits in universeAfterBatch until the batch returns: the table being read keeps
    // the filter it began with, so no bar time is split between two universes.
    bool readingBatch = false;
    std::optional<std::unordered_set<std::string>> universeAfterBatch;
    // Takes the universe that waited for the end of the batch, if one did.
    void takeUniverseAfterBatch() {
        if (!universeAfterBatch) return;
        universe = std::move(*universeAfterBatch);
        universeAfterBatch.reset();
    }
    std::vector<ConstantSP> orderColumns;
    std::unordered_map<int, ConstantSP> userOrderDefaults;
    TableSP orderTable;
    std::vector<ConstantSP> tradeDetailRow;
    std::unordered_map<long long, long long> matchIdToOrderId;
    std::unordered_map<long long, long long> xshgMatchIdToOrderId;
    std::unordered_map<long long, long long> xsheMatchIdToOrderId;
    BacktestStatusData status;
    PortfoliosData portfolios;
    PositionResult positionResult;
    IntradayPosStat intradayPosStat;
    OnOrderData onOrderData;
    OnTradeData onTradeData;
    DividendInfo dividends;
    RealTimeOutputTables realTimeOutputTables;
    std::unordered_set<std::string> barSymbols;
    bool isBacktestMode = true;
    bool isMatchingMode3 = false;
    // The matching mode the strategy chose: under 3 the configuration keeps 1, for the simulator.
    int chosenMatchingMode() const { return isMatchingMode3 ? 3 : config.matchingMode; }
    int lastQuotationDate = 0;
    bool securityReferencePending = false;
    TableSP pendingQuotation;
    SummaryData summary;
    std::vector<ConstantSP> callbackArgs;
    ConstantSP voidIndicator;
    std::unordered_map<long long, GeneralOrderInfo> openOrders;
    // Matching mode 3 orders from initialize, waiting for the quotes to reach their time: open
    // orders the simulator never saw, listed and cancelled by the engine itself.
    std::vector<GeneralOrderInfo> heldDirectFills;
    // While a held order is handled as the quotes reach it, its own time: a refusal then is stamped
    // there, as its fill is, not at the quote that reached it. 0 otherwise.
    long long reachedHeldTime = 0;
    // A held order cancelled before any quote came: it keeps its place, no longer open, and ends
    // (status 2) where the quotes would have handled it, so its row keeps to the held orders' times.
    static bool cancelWaits(const GeneralOrderInfo& held) { return held.status == 2; }
    // The open held order of that id, or the end.
    std::vector<GeneralOrderInfo>::const_iterator findHeldDirectFill(long long orderId) const {
        return std::find_if(heldDirectFills.begin(), heldDirectFills.end(), [orderId](const GeneralOrderInfo& order) {
            return order.orderId == orderId && !cancelWaits(order);
        });
    }
    std::unordered_map<long long, GeneralOrderInfo> cancelledOrders;
    bool combineStarted = false;
    long long nextTradeSeqNum = 1;
    long long nextSeqNum = 1;
    int seqNumColumn = -1;
    SnapshotMode snapshotMode;
    long long nextMarginCheckTime = 0;
    bool inInitialize = true;
    bool isRunning = false;
    bool isSharedAccount = false;
    VectorSP selectedRows;
    TickQuotationIndex tickIndex;
    VectorSP barMsgRows;
    std::unordered_set<std::string> heldSymbols;
    QuotationBuffer quotationBuffer;
    QuotationOrder quotationOrder;
    QuotationTail quotationTail;
    SubTableSP messageView;
    SubTableSP barMsgView;
    IndicatorInfo indicatorInfo;
    std::vector<std::vector<ConstantSP>> pendingTrades;
    // Messages of interpreted callbacks, filled by the asset engines' quotation updates.
    SnapshotMsgDict msgDict;
    BarMsgDict barMsgDict;
    std::array<TickMsgDict, 3> tickMsgDicts;
    std::unordered_set<std::string> positionSymbols;
    std::vector<long long> algoMonitorQueue;
    VectorSP tradeDays;
    int tradeDayCursor = 0;
    TimerMap timerTimes;
    OnTimeData onTimeData;
    long long lastBarTime = 0;
    // The latest minute bar time of the day shown to the strategy, 0 before the day's first.
    long long dayBarTime = 0;
    std::shared_ptr<UserPolicy> userPolicy;
    std::shared_ptr<AccountInfo> accountInfo;
    std::shared_ptr<StrategyPortfoliosData> strategyPortfolios;
    std::shared_ptr<AccountBenchmark> accountBenchmark;
    double floatingProfitBase = 0;
    // The JIT context instance, its value as a callback argument and its attribute positions.
    CommonContextInfo commonContext;
    JitCallbacks jitCallbacks;
    AlgoOrderHandler algoOrderHandler;
    std::unique_ptr<HalcyraFunctions> statisticsFunctions;

    BacktestBuffers& chunkBuffers();
    // The appended table the running batch reads; views of groups are taken over it.
    TableSP currentTable;

protected:
    // Stops one simulator engine through the backtest's simulator object; a null handle or an
    // engine already gone is skipped. False when stopping failed (logged).
    bool stopSimulatorEngine(Heap* heap, const ConstantSP& engine);
    // Drops one indicator stream engine; one already gone is not an error. False when the drop
    // failed (logged).
    bool uninitializeIndicator(Heap* heap, const IndicatorEngine& record);
    // Checks and binds an appended table and looks up the context entries a loop writes.
    void prepareBatch(Heap* heap, const TableSP& table, QuotationBatch& batch);
    // Reads chunk [offset, offset + rows) of the symbol, time and trade-date columns.
    void readChunk(const QuotationBatch& batch, int offset, int rows);
    // The appended table's layout checked, and its symbol, time and trade-date columns; by default
    // against the quotation buffer's schema, by position or by name as the profile says.
    virtual void checkQuotationLayout(const TableSP& table);
    // The one intake of a table (Engine/QuotationIntake.cpp): its order, times, prices, quantities
    // and book arrays checked whole, then what the engine adds; before any of its rows runs.
    void checkQuotationTable(const TableSP& table, const QuotationColMap& colMap);
    QuotationOrderRules quotationOrderRules() const;
    // Refuses a table that would settle a day before the benchmark, never priced yet, had a row.
    // `previousDay`: the day of the last row earlier tables gave (LLONG_MIN: none), whose day this
    // table may end.
    void checkBenchmarkQuoted(const TableSP& table, const ConstantSP& symbols, const ConstantSP& times,
                              const QuotationWindow& window, long long previousDay) const;
    // That refusal: the first day named by `firstDay` ("of the table"), ended at row `row` (`symbol`).
    std::string unquotedBenchmarkText(bool quotedOnly, const std::string& firstDay, INDEX row,
                                      std::string_view symbol) const;
    // Whether row `row` of `table`, a row of the benchmark, gives it the start price (asked only of
    // the benchmark's first-day rows): a snapshot's last price or a bar's close above 0; every tick row.
    virtual bool pricesBenchmark(const TableSP& table, INDEX row) const;
    // The column of `table` whose value above 0 prices a row (a snapshot's lastPrice, a bar's close),
    // null when every row counts.
    ConstantSP benchmarkPriceColumn(const TableSP& table) const;
    // A row of the benchmark that gives no price reads as no trade (priced by trades only) or none.
    virtual bool benchmarkPricedByTrades() const { return false; }
    // The engine's own checks of a table's values (the multi-asset asset types), run by the intake.
    virtual void checkQuotationValues(const TableSP&, const QuotationColMap&) {}
    // A multi-asset table's assetType column, which says the account each row goes to; else null.
    virtual ConstantSP quotationAssetCodes(const TableSP&) const { return {}; }
    std::unordered_set<std::string> unreferencedQuotesSaid_;
    virtual QuotationColMap mapQuotationColumns(const TableSP& table, const std::vector<ConstantSP>& columns);
    // Set while the engine appends an "END" row of its own (appendEndMarker,
    // handOnHeldBackQuotations): a copy of rows already taken in, in the engine's own layout.
    bool appendingEndRow_ = false;
    // Set while handOnHeldBackQuotations runs its "END" row: the loop hands the held-back group on
    // and stops there, neither ending the run nor settling the day.
    bool endRowHandsOnOnly_ = false;
    // The refusal of a table whose rows belong to the day triggerDailySettlement settled: its
    // first row in the window (`tradeDates` gives the loops' days where they read trade dates).
    void refuseRowsOfSettledDay(const ConstantSP& symbols, const ConstantSP& times,
                                const QuotationWindow& window) const;
    // An "END" row was read: by default the run is marked ended before its last group goes out.
    virtual void endMarkerRead() { setEnd(false, ""); }
    // After the last group of an "END" row: by default the day's end, then finalize.
    virtual void finishRun(Heap* heap, std::vector<ConstantSP>& finalizeArgs);

private:
    std::unique_ptr<AccountFront> accountFront_;
    std::string owedStop_;
    bool stopEndingDue_ = false;
    // While the owed stop's ending runs, its callbacks are not refused with the stop.
    bool endingOwedStop_ = false;
    bool applyingRowsBeforeStop_ = false;
    long long highestToldOrderId_ = 0;
    // Quantities set before the first quote, by symbol: the long side's sum, then the short side's.
    std::unordered_map<std::string, std::pair<long long, long long>> positionsSetBeforeQuotes_;
    // A bond's updatePosition trades booked before the first quote, net, per symbol.
    std::unordered_map<std::string, long long> positionsUpdatedBeforeQuotes_;

    void computeWindow();
    // The trade date and window value of chunk row i.
    void rowDateAndValue(const QuotationBatch& batch, int i, bool frequencyLoop, int& date,
                         long long& value) const;
    void openTradeDate(Heap* heap, QuotationBatch& batch, int date, long long time, long long beforeTradeTime,
                       bool isBar);
    void walkCreditTradeDays(Heap* heap, QuotationBatch& batch, int date);
    void checkFirstCreditDate(int date);
    // "The timestamp of quotation must be incremental." for a row earlier than the last one taken.
    void checkIncremental(long long time, int date) const;
    void endOfData(Heap* heap, QuotationBatch& batch, int row, bool closeBar, bool isBar);
    // One "END" row in the layout of the held-back last group; null when no group is held back.
    TableSP endRowAfterPendingGroup() const;
    // The rows of the open bars (each symbol's last snapshot), in table order, into `into`; the bars
    // are taken: the map is emptied.
    void collectBarRows(const VectorSP& into);
};

}  // namespace BacktestPlugin
}  // namespace hcx
