// hcx::BasicTable: the in-memory table. It holds its column vectors by reference (the very objects
// it was built from), a row count and a name; appends convert values to the column types and are
// all-or-nothing. Subclasses may override append (the backtest's trade table does).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Table.h"

namespace hcx {

class BasicTable : public AbstractTable {
public:
    // Every column must be a vector (a scalar becomes a one-element vector), all of one length,
    // each named once; otherwise RuntimeException.
    BasicTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames);
    ~BasicTable() override;

    // ---- constant operations ----
    // The length of the columns, read from them, so tables sharing column objects agree.
    INDEX size() const override { return cols_.empty() ? 0 : cols_[0]->size(); }
    INDEX columns() const override { return static_cast<INDEX>(cols_.size()); }
    INDEX rows() const override { return size(); }
    bool sizeable() const override { return !fixedSize_; }
    std::string getString() const override;
    using Table::get;
    // Row `index` as an ordered dictionary column name -> value.
    ConstantSP get(INDEX index) const override;
    ConstantSP get(INDEX column, INDEX row) const override;
    ConstantSP getColumn(INDEX index) const override;
    // Range-checked like getColumn: a bad position raises instead of reading past the columns.
    ConstantSP getColumnRef(INDEX index) override { return getColumn(index); }
    using AbstractTable::getValue;
    using AbstractTable::getInstance;
    ConstantSP getValue() const override { return getValue(size()); }
    ConstantSP getValue(INDEX capacity) const override;
    ConstantSP getInstance(INDEX size) const override;
    long long getAllocatedMemory() const override;

    // ---- columns ----
    using Table::getColumn;
    ConstantSP getColumn(const std::string& name) const override;
    const std::string& getColumnName(int index) const override { return names_[checkColumn(index)]; }
    void setColumnName(int index, const std::string& name) override;
    int getColumnIndex(const std::string& name) const override;
    DATA_TYPE getColumnType(int index) const override { return cols_[checkColumn(index)]->getType(); }
    int getColumnExtraParam(int index) const override { return cols_[checkColumn(index)]->getExtraParamForType(); }
    const std::vector<std::string>& getColumnNames() const { return names_; }

    // ---- kind ----
    int getTableType() const override { return BASICTBL; }
    bool isBasicTable() const override { return true; }
    virtual bool isSpecialBasicTable() const { return false; }
    bool isAppendable() const override { return true; }
    bool segmentExists(const SmartPointer<DomainPartition>& partition) const override { return false; }
    long long getPartitionCount() const override { return 0; }

    // ---- data changes ----
    using Table::append;
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    // Drops every row; the column objects stay.
    bool clear() override;
    // Removes the columns at these positions in place (the others keep their order); false, the
    // table unchanged, when it is read-only or shared, or when a kind keeps its columns.
    bool drop(std::vector<int>& columns) override;
    using Table::sortBy;
    // sortExpr names a column (STRING) or gives its position; sortOrder true (or void) ascending.
    void sortBy(Heap* heap, const ObjectPtr<Object>& sortExpr, const ConstantSP& sortOrder) override;
    // Reorders the rows, stably, by one column; nulls first ascending, last descending.
    void sortByColumn(int column, bool ascending = true);
    void setFixedSize(bool fixed) { fixedSize_ = fixed; }

private:
    // The index itself when it names a column; RuntimeException otherwise.
    int checkColumn(int index) const;

    std::vector<ConstantSP> cols_;
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> nameIndex_;
    bool fixedSize_ = false;
};

typedef ObjectPtr<BasicTable> BasicTableSP;

}  // namespace hcx
