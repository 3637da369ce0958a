/*
 * Tracks one security in a margin account in three forms: shares held as collateral, shares bought
 * with borrowed money, and borrowed shares sold short. A shared base finds the security's ratios
 * for a date and keeps dividend cash and cash still owed. Trades go into today's lots, the date
 * change files those under past days, and closing uses past days first. A reference update then
 * puts the new day's ratios on the held lots, which the margin formulas read. Dividends take two
 * steps, a record day that fixes the quantity and an exclude step that turns it into extra shares.
 */
#include "backtest/position/MarginPosition.h"

#include <cmath>

#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/Temporal.h"
#include "backtest/MessagePrefix.h"
#include "Position/QuantitySums.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


bool isDictionary(const ConstantSP& value) { return !value.isNull() && value->isDictionary(); }

// A DOUBLE of the day's values, or null when it is missing, null or of another type.
bool dayValue(const ConstantSP& day, const std::string& key, double& value) {
    ConstantSP member = day->getMember(key);
    if (member.isNull() || member->isNothing() || member->isNull() || member->getType() != DT_DOUBLE) return false;
    // Written only on success, so on failure the caller's variable keeps what it had.
    value = member->getDouble();
    return true;
}

// An absolute tolerance, used so that a price equal to the lot price but for rounding does not
// count as a gain.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) < 0.00001; }

// The quantity and the value at lot prices of every lot, past days' groups first; `include`
// chooses today's lots that count.
template <class Group, class Lot, class Include>
void sumLots(const std::vector<Group>& groups, const std::vector<Lot>& today, Include include, long long& qty,
             double& value) {
    // The outputs are reset here, so callers may pass a live field and have it replaced, as
    // SecuLendingPosition::updateDate does with prevSellValue.
    qty = 0;
    value = 0;
    for (const Group& group : groups) {
        for (const Lot& lot : group.lots) {
            qty += lot.qty;
            value += static_cast<double>(lot.qty) * lot.price;
        }
    }
    for (const Lot& lot : today) {
        // The filter applies to today's lots alone; lots of past days always count.
        if (!include(lot)) continue;
        qty += lot.qty;
        value += static_cast<double>(lot.qty) * lot.price;
    }
}

template <class Lot>
bool anyLot(const Lot&) {
    return true;
}

}  // namespace

AbstractMarginPosition::AbstractMarginPosition(const std::string& s, const ObjectPtr<Dictionary>& dict, int date)
    : symbol(s), refDate(date) {
    ConstantSP entry = dict.isNull() ? ConstantSP() : dict->getMember(s);
    if (!isDictionary(entry)) throw RuntimeException(PREFIX + "Can't get margin trading infomation of symbol " + s + ".");
    // The cast relies on the dictionary check above. From here on refData is the security's own
    // table, keyed by date, not the table of all symbols.
    refData = ObjectPtr<Dictionary>(static_cast<Dictionary*>(entry.get()));
}

// Throws when the date has no entry. The constructors use it because they need ratios at once;
// loadDay is the tolerant lookup for later days.
ConstantSP AbstractMarginPosition::getDaySecuRefInfo(const std::string& s, int date) const {
    ConstantSP day = refData->getMember(ConstantSP(new Int(date)));
    if (!isDictionary(day)) {
        throw RuntimeException(PREFIX + "Can't get margin trading infomation of " + s + " at date " +
                               Date::toString(date) + ".");
    }
    return day;
}

double AbstractMarginPosition::getSecuRefVal(const ConstantSP& day, const std::string& key) const {
    double value = 0;
    if (!dayValue(day, key, value)) {
        throw RuntimeException(PREFIX + "Invalid margin trading infomation, can't get " + key + ".");
    }
    return value;
}

