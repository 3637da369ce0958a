// Names shared by the parser, the printer and error messages.
#include "hcx/script/Ast.h"

namespace hcx::script {

// The switch has no default label, so a compiler can warn when a new kind lacks a case. A value
// outside the enum falls through to the final return and reads as NONE.
const char* literalKindName(LiteralKind kind) {
    switch (kind) {
        case LiteralKind::None: return "NONE";
        case LiteralKind::Bool: return "BOOL";
        case LiteralKind::Char: return "CHAR";
        case LiteralKind::Short: return "SHORT";
        case LiteralKind::Int: return "INT";
        case LiteralKind::Long: return "LONG";
        case LiteralKind::Float: return "FLOAT";
        case LiteralKind::Double: return "DOUBLE";
        case LiteralKind::String: return "STRING";
        case LiteralKind::Symbol: return "SYMBOL";
        // The null literal is named VOID, which keeps it apart from None, the absence of a kind.
        case LiteralKind::Null: return "VOID";
        case LiteralKind::Date: return "DATE";
        case LiteralKind::Month: return "MONTH";
        case LiteralKind::Time: return "TIME";
        case LiteralKind::Minute: return "MINUTE";
        case LiteralKind::Second: return "SECOND";
        case LiteralKind::DateTime: return "DATETIME";
        case LiteralKind::Timestamp: return "TIMESTAMP";
        case LiteralKind::NanoTime: return "NANOTIME";
        case LiteralKind::NanoTimestamp: return "NANOTIMESTAMP";
        case LiteralKind::DateHour: return "DATEHOUR";
    }
    return "NONE";
}

// Fallback spelling for an operator node that carries no text of its own. The mapping can't be
// reversed: Neg and Sub both give "-", so the number of operands has to tell them apart.
const char* canonicalSpelling(Op op) {
    switch (op) {
        case Op::None: return "";
        case Op::Neg: return "-";
        case Op::Not: return "!";
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Divide: return "/";
        // One backslash in the script; the second is only the C++ escape.
        case Op::Ratio: return "\\";
        case Op::Mod: return "%";
        case Op::Pow: return "**";
        case Op::Lt: return "<";
        case Op::Le: return "<=";
        case Op::Gt: return ">";
        case Op::Ge: return ">=";
        // Spelled with two signs, so a comparison built without text can't be read back as an
        // assignment.
        case Op::Eq: return "==";
        case Op::Ne: return "!=";
        case Op::In: return "in";
        case Op::And: return "and";
        case Op::Or: return "or";
        case Op::BitAnd: return "&";
        case Op::BitOr: return "|";
        case Op::BitXor: return "^";
        case Op::Pair: return ":";
    }
    return "";
}

}  // namespace hcx::script
