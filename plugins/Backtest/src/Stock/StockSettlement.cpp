// The stock engine's day records (daily position rows, the daily total-portfolio row and the day
// counters) and the corporate actions of the dividend table, applied when a new trading day opens.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Engine/CashTexts.h"
#include "Position/QuantitySums.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "backtest/SymbolUtil.h"
#include "backtest/ReferenceRange.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/TemporalText.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// A whole number of shares, also one past the 64-bit range.
std::string shareCount(double shares) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f", shares);
    return text;
}

// Said to the caller of the run, as a warning: the cash paid for part of an allotment, or none of it.
void sayAllotmentShortOfCash(const std::string& symbol, int exDate, const AllotmentTaken& allotment, double price,
                             double cash) {
    const double rest = allotment.allotted - static_cast<double>(allotment.taken);
    hcxplugin::reportConfigKeyWarning(
        "stockDividend", "stockDividend: the allotment of " + symbol + " on its exDate " + text::formatDate(exDate) +
                             " took " + std::to_string(allotment.taken) + " of the " +
                             shareCount(allotment.allotted) + " shares allotted at " + shownValue(price) +
                             ", as many as the cash of " + sixDecimals(cash) + " pays for; the other " +
                             shareCount(rest) + (rest == 1 ? " is" : " are") + " not taken.");
}

// The row's shares cannot be held: the run stops naming the row and the columns that gave them.
[[noreturn]] void refuseSharesPastRange(const std::string& symbol, int exDate, const SharesPastRange& past) {
    throw RuntimeException(sharesPastRangeText(symbol, exDate, past.columns));
}

}  // namespace

// Every day from the previous trade date to today that a row acts on is stepped through: for each
// day d the record date d - 1 (the holding at its close is the previous trade date's), then the ex,
// pay and list dates d. The first trade date steps from the earliest pending record date, the steps
// before it taken as already in the holdings and cash given. On a day, the allotments of every symbol
// are paid (symbol by symbol, in symbol order) before that day's cash dividends come in.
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
                // Before the start the cash given holds the payment already; in the run the account pays
                // from the cash it has (a shared account's once its margins are held) and takes no allotted
                // share it cannot pay for.
                const double available =
                    rows.beforeStart ? std::numeric_limits<double>::infinity() : std::max(availableCash(), 0.0);
                AllotmentTaken allotment;
                try {
                    allotment = position->handleExcludeWithin(available, conversion, bonus, allotRatio, allotPrice);
                } catch (const SharesPastRange& past) {
                    refuseSharesPastRange(symbol, day, past);
                }
                if (!rows.beforeStart) {
                    accountInfo->cash -= allotment.payment;
                } else {
                    // Paid before the run, out of no cash of its days: no day's profit of the run pays it.
                    position->longSide.todayExtraCost = position->shortSide.todayExtraCost = 0;
                }
                if (allotment.taken < allotment.allotted) {
                    sayAllotmentShortOfCash(symbol, day, allotment, allotPrice, available);
                }
                // Before the start, shares that list in the run are still to come; others never do.
                if (rows.beforeStart && dividendDate(row, "divListDate") < today) position->dropExtraPos();
                position->clearDividendPos();
            }
        }
        // The day's allotments, in symbol order, are paid from the cash before any of its cash dividends.
        for (const auto& [symbol, position] : positions) {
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