// A day without an entry is accepted only when nothing is held: it returns false and leaves
// hasRefInfo false, which makes requireRefInfo refuse trades until a later day loads. With shares
// held it throws, as they could not be valued.
bool AbstractMarginPosition::loadDay(int date, bool holdsShares, ConstantSP& day) {
    refDate = date;
    day = refData->getMember(ConstantSP(new Int(date)));
    if (isDictionary(day)) {
        hasRefInfo = true;
        return true;
    }
    hasRefInfo = false;
    if (holdsShares) {
        throw RuntimeException(PREFIX + "Can't get margin trading infomation of symbol " + symbol + " at date " +
                               Date::toString(date) + ".");
    }
    return false;
}

// Hands the cash over once: a second call returns 0 until another record day sets it.
double AbstractMarginPosition::receiveDividendCash() {
    const double cash = dividendCash;
    dividendCash = 0;
    return cash;
}

// With 30 owed, cash of 100 becomes 70 and clears the debt, while cash of 20 becomes 0 and leaves
// 10 owed. As long as owedCash is not negative, zero or negative cash changes nothing.
void AbstractMarginPosition::payOwedCash(double& cash) {
    if (cash > owedCash) {
        cash -= owedCash;
        owedCash = 0;
    } else if (cash > 0) {
        owedCash -= cash;
        cash = 0;
    }
}

// Called before a trade touches any field, so a refused trade leaves the position as it was.
void AbstractMarginPosition::requireRefInfo(const char* kind) const {
    if (hasRefInfo) return;
    throw RuntimeException(PREFIX + "Can't update " + kind + " position because miss margin trading infomation of symbol " +
                           symbol + " at date " + Date::toString(refDate) + ".");
}

namespace {

// The day's ratio of `key` in a reference update: a missing value there is a plain format error.
double updatedValue(const ConstantSP& day, const std::string& key) {
    double value = 0;
    if (!dayValue(day, key, value)) throw RuntimeException(PREFIX + "Invalid margin trading infomation.");
    return value;
}

}  // namespace

// ---- collateral ----

CollateralPosition::CollateralPosition(const std::string& s, const ObjectPtr<Dictionary>& dict, int date)
    : AbstractMarginPosition(s, dict, date) {
    // One running lot takes all of the day's purchases, since a collateral lot holds only a ratio
    // and a quantity, no price.
    todayLot.conversionRatio = getSecuRefVal(getDaySecuRefInfo(s, date), "conversionRatio");
}

void CollateralPosition::initPosition(long long qty, double price, double ratio) {
    positionQty = prevPositionQty = qty;
    buyValue = prevBuyValue = price * static_cast<double>(qty);
    // The opening holding enters as a past lot, so sales use it before today's purchases.
    lots.push_back({ratio, qty});
}

void CollateralPosition::updatePosition(int direction, long long qty, double price) {
    requireRefInfo("collateral");
    const double value = static_cast<double>(qty) * price;
    if (direction == 1) {
        todayBuyQty += qty;
        positionQty += qty;
        todayLot.qty += qty;
        todayBuyValue += value;
        buyValue += value;
        return;
    }
    // Directions 2 and 7 both reduce the holding. Others are refused before any quantity or value
    // changes.
    if (direction != 2 && direction != 7) {
        throw RuntimeException(PREFIX + "Unknown trade direction " + std::to_string(direction) + ".");
    }
    positionQty -= qty;
    // The sale's own value comes off, not the cost of the shares sold. Buying 100 at 10 and
    // selling 50 at 12 leaves 1000 - 600 = 400, so the average price becomes 8.
    buyValue -= value;
    long long rest = qty;
    size_t used = 0;
    // Used-up lots are only counted here and erased together afterwards. Selling 150 from lots of
    // 100 and 200 gives used = 1 and cuts the second lot to 150.
    while (rest > 0 && used < lots.size()) {
        if (lots[used].qty > rest) {
            lots[used].qty -= rest;
            rest = 0;
            break;
        }
        rest -= lots[used].qty;
        ++used;
    }
    lots.erase(lots.begin(), lots.begin() + static_cast<std::ptrdiff_t>(used));
    // What past lots could not cover comes out of today's lot; rest is 0 when they covered it all.
    todayLot.qty -= rest;
}

