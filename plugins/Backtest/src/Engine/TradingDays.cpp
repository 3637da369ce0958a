// Opening and closing trading days: the strategy's beforeTrading, the common first step of every
// settlement (the simulator's daily reset), a settlement the strategy triggers itself, the daily
// portfolio row and the minimum fee.
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/EngineFunctions.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "Engine/QuotationLoopSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TemporalText.h"
#include "hcx/VectorFactory.h"
#include "mes/SimulatorPlugin.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// The multi-asset real-time layout: tradeDate, assetType, then fourteen DOUBLE columns.
TableSP emptyMultiAssetDailyTable() {
    std::vector<std::string> names{"tradeDate", "assetType", "margin", "floatingPnl", "realizedPnl", "totalPnl",
                                   "cash", "totalMarketValue", "totalEquity", "marginRatio", "pnl", "netValue",
                                   "totalReturn", "ratio", "totalFee", "frozenFunds"};
    std::vector<DATA_TYPE> types(names.size(), DT_DOUBLE);
    types[0] = DT_DATE;
    types[1] = DT_STRING;
    return Util::createTable(names, types, 0, 1);
}

// One-element columns of a row of scalars.
std::vector<ConstantSP> rowColumns(const std::vector<ConstantSP>& row) {
    std::vector<ConstantSP> columns;
    columns.reserve(row.size());
    for (const ConstantSP& value : row) {
        if (!value->isScalar()) {
            columns.push_back(value);
            continue;
        }
        VectorSP column = Util::createVector(value->getType(), 0, 1);
        column->append(value);
        columns.emplace_back(column);
    }
    return columns;
}

}  // namespace

void BacktestEngine::beforeTrade(Heap* heap, int date, long long time) {
    summary.matchingClosed = false;
    summary.closedByTrigger = false;
    updateOnTime(date, onTimeData.timersByDate, timerTimes, time);
    updateNightSessionTimers(date, openingDayTime, onTimeData.timersByDate, timerTimes);
    openTimerDay(onTimeData, date, time != 0 ? time : openingDayTime);
    adjustOptionSecrRef(date);
    if (config.jit) {
        if (jitCallbacks.jitBeforeTrading != nullptr) {
            startDayClock();
            const FlagScope opening(inBeforeTrading_);
            Velocore::VelocoreValue result;
            Velocore::VelocoreValue argument = commonContext.contextValue;
            jitCallbacks.jitBeforeTrading(reinterpret_cast<char*>(&result), heap, reinterpret_cast<char*>(&argument), 1);
        }
        return;
    }
    if (!isPlaceholderCallback(functions.beforeTrading)) {
        startDayClock();
        const FlagScope opening(inBeforeTrading_);
        std::vector<ConstantSP> args{context};
        functions.beforeTrading->call(heap, args);
        raiseOwedStop();
    }
    openSummaryDay();
}

void BacktestEngine::startDayClock() {
    // beforeTrading runs at the time its context shows, the day's first quote: what it sends is
    // refused or cancelled then, not at the previous day's last quote (or, on the first day, at
    // the order's own time). The quote loops set the same clock right after.
    if (shownTradeTime > lastQuotationTime) updateAccountLastMsgTime(shownTradeTime);
}

bool BacktestEngine::openDaySettlement(bool marked) {
    if (marked) return true;
    if (currentTradeDate != 0 && currentTradeDate == settledTradeDate_) return false;
    settledTradeDate_ = currentTradeDate;
    return true;
}

bool BacktestEngine::prepareHandleAfterTrade(Heap* heap, bool settledAlready) {
    summary.matchingClosed = true;
    // A day being settled stays open to the return summary until its net value is recorded: its
    // afterTrading sees the day it closes, as its last quote and finalize do.
    if (settledAlready) {
        summary.dayOpen = false;
        return true;
    }
    // A run that never opened a trading day (no rows, only an END row, or every row outside the
    // window) has no day to settle: no daily row, dated nothing.
    if (currentTradeDate == 0) {
        summary.dayOpen = false;
        return true;
    }
    for (const ConstantSP& engine : simulatorEngines()) {
        if (engine.isNull()) continue;
        std::vector<ConstantSP> args{engine};
        simulatorPlugin().resetMatchEngine(heap, args);
    }
    appendBenchmarkValue();
    return false;
}

