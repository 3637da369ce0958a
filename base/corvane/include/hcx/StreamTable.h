// hcx::StreamTable: an in-memory table of the stream-table kind (table type 1). Rows are appended
// under the table's own lock, so writers on several threads see whole rows; after each append the
// table tells its listeners (the subscriptions) its new row count. Row offsets count from 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hcx/BasicTable.h"

namespace hcx {

// Told of every append. Called with the table's lock held: it must not call back into the table.
class StreamTableListener {
public:
    virtual ~StreamTableListener() = default;
    virtual void onAppend(INDEX rowCount) = 0;
};

// How the table is to be persisted and its cache purged. Only recorded: nothing is written.
struct StreamTablePersistence {
    bool persisted = false;
    bool asynWrite = true;
    bool compress = true;
    long long cacheSize = 0;
    long long retentionMinutes = 1440;
    long long flushMode = 0;  // 0 async, 1 sync
    long long preCache = 0;
    bool cachePurgeEnabled = false;
    std::string cachePurgeTimeColumn;
    ConstantSP cachePurgeInterval;   // DURATION, null when unset
    ConstantSP cacheRetentionTime;   // DURATION, null when unset
    std::string timestampColumn;
    std::string filterColumn;
};

class StreamTable : public BasicTable {
public:
    StreamTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames);

    int getTableType() const override { return STREAMTBL; }
    using BasicTable::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    // Writers and subscribers rely on the columns a stream table was made with.
    bool drop(std::vector<int>& columns) override { return false; }

    // The rows [start, start + count) clipped to the rows present, copied under the lock: a
    // consistent prefix whatever other threads append meanwhile.
    TableSP readRows(INDEX start, INDEX count) const;
    // The row count, read under the lock.
    INDEX lockedSize() const;
    long long getAllocatedMemory() const override;
    // Copies, texts and rows are taken under the lock, so they show whole appends.
    using BasicTable::getValue;
    ConstantSP getValue(INDEX capacity) const override;
    std::string getString() const override;
    using BasicTable::get;
    ConstantSP get(INDEX index) const override;

    // Returns the row count at the moment the listener joined: it hears of every later append.
    INDEX addListener(const std::shared_ptr<StreamTableListener>& listener);
    void removeListener(const StreamTableListener* listener);

    // A copy of the settings, and their change under the lock.
    StreamTablePersistence persistence() const;
    template <class Change>
    void changePersistence(Change&& change) {
        LockGuard<Mutex> guard(getLock());
        change(persistence_);
    }

private:
    std::vector<std::shared_ptr<StreamTableListener>> listeners_;
    StreamTablePersistence persistence_;
};

namespace OperatorImp {
// args = [INT PAIR (capacity, initial size), STRING names, INT types] (decimals packed as
// 0x80000000 | scale << 16 | code): a stream table whose initial rows are null;
// args = [table]: a stream table holding a copy of the table's columns.
ConstantSP streamTable(Heap* heap, std::vector<ConstantSP>& args);
}  // namespace OperatorImp

}  // namespace hcx
