// Structure of a syntax tree as an S-expression, so tests can state grouping exactly:
// "a + b * c" dumps as "(+ a (* b c))". Positions are left out.
#pragma once

#include <string>

#include "hcx/script/Ast.h"

namespace hcx::script::testing {

// Turns a syntax tree into one line of text by recursion. dumpTree picks the form by node kind,
// hands child lists to dumpList, parameters to dumpParams and the four SQL statement kinds to
// dumpSql, and these call dumpTree again for nested nodes. It is declared ahead of them because of
// that mutual recursion. Nothing is changed or kept between calls.
inline std::string dumpTree(const Node* n);

// Puts a space before each item, the first included, so callers can append the result straight
// after a head word. An empty list adds nothing.
inline std::string dumpList(const std::vector<NodePtr>& items, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < items.size(); ++i) s += " " + dumpTree(items[i].get());
    return s;
}

inline std::string dumpParams(const Node& n) {
    std::string s = "(";
    for (size_t i = 0; i < n.params.size(); ++i) {
        if (i) s += " ";
        s += n.params[i].name;
        if (n.params[i].defaultValue) s += "=" + dumpTree(n.params[i].defaultValue.get());
    }
    return s + ")";
}

// Needs n.sql to be set. For example, "select a as b from t where c order by d desc" gives
// "(select [a as b] from t where c order-by d desc)".
inline std::string dumpSql(const Node& n) {
    const SqlParts& q = *n.sql;
    std::string s;
    // The cases that break leave their parenthesis open, so that the shared clauses below can
    // follow before the final return closes it. Insert takes none of those clauses, so it closes
    // its own and returns at once.
    switch (n.kind) {
        case NodeKind::Select:
            s = q.exec ? "(exec [" : "(select [";
            for (size_t i = 0; i < q.columns.size(); ++i) {
                if (i) s += " ";
                s += dumpTree(q.columns[i].expr.get());
                if (!q.columns[i].alias.empty()) s += " as " + q.columns[i].alias;
            }
            s += "] from " + dumpTree(q.table.get());
            break;
        case NodeKind::Update:
            s = "(update " + dumpTree(q.table.get()) + " set";
            for (auto& set : q.sets) s += " (" + set.column + " " + dumpTree(set.value.get()) + ")";
            break;
        case NodeKind::Delete: s = "(delete " + dumpTree(q.table.get()); break;
        case NodeKind::Insert: return "(insert " + dumpTree(q.table.get()) + " values" + dumpList(q.values) + ")";
        default: break;
    }
    if (q.where) s += " where " + dumpTree(q.where.get());
    // groupBy holds the keys of both forms, and contextBy decides just the label.
    if (!q.groupBy.empty()) s += (q.contextBy ? " context-by" : " group-by") + dumpList(q.groupBy);
    if (!q.orderBy.empty()) {
        s += " order-by";
        for (auto& o : q.orderBy) s += " " + dumpTree(o.expr.get()) + (o.ascending ? "" : " desc");
    }
    if (q.limit) s += " limit " + dumpTree(q.limit.get());
    return s + ")";
}

inline std::string dumpTree(const Node* n) {
    // Lets callers pass an absent child without checking; it shows up as "null" in the dump.
    if (!n) return "null";
    switch (n->kind) {
        case NodeKind::Literal:
            if (n->literal == LiteralKind::String) return "STRING:\"" + n->text + "\"";
            return std::string(literalKindName(n->literal)) + ":" + n->text;
        case NodeKind::SymbolVector: return "(symbols " + n->text + ")";
        case NodeKind::Identifier: return n->text;
        case NodeKind::Star: return "*";
        // The brackets need no leading space, so the first character is cut. The empty check comes
        // first because substr(1) on an empty string throws std::out_of_range.
        case NodeKind::Vector: return "[" + (n->children.empty() ? std::string() : dumpList(n->children).substr(1)) + "]";
        case NodeKind::Dictionary: return "(dict" + dumpList(n->children) + ")";
        // Unary and binary nodes share one form and differ by operand count: "(- a)" against "(- a
        // b)".
        case NodeKind::Unary:
        case NodeKind::Binary: return "(" + n->text + dumpList(n->children) + ")";
        case NodeKind::Call: return "(call" + dumpList(n->children) + ")";
        case NodeKind::Index: return "(index" + dumpList(n->children) + ")";
        case NodeKind::Member: return "(. " + dumpTree(n->children[0].get()) + " " + n->text + ")";
        case NodeKind::Lambda: return "(lambda " + dumpParams(*n) + dumpList(n->children) + ")";
        case NodeKind::MetaCode: return "(meta" + dumpList(n->children) + ")";
        case NodeKind::Select:
        case NodeKind::Update:
        case NodeKind::Delete:
        case NodeKind::Insert: return dumpSql(*n);
        case NodeKind::Block: return "(block" + dumpList(n->children) + ")";
        case NodeKind::Assign: return "(assign" + dumpList(n->children) + ")";
        case NodeKind::FunctionDef: return "(def " + n->text + " " + dumpParams(*n) + dumpList(n->children) + ")";
        case NodeKind::If: return "(if" + dumpList(n->children) + ")";
        case NodeKind::For: return "(for " + n->text + dumpList(n->children) + ")";
        case NodeKind::While: return "(while" + dumpList(n->children) + ")";
        case NodeKind::DoWhile: return "(do" + dumpList(n->children) + ")";
        case NodeKind::Return: return "(return" + dumpList(n->children) + ")";
        case NodeKind::Break: return "break";
        case NodeKind::Continue: return "continue";
    }
    // The switch has no default, so a compiler that checks enum switches can warn about a kind
    // without a case. Such a kind would dump as "?".
    return "?";
}

}  // namespace hcx::script::testing