void CollateralPosition::updateDate() {
    prevBuyValue = todayBuyValue;
    todayBuyValue = 0;
    // Shares granted but not yet released count in the previous day's quantity.
    prevPositionQty = frozenPos + positionQty;
    todayBuyQty = 0;
    // Filed before its quantity is reset. todayLot keeps its ratio until the next reference update
    // replaces it.
    lots.push_back(todayLot);
    todayLot.qty = 0;
}

void CollateralPosition::updateDateSecurityReferenceData(int date) {
    ConstantSP day;
    if (loadDay(date, positionQty > 0, day)) {
        todayLot.conversionRatio = updatedValue(day, "conversionRatio");
    } else {
        todayLot.conversionRatio = 0;
    }
    // The day's ratio values every share held that day, whenever it was bought.
    for (CollateralTradeData& lot : lots) lot.conversionRatio = todayLot.conversionRatio;
}

// Each lot adds its market value times its ratio: 100 shares at 10 with ratio 0.7 give 700. Shares
// still in frozenPos add nothing until released.
double CollateralPosition::computeMargin(double price) const {
    double margin = 0;
    for (const CollateralTradeData& lot : lots) margin += static_cast<double>(lot.qty) * price * lot.conversionRatio;
    return margin + price * static_cast<double>(todayLot.qty) * todayLot.conversionRatio;
}

double CollateralPosition::getBuyAvgPrice() const {
    // Frozen shares dilute the average even before release: 1000 spent on 100 shares with 10
    // frozen gives about 9.09. The zero test avoids dividing by an empty holding.
    const long long qty = frozenPos + positionQty;
    return qty == 0 ? 0 : buyValue / static_cast<double>(qty);
}

// Adds no interest to what stays owed, unlike the two borrowing positions.
void CollateralPosition::updateInsufficientCash(double& cash) { payOwedCash(cash); }

void CollateralPosition::handleDividendRecordDay(double cashPerShare, double, double) {
    // Fixes the quantity that handleExclude will use, so trades between the two steps do not
    // change the entitlement.
    dividendRecordQty = positionQty;
    dividendCash = static_cast<double>(positionQty) * cashPerShare;
}

double CollateralPosition::handleExclude(double capitalConversion, double bonusRatio, double) {
    // The product is cut to whole shares: 150 recorded shares with ratios 0.1 and 0.25 give 52.5,
    // so 52. They wait in frozenPos until released.
    frozenPos = wholeSharesOf(dividendRecordQty, bonusRatio, capitalConversion);
    dividendRecordQty = 0;
    return 0;
}

// Released shares join today's lot, behind past lots in the selling order. buyValue stays as it
// is, so they carry no cost.
long long CollateralPosition::releaseForzenPos() {
    const long long released = frozenPos;
    positionQty += released;
    todayLot.qty += released;
    frozenPos = 0;
    return released;
}

// ---- margin buy ----

MarginBuyPosition::MarginBuyPosition(const std::string& s, const ObjectPtr<Dictionary>& dict, int date, double rate)
    : AbstractMarginPosition(s, dict, date), interestRate(rate) {
    ConstantSP day = getDaySecuRefInfo(s, date);
    conversionRatio = getSecuRefVal(day, "conversionRatio");
    tradingMargin = getSecuRefVal(day, "tradingMargin");
}

// Counted from the lots on each call, so there is no stored total to keep in step. Frozen shares
// are not included.
long long MarginBuyPosition::lotQty() const {
    long long qty = 0;
    double value = 0;
    sumLots(lotGroups, todayLots, anyLot<TradeData>, qty, value);
    return qty;
}

void MarginBuyPosition::initPosition(long long qty, double value, double ratio, double margin) {
    // The lot price is derived from the value, so qty must not be zero.
    lotGroups.push_back({ratio, margin, {{value / static_cast<double>(qty), qty}}});
    debt += value;
    prevQty += qty;
    prevBalance = debt;
}

