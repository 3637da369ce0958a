// Refusing a count past the day rather than taking it round: written into a SECOND place, 90000
// would land on 01:00:00 (and, as a key, replace that key's value). Its null stays the null.
#include "wrappers/TimeOfDayCounts.h"

#include <algorithm>
#include <string>

#include "hcx/Calendar.h"
#include "errors/BindExceptions.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"

namespace pybind_halcyra {

namespace {

// `place` is either empty or a suffix such as " (at index 5)". The last valid count is one less
// than the day's: for SECOND, 86400 counts give "0 to 86399".
[[noreturn]] void refusePastTheDay(const std::string& text, const std::string& place, int type, long long perDay) {
    throw BindDataException("The value " + text + place + " is outside the range of " + hcx::Util::getDataTypeString(type) +
                            "; it holds a time of day, 0 to " + std::to_string(perDay - 1) + ".");
}

}  // namespace

// The null marker is compared first, so it passes even when it lies outside the day. `type` must
// have a non-zero count per day: with 0, every other count would be refused.
long long timeOfDayCount(long long count, long long nullMarker, int type) {
    const long long perDay = hcx::calendar::countsPerDay(type);
    if (count != nullMarker && (count < 0 || count >= perDay)) refusePastTheDay(std::to_string(count), "", type, perDay);
    return count;
}

void refuseCountsPastTheDay(const hcx::ConstantSP& values, int type) {
    const long long perDay = hcx::calendar::countsPerDay(type);
    // Zero means the type has no daily limit, so there is nothing to check.
    if (perDay == 0) return;
    const auto refuse = [&](const std::string& text, const std::string& place) { refusePastTheDay(text, place, type, perDay); };
    const auto past = [&](long long count) { return count < 0 || count >= perDay; };
    // Only integral values are treated as counts; those of other categories pass unchecked.
    const auto isCount = [](const hcx::Constant& one) { return hcx::Util::getCategory(one.getType()) == hcx::INTEGRAL; };
    if (values->isScalar()) {
        // Nullness is tested before the range, since a null's stored number could fall outside the
        // day.
        if (isCount(*values) && !values->isNull() && past(values->getLong())) refuse(values->getString(), "");
        return;
    }
    if (!values->isVector() || values->isArrayVector()) return;
    const hcx::INDEX n = values->size();
    // Elements of an ANY vector carry their own types, so each is judged singly.
    if (values->getType() == hcx::DT_ANY) {
        for (hcx::INDEX i = 0; i < n; ++i) {
            const hcx::ConstantSP one = values->get(i);
            if (one->isScalar() && isCount(*one) && !one->isNull() && past(one->getLong()))
                refuse(one->getString(), " (at index " + std::to_string(i) + ")");
        }
        return;
    }
    if (!isCount(*values)) return;
    // Typed vectors are read in blocks through fixed stack buffers: 2500 elements take reads of
    // 1024, 1024 and 452.
    constexpr int BLOCK = 1024;
    long long counts[BLOCK];
    char nulls[BLOCK];
    for (hcx::INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<hcx::INDEX>(BLOCK, n - start));
        if (!values->getLong(start, count, counts) || !values->isNull(start, count, nulls)) return;
        // The reported index is within the whole vector: k = 5 in the second block is 1029. The
        // first offender throws, ending the scan.
        for (int k = 0; k < count; ++k)
            if (!nulls[k] && past(counts[k]))
                refuse(values->getString(start + k), " (at index " + std::to_string(start + k) + ")");
    }
}

}  // namespace pybind_halcyra
