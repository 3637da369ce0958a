// hcx::FastArrayVector: a vector whose elements are rows of values (type = element type +
// ARRAY_TYPE_BASE). Two parts: an INT index vector whose entry j is the end (exclusive) of row j
// within the value vector, and the value vector holding every row's values one after another.
// An empty row is the array vector's null.
#pragma once

#include <utility>

#include "hcx/FastVector.h"
#include "hcx/Vector.h"

namespace hcx {

class FastArrayVector : public Vector {
public:
    // Takes the two parts as they are. With `validate`, refuses (RuntimeException) an index that
    // is not an INT vector, that decreases, or whose last entry is not the value count.
    FastArrayVector(const VectorSP& index, const VectorSP& values, bool validate);
    ~FastArrayVector() override = default;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Vector::append;
    using Constant::get;
    using Constant::set;

    const VectorSP& getIndexVector() const { return index_; }
    const VectorSP& getValueVector() const { return values_; }
    // Values [rowStart(i), rowEnd(i)) form row i.
    INDEX rowStart(INDEX row) const { return row == 0 ? 0 : rowEnds()[row - 1]; }
    INDEX rowEnd(INDEX row) const { return rowEnds()[row]; }
    // Row i's values are [first, second), read in place with no virtual call: for loops that
    // visit the rows one at a time.
    std::pair<INDEX, INDEX> rowBounds(INDEX row) const {
        if (row < 0 || row >= ends_->FastVector<int>::size()) [[unlikely]] checkIndex(row);
        const INDEX* ends = ends_->storage();
        return {row == 0 ? 0 : ends[row - 1], ends[row]};
    }

    DATA_TYPE getRawType() const override { return getType(); }
    int getExtraParamForType() const override { return values_->getExtraParamForType(); }
    INDEX size() const override { return index_->size(); }
    INDEX capacity() const override { return index_->capacity(); }
    bool resize(INDEX size) override;
    void clear() override;
    bool reserve(INDEX capacity) override;
    int getUnitLength() const override { return values_->getUnitLength(); }
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override;
    bool hasNull(INDEX start, INDEX len) const override;
    long long getAllocatedMemory() const override;

    // Row i as a new vector of the element type.
    ConstantSP get(INDEX index) const override;
    // The rows at the given positions, in their order, as a new array vector; a position outside
    // the vector gives a null (empty) row. A scalar position gives that row, as get(INDEX).
    ConstantSP get(const ConstantSP& index) const override;
    bool isNull(INDEX index) const override;
    std::string getString(INDEX index) const override;
    bool isNull(INDEX start, int len, char* buf) const override;
    bool isValid(INDEX start, int len, char* buf) const override;

    // Replaces row `index` by a row of the same length (a vector, or a scalar for every value).
    bool set(INDEX index, const ConstantSP& value) override;
    // Rows at the given positions, as fill writes a run of rows: a scalar for every row picked,
    // else one value per position. Positions and lengths are checked before any row is written, and a
    // value refused at a later row puts back the rows written before it: all or nothing.
    bool set(const ConstantSP& index, const ConstantSP& value) override;

    // Rows from an ANY vector (each element one row: a vector, a scalar as a one-value row, a
    // VOID as an empty row) or from an array vector of the same type. All or nothing.
    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

private:
    // Read in place: the index may share its storage with a copy's (getDataArray would copy it).
    const INDEX* rowEnds() const { return ends_->storage(); }
    void checkIndex(INDEX index) const;
    void checkRange(INDEX start, long long len) const;
    bool appendRow(const ConstantSP& row);
    void rollback(INDEX rows, INDEX values);

    VectorSP index_;
    VectorSP values_;
    // index_ as what it always is, an INT FastVector, for reads without a virtual call.
    const FastVector<int>* ends_;
};

}  // namespace hcx