// Reserves the order's amount at the price stored in creditPrice. addTradeOrder and failOrder must
// give back the same price and quantity for the reservation to return to zero.
void MarginBuyPosition::increaseUnfinishedBalance(GeneralOrderInfo& order, double price) {
    order.creditPrice = price;
    unfinishedBalance += static_cast<double>(order.orderQty) * price;
}

void MarginBuyPosition::failOrder(double price, long long qty) { unfinishedBalance -= static_cast<double>(qty) * price; }

void MarginBuyPosition::addTradeOrder(double orderPrice, long long orderQty, double tradePrice, long long tradeQty,
                                      double feeRate) {
    requireRefInfo("margin buy");
    const double value = static_cast<double>(tradeQty) * tradePrice;
    todayQty += tradeQty;
    todayBalance += value;
    // The reservation is released at the order price while the debt is booked at the trade price:
    // 100 ordered at 10 and filled at 9.8 frees 1000 and adds 980 to debt.
    unfinishedBalance -= static_cast<double>(orderQty) * orderPrice;
    todayLots.push_back({tradePrice, tradeQty});
    debt += value;
    realizedCash -= value * feeRate;
}

// Closes lots oldest first, then settles in a fixed order: lot cost off the debt, net result into
// cash, a cash shortfall into owedCash, then repayFund against remaining debt and interest, and
// finally cash against interest. Interest that neither can cover stays accrued.
void MarginBuyPosition::addCloseOrder(double price, long long qty, double feeRate, double& cash, double& repayFund) {
    requireRefInfo("margin buy");
    long long rest = qty;
    double cost = 0;
    for (MarginBuyPositionData& group : lotGroups) {
        if (rest == 0) break;
        cost += takeLotsFirstInFirstOut(group.lots, rest);
    }
    if (rest > 0) cost += takeLotsFirstInFirstOut(todayLots, rest);
    debt -= cost;
    if (rest > 0) throw RuntimeException(PREFIX + "Close position failed.");
    // Earlier repayments can leave less debt than the lots cost. With 600 of debt left and a cost
    // of 1000, debt reaches -400 and that 400 goes back to cash.
    if (debt < 0) {
        cash -= debt;
        debt = 0;
    }
    // Selling 100 at 12 with a fee rate of 0.001 and a cost of 1000 gives 1200 x 0.999 - 1000 =
    // 198.8. The cost part of the proceeds has already served to lower the debt.
    const double net = static_cast<double>(qty) * price * (1 - feeRate) - cost;
    realizedCash += net;
    cash += net;
    if (cash < 0) {
        owedCash -= cash;
        cash = 0;
    }
    if (debt > 0) {
        if (repayFund >= debt) {
            repayFund -= debt;
            debt = 0;
        } else {
            debt -= repayFund;
            repayFund = 0;
        }
    }
    const double fromFund = std::min(repayFund, accruedInterest);
    repayFund -= fromFund;
    accruedInterest -= fromFund;
    if (accruedInterest > 0 && cash > 0) {
        const double fromCash = std::min(cash, accruedInterest);
        cash -= fromCash;
        accruedInterest -= fromCash;
    }
}

// The full amount leaves cash first and any excess over the debt returns: cash 1000, amount 500
// and debt 300 end as cash 700 and debt 0. Lots are untouched, so debt can fall below their cost.
void MarginBuyPosition::repayAmount(double& cash, double amount) {
    cash -= amount;
    if (amount >= debt) {
        cash += amount - debt;
        debt = 0;
    } else {
        debt -= amount;
    }
}

void MarginBuyPosition::updateInterest(double& interest) {
    // The yearly rate is spread over 360 days: 36000 of debt at 0.05 costs 5 a day. Payments lower
    // accruedInterest, while totalInterest keeps the full charge for getProfit.
    const double day = interestRate * debt / 360;
    accruedInterest += day;
    interest += day;
    totalInterest += day;
}

