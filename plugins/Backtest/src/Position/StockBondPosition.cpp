#include "backtest/position/StockBondPosition.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "Position/QuantitySums.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

double takeLotsFirstInFirstOut(std::vector<TradeData>& lots, long long& qty) {
    double cost = 0;
    size_t used = 0;
    while (qty > 0 && used < lots.size()) {
        TradeData& lot = lots[used];
        if (lot.qty > qty) {
            lot.qty -= qty;
            cost += static_cast<double>(qty) * lot.price;
            qty = 0;
            break;
        }
        cost += static_cast<double>(lot.qty) * lot.price;
        qty -= lot.qty;
        ++used;
    }
    lots.erase(lots.begin(), lots.begin() + static_cast<std::ptrdiff_t>(used));
    return cost;
}

double StockSide::averageOpenPrice() const {
    const long long qty = holdingOpenQty + extraPos;
    return qty == 0 ? 0.0 : (holdingOpenValue + extraCost) / static_cast<double>(qty);
}

StockPosition::StockPosition(const std::string& s) : symbol(s) {}

bool StockPosition::isHoldingPosition() const {
    return longSide.extraPos + longSide.positionQty + shortSide.positionQty + shortSide.extraPos > 0;
}

void StockPosition::increaseUnfinishedCloseNum(long long qty, bool isLong) {
    long long& reserved = side(isLong).unfinishedCloseNum;
    reserved = checkedQuantitySum(reserved, qty, symbol);
}
void StockPosition::decreaseUnfinishedCloseNum(long long qty, bool isLong) { side(isLong).unfinishedCloseNum -= qty; }
void StockPosition::clearUnfinishedCloseNum() { longSide.unfinishedCloseNum = shortSide.unfinishedCloseNum = 0; }

long long StockPosition::getFreePositionQty(bool isLong) const {
    return side(isLong).positionQty - side(isLong).unfinishedCloseNum;
}

long long StockPosition::getPositionQty(bool isLong) const { return side(isLong).extraPos + side(isLong).positionQty; }

long long StockPosition::getRestrictSellClosePosQty() const {
    return longSide.positionQty - longSide.unfinishedCloseNum - longSide.todayOpenQty;
}

void StockPosition::addOpenTrade(bool isLong, long long qty, double price) {
    StockSide& s = side(isLong);
    const double value = static_cast<double>(qty) * price;
    // All three are checked before any changes, so a refused fill leaves the side as it was.
    const long long positionQty = checkedQuantitySum(s.positionQty, qty, symbol);
    const long long todayOpenQty = checkedQuantitySum(s.todayOpenQty, qty, symbol);
    const long long holdingOpenQty = checkedQuantitySum(s.holdingOpenQty, qty, symbol);
    s.positionQty = positionQty;
    s.todayOpenQty = todayOpenQty;
    s.holdingOpenQty = holdingOpenQty;
    s.todayOpenValue += value;
    s.holdingOpenValue += value;
    (isLong ? longLots : shortLots).push_back({price, qty});
}

double StockPosition::addCloseTrade(bool isLong, long long qty, double price) {
    StockSide& s = side(isLong);
    s.todayCloseQty = checkedQuantitySum(s.todayCloseQty, qty, symbol);
    s.positionQty -= qty;
    s.todayCloseValue += static_cast<double>(qty) * price;
    long long rest = qty;
    const double cost = takeLotsFirstInFirstOut(isLong ? longLots : shortLots, rest);
    if (rest > 0) throw RuntimeException("[PLUGIN::BACKTEST] Close position failed.");
    return cost;
}

void StockPosition::checkSetPosition(long long qty) const {
    checkedQuantitySum(longSide.positionQty, qty, symbol);
    checkedQuantitySum(longSide.holdingOpenQty, qty, symbol);
}

void StockPosition::setPosition(long long qty, double price, double last, bool setPrev) {
    const long long positionQty = checkedQuantitySum(longSide.positionQty, qty, symbol);
    const long long holdingOpenQty = checkedQuantitySum(longSide.holdingOpenQty, qty, symbol);
    longSide.positionQty = positionQty;
    longLots.push_back({price, qty});
    longSide.holdingOpenQty = holdingOpenQty;
    longSide.holdingOpenValue += static_cast<double>(qty) * price;
    if (setPrev) {
        // a second position of the symbol adds to the first, carried over as the first is
        longSide.prevPositionQty += qty;
        lastPrice = last;
    }
}

void StockPosition::updateDate(const std::unordered_map<std::string, double>& lastPrices) {
    for (StockSide* s : {&longSide, &shortSide}) {
        s->todayOpenQty = s->todayCloseQty = 0;
        s->todayOpenValue = s->todayCloseValue = 0;
        s->todayExtraCost = 0;
        s->prevPositionQty = s->extraPos + s->positionQty;
        if (s->prevPositionQty == 0) {
            s->holdingOpenQty = 0;
            s->holdingOpenValue = 0;
        }
    }
    if (longSide.prevPositionQty == 0 && shortSide.prevPositionQty == 0) {
        lastPrice = 0;
        return;
    }
    auto it = lastPrices.find(symbol);
    if (it == lastPrices.end()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Market data for symbol " + symbol +
                               " has not been received yet, and its last price is unavailable.");
    }
    lastPrice = it->second;
}

