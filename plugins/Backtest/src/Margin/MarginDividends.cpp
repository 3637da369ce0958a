// Corporate actions on the credit account: cash dividends, bonus and conversion shares and rights
// issues for the long kinds (collateral and margin-buy shares receive them) and for the borrowed
// shares (the short seller owes them to the lender), the initial positions' records included.
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "Engine/CashTexts.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/MessagePrefix.h"
#include "Position/QuantitySums.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The named values of a dividend row; a missing one fails with `message`.
template <size_t N>
void readValues(const ConstantSP& row, const char* const (&names)[N], double (&values)[N], const char* message) {
    for (size_t i = 0; i < N; ++i) {
        if (!dividendValue(row, names[i], values[i])) throw RuntimeException(PREFIX + message);
    }
}

const char* const LONG_RECORD[] = {"afterTaxCashDiv", "allotPrice", "allotRatio"};
const char* const LONG_RECORD_MISSING = "Miss afterTaxCashDiv or allotPrice or allotRatio data.";
const char* const LONG_EX[] = {"capitalConversion", "bonusRatio", "allotRatio"};
const char* const LONG_EX_MISSING = "Miss capitalConversion, bonusRatio or allotRatio data.";
const char* const SHORT_RECORD[] = {"afterTaxCashDiv"};
const char* const SHORT_RECORD_MISSING = "Miss afterTaxCashDiv data.";
const char* const SHORT_EX[] = {"capitalConversion", "allotPrice", "allotRatio", "afterTaxCashDiv", "bonusRatio"};
const char* const SHORT_EX_MISSING = "Miss capitalConversion or bonusRatio data.";

// Cash that a payment drove below zero becomes the position's shortfall.
void moveNegativeCashToShortfall(double& cash, AbstractMarginPosition& position) {
    if (cash >= 0) return;
    position.owedCash += std::fabs(cash);
    cash = 0;
}

const char* const BONUS_COLUMNS = "capitalConversion, bonusRatio";

// The whole shares `recordQty` shares are given at `perShare` each, added to the `held` ones, stay
// within the range of LONG; a row that would carry a position past it is refused naming its columns.
void checkGivenShares(const std::string& symbol, int exDate, long long recordQty, double perShare, long long held,
                      const char* columns) {
    if (withinQuantityRange(static_cast<double>(recordQty) * perShare) &&
        quantitySumFits(held, wholeSharesOf(recordQty, perShare))) {
        return;
    }
    throw RuntimeException(sharesPastRangeText(symbol, exDate, columns));
}

// The bonus and converted shares a row gives, 0 when it lacks either column (the step itself then
// fails with its own text).
double bonusPerShare(const ConstantSP& row) {
    double conversion = 0, bonus = 0;
    if (!dividendValue(row, "capitalConversion", conversion) || !dividendValue(row, "bonusRatio", bonus)) return 0;
    return conversion + bonus;
}

// The shares the day's rows give a kind of position, checked before any position takes them. A
// position's record quantity is what it holds now when the day's record date is also stepped.
template <class Position, class RecordQty, class HeldQty>
void checkKindInRange(const std::map<std::string, std::shared_ptr<Position>>& positions, const DividendDay& day,
                      int exDate, RecordQty recordQty, HeldQty heldQty) {
    for (const auto& [symbol, position] : positions) {
        ConstantSP row = dividendRowOf(day.exRows, symbol);
        if (row.isNull()) continue;
        const bool recorded = !dividendRowOf(day.recordRows, symbol).isNull();
        const long long qty = recorded ? recordQty(*position) : position->dividendRecordQty;
        checkGivenShares(symbol, exDate, qty, bonusPerShare(row), heldQty(*position), BONUS_COLUMNS);
    }
}