void MarginBuyPosition::updateInsufficientCash(double& cash) {
    payOwedCash(cash);
    // Interest is charged on what is left after payment and joins the same balance, so it
    // compounds from day to day.
    owedCash += interestRate * owedCash / 360;
}

// Drops both reservations: the amount computeMargin subtracts and the quantity getClosableTotalQty
// subtracts.
void MarginBuyPosition::clearUnfinishedTrade() {
    unfinishedBalance = 0;
    unfinishedCloseQty = 0;
}

void MarginBuyPosition::updateDate() {
    prevQty = lotQty();
    prevBalance = debt;
    todayQty = 0;
    todayBalance = 0;
    lotGroups.push_back({conversionRatio, tradingMargin, todayLots});
    todayLots.clear();
    unfinishedBalance = 0;
}

void MarginBuyPosition::updateDateSecurityReferenceData(int date) {
    long long qty = 0;
    double balance = 0;
    // This quantity includes frozen shares, so a position holding nothing else still requires the
    // day's ratios.
    getTotalBuyQtyAndBalance(qty, balance);
    ConstantSP day;
    if (loadDay(date, qty != 0, day)) {
        conversionRatio = updatedValue(day, "conversionRatio");
        tradingMargin = updatedValue(day, "tradingMargin");
    } else {
        conversionRatio = tradingMargin = 0;
    }
    // The day's ratios value every lot held that day, whenever it was bought.
    for (MarginBuyPositionData& group : lotGroups) {
        group.conversionRatio = conversionRatio;
        group.tradingMargin = tradingMargin;
    }
}

double MarginBuyPosition::computeMargin(double price) const {
    double margin = -accruedInterest;
    // A gain is scaled by the ratio, a loss counts in full, and the lot's cost times its margin
    // rate is used up. For 100 shares at 10 with ratio 0.7 and margin 1, a price of 12 gives 140 -
    // 1000 = -860 and a price of 9 gives -100 - 1000 = -1100.
    auto add = [&](const TradeData& lot, double ratio, double lotMargin) {
        const double c = lot.price;
        const double q = static_cast<double>(lot.qty);
        const double factor = price < c || nearlyEqual(c, price) ? 1.0 : ratio;
        margin += (price - c) * q * factor - c * q * lotMargin;
    };
    for (const MarginBuyPositionData& group : lotGroups) {
        for (const TradeData& lot : group.lots) add(lot, group.conversionRatio, group.tradingMargin);
    }
    for (const TradeData& lot : todayLots) add(lot, conversionRatio, tradingMargin);
    return margin - unfinishedBalance;
}

double MarginBuyPosition::computeMarketValue(double price) const {
    return static_cast<double>(lotQty() + frozenPos) * price;
}

double MarginBuyPosition::computeMarketValueDeductTradeValue(double price) const {
    return computeMarketValue(price) - debt;
}

// Trade fees are already inside realizedCash. After buying 100 at 10 with a fee rate of 0.001, a
// price of 11 gives 1100 - 1000 - 1 = 99, less the interest charged.
double MarginBuyPosition::getProfit(double price) const {
    return computeMarketValueDeductTradeValue(price) + realizedCash - totalInterest;
}

long long MarginBuyPosition::getClosableTotalQty() const { return lotQty() - unfinishedCloseQty; }

void MarginBuyPosition::getTotalBuyQtyAndBalance(long long& qty, double& balance) const {
    sumLots(lotGroups, todayLots, anyLot<TradeData>, qty, balance);
    // Frozen shares raise the quantity but not the balance, as they cost nothing.
    qty += frozenPos;
}

void MarginBuyPosition::getTodayBuyQtyAndBalance(long long& qty, double& balance) const {
    qty = todayQty;
    balance = todayBalance;
}

void MarginBuyPosition::getYesterdayBuyQtyAndBalance(long long& qty, double& balance) const {
    qty = prevQty;
    balance = prevBalance;
}

