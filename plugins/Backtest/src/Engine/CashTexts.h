// Texts the account engines' order and position paths share.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

// The refusal of an algorithm order type the engine does not take, naming it and the engine's
// types ("Algorithm order type 7 is not one of the stock engine's: 0, 5, 6."), prefixed.
std::string algoOrderTypeText(int type, const std::string& engine, const std::string& types);

// An amount printed with six decimals ("%f").
std::string sixDecimals(double amount);

// prefix + the available cash printed with six decimals + ")".
std::string insufficientCashText(const char* prefix, double available);

// The rejection reason of an order whose price, value or fee is not a finite number (an overflowed
// value makes a NaN fee, which no cash comparison refuses); empty for a sound order.
std::string nonFiniteOrderText(double price, double value, double fee);

// The rejection reason of a limit price that is not a positive finite number: the text above when
// it is null or not finite, else the simulator's own text for a price at or below zero; empty otherwise.
std::string nonPositivePriceText(double price);

// The rejection reason of an order without a time (a null timestamp), the simulator's text for an
// order placed outside the trading hours; empty for an order with a time.
std::string untimedOrderText(long long orderTime);

// Matching mode 3 fills an order at once, at its own time: the rejection reason of an order whose
// time is ahead of the engine's, at or before the time the engine settled its last day or between it
// and `dayOpenTime` (the next day's first time, for an order whose rows are written at once; 0 for
// none), or of a day before the day of its first time (either fill would be dated into a day no
// daily row holds),
// naming both times; empty otherwise, and while the engine has no time yet (engineTime 0, before the
// first quotation).
std::string directFillAheadText(long long orderTime, long long engineTime, long long settledTime,
                                long long dayOpenTime, long long firstTime);
// The same for an order done at once in every matching mode, its texts led by `head` ("direction 5
// is done at once") in place of the matching mode's.
std::string directFillAheadText(long long orderTime, long long engineTime, long long settledTime,
                                long long dayOpenTime, long long firstTime, const std::string& head);

// Before the engine has a time (an order sent from initialize), the rejection reason of an order
// filled at once whose time's date is not startDate: its fill, counted in the first day's row, would
// be dated before the run or on a later day; empty otherwise.
std::string directFillOutsideRunText(long long orderTime, int startDate, int endDate);
std::string directFillOutsideRunText(long long orderTime, int startDate, int endDate, const std::string& head);

// The rejection reason of such an order (sent before the engine had a time) whose day ended before
// its quotes reached its time: naming that day's last quote time `lastTime`, or saying the day had
// none (`lastTime` 0).
std::string directFillUnreachedText(long long orderTime, long long lastTime);

// The refusal of a stockDividend row whose bonus, converted or allotted shares would carry a
// position of `symbol` past the range of LONG, naming its exDate and the `columns` that gave them.
std::string sharesPastRangeText(const std::string& symbol, int exDate, const std::string& columns);

}  // namespace BacktestPlugin
}  // namespace hcx
