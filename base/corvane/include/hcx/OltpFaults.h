// Failures of the OLTP store's files on demand, for tests of what a failed write leaves behind.
// The store's writes, syncs, renames and truncations are counted process-wide; the armed one fails
// with the error given (a write writes half of its bytes first, as a full disk does).
#pragma once

namespace hcx {
namespace oltp {
namespace faults {

// The nth file operation from now on (1: the next) fails with `error` (an errno value); the count
// of operations starts again from zero. nth = 0 disarms.
void failOperation(long long nth, int error);
// The file operations counted since the last failOperation.
long long operationsCounted();

}  // namespace faults
}  // namespace oltp
}  // namespace hcx
