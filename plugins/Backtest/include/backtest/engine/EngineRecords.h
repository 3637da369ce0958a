// The small records a backtest engine keeps inside itself: its simulator engines, the strategy's
// callbacks, the chunk read buffers, the return-statistics accumulators, the account, the rows
// carried from one appended table to the next and the JIT context.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraString.h"
#include "hcx/Table.h"
#include "hcx/Types.h"
#include "hcx/Vector.h"
#include "hcx/VelocoreValue.h"
#include "backtest/engine/Indicators.h"

namespace hcx {
namespace BacktestPlugin {

// The object a constant is known to be (a table, a dictionary, ...), as a counted reference.
template <class T>
ObjectPtr<T> asType(const ConstantSP& value) {
    return ObjectPtr<T>(static_cast<T*>(value.get()));
}

// The simulator engines of a stock backtest: the two tick-data engines (orders of XSHG symbols go
// to the first) and the engine of snapshot and bar data. Released in reverse order.
struct StockEngine {
    ConstantSP xshgEngine;
    ConstantSP xsheEngine;
    ConstantSP quoteEngine;
    // The order-book output tables the tick engines need to answer snapshot requests; nothing
    // reads their rows, so a loop may empty them whenever it likes to keep them from growing.
    std::vector<TableSP> bookOutputs;
    ~StockEngine() {
        quoteEngine = nullptr;
        xsheEngine = nullptr;
        xshgEngine = nullptr;
    }
};

// The strategy's callbacks (set by initializeEngine) and three engine built-ins (set by the main
// constructor). Released in reverse order.
struct BacktestFunctions {
    FunctionDefSP initialize;
    FunctionDefSP beforeTrading;
    FunctionDefSP onBar;   // the third callback on data types 1 to 4
    FunctionDefSP onTick;  // the third callback on data types 0, 5 and 6
    FunctionDefSP onSnapshot;
    FunctionDefSP afterTrading;
    FunctionDefSP finalize;
    FunctionDefSP onTransaction;
    FunctionDefSP appendMsgFunc;
    FunctionDefSP dropStreamEngineFunc;
    FunctionDefSP createReactiveStateEngineFunc;
    ~BacktestFunctions() {
        FunctionDefSP* all[] = {&initialize, &beforeTrading, &onBar,   &onTick,        &onSnapshot,
                                &afterTrading, &finalize,    &onTransaction, &appendMsgFunc, &dropStreamEngineFunc,
                                &createReactiveStateEngineFunc};
        for (int i = 10; i >= 0; --i) *all[i] = nullptr;
    }
};

constexpr int CHUNK_ROWS = 1024;

// Where the bulk column readers copy a chunk whose column is not stored contiguously; reused for
// every chunk, so reading a chunk allocates nothing.
struct BacktestBuffers {
    // Quotation group.
    HalcyraString* symbols[CHUNK_ROWS];
    HalcyraString* tickStrings1[CHUNK_ROWS];
    HalcyraString* tickStrings2[CHUNK_ROWS];
    long long timestamps[CHUNK_ROWS];
    int tradeDates[CHUNK_ROWS];
    int ints1[CHUNK_ROWS];
    int ints2[CHUNK_ROWS];
    // Order group (user-order reader).
    HalcyraString* orderSymbols[CHUNK_ROWS];
    long long orderLongs1[CHUNK_ROWS];
    double orderDoubles1[CHUNK_ROWS];
    long long orderLongs2[CHUNK_ROWS];
    int orderInts1[CHUNK_ROWS];
    long long orderLongs3[CHUNK_ROWS];
    int orderInts2[CHUNK_ROWS];
    int orderInts3[CHUNK_ROWS];
    double orderDoubles2[CHUNK_ROWS];
    long long orderLongs4[CHUNK_ROWS];
    HalcyraString* orderStrings1[CHUNK_ROWS];
    HalcyraString* orderStrings2[CHUNK_ROWS];
    double orderDoubles3[CHUNK_ROWS];
    int orderInts4[CHUNK_ROWS];
};

// Accumulators of the return statistics. `dayOpen` is set between an interpreted strategy's
// beforeTrade and the next settlement; the summary then includes the current day.
struct SummaryData {
    VectorSP netValues;
    int countedDays = 0;
    int settledDays = 0;
    int winningDays = 0;
    int turnoverDays = 0;
    double turnoverSum = 0;
    bool dayOpen = false;
    // From a day's settlement until the next day opens, and from the run's end on: no quotation is
    // left to match an order sent then (from afterTrading or finalize), so it is refused.
    bool matchingClosed = false;
    // The day was settled by triggerDailySettlement, which has returned: an order now comes from
    // the strategy's own code before the next day's quotations, not from a callback of the day's end.
    bool closedByTrigger = false;
    bool hasBenchmark = false;
    double benchmarkStartPrice = NULL_DOUBLE;
    VectorSP benchmarkPrices;
    VectorSP benchmarkNetValues;
    double maxMarginRatio = 0;
    double totalFee = 0;
    double financialFee = 0;
    double secuLendingFee = 0;
    bool accountSettled = false;  // cleared by the asset engines' account settlement

