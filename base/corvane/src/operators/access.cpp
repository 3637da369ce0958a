// Element access: at (reading by position, position list, slice, mask, key), the positions of a
// mask, fillInPlace (writing by the same kinds of index) and in (membership).
//
// Slices are pairs [a, b): a void end is open, a negative end counts from the back, and both are
// clamped to the container, so a slice never fails. A single position outside the container, a
// position list with one outside, or a mask of another length raises RuntimeException.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ElementwiseCore.h"
#include "NullsInMembership.h"
#include "hcx/ShortestDecimal.h"
#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/BasicTable.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/DecimalMath.h"
#include "hcx/Dictionary.h"
#include "hcx/Matrix.h"
#include "hcx/MomentsAsElements.h"
#include "hcx/NumbersAsEquals.h"
#include "hcx/Mutex.h"
#include "hcx/OperatorImp.h"
#include "hcx/RowGather.h"
#include "hcx/Scalar.h"
#include "hcx/Set.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {

namespace ops {
namespace {

[[noreturn]] void outOfRange(long long index, INDEX size) {
    throw RuntimeException("Index " + std::to_string(index) + " is out of range [0, " + std::to_string(size) + ").");
}

bool isIntegralScalar(const Constant& c) {
    return c.isScalar() && (c.getCategory() == INTEGRAL || c.getCategory() == LOGICAL) && c.getType() != DT_BOOL;
}

bool isIntegralVector(const Constant& c) {
    return c.isVector() && c.getCategory() == INTEGRAL && !isArrayType(c.getType());
}

bool isMask(const Constant& c) { return c.isVector() && c.getType() == DT_BOOL; }

INDEX checkedPosition(const Constant& idx, INDEX size) {
    if (idx.isNull()) throw RuntimeException("A null index selects nothing.");
    const long long i = idx.getLong();
    if (i < 0 || i >= size) outOfRange(i, size);
    return static_cast<INDEX>(i);
}

// The half-open range a pair selects in a container of `size` elements.
std::pair<INDEX, INDEX> sliceRange(const Constant& pair, INDEX size) {
    auto end = [size](const ConstantSP& e, INDEX open) -> INDEX {
        if (!e || e->isNull()) return open;
        long long v = e->getLong();
        if (v < 0) v += size;
        return static_cast<INDEX>(std::clamp<long long>(v, 0, size));
    };
    const INDEX a = end(pair.get(0), 0);
    const INDEX b = end(pair.get(1), size);
    return {a, std::max(a, b)};
}

// Checks every position of an index vector, then returns it as an INT vector.
ConstantSP checkedPositions(const Constant& idx, INDEX size) {
    const INDEX n = idx.size();
    INDEX buf[BUF];
    for (INDEX start = 0; start < n; start += BUF) {
        const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
        const INDEX* p = idx.getIndexConst(start, m, buf);
        for (int k = 0; k < m; ++k)
            if (p[k] < 0 || p[k] >= size) outOfRange(p[k], size);
    }
    return ConstantSP(const_cast<Constant*>(&idx));
}

// INT positions of the true elements of a BOOL vector; null counts as false.
VectorSP truePositions(const Constant& mask) {
    const INDEX n = mask.size();
    VectorSP out = Util::createVector(DT_INT, 0, 0);
    char buf[BUF];
    INDEX positions[BUF];
    for (INDEX start = 0; start < n; start += BUF) {
        const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
        const char* p = mask.getBoolConst(start, m, buf);
        int k = 0;
        for (int i = 0; i < m; ++i) {
            positions[k] = start + i;
            k += p[i] == 1;
        }
        if (k > 0) out->appendInt(positions, k);
    }
    return out;
}

ConstantSP maskPositions(const Constant& mask, INDEX size) {
    if (mask.size() != size)
        throw RuntimeException("A mask of " + std::to_string(mask.size()) + " elements can't select from " +
                               std::to_string(size) + ".");
    return truePositions(mask);
}

// Elements at checked positions. Views without a gather of their own are read through a copy;
// array vectors only take a position or a slice.
ConstantSP gather(const ConstantSP& c, const ConstantSP& positions) {
    if (isArrayType(c->getType()))
        throw RuntimeException("An array vector can be indexed by a position or a slice only.");
    VectorSP v(static_cast<Vector*>(c.get()));
    if (v->isFastMode() || v->getType() == DT_ANY) return v->get(positions);
    return v->getSubVector(0, v->size())->get(positions);
}

ConstantSP vectorAt(const ConstantSP& c, const ConstantSP& idx) {
    const INDEX size = c->size();
    if (isIntegralScalar(*idx)) return c->get(checkedPosition(*idx, size));
    if (idx->isPair()) {
        const auto [a, b] = sliceRange(*idx, size);
        VectorSP v(static_cast<Vector*>(c.get()));
        return v->getSubVector(a, b - a);
    }
    if (isMask(*idx)) return gather(c, maskPositions(*idx, size));
    if (isIntegralVector(*idx)) return gather(c, checkedPositions(*idx, size));
    throw RuntimeException("A vector can't be indexed by " + Util::getDataTypeString(idx->getType()) + " " +
                           Util::getDataFormString(idx->getForm()) + ".");
}

// The positions a row or column selector picks among `size`: one (scalar), a range, a list.
std::vector<INDEX> selectorPositions(const ConstantSP& sel, INDEX size, bool& single) {
    single = false;
    std::vector<INDEX> out;
    if (!sel || (sel->getType() == DT_VOID && sel->isScalar())) {
        for (INDEX i = 0; i < size; ++i) out.push_back(i);
    } else if (isIntegralScalar(*sel)) {
        single = true;
        out.push_back(checkedPosition(*sel, size));
    } else if (sel->isPair()) {
        const auto [a, b] = sliceRange(*sel, size);
        for (INDEX i = a; i < b; ++i) out.push_back(i);
    } else if (isIntegralVector(*sel)) {
        checkedPositions(*sel, size);
        for (INDEX i = 0; i < sel->size(); ++i) out.push_back(sel->getIndex(i));
    } else {
        throw RuntimeException("A matrix can't be indexed by " + Util::getDataTypeString(sel->getType()) + ".");
    }
    return out;
}

ConstantSP matrixAt(const ConstantSP& c, const ConstantSP& idx) {
    const INDEX rows = c->rows(), cols = c->columns();
    ConstantSP rowSel, colSel;
    if (idx->getType() == DT_ANY && idx->isVector()) {
        if (idx->size() != 2) throw RuntimeException("A matrix index takes a row and a column.");
        rowSel = idx->get(0);
        colSel = idx->get(1);
    } else if (isIntegralScalar(*idx)) {
        return c->getColumn(checkedPosition(*idx, cols));
    } else {
        colSel = idx;  // columns by range or list
    }
    bool singleRow = false, singleCol = false;
    const std::vector<INDEX> r = selectorPositions(rowSel, rows, singleRow);
    const std::vector<INDEX> k = selectorPositions(colSel, cols, singleCol);
    VectorSP flat = Util::createVector(DT_INT, 0, static_cast<INDEX>(r.size() * k.size()));
    std::vector<INDEX> positions;
    positions.reserve(r.size() * k.size());
    for (INDEX col : k)
        for (INDEX row : r) positions.push_back(col * rows + row);
    flat->appendInt(positions.data(), static_cast<int>(positions.size()));
    const Matrix& m = static_cast<const Matrix&>(*c);
    ConstantSP values = m.getDataVector()->get(flat);
    if (singleRow && singleCol) return values->get(0);
    if (singleRow || singleCol) return values;
    return new Matrix(VectorSP(static_cast<Vector*>(values.get())), static_cast<INDEX>(k.size()),
                      static_cast<INDEX>(r.size()));
}

// The rows of a table at checked positions (or the range [a, b) when positions is null), as a
// new table.
ConstantSP tableRows(const Table& t, const ConstantSP& positions, INDEX a = 0, INDEX b = 0) {
    std::vector<std::string> names;
    std::vector<ConstantSP> cols;
    for (INDEX i = 0; i < t.columns(); ++i) {
        names.push_back(t.getColumnName(i));
        ConstantSP col = t.getColumn(i);
        if (positions) {
            // An array column's rows are picked whole, as a query's rows pick them.
            cols.push_back(isArrayType(col->getType()) ? ConstantSP(gatherRows(col, positions, col->size()))
                                                       : gather(col, positions));
        } else {
            cols.push_back(static_cast<Vector&>(*col).getSubVector(a, b - a));
        }
    }
    return Util::createTable(names, cols);
}

ConstantSP tableAt(const ConstantSP& c, const ConstantSP& idx) {
    const Table& t = static_cast<const Table&>(*c);
    // A shared table read within a statement: the rows the statement sees of it.
    if (t.getLock() != nullptr) {
        if (const ConstantSP seen = statementSnapshot(t)) return tableAt(seen, idx);
    }
    // Read whole while another thread may change a shared table.
    TableReadGuard guard(t);
    const INDEX size = t.size();
    if (isIntegralScalar(*idx)) return t.get(checkedPosition(*idx, size));
    // A column handed out is a value of its own, as t.a is: writing it leaves the table alone.
    if (idx->isScalar() && idx->getCategory() == LITERAL) return columnCopy(t, idx->getString());
    if (idx->isPair()) {
        const auto [a, b] = sliceRange(*idx, size);
        return tableRows(t, ConstantSP(), a, b);
    }
    if (isMask(*idx)) return tableRows(t, maskPositions(*idx, size));
    if (isIntegralVector(*idx)) return tableRows(t, checkedPositions(*idx, size));
    throw RuntimeException("A table can't be indexed by " + Util::getDataTypeString(idx->getType()) + ".");
}

// ---- writes ----

[[noreturn]] void cannotStore(const Constant& target, const Constant& value) {
    throw RuntimeException("Can't store " + Util::getDataTypeString(value.getType()) + " " +
                           Util::getDataFormString(value.getForm()) + " into a " +
                           Util::getDataTypeString(target.getType()) + " " +
                           Util::getDataFormString(target.getForm()) + ".");
}

void requireLength(const Constant& value, INDEX n) {
    if (!value.isScalar() && value.size() != n)
        throw RuntimeException("The value has " + std::to_string(value.size()) + " elements but the index selects " +
                               std::to_string(n) + ".");
}

// Writes v (one value, or one per position) at checked positions. Texts and ANY vectors take the
// values one by one; the typed vectors in one call.
bool scatter(Vector& target, const ConstantSP& positions, const ConstantSP& v) {
    const int type = target.getType();
    if (type != DT_STRING && type != DT_BLOB && type != DT_ANY) return target.set(positions, v);
    const INDEX n = positions->size();
    for (INDEX k = 0; k < n; ++k) {
        const INDEX i = positions->getIndex(k);
        if (!(v->isScalar() ? target.set(i, v) : target.set(i, v->get(k)))) return false;
    }
    return true;
}

// The value as the target stores it; a value it cannot hold exactly, or of a type it does not
// take, is refused before any element changes.
ConstantSP storedValue(const Constant& target, const ConstantSP& given) {
    ConstantSP v = given;
    std::string refusal;
    switch (crossIntoVector(target, v, refusal)) {
        case VectorCrossing::REFUSED: throw RuntimeException(refusal);
        case VectorCrossing::OTHER_TYPE: cannotStore(target, *given);
        case VectorCrossing::TAKEN: break;
    }
    return v;
}

// An array vector's row keeps its length on a write (the rows after it stay where they are): a
// refused write of rows names the first row given another length, rather than the types, which
// agree. Returns when every row matches (the refusal is then another).
void refuseRowOfOtherLength(const Vector& target, const std::vector<INDEX>& rows, const Constant& v) {
    if (!target.isArrayVector() || v.isScalar()) return;
    const auto& arrays = static_cast<const FastArrayVector&>(target);
    for (std::size_t k = 0; k < rows.size() && static_cast<INDEX>(k) < v.size(); ++k) {
        const ConstantSP row = v.get(static_cast<INDEX>(k));
        const INDEX held = arrays.rowEnd(rows[k]) - arrays.rowStart(rows[k]);
        if (row.isNull() || row->isScalar() || row->size() == held) continue;
        throw RuntimeException("The row written at index " + std::to_string(rows[k]) + " holds " +
                               std::to_string(row->size()) + " values, but that row of the array vector holds " +
                               std::to_string(held) + ": a write keeps each row's length.");
    }
}

// The rows a write picks, in the order its values are given.
std::vector<INDEX> pickedRows(const ConstantSP& positions) {
    std::vector<INDEX> rows(static_cast<std::size_t>(positions->size()));
    for (INDEX k = 0; k < positions->size(); ++k) rows[static_cast<std::size_t>(k)] = positions->getIndex(k);
    return rows;
}

void fillVector(const ConstantSP& t, const ConstantSP& idx, const ConstantSP& given) {
    Vector& target = static_cast<Vector&>(*t);
    const ConstantSP v = storedValue(target, given);
    const INDEX size = target.size();
    bool ok;
    if (isIntegralScalar(*idx)) {
        const INDEX i = checkedPosition(*idx, size);
        ok = v->isScalar() ? target.set(i, v) : (v->size() == 1 && target.set(i, v, 0));
        if (!ok && !v->isScalar() && v->size() != 1) requireLength(*v, 1);
        if (!ok) refuseRowOfOtherLength(target, {i}, *v);
    } else if (idx->isPair()) {
        const auto [a, b] = sliceRange(*idx, size);
        requireLength(*v, b - a);
        ok = b == a || target.fill(a, b - a, v, 0);
        if (!ok) {
            std::vector<INDEX> rows(static_cast<std::size_t>(b - a));
            for (INDEX k = a; k < b; ++k) rows[static_cast<std::size_t>(k - a)] = k;
            refuseRowOfOtherLength(target, rows, *v);
        }
    } else if (isIntegralVector(*idx)) {
        checkedPositions(*idx, size);
        requireLength(*v, idx->size());
        ok = idx->size() == 0 || scatter(target, idx, v);
        if (!ok) refuseRowOfOtherLength(target, pickedRows(idx), *v);
    } else if (isMask(*idx)) {
        ConstantSP positions = maskPositions(*idx, size);
        requireLength(*v, positions->size());
        ok = positions->size() == 0 || scatter(target, positions, v);
        if (!ok) refuseRowOfOtherLength(target, pickedRows(positions), *v);
    } else {
        throw RuntimeException("A vector can't be indexed by " + Util::getDataTypeString(idx->getType()) + ".");
    }
    if (!ok) cannotStore(target, *v);
    if (mayHoldNull(*v)) target.setContainsNull(true);
}

void fillMatrix(const ConstantSP& t, const ConstantSP& idx, const ConstantSP& given) {
    Matrix& m = static_cast<Matrix&>(*t);
    const ConstantSP v = storedValue(m, given);
    const INDEX rows = m.rows(), cols = m.columns();
    ConstantSP rowSel, colSel;
    if (idx->getType() == DT_ANY && idx->isVector()) {
        if (idx->size() != 2) throw RuntimeException("A matrix index takes a row and a column.");
        rowSel = idx->get(0);
        colSel = idx->get(1);
    } else {
        colSel = idx;
    }
    bool singleRow = false, singleCol = false;
    const std::vector<INDEX> r = selectorPositions(rowSel, rows, singleRow);
    const std::vector<INDEX> k = selectorPositions(colSel, cols, singleCol);
    const INDEX n = static_cast<INDEX>(r.size() * k.size());
    requireLength(*v, n);
    INDEX at = 0;
    for (INDEX col : k) {
        for (INDEX row : r) {
            const bool ok = v->isScalar() ? m.getDataVector()->set(col * rows + row, v)
                                          : m.getDataVector()->set(col * rows + row, v, at);
            if (!ok) cannotStore(m, *v);
            ++at;
        }
    }
    if (mayHoldNull(*v)) m.setContainsNull(true);
}

struct Int128Hash {
    std::size_t operator()(__int128 v) const {
        const auto u = static_cast<unsigned __int128>(v);
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(u) ^
                                               static_cast<unsigned long long>(u >> 64) * 0x9E3779B97F4A7C15ULL);
    }
};

// The raw integer at `scale` of a float read as the decimal it stands for, as a write takes it: a
// DOUBLE's shortest round-trip text (0.1 is 0.1), a FLOAT's widened to a DOUBLE (0.1f is
// 0.10000000149011612), when that decimal has no more places than `scale` and an
// int128 holds it: 2.251 finds nothing at scale 2.
bool exactRawOfDouble(double d, int scale, __int128& out) {
    if (!std::isfinite(d)) return false;
    if (d == 0.0) {
        out = 0;
        return true;
    }
    __int128 digits = 0;
    int ownScale = 0;  // d = digits / 10^ownScale
    if (!shortestDecimalOf(d, digits, ownScale)) return false;
    for (; ownScale < 0; ++ownScale)
        if (__builtin_mul_overflow(digits, static_cast<__int128>(10), &digits)) return false;
    // More places than 38 past the vector's scale never divide out of 17 digits.
    if (ownScale - scale > 38) return false;
    return exactRescale(digits, ownScale, scale, out);
}

// x in a decimal vector: both as raw integers at the vector's scale, a block at a time. The
// comparison is exact: a float is read as the decimal it stands for, as a write takes it (0.1 finds
// 0.10); a value with
// more digits than the scale keeps, or a number past what the vector's width holds, finds nothing,
// and none raises; a null finds a null.
ConstantSP decimalMembership(const ConstantSP& x, const Vector& elements) {
    const int scale = elements.getExtraParamForType();
    const int xCategory = x->getCategory();
    const bool xDecimal = xCategory == DENARY, xReal = xCategory == FLOATING;
    if (!xDecimal && !xReal && xCategory != INTEGRAL && xCategory != LOGICAL && x->getType() != DT_VOID) {
        throw RuntimeException("in can't look up " + Util::getDataTypeString(x->getType()) + " values in a " +
                               Util::getDataTypeString(elements.getType()) + " vector.");
    }
    constexpr int BLOCK = 1024;
    __int128 raws[BLOCK];
    char nulls[BLOCK];
    std::unordered_set<__int128, Int128Hash> held;
    bool holdsNull = false;
    const INDEX size = elements.size();
    for (INDEX start = 0; start < size; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, size - start));
        elements.isNull(start, count, nulls);
        elements.getDecimal128(start, count, scale, raws);
        for (int k = 0; k < count; ++k) {
            if (nulls[k]) holdsNull = true;
            else held.insert(raws[k]);
        }
    }
    const bool scalar = x->isScalar();
    const INDEX n = scalar ? 1 : x->size();
    ConstantSP result = scalar ? ConstantSP(new Bool(0)) : ConstantSP(Util::createVector(DT_BOOL, n));
    // A decimal is read at its own scale, which never overflows, then moved to the vector's.
    const int xScale = xDecimal ? x->getExtraParamForType() : 0;
    const bool xVoid = x->getType() == DT_VOID;
    double reals[BLOCK];
    long long longs[BLOCK];
    char found[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (scalar) {
            nulls[0] = x->isNull() ? 1 : 0;
            if (!nulls[0]) {
                if (xReal) reals[0] = x->getDouble();
                else if (xDecimal) raws[0] = x->getDecimal128(xScale);
                else longs[0] = x->getLong();
            }
        } else {
            x->isNull(start, count, nulls);
            if (!xVoid) {
                if (xReal) x->getDouble(start, count, reals);
                else if (xDecimal) x->getDecimal128(start, count, xScale, raws);
                else x->getLong(start, count, longs);
            }
        }
        for (int k = 0; k < count; ++k) {
            if (nulls[k]) {
                found[k] = holdsNull;
                continue;
            }
            __int128 raw;
            const bool exact = xReal      ? exactRawOfDouble(reals[k], scale, raw)
                               : xDecimal ? exactRescale(raws[k], xScale, scale, raw)
                                          : exactRescale(longs[k], 0, scale, raw);
            found[k] = exact && held.count(raw) != 0;
        }
        if (scalar) result->setBool(found[0]);
        else result->setBool(start, count, found);
    }
    return result;
}

