/*
 * Builds vectors out of loose values and parts, and turns row filters into positions that pick
 * rows. The builders look for one typed vector that can hold the values and drop back to an ANY
 * vector when there is none, unless concatenate is told to keep the first part's type.
 * makeVectorFrom settles a common type before it fills anything, while concatenate grows its first
 * part and starts again from the original parts if a later one does not fit. positionsOfTrue
 * yields row numbers in rising order, which gather can take as its index. No state is kept between
 * calls.
 */
#include "hcx/script/ValueBuild.h"

#include <algorithm>

#include "hcx/AnyVector.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/Evaluator.h"

namespace hcx {
namespace script {

namespace {

bool isPlainNumber(int type) {
    return type == DT_BOOL || type == DT_CHAR || type == DT_SHORT || type == DT_INT || type == DT_LONG ||
           type == DT_FLOAT || type == DT_DOUBLE;
}

// Orders the plain numbers by width for commonScalarType. The default stands for DOUBLE, which
// holds only because the caller tests both types with isPlainNumber first.
int numericRank(int type) {
    switch (type) {
        case DT_BOOL: return 0;
        case DT_CHAR: return 1;
        case DT_SHORT: return 2;
        case DT_INT: return 3;
        case DT_LONG: return 4;
        case DT_FLOAT: return 5;
        default: return 6;
    }
}

// The type a vector of these scalars takes, or DT_ANY.
DATA_TYPE commonScalarType(const std::vector<ConstantSP>& items) {
    // DT_VOID means that no typed item has been met yet. It is also what an empty or all-null list
    // returns, and makeVectorFrom tells those two apart.
    DATA_TYPE type = DT_VOID;
    for (const ConstantSP& item : items) {
        if (item.isNull() || !item->isScalar()) return DT_ANY;
        DATA_TYPE t = item->getType();
        if (t == DT_VOID) continue;
        if (t == DT_SYMBOL) t = DT_STRING;
        if (t == DT_CODE || t == DT_FUNCTIONDEF || t == DT_HANDLE || t == DT_RESOURCE || t == DT_DATASOURCE) return DT_ANY;
        if (type == DT_VOID || type == t) {
            type = t;
            continue;
        }
        if (isPlainNumber(type) && isPlainNumber(t)) {
            int r = std::max(numericRank(type), numericRank(t));
            // Reached only when the two types differ, so a list of FLOATs alone stays FLOAT. CHAR
            // with SHORT has top rank 2 and gives INT, INT with LONG gives LONG, and LONG with
            // FLOAT has rank 5 and gives DOUBLE.
            type = r >= 5 ? DT_DOUBLE : (r == 4 ? DT_LONG : DT_INT);
            continue;
        }
        return DT_ANY;
    }
    return type;
}

ConstantSP anyVectorOf(const std::vector<ConstantSP>& items) {
    VectorSP v(new AnyVector(0, static_cast<INDEX>(items.size())));
    for (const ConstantSP& item : items) {
        // A vector element stays one element.
        AnyVector* any = static_cast<AnyVector*>(v.get());
        // The slot is made first and then set by index, so a vector item is stored as one element
        // instead of being spread by an append.
        any->resize(any->size() + 1);
        any->set(any->size() - 1, item);
    }
    return v;
}

}  // namespace

ConstantSP makeVectorFrom(const std::vector<ConstantSP>& items) {
    checkVectorLength(static_cast<long long>(items.size()));
    DATA_TYPE type = commonScalarType(items);
    // An empty list has nothing to suggest a type and becomes ANY; a list of nulls alone becomes a
    // DOUBLE vector of nulls.
    if (type == DT_VOID) type = items.empty() ? DT_ANY : DT_DOUBLE;
    if (type == DT_ANY) return anyVectorOf(items);
    int scale = 0;
    // commonScalarType compares types but not their extra parameter, so the first item that is not
    // a void null decides it for the whole vector.
    for (const ConstantSP& item : items) {
        if (item->getType() != DT_VOID) {
            scale = item->getExtraParamForType();
            break;
        }
    }
    Vector* created = Util::createVector(type, static_cast<INDEX>(items.size()), 0, true, scale);
    if (created == nullptr) return anyVectorOf(items);
    VectorSP v(created);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ConstantSP& item = items[i];
        if (item->getType() == DT_VOID || item->isNull()) {
            v->setNull(static_cast<INDEX>(i));
        } else if (!v->set(static_cast<INDEX>(i), item)) {
            // The partly filled vector is dropped and the ANY vector is built from the untouched
            // items, so no element converted on the way shows in the result.
            return anyVectorOf(items);
        }
    }
    return v;
}

ConstantSP concatenate(const std::vector<ConstantSP>& parts, const std::string& column, bool keepFirstType) {
    long long total = 0;
    // A scalar counts as one element whatever its type: a scalar followed by a vector of 4 gives
    // 5. The sum is kept in a long long and checked before it is narrowed to INDEX below.
    for (const ConstantSP& p : parts) total += p->isScalar() ? 1 : p->size();
    checkVectorLength(total);
    if (parts.empty()) return new AnyVector(0, 0);
    const ConstantSP& first = parts[0];
    VectorSP result;
    if (first->isScalar()) {
        // A null as the first part starts a DOUBLE vector, by makeVectorFrom's rule for nulls, and
        // the later parts are then fitted to that type.
        result = VectorSP(static_cast<Vector*>(makeVectorFrom({first}).get()));
    } else if (first->isVector() || first->isPair()) {
        result = static_cast<Vector*>(first.get())->getValue(static_cast<INDEX>(total));
        result->setForm(DF_VECTOR);
    } else {
        throw RuntimeException("Can't concatenate a " + Util::getDataFormString(first->getForm()) + ".");
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const ConstantSP& p = parts[i];
        if (!(p->isScalar() || p->isVector() || p->isPair())) {
            throw RuntimeException("Can't concatenate a " + Util::getDataFormString(p->getForm()) + ".");
        }
        // The crossing works on its own handle, so p still names the value as it was given for the
        // refusal text, and the fallback reads parts.
        ConstantSP part = p;
        std::string refusal;
        const VectorCrossing crossing = crossIntoVector(*result, part, refusal, column);
        // A refused crossing is an error even when keepFirstType is false; any other outcome but
        // TAKEN goes on to the fallback below.
        if (crossing == VectorCrossing::REFUSED) throw RuntimeException(refusal);
        // An ANY vector's append keeps a vector as one element; here a part's elements follow on.
        const bool spread = result->getType() == DT_ANY && !part->isScalar();
        const bool appended = crossing == VectorCrossing::TAKEN &&
                              (spread ? result->append(part, 0, part->size()) : result->append(part));
        if (!appended) {
            if (keepFirstType && result->getType() != DT_ANY) {
                // In append!'s words, so the same values get the same refusal at every door.
                const std::string from = Util::getDataTypeString(p->getType());
                const std::string to = Util::getDataTypeString(result->getType());
                throw RuntimeException(column.empty()
                                           ? "can't append " + from + " values to a " + to + " vector."
                                           : "The column " + column + " expects type " + to + " but the value has type " + from + ".");
            }
            // Types that do not fit the first part: fall back to an ANY vector of every element.
            std::vector<ConstantSP> items;
            items.reserve(static_cast<std::size_t>(total));
            // Elements are read again from parts and not from result, whose elements already have
            // the first part's type. If the last of three parts does not fit, all three are
            // unpacked anew.
            for (const ConstantSP& q : parts) {
                if (q->isScalar()) items.push_back(q);
                else for (INDEX k = 0; k < q->size(); ++k) items.push_back(q->get(k));
            }
            return anyVectorOf(items);
        }
    }
    return result;
}

ConstantSP broadcast(const ConstantSP& scalar, INDEX n) {
    checkVectorLength(n);
    DATA_TYPE type = scalar->getType();
    if (type == DT_SYMBOL) type = DT_STRING;
    if (type == DT_VOID) type = DT_DOUBLE;
    Vector* created = nullptr;
    // Code and function definitions, and values that are not scalars, leave created null and so
    // end as n elements of an ANY vector.
    if (scalar->isScalar() && type != DT_CODE && type != DT_FUNCTIONDEF) {
        created = Util::createVector(type, n, 0, true, scalar->getExtraParamForType());
    }
    if (created == nullptr) {
        std::vector<ConstantSP> items(static_cast<std::size_t>(n), scalar);
        return anyVectorOf(items);
    }
    VectorSP v(created);
    if (scalar->getType() == DT_VOID || scalar->isNull()) {
        for (INDEX i = 0; i < n; ++i) v->setNull(i);
        v->setNullFlag(n > 0);
    } else if (n > 0) {
        v->fill(0, n, scalar);
    }
    return v;
}

ConstantSP positionsOfTrue(const ConstantSP& mask, INDEX n) {
    std::vector<INDEX> positions;
    if (mask->isScalar()) {
        // A scalar filter speaks for the whole table: with n = 3, true gives 0, 1, 2, while false
        // and null give no rows.
        bool all = mask->getType() != DT_VOID && !mask->isNull() && mask->getBool() != 0;
        if (all) {
            positions.resize(static_cast<std::size_t>(n));
            for (INDEX i = 0; i < n; ++i) positions[static_cast<std::size_t>(i)] = i;
        }
        return indexVector(positions);
    }
    if (mask->getCategory() != LOGICAL && mask->getCategory() != INTEGRAL) {
        throw RuntimeException("A row filter must be BOOL, not " + Util::getDataTypeString(mask->getType()) + ".");
    }
    INDEX size = mask->size();
    if (size != n) {
        throw RuntimeException("The row filter has " + std::to_string(size) + " elements but the table has " +
                               std::to_string(n) + " rows.");
    }
    char buf[Util::BUF_SIZE];
    for (INDEX start = 0; start < size; start += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, size - start));
        // The values must be read through the returned pointer, since getBoolConst need not have
        // used buf for them.
        const char* p = mask->getBoolConst(start, len, buf);
        for (int k = 0; k < len; ++k) {
            // NULL_BOOL is not zero, so without the second test a null in the filter would keep
            // its row.
            if (p[k] != 0 && p[k] != NULL_BOOL) positions.push_back(start + k);
        }
    }
    return indexVector(positions);
}

ConstantSP indexVector(const std::vector<INDEX>& positions) {
    VectorSP v(Util::createVector(DT_INT, 0, static_cast<INDEX>(positions.size())));
    if (!positions.empty()) v->appendInt(positions.data(), static_cast<int>(positions.size()));
    return v;
}

ConstantSP gather(const ConstantSP& values, const ConstantSP& positions) {
    // A scalar stands for the same value in every row, so picking rows leaves it as it is; the
    // caller gets a scalar back, not a vector.
    if (values->isScalar()) return values;
    return values->get(positions);
}

ConstantSP stringVector(const std::vector<std::string>& texts) {
    VectorSP v(Util::createVector(DT_STRING, 0, static_cast<INDEX>(texts.size())));
    if (!texts.empty()) v->appendString(texts.data(), static_cast<int>(texts.size()));
    return v;
}

}  // namespace script
}  // namespace hcx
