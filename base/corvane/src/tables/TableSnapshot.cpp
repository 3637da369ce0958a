#include "hcx/TableSnapshot.h"

#include "hcx/Mutex.h"

namespace hcx {

ConstantSP copyIfShared(const Table& table) {
    Mutex* lock = table.getLock();
    if (lock == nullptr) return ConstantSP();
    LockGuard<Mutex> guard(lock);
    return table.getValue();
}

}  // namespace hcx