void MarginBuyPosition::handleDividendRecordDay(double cashPerShare, double, double) {
    dividendRecordQty = lotQty();
    dividendCash = static_cast<double>(dividendRecordQty) * cashPerShare;
}

double MarginBuyPosition::handleExclude(double capitalConversion, double bonusRatio, double) {
    frozenPos = wholeSharesOf(dividendRecordQty, bonusRatio, capitalConversion);
    dividendRecordQty = 0;
    return 0;
}

long long MarginBuyPosition::releaseForzenPos() {
    const long long released = frozenPos;
    // Released shares become a lot priced at zero, so their closing proceeds, less the fee, count
    // wholly as gain.
    todayLots.push_back({0.0, released});
    frozenPos = 0;
    return released;
}

// ---- securities lending ----

SecuLendingPosition::SecuLendingPosition(const std::string& s, const ObjectPtr<Dictionary>& dict, int date, double rate)
    : AbstractMarginPosition(s, dict, date), shortFeeRate(rate) {
    ConstantSP day = getDaySecuRefInfo(s, date);
    conversionRatio = getSecuRefVal(day, "conversionRatio");
    lendingMargin = getSecuRefVal(day, "lendingMargin");
}

long long SecuLendingPosition::lotQty() const {
    long long qty = 0;
    double value = 0;
    sumLots(lotGroups, todayLots, anyLot<SecuLendingTradeData>, qty, value);
    return qty;
}

// The lot keeps the average sale price, while price is used only to value the opening debt. qty
// must not be zero. The lot's false closable flag has no effect, as past days' lots are not
// filtered by it.
void SecuLendingPosition::initPosition(long long qty, double value, double ratio, double margin, double price) {
    const double lotPrice = value / static_cast<double>(qty);
    lotGroups.push_back({ratio, margin, {{false, lotPrice, qty}}});
    prevQty += qty;
    prevSellValue += static_cast<double>(qty) * lotPrice;
    prevBalance = computeDebt(price);
}

void SecuLendingPosition::increaseUnfinishedBalance(GeneralOrderInfo& order, double price) {
    order.creditPrice = price;
    unfinishedBalance += static_cast<double>(order.orderQty) * price;
}

void SecuLendingPosition::failOrder(double price, long long qty) { unfinishedBalance -= static_cast<double>(qty) * price; }

void SecuLendingPosition::addTradeOrder(double orderPrice, long long orderQty, double tradePrice, long long tradeQty,
                                        double feeRate) {
    requireRefInfo("secu lending");
    const double value = static_cast<double>(tradeQty) * tradePrice;
    todayQty += tradeQty;
    todayBalance += value;
    unfinishedBalance -= static_cast<double>(orderQty) * orderPrice;
    // A fresh short sale is not closable on the day it is made; updateDate sets the flag when the
    // day is filed.
    todayLots.push_back({false, tradePrice, tradeQty});
    realizedCash -= value * feeRate;
}

