/*
 * Keeps the holding of one futures or option contract as lots of price and quantity, and works out
 * the result of closing them. Contract terms come from the symbol's dictionary entry; construction
 * loads them, and a later reload restates the traded values in the new unit. Opened lots gather in
 * today's list, the date change moves that list into a history of days, and closing draws on the
 * history before today. The futures class adds a margin formula, the option class its own extra
 * terms.
 */
#include "backtest/position/FutureOptionPosition.h"

#include <cmath>

#include "Position/QuantitySums.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// The type must match exactly: an INT where a DOUBLE is expected throws instead of being
// converted.
ConstantSP checkedValue(const ConstantSP& values, const std::string& name, DATA_TYPE type) {
    ConstantSP value = values->getMember(name);
    AbstractFutureAndOptionPosition::checkSecuRefValue(value, name, type);
    return value;
}

}  // namespace

void AbstractFutureAndOptionPosition::checkSecuRefValue(const ConstantSP& value, const std::string& name,
                                                        DATA_TYPE type) {
    // The pointer itself is tested first, since the later tests dereference it.
    if (value.isNull() || value->isNothing() || value->isNull()) {
        throw RuntimeException(PREFIX + "Invalid security reference data: " + name + " is NULL.");
    }
    if (value->getType() != type) {
        throw RuntimeException(PREFIX + "Invalid security reference data: " + name + " should be " +
                               Util::getDataTypeString(type) + " type.");
    }
}

AbstractFutureAndOptionPosition::AbstractFutureAndOptionPosition(const std::string& s, const ObjectPtr<Dictionary>& dict)
    : symbol(s), refData(dict) {
    updateDateSecurityReferenceData();
}

ConstantSP AbstractFutureAndOptionPosition::contractValues() const {
    ConstantSP values = refData.isNull() ? ConstantSP() : refData->getMember(symbol);
    if (values.isNull() || !values->isDictionary()) {
        throw RuntimeException(PREFIX + "Can't get security reference data of symbol " + symbol + ".");
    }
    return values;
}

void AbstractFutureAndOptionPosition::updateDateSecurityReferenceData() {
    // Everything is read into locals before a field is assigned, so a missing or mistyped value
    // throws with the old terms still in place.
    ConstantSP values = contractValues();
    const double newMultiplier = checkedValue(values, "multiplier", DT_DOUBLE)->getDouble();
    const double newMarginRatio = checkedValue(values, "marginRatio", DT_DOUBLE)->getDouble();
    const double newTradeUnit = checkedValue(values, "tradeUnit", DT_DOUBLE)->getDouble();
    const double newCommission = checkedValue(values, "commission", DT_DOUBLE)->getDouble();
    const int mode = checkedValue(values, "deliveryCommissionMode", DT_INT)->getInt();
    // The opened value and the day's opened and closed values count units of the underlying: under
    // new terms the same lots stand for other units, all of them, so every value of the side is
    // restated in the new unit and the average opened price stays the price lots were opened at.
    const double oldUnit = multiplier * tradeUnit, newUnit = newMultiplier * newTradeUnit;
    // With 3 lots opened at 100 and a unit of 10, openValue is 3000; a new unit of 20 makes it
    // 6000, and 6000 / (3 x 20) is still 100. A zero or non-finite old unit cannot be divided by,
    // so the values stay.
    if (oldUnit != 0 && std::isfinite(oldUnit)) {
        for (double* value : {&openValue, &todayOpenValue, &todayCloseValue}) *value = *value / oldUnit * newUnit;
    }
    multiplier = newMultiplier;
    marginRatio = newMarginRatio;
    tradeUnit = newTradeUnit;
    commission = newCommission;
    deliveryCommissionMode = mode;
    if (mode != 1 && mode != 2) throw RuntimeException(PREFIX + "Invalid deliveryCommissionMode, should be 1 or 2.");
}

// Runs the same range checks as openPosition and drops the sums, so a caller learns by exception
// that a fill would not fit, with nothing changed.
void AbstractFutureAndOptionPosition::checkOpenPosition(long long qty) const {
    checkedQuantitySum(positionQty, qty, symbol);
    checkedQuantitySum(todayOpenQty, qty, symbol);
    checkedQuantitySum(openQty, qty, symbol);
}