// Integers looked for among floating elements: one past 2^53 that no double holds exactly equals
// no element, though its nearest double might be one; marked in `unheld`.
void markInexactLongs(const ConstantSP& x, std::vector<char>& unheld) {
    const INDEX n = x->isScalar() ? 1 : x->size();
    unheld.assign(static_cast<std::size_t>(n), 0);
    long long buf[Util::BUF_SIZE];
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        const long long* values = x->isScalar() ? (buf[0] = x->getLong(), buf) : x->getLongConst(start, count, buf);
        for (int i = 0; i < count; ++i) {
            const long long v = values[i];
            const double d = static_cast<double>(v);
            unheld[static_cast<std::size_t>(start + i)] =
                v != NULL_LONG && (d >= 9223372036854775808.0 || static_cast<long long>(d) != v);
        }
    }
}

// Integers looked for among FLOAT elements, as the FLOATs a write of them into the elements stores
// (16777217 is the element 16777216f), each rounded once from its own value.
ConstantSP integersAsFloats(const ConstantSP& x) {
    if (x->isScalar()) return x->isNull() ? ConstantSP(new Float(NULL_FLOAT)) : ConstantSP(new Float(static_cast<float>(x->getLong())));
    const INDEX n = x->size();
    VectorSP out = Util::createVector(DT_FLOAT, n);
    long long values[Util::BUF_SIZE];
    float floats[Util::BUF_SIZE];
    for (INDEX start = 0; start < n; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - start));
        const long long* p = x->getLongConst(start, count, values);
        for (int i = 0; i < count; ++i) floats[i] = p[i] == NULL_LONG ? NULL_FLOAT : static_cast<float>(p[i]);
        out->setFloat(start, count, floats);
    }
    return out;
}