// The initial records: bonus and converted shares, and for the long kinds the allotted ones, each
// counted in whole shares.
void checkRecordsInRange(const std::map<std::string, BottomTradeData>& records, const DividendDay& day, int exDate,
                         bool allotted) {
    for (const auto& [symbol, record] : records) {
        ConstantSP row = dividendRowOf(day.exRows, symbol);
        if (row.isNull()) continue;
        const long long held = saturatedQuantitySum(record.qty, record.bonusQty);
        checkGivenShares(symbol, exDate, record.qty, bonusPerShare(row), held, BONUS_COLUMNS);
        double allotRatio = 0;
        if (!allotted || !dividendValue(row, "allotRatio", allotRatio)) continue;
        const long long bonus = wholeSharesOf(record.qty, bonusPerShare(row));
        checkGivenShares(symbol, exDate, record.qty, allotRatio, saturatedQuantitySum(held, bonus), "allotRatio");
    }
}

// The collateral and margin-buy steps, alike for both kinds: the positions, then the initial records.
template <class Position>
void applyLongDividends(std::map<std::string, std::shared_ptr<Position>>& positions,
                        std::map<std::string, BottomTradeData>& records, const DividendDay& day, double& cash,
                        double& adjustment) {
    for (auto& [symbol, position] : positions) {
        if (ConstantSP row = dividendRowOf(day.recordRows, symbol); !row.isNull()) {
            double v[3];
            readValues(row, LONG_RECORD, v, LONG_RECORD_MISSING);
            position->handleDividendRecordDay(v[0], v[1], v[2]);
        }
        if (ConstantSP row = dividendRowOf(day.exRows, symbol); !row.isNull()) {
            double v[3];
            readValues(row, LONG_EX, v, LONG_EX_MISSING);
            const double allotment = position->handleExclude(v[0], v[1], v[2]);
            if (!day.beforeStart) {
                cash -= allotment;
                moveNegativeCashToShortfall(cash, *position);
            } else if (dividendDate(row, "divListDate") < day.start) {
                position->frozenPos = 0;  // listed before the run, or on no day: nothing still to come
            }
        }
        if (!dividendRowOf(day.payRows, symbol).isNull()) {
            const double paid = position->receiveDividendCash();
            if (!day.beforeStart) cash += paid;
        }
        if (!dividendRowOf(day.listRows, symbol).isNull()) {
            if (day.beforeStart) {
                position->frozenPos = 0;  // listed before the run: in the position given
            } else {
                position->releaseForzenPos();
            }
        }
    }
    // The initial records' bonus shares count from the ex-date on: their listing date changes nothing,
    // but that shares listed before the run are in the quantity given.
    for (auto& [symbol, record] : records) {
        if (ConstantSP row = dividendRowOf(day.recordRows, symbol); !row.isNull()) {
            double v[3];
            readValues(row, LONG_RECORD, v, LONG_RECORD_MISSING);
            record.dividendCash = static_cast<double>(record.qty) * v[0];
            // Whole shares are allotted and paid for, as on the positions of the run.
            record.allotmentPayment = static_cast<double>(wholeSharesOf(record.qty, v[2])) * v[1];
        }
        if (ConstantSP row = dividendRowOf(day.exRows, symbol); !row.isNull()) {
            double v[3];
            readValues(row, LONG_EX, v, LONG_EX_MISSING);
            if (!day.beforeStart) adjustment -= record.allotmentPayment;
            record.allotmentPayment = 0;
            const int listed = dividendDate(row, "divListDate");
            if (!day.beforeStart || listed >= day.start) {
                record.bonusQty += wholeSharesOf(record.qty, v[0], v[1]) + wholeSharesOf(record.qty, v[2]);
            }
        }
        if (!dividendRowOf(day.payRows, symbol).isNull()) {
            if (!day.beforeStart) adjustment += record.dividendCash;
            record.dividendCash = 0;
        }
    }
}

}  // namespace

void MarginTradingEngine::handleStockDiviend(int previousDate) {
    const int today = currentTradeDate;
    if (lastDividendDate > 0 && lastDividendDate >= today) return;
    // The walk starts after the previous dividend step, not after the last day opened: the days
    // the calendar opens without quotations take no step of their own.
    const int from = lastDividendDate > 0 ? lastDividendDate : previousDate;
    lastDividendDate = today;
    const DividendWalk walk = dividendWalk(dividends, from, today);
    for (int day : walk.days) {
        const DividendDay rows = dividendDayOf(dividends, day, walk);
        if (rows.empty()) continue;
        refuseSharesPastRange(rows, day);
        handleMarginSecuDiviend(rows);
        handleMargnBuyDiviend(rows);
        handleSecuLendingDiviend(rows);
    }
}

