// The credit account from day to day: the positions' day roll and their reference data of the new
// date, a calendar day of interest and lending fees, the trade day's settlement and the daily
// position rows.
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/MarginTradingEngine.h"
#include "backtest/TableUtil.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

// Walks the credit account's three position maps (collateral, margin buy, borrowed shares) through
// the steps of a day, with accountInfo->cash and summary as the state they share. Interest and
// lending fees add up in summary, while the cash itself is handed to the positions one after
// another. Frozen order cash goes back to the account in a separate step from the clearing of the
// unfinished counters. The daily rows are built column by column from the three kinds of one
// symbol, then appended to the result table and, where there is one, the real-time table.
void MarginTradingEngine::updateAllDates(int) {
    for (auto& entry : collateralPositions) entry.second->updateDate();
    for (auto& entry : marginBuyPositions) entry.second->updateDate();
    for (auto& [symbol, position] : secuLendingPositions) position->updateDate(markPriceOf(symbol, sharesOf(*position)));
}

void MarginTradingEngine::updateAllDatesSecurityReferenceData(int date) {
    for (auto& entry : collateralPositions) entry.second->updateDateSecurityReferenceData(date);
    for (auto& entry : marginBuyPositions) entry.second->updateDateSecurityReferenceData(date);
    for (auto& entry : secuLendingPositions) entry.second->updateDateSecurityReferenceData(date);
}

void MarginTradingEngine::updateInterestAndFee() {
    // A reference, not a copy: each position is handed the account's cash as it stands at its
    // turn, collateral first, then margin buys, then borrowed shares.
    double& cash = accountInfo->cash;
    for (auto& entry : collateralPositions) entry.second->updateInsufficientCash(cash);
    for (auto& entry : marginBuyPositions) {
        // The day's interest is worked out before the cash is handed over, so the shortfall step
        // runs with today's charge already made. The lending loop keeps the same order.
        entry.second->updateInterest(summary.financialFee);
        entry.second->updateInsufficientCash(cash);
    }
    for (auto& [symbol, position] : secuLendingPositions) {
        position->updateShortFee(markPriceOf(symbol, sharesOf(*position)), summary.secuLendingFee);
        position->updateInsufficientCash(cash);
    }
    if (bottomApplied) updateBottomInterestAndFee();
}

void MarginTradingEngine::accrueDayInterest() {
    // Cleared before the interest step, so a balance left by unfinished orders is already 0 when
    // the day's interest and fees are worked out.
    for (auto& entry : marginBuyPositions) entry.second->unfinishedBalance = 0;
    for (auto& entry : secuLendingPositions) entry.second->unfinishedBalance = 0;
    updateInterestAndFee();
}

void MarginTradingEngine::releaseDayReservations() {
    // Every open order is cancelled: its frozen cash comes back, in ascending order id.
    std::map<long long, GeneralOrderInfo*> byId;
    // The map holds pointers into openOrders, so nothing may be added to or erased from openOrders
    // until the loop below ends.
    for (auto& [id, order] : openOrders) byId.emplace(id, &order);
    for (auto& entry : byId) {
        accountInfo->cash += entry.second->frozenCash;
        // Zeroed once returned, so a second call adds nothing to the cash. The order itself stays
        // in openOrders.
        entry.second->frozenCash = 0;
    }
}

void MarginTradingEngine::resetDailyCounters() {
    for (auto& entry : collateralPositions) entry.second->unfinishedCloseQty = 0;
    for (auto& entry : marginBuyPositions) entry.second->clearUnfinishedTrade();
    for (auto& entry : secuLendingPositions) entry.second->clearUnfinishedTrade();
}

void MarginTradingEngine::recordDay() {
    computeDailyPosition();
    computePortfoliosHelper(false, false);
}