// A value no element can equal finds nothing, whatever its stand-in found.
void clearUnheld(const std::vector<char>& unheld, const ConstantSP& result) {
    for (std::size_t k = 0; k < unheld.size(); ++k) {
        if (!unheld[k]) continue;
        if (result->isScalar()) result->setBool(0);
        else result->setBool(static_cast<INDEX>(k), 0);
    }
}

// `in`'s answer before any value is found: false for each of x's values (a new vector is zeros).
ConstantSP noneFound(const ConstantSP& x) {
    return x->isScalar() ? ConstantSP(new Bool(0)) : ConstantSP(Util::createVector(DT_BOOL, x->size()));
}

ConstantSP valueMembership(const ConstantSP& x, const ConstantSP& c) {
    if (c->isDictionary() || c->isSet()) {
        const int elementType = c->isDictionary() ? static_cast<Dictionary*>(c.get())->getKeyType() : c->getType();
        ConstantSP sought = x;
        std::vector<char> unheld;
        // A time of day among date keys, or a date among times of day, is refused as the
        // dictionary's read refuses it: its count is no moment the keys hold.
        if (c->isSet() && temporalKindsDiffer(elementType, x->getType()))
            throw RuntimeException("The key type of the set is " + Util::getDataTypeString(elementType) + "; a key of type " +
                                   Util::getDataTypeString(x->getType()) + " can't be used.");
        if (temporalUnitsDiffer(elementType, x->getType()))
            sought = momentsAsElements(elementType, x, unheld);
        else if (seekAsEquals(x->getCategory(), elementType))
            sought = numbersAsElements(x, Util::getCategory(elementType) == FLOATING, unheld);
        // A FLOAT set holds an integer as its nearest FLOAT; a FLOAT key's write refuses one no FLOAT holds.
        else if (c->isSet() && x->getCategory() == INTEGRAL && elementType == DT_FLOAT)
            sought = integersAsFloats(x);
        else if (x->getType() == DT_LONG && Util::getCategory(elementType) == FLOATING)
            markInexactLongs(x, unheld);
        ConstantSP result = noneFound(x);
        if (c->isDictionary()) {
            if (!static_cast<Dictionary*>(c.get())->contain(sought, result))
                throw RuntimeException("in can't test these keys against the dictionary.");
        } else if (!static_cast<Set*>(c.get())->contain(sought, result)) {
            throw RuntimeException("in can't test these values against the set.");
        }
        clearUnheld(unheld, result);
        return result;
    }
    if (!c->isArray() && !c->isScalar()) refuse(x->getType(), *c);
    VectorSP elements;
    if (c->isScalar()) {
        elements = Util::createVector(c->getType(), 0, 1, true, c->getExtraParamForType());
        if (!elements || !elements->append(c)) refuse(x->getType(), *c);
    } else {
        elements = VectorSP(static_cast<Vector*>(c.get()));
    }
    if (isDecimalType(elements->getType())) return decimalMembership(x, *elements);
    ConstantSP sought = x;
    std::vector<char> unheld;
    // A date looked for among times of day, or a time of day among dates, is refused as its write
    // into the elements is: no moment of one is a moment of the other.
    if (temporalKindsDiffer(elements->getType(), x->getType())) cannotStore(*elements, *x);
    // A temporal of another unit is looked for as `==` compares it: the same moment in the
    // elements' unit, never its count; one that unit can't hold is no element.
    if (temporalUnitsDiffer(elements->getType(), x->getType()))
        sought = momentsAsElements(elements->getType(), x, unheld);
    else if (seekAsEquals(x->getCategory(), elements->getType()))
        sought = numbersAsElements(x, elements->getCategory() == FLOATING, unheld);
    else if (x->getCategory() == INTEGRAL && elements->getType() == DT_FLOAT)
        sought = integersAsFloats(x);
    else if (x->getType() == DT_LONG && elements->getCategory() == FLOATING)
        markInexactLongs(x, unheld);
    // The elements become a set once, so each element of x costs one lookup.
    SetSP set = Util::createSet(elements->getType(), elements->getSymbolBase(), elements->size());
    if (!set || !set->append(elements)) {
        throw RuntimeException("in can't look up " + Util::getDataTypeString(x->getType()) + " values in a " +
                               Util::getDataTypeString(elements->getType()) + " vector.");
    }
    ConstantSP result = noneFound(x);
    if (!set->contain(sought, result)) throw RuntimeException("in can't test these values.");
    clearUnheld(unheld, result);
    return result;
}

