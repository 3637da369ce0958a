/*
 * Implements a vector of rows that keeps the rows' values end to end in one vector and, in a
 * second one, the position where each row ends. The rows (1,2), () and (3) are stored as values 1
 * 2 3 and ends 2 2 3. A row starts where the one before it ends, the first at 0, and an empty row
 * is the null row. The ends must not decrease and the last must equal the number of values, so
 * adding or removing rows changes both vectors together. Writing to an existing row keeps its
 * length, because another length would shift the later rows.
 */
#include "hcx/ArrayVector.h"

#include <algorithm>
#include <vector>

#include "VectorErrors.h"
#include "hcx/FastVector.h"

namespace hcx {

namespace {
// The index part must be one INT FastVector: a view or another type is copied into one.
VectorSP contiguousIndex(const VectorSP& index) {
    // The type is tested as well as the class, because FastVector<int> receives its type code as
    // an argument and so can carry a type other than INT.
    if (index->getType() == DT_INT && dynamic_cast<const FastVector<int>*>(index.get()) != nullptr) return index;
    auto* copy = new FastVector<int>(DT_INT, 0, index->size());
    VectorSP holder(copy);
    if (index->size() > 0 && !copy->append(ConstantSP(index.get()), 0, index->size()))
        throw RuntimeException("The index of an array vector must be an INT vector");
    return holder;
}
}  // namespace

// The type code is worked out in the initializer, which runs before the body can check the
// pointers, hence the test of `values` there. An array type's code is that of its values plus
// ARRAY_TYPE_BASE.
FastArrayVector::FastArrayVector(const VectorSP& index, const VectorSP& values, bool validate)
    : Vector(values ? values->getType() + ARRAY_TYPE_BASE : DT_VOID, ARRAY) {
    if (!index || !values) throw RuntimeException("An array vector needs an index vector and a value vector");
    if (isArrayType(values->getType()) || values->getType() == DT_ANY)
        throw RuntimeException("The values of an array vector must be a vector of a plain type");
    index_ = contiguousIndex(index);
    // ends_ is a typed pointer to the object that index_ owns. The methods below change that
    // object in place and do not replace it, as a new index_ would leave ends_ pointing at the old
    // one. values_ has no such twin and may be replaced.
    ends_ = static_cast<const FastVector<int>*>(index_.get());
    values_ = values;
    if (validate) {
        const INDEX n = index_->size();
        const INDEX* ends = rowEnds();
        // Starting from 0 also refuses a negative first end. Ends 2 2 3 with three values pass, 2
        // 1 3 fail at the second entry, and an empty index demands an empty value vector.
        INDEX previous = 0;
        for (INDEX i = 0; i < n; ++i) {
            if (ends[i] < previous) throw RuntimeException("The index of an array vector must not decrease");
            previous = ends[i];
        }
        if (previous != values_->size())
            throw RuntimeException("The last entry of an array vector's index must equal the number of values");
    }
}

void FastArrayVector::checkIndex(INDEX index) const {
    if (index < 0 || index >= size()) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, size());
}

void FastArrayVector::checkRange(INDEX start, long long len) const {
    if (start < 0 || len < 0 || start + len > size()) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, size());
}

bool FastArrayVector::resize(INDEX size) {
    if (size < 0) return false;
    const INDEX rows = this->size();
    if (size <= rows) {
        // The number of values to keep is read from the index before the index is cut. Reducing
        // ends 2 2 3 to two rows keeps rowEnd(1) = 2 values.
        const INDEX valueCount = size == 0 ? 0 : rowEnd(size - 1);
        return index_->resize(size) && values_->resize(valueCount);
    }
    const INDEX end = values_->size();
    // New rows are empty, so each ends where the values end now: ends 2 2 3 grown to five rows
    // become 2 2 3 3 3, and no values are added.
    std::vector<INDEX> ends(static_cast<std::size_t>(size - rows), end);
    if (!index_->appendInt(ends.data(), size - rows)) return false;
    containsNull_ = true;
    return true;
}

void FastArrayVector::clear() {
    index_->clear();
    values_->clear();
    containsNull_ = false;
}

// Makes room for rows alone; how many values those rows will bring cannot be told from their
// number.
bool FastArrayVector::reserve(INDEX capacity) {
    return index_->reserve(capacity);
}

VectorSP FastArrayVector::getInstance(INDEX size) const {
    VectorSP index(new FastVector<int>(DT_INT, size, size));
    return VectorSP(new FastArrayVector(index, values_->getInstance(0), false));
}

