// Wall-clock readings (see Clock.h).
#include "hcx/Clock.h"

#include <chrono>
#include <climits>
#include <ctime>

#include "hcx/Calendar.h"

namespace hcx {
namespace Util {

// Reads the system clock as milliseconds or nanoseconds since the epoch, and shifts a UTC
// nanosecond count to local time.
long long getEpochTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

long long getNanoEpochTime() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

long long toLocalNanoTimestamp(long long utcNanos) {
    if (utcNanos == LLONG_MIN) return LLONG_MIN;
    // Rounds down, so an instant before the epoch falls in the second that contains it: -1 ns is
    // second -1.
    std::time_t seconds = static_cast<std::time_t>(calendar::floorDiv(utcNanos, calendar::NANOS_PER_SECOND));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return utcNanos;  // no zone information: UTC
    // The sum is 128 bits wide so that a count near either limit cannot wrap before the range
    // check.
    __int128 shifted = static_cast<__int128>(utcNanos) + static_cast<__int128>(local.tm_gmtoff) * calendar::NANOS_PER_SECOND;
    if (shifted <= LLONG_MIN || shifted > LLONG_MAX) return LLONG_MIN;
    return static_cast<long long>(shifted);
}

}  // namespace Util
}  // namespace hcx
