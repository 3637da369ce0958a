// Conditional built-ins: iif(cond, a, b), elementwise; also serves CaseWhen.
#include "hcx/BuiltinSupport.h"
#include "hcx/Choose.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {
namespace builtins {

namespace {

bool isFloating(DATA_TYPE t) { return t == DT_FLOAT || t == DT_DOUBLE; }

// The type both branches are brought to. SYMBOL counts as STRING, a VOID branch takes the other's
// type, and equal types stay. Mixed numbers widen: FLOAT with INT gives DOUBLE, SHORT with LONG
// gives LONG, CHAR with SHORT gives INT. Other mixes, such as DATE with INT, are refused.
DATA_TYPE resultType(const ConstantSP& a, const ConstantSP& b) {
    DATA_TYPE ta = a->getType(), tb = b->getType();
    if (ta == DT_SYMBOL) ta = DT_STRING;
    if (tb == DT_SYMBOL) tb = DT_STRING;
    if (ta == DT_VOID) return tb == DT_VOID ? DT_DOUBLE : tb;
    if (tb == DT_VOID || ta == tb) return ta;
    DATA_CATEGORY ca = a->getCategory(), cb = b->getCategory();
    bool na = ca == LOGICAL || ca == INTEGRAL || ca == FLOATING;
    bool nb = cb == LOGICAL || cb == INTEGRAL || cb == FLOATING;
    if (na && nb) {
        if (isFloating(ta) || isFloating(tb)) return DT_DOUBLE;
        if (ta == DT_LONG || tb == DT_LONG) return DT_LONG;
        return DT_INT;
    }
    throw RuntimeException("iif: the two branches have incompatible types " + Util::getDataTypeString(ta) + " and " +
                           Util::getDataTypeString(tb) + ".");
}

INDEX lengthOf(const ConstantSP& c) { return c->isScalar() ? 1 : c->size(); }

}  // namespace

// With three scalars the chosen branch is returned as it is, so its type is kept and the branches
// need not agree. Otherwise each branch is read in full and the result is built element by element
// in the common type.
ConstantSP chooseElements(const ConstantSP& condition, const ConstantSP& a, const ConstantSP& b) {
    if (condition->isScalar() && a->isScalar() && b->isScalar()) {
        bool pick = condition->getType() != DT_VOID && !condition->isNull() && condition->getBool() != 0;
        return pick ? a : b;
    }
    // Stays -1 until the first non-scalar sets the length. At least one argument is not a scalar
    // here, so n is set after the loop. Scalars stretch to n, but a one-element vector beside a
    // three-element one is refused.
    INDEX n = -1;
    for (const ConstantSP* c : {&condition, &a, &b}) {
        if ((*c)->isScalar()) continue;
        if (!(*c)->isVector() && !(*c)->isPair()) throw RuntimeException("iif expects scalars or vectors.");
        if (n >= 0 && (*c)->size() != n) throw RuntimeException("iif: the condition and the values differ in length.");
        n = (*c)->size();
    }
    DATA_TYPE type = resultType(a, b);
    DATA_CATEGORY category = Util::getCategory(type);
    std::vector<long long> conditionValues = readLongs(condition);
    auto pick = [&](INDEX i) {
        long long c = conditionValues[condition->isScalar() ? 0 : static_cast<std::size_t>(i)];
        // A null condition picks b, as false does.
        return c != 0 && c != NULL_LONG && c != NULL_BOOL;
    };
    if (category == LITERAL) {
        std::vector<std::string> out(static_cast<std::size_t>(n));
        for (INDEX i = 0; i < n; ++i) {
            const ConstantSP& from = pick(i) ? a : b;
            out[static_cast<std::size_t>(i)] = from->isScalar() ? from->getString() : from->getString(i);
        }
        return script::stringVector(out);
    }
    if (category == FLOATING) {
        std::vector<double> da = readDoubles(a), db = readDoubles(b), out(static_cast<std::size_t>(n));
        for (INDEX i = 0; i < n; ++i) {
            // Index 0 repeats a scalar. A vector of length 1 also lands here, but then n is 1 and
            // i is 0 anyway.
            out[static_cast<std::size_t>(i)] = pick(i) ? da[lengthOf(a) == 1 ? 0 : i] : db[lengthOf(b) == 1 ? 0 : i];
        }
        return makeDoubles(out);
    }
    if (category == LOGICAL || category == INTEGRAL || category == TEMPORAL) {
        // Integers go through long long because a double can't hold each one past 2^53.
        std::vector<long long> la = readLongs(a), lb = readLongs(b), out(static_cast<std::size_t>(n));
        for (INDEX i = 0; i < n; ++i) {
            out[static_cast<std::size_t>(i)] = pick(i) ? la[lengthOf(a) == 1 ? 0 : i] : lb[lengthOf(b) == 1 ? 0 : i];
        }
        return makeTyped(type, out);
    }
    // Equal types pass resultType whatever their category, so two decimal vectors of one type are
    // refused only here.
    throw RuntimeException("iif doesn't support values of type " + Util::getDataTypeString(type) + ".");
}

namespace {

ConstantSP iifEntry(Heap*, std::vector<ConstantSP>& args) { return chooseElements(args[0], args[1], args[2]); }

// Exactly three arguments are registered, which is why iifEntry indexes them without a check.
const BuiltinRegistrar registrar("iif", &iifEntry, 3, 3, false);

}  // namespace

}  // namespace builtins
}  // namespace hcx
