// getMarketCalendar(market, start, end): the trading days of a market from start to end, both
// included, as a DATE vector. Every weekday is a trading day; holidays are not known here.
#include "hcx/BuiltinSupport.h"

namespace hcx {
namespace builtins {

namespace {

int requireDate(const ConstantSP& value, const char* what) {
    if (value.isNull() || !value->isScalar() || value->getType() != DT_DATE || value->isNull()) {
        argumentError("getMarketCalendar", std::string(what) + " must be a non-null DATE scalar.");
    }
    return value->getInt();
}

// Day 0 (1970.01.01) was a Thursday: Saturday and Sunday are 2 and 3 modulo 7.
bool isWeekday(long long day) {
    const long long weekday = ((day % 7) + 7) % 7;
    return weekday != 2 && weekday != 3;
}

ConstantSP getMarketCalendarEntry(Heap*, std::vector<ConstantSP>& args) {
    if (args[0].isNull() || !args[0]->isScalar() || args[0]->getCategory() != LITERAL) {
        argumentError("getMarketCalendar", "the market must be a STRING scalar.");
    }
    const int start = requireDate(args[1], "the start date");
    const int end = requireDate(args[2], "the end date");
    std::vector<long long> days;
    for (long long day = start; day <= end; ++day) {
        if (isWeekday(day)) days.push_back(day);
    }
    return makeTyped(DT_DATE, days);
}

const BuiltinRegistrar registrar("getMarketCalendar", &getMarketCalendarEntry, 3, 3, false);

}  // namespace

}  // namespace builtins
}  // namespace hcx
