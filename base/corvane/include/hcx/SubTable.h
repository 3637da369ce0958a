// hcx::SubTable: a read-only view of some rows of another table, either a range or the rows listed
// by an index vector. Columns read through the view are copies of the selected rows; reset(...)
// re-targets the view without copying anything.
#pragma once

#include <string>
#include <vector>

#include "hcx/Table.h"

namespace hcx {

class SubTable : public AbstractTable {
public:
    // Rows [start, start + count) of `source`; throws when the range leaves the table.
    SubTable(const TableSP& source, INDEX start, INDEX count);
    // The rows listed by `indices` (INT positions, in that order); throws on a position outside.
    SubTable(const TableSP& source, const ConstantSP& indices);
    ~SubTable() override;

    void reset(INDEX start, INDEX count);
    void reset(const ConstantSP& indices);
    const TableSP& getSource() const { return source_; }
    // The INT vector of source rows, or null for a range view.
    const ConstantSP& getIndices() const { return indices_; }
    INDEX getStart() const { return start_; }
    // Source position of view row `row`.
    INDEX sourceRow(INDEX row) const;

    // ---- constant operations ----
    INDEX size() const override { return size_; }
    INDEX rows() const override { return size_; }
    INDEX columns() const override { return source_->columns(); }
    std::string getString() const override;
    using Table::get;
    ConstantSP get(INDEX index) const override;
    ConstantSP get(INDEX column, INDEX row) const override;
    ConstantSP getColumn(INDEX index) const override;
    using AbstractTable::getValue;
    using AbstractTable::getInstance;
    // A plain in-memory table holding copies of the selected rows.
    ConstantSP getValue() const override { return getValue(size_); }
    ConstantSP getValue(INDEX capacity) const override;
    ConstantSP getInstance(INDEX size) const override { return source_->getInstance(size); }

    // ---- columns, named as in the source ----
    using Table::getColumn;
    ConstantSP getColumn(const std::string& name) const override;
    const std::string& getName() const override { return source_->getName(); }
    const std::string& getColumnQualifier(int index) const override { return source_->getName(); }
    const std::string& getColumnName(int index) const override { return source_->getColumnName(index); }
    void setColumnName(int index, const std::string& name) override;
    int getColumnIndex(const std::string& name) const override { return source_->getColumnIndex(name); }
    DATA_TYPE getColumnType(int index) const override { return source_->getColumnType(index); }
    int getColumnExtraParam(int index) const override { return source_->getColumnExtraParam(index); }

    int getTableType() const override { return SUBTBL; }
    using Table::append;
    // A view takes no rows.
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    // Refused: a view keeps its rows until reset.
    bool clear() override { return false; }

private:
    void checkRange(INDEX start, INDEX count) const;
    ConstantSP checkedIndices(const ConstantSP& indices) const;

    TableSP source_;
    ConstantSP indices_;
    INDEX start_ = 0;
    INDEX size_ = 0;
};

typedef ObjectPtr<SubTable> SubTableSP;

}  // namespace hcx