VectorSP FastArrayVector::getSubVector(INDEX start, INDEX len) const {
    checkRange(start, len);
    // An empty slice is handled apart, because start may then lie past the last row and start +
    // len - 1 may be -1.
    const INDEX first = len == 0 ? 0 : rowStart(start);
    const INDEX last = len == 0 ? 0 : rowEnd(start + len - 1);
    auto* index = new FastVector<int>(DT_INT, len, len);
    VectorSP indexHolder(index);
    const INDEX* ends = rowEnds();
    // The ends are shifted so that the slice counts from 0. Rows 1 and 2 of ends 2 2 3 have first
    // = 2, which gives ends 0 1 over the single value 3.
    for (INDEX k = 0; k < len; ++k) index->data()[k] = ends[start + k] - first;
    return VectorSP(new FastArrayVector(indexHolder, values_->getSubVector(first, last - first), false));
}

// The capacity applies to the rows; the values are copied with room for just their present number.
VectorSP FastArrayVector::getValue(INDEX capacity) const {
    return VectorSP(new FastArrayVector(index_->getValue(capacity), values_->getValue(values_->size()), false));
}

// Rows can differ in length and so cannot be swapped in place. The values are rebuilt row by row:
// those before the range in order, the range backwards, then the rest. Reversing (1,2), (), (3)
// gives values 3 1 2 and ends 1 1 3.
void FastArrayVector::reverse(INDEX start, INDEX len) {
    checkRange(start, len);
    if (len < 2) return;
    VectorSP values = values_->getInstance(0);
    std::vector<INDEX> ends;
    ends.reserve(static_cast<std::size_t>(size()));
    auto copyRow = [&](INDEX row) {
        const INDEX s = rowStart(row), e = rowEnd(row);
        if (e > s) values->append(ConstantSP(values_.get()), s, e - s);
        ends.push_back(values->size());
    };
    for (INDEX r = 0; r < start; ++r) copyRow(r);
    for (INDEX r = start + len - 1; r >= start; --r) copyRow(r);
    for (INDEX r = start + len; r < size(); ++r) copyRow(r);
    // The old ends are needed until the last row is copied, so the index is overwritten after the
    // loops. It is written in place, which keeps ends_ valid.
    index_->setInt(0, size(), ends.data());
    values_ = values;
}

// Looks for empty rows. A null among the values of a row does not make the row null.
bool FastArrayVector::hasNull(INDEX start, INDEX len) const {
    checkRange(start, len);
    for (INDEX r = start; r < start + len; ++r)
        if (rowEnd(r) == rowStart(r)) return true;
    return false;
}

long long FastArrayVector::getAllocatedMemory() const {
    return index_->getAllocatedMemory() + values_->getAllocatedMemory();
}

ConstantSP FastArrayVector::get(INDEX index) const {
    checkIndex(index);
    const INDEX s = rowStart(index);
    return values_->getSubVector(s, rowEnd(index) - s);
}

// A scalar index returns one row, and a bad position throws. An index vector returns a new array
// vector in which a bad position becomes an empty row. Picking 2, 7, 0 from the rows (1,2), (),
// (3) collects value positions 2 0 1 and ends 1 1 3.
ConstantSP FastArrayVector::get(const ConstantSP& index) const {
    if (index->isScalar()) return get(index->getIndex());
    const INDEX n = index->size();
    auto* ends = new FastVector<int>(DT_INT, n, n);
    VectorSP endsHolder(ends);
    // Positions of the picked rows' values, so the value vector is gathered in one call.
    std::vector<INDEX> valuePositions;
    INDEX positions[Util::BUF_SIZE];
    const INDEX rows = size();
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        const INDEX* p = index->getIndexConst(done, m, positions);
        for (int k = 0; k < m; ++k) {
            const INDEX row = p[k];
            if (row >= 0 && row < rows) {
                for (INDEX v = rowStart(row), e = rowEnd(row); v < e; ++v) valuePositions.push_back(v);
            }
            // Written for bad positions too: repeating the previous end is what makes their row
            // empty.
            ends->data()[done + k] = static_cast<int>(valuePositions.size());
        }
        done += m;
    }
    const auto count = static_cast<INDEX>(valuePositions.size());
    VectorSP picked = values_->getInstance(0);
    // When the picked rows hold no values there is nothing to gather, and the empty instance made
    // above serves as the value vector.
    if (count > 0) {
        auto* where = new FastVector<int>(DT_INT, count, count);
        ConstantSP whereHolder(where);
        std::copy(valuePositions.begin(), valuePositions.end(), where->data());
        ConstantSP gathered = values_->get(whereHolder);
        picked = VectorSP(gathered.getAs<Vector>());
    }
    auto* result = new FastArrayVector(endsHolder, picked, false);
    VectorSP holder(result);
    // The constructor does not look for empty rows, so the flag is set here: a row that ends where
    // the previous one ended is empty, and one is enough.
    for (INDEX r = 0; r < n; ++r) {
        if (ends->data()[r] == (r == 0 ? 0 : ends->data()[r - 1])) {
            result->containsNull_ = true;
            break;
        }
    }
    return holder;
}

