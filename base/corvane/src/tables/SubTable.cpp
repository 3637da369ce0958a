/*
 * Presents chosen rows of a source table as a table of its own, reading them through the source on
 * demand. The choice is held either as a run, start_ and size_, or as a vector of positions in
 * indices_, and a null indices_ marks the run form. Both constructors go through a reset, which
 * checks the rows before it stores them. Single values are then read through sourceRow, and whole
 * columns through getColumn, which getValue and getString build on.
 */
#include "hcx/SubTable.h"

#include "hcx/ContainerText.h"
#include "hcx/RowGather.h"
#include "hcx/BasicTable.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

SubTable::SubTable(const TableSP& source, INDEX start, INDEX count) : source_(source) {
    if (!source_) throw RuntimeException("A sub-table needs a source table.");
    reset(start, count);
}

SubTable::SubTable(const TableSP& source, const ConstantSP& indices) : source_(source) {
    if (!source_) throw RuntimeException("A sub-table needs a source table.");
    reset(indices);
}

SubTable::~SubTable() = default;

// The end is summed in long long, so a large start plus count can't wrap around and pass. With 6
// rows, start 3 and count 4 end at 7 and throw, while start 6 and count 0 pass as an empty view.
void SubTable::checkRange(INDEX start, INDEX count) const {
    INDEX rows = source_->size();
    if (start < 0 || count < 0 || static_cast<long long>(start) + count > rows)
        throw RuntimeException("The rows [" + std::to_string(start) + ", " +
                               std::to_string(static_cast<long long>(start) + count) + ") are outside the table of " +
                               std::to_string(rows) + " rows.");
}

void SubTable::reset(INDEX start, INDEX count) {
    checkRange(start, count);
    // Clearing the positions switches sourceRow and getColumn back to the run form; left set, they
    // would override start_.
    indices_ = nullptr;
    start_ = start;
    size_ = count;
}

ConstantSP SubTable::checkedIndices(const ConstantSP& indices) const {
    // Null or VOID selects no rows here, whereas as a row filter in Table::getColumn it selects
    // all of them.
    if (!indices || indices->getType() == DT_VOID) return Util::createVector(DT_INT, 0);
    std::vector<INDEX> rows = readRowPositions(indices, source_->size());
    VectorSP positions = Util::createVector(DT_INT, 0, static_cast<INDEX>(rows.size()));
    positions->appendInt(rows.data(), static_cast<int>(rows.size()));
    return positions;
}

void SubTable::reset(const ConstantSP& indices) {
    // Checked before any field changes, so a throw leaves the earlier view whole.
    ConstantSP checked = checkedIndices(indices);
    indices_ = checked;
    start_ = 0;
    size_ = checked->size();
}

INDEX SubTable::sourceRow(INDEX row) const {
    if (row < 0 || row >= size_)
        throw RuntimeException("Row index " + std::to_string(row) + " is out of range [0, " + std::to_string(size_) + ").");
    // With start_ 10, row 2 reads source row 12; with positions 7, 3, 9 it reads source row 9.
    return indices_ ? indices_->getInt(row) : start_ + row;
}

ConstantSP SubTable::get(INDEX index) const { return source_->get(sourceRow(index)); }

ConstantSP SubTable::get(INDEX column, INDEX row) const { return source_->get(column, sourceRow(row)); }

ConstantSP SubTable::getColumn(INDEX index) const {
    ConstantSP column = source_->getColumn(index);
    VectorSP vec(dynamic_cast<Vector*>(column.get()));
    if (!vec) throw RuntimeException("The source column " + source_->getColumnName(index) + " is not a vector.");
    if (indices_) {
        INDEX buf[Util::BUF_SIZE];
        std::vector<INDEX> rows(size_);
        for (INDEX s = 0; s < size_; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, size_ - s));
            // Copy from the returned pointer, not from buf, as the vector may hand out its own
            // storage instead of filling the buffer.
            const INDEX* p = indices_->getIndexConst(s, len, buf);
            std::copy(p, p + len, rows.begin() + s);
        }
        // The positions were checked when the view was set, but the source may have lost rows
        // since.
        for (INDEX r : rows)
            if (r >= vec->size()) throw RuntimeException("The source table of the sub-table has fewer rows than the view.");
        return gatherRows(vec, rows.data(), size_);
    }
    if (static_cast<long long>(start_) + size_ > vec->size())
        throw RuntimeException("The source table of the sub-table has fewer rows than the view.");
    return vec->getSubVector(start_, size_);
}

ConstantSP SubTable::getColumn(const std::string& name) const {
    int index = source_->getColumnIndex(name);
    if (index < 0) return source_->getColumn(name);   // raises the unknown-column error
    return getColumn(index);
}

void SubTable::setColumnName(int, const std::string&) {
    throw RuntimeException("The columns of a sub-table can't be renamed.");
}

// Builds an independent table column by column, so its rows follow the order of the view.
ConstantSP SubTable::getValue(INDEX capacity) const {
    INDEX n = columns();
    std::vector<ConstantSP> cols;
    std::vector<std::string> names;
    for (INDEX i = 0; i < n; ++i) {
        cols.push_back(getColumn(i));
        names.push_back(source_->getColumnName(i));
    }
    BasicTable* copy = new BasicTable(cols, names);
    copy->setName(getName());
    return copy;
}

std::string SubTable::getString() const {
    ConstantSP copy = getValue(size_);
    return copy->getString();
}

// Refuses through the return value and errMsg rather than by throwing, so a caller has to check
// the result.
bool SubTable::append(std::vector<ConstantSP>&, INDEX& insertedRows, std::string& errMsg) {
    insertedRows = 0;
    errMsg = "A sub-table is a view; rows can't be appended to it.";
    return false;
}

}  // namespace hcx
