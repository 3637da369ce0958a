#include "FileLayer.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "hcx/OltpFaults.h"

namespace hcx {
namespace oltp {

namespace {

std::atomic<long long> armed{0};    // the operation to fail, counted from the arming; 0: none
std::atomic<long long> counted{0};
std::atomic<int> armedError{0};

// Whether this operation is the one armed to fail.
bool failsNow() {
    const long long n = counted.fetch_add(1) + 1;
    long long expected = n;
    return armed.load() == n && armed.compare_exchange_strong(expected, 0);
}

}  // namespace

namespace faults {

void failOperation(long long nth, int error) {
    armedError.store(error);
    counted.store(0);
    armed.store(nth);
}

long long operationsCounted() { return counted.load(); }

}  // namespace faults

namespace files {

ssize_t write(int fd, const void* data, std::size_t n) {
    if (failsNow()) {
        // A full disk takes part of a write, then refuses the rest.
        if (n > 1) (void)::write(fd, data, n / 2);
        errno = armedError.load();
        return -1;
    }
    return ::write(fd, data, n);
}

int fsync(int fd) {
    if (failsNow()) {
        errno = armedError.load();
        return -1;
    }
    return ::fsync(fd);
}

int fdatasync(int fd) {
    if (failsNow()) {
        errno = armedError.load();
        return -1;
    }
    return ::fdatasync(fd);
}

int rename(const char* from, const char* to) {
    if (failsNow()) {
        errno = armedError.load();
        return -1;
    }
    return std::rename(from, to);
}

int ftruncate(int fd, off_t length) {
    if (failsNow()) {
        errno = armedError.load();
        return -1;
    }
    return ::ftruncate(fd, length);
}

}  // namespace files
}  // namespace oltp
}  // namespace hcx
