#include "hcx/TableSnapshot.h"

#include "hcx/Mutex.h"

namespace hcx {

ConstantSP copyIfShared(const Table& table) {
    Mutex* lock = table.getLock();
    if (lock == nullptr) return ConstantSP();
    LockGuard<Mutex> guard(lock);
    return table.getValue();
}

ConstantSP columnCopy(const Table& table, const std::string& name) {
    LockGuard<Mutex> guard(table.getLock());
    return table.getColumn(name)->getValue();
}

ConstantSP readCopy(const Table& table, long long reader) {
    if (const auto* committed = dynamic_cast<const CommittedRows*>(&table)) return committed->committedCopy(reader);
    return copyIfShared(table);
}

}  // namespace hcx
