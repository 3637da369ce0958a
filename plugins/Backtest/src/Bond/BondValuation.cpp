// The bond engine's valuation: accrued interest, full price, duration, convexity and DV01 from the
// engine's bond functions at the latest yield; the account's market value, equity and net value;
// the total-portfolio row (day end and real time).
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// A value that is no finite number reaches the functions as the DOUBLE null.
ConstantSP doubleArgument(double value) {
    // The bound turns away both infinities, and a null input comes out as null.
    const bool finite = !std::isnan(value) && std::fabs(value) <= std::numeric_limits<double>::max();
    return new Double(finite ? value : NULL_DOUBLE);
}

// Accepts a DOUBLE scalar and nothing else: a missing function, an empty result, a vector or an
// integer scalar raises the caller's failure text. A DOUBLE null passes through as a value.
double callForDouble(Heap* heap, const FunctionDefSP& function, std::vector<ConstantSP> args, const char* failure) {
    ConstantSP result = function.isNull() ? ConstantSP() : function->call(heap, args);
    if (result.isNull() || !result->isScalar() || result->getType() != DT_DOUBLE) {
        throw RuntimeException(PREFIX + failure);
    }
    return result->getDouble();
}

}  // namespace

int BondBacktestEngine::settlementDate(const BondSecuRefData& reference) const {
    // Valued as of the day being traded, as the accrued interest is; before the first day opens
    // there is none, and the bond is valued at its value date.
    return currentTradeDate != 0 ? currentTradeDate : reference.valueDate;
}

bool BondBacktestEngine::leftToDiscount(const BondSecuRefData& reference) const {
    // Strictly before maturity: on the maturity date itself the answer is already false, and the
    // callers then give nulls instead of calling the bond functions.
    return settlementDate(reference) < reference.maturityDate;
}

std::vector<ConstantSP> BondBacktestEngine::getBondComputingParams(const BondSecuRefData& reference,
                                                                   double yield) const {
    // The argument form is chosen from the duration function alone, by its accepting 10 to 11
    // parameters. The same list also goes to the dirty price and convexity functions, so all three
    // must share one form.
    const bool tenArguments = !durationFunction.isNull() && durationFunction->getMinParamCount() == 10 &&
                              durationFunction->getMaxParamCount() == 11;
    const int settlement = settlementDate(reference);
    if (!tenArguments) {
        // The short form goes by position: settlement, maturity, coupon, yield, frequency.
        return {new Date(settlement), new Date(reference.maturityDate), doubleArgument(reference.couponRate),
                doubleArgument(yield), new Int(reference.frequency)};
    }
    // In the long form settlement and yield move to the eighth and ninth places, and the closing
    // "YTM" tells the function that the number before it is a yield.
    return {new Date(0),
            new Date(reference.maturityDate),
            doubleArgument(100.0),
            doubleArgument(reference.couponRate),
            new Int(reference.frequency),
            new String("ActualActual"),
            new String("FixedRate"),
            new Date(settlement),
            doubleArgument(yield),
            new String("YTM")};
}

std::pair<double, double> BondBacktestEngine::getAccrInterestAndFullBondPrice(Heap* heap, const std::string& symbol,
                                                                              const BondSecuRefData& reference,
                                                                              double yield) const {
    // For this type both figures are those stored with the symbol's latest information; the yield
    // passed in plays no part. A symbol that has no entry raises an error instead of being valued
    // at null.
    if (config.bondType == XSHG) {
        auto info = latestInfos_.find(symbol);
        if (info == latestInfos_.end()) {
            throw RuntimeException(PREFIX + "The lastest info of " + symbol + " is not exist.");
        }
        return {info->second.accruedInterest, info->second.fullPrice};
    }
    const double fullPrice = leftToDiscount(reference)
                                 ? callForDouble(heap, dirtyPriceFunction, getBondComputingParams(reference, yield),
                                                 "call fiDirtyPrice failed.")
                                 : NULL_DOUBLE;
    // Simple accrual per 100 of face on calendar days since the value date.
    const double accrued = (currentTradeDate - reference.valueDate) * (reference.couponRate / 365) * 100;
    // With a coupon rate of 0.0365 and 100 days since the value date, accrued is 100 * 0.0001 *
    // 100 = 1. It is returned even when the full price is null for a matured bond.
    return {accrued, fullPrice};
}

// Both come from one argument list, so they refer to the same settlement date and yield. With
// nothing left to discount, both are null and neither function is called.
std::pair<double, double> BondBacktestEngine::getDurationAndConvexity(Heap* heap, const BondSecuRefData& reference,
                                                                      double yield) const {
    if (!leftToDiscount(reference)) return {NULL_DOUBLE, NULL_DOUBLE};
    const std::vector<ConstantSP> params = getBondComputingParams(reference, yield);
    const double duration = callForDouble(heap, durationFunction, params, "call fiDuration failed.");
    const double convexity = callForDouble(heap, convexityFunction, params, "call fiConvexity failed.");
    return {duration, convexity};
}

