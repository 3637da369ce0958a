// hcx::Table: the engine's table interface, and hcx::AbstractTable, the named table the in-memory
// tables build on. Operations a table kind does not support answer with the fixed defaults below
// (false, -1, an empty pointer) or raise RuntimeException naming the operation.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Mutex.h"

namespace hcx {

class Table;
class Vector;
class ColumnRef;
class ColumnDef;
class Domain;
class DomainPartition;
class PartitionGuard;
class SQLContext;
class AuthenticatedUser;
class TableUpdate;
class TableUpdateSizer;
class TableUpdateUrgency;
template <class T, class Sizer, class Urgency>
class GenericBoundedQueue;

typedef ObjectPtr<Table> TableSP;
typedef SmartPointer<GenericBoundedQueue<TableUpdate, TableUpdateSizer, TableUpdateUrgency>> TableUpdateQueueSP;

// Kinds answered by getTableType().
enum TABLE_TYPE : int { BASICTBL = 0, STREAMTBL = 1, SUBTBL = 2, STREAMENGINE = 19 };

class Table : public Constant {
public:
    // Bits of the table flag byte. TBL_SHARED_READ_ONLY: the read-only mark is its share's, and goes
    // with it (undef).
    static constexpr unsigned char TBL_SHARED_READ_ONLY = 0x04;
    static constexpr unsigned char TBL_EXPIRED = 0x08;
    static constexpr unsigned char TBL_ACCESS_CONTROL = 0x10;
    static constexpr unsigned char TBL_PROVISIONAL_NAME = 0x20;
    static constexpr unsigned char TBL_SHARED = 0x40;
    static constexpr unsigned char TBL_READ_ONLY = 0x80;

    Table() : Constant(DF_TABLE, DT_DICTIONARY, SYSTEM, false) {}
    ~Table() override;

    // ---- constant operations every table answers the same way ----
    bool isLargeConstant() const override { return true; }
    DATA_TYPE getRawType() const override { return DT_DICTIONARY; }
    // Renames when the table is temporary or its name is still provisional; clears the mark.
    bool tryName(const std::string& name) override;
    ConstantSP getColumnRef(INDEX index) override;
    // The rows one by one, each as its ordered row dictionary (get(row)).
    ConstantSP getIterator(const ConstantSP& self) const override;

    // ---- columns ----
    using Constant::getColumn;
    // Throws when the table has no column of that name.
    virtual ConstantSP getColumn(const std::string& name) const = 0;
    virtual ConstantSP getColumn(const std::string& qualifier, const std::string& name) const;
    // The column restricted to the rows selected by rowFilter (an index vector); a void filter
    // gives the whole column.
    virtual ConstantSP getColumn(const std::string& name, const ConstantSP& rowFilter) const;
    virtual ConstantSP getColumn(const std::string& qualifier, const std::string& name, const ConstantSP& rowFilter) const;
    virtual ConstantSP getColumn(INDEX index, const ConstantSP& rowFilter) const;
    virtual const std::string& getColumnName(int index) const = 0;
    virtual const std::string& getColumnQualifier(int index) const = 0;
    virtual void setColumnName(int index, const std::string& name) = 0;
    // -1 when absent.
    virtual int getColumnIndex(const std::string& name) const = 0;
    virtual DATA_TYPE getColumnType(int index) const = 0;
    virtual int getColumnExtraParam(int index) const = 0;
    virtual bool contain(const std::string& name) const { return getColumnIndex(name) >= 0; }
    virtual bool contain(const std::string& qualifier, const std::string& name) const;
    virtual bool contain(const ColumnRef* col) const { return false; }
    virtual bool contain(const ObjectPtr<ColumnRef>& col) const { return contain(col.get()); }
    virtual bool containAll(const std::vector<ObjectPtr<ColumnRef>>& cols) const;
    using Constant::contain;
    bool hasColumn(const std::string& name) const { return contain(name); }

    // ---- name ----
    virtual void setName(const std::string& name) = 0;
    virtual const std::string& getName() const = 0;

    // ---- copies and kind ----
    using Constant::getValue;
    using Constant::getInstance;
    // A copy of the table with room for `capacity` rows.
    virtual ConstantSP getValue(INDEX capacity) const = 0;
    // An empty table of the same layout with `size` rows.
    virtual ConstantSP getInstance(INDEX size) const = 0;
    virtual int getTableType() const = 0;

    // ---- structure changes: unsupported unless a kind says otherwise ----
    virtual bool join(std::vector<ConstantSP>& columns) { return false; }
    virtual bool clear() { return false; }
    virtual bool reorderColumns(const std::vector<int>& newOrders) { return false; }
    virtual bool replaceColumn(int index, const ConstantSP& col) { return false; }
    virtual bool drop(std::vector<int>& columns) { return false; }

