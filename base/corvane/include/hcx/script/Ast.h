// The syntax tree of a script: plain nodes that the parser builds and the evaluator walks.
// Literal values stay text (with their kind) so this layer needs no engine values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hcx/script/ScriptError.h"

namespace hcx::script {

enum class NodeKind : uint8_t {
    // Expressions
    Literal,        // literal, text
    SymbolVector,   // text: the names joined by '`' ("a`b" for `a`b)
    Identifier,     // text: name, possibly "Module::name" or "name!"
    Star,           // `*` in a select list
    Vector,         // children: elements
    Dictionary,     // children: key0, value0, key1, value1, ...
    Unary,          // op, text (spelling); children: [operand]
    Binary,         // op, text (spelling); children: [left, right]
    Call,           // children: [callee, arg0, arg1, ...]
    Index,          // children: [target, index]
    Member,         // text: member name; children: [target]
    Lambda,         // params; children: [body Block]
    MetaCode,       // children: [expression]
    Select,         // sql (select or exec)
    Update,         // sql
    Delete,         // sql
    Insert,         // sql
    // Statements (any expression is also a statement)
    Block,          // children: statements (the whole script is a Block)
    Assign,         // children: [target (Identifier, Member or Index), value]
    FunctionDef,    // text: name; params; children: [body Block]
    If,             // children: [condition, then, else?]
    For,            // text: loop variable; children: [iterable, body]
    While,          // children: [condition, body]
    DoWhile,        // children: [body, condition]
    Return,         // children: [value?]
    Break,
    Continue,
};

// Literal kinds map one to one onto the engine types the evaluator builds from the text.
enum class LiteralKind : uint8_t {
    None,
    Bool,           // "true" / "false"
    Char,           // 97c   -> text "97"
    Short,          // 5h    -> text "5"
    Int,            // 5     (fits in 32 bits)
    Long,           // 5l, or an integer too large for INT -> text without suffix
    Float,          // 1.5f  -> text "1.5"
    Double,         // 1.5, 1e-3
    String,         // "s" / 's' -> text is the decoded value
    Symbol,         // `sym  -> text "sym"
    Null,           // NULL
    Date,           // 2024.01.05
    Month,          // 2024.01M
    Time,           // 09:30:00.000
    Minute,         // 09:30m
    Second,         // 09:30:00
    DateTime,       // 2024.01.05T09:30:00
    Timestamp,      // 2024.01.05T09:30:00.123
    NanoTime,       // 09:30:00.123456789
    NanoTimestamp,  // 2024.01.05T09:30:00.123456789
    DateHour,       // 2024.01.05T09
};

// Operations of Unary and Binary nodes. The node's text keeps the spelling used in the script
// ("=" or "==", "lt" or "<", "and" or "&&", "!" or "not"); the op says what it does.
enum class Op : uint8_t {
    None,
    Neg,        // unary -
    Not,        // unary ! / not
    Add, Sub, Mul,
    Divide,     // /  (floors for integers)
    Ratio,      // \  (always DOUBLE)
    Mod, Pow,
    Lt, Le, Gt, Ge, Eq, Ne,
    In,         // x in c (membership)
    And, Or,
    BitAnd, BitOr, BitXor,
    Pair,       // a:b
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Param {
    std::string name;
    NodePtr defaultValue;  // null when the parameter is required
    SourcePos pos;
};

struct SelectColumn {
    NodePtr expr;          // NodeKind::Star for `*`
    std::string alias;     // empty when no `as`
};

struct OrderColumn {
    NodePtr expr;
    bool ascending = true;
};

struct SetClause {
    std::string column;
    NodePtr value;
    SourcePos pos;
};

// Parts of the four SQL statements; each kind uses the fields named beside it.
struct SqlParts {
    bool exec = false;                   // Select: `exec` instead of `select`
    std::vector<SelectColumn> columns;   // Select
    NodePtr table;                       // Select (from), Update, Delete, Insert
    NodePtr where;                       // Select, Update, Delete (optional)
    std::vector<NodePtr> groupBy;        // Select: `group by` or `context by` columns
    bool contextBy = false;              // Select: groupBy holds `context by` columns
    std::vector<OrderColumn> orderBy;    // Select
    NodePtr limit;                       // Select (optional)
    std::vector<SetClause> sets;         // Update
    std::vector<NodePtr> values;         // Insert
};

struct Node {
    NodeKind kind;
    SourcePos pos;
    Op op = Op::None;
    LiteralKind literal = LiteralKind::None;
    std::string text;
    std::vector<NodePtr> children;
    std::vector<Param> params;           // Lambda, FunctionDef
    std::unique_ptr<SqlParts> sql;       // Select, Update, Delete, Insert
    int height = 1;                      // levels of the subtree; bounded so walks never overflow the stack

    Node(NodeKind k, SourcePos p) : kind(k), pos(p) {}
};

// Name of a literal kind as the engine's type name ("INT", "DATE", ...); "VOID" for Null.
const char* literalKindName(LiteralKind kind);

// Canonical spelling of an operation ("+", "==", "and", "!", ":").
const char* canonicalSpelling(Op op);

}  // namespace hcx::script
