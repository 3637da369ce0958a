// The kind of value a field or argument takes, in the type names a user writes, for refusal texts.
#pragma once

#include "hcx/Constant.h"

namespace hcxplugin {

inline const char* kindWords(hcx::DATA_CATEGORY category) {
    switch (category) {
        case hcx::LOGICAL: return "a BOOL";
        case hcx::INTEGRAL: return "an integer (CHAR, SHORT, INT or LONG)";
        case hcx::FLOATING: return "a DOUBLE or FLOAT";
        case hcx::DENARY: return "a DECIMAL";
        case hcx::TEMPORAL: return "a date or time";
        case hcx::LITERAL: return "a STRING or SYMBOL";
        case hcx::NOTHING: return "empty";
        default: return "of another kind";
    }
}

}  // namespace hcxplugin