double StockPosition::computeFloatingPnl(double price) const {
    double pnl = 0;
    for (const TradeData& lot : longLots) pnl += static_cast<double>(lot.qty) * (price - lot.price);
    for (const TradeData& lot : shortLots) pnl += static_cast<double>(lot.qty) * (lot.price - price);
    // The shares to come count from their ex-date at what they cost, as in the market value and the
    // average price, so the profit does not jump on the day they list.
    pnl += static_cast<double>(longSide.extraPos) * price - longSide.extraCost;
    pnl += shortSide.extraCost - static_cast<double>(shortSide.extraPos) * price;
    return pnl;
}

double StockPosition::computeMarketValue(double price) const {
    double value = static_cast<double>(longSide.extraPos + longSide.positionQty) * price;
    for (const TradeData& lot : shortLots) value += (2 * lot.price - price) * static_cast<double>(lot.qty);
    // A short's shares to come are a short lot from their ex-date, opened at what they cost (nothing
    // for bonus shares): as for a short sale, what they took from the cash counts back here, so the
    // value does not jump on the day they list into that lot.
    return value + 2 * shortSide.extraCost - price * static_cast<double>(shortSide.extraPos);
}

void StockPosition::setDividendRecord(double cashPerShare) {
    for (StockSide* s : {&longSide, &shortSide}) {
        s->dividendRecordQty = s->positionQty;
        s->dividendCash = static_cast<double>(s->positionQty) * cashPerShare;
    }
}

void StockPosition::clearDividendPos() { longSide.dividendRecordQty = shortSide.dividendRecordQty = 0; }

double StockPosition::handleExclude(double capitalConversion, double bonusRatio, double allotRatio, double allotPrice) {
    return handleExcludeWithin(std::numeric_limits<double>::infinity(), capitalConversion, bonusRatio, allotRatio,
                               allotPrice)
        .payment;
}

namespace {

// The side can still hold `shares` more: new shares join both its position and its opened quantity
// when they list, and the orders it may send count them from the ex-date.
bool sideTakesShares(const StockSide& side, long long shares) {
    return quantitySumFits(side.positionQty, shares) && quantitySumFits(side.holdingOpenQty, shares);
}

// The whole shares at `price` that `cash` pays for, their cost never above it; the whole range
// when it pays for more.
long long sharesPaidFor(double cash, double price) {
    if (!(cash > 0) || !(price > 0)) return 0;
    if (!withinQuantityRange(cash / price)) return LLONG_MAX;
    auto n = static_cast<long long>(std::floor(cash / price));
    while (n > 0 && static_cast<double>(n) * price > cash) --n;
    if (static_cast<double>(n + 1) * price <= cash) ++n;
    return n;
}

// The whole shares `held` shares are given at `perShare` each, as a double: past the 64-bit range
// too, where only the part of them the cash pays for can be taken.
double allottedShares(long long held, double perShare) {
    const double shares = static_cast<double>(held) * perShare;
    return withinQuantityRange(shares) ? static_cast<double>(wholeSharesOf(held, perShare)) : std::floor(shares);
}

}  // namespace

AllotmentTaken StockPosition::handleExcludeWithin(double cash, double capitalConversion, double bonusRatio,
                                                  double allotRatio, double allotPrice) {
    // Bonus and converted shares are taken whatever the cash: past the range they cannot be held.
    // Checked, as all below, before the position changes.
    // Past the range means the holding they join, not the new shares alone.
    long long given[2] = {0, 0};
    int side = 0;
    for (StockSide* s : {&longSide, &shortSide}) {
        if (!withinQuantityRange(static_cast<double>(s->dividendRecordQty) * (capitalConversion + bonusRatio))) {
            throw SharesPastRange(symbol, "capitalConversion, bonusRatio");
        }
        given[side] = wholeSharesOf(s->dividendRecordQty, capitalConversion, bonusRatio);
        if (!sideTakesShares(*s, given[side++])) throw SharesPastRange(symbol, "capitalConversion, bonusRatio");
    }
    // Whole shares are allotted and whole shares paid for: a fraction of a share is neither.
    const double allotted[2] = {allottedShares(longSide.dividendRecordQty, allotRatio),
                                allottedShares(shortSide.dividendRecordQty, allotRatio)};
    AllotmentTaken out;
    out.allotted = allotted[0] + allotted[1];
    const bool paidInFull = !(out.allotted * allotPrice > cash);
    // Short of cash, the account takes as many whole shares as the cash covers, its long side first;
    // an allotment past the range is refused only where the shares taken would be.
    double affordable = paidInFull ? out.allotted : static_cast<double>(sharesPaidFor(cash, allotPrice));
    long long taken[2] = {0, 0};
    side = 0;
    for (StockSide* s : {&longSide, &shortSide}) {
        const double shares = std::min(allotted[side], affordable);
        if (!withinQuantityRange(shares) || !quantitySumFits(given[side], static_cast<long long>(shares)) ||
            !sideTakesShares(*s, given[side] + static_cast<long long>(shares))) {
            throw SharesPastRange(symbol, "allotRatio");
        }
        affordable -= shares;
        taken[side++] = static_cast<long long>(shares);
    }
    side = 0;
    for (StockSide* s : {&longSide, &shortSide}) {
        s->extraPos = given[side] + taken[side];
        s->extraCost = static_cast<double>(taken[side]) * allotPrice;
        s->todayExtraCost = s->extraCost;
        out.taken += taken[side++];
        out.payment += s->extraCost;
    }
    clearDividendPos();
    return out;
}

