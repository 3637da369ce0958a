// bondDirtyPrice, bondDuration, bondConvexity (valueDate, maturityDate, coupon, yield, frequency):
// a fixed-rate bond of face 100 paying coupon / frequency of it per period, on coupon dates
// stepped back from maturity by 12 / frequency months, discounted at the yield compounded
// `frequency` times a year; the period holding the value date is counted Actual/Actual. The dirty
// price is per 100 of face; the duration (Macaulay) and the convexity are in years. A null
// argument gives null.
#include <algorithm>
#include <cmath>

#include "hcx/BuiltinSupport.h"
#include "hcx/Calendar.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace builtins {

namespace {

struct BondTerms {
    int valueDate;
    int maturityDate;
    double coupon;
    double yield;
    int frequency;
};

enum class Measure { dirtyPrice, duration, convexity };

bool isNullArgument(const ConstantSP& value) { return value->isScalar() && value->isNull(); }

int dateArgument(const char* function, const ConstantSP& value, const char* what) {
    if (!value->isScalar() || value->getType() != DT_DATE) {
        argumentError(function, std::string(what) + " must be a DATE scalar.");
    }
    return value->getInt();
}

double numberArgument(const char* function, const ConstantSP& value, const char* what) {
    const int category = value->getCategory();
    if (!value->isScalar() || (category != INTEGRAL && category != FLOATING && category != DENARY)) {
        argumentError(function, std::string(what) + " must be a numeric scalar.");
    }
    return value->getDouble();
}

// The coupon date `periods` periods of `months` months before maturity; the day of the month is
// the maturity's, or the month's last day when the month is shorter.
long long couponDate(const calendar::CivilDate& maturity, int months, long long periods) {
    const long long monthCount = maturity.year * 12LL + (maturity.month - 1) - periods * months;
    const long long year = calendar::floorDiv(monthCount, 12);
    const int month = static_cast<int>(calendar::floorMod(monthCount, 12)) + 1;
    const int day = std::min(maturity.day, calendar::daysInMonth(year, month));
    return calendar::daysFromCivil(year, month, day);
}

double measure(const BondTerms& t, Measure what) {
    const int months = 12 / t.frequency;
    const calendar::CivilDate maturity = calendar::civilFromDays(t.maturityDate);
    const calendar::CivilDate value = calendar::civilFromDays(t.valueDate);
    const long long monthGap = (maturity.year - value.year) * 12LL + (maturity.month - value.month);
    // periods: the coupon dates after the value date; the last one on or before it starts the period.
    long long periods = std::max<long long>(1, monthGap / months);
    while (couponDate(maturity, months, periods) > t.valueDate) ++periods;
    while (periods > 1 && couponDate(maturity, months, periods - 1) <= t.valueDate) --periods;
    const double previous = static_cast<double>(couponDate(maturity, months, periods));
    const double next = static_cast<double>(couponDate(maturity, months, periods - 1));
    const double fraction = (next - t.valueDate) / (next - previous);
    const double perPeriod = 1 + t.yield / t.frequency;
    const double couponAmount = 100 * t.coupon / t.frequency;
    double price = 0, timeWeighted = 0, convexityWeighted = 0;
    for (long long k = 0; k < periods; ++k) {
        const double exponent = static_cast<double>(k) + fraction;
        const double cash = couponAmount + (k == periods - 1 ? 100 : 0);
        const double present = cash / std::pow(perPeriod, exponent);
        const double years = exponent / t.frequency;
        price += present;
        timeWeighted += years * present;
        convexityWeighted += years * (years + 1.0 / t.frequency) * present;
    }
    switch (what) {
        case Measure::dirtyPrice: return price;
        case Measure::duration: return timeWeighted / price;
        default: return convexityWeighted / (price * perPeriod * perPeriod);
    }
}

template <Measure WHAT>
ConstantSP bondEntry(Heap*, std::vector<ConstantSP>& args) {
    static const char* const NAMES[] = {"bondDirtyPrice", "bondDuration", "bondConvexity"};
    const char* function = NAMES[static_cast<int>(WHAT)];
    for (const ConstantSP& arg : args) {
        if (isNullArgument(arg)) return new Double(NULL_DOUBLE);
    }
    BondTerms t;
    t.valueDate = dateArgument(function, args[0], "valueDate");
    t.maturityDate = dateArgument(function, args[1], "maturityDate");
    t.coupon = numberArgument(function, args[2], "coupon");
    t.yield = numberArgument(function, args[3], "yield");
    if (!args[4]->isScalar() || args[4]->getCategory() != INTEGRAL) {
        argumentError(function, "frequency must be an integral scalar.");
    }
    const long long frequency = args[4]->getLong();
    if (frequency != 1 && frequency != 2 && frequency != 3 && frequency != 4 && frequency != 6 && frequency != 12) {
        argumentError(function, "frequency must be 1, 2, 3, 4, 6 or 12.");
    }
    t.frequency = static_cast<int>(frequency);
    if (t.valueDate >= t.maturityDate) argumentError(function, "valueDate must be before maturityDate.");
    if (!std::isfinite(t.coupon) || !std::isfinite(t.yield) || 1 + t.yield / t.frequency <= 0) {
        argumentError(function, "coupon and yield must be finite and yield / frequency above -1.");
    }
    return new Double(measure(t, WHAT));
}

const BuiltinRegistrar registrars[] = {
    {"bondDirtyPrice", &bondEntry<Measure::dirtyPrice>, 5, 5, false},
    {"bondDuration", &bondEntry<Measure::duration>, 5, 5, false},
    {"bondConvexity", &bondEntry<Measure::convexity>, 5, 5, false},
};

}  // namespace

}  // namespace builtins
}  // namespace hcx