    // ---- data changes ----
    virtual void remove(Heap* heap, const SmartPointer<SQLContext>& context, const ConstantSP& filterExprs);
    virtual void sortBy(Heap* heap, const ObjectPtr<Object>& sortExpr, const ConstantSP& sortOrder);
    virtual void update(Heap* heap, const SmartPointer<SQLContext>& context, const ConstantSP& updateColNames,
                        const ObjectPtr<Object>& updateExpr, const ConstantSP& filterExprs);
    virtual bool update(std::vector<ConstantSP>& values, const ConstantSP& indexSP, std::vector<std::string>& colNames,
                        std::string& errMsg);
    // Appends rows (one value per column). False, with the reason in errMsg, when refused.
    virtual bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) = 0;
    virtual bool append(Heap* heap, std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
        return append(values, insertedRows, errMsg);
    }
    virtual bool remove(const ConstantSP& indexSP, std::string& errMsg);
    virtual bool upsert(std::vector<ConstantSP>& values, bool ignoreNull, INDEX& insertedRows, std::string& errMsg);
    virtual bool upsert(std::vector<ConstantSP>& values, bool ignoreNull, INDEX& insertedRows, INDEX& updatedRows,
                        std::string& errMsg);

    // ---- kind tests ----
    virtual bool isDistributedTable() const { return false; }
    virtual bool isSegmentedTable() const { return false; }
    virtual bool isDimensionalTable() const { return false; }
    virtual bool isBasicTable() const { return false; }
    virtual bool isDFSTable() const { return false; }
    virtual bool isAppendable() const { return false; }
    virtual bool isEditable() const { return false; }
    virtual bool isSchemaEditable() const { return false; }

    // ---- keys, domains and partitions ----
    virtual int getSortKeyCount() const { return 0; }
    virtual int getSortKeyColumnIndex(int index) { return -1; }
    virtual bool isAscendingKey(int index) { return true; }
    virtual SmartPointer<Domain> getGlobalDomain() const { return SmartPointer<Domain>(); }
    virtual SmartPointer<Domain> getLocalDomain() const { return SmartPointer<Domain>(); }
    virtual int getGlobalPartitionColumnIndex() const { return -1; }
    virtual int getLocalPartitionColumnIndex(int dim) const { return -1; }
    virtual void setGlobalPartition(const SmartPointer<Domain>& domain, const std::string& partitionColumn);

    // ---- subscribers ----
    virtual bool addSubscriber(const TableUpdateQueueSP& queue, const std::string& topic, bool localSubscriber,
                               long long offset, const ObjectPtr<Object>& filter) { return false; }
    virtual bool removeSubscriber(const TableUpdateQueueSP& queue, const std::string& topic) { return false; }
    virtual bool subscriberExists(const TableUpdateQueueSP& queue, const std::string& topic) const { return false; }
    // The engine's release/checkout of a table's data, named apart from Object::release (the
    // reference count) so that pointers to tables still free them.
    virtual void releaseData() const {}
    virtual void checkoutData() const {}

