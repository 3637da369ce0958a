// Range checks of the reference values that multiply money.
#include "backtest/ReferenceRange.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Both overloads end in this throw, so a check that returns to its caller has accepted the value.
// The checks below rely on it not coming back: none of them has a return after a refusal.
[[noreturn]] void refuse(const std::string& symbol, const std::string& column, const std::string& shown,
                         const std::string& expected) {
    throw RuntimeException(PREFIX + "Invalid security info: " + column + " of " + symbol + " is " + shown +
                           ", should be " + expected + ".");
}

[[noreturn]] void refuse(const std::string& symbol, const std::string& column, const std::string& shown,
                         ReferenceRange range) {
    refuse(symbol, column, shown, describeReferenceRange(range));
}

}  // namespace

// NaN, the infinities and magnitudes above MAX_REFERENCE_VALUE fail for every range before the
// range itself is looked at. Zero passes as a share but not as positive.
bool inReferenceRange(double value, ReferenceRange range) {
    if (!std::isfinite(value) || std::fabs(value) > MAX_REFERENCE_VALUE) return false;
    if (range == ReferenceRange::positive) return value > 0;
    if (range == ReferenceRange::share) return value >= 0 && value <= 1;
    // What is left is either anySign, already bounded on both sides by the first test, or the
    // range that starts at zero.
    return range == ReferenceRange::anySign || value >= 0;
}

// The branches mirror those of inReferenceRange. Change both together, or a message will name
// bounds that the check does not apply.
std::string describeReferenceRange(ReferenceRange range) {
    const std::string bound = shownValue(MAX_REFERENCE_VALUE);
    if (range == ReferenceRange::positive) return "above 0 and at most " + bound;
    if (range == ReferenceRange::share) return "from 0 to 1";
    if (range == ReferenceRange::anySign) return "from -" + bound + " to " + bound;
    return "0 or above and at most " + bound;
}

std::string shownValue(double value) {
    // 15 digits where they read back the same value; more where a value just past a bound would
    // otherwise be shown as the bound.
    for (int digits = 15; digits < 17; ++digits) {
        std::ostringstream text;
        text << std::setprecision(digits) << value;
        // For 0.1 + 0.2, 15 and 16 digits both give 0.3, which reads back as another double, so
        // the loop ends and 17 digits show 0.30000000000000004. A NaN equals nothing, itself
        // included, so non-finite values return before the comparison.
        if (!std::isfinite(value) || std::strtod(text.str().c_str(), nullptr) == value) return text.str();
    }
    std::ostringstream text;
    text << std::setprecision(17) << value;
    return text.str();
}

void checkReferenceValue(const std::string& symbol, const std::string& column, double value, bool isNull,
                         ReferenceRange range) {
    // Null is tested first because the callers below pass 0 along with it, and 0 would pass
    // several of the ranges.
    if (isNull) refuse(symbol, column, "null", range);
    if (!inReferenceRange(value, range)) refuse(symbol, column, shownValue(value), range);
}

void checkReferenceValue(const std::string& symbol, const std::string& column, decimal128 value, ReferenceRange range) {
    // Whole units and the eight places apart: one division of the raw count rounds 2e15 to
    // 1999999999999999.8 in the message.
    constexpr long long PLACES = 100000000;
    // A raw count of 250000000 becomes 2 + 0.5 = 2.5.
    const double asDouble = value.isNull() ? 0
                                           : static_cast<double>(value.raw() / PLACES) +
                                                 static_cast<double>(value.raw() % PLACES) / static_cast<double>(PLACES);
    checkReferenceValue(symbol, column, asDouble, value.isNull(), range);
}

void checkReferenceCell(const std::string& symbol, const std::string& column, const ConstantSP& values, int row,
                        ReferenceRange range) {
    // The engine keeps a NaN or an infinity given for a DOUBLE as its null.
    const bool isNull = values->isNull(row);
    checkReferenceValue(symbol, column, isNull ? 0 : values->getDouble(row), isNull, range);
}

void checkReferenceDate(const std::string& symbol, const std::string& column, const ConstantSP& dates, int row) {
    if (dates->isNull(row)) refuse(symbol, column, "null", "a date");
}

void checkReferenceDateOrder(const std::string& symbol, const std::string& earlierColumn, int earlier,
                             const std::string& laterColumn, int later) {
    // Equal dates are refused too: the later one must be at least one greater. Nulls are not
    // looked for here.
    if (later > earlier) return;
    refuse(symbol, laterColumn, Date(later).getString(),
           "after its " + earlierColumn + " " + Date(earlier).getString());
}

// The flag's value is not read, so whatever is not null passes.
void checkReferenceFlag(const std::string& symbol, const std::string& column, const ConstantSP& values, int row) {
    if (values->isNull(row)) refuse(symbol, column, "null", "true or false");
}

}  // namespace BacktestPlugin
}  // namespace hcx