    SummaryData();
};

// Available cash = cash - optionMargin + floatingProfit - futuresMargin - exerciseHeld.
struct AccountInfo {
    double initialCash = 0;
    double cash = 0;
    double optionMargin = 0;
    double floatingProfit = 0;
    double futuresMargin = 0;
    // What an option exercise's delivery needs, held from its check to its delivery, so that the
    // callbacks of the options' closing cannot spend it first.
    double exerciseHeld = 0;
};

// The sums of the engines that share one multi-asset account; each engine adds its own figures.
struct AccountPortfoliosInfo {
    double initialPositionValue = 0;  // added to the initial cash in net values
    double margin = 0;
    double floatingPnl = 0;
    double realizedPnl = 0;
    double marketValue = 0;
    double equity = 0;  // added to the shared available cash, gives the account's equity
    double optionFloatingValue = 0;
    double totalFee = 0;
    double frozenFunds = 0;
};

// One strategy's figures in a multi-asset backtest, written by its engine at every valuation.
struct StrategyPortfoliosData {
    double initialBase = 0;
    double margin = 0;
    double floatingPnl = 0;
    double realizedPnl = 0;
    double cash = 0;
    double totalMarketValue = 0;
    double totalEquity = 0;
    double pnl = 0;
    double frozenFunds = 0;
    double totalFee = 0;
};

// Rows carried from one appended table to the next: the held-back last timestamp group, the bar
// rows since the last bar close, and a work table to join the two.
struct QuotationTail {
    TableSP snapshotTail;
    TableSP barTail;
    TableSP scratch;
};

// The stock engine's index of the current tick group by row kind (0, 1, other), and the carried
// tick rows of each kind.
struct TickQuotationIndex {
    std::array<VectorSP, 3> rowsByKind;
    std::array<TableSP, 3> tickTails;
    TickQuotationIndex();
    void clear();
};

// The compiled callbacks of a JIT strategy (null when not given); the context they get is the
// engine's CommonContextInfo.
struct JitCallbacks {
    JitEntry jitInitialize = nullptr;
    JitEntry jitOnSnapshot = nullptr;
    JitEntry jitBeforeTrading = nullptr;
    JitEntry jitOnBar = nullptr;
    JitEntry jitOnTransaction = nullptr;
    JitEntry jitFinalize = nullptr;
    JitEntry jitAfterTrading = nullptr;
};

// The user's optional real-time output tables, one per output the engines write; absent ones are
// null.
struct RealTimeOutputTables {
    TableSP position;
    TableSP totalPortfolios;
    TableSP tradeDetails;
    TableSP dailyPosition;
    TableSP dailyTotalPortfolios;
    TableSP snapshotIndicators;
    TableSP klineIndicators;
    TableSP snapshotKlineIndicators;
    TableSP transactionIndicators;
    TableSP tradeIndicators;
    TableSP entrustIndicators;
    TableSP tickIndicators;
    TableSP secuPosition;
    TableSP tradingPosition;
    TableSP secuLendingPosition;
};

}  // namespace BacktestPlugin
}  // namespace hcx
