// The stock engine's day records (daily position rows, the daily total-portfolio row and the day
// counters) and the corporate actions of the dividend table, applied when a new trading day opens.
#include <string>
#include <vector>

#include "backtest/StockBacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

// Every day from the previous trade date to today that a row acts on is stepped through: for each
// day d the record date d - 1 (the holding at its close is the previous trade date's), then the ex,
// pay and list dates d. The first trade date steps from the earliest pending record date, the steps
// before it taken as already in the holdings and cash given.
void StockBacktestEngine::handleStockDiviend(int date) {
    const int today = currentTradeDate;
    const DividendWalk walk = dividendWalk(dividends, date, today);
    for (int day : walk.days) {
        const DividendDay rows = dividendDayOf(dividends, day, walk);
        if (rows.empty()) continue;
        for (const auto& [symbol, position] : positions) {
            if (ConstantSP row = dividendRowOf(rows.recordRows, symbol); !row.isNull()) {
                double cash = 0;
                if (!dividendValue(row, "afterTaxCashDiv", cash)) {
                    throw RuntimeException("[PLUGIN::BACKTEST] Miss afterTaxCashDiv data.");
                }
                position->setDividendRecord(cash);
            }
            if (ConstantSP row = dividendRowOf(rows.exRows, symbol); !row.isNull()) {
                double conversion = 0, bonus = 0, allotRatio = 0, allotPrice = 0, cash = 0;
                if (!dividendValue(row, "capitalConversion", conversion) || !dividendValue(row, "bonusRatio", bonus) ||
                    !dividendValue(row, "allotRatio", allotRatio) || !dividendValue(row, "allotPrice", allotPrice) ||
                    !dividendValue(row, "afterTaxCashDiv", cash)) {
                    throw RuntimeException(
                        "[PLUGIN::BACKTEST] Miss capitalConversion, bonusRatio, allotRatio, allotPrice or "
                        "afterTaxCashDiv data.");
                }
                const double allotment = position->handleExclude(conversion, bonus, allotRatio, allotPrice);
                if (!rows.beforeStart) accountInfo->cash -= allotment;
                // Before the start, shares that list in the run are still to come; others never do.
                if (rows.beforeStart && dividendDate(row, "divListDate") < today) position->dropExtraPos();
                position->clearDividendPos();
            }
            if (!dividendRowOf(rows.payRows, symbol).isNull()) {
                const double paid = position->receiveDividendCash();
                if (!rows.beforeStart) accountInfo->cash += paid;
            }
            if (!dividendRowOf(rows.listRows, symbol).isNull()) {
                if (rows.beforeStart) {
                    position->dropExtraPos();
                } else {
                    position->convertExtraPos();
                }
            }
        }
    }
}

void StockBacktestEngine::handleAccountSettment(bool countDay) {
    if (countDay) ++summary.settledDays;
    summary.accountSettled = false;
    computeDailyPosition(countDay);
    if (isSharedAccount) return;
    computePortfoliosHelper(false, false, countDay);
    computeDailyPortfolios(portfolios.dailyColumns);
}

void StockBacktestEngine::computeDailyPosition(bool countDay) {
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(positions.size()), false);
    bool marked = false;
    for (const auto& [symbol, position] : positions) {
        const PosResData row = preparePosData(*position, symbol);
        if (row.longPosition != 0 || row.shortPosition != 0) {
            positionResult.appendToMultiRes(columns, row, false, currentTradeDate);
            marked = true;
        } else if (row.lastDayLongPosition != 0 || row.lastDayShortPosition != 0 || row.todayBuyVolume != 0 ||
                   row.todaySellVolume != 0) {
            // Held yesterday or traded today: still a day in the market.
            marked = true;
        }
    }
    if (countDay && marked) {
        ++summary.countedDays;
        summary.accountSettled = true;
    }
    if (columns.empty() || columns[0]->size() == 0) return;
    appendTableCols(positionResult.dailyTable, columns);
    const TableSP& realTime = realTimeOutputTables.dailyPosition;
    if (!realTime.isNull() && !realTime->isNull()) {
        appendRealtimeCols(realTime, columns, config.isMultiAssetSubEngine,
                           config.isMultiAssetSubEngine ? getAccountString(Strategy::stock, true, false) : "");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
