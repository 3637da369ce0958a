// hcx::AbstractStreamEngine: the base of stream engines. An engine is a table by interface: rows
// are appended to it (or sent with appendMsg) and it computes; it stores none itself, so its size
// is 0, and its layout is that of the schema table it was created with.
#pragma once

#include <string>
#include <vector>

#include "hcx/Table.h"

namespace hcx {

class DataOutputStream;
class DataInputStream;
class Buffer;

class AbstractStreamEngine : public Table {
public:
    // engineType names the kind ("ReactiveStreamEngine", ...); creator is the creating user.
    AbstractStreamEngine(const std::string& engineType, const std::string& name, const std::string& creator,
                         const TableSP& schemaTable);
    ~AbstractStreamEngine() override;

    const std::string& getEngineType() const { return engineType_; }
    const std::string& getEngineName() const { return name_; }
    const std::string& getEngineCreator() const { return creator_; }
    const TableSP& getSchemaTable() const { return schema_; }

    // ---- constant operations ----
    std::string getScript() const override { return getName(); }
    std::string getString() const override { return getName(); }
    INDEX size() const override { return 0; }
    INDEX columns() const override { return static_cast<INDEX>(colNames_->size()); }
    bool sizeable() const override { return false; }
    long long getAllocatedMemory() const override { return 0; }
    using Table::get;
    ConstantSP get(INDEX column, INDEX row) const override;
    ConstantSP getColumn(INDEX index) const override { return schema_->getColumn(index); }
    // The engine itself: it is an object, not a value.
    using Table::getValue;
    using Table::getInstance;
    ConstantSP getValue() const override;
    ConstantSP getInstance() const override { return schema_->getInstance(0); }
    ConstantSP getValue(INDEX capacity) const override { return getValue(); }
    ConstantSP getInstance(INDEX size) const override { return schema_->getInstance(size); }

    // ---- table operations ----
    using Table::getColumn;
    ConstantSP getColumn(const std::string& name) const override { return schema_->getColumn(name); }
    // Raises std::out_of_range outside the column list.
    const std::string& getColumnName(int index) const override { return colNames_->at(index); }
    const std::string& getColumnQualifier(int index) const override { return qualifier_; }
    void setColumnName(int index, const std::string& name) override { colNames_->at(index) = name; }
    int getColumnIndex(const std::string& name) const override;
    DATA_TYPE getColumnType(int index) const override { return schema_->getColumnType(index); }
    int getColumnExtraParam(int index) const override { return schema_->getColumnExtraParam(index); }
    const std::string& getName() const override { return name_; }
    void setName(const std::string& name) override;
    int getTableType() const override { return STREAMENGINE; }
    using Table::update;
    using Table::remove;
    bool update(std::vector<ConstantSP>& values, const ConstantSP& indexSP, std::vector<std::string>& colNames,
                std::string& errMsg) override;
    bool remove(const ConstantSP& indexSP, std::string& errMsg) override;

    // ---- engine operations ----
    virtual bool addMetrics(Heap* heap, std::vector<ConstantSP>& metrics) { return false; }
    // Releases what the engine holds once it is dropped.
    virtual void finalize() {}
    // Raises RuntimeException when a user may not drop the engine (one that belongs to another
    // engine, which drops it itself); called by dropStreamEngine before anything changes.
    virtual void refuseUserDrop() const {}
    // True once the engine was dropped: it takes no rows again.
    virtual bool isDropped() const { return false; }
    // The tables the engine appends rows to (its output tables, a route's handler table), so that a
    // subscription can see where the rows it delivers go next.
    virtual std::vector<TableSP> tablesFed() const { return {}; }
    virtual bool warmup(std::vector<ConstantSP>& values, std::string& errMsg);
    virtual void snapshotState(const SmartPointer<DataOutputStream>& out) {}
    virtual void restoreState(const SmartPointer<DataInputStream>& in) {}
    virtual void serialize(SmartPointer<Buffer>& buffer);
    // One row of statistics: "name" then the kind's own columns.
    virtual TableSP generateEngineStatTable() = 0;
    virtual void initEngineStat() {}
    virtual void updateEngineStat() {}
    // Feeds a table, or a tuple of columns, as rows; raises RuntimeException with the reason when
    // the rows are refused.
    virtual void appendMsg(const ConstantSP& msg, long long msgType);
    virtual void restoreEngineState() {}
    virtual ConstantSP getKeyColumn() const;
    virtual ConstantSP get(const ConstantSP& keys, const std::vector<std::string>& colNames) const;
    virtual TableSP getSnapshotTable(SmartPointer<LockGuard<Mutex>>& guard, std::string& errMsg);
    virtual bool isJoinEngine() const { return false; }
    virtual bool isEventEngine() const { return false; }

protected:
    std::string engineType_;
    std::string name_;
    std::string creator_;
    std::string qualifier_;
    SmartPointer<std::vector<std::string>> colNames_;
    TableSP schema_;
};

typedef ObjectPtr<AbstractStreamEngine> AbstractStreamEngineSP;

}  // namespace hcx