// Appends one row per symbol still held and counts the day at most once. The columns are filled by
// position, 0 to 17, so profile.dailyPosition.types must list at least 18 types in this order.
void MarginTradingEngine::computeDailyPosition() {
    const std::set<std::string> symbols = positionSymbols();
    const std::vector<DATA_TYPE>& types = profile.dailyPosition.types;
    std::vector<VectorSP> columns;
    columns.reserve(types.size());
    for (DATA_TYPE type : types) columns.emplace_back(Util::createVector(type, 0, static_cast<INDEX>(symbols.size())));
    std::unordered_set<std::string> written;
    bool counted = false;
    for (const std::string& symbol : symbols) {
        const CollateralPosition& collateral = getCollateralPos(symbol);
        const MarginBuyPosition& marginBuy = getMarginBuyPos(symbol);
        const SecuLendingPosition& lending = getSecuLendingPos(symbol);
        // Frozen shares count as held: with positionQty 0 and frozenPos 300 the symbol still gets
        // a row, showing 300.
        const long long collateralQty = collateral.positionQty + collateral.frozenPos;
        long long marginBuyQty = 0;
        double marginBuyValue = 0;
        marginBuy.getTotalBuyQtyAndBalance(marginBuyQty, marginBuyValue);
        long long lendingQty = 0;
        double lendingValue = 0;
        lending.getTotalSellQtyAndBalance(lendingQty, lendingValue);
        if (collateralQty == 0 && marginBuyQty == 0 && lendingQty == 0) {
            // Flat tonight: still a day in the market when it held or traded anything.
            if (collateral.prevPositionQty != 0 || marginBuy.prevBalance != 0 || lending.prevBalance != 0 ||
                collateral.todayBuyQty != 0 || marginBuy.todayQty != 0 || lending.todayQty != 0) {
                counted = true;
            }
            // No row is written for a flat symbol, even when it made the day count: 500 shares
            // held yesterday and all sold today raise countedDays but leave the table alone.
            continue;
        }
        counted = true;
        written.insert(symbol);
        const double close = lastPriceOf(symbol);
        const double longConcentration = computeLongConcentration(0, 0, symbol);
        const double shortConcentration = computeShortConcentration(symbol, 0, 0);
        const int date = currentTradeDate;
        const long long longs[] = {collateral.prevPositionQty, collateralQty, marginBuyQty, lendingQty};
        columns[0]->appendString(&symbol, 1);
        columns[1]->appendInt(&date, 1);
        columns[2]->appendLong(&longs[0], 1);
        const double debts[] = {marginBuy.prevBalance, lending.prevBalance};
        columns[3]->appendDouble(&debts[0], 1);
        columns[4]->appendDouble(&debts[1], 1);
        columns[5]->appendLong(&longs[1], 1);
        const double rest[] = {collateral.getBuyAvgPrice(), marginBuyValue,           lendingValue,
                               close,                        longConcentration,        shortConcentration,
                               marginBuy.getProfit(close),   lending.getProfit(close), marginBuy.totalInterest,
                               lending.totalShortFee};
        columns[6]->appendDouble(&rest[0], 1);
        columns[7]->appendLong(&longs[2], 1);
        columns[8]->appendDouble(&rest[1], 1);
        columns[9]->appendLong(&longs[3], 1);
        // Columns 10 to 17 take rest[2] to rest[9], from lendingValue to totalShortFee; rest[0]
        // and rest[1] went to columns 6 and 8 above.
        for (int c = 10; c < 18; ++c) columns[c]->appendDouble(&rest[c - 8], 1);
    }
    // Outside the symbol loop, so three active symbols still add one day, not three.
    if (counted) {
        ++summary.countedDays;
        summary.accountSettled = true;
    }
    // Runs before the early return, so the turnover step also gets the days without a row, with an
    // empty set.
    computeDailyTurnoverRate(written);
    if (written.empty()) return;
    const std::vector<ConstantSP> rows(columns.begin(), columns.end());
    appendTableCols(positionResult.dailyTable, rows);
    const TableSP& realTime = realTimeOutputTables.dailyPosition;
    // The pointer is tested before the object it points to, since the second test dereferences it.
    if (!realTime.isNull() && !realTime->isNull()) appendRealtimeCols(realTime, rows, false, "");
}

}  // namespace BacktestPlugin
}  // namespace hcx
