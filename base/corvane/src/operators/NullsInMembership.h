// The nulls of `in`: a null is in a container holding a null, whatever the types of the two (a
// TIMESTAMP null in the script's [NULL], a DOUBLE vector; Python's None, a VOID, in a DATE set), so a
// `where ... in`, an OLTP statement's key list, a subscription's filter and a stream filter's
// condition pick the null rows alike. A container of nulls alone stands for the null of any type.
#pragma once

#include "hcx/Constant.h"

namespace hcx {
namespace ops {

struct HeldNulls {
    bool any = false;   // the container holds a null
    bool only = false;  // ... and nothing else
};

// The nulls a vector, a typed scalar, a set or a dictionary's keys hold; none for anything else (a
// VOID alone is no container, a VOID vector holds nulls only, a list of lists or an ANY vector holds values, not nulls of a type).
HeldNulls heldNulls(const Constant& c);

// Whether c is an empty container of no element type (Python's [] or ()): nothing is in it.
bool holdsNothing(const Constant& c);

// Whether x's values are judged by the null rule: a scalar or a plain vector (not one of lists).
bool nullsJudged(const Constant& x);

// Which of x's values are null, as `in`'s answer: a BOOL scalar for a scalar, else a BOOL vector.
ConstantSP nullsOf(const ConstantSP& x);

// Sets the answer for each null of x to `held`, a block at a time; the others are left as found.
void answerNulls(const ConstantSP& x, bool held, const ConstantSP& result);

}  // namespace ops
}  // namespace hcx