bool FastArrayVector::isNull(INDEX index) const {
    checkIndex(index);
    return rowEnd(index) == rowStart(index);
}

std::string FastArrayVector::getString(INDEX index) const {
    return get(index)->getString();
}

bool FastArrayVector::isNull(INDEX start, int len, char* buf) const {
    checkRange(start, len);
    for (int k = 0; k < len; ++k) buf[k] = rowEnd(start + k) == rowStart(start + k);
    return true;
}

bool FastArrayVector::isValid(INDEX start, int len, char* buf) const {
    isNull(start, len, buf);
    for (int k = 0; k < len; ++k) buf[k] = !buf[k];
    return true;
}

// Overwrites the values of a row without changing its length. A scalar is repeated over the row,
// and a vector must have exactly the row's length. An empty row accepts a scalar or an empty
// vector and stores nothing, so it stays null.
bool FastArrayVector::set(INDEX index, const ConstantSP& value) {
    if (!value || index < 0 || index >= size()) return false;
    const INDEX s = rowStart(index), n = rowEnd(index) - s;
    if (value->isScalar()) return n == 0 || values_->fill(s, n, value, 0);
    if (value->size() != n) return false;
    return n == 0 || values_->fill(s, n, value, 0);
}

// Writes many rows in two passes. The first resolves every position and checks every length, so a
// bad position or length is refused before anything changes; the second writes. A scalar value
// goes to all picked rows, while a vector supplies one element per position.
bool FastArrayVector::set(const ConstantSP& index, const ConstantSP& value) {
    if (!index || !value) return false;
    if (index->isScalar()) return set(index->getIndex(), value);
    const INDEX n = index->size(), rows = size();
    const bool every = value->isScalar();
    if (!every && value->size() != n) return false;
    std::vector<INDEX> picked(static_cast<std::size_t>(n));
    std::vector<ConstantSP> written(every ? 0 : static_cast<std::size_t>(n));
    INDEX positions[Util::BUF_SIZE];
    for (INDEX done = 0; done < n;) {
        const int m = std::min<INDEX>(n - done, Util::BUF_SIZE);
        const INDEX* p = index->getIndexConst(done, m, positions);
        for (int k = 0; k < m; ++k) {
            const INDEX row = p[k];
            if (row < 0 || row >= rows) return false;
            // Positions are copied out because the next block may reuse the buffer they were read
            // from.
            picked[static_cast<std::size_t>(done + k)] = row;
            if (every) continue;
            // A row keeps its length: a scalar fills it, a vector must match it.
            ConstantSP one = value->get(done + k);
            if (!one || (!one->isScalar() && one->size() != rowEnd(row) - rowStart(row))) return false;
            written[static_cast<std::size_t>(done + k)] = std::move(one);
        }
        done += m;
    }
    // A value of mixed kinds (an ANY vector holding 7 and "z") may be refused only at a later row:
    // the rows written before it are put back, so that a refused write leaves every row as it was.
    std::vector<ConstantSP> before;
    before.reserve(static_cast<std::size_t>(n));
    for (INDEX k = 0; k < n; ++k) {
        const INDEX row = picked[static_cast<std::size_t>(k)];
        // The row is saved just before its own write, so when a position occurs twice the second
        // copy already holds the first write.
        before.push_back(get(row));
        if (set(row, every ? value : written[static_cast<std::size_t>(k)])) continue;
        // Undoing runs backwards for the sake of repeated positions: with 1, 1 the later copy goes
        // back first and the original last. It begins at k itself, in case the refused write had
        // already changed part of that row.
        for (INDEX j = k; j >= 0; --j) set(picked[static_cast<std::size_t>(j)], before[static_cast<std::size_t>(j)]);
        return false;
    }
    return true;
}

// Cuts both vectors back to sizes noted before an append, so that the ends and the values agree
// again.
void FastArrayVector::rollback(INDEX rows, INDEX values) {
    index_->resize(rows);
    values_->resize(values);
}