// Values are looked for as `==` compares them; a null is in a container holding a null whatever
// the types of the two, and a container of nulls alone finds x's nulls and nothing else; an empty
// one of no element type finds nothing.
ConstantSP membership(const ConstantSP& x, const ConstantSP& c) {
    if (holdsNothing(*c)) return noneFound(x);
    if (!nullsJudged(*x)) return valueMembership(x, c);
    const HeldNulls held = heldNulls(*c);
    if (held.only) return nullsOf(x);
    ConstantSP result = valueMembership(x, c);
    answerNulls(x, held.any, result);
    return result;
}

}  // namespace
}  // namespace ops

ConstantSP OperatorImp::at(Heap*, const ConstantSP& c, const ConstantSP& idx) {
    if (!c || !idx) throw RuntimeException("at needs a container and an index.");
    switch (c->getForm()) {
        case DF_VECTOR:
        case DF_PAIR:
            return ops::vectorAt(c, idx);
        case DF_MATRIX:
            return ops::matrixAt(c, idx);
        case DF_TABLE:
            return ops::tableAt(c, idx);
        case DF_DICTIONARY:
            return c->getMember(idx);
        default:
            throw RuntimeException("A " + Util::getDataFormString(c->getForm()) + " can't be indexed.");
    }
}

ConstantSP OperatorImp::at(const ConstantSP& mask, const ConstantSP&) {
    if (!mask || !ops::isMask(*mask)) throw RuntimeException("The positions of a mask need a BOOL vector.");
    return ops::truePositions(*mask);
}

