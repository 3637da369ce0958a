// Tables other threads may append to while they are read (those with a lock, such as stream
// tables) are read through a copy taken under the lock: the rows present at that moment, whole.
#pragma once

#include "hcx/Table.h"

namespace hcx {

// A copy of the rows of a table that has a lock, taken under it; null for a table without one.
ConstantSP copyIfShared(const Table& table);

}  // namespace hcx
