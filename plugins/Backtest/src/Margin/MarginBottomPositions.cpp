// The credit account's initial ("bottom") positions: applied once on the first trade date from the
// configured table, checked against the credit line, the maintenance ratio and the concentration
// limits, and valued beside the account as a shadow portfolio held unchanged through the run.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The columns of the initial-position table, in their declared order.
enum InitialColumn {
    SYMBOL,
    COLLATERAL_QTY,
    COLLATERAL_AVG_PRICE,
    MARGIN_BUY_QTY,
    MARGIN_BUY_VALUE,
    LENDING_QTY,
    LENDING_SELL_VALUE,
    CLOSE_PRICE,
    CONVERSION_RATIO,
    TRADING_MARGIN,
    LENDING_MARGIN,
    COLUMNS
};

// The column's declared name, as the refusals give it.
std::string columnName(int column) {
    static const std::vector<std::string> names = requiredColumnNames(initialPositionTable(Strategy::securityCreditAccount));
    return names[column];
}

[[noreturn]] void refuseRow(const std::string& symbol, const std::string& reason) {
    throw RuntimeException(PREFIX + "Invalid initial position of symbol " + symbol + ": " + reason + ".");
}

// One row of the table, its nulls and negative quantities, amounts and ratios refused: a null would
// enter every figure as a huge number, a negative amount would turn a debt into a credit, and a
// negative ratio a guarantee or a margin into a debt (as the credit reference's ratios, never below 0).
struct InitialRow {
    std::string symbol;
    long long collateralQty = 0;
    long long marginBuyQty = 0;
    long long lendingQty = 0;
    double values[COLUMNS] = {};

    InitialRow(const std::vector<ConstantSP>& columns, INDEX row) : symbol(columns[SYMBOL]->getString(row)) {
        auto required = [&](int column) {
            if (columns[column]->isNull(row)) refuseRow(symbol, columnName(column) + " is null");
            values[column] = columns[column]->getDouble(row);
        };
        auto quantity = [&](int column) {
            required(column);
            const long long qty = columns[column]->getLong(row);
            if (qty < 0) refuseRow(symbol, columnName(column) + " is negative");
            return qty;
        };
        auto amount = [&](int column) {
            required(column);
            if (values[column] < 0) refuseRow(symbol, columnName(column) + " is negative");
        };
        collateralQty = quantity(COLLATERAL_QTY);
        marginBuyQty = quantity(MARGIN_BUY_QTY);
        lendingQty = quantity(LENDING_QTY);
        required(CLOSE_PRICE);
        if (!(values[CLOSE_PRICE] > 0)) refuseRow(symbol, "closePrice should be greater than zero");
        if (collateralQty != 0 || marginBuyQty != 0 || lendingQty != 0) {
            amount(CONVERSION_RATIO);
            // a share of the stock's value, as the credit reference's
            if (values[CONVERSION_RATIO] > 1) refuseRow(symbol, "conversionRatio is above 1");
        }
        if (collateralQty != 0) amount(COLLATERAL_AVG_PRICE);
        if (marginBuyQty != 0) {
            amount(MARGIN_BUY_VALUE);
            amount(TRADING_MARGIN);
        }
        if (lendingQty != 0) {
            amount(LENDING_SELL_VALUE);
            amount(LENDING_MARGIN);
        }
    }
};

}  // namespace