double StockPosition::receiveDividendCash() {
    const double cash = longSide.dividendCash - shortSide.dividendCash;
    longSide.dividendCash = shortSide.dividendCash = 0;
    return cash;
}

void StockPosition::convertExtraPos() {
    // All four sums are checked before any changes.
    const long long longQty = checkedQuantitySum(longSide.positionQty, longSide.extraPos, symbol);
    const long long shortQty = checkedQuantitySum(shortSide.positionQty, shortSide.extraPos, symbol);
    const long long longOpened = checkedQuantitySum(longSide.holdingOpenQty, longSide.extraPos, symbol);
    const long long shortOpened = checkedQuantitySum(shortSide.holdingOpenQty, shortSide.extraPos, symbol);
    longSide.positionQty = longQty;
    shortSide.positionQty = shortQty;
    longSide.holdingOpenQty = longOpened;
    shortSide.holdingOpenQty = shortOpened;
    // Listed, the new shares are a lot at what they cost, so a sale of them realizes against it.
    for (StockSide* s : {&longSide, &shortSide}) {
        const double price = s->extraPos == 0 ? 0.0 : s->extraCost / static_cast<double>(s->extraPos);
        (s == &longSide ? longLots : shortLots).push_back({price, s->extraPos});
        s->holdingOpenValue += s->extraCost;
        s->extraPos = 0;
        s->extraCost = 0;
    }
}

void StockPosition::dropExtraPos() {
    longSide.extraPos = shortSide.extraPos = 0;
    longSide.extraCost = shortSide.extraCost = 0;
    longSide.todayExtraCost = shortSide.todayExtraCost = 0;
}

BondPosition::BondPosition(const BondSecuRefData& ref, int tradeDate, bool xshg)
    : isXSHGBond(xshg), lastDate(tradeDate), secuRef(ref) {}

void BondPosition::addBuyTrade(long long qty, double price) {
    const double value = static_cast<double>(qty) * price;
    positionQty += qty;
    todayBuyQty += qty;
    buyQty += qty;
    todayBuyValue += value;
    buyValue += value;
    todayLots.push_back({price, qty});
}

void BondPosition::addSellTrade(long long qty, double price) {
    long long rest = qty;
    double cost = 0;
    for (BondData& day : lotHistory) {
        if (rest == 0) break;
        cost += takeLotsFirstInFirstOut(day.lots, rest);
    }
    if (rest > 0) cost += takeLotsFirstInFirstOut(todayLots, rest);
    positionQty -= qty;
    if (rest > 0) throw RuntimeException("[PLUGIN::BACKTEST] fatal error occurs in closing position.");
    realizedProfit += (static_cast<double>(qty) * price - cost) / 100;
}

void BondPosition::initBottomPosition(long long qty, double price, bool setPrev) {
    if (setPrev) {
        prevPositionQty += qty;
        lastPrice = price;
    }
    positionQty += qty;
    buyQty += qty;
    buyValue += static_cast<double>(qty) * price;
    lotHistory.push_back(BondData{{{price, qty}}});
}

void BondPosition::updateDate(int date, double price) {
    lotHistory.push_back(BondData{todayLots});
    todayLots.clear();
    lastPrice = price;
    prevPositionQty = positionQty;
    todayBuyValue = 0;
    todayBuyQty = 0;
    updateInterest(date - lastDate);
    lastDate = date;
}

void BondPosition::updateInterest(int days) {
    if (days < 1) return;
    const double daily = 100 * secuRef.couponRate * static_cast<double>(positionQty) / 365;
    for (int i = 0; i < days; ++i) accruedInterest += daily;
}

double BondPosition::getFloatingProfit(double price) const {
    double profit = 0;
    for (const BondData& day : lotHistory) {
        for (const TradeData& lot : day.lots) profit += static_cast<double>(lot.qty) * (price - lot.price) / 100;
    }
    for (const TradeData& lot : todayLots) profit += static_cast<double>(lot.qty) * (price - lot.price) / 100;
    return profit;
}

}  // namespace BacktestPlugin
}  // namespace hcx