// Buys back borrowed shares. Here cost is what the lots were sold for, so selling 100 at 10 and
// buying back at 9 with a fee rate of 0.001 nets 1000 - 900 - 0.9 = 99.1. The net goes to
// repayFund; a negative fund draws on cash, and negative cash becomes owedCash. Accrued fees are
// paid last, from the fund and then from cash.
void SecuLendingPosition::addCloseOrder(double price, long long qty, double feeRate, double& cash, double& repayFund) {
    requireRefInfo("secu lending");
    long long rest = qty;
    double cost = 0;
    auto take = [&](std::vector<SecuLendingTradeData>& lots, bool closableOnly) {
        for (size_t i = 0; i < lots.size() && rest > 0;) {
            SecuLendingTradeData& lot = lots[i];
            if (closableOnly && !lot.closable) {
                ++i;
                continue;
            }
            if (lot.qty > rest) {
                lot.qty -= rest;
                cost += static_cast<double>(rest) * lot.price;
                rest = 0;
                break;
            }
            cost += static_cast<double>(lot.qty) * lot.price;
            rest -= lot.qty;
            // The index does not advance after an erase, because the next lot has moved into this
            // place.
            lots.erase(lots.begin() + static_cast<std::ptrdiff_t>(i));
        }
    };
    for (SecuLendingPositionData& group : lotGroups) take(group.lots, false);
    // Among today's lots only closable ones may be used, such as the shares handleExclude adds.
    take(todayLots, true);
    if (rest > 0) throw RuntimeException(PREFIX + "Close position failed.");
    const double value = static_cast<double>(qty) * price;
    const double net = cost - value - value * feeRate;
    realizedCash += net;
    repayFund += net;
    if (repayFund < 0) {
        cash += repayFund;
        repayFund = 0;
    }
    if (cash < 0) {
        owedCash -= cash;
        cash = 0;
    }
    const double fromFund = std::min(repayFund, accruedShortFee);
    repayFund -= fromFund;
    accruedShortFee -= fromFund;
    if (accruedShortFee > 0 && cash > 0) {
        const double fromCash = std::min(cash, accruedShortFee);
        cash -= fromCash;
        accruedShortFee -= fromCash;
    }
}

void SecuLendingPosition::updateShortFee(double price, double& fee) {
    // The fee follows the market value, not the sale price: 1000 shares at 20 with a rate of 0.09
    // cost 20000 x 0.09 / 360 = 5 a day.
    const double day = price * static_cast<double>(lotQty()) * shortFeeRate / 360;
    accruedShortFee += day;
    fee += day;
    totalShortFee += day;
}

void SecuLendingPosition::updateInsufficientCash(double& cash) {
    payOwedCash(cash);
    owedCash += shortFeeRate * owedCash / 360;
}

void SecuLendingPosition::clearUnfinishedTrade() {
    unfinishedBalance = 0;
    unfinishedCloseQty = 0;
}

void SecuLendingPosition::updateDate(double price) {
    prevQty = lotQty();
    long long qty = 0;
    getTotalSellQtyAndBalance(qty, prevSellValue);
    // Taken while unfinishedBalance still stands, so orders not yet filled are part of the
    // previous balance.
    prevBalance = computeDebt(price);
    todayQty = 0;
    todayBalance = 0;
    for (SecuLendingTradeData& lot : todayLots) lot.closable = true;
    lotGroups.push_back({conversionRatio, lendingMargin, todayLots});
    todayLots.clear();
    unfinishedBalance = 0;
}

void SecuLendingPosition::updateDateSecurityReferenceData(int date) {
    long long qty = 0;
    double balance = 0;
    getTotalSellQtyAndBalance(qty, balance);
    ConstantSP day;
    if (loadDay(date, qty != 0, day)) {
        conversionRatio = updatedValue(day, "conversionRatio");
        lendingMargin = updatedValue(day, "lendingMargin");
    } else {
        conversionRatio = lendingMargin = 0;
    }
    // The day's ratios value every lot held that day, whenever it was sold short.
    for (SecuLendingPositionData& group : lotGroups) {
        group.conversionRatio = conversionRatio;
        group.lendingMargin = lendingMargin;
    }
}

// What is owed is shares, so the debt moves with the market price; reserved orders are added at
// their order price.
double SecuLendingPosition::computeDebt(double price) const {
    return price * static_cast<double>(lotQty()) + unfinishedBalance;
}

