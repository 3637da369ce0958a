/*
 * Presents one flat vector as a matrix stored column after column, so cell (column, row) sits at
 * position column * rows + row. The constructor ties the shape to the vector's size, and the
 * accessors then turn column and row numbers into positions in that vector. Optional row and
 * column labels are kept beside the data, checked when set and used as headings when printing.
 * When isMatrixForm() is false, several reads skip the matrix logic and go straight to the data
 * vector.
 */
#include "hcx/Matrix.h"

#include <algorithm>
#include <vector>

#include "hcx/ContainerText.h"
#include "hcx/Void.h"

namespace hcx {

Matrix::Matrix(const VectorSP& data, INDEX columns, INDEX rows)
    : Vector(data ? data->getType() : DT_VOID, data ? data->getCategory() : NOTHING),
      data_(data), columns_(columns), rows_(rows) {
    // The base class is built before this check runs, which is why the initializer list has to
    // test data for null as well.
    if (!data_) throw RuntimeException("A matrix needs a vector of elements.");
    // The product is taken in 64 bits so that a huge shape can't wrap around and match the size by
    // accident. A shape of 3 columns by 4 rows needs exactly 12 elements, and 0 by 5 needs an
    // empty vector.
    if (columns < 0 || rows < 0 || static_cast<long long>(columns) * rows != data_->size())
        throw RuntimeException("A " + std::to_string(columns) + " x " + std::to_string(rows) +
                               " matrix can't be made of " + std::to_string(data_->size()) + " elements.");
    setForm(DF_MATRIX);
}

Matrix::~Matrix() = default;

ConstantSP Matrix::getColumn(INDEX index) const {
    if (!isMatrixForm()) return data_->getValue();
    if (index < 0 || index >= columns_)
        throw RuntimeException("Column index " + std::to_string(index) + " is out of range [0, " +
                               std::to_string(columns_) + ").");
    return data_->getSubVector(index * rows_, rows_);
}

// Reports a null value or a cell outside the shape by returning false, where get() throws for such
// a cell.
bool Matrix::set(INDEX column, INDEX row, const ConstantSP& value) {
    if (!value || column < 0 || column >= columns_ || row < 0 || row >= rows_) return false;
    INDEX flat = column * rows_ + row;
    if (value->isScalar()) return data_->fill(flat, 1, value);
    INDEX n = value->size();
    // A vector value runs down the column and on into the next ones. With 3 columns of 4 rows, 6
    // values set at column 1, row 2 start at position 6 and end at 11, the last one; a seventh
    // would be refused.
    if (static_cast<long long>(flat) + n > data_->size()) return false;
    return data_->fill(flat, n, value, 0);
}

ConstantSP Matrix::get(INDEX column, INDEX row) const {
    // Outside matrix form the column is ignored and row is a position in the flat data.
    if (!isMatrixForm()) return data_->get(row);
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_)
        throw RuntimeException("Cell (" + std::to_string(column) + ", " + std::to_string(row) +
                               ") is outside the matrix.");
    return data_->get(column * rows_ + row);
}

ConstantSP Matrix::getRowLabel() const { return rowLabel_ ? rowLabel_ : Expression::void_; }
ConstantSP Matrix::getColumnLabel() const { return columnLabel_ ? columnLabel_ : Expression::void_; }

namespace {
ConstantSP checkedLabel(const ConstantSP& label, INDEX expected, const char* what) {
    // A null or void label becomes a null pointer, so setting one removes the current label.
    if (!label || label->getType() == DT_VOID) return ConstantSP();
    if (!label->isVector() || label->size() != expected)
        throw RuntimeException(std::string("The ") + what + " label must be a vector of " + std::to_string(expected) +
                               " elements.");
    return label;
}
}  // namespace

void Matrix::setRowLabel(const ConstantSP& label) { rowLabel_ = checkedLabel(label, rows_, "row"); }
void Matrix::setColumnLabel(const ConstantSP& label) { columnLabel_ = checkedLabel(label, columns_, "column"); }

ConstantSP Matrix::getInstance() const {
    VectorSP data = data_->getInstance(data_->size());
    // The constructor throws unless the size equals columns * rows, so the length is set
    // explicitly first. Labels are not carried over, unlike in getValue().
    data->resize(data_->size());
    return new Matrix(data, columns_, rows_);
}

ConstantSP Matrix::getValue() const { return getValue(data_->size()); }

VectorSP Matrix::getValue(INDEX capacity) const {
    if (!isMatrixForm()) return data_->getValue(capacity);
    Matrix* copy = new Matrix(data_->getValue(std::max(capacity, data_->size())), columns_, rows_);
    // The holder owns the copy from here on, so it is released if copying a label throws.
    VectorSP holder(copy);
    if (rowLabel_) copy->rowLabel_ = rowLabel_->getValue();
    if (columnLabel_) copy->columnLabel_ = columnLabel_->getValue();
    return holder;
}

std::string Matrix::getString() const {
    if (!isMatrixForm()) return data_->getString();
    std::vector<std::string> headers;
    std::vector<ConstantSP> columns;
    if (rowLabel_) {
        headers.emplace_back();
        columns.push_back(rowLabel_);
    }
    // Columns are cut as rows are: the first DISPLAY_LIMIT, then "..." closing the header line.
    const INDEX shownColumns = std::min<INDEX>(columns_, DISPLAY_LIMIT);
    for (INDEX c = 0; c < shownColumns; ++c) {
        headers.push_back(columnLabel_ ? columnLabel_->get(c)->getString() : "#" + std::to_string(c));
        // Cells are cut to DISPLAY_LIMIT here, but formatGrid still gets the full row count.
        columns.push_back(data_->getSubVector(c * rows_, std::min<INDEX>(rows_, DISPLAY_LIMIT)));
    }
    std::string text = formatGrid(headers, columns, rows_, static_cast<bool>(rowLabel_));
    // This needs a newline after the header line: without one, find returns npos and insert
    // throws.
    if (columns_ > shownColumns) text.insert(text.find('\n'), " ...");
    return text;
}

std::string Matrix::getScript() const { return getString(); }

}  // namespace hcx
