// The bond engine's positions: made from the reference data on first use, their rows (valued at the
// day's yields), the position queries, and the end of a trading day (reservations released, the
// day's rows and counters) with the roll to the next date.
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

double averagePrice(double value, long long qty) { return qty == 0 ? 0.0 : value / static_cast<double>(qty); }

std::string dateText(int date) { return Date(date).getString(); }

}  // namespace

BondPosition& BondBacktestEngine::positionOf(const std::string& symbol) {
    auto it = positions.find(symbol);
    if (it != positions.end()) return *it->second;
    requireReference(symbol);
    auto position = std::make_shared<BondPosition>(*referenceOf(symbol), currentTradeDate, config.bondType == XSHG);
    return *positions.emplace(symbol, position).first->second;
}

void BondBacktestEngine::requireReference(const std::string& symbol) const {
    if (referenceOf(symbol) == nullptr) {
        throw RuntimeException(PREFIX + "There is no security reference data for symbol " + symbol + ".");
    }
}

void BondBacktestEngine::updateAccountDate(int date) {
    BacktestEngine::updateAccountDate(date);
    // A position set before the first trade date opened starts its coupon days at that date.
    for (auto& entry : positions) {
        if (entry.second->lastDate == 0) entry.second->lastDate = date;
    }
}

PosResData BondBacktestEngine::preparePosData(const std::string& symbol, const BondPosition& p, bool checkDates) const {
    const BondSecuRefData& reference = p.secuRef;
    if (checkDates && currentTradeDate < reference.valueDate) {
        throw RuntimeException(PREFIX + "CurrentDate is not within the expiration date " + dateText(currentTradeDate) +
                               " valueDate: " + dateText(reference.valueDate) +
                               " maturityDate: " + dateText(reference.maturityDate) + ".");
    }
    double lastPrice = NULL_DOUBLE;
    double yield = NULL_DOUBLE;
    auto info = latestInfos_.find(symbol);
    const bool quoted = info != latestInfos_.end();
    // Past its maturity a bond has no yield and nothing left to accrue or discount; it is not
    // redeemed either, so a held one stays in the book at its last price.
    const bool matured = currentTradeDate > reference.maturityDate;
    const bool yielding = quoted && !matured;
    if (p.positionQty != 0 || (lastPrices.count(symbol) != 0 && quoted)) {
        lastPrice = getPriceHelper(symbol, lastPrices);
        if (yielding) yield = info->second.yield;
    }
    // A flat position never quoted has nothing to be valued at: its valuation columns stay null. A
    // held one not quoted yet is valued at the price it was set at, with no yield to value it by.
    const bool valued = lastPrice != NULL_DOUBLE;
    double accrued = NULL_DOUBLE, fullPrice = NULL_DOUBLE, duration = NULL_DOUBLE, convexity = NULL_DOUBLE;
    if (valued && yielding) {
        std::tie(accrued, fullPrice) = getAccrInterestAndFullBondPrice(callbackHeap, symbol, reference, yield);
        std::tie(duration, convexity) = getDurationAndConvexity(callbackHeap, reference, yield);
    }
    const double quantity = static_cast<double>(p.positionQty);
    return PosResData(config.fromCreateBacktester, symbol, p.prevPositionQty, p.positionQty,
                      averagePrice(p.buyValue, p.buyQty), p.todayBuyQty, p.todayBuyValue,
                      valued ? quantity * lastPrice : NULL_DOUBLE, accrued, fullPrice, lastPrice,
                      isNullValue(yield) ? NULL_DOUBLE : yield * 100, p.accruedInterest,
                      valued ? p.getFloatingProfit(lastPrice) : NULL_DOUBLE, p.realizedProfit, duration, convexity,
                      getDV01(fullPrice, yield, duration, reference));
}

PosResData BondBacktestEngine::positionRowOf(const std::string& symbol) const {
    return preparePosData(symbol, *positions.at(symbol), false);
}

ConstantSP BondBacktestEngine::getPosition(Heap* heap, const std::string& symbol) {
    updateCallbackHeap(heap);
    if (!symbol.empty()) {
        auto it = positions.find(symbol);
        if (it == positions.end()) return positionResult.getEmptyRes(config.fromCreateBacktester);
        return positionResult.getSingleRes(preparePosData(it->first, *it->second, false), true);
    }
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(positions.size()), true);
    for (const auto& [name, position] : positions) {
        positionResult.appendToMultiRes(columns, preparePosData(name, *position, false), true, -1, true);
    }
    return positionResult.getMultiRes(columns);
}

std::unordered_set<std::string> BondBacktestEngine::symbolsHeld() const {
    std::unordered_set<std::string> held;
    for (const auto& [symbol, position] : positions) {
        if (position->positionQty != 0) held.insert(symbol);
    }
    return held;
}

void BondBacktestEngine::releaseDayReservations() {
    for (auto& entry : openOrders) {
        accountInfo->cash += entry.second.frozenCash;
        entry.second.frozenCash = 0;
    }
    for (auto& entry : positions) entry.second->unfinishedSellQty = 0;
}

void BondBacktestEngine::recordDay() {
    computeDailyPosition();
    computePortfoliosHelper(false, false);
}

void BondBacktestEngine::computeDailyPosition() {
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(positions.size()), true);
    bool counts = false;
    for (const auto& [symbol, position] : positions) {
        // A day in the market: held now, held yesterday, or bought today.
        counts = counts || position->prevPositionQty != 0 || position->positionQty != 0 || position->todayBuyQty != 0;
        // Only held positions are dated and valued: a flat one of a matured or never-quoted bond
        // must not fail every later day end.
        if (position->positionQty == 0) continue;
        positionResult.appendToMultiRes(columns, preparePosData(symbol, *position, true), true, currentTradeDate);
    }
    if (counts) ++summary.countedDays;
    if (columns.empty() || columns[0]->size() == 0) return;
    appendTableCols(positionResult.dailyTable, columns);
    const TableSP& realTime = realTimeOutputTables.dailyPosition;
    if (!realTime.isNull() && !realTime->isNull()) appendRealtimeCols(realTime, columns, false, std::string());
}

void BondBacktestEngine::updateAllDates(int date) {
    for (auto& [symbol, position] : positions) {
        // Only a held position is rolled at a price; a flat one keeps its own.
        const double price = position->positionQty != 0 ? getPriceHelper(symbol, lastPrices) : position->lastPrice;
        // Interest is earned up to the maturity date and no further.
        position->updateDate(std::min(date, position->secuRef.maturityDate), price);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
