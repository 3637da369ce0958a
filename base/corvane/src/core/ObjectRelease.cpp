// Deletion of engine objects without recursion: objects whose last reference goes while another
// object's destructor runs on the same thread wait in a per-thread list and are deleted after it.
// The list is plain thread storage (no destructor to run at thread exit); only a release that
// frees more objects at once than fits in it borrows heap storage, returned when it is done.
#include <vector>

#include "hcx/Object.h"

namespace hcx {

namespace {

constexpr int INLINE_PENDING = 64;
thread_local const Object* inlinePending[INLINE_PENDING];
thread_local int inlineCount = 0;
thread_local std::vector<const Object*>* overflowPending = nullptr;
thread_local bool destroying = false;

const Object* nextPending() {
    if (overflowPending && !overflowPending->empty()) {
        const Object* next = overflowPending->back();
        overflowPending->pop_back();
        return next;
    }
    return inlineCount > 0 ? inlinePending[--inlineCount] : nullptr;
}

}  // namespace

void Object::destroy(const Object* dead) {
    if (destroying) {
        if (inlineCount < INLINE_PENDING) {
            inlinePending[inlineCount++] = dead;
        } else {
            if (!overflowPending) overflowPending = new std::vector<const Object*>();
            overflowPending->push_back(dead);
        }
        return;
    }
    destroying = true;
    for (const Object* next = dead; next; next = nextPending()) delete next;
    delete overflowPending;
    overflowPending = nullptr;
    destroying = false;
}

}  // namespace hcx
