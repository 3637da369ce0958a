/*
 * Settles how nulls answer a membership test, separately from the search for ordinary values.
 * heldNulls sums up the container in two flags, and nullsOf or answerNulls turns the nulls of the
 * sought values into BOOL answers. answerNulls overwrites part of an existing result, so it has to
 * run after the other answers are in place. Vectors are worked through in blocks with buffers on
 * the stack.
 */
#include "NullsInMembership.h"

#include <algorithm>

#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Set.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace ops {
namespace {

constexpr int BLOCK = 1024;

bool plainElements(const Constant& c) { return !c.isArrayVector() && c.getType() != DT_ANY && c.getType() != DT_VOID; }

// Whether a set or a dictionary holds its key type's null among its keys.
bool holdsNullKey(const Constant& c, int keyType) {
    // The probe is a null of the key's own type. If none can be made, or the lookup itself reports
    // failure, the container counts as holding no null.
    const ConstantSP null = Util::createNullConstant(keyType);
    if (!null) return false;
    const ConstantSP found(new Bool(0));
    const bool answered = c.isDictionary() ? static_cast<const Dictionary&>(c).contain(null, found)
                                           : static_cast<const Set&>(c).contain(null, found);
    return answered && found->getBool() == 1;
}

}  // namespace

HeldNulls heldNulls(const Constant& c) {
    HeldNulls held;
    if (c.isDictionary() || c.isSet()) {
        const int keyType = c.isDictionary() ? static_cast<const Dictionary&>(c).getKeyType() : c.getType();
        held.any = holdsNullKey(c, keyType);
        // Keys are distinct, so a null key in a container of size 1 is the only key: {NULL} sets
        // both flags, {NULL, 3} only `any`.
        held.only = held.any && c.size() == 1;
        return held;
    }
    // A VOID vector is what a list of nulls alone becomes (Python's [None]): it holds nulls only.
    if (c.isArray() && !c.isArrayVector() && c.getType() == DT_VOID) {
        // An empty VOID vector leaves both flags false, as it holds no null at all.
        held.any = held.only = c.size() > 0;
        return held;
    }
    if (!plainElements(c)) return held;
    if (c.isScalar()) {
        held.any = held.only = c.isNull();
        return held;
    }
    if (!c.isArray()) return held;
    const INDEX n = c.size();
    char nulls[BLOCK];
    // `only` starts true for a non-empty vector and falls at the first value that is not null,
    // while `any` starts false and rises at the first null. [NULL, 5] ends with any = true and
    // only = false.
    held.only = n > 0;
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        // When a block can't be tested, what earlier blocks found is dropped too, and the answer
        // is that no nulls are held.
        if (!c.isNull(start, count, nulls)) return HeldNulls();
        const char* first = nulls;
        const char* end = nulls + count;
        held.any = held.any || std::find(first, end, 1) != end;
        held.only = held.only && std::find(first, end, 0) == end;
    }
    return held;
}

bool holdsNothing(const Constant& c) {
    return c.isArray() && c.size() == 0 && (c.getType() == DT_VOID || c.getType() == DT_ANY);
}

bool nullsJudged(const Constant& x) { return !x.isArrayVector() && x.getType() != DT_ANY && (x.isScalar() || x.isArray()); }

ConstantSP nullsOf(const ConstantSP& x) {
    if (x->isScalar()) return new Bool(x->isNull() ? 1 : 0);
    const INDEX n = x->size();
    ConstantSP result(Util::createVector(DT_BOOL, n));
    char nulls[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        // A block whose nulls can't be read is answered as having none; the buffer must be filled,
        // as it would otherwise hold leftover values.
        if (!x->isNull(start, count, nulls)) std::fill(nulls, nulls + count, 0);
        result->setBool(start, count, nulls);
    }
    return result;
}

// `result` must have the form and length of x, since both are walked by the same positions.
void answerNulls(const ConstantSP& x, bool held, const ConstantSP& result) {
    if (x->isScalar()) {
        if (x->isNull()) result->setBool(held ? 1 : 0);
        return;
    }
    const INDEX n = x->size();
    char nulls[BLOCK], found[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        // Blocks without nulls are left alone, which saves reading and rewriting their answers.
        if (!x->isNull(start, count, nulls) || std::find(nulls, nulls + count, 1) == nulls + count) continue;
        // The present answers are read first so that writing the block back keeps those of the
        // non-null values. With x = [NULL, 7], held = true and answers [0, 1], the block becomes
        // [1, 1].
        result->getBool(start, count, found);
        for (int k = 0; k < count; ++k)
            if (nulls[k]) found[k] = held ? 1 : 0;
        result->setBool(start, count, found);
    }
}

}  // namespace ops
}  // namespace hcx