// Adds the values first and then the row's end, which is read from the new number of values. On
// false the values may already have grown without a matching end, so the caller must roll back.
bool FastArrayVector::appendRow(const ConstantSP& row) {
    if (row->getType() == DT_VOID) {
        // A null row is an empty one.
    } else if (row->isScalar()) {
        // A scalar becomes a row of one value. A typed null scalar therefore makes a row of length
        // 1 that holds a null, which is not a null row.
        if (!values_->append(row, 0, 1)) return false;
    } else {
        if (!row->isVector() || isArrayType(row->getType())) return false;
        if (row->size() > 0 && !values_->append(row, 0, row->size())) return false;
    }
    const INDEX end = values_->size();
    if (!index_->appendInt(&end, 1)) return false;
    if (row->getType() == DT_VOID || (!row->isScalar() && row->size() == 0)) containsNull_ = true;
    return true;
}

// Takes rows either from an ANY vector, where each element becomes a row, or from an array vector
// of exactly the same type. Both sizes are noted first so that a failure halfway can be undone.
bool FastArrayVector::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (!value || len < 0 || start < 0) return false;
    const INDEX rows = size(), valueCount = values_->size();
    if (value->getType() == DT_ANY) {
        if (static_cast<long long>(start) + len > value->size()) return false;
        for (INDEX k = 0; k < len; ++k) {
            if (!appendRow(value->get(start + k))) {
                rollback(rows, valueCount);
                return false;
            }
        }
        return true;
    }
    auto* source = dynamic_cast<FastArrayVector*>(value.get());
    if (source == nullptr || source->getType() != getType() || static_cast<long long>(start) + len > source->size())
        return false;
    if (len == 0) return true;
    const INDEX first = source->rowStart(start), last = source->rowEnd(start + len - 1);
    if (last > first && !values_->append(ConstantSP(source->values_.get()), first, last - first)) return false;
    std::vector<INDEX> ends(static_cast<std::size_t>(len));
    const INDEX* sourceEnds = source->rowEnds();
    // The ends are moved from the source's numbering to this vector's. Taking rows 1 and 2 of ends
    // 2 2 3 gives first = 2; with three values already here the new ends are 2 - 2 + 3 = 3 and 3 -
    // 2 + 3 = 4. valueCount must be the number from before the values were appended.
    for (INDEX k = 0; k < len; ++k) ends[static_cast<std::size_t>(k)] = sourceEnds[start + k] - first + valueCount;
    // The new ends sit in a separate array because the source may be this vector itself, and
    // growing the index can move the storage that sourceEnds points to.
    if (!index_->appendInt(ends.data(), len)) {
        rollback(rows, valueCount);
        return false;
    }
    if (source->containsNull()) containsNull_ = true;
    return true;
}

// Writes to existing rows, and len counts rows, not values. Element valueOffset + k goes to row
// start + k: for two rows of length 2, the ANY vector (7,(8,9)) gives (7,7) and (8,9).
bool FastArrayVector::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    if (!value || start < 0 || len < 0 || static_cast<long long>(start) + len > size()) return false;
    if (value->isScalar() || value->getType() == DT_VOID) {
        for (INDEX k = 0; k < len; ++k)
            if (!set(start + k, value)) return false;
        return true;
    }
    if (valueOffset < 0 || static_cast<long long>(valueOffset) + len > value->size()) return false;
    // A row keeps its length: every row is checked before any is written, and the rows written
    // before a later one is refused are put back, so that a refused write leaves every row as it was.
    std::vector<ConstantSP> rows(static_cast<std::size_t>(len));
    for (INDEX k = 0; k < len; ++k) {
        ConstantSP one = value->get(valueOffset + k);
        if (!one || (!one->isScalar() && one->size() != rowEnd(start + k) - rowStart(start + k))) return false;
        rows[static_cast<std::size_t>(k)] = std::move(one);
    }
    std::vector<ConstantSP> before;
    before.reserve(static_cast<std::size_t>(len));
    for (INDEX k = 0; k < len; ++k) {
        before.push_back(get(start + k));
        if (set(start + k, rows[static_cast<std::size_t>(k)])) continue;
        // Includes row k, whose refused write may have been partly carried out. No row occurs
        // twice in a range, so each saved copy is the row's original content.
        for (INDEX j = k; j >= 0; --j) set(start + j, before[static_cast<std::size_t>(j)]);
        return false;
    }
    return true;
}

}  // namespace hcx
