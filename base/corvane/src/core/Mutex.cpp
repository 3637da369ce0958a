/*
 * Hands out mutex serial numbers, counting from 1 across threads, and defines a per-thread hook.
 */
#include "hcx/Mutex.h"

#include <atomic>

namespace hcx {

thread_local constinit MutexHook mutexTouched = nullptr;

unsigned long long newMutexSerial() {
    static std::atomic<unsigned long long> made{0};
    return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace hcx
