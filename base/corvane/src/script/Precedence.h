// Operator binding strengths shared by the parser and the printer (lowest first).
#pragma once

#include "hcx/script/Ast.h"

namespace hcx::script::prec {

enum Level : int {
    Statement = 0,  // SQL statements: they end only where their clauses end
    Pair = 1,       // a:b
    Or = 2,         // or ||
    And = 3,        // and &&
    NotWord = 4,    // not x
    Compare = 5,    // < <= > >= == != = lt le gt ge eq ne in
    BitOr = 6,      // |
    BitXor = 7,     // ^
    BitAnd = 8,     // &
    Add = 9,        // + -
    Mul = 10,       // * / \ %
    Prefix = 11,    // -x !x
    Pow = 12,       // **  (right associative)
    Postfix = 13,   // calls, indexing, member access, primaries
};

inline int ofBinary(Op op) {
    switch (op) {
        case Op::Pair: return Pair;
        case Op::Or: return Or;
        case Op::And: return And;
        case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::Eq: case Op::Ne: case Op::In: return Compare;
        case Op::BitOr: return BitOr;
        case Op::BitXor: return BitXor;
        case Op::BitAnd: return BitAnd;
        case Op::Add: case Op::Sub: return Add;
        case Op::Mul: case Op::Divide: case Op::Ratio: case Op::Mod: return Mul;
        case Op::Pow: return Pow;
        default: return Postfix;
    }
}

}  // namespace hcx::script::prec
