// Persistence, cache purge and key columns of stream tables, and what the engine reports about a
// stream table. The settings are recorded and reported back; nothing is written to disk.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Heap;

namespace OperatorImp {
// [table, asynWrite, compress, cacheSize, retentionMinutes, flushMode (0 async, 1 sync),
//  cachePurgeTimeColumn, cachePurgeInterval, cacheRetentionTime, preCache]; void leaves a default.
ConstantSP enableTablePersistence(Heap* heap, std::vector<ConstantSP>& args);
// [table, cacheSize] or [table, void, timeColumn, purgeInterval, retentionTime].
ConstantSP enableTableCachePurge(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP disableTablePersistence(Heap* heap, std::vector<ConstantSP>& args);
// Drops the settings altogether (persistence and cache purge).
ConstantSP clearTablePersistence(Heap* heap, std::vector<ConstantSP>& args);
// [table, column]: the column must be one of the table's ("" clears it).
ConstantSP setStreamTableTimestamp(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP setStreamTableFilterColumn(Heap* heap, std::vector<ConstantSP>& args);
// [table] -> dictionary: name, shared, persisted, cachePurgeEnabled, filterColumn,
// timeStampColumn, cacheSize, cachePurgeTimeColumn, cachePurgeInterval, cacheRetentionTime,
// columns, rowsInMemory, totalRows, memoryUsed.
ConstantSP getStreamTableProperty(Heap* heap, std::vector<ConstantSP>& args);
// [table] -> dictionary: sizeInMemory, asynWrite, totalSize, compress, memoryOffset, sizeOnDisk,
// retentionMinutes, persistenceDir, hashValue, diskOffset.
ConstantSP getPersistenceMeta(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace OperatorImp

}  // namespace hcx