double SecuLendingPosition::computeMargin(double price) const {
    double margin = -accruedShortFee;
    // The mirror of a margin buy: a falling price is the gain scaled by the ratio, and the margin
    // is charged on market value. For 100 sold at 10 with both rates 0.5, a price of 8 gives 100 -
    // 400 = -300 and a price of 11 gives -100 - 550 = -650.
    auto add = [&](const SecuLendingTradeData& lot, double ratio, double lotMargin) {
        const double c = lot.price;
        const double q = static_cast<double>(lot.qty);
        const double factor = price > c || nearlyEqual(price, c) ? 1.0 : ratio;
        margin += (c - price) * q * factor - q * price * lotMargin;
    };
    for (const SecuLendingPositionData& group : lotGroups) {
        for (const SecuLendingTradeData& lot : group.lots) add(lot, group.conversionRatio, group.lendingMargin);
    }
    for (const SecuLendingTradeData& lot : todayLots) add(lot, conversionRatio, lendingMargin);
    return margin - unfinishedBalance;
}

double SecuLendingPosition::computeTradeValueDeductMarketValue(double price) const {
    long long qty = 0;
    double value = 0;
    sumLots(lotGroups, todayLots, anyLot<SecuLendingTradeData>, qty, value);
    return value - price * static_cast<double>(qty);
}

double SecuLendingPosition::getProfit(double price) const {
    return computeTradeValueDeductMarketValue(price) + realizedCash - totalShortFee;
}

long long SecuLendingPosition::getClosableTotalQty() const {
    long long qty = 0;
    double value = 0;
    // Unlike a margin buy, shares sold short today are left out unless flagged closable.
    sumLots(lotGroups, todayLots, [](const SecuLendingTradeData& lot) { return lot.closable; }, qty, value);
    return qty - unfinishedCloseQty;
}

void SecuLendingPosition::getTotalSellQtyAndBalance(long long& qty, double& balance) const {
    sumLots(lotGroups, todayLots, anyLot<SecuLendingTradeData>, qty, balance);
}

void SecuLendingPosition::getTodaySellQtyAndBalance(long long& qty, double& balance) const {
    qty = todayQty;
    balance = todayBalance;
}

void SecuLendingPosition::getYesterdaySellQtyAndBalance(long long& qty, double& balance) const {
    qty = prevQty;
    // Returns the value at sale prices, not prevBalance, which is the debt at market price.
    balance = prevSellValue;
}

void SecuLendingPosition::handleDividendRecordDay(double cashPerShare, double price) {
    // Kept because equityCompensation needs the record day's price after the market has moved on.
    recordPrice = price;
    dividendRecordQty = lotQty();
    dividendCash = static_cast<double>(dividendRecordQty) * cashPerShare;
}

double SecuLendingPosition::rightsCompensation(long long qty, double recordPrice, double allotPrice,
                                               double allotRatio, double cashPerShare, double bonusRatio) {
    // x is the share price adjusted for the allotment, cash and bonus. With a record price of 10,
    // allotment at 5 and ratio 0.25, x = 11.25 / 1.25 = 9, so 1000 shares give 1000 x 0.25 x 4 =
    // 1000. An allotment price at or above x is worth nothing.
    const double x = (allotRatio * allotPrice + recordPrice - cashPerShare) / (bonusRatio + 1 + allotRatio);
    if (allotPrice > x || nearlyEqual(x, allotPrice)) return 0;
    return static_cast<double>(qty) * allotRatio * (x - allotPrice);
}

// Must run after the record day and before handleExclude, which clears dividendRecordQty and would
// make the result 0.
double SecuLendingPosition::equityCompensation(double allotPrice, double allotRatio, double cashPerShare,
                                               double bonusRatio) const {
    return rightsCompensation(dividendRecordQty, recordPrice, allotPrice, allotRatio, cashPerShare, bonusRatio);
}

long long SecuLendingPosition::handleExclude(double capitalConversion, double bonusRatio) {
    const long long qty =
        wholeSharesOf(dividendRecordQty, bonusRatio, capitalConversion);
    // The extra shares are owed at once, with no frozen stage. Their zero price means buying them
    // back is a full loss, and the true flag lets them be closed the same day.
    todayLots.push_back({true, 0.0, qty});
    dividendRecordQty = 0;
    return qty;
}

}  // namespace BacktestPlugin
}  // namespace hcx
