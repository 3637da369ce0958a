// The credit account's positions, found or created per symbol at the current trade date, and the
// figures valued from them at the last prices: cash, debts, interest and fees, market value,
// equity, net value, the margin guarantee and the maintenance ratio.
#include <cmath>
#include <cstdlib>
#include <string>

#include "backtest/MarginTradingEngine.h"
#include "hcx/Scalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Derives the account's figures on demand from three per-symbol position maps, the last prices,
// the cash record and the open orders; no total is kept, so a figure follows a changed price or
// position at its next call. The position getters add an entry for a symbol not yet in their map,
// while the valuation methods are const and only read. Small sums per kind of position are built
// first, and market value, equity, net value and the maintenance ratio are composed from them.
// Prices should therefore be updated before a figure is asked for, as initBottomPosition does
// before its checks.
constexpr double TOLERANCE = 0.00001;

// Calls make only when the symbol is missing, so an existing position keeps the date and rate it
// was created with. The returned reference points into the object owned by the map's shared_ptr,
// so adding other symbols later doesn't invalidate it. Even a plain lookup can grow the map: an
// entry doesn't prove that shares are held.
template <class Position, class Make>
Position& findOrCreate(std::map<std::string, std::shared_ptr<Position>>& positions, const std::string& symbol,
                       Make make) {
    auto it = positions.find(symbol);
    if (it == positions.end()) it = positions.emplace(symbol, make()).first;
    return *it->second;
}

// Adds in the map's symbol order, so the floating-point rounding is the same whatever order the
// positions were opened in. An empty map gives 0.
template <class Positions, class Figure>
double sumOver(const Positions& positions, Figure figure) {
    double sum = 0;
    for (const auto& [symbol, position] : positions) sum += figure(symbol, *position);
    return sum;
}

}  // namespace

CollateralPosition& MarginTradingEngine::getCollateralPos(const std::string& symbol) {
    return findOrCreate(collateralPositions, symbol, [&] {
        return std::make_shared<CollateralPosition>(symbol, marginTradingInfo, orderDate());
    });
}

// The configured rate is handed over only at creation; updateBottomInterestAndFee later reads the
// rate back from the position.
MarginBuyPosition& MarginTradingEngine::getMarginBuyPos(const std::string& symbol) {
    return findOrCreate(marginBuyPositions, symbol, [&] {
        return std::make_shared<MarginBuyPosition>(symbol, marginTradingInfo, orderDate(),
                                                   config.marginTradingInterestRate);
    });
}

SecuLendingPosition& MarginTradingEngine::getSecuLendingPos(const std::string& symbol) {
    return findOrCreate(secuLendingPositions, symbol, [&] {
        return std::make_shared<SecuLendingPosition>(symbol, marginTradingInfo, orderDate(),
                                                     config.secuLendingInterestRate);
    });
}

// The union in ascending order, each symbol once even if held in several kinds. It is a copy, so
// positions may be created while a caller walks it, and it can include symbols whose positions are
// empty.
std::set<std::string> MarginTradingEngine::positionSymbols() const {
    std::set<std::string> symbols;
    for (const auto& entry : collateralPositions) symbols.insert(entry.first);
    for (const auto& entry : marginBuyPositions) symbols.insert(entry.first);
    for (const auto& entry : secuLendingPositions) symbols.insert(entry.first);
    return symbols;
}

double MarginTradingEngine::lastPriceOf(const std::string& symbol) const { return getPriceHelper(symbol, lastPrices); }

// The share count only decides how the price is looked up. With nothing held, a symbol that never
// had a price is valued at 0.0 instead of going through getPriceHelper, so an empty position left
// by a getter needs no price.
double MarginTradingEngine::markPriceOf(const std::string& symbol, long long shares) const {
    if (shares != 0) return lastPriceOf(symbol);
    auto it = lastPrices.find(symbol);
    return it == lastPrices.end() ? 0.0 : it->second;
}

// Sums absolute values so that opposite signs can't cancel into "nothing held": 100 and -100 give
// 200, not 0. The valuations here only test the result against zero, so it must not be read as the
// quantity owned.
long long MarginTradingEngine::sharesOf(const CollateralPosition& p) {
    long long shares = std::llabs(p.positionQty) + std::llabs(p.frozenPos) + std::llabs(p.todayLot.qty);
    for (const CollateralTradeData& lot : p.lots) shares += std::llabs(lot.qty);
    return shares;
}

long long MarginTradingEngine::sharesOf(const MarginBuyPosition& p) {
    long long qty = 0;
    double balance = 0;
    p.getTotalBuyQtyAndBalance(qty, balance);
    return std::llabs(qty) + std::llabs(p.frozenPos);
}

