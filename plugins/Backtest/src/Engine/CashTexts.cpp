/*
 * Builds the sentences that refuse orders, prices, cash shortfalls and dividend rows; nothing here
 * throws or changes state. Functions that judge an order return an empty string when they find
 * nothing wrong, so emptiness is the pass result, while the others return a sentence for a
 * condition already established. Times are milliseconds and dates are day numbers, joined by
 * floorDiv with MILLIS_PER_DAY. For fills done at once, directFillOutsideRunText judges an order
 * by the run's dates and directFillAheadText by the engine's clock; their short overloads only
 * supply MODE3_HEAD as the lead.
 */
#include "Engine/CashTexts.h"

#include <cmath>
#include <cstdio>

#include "hcx/Calendar.h"
#include "hcx/TemporalText.h"
#include "hcx/Types.h"
#include "backtest/MessagePrefix.h"
#include "mes/RejectionTexts.h"

namespace hcx {
namespace BacktestPlugin {

std::string algoOrderTypeText(int type, const std::string& engine, const std::string& types) {
    return PREFIX + "Algorithm order type " + std::to_string(type) + " is not one of the " + engine + " engine's: " +
           types + ".";
}

std::string sixDecimals(double amount) {
    // Wide enough for the largest double in fixed notation.
    char text[400];
    // The longest result is 318 bytes: a sign, 309 integer digits, the point, six decimals and the
    // terminator.
    std::snprintf(text, sizeof text, "%f", amount);
    return text;
}

std::string insufficientCashText(const char* prefix, double available) {
    // Only the closing parenthesis is added, so the prefix has to bring the opening one.
    return std::string(prefix) + sixDecimals(available) + ")";
}

std::string nonFiniteOrderText(double price, double value, double fee) {
    if (std::isfinite(price) && std::isfinite(value) && std::isfinite(fee)) return std::string();
    return "Order price, value and fee must be finite numbers.";
}

// The NaN passed on serves only to make nonFiniteOrderText return its sentence. That test has to
// precede the sign test, because positive infinity is greater than 0 and would pass.
std::string nonPositivePriceText(double price) {
    // A null price is no number either.
    if (!std::isfinite(price) || price == NULL_DOUBLE) return nonFiniteOrderText(std::nan(""), 0, 0);
    return price > 0 ? std::string() : std::string(MatchingEnginePlugin::RejectText::kOutsideLimits);
}

std::string untimedOrderText(long long orderTime) {
    return orderTime == NULL_LONG ? std::string(MatchingEnginePlugin::RejectText::kOutsideTradingHours)
                                  : std::string();
}

namespace {

const std::string MODE3_HEAD = "matchingMode 3 fills an order at once";

}  // namespace

std::string directFillOutsideRunText(long long orderTime, int startDate, int endDate) {
    return directFillOutsideRunText(orderTime, startDate, endDate, MODE3_HEAD);
}

std::string directFillOutsideRunText(long long orderTime, int startDate, int endDate, const std::string& lead) {
    if (orderTime == NULL_LONG || startDate == 0 || endDate == 0) return std::string();
    // Rounding down matters for negative times: -1 ms belongs to day -1, where plain division
    // would give day 0.
    const long long day = calendar::floorDiv(orderTime, calendar::MILLIS_PER_DAY);
    const std::string head = lead + ": its time " + text::formatTimestamp(orderTime);
    // The endDate test comes before the startDate one, which would otherwise catch those days too.
    // With startDate 100 and endDate 102, day 99 is before the run, 103 after it, 101 is refused
    // as not the first day, and 100 passes.
    if (day < startDate) return head + " is before the run's startDate " + text::formatDate(startDate) + ".";
    if (day > endDate) return head + " is after the run's endDate " + text::formatDate(endDate) + ".";
    // A later day's fill would hold its bonds and cash in the rows of the days before it.
    if (day > startDate) {
        return head + " is after the run's startDate " + text::formatDate(startDate) +
               ", the only day an order from initialize fills on.";
    }
    return std::string();
}

std::string directFillUnreachedText(long long orderTime, long long lastTime) {
    const std::string head = "matchingMode 3 fills an order from initialize once the quotes of its day reach its time: "
                             "its time " + text::formatTimestamp(orderTime);
    const std::string day = text::formatDate(static_cast<int>(calendar::floorDiv(orderTime, calendar::MILLIS_PER_DAY)));
    if (lastTime == 0) return head + " was never reached: " + day + " had no quote.";
    return head + " is after the last quote of " + day + ", at " + text::formatTimestamp(lastTime) + ".";
}

std::string directFillAheadText(long long orderTime, long long engineTime, long long settledTime,
                                long long dayOpenTime, long long firstTime) {
    return directFillAheadText(orderTime, engineTime, settledTime, dayOpenTime, firstTime, MODE3_HEAD);
}

std::string directFillAheadText(long long orderTime, long long engineTime, long long settledTime,
                                long long dayOpenTime, long long firstTime, const std::string& lead) {
    if (engineTime == 0 || orderTime == NULL_LONG) return std::string();
    const std::string head = lead + ": its time " + text::formatTimestamp(orderTime);
    // Past the settled day's last quote, up to the next day's first, a row written at once would be
    // dated after that day's rows (its evening, a weekend, the next morning).
    const bool beforeDayOpen = dayOpenTime > settledTime && orderTime < dayOpenTime;
    // A dayOpenTime of 0 never exceeds settledTime, which switches the gap test off. With
    // settledTime 1000 and dayOpenTime 5000, orders at 1000 and 4999 are refused, while 5000 goes
    // on to the next tests.
    if (settledTime != 0 && (orderTime <= settledTime || beforeDayOpen))
        return head + " falls in a day the engine settled at " + text::formatTimestamp(settledTime) + ".";
    const long long firstDay = calendar::floorDiv(firstTime, calendar::MILLIS_PER_DAY);
    if (firstTime != 0 && calendar::floorDiv(orderTime, calendar::MILLIS_PER_DAY) < firstDay)
        return head + " is before the engine's first day " + text::formatDate(static_cast<int>(firstDay)) + ".";
    // An order stamped exactly at the engine's time passes; one millisecond later is ahead.
    if (orderTime <= engineTime) return std::string();
    return head + " is ahead of the engine's time " + text::formatTimestamp(engineTime) + ".";
}

// No share count comes in, so the overflow must be found beforehand.
std::string sharesPastRangeText(const std::string& symbol, int exDate, const std::string& columns) {
    return PREFIX + "stockDividend: the row of " + symbol + " with exDate " + text::formatDate(exDate) +
           " would carry its position past the range of LONG (" + columns + ").";
}

}  // namespace BacktestPlugin
}  // namespace hcx
