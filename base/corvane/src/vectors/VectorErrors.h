// The errors raised by vectors, one helper per kind so the messages stay in one place.
#pragma once

#include "hcx/Types.h"

namespace hcx {
namespace vectorerr {

[[noreturn]] void throwIndexOutOfRange(long long index, long long size);
[[noreturn]] void throwRangeOutOfBounds(long long start, long long len, long long size);
// "<operation> method not supported" for a vector of `type`.
[[noreturn]] void throwUnsupported(const char* operation, int type);
[[noreturn]] void throwDecimalOverflow(const char* operation);
[[noreturn]] void throwScaleOutOfRange(int type, int scale);

}  // namespace vectorerr
}  // namespace hcx
