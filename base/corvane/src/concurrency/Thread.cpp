#include "hcx/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace hcx {

long long Thread::getID() {
    // The id never changes for a thread's lifetime, so one system call per thread is enough.
    static thread_local long long id = static_cast<long long>(::syscall(SYS_gettid));
    return id;
}

}  // namespace hcx