    // ---- segments ----
    virtual TableSP getSegment(Heap* heap, const SmartPointer<DomainPartition>& partition, PartitionGuard* guard);
    virtual TableSP getSegment(Heap* heap, const SmartPointer<DomainPartition>& partition,
                               std::vector<ObjectPtr<Object>>& filters, const std::vector<std::string>& colNames,
                               PartitionGuard* guard, int limit, bool reserved,
                               const std::unordered_map<int, void*>& extra);
    virtual TableSP getEmptySegment() const;
    virtual bool segmentExists(const SmartPointer<DomainPartition>& partition) const;
    virtual long long getPartitionCount() const;
    virtual TableSP retrieveMessage(long long offset, int length, bool msgAsTable, const ObjectPtr<Object>& filter,
                                    long long& messageId);
    virtual int getFilterColumnIndex() const { return -1; }
    virtual bool snapshotIsolate() const { return false; }
    virtual void getSnapshot(TableSP& copy) const {}
    virtual bool readPermitted(const SmartPointer<AuthenticatedUser>& user) const { return true; }
    virtual bool isExpired() const { return tableFlag_ & TBL_EXPIRED; }
    virtual ConstantSP transferAsString(bool trans);
    virtual int getKeyColumnCount() const { return 0; }
    virtual int getKeyColumnIndex(int index) const;
    virtual int getKeyTimeColumnIndex() const;
    virtual std::string getChunkPath() const { return ""; }
    virtual void share() {}
    virtual ConstantSP filter(std::vector<ObjectPtr<Object>>& filterExprs, int limit, bool byKey) { return ConstantSP(); }
    virtual bool supportBlockFilter() const { return false; }
    virtual bool prepareData(const ConstantSP& filter, const std::vector<int>& columns) { return false; }
    virtual void groupBySortKeys(std::vector<std::string>& keys, const ConstantSP& filter, std::vector<TableSP>& tables,
                                 std::vector<std::string>& names, std::vector<ConstantSP>& values) {}
    virtual int getRowDuplicatePolicy() const { return 0; }
    virtual ConstantSP getPartitionFunction() const { return ConstantSP(); }
    virtual bool writePermitted(const SmartPointer<AuthenticatedUser>& user) const { return true; }
    virtual std::string getPhysicalName() const { return getName(); }
    virtual void setAccessControl(bool on) { setTableFlag(TBL_ACCESS_CONTROL, on); }
    virtual bool isAccessControl() const { return tableFlag_ & TBL_ACCESS_CONTROL; }
    virtual ObjectPtr<Object> beginQueryTransaction(Heap* heap, const TableSP& table) { return ObjectPtr<Object>(); }
    virtual ObjectPtr<Object> beginUpdateTransaction(Heap* heap, const TableSP& table) { return ObjectPtr<Object>(); }
    virtual ObjectPtr<Object> beginDeleteTransaction(Heap* heap, const TableSP& table) { return ObjectPtr<Object>(); }
    // The table passed last, unfiltered.
    virtual TableSP scan(Heap* heap, std::vector<ObjectPtr<Object>>& filters, const std::vector<std::string>& colNames,
                         const TableSP& table) { return table; }
    virtual void update(Heap* heap, std::vector<ObjectPtr<Object>>& filters, const std::vector<ObjectPtr<ColumnDef>>& columns);
    virtual void remove(Heap* heap, std::vector<ObjectPtr<Object>>& filters);
    virtual ConstantSP getFilter(Heap* heap, std::vector<ObjectPtr<Object>>& filters);
    virtual int getBlockStartIdxsSize() const;
    virtual ConstantSP filterTopKVector(const ConstantSP& filter, const ObjectPtr<Vector>& column, int k, bool& asc);
    virtual bool isSortedOnColumn(const std::string& name) const;
    virtual void setCastIotAnyCol(bool on);

    // ---- marks ----
    unsigned char getTableFlag() const { return tableFlag_; }
    void setTableFlag(unsigned char bits, bool on) { on ? tableFlag_ |= bits : tableFlag_ &= ~bits; }
    void setExpired(bool on) { setTableFlag(TBL_EXPIRED, on); }
    bool isProvisionalName() const { return tableFlag_ & TBL_PROVISIONAL_NAME; }
    void setProvisionalName(bool on) { setTableFlag(TBL_PROVISIONAL_NAME, on); }
    bool isShared() const { return tableFlag_ & TBL_SHARED; }
    void setShared(bool on) { setTableFlag(TBL_SHARED, on); }
    bool isReadOnly() const { return tableFlag_ & TBL_READ_ONLY; }
    void setReadOnly(bool on) { setTableFlag(TBL_READ_ONLY, on); }
    // Why a read-only table refuses an insert, update or delete.
    virtual std::string readOnlyRefusal() const { return "Can't change the read-only table " + getName() + "."; }

    // ---- the optional per-table lock ----
    // Null until enableLock() (stream, keyed and shared tables). Other threads use such a table:
    // every change holds the lock for the whole statement, and every read takes a copy of the
    // rows (or of a column) under it, so a statement is whole for every other session and what a
    // reader holds never changes. A statement may call Python under it, so no thread waits
    // for it while holding the Python interpreter's lock (the binding lets that go first).
    Mutex* getLock() const { return lock_.get(); }
    Mutex* enableLock();

private:
    unsigned char tableFlag_ = 0;
    std::unique_ptr<Mutex> lock_;
};

// A table that keeps its own name; the name is also the qualifier of every column.
class AbstractTable : public Table {
public:
    explicit AbstractTable(const std::string& name = "") : name_(name) {}

    const std::string& getName() const override { return name_; }
    const std::string& getColumnQualifier(int index) const override { return name_; }
    void setName(const std::string& name) override {
        name_ = name;
        setProvisionalName(false);
    }
    // The column names as a STRING vector.
    ConstantSP getColumnLabel() const override;
    ConstantSP keys() const override { return getColumnLabel(); }
    using Table::getInstance;
    using Table::getValue;
    ConstantSP getInstance() const override { return getInstance(0); }
    ConstantSP getValue(Heap* heap) override { return getValue(); }
    ConstantSP getReference(Heap* heap) override { return getValue(); }
    std::string getScript() const override { return name_; }

private:
    std::string name_;
};

}  // namespace hcx