long long MarginTradingEngine::sharesOf(const SecuLendingPosition& p) {
    long long qty = 0;
    double balance = 0;
    p.getTotalSellQtyAndBalance(qty, balance);
    return qty;
}

// Cash still owed by each of the three kinds of position is taken off the account's cash. The
// surplus is added for the guarantee, the maintenance ratio and the long concentration, but left
// out of the enabled cash and the net value.
double MarginTradingEngine::getCashHelper(bool includeSurplus) const {
    double cash = accountInfo->cash + (includeSurplus ? shortSaleSurplus : 0.0);
    cash -= sumOver(collateralPositions, [](const std::string&, const auto& p) { return p.owedCash; });
    cash -= sumOver(marginBuyPositions, [](const std::string&, const auto& p) { return p.owedCash; });
    cash -= sumOver(secuLendingPositions, [](const std::string&, const auto& p) { return p.owedCash; });
    return cash;
}

ConstantSP MarginTradingEngine::getEnableCash() {
    const double cash = getCashHelper(false);
    // An infinite or NaN amount is returned as a null double, so a script doesn't receive it as a
    // number.
    return ConstantSP(new Double(std::isfinite(cash) ? cash : NULL_DOUBLE));
}

double MarginTradingEngine::getYesterdayMarginBuyDebt() const {
    return sumOver(marginBuyPositions, [](const std::string&, const MarginBuyPosition& p) { return p.prevBalance; });
}

double MarginTradingEngine::getYesterdaySecuLendingDebt() const {
    return sumOver(secuLendingPositions, [](const std::string&, const SecuLendingPosition& p) { return p.prevBalance; });
}

// Frozen shares still count at the full price; freezing moves them out of positionQty but not out
// of the account's value.
double MarginTradingEngine::getCollateralMarketValue() const {
    return sumOver(collateralPositions, [this](const std::string& symbol, const CollateralPosition& p) {
        return static_cast<double>(p.positionQty + p.frozenPos) * markPriceOf(symbol, sharesOf(p));
    });
}

// Principal only, including the unfinished balance. Interest has its own total, so callers that
// need both must add them, as computeTotalDebtWithInterestAndFee does.
double MarginTradingEngine::computeTotalMarginBuyDebt() const {
    return sumOver(marginBuyPositions,
                   [](const std::string&, const MarginBuyPosition& p) { return p.debt + p.unfinishedBalance; });
}

double MarginTradingEngine::computeTotalMarginBuyInterest() const {
    return sumOver(marginBuyPositions, [](const std::string&, const MarginBuyPosition& p) { return p.accruedInterest; });
}

double MarginTradingEngine::getTotalSecuLendingValue() const {
    return sumOver(secuLendingPositions, [](const std::string&, const SecuLendingPosition& p) {
        long long qty = 0;
        double value = 0;
        p.getTotalSellQtyAndBalance(qty, value);
        return value;
    });
}

// Revalued at the mark price on each call, so this debt moves with the market, unlike
// getTotalSecuLendingValue, which sums the recorded sale balances.
double MarginTradingEngine::computeTotalSecuLendingDebt() const {
    return sumOver(secuLendingPositions, [this](const std::string& symbol, const SecuLendingPosition& p) {
        return p.computeDebt(markPriceOf(symbol, sharesOf(p)));
    });
}

double MarginTradingEngine::computeTotalSecuLendingFee() const {
    return sumOver(secuLendingPositions,
                   [](const std::string&, const SecuLendingPosition& p) { return p.accruedShortFee; });
}

// checkValidInitialPosition compares this sum with the line of credit; computeShortConcentration
// adds the same four parts for its denominator, so a new kind of debt belongs in both.
double MarginTradingEngine::computeTotalDebtWithInterestAndFee() const {
    return computeTotalMarginBuyDebt() + computeTotalMarginBuyInterest() + computeTotalSecuLendingDebt() +
           computeTotalSecuLendingFee();
}

double MarginTradingEngine::computeTotalCollateralMarginBuyMarketValue() const {
    return getCollateralMarketValue() +
           sumOver(marginBuyPositions, [this](const std::string& symbol, const MarginBuyPosition& p) {
               return p.computeMarketValue(markPriceOf(symbol, sharesOf(p)));
           });
}

