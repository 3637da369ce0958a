#include <chrono>
#include <thread>

#include "hcx/LocklessFlatHashmap.h"
#include "hcx/Thread.h"

namespace hcx::lockless {

ReaderThreadState& readerThreadState() {
    static thread_local ReaderThreadState state{Thread::getID(), nullptr};
    return state;
}

bool isReading(const void* map) {
    for (const ReadFrame* f = readerThreadState().reads; f != nullptr; f = f->outer) {
        if (f->map == map) return true;
    }
    return false;
}

void backOff(unsigned round) {
    if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        return;
    }
    if (round < 128) {
        std::this_thread::yield();
        return;
    }
    // 10 us doubling up to 1 ms: readers are short, so long waits mean a reader was descheduled.
    const unsigned doublings = round - 128 < 7 ? round - 128 : 7;
    std::this_thread::sleep_for(std::chrono::microseconds(10u << doublings));
}

}  // namespace hcx::lockless