void MarginTradingEngine::refuseSharesPastRange(const DividendDay& day, int exDate) const {
    checkKindInRange(collateralPositions, day, exDate, [](const CollateralPosition& p) { return p.positionQty; },
                     [](const CollateralPosition& p) { return p.positionQty; });
    checkKindInRange(marginBuyPositions, day, exDate, [](const MarginBuyPosition& p) { return p.lotQty(); },
                     [](const MarginBuyPosition& p) { return p.lotQty(); });
    checkRecordsInRange(bottomPositions.collateral, day, exDate, true);
    checkRecordsInRange(bottomPositions.marginBuy, day, exDate, true);
    // Borrowed shares owed before the run are in the short position given.
    if (day.beforeStart) return;
    checkKindInRange(secuLendingPositions, day, exDate, [](const SecuLendingPosition& p) { return p.lotQty(); },
                     [](const SecuLendingPosition& p) { return p.lotQty(); });
    checkRecordsInRange(bottomPositions.secuLending, day, exDate, false);
}

void MarginTradingEngine::handleMarginSecuDiviend(const DividendDay& day) {
    applyLongDividends(collateralPositions, bottomPositions.collateral, day, accountInfo->cash,
                       bottomDividendAdjustment);
}

void MarginTradingEngine::handleMargnBuyDiviend(const DividendDay& day) {
    applyLongDividends(marginBuyPositions, bottomPositions.marginBuy, day, accountInfo->cash,
                       bottomDividendAdjustment);
}

void MarginTradingEngine::handleSecuLendingDiviend(const DividendDay& day) {
    double& cash = accountInfo->cash;
    for (auto& [symbol, position] : secuLendingPositions) {
        if (ConstantSP row = dividendRowOf(day.recordRows, symbol); !row.isNull()) {
            double v[1];
            readValues(row, SHORT_RECORD, v, SHORT_RECORD_MISSING);
            position->handleDividendRecordDay(v[0], lastPriceOf(symbol));
        }
        if (ConstantSP row = dividendRowOf(day.exRows, symbol); !row.isNull()) {
            double v[5];
            readValues(row, SHORT_EX, v, SHORT_EX_MISSING);
            if (day.beforeStart) {
                // Paid and owed before the run: in the cash and the short position given.
                position->dividendRecordQty = 0;
                position->dividendCash = 0;
                continue;
            }
            const double compensation = position->equityCompensation(v[1], v[2], v[3], v[4]);
            position->handleExclude(v[0], v[4]);
            cash -= compensation + position->receiveDividendCash();
            moveNegativeCashToShortfall(cash, *position);
        }
    }
    for (auto& [symbol, record] : bottomPositions.secuLending) {
        if (ConstantSP row = dividendRowOf(day.recordRows, symbol); !row.isNull()) {
            double v[1];
            readValues(row, SHORT_RECORD, v, SHORT_RECORD_MISSING);
            record.dividendCash = static_cast<double>(record.qty) * v[0];
            record.recordPrice = lastPriceOf(symbol);
        }
        if (ConstantSP row = dividendRowOf(day.exRows, symbol); !row.isNull()) {
            double v[5];
            readValues(row, SHORT_EX, v, SHORT_EX_MISSING);
            if (day.beforeStart) {
                record.dividendCash = 0;
                continue;
            }
            const double compensation =
                SecuLendingPosition::rightsCompensation(record.qty, record.recordPrice, v[1], v[2], v[3], v[4]);
            bottomDividendAdjustment -= compensation + record.dividendCash;
            record.dividendCash = 0;
            record.bonusQty += wholeSharesOf(record.qty, v[4], v[0]);
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