void MarginTradingEngine::initBottomPosition(Heap* heap) {
    // Taken once: a failure below must not apply the table a second time on a later date.
    const TableSP table = config.initialPosition;
    config.initialPosition = nullptr;
    if (table.isNull()) return;
    const std::vector<ConstantSP> columns = initialPositionColumns(table, Strategy::securityCreditAccount);
    // Every row is checked before any is applied.
    refuseRepeatedPositionSymbols(columns[SYMBOL]);
    std::vector<InitialRow> rows;
    std::set<std::string> symbols;
    for (INDEX row = 0; row < table->rows(); ++row) {
        rows.emplace_back(columns, row);
        symbols.insert(rows.back().symbol);
    }
    double bottomValue = 0;
    for (const InitialRow& r : rows) {
        const double close = r.values[CLOSE_PRICE];
        const double ratio = r.values[CONVERSION_RATIO];
        updateLastPrice(r.symbol, close, true);
        if (r.collateralQty != 0) {
            const double avgPrice = r.values[COLLATERAL_AVG_PRICE];
            getCollateralPos(r.symbol).initPosition(r.collateralQty, avgPrice, ratio);
            bottomPositions.collateral[r.symbol] = {r.collateralQty, close, avgPrice};
            bottomValue += static_cast<double>(r.collateralQty) * close;
        }
        if (r.marginBuyQty != 0) {
            const double value = r.values[MARGIN_BUY_VALUE];
            const double cost = value / static_cast<double>(r.marginBuyQty);
            getMarginBuyPos(r.symbol).initPosition(r.marginBuyQty, value, ratio, r.values[TRADING_MARGIN]);
            bottomPositions.marginBuy[r.symbol] = {r.marginBuyQty, close, cost};
            bottomValue += static_cast<double>(r.marginBuyQty) * (close - cost);
        }
        if (r.lendingQty != 0) {
            const double value = r.values[LENDING_SELL_VALUE];
            const double cost = value / static_cast<double>(r.lendingQty);
            getSecuLendingPos(r.symbol).initPosition(r.lendingQty, value, ratio, r.values[LENDING_MARGIN], close);
            bottomPositions.secuLending[r.symbol] = {r.lendingQty, close, cost};
            bottomValue += static_cast<double>(r.lendingQty) * (cost - close);
        }
    }
    bottomInitialEquity = bottomCumulativeEquity = accountInfo->cash + bottomValue;
    bottomApplied = true;
    // The initial credit positions accrue their first day at once.
    updateInterestAndFee();
    checkValidInitialPosition(heap, symbols);
}

void MarginTradingEngine::checkValidInitialPosition(Heap* heap, const std::set<std::string>& symbols) {
    if (computeTotalDebtWithInterestAndFee() > config.lineOfCredit) {
        throw RuntimeException(PREFIX + "Bottom position exceeds the line of credit limit.");
    }
    const double ratio = getAndCheckMaintainanceMargin(heap);
    for (const std::string& symbol : symbols) {
        double after = 0;
        if (!checkLongConcentration(ratio, 0, 0, symbol, after)) {
            throw RuntimeException(PREFIX + "Bottom position long position concentration exceeds the limit.");
        }
        if (!checkShortConcentration(ratio, 0, 0, symbol, after)) {
            throw RuntimeException(PREFIX + "Bottom position short position concentration exceeds the limit.");
        }
    }
}

void MarginTradingEngine::updateBottomInterestAndFee() {
    for (const auto& [symbol, record] : bottomPositions.marginBuy) {
        const double rate = getMarginBuyPos(symbol).interestRate;
        bottomInterestAndFee += static_cast<double>(record.qty) * record.costPrice * rate / 360;
    }
    for (const auto& [symbol, record] : bottomPositions.secuLending) {
        const double rate = getSecuLendingPos(symbol).shortFeeRate;
        bottomInterestAndFee += lastPriceOf(symbol) * static_cast<double>(record.qty) * rate / 360;
    }
}

std::pair<double, double> MarginTradingEngine::computeBottomEquity(bool update) {
    double gain = 0;
    double bonusValue = 0;
    // `sign` 1 for the long kinds, -1 for the borrowed shares: bonus shares owed to the lender are a
    // debt, as the account itself counts them.
    auto value = [&](std::map<std::string, BottomTradeData>& records, double sign) {
        for (auto& [symbol, record] : records) {
            const double price = lastPriceOf(symbol);
            gain += sign * static_cast<double>(record.qty) * (price - record.lastPrice);
            bonusValue += sign * static_cast<double>(record.bonusQty) * price;
            if (update) record.lastPrice = price;
        }
    };
    value(bottomPositions.collateral, 1);
    value(bottomPositions.marginBuy, 1);
    value(bottomPositions.secuLending, -1);
    const double cumulative = bottomCumulativeEquity + gain;
    if (update) bottomCumulativeEquity = cumulative;
    return {cumulative - bottomInterestAndFee + bottomDividendAdjustment + bonusValue, bonusValue};
}

double MarginTradingEngine::initialCapital() const {
    return bottomApplied ? bottomInitialEquity : accountInfo->initialCash;
}

}  // namespace BacktestPlugin
}  // namespace hcx