void AbstractFutureAndOptionPosition::openPosition(double price, long long qty) {
    const double value = static_cast<double>(qty) * price;
    // All three are checked before any changes, so a refused fill leaves the side as it was.
    const long long position = checkedQuantitySum(positionQty, qty, symbol);
    const long long today = checkedQuantitySum(todayOpenQty, qty, symbol);
    const long long opened = checkedQuantitySum(openQty, qty, symbol);
    positionQty = position;
    // positionValue is plain quantity times price, while the opened values also carry the contract
    // unit: 2 lots at 3500 with a unit of 10 add 7000 here and 70000 there.
    positionValue += value;
    todayOpenQty = today;
    openQty = opened;
    todayOpenValue += value * multiplier * tradeUnit;
    openValue += value * multiplier * tradeUnit;
    todayLots.push_back({price, qty});
}

double AbstractFutureAndOptionPosition::closePosition(double price, long long qty, bool isLong, bool isOption) {
    const double value = static_cast<double>(qty) * price;
    todayCloseQty = checkedQuantitySum(todayCloseQty, qty, symbol);
    todayCloseValue += value * multiplier * tradeUnit;
    long long rest = qty;
    double cost = 0;
    // The helper lowers rest by what it took, so before - rest is what this group gave. The
    // position falls by the lots' opening value, not by the closing price.
    auto take = [&](std::vector<TradeData>& lots) {
        const long long before = rest;
        const double taken = takeLotsFirstInFirstOut(lots, rest);
        positionQty -= before - rest;
        positionValue -= taken;
        cost += taken;
    };
    // Closing 4 of a long future with 2 at 100 from yesterday and 3 at 110 from today costs 200 +
    // 110 x 2 = 420; at 120 the result is 480 - 420 = 60, times the unit.
    for (std::vector<TradeData>& day : lotHistory) {
        if (rest == 0) break;
        take(day);
    }
    if (rest > 0) take(todayLots);
    if (rest > 0) throw RuntimeException(PREFIX + "Close num invalid.");
    double result;
    // A long option returns its whole closing proceeds, cost not deducted; the other cases return
    // the gain or loss against cost.
    if (isOption && isLong) {
        result = value;
    } else if (isLong) {
        result = value - cost;
    } else {
        result = cost - value;
    }
    return result * multiplier * tradeUnit;
}

void AbstractFutureAndOptionPosition::updateDate() {
    prevPositionQty = positionQty;
    todayOpenQty = todayCloseQty = 0;
    todayOpenValue = todayCloseValue = 0;
    // The list is copied into the history before it is cleared. openQty and openValue are not
    // reset, as they run across days.
    lotHistory.push_back(todayLots);
    todayLots.clear();
}

FuturePosition::FuturePosition(const std::string& s, const ObjectPtr<Dictionary>& dict)
    : AbstractFutureAndOptionPosition(s, dict) {}

double FuturePosition::computeMargin(double price) const {
    return static_cast<double>(positionQty) * price * multiplier * tradeUnit * marginRatio;
}

OptionPosition::OptionPosition(const std::string& s, const ObjectPtr<Dictionary>& dict)
    : AbstractFutureAndOptionPosition(s, dict) {
    ConstantSP values = contractValues();
    underlyingAssetType = checkedValue(values, "underlyingAssetType", DT_INT)->getInt();
    optionType = checkedValue(values, "type", DT_INT)->getInt();
    strikePrice = checkedValue(values, "strikePrice", DT_DOUBLE)->getDouble();
    if (underlyingAssetType < 1 || underlyingAssetType > 3) {
        throw RuntimeException(PREFIX + "Invalid option underlyingAssetType, should be 1, 2 or 3.");
    }
    if (optionType != 1 && optionType != 2) {
        throw RuntimeException(PREFIX + "Invalid option type, should be 1(call) or 2(put).");
    }
    // The last two terms are optional: a missing one leaves its member as initialised instead of
    // throwing.
    ConstantSP last = values->getMember("lastTradingDay");
    if (!last.isNull() && !last->isNothing()) lastTradingDay = last->getInt();
    ConstantSP code = values->getMember("underlyingCode");
    if (!code.isNull() && !code->isNothing() && !code->isNull()) underlyingCode = code->getString();
}

}  // namespace BacktestPlugin
}  // namespace hcx