// Collateral enters at its full value, but the two credit kinds only through their difference
// between market and trade value, so the borrowed principal isn't subtracted again in
// computeTotalEquity. computeTotalCollateralMarginBuyMarketValue instead takes margin-bought
// shares through computeMarketValue.
double MarginTradingEngine::computeTotalMarketValue() const {
    return getCollateralMarketValue() +
           sumOver(marginBuyPositions,
                   [this](const std::string& symbol, const MarginBuyPosition& p) {
                       return p.computeMarketValueDeductTradeValue(markPriceOf(symbol, sharesOf(p)));
                   }) +
           sumOver(secuLendingPositions, [this](const std::string& symbol, const SecuLendingPosition& p) {
               return p.computeTradeValueDeductMarketValue(markPriceOf(symbol, sharesOf(p)));
           });
}

// Interest and fees are the only debts taken off here. With market value 500, cash 300, frozen
// funds 200, interest 5 and fees 1, the equity is 994.
double MarginTradingEngine::computeTotalEquity(double marketValue, double cash, double frozen) const {
    return marketValue + cash + frozen - computeTotalMarginBuyInterest() - computeTotalSecuLendingFee();
}

double MarginTradingEngine::frozenOrderFunds() const {
    std::map<long long, double> byId;
    // openOrders is unordered; copying the amounts into a map by order id fixes the order of
    // addition, so the rounded sum doesn't depend on hashing.
    for (const auto& [id, order] : openOrders) byId.emplace(id, order.frozenCash);
    double funds = 0;
    for (const auto& entry : byId) funds += entry.second;
    return funds;
}

double MarginTradingEngine::computeNetValue() const {
    // Cash frozen by open orders is added back, so placing an order doesn't by itself read as a
    // loss. An equity of 994 on an initial capital of 1000 gives 0.994; the capital is the initial
    // positions' equity once those were applied, otherwise the initial cash.
    const double equity = computeTotalEquity(computeTotalMarketValue(), getCashHelper(false), frozenOrderFunds());
    return equity / initialCapital();
}

double MarginTradingEngine::getFrozenDividendCash() const {
    return sumOver(collateralPositions, [](const std::string&, const auto& p) { return p.dividendCash; }) +
           sumOver(marginBuyPositions, [](const std::string&, const auto& p) { return p.dividendCash; });
}

// Starts from cash with the short sale surplus, then lets each position weigh its own contribution
// at the mark price through computeMargin.
double MarginTradingEngine::computeMarginGuarantee() const {
    return getCashHelper(true) +
           sumOver(collateralPositions,
                   [this](const std::string& symbol, const CollateralPosition& p) {
                       return p.computeMargin(markPriceOf(symbol, sharesOf(p)));
                   }) +
           sumOver(marginBuyPositions,
                   [this](const std::string& symbol, const MarginBuyPosition& p) {
                       return p.computeMargin(markPriceOf(symbol, sharesOf(p)));
                   }) +
           sumOver(secuLendingPositions, [this](const std::string& symbol, const SecuLendingPosition& p) {
               return p.computeMargin(markPriceOf(symbol, sharesOf(p)));
           });
}

double MarginTradingEngine::computeMaintainanceMargin() const {
    // Stands for "no debt" in place of a division by zero. It lies above the 2.4 bound of
    // tierLimit, so a debt-free account gets the limit of the highest tier.
    constexpr double NO_DEBT = 1000;
    if (marginBuyPositions.empty() && secuLendingPositions.empty()) return NO_DEBT;
    // Short sale balances count as assets here, while the borrowed shares are set against them
    // below at the current price.
    const double assets =
        getCashHelper(true) + getCollateralMarketValue() +
        sumOver(marginBuyPositions,
                [this](const std::string& symbol, const MarginBuyPosition& p) {
                    return p.computeMarketValue(markPriceOf(symbol, sharesOf(p)));
                }) +
        getTotalSecuLendingValue();
    // For example, assets of 4100 against a buy cost of 1000, with no interest, unfinished balance
    // or short position, give a ratio of 4.1.
    const double liabilities =
        sumOver(marginBuyPositions,
                [](const std::string&, const MarginBuyPosition& p) {
                    long long qty = 0;
                    double cost = 0;
                    p.getTotalBuyQtyAndBalance(qty, cost);
                    return p.accruedInterest + p.unfinishedBalance + cost;
                }) +
        sumOver(secuLendingPositions, [this](const std::string& symbol, const SecuLendingPosition& p) {
            return p.accruedShortFee + p.computeDebt(markPriceOf(symbol, sharesOf(p)));
        });
    // Needed besides the empty-map test, because the getters leave empty positions behind. A
    // rounding remainder such as 0.000001 also counts as no debt instead of producing an enormous
    // ratio.
    if (std::fabs(liabilities) < TOLERANCE) return NO_DEBT;
    return assets / liabilities;
}

}  // namespace BacktestPlugin
}  // namespace hcx