void BacktestEngine::triggerDailySettlement(Heap* heap) {
    // Settled while an order is taken or its fills are reported, the day's row would miss the fill
    // and the next day's would hold it.
    if (reportingFills()) {
        throw RuntimeException(PREFIX + "Not support to invoke triggerDailySettlement when handling trade orders.");
    }
    if (isBacktestMode) {
        throw RuntimeException(PREFIX + "Not support to invoke triggerDailySettlement when isBacktestMode is true.");
    }
    // Before the first quotation (from initialize, or before any append) no day is open to settle.
    if (currentTradeDate == 0) {
        throw RuntimeException(PREFIX + "No trading day is open yet: triggerDailySettlement settles a day after its "
                                        "quotations, and none has come.");
    }
    // A day settles once: again before the next day's quotations, or from inside the settlement a
    // day change or the end is running (its afterTrading, the last quotes it hands on), its daily
    // row would be written again, its interest charged again, and the next day left unsettled.
    if (currentTradeDate != 0 && currentTradeDate == settledTradeDate_) {
        throw RuntimeException(PREFIX + "The trading day " + text::formatDate(currentTradeDate) +
                               " is settled already: triggerDailySettlement settles a day once, after its "
                               "quotations.");
    }
    // Settled before its quotations end, the day's later rows would still reach the strategy, its
    // orders would be rejected, and its daily row would miss them.
    if (inBeforeTrading_) {
        throw RuntimeException(PREFIX + "The trading day " + text::formatDate(currentTradeDate) +
                               " can't be settled from beforeTrading: triggerDailySettlement settles a day "
                               "after its quotations, and none of them has come yet.");
    }
    if (getIsRunning() && currentTradeDate != 0 && dayAheadInBatch_ == currentTradeDate) {
        throw RuntimeException(PREFIX + "The trading day " + text::formatDate(currentTradeDate) +
                               " can't be settled yet: rows of it still follow in the quotations being "
                               "appended; settle it from its last quote time or after the append.");
    }
    // An error a callback of the settlement raises ends the run, as one raised under an append
    // does: going on, the day's last quotes would reach the strategy again, or the day would stay
    // marked settled without its daily row. Under an append or an outer trigger the run is marked
    // ended before the error reaches the strategy: one that catches it is refused on its next
    // return to the engine, and that entry ends the run.
    if (getIsRunning() || settlingByTrigger_) {
        try {
            settleByTrigger(heap);
        } catch (const std::exception& e) {
            setEnd(true, e.what());
            endedInCallback_ = true;
            throw;
        }
        return;
    }
    try {
        const FlagScope settling(settlingByTrigger_);
        settleByTrigger(heap);
    } catch (const std::exception& e) {
        runOwedStopEnding(heap);
        setEnd(true, e.what());
        throw;
    }
}

void BacktestEngine::settleByTrigger(Heap* heap) {
    // The day's last time group, which the loops hold back until a later time comes, belongs to
    // the day: it reaches the simulator and the strategy before the day is settled. From inside a
    // callback the running batch has held nothing back yet.
    if (!getIsRunning()) handOnHeldBackQuotations(heap);
    // A callback of those quotes may have settled the day itself.
    if (currentTradeDate != 0 && currentTradeDate == settledTradeDate_) return;
    // Marked first: a callback the settlement runs (an exchange bond's last quotes go out at the
    // day's close) that calls again is refused as settled already instead of settling anew.
    settledTradeDate_ = currentTradeDate;
    triggeredTradeDate = currentTradeDate;
    handleAfterTrade(heap, true);
    summary.closedByTrigger = true;
}

void BacktestEngine::closeDayBefore(Heap* heap, long long time) {
    struct NextDayScope {
        long long& slot;
        NextDayScope(long long& s, long long t) : slot(s) { slot = t; }
        ~NextDayScope() { slot = 0; }
    } nextDay(nextDayFirstTime, time);
    handleAfterTrade(heap, false);
}

void BacktestEngine::settleAtEnd(Heap* heap) {
    // As a day change: the day is settled unless it was already.
    handleAfterTrade(heap, false);
}

void BacktestEngine::computeDailyPortfolios(std::vector<ConstantSP>& row) {
    std::vector<ConstantSP> columns = rowColumns(row);
    if (!portfolios.dailyTable.isNull()) appendTableCols(portfolios.dailyTable, columns);
    const TableSP& realTime = realTimeOutputTables.dailyTotalPortfolios;
    if (realTime.isNull() || realTime->isNull()) return;
    if (!config.isMultiAssetSubEngine) {
        appendTableCols(realTime, columns);
        return;
    }
    if (profile.multiAssetDailyRow == nullptr) return;
    TableSP oneRow = Util::createTable(*profile.multiAssetDailyRow, columns);
    std::vector<ConstantSP> args{emptyMultiAssetDailyTable(), oneRow, new Bool(1)};
    TableSP united = asType<Table>(callServerFunc(callbackHeap, "unionAll", args));
    ConstantSP assetType = united->getColumn(1);
    const std::string& account = profile.requiredAccountName();
    for (INDEX i = 0; i < united->rows(); ++i) assetType->setString(i, account);
    appendTable(realTime, united);
}

void BacktestEngine::setMinimumFee(double& fee) const {
    if (config.enableMinimumPerTransactionFee && fee < 5.0) fee = 5.0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