ConstantSP OperatorImp::fillInPlace(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() != 3 || !args[0] || !args[1] || !args[2])
        throw RuntimeException("fillInPlace takes a target, an index and a value.");
    const ConstantSP& t = args[0];
    const ConstantSP& idx = args[1];
    const ConstantSP& v = args[2];
    switch (t->getForm()) {
        case DF_VECTOR:
        case DF_PAIR:
            ops::fillVector(t, idx, v);
            break;
        case DF_MATRIX:
            ops::fillMatrix(t, idx, v);
            break;
        case DF_DICTIONARY:
            if (!t->set(idx, v)) ops::cannotStore(*t, *v);
            break;
        default:
            throw RuntimeException("Can't assign into a " + Util::getDataFormString(t->getForm()) + ".");
    }
    return t;
}

ConstantSP OperatorImp::in(Heap*, const ConstantSP& x, const ConstantSP& c) {
    if (!x || !c) throw RuntimeException("in needs a value and a container.");
    if (!x->isScalar() && !x->isArray()) ops::refuse(c->getType(), *x);
    // A row of several values is no one value to look for: answering for the row as a whole would
    // say false of rows that hold the values.
    if (x->isArrayVector())
        throw RuntimeException("in can't look up the rows of an array vector (" + Util::getDataTypeString(x->getType()) +
                               "): each row holds several values.");
    return ops::membership(x, c);
}

}  // namespace hcx
