// Wall-clock readings of the engine.
#pragma once

namespace hcx {
namespace Util {

// Milliseconds since 1970-01-01 00:00:00 UTC.
long long getEpochTime();
// Nanoseconds since 1970-01-01 00:00:00 UTC.
long long getNanoEpochTime();
// The local wall-clock time, in nanoseconds since the epoch, of a UTC nanosecond time, using the
// process's time zone. A null (INT64_MIN) stays null; a result out of range is null.
long long toLocalNanoTimestamp(long long utcNanos);

}  // namespace Util
}  // namespace hcx
