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

namespace {

// The symbol -> row dictionary stored under a date, or null.
DictionarySP rowsOfDate(const DictionarySP& byDate, int date) {
    if (byDate.isNull()) return nullptr;
    ConstantSP rows = byDate->getMember(ConstantSP(new Int(date)));
    if (rows.isNull() || rows->isNothing() || rows->isNull() || rows->getForm() != DF_DICTIONARY) return nullptr;
    return asType<Dictionary>(rows);
}

ConstantSP rowOf(const DictionarySP& rows, const std::string& symbol) {
    if (rows.isNull()) return nullptr;
    ConstantSP row = rows->getMember(symbol);
    if (row.isNull() || row->isNothing() || row->isNull() || row->getForm() != DF_DICTIONARY) return nullptr;
    return row;
}

bool readValue(const ConstantSP& row, const char* name, double& value) {
    ConstantSP cell = row->getMember(name);
    if (cell.isNull() || cell->isNothing() || cell->isNull()) return false;
    value = cell->getDouble();
    return true;
}

}  // namespace

// Every day from the previous trade date to today is stepped through, so that dates of the table
// falling on days without quotations (weekends, holidays, suspensions) are applied, not skipped:
// for each day d the record date d - 1 (the holding at its close is the previous trade date's),
// then the ex, pay and list dates d.
void StockBacktestEngine::handleStockDiviend(int date) {
    const int today = currentTradeDate;
    const int firstDay = date <= 0 || date >= today ? today : date + 1;
    for (int day = firstDay; day <= today; ++day) {
        const DictionarySP recordRows = rowsOfDate(dividends.recordDateDividends, day - 1);
        const DictionarySP exRows = rowsOfDate(dividends.exDateDividends, day);
        const DictionarySP payRows = rowsOfDate(dividends.payDateDividends, day);
        const DictionarySP listRows = rowsOfDate(dividends.divListDateDividends, day);
        if (recordRows.isNull() && exRows.isNull() && payRows.isNull() && listRows.isNull()) continue;
        for (const auto& [symbol, position] : positions) {
            if (ConstantSP row = rowOf(recordRows, symbol); !row.isNull()) {
                double cash = 0;
                if (!readValue(row, "afterTaxCashDiv", cash)) {
                    throw RuntimeException("[PLUGIN::BACKTEST] Miss afterTaxCashDiv data.");
                }
                position->setDividendRecord(cash);
            }
            if (ConstantSP row = rowOf(exRows, symbol); !row.isNull()) {
                double conversion = 0, bonus = 0, allotRatio = 0, allotPrice = 0, cash = 0;
                if (!readValue(row, "capitalConversion", conversion) || !readValue(row, "bonusRatio", bonus) ||
                    !readValue(row, "allotRatio", allotRatio) || !readValue(row, "allotPrice", allotPrice) ||
                    !readValue(row, "afterTaxCashDiv", cash)) {
                    throw RuntimeException(
                        "[PLUGIN::BACKTEST] Miss capitalConversion, bonusRatio, allotRatio, allotPrice or "
                        "afterTaxCashDiv data.");
                }
                accountInfo->cash -= position->handleExclude(conversion, bonus, allotRatio, allotPrice);
                position->clearDividendPos();
            }
            if (!rowOf(payRows, symbol).isNull()) accountInfo->cash += position->receiveDividendCash();
            if (!rowOf(listRows, symbol).isNull()) position->convertExtraPos();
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
