// Thread identity as the engine reports it: the kernel's thread id, unique among live threads.
#pragma once

namespace hcx {

class Thread {
public:
    // The OS thread id of the calling thread (gettid). Cheap after the first call on a thread.
    static long long getID();
};

}  // namespace hcx