// Dividing by 1 + yield / frequency turns the duration into a modified one, and 0.0001 is one
// basis point. A full price of 102, yield 0.04, duration 5.1 and frequency 2 give 0.0001 * 102 *
// 5.1 / 1.02 = 0.051. The yield must be a fraction, not a percentage; a null input gives null.
double BondBacktestEngine::getDV01(double fullPrice, double yield, double duration, const BondSecuRefData& reference) {
    if (isNullValue(fullPrice) || isNullValue(yield) || isNullValue(duration)) return NULL_DOUBLE;
    return 0.0001 * fullPrice * duration / (1 + yield / reference.frequency);
}

double BondBacktestEngine::getAllTotalValue() const {
    double value = 0;
    for (const auto& [symbol, position] : positions) {
        // A flat position adds nothing and needs no price.
        if (position->positionQty != 0) {
            // Marks at the entry in lastPrices, not at the full price.
            value += static_cast<double>(position->positionQty) * getPriceHelper(symbol, lastPrices);
        }
    }
    return value;
}

// Flat positions count here too, since a closed position still carries the profit it realized.
double BondBacktestEngine::getAllRealizedProfit() const {
    double profit = 0;
    for (const auto& entry : positions) profit += entry.second->realizedProfit;
    return profit;
}

// Equity adds this to the account's cash, so that money held for open orders still counts as the
// account's own.
double BondBacktestEngine::frozenOrderCash() const {
    double frozen = 0;
    for (const auto& entry : openOrders) frozen += entry.second.frozenCash;
    return frozen;
}

// The base of net value and total return includes the positions held at the start; leaving them
// out would show them as profit.
double BondBacktestEngine::initialEquity() const { return accountInfo->initialCash + initialPositionValue; }

double BondBacktestEngine::computeNetValue() const {
    // The same sum as totalEquity in getTotalPortfolios; the two must change together. Market
    // value 600, cash 350 and frozen 50 on a base of 1000 give 1.0.
    return (getAllTotalValue() + accountInfo->cash + frozenOrderCash()) / initialEquity();
}

void BondBacktestEngine::getTotalPortfolios(StockBondTotalPortfoliosInfo& info, bool realTime) {
    const double base = initialEquity();
    info.cash = accountInfo->cash;
    info.totalMarketValue = getAllTotalValue();
    info.totalEquity = info.totalMarketValue + info.cash + frozenOrderCash();
    info.netValue = info.totalEquity / base;
    info.totalReturn = info.netValue - 1;
    // Without an earlier day, the day's ratio and pnl are measured from the initial equity. With
    // base 1000, previous equity 1100 and equity now 1210, netValue is 1.21, ratio 0.1 and pnl
    // 110.
    const std::optional<double> lastDay = portfolios.previousDayEquity(currentTradeDate);
    if (!lastDay) {
        info.ratio = info.totalReturn;
        info.pnl = info.totalEquity - base;
    } else {
        const double previous = *lastDay;
        // A previous equity of zero has no ratio, so it is null; pnl is still the plain
        // difference.
        info.ratio = previous == 0 ? NULL_DOUBLE : info.totalEquity / previous - 1;
        info.pnl = info.totalEquity - previous;
    }
    // These totals grow with each day-end call, so that call must come once per day. Real-time
    // calls leave them alone and may be repeated.
    if (!realTime) {
        if (info.pnl > 0) ++summary.winningDays;
        summary.netValues->append(ConstantSP(new Double(info.netValue)));
    }
}

void BondBacktestEngine::computePortfoliosHelper(bool realTime, bool asDictionary) {
    StockBondTotalPortfoliosInfo info;
    getTotalPortfolios(info, realTime);
    portfolios.setInt(0, portfolioTradeDate(), realTime, asDictionary);
    // Column 0 is the date and the loop fills 1 to 8, so the order of this list must follow the
    // portfolio table's columns.
    int column = 1;
    for (double value : {info.cash, info.totalMarketValue, info.totalEquity, info.netValue, info.totalReturn,
                         info.ratio, info.pnl, getAllRealizedProfit()}) {
        portfolios.setDouble(column++, value, realTime, asDictionary);
    }
    // The benchmark's price and net value take columns 9 and 10, at day end only.
    if (!realTime && !config.isMultiAssetSubEngine && !config.benchmark.empty()) {
        portfolios.setDouble(column++, getPriceHelper(config.benchmark, lastPrices), false, false);
        portfolios.setDouble(column, computeBenchmarkNV(-1.0), false, false);
    }
}

ConstantSP BondBacktestEngine::computeRealTimeTotalPortfolios() {
    if (config.jit) return totalPortfoliosByJIT();
    // The row has to be computed before it is read, in the form asDict selects, or the result
    // would be that of an earlier call.
    computePortfoliosHelper(true, portfolios.asDict);
    return portfolios.getRealTimeResult();
}

// Updates the real-time row in table form, whatever asDict says, and returns nothing.
void BondBacktestEngine::refreshRealTimePortfolio() { computePortfoliosHelper(true, false); }

}  // namespace BacktestPlugin
}  // namespace hcx
