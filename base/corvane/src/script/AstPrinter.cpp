// Script text of a syntax tree: the form meta code shows, and text that parses back to the same tree.
#include "hcx/script/AstPrinter.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "Precedence.h"

namespace hcx::script {

namespace {

// Tells whether an unsigned digit string is at most INT32_MAX, 2147483647, which has ten digits.
// Longer strings are judged by their digits after leading zeros: 00000000005 has one and passes,
// while eleven significant digits are refused before strtoull, which therefore can't overflow.
bool fitsInt(const std::string& digits) {
    if (digits.size() > 10) {
        size_t nz = digits.find_first_not_of('0');
        if (nz == std::string::npos) return true;
        if (digits.size() - nz > 10) return false;
    }
    return std::strtoull(digits.c_str(), nullptr, 10) <= static_cast<unsigned long long>(INT32_MAX);
}

// Escapes what would end the literal or break its line. Other bytes are copied unchanged, so
// multi-byte characters survive.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string literalText(const Node& n) {
    switch (n.literal) {
        case LiteralKind::String: return quoted(n.text);
        case LiteralKind::Symbol: return "`" + n.text;
        case LiteralKind::Char: return n.text + "c";
        case LiteralKind::Short: return n.text + "h";
        case LiteralKind::Float: return n.text + "f";
        // 2147483647 gets the suffix and 2147483648 does not, as its size alone rules out INT.
        case LiteralKind::Long: return fitsInt(n.text) ? n.text + "l" : n.text;  // else it reads back as INT
        default: return n.text;
    }
}

bool isSql(const Node& n) {
    return n.kind == NodeKind::Select || n.kind == NodeKind::Update || n.kind == NodeKind::Delete ||
           n.kind == NodeKind::Insert;
}

// Gives how tightly the outermost construct of a node binds; a higher level binds tighter. expr
// compares it with the level the surrounding text demands and adds brackets when it is lower.
int levelOf(const Node& n) {
    switch (n.kind) {
        case NodeKind::Binary: return prec::ofBinary(n.op);
        case NodeKind::Unary: return n.text == "not" ? prec::NotWord : prec::Prefix;
        case NodeKind::Literal:
            if (n.literal == LiteralKind::Symbol) return prec::Pow;  // `a.b would read as one symbol
            // A negative literal ranks like a unary minus, so both are bracketed in the same
            // places.
            if (!n.text.empty() && n.text[0] == '-') return prec::Prefix;
            return prec::Postfix;
        case NodeKind::SymbolVector: return prec::Pow;
        // An SQL statement ranks at Statement, so it prints bare as a call argument but gets
        // brackets where an operand is expected.
        default: return isSql(n) ? prec::Statement : prec::Postfix;
    }
}

// Node kinds that can stand left of an assignment sign. An identifier with a colon in its text is
// not one of them.
bool isAssignable(const Node& n) {
    return (n.kind == NodeKind::Identifier && n.text.find(':') == std::string::npos) || n.kind == NodeKind::Member ||
           n.kind == NodeKind::Index;
}

// Walks a tree once and appends its text to out. statement and expr call each other: blocks lead
// to expressions, and a lambda leads back to a block. Two values travel down with the recursion:
// minLevel, the loosest binding the spot accepts without brackets, and inMeta, which is true while
// a bare > would end the enclosing <...>.
class Printer {
public:
    std::string out;

    void statement(const Node& n) {
        switch (n.kind) {
            // A block reached as a statement prints without braces; block() adds them for bodies.
            case NodeKind::Block: return blockBody(n);
            case NodeKind::Assign:
                expr(*n.children[0], prec::Postfix);
                out += " = ";
                // The value may be as loose as a whole select, since nothing follows it inside the
                // statement.
                return expr(*n.children[1], prec::Statement);
            case NodeKind::FunctionDef:
                out += "def " + n.text;
                params(n);
                out += " ";
                return block(*n.children[0]);
            case NodeKind::If:
                out += "if (";
                expr(*n.children[0], prec::Statement);
                out += ") ";
                block(*n.children[1]);
                // The third child is the else branch, present only when there is one.
                if (n.children.size() > 2) {
                    out += " else ";
                    const Node& otherwise = *n.children[2];
                    // else if chains: a block holding just an if prints without braces
                    if (otherwise.kind == NodeKind::Block && otherwise.children.size() == 1 &&
                        otherwise.children[0]->kind == NodeKind::If)
                        return statement(*otherwise.children[0]);
                    block(otherwise);
                }
                return;
            case NodeKind::For:
                out += "for (" + n.text + " in ";
                expr(*n.children[0], prec::Statement);
                out += ") ";
                return block(*n.children[1]);
            case NodeKind::While:
                out += "while (";
                expr(*n.children[0], prec::Statement);
                out += ") ";
                return block(*n.children[1]);
            case NodeKind::DoWhile:
                out += "do ";
                block(*n.children[0]);
                out += " while (";
                expr(*n.children[1], prec::Statement);
                out += ")";
                return;
            case NodeKind::Return:
                out += "return";
                if (!n.children.empty()) {
                    out += " ";
                    expr(*n.children[0], prec::Statement);
                }
                return;
            case NodeKind::Break: out += "break"; return;
            case NodeKind::Continue: out += "continue"; return;
            default:
                // `x = 1` standing alone would read back as an assignment: keep the comparison in brackets.
                if (readsAsAssignment(n)) {
                    out += "(";
                    expr(n, prec::Statement);
                    out += ")";
                    return;
                }
                return expr(n, prec::Statement);
        }
    }

    // Prints a node with brackets if it binds looser than minLevel. Callers go through here rather
    // than exprBody, which never brackets the node it is given.
    void expr(const Node& n, int minLevel, bool inMeta = false) {
        // In meta code a > b would stop at its own sign, so it prints as <(a > b)>. Only the
        // operator spelled > is caught; >= is left as it is.
        bool closesMeta = inMeta && n.kind == NodeKind::Binary && n.op == Op::Gt && spelling(n) == ">";
        bool paren = levelOf(n) < minLevel || closesMeta;
        if (paren) {
            out += "(";
            // Inside brackets a > no longer ends the meta code, so nested comparisons need no
            // second pair: (a > b) > c prints as <(a > b > c)>.
            inMeta = false;
        }
        exprBody(n, inMeta);
        if (paren) out += ")";
    }

private:
    // The node's own text wins over the canonical form, so an Eq written as = prints as = again.
    static std::string spelling(const Node& n) { return n.text.empty() ? canonicalSpelling(n.op) : n.text; }

    // Follows the left operands down to the leftmost operator printed without brackets, since that
    // is the sign a reader meets first. In x = 1 and y the walk goes from and to =, finds x on its
    // left and answers true. In x + 1 = 2 it ends at +, so the answer is false.
    static bool readsAsAssignment(const Node& n) {
        const Node* spine = &n;
        while (spine->kind == NodeKind::Binary) {
            const Node& left = *spine->children[0];
            // Has to agree with the brackets binary() puts round a left operand. If the two
            // differ, a leading = may be missed or guarded for nothing.
            int leftMin = spine->op == Op::Pow || spine->op == Op::Pair ? prec::ofBinary(spine->op) + 1
                                                                        : prec::ofBinary(spine->op);
            if (levelOf(left) < leftMin) return false;  // printed in brackets
            if (left.kind != NodeKind::Binary)
                return spine->op == Op::Eq && spelling(*spine) == "=" && isAssignable(left);
            spine = &left;
        }
        return false;
    }

    void blockBody(const Node& n) {
        for (size_t i = 0; i < n.children.size(); ++i) {
            // The separator goes between statements only, so an empty block prints as {} and the
            // last statement has no semicolon after it.
            if (i) out += "; ";
            statement(*n.children[i]);
        }
    }

    void block(const Node& n) {
        out += "{";
        blockBody(n);
        out += "}";
    }

    void params(const Node& fn) {
        out += "(";
        for (size_t i = 0; i < fn.params.size(); ++i) {
            if (i) out += ", ";
            out += fn.params[i].name;
            // A parameter without a default prints as its bare name, as in (a, b=1).
            if (fn.params[i].defaultValue) {
                out += "=";
                expr(*fn.params[i].defaultValue, prec::Statement);
            }
        }
        out += ")";
    }

    // Starts at item from, which lets a call skip its first child, the callee.
    void list(const std::vector<NodePtr>& items, size_t from, int minLevel, bool inMeta = false) {
        for (size_t i = from; i < items.size(); ++i) {
            if (i > from) out += ", ";
            expr(*items[i], minLevel, inMeta);
        }
    }

    void binary(const Node& n, bool inMeta) {
        int level = prec::ofBinary(n.op);
        const Node& left = *n.children[0];
        const Node& right = *n.children[1];
        if (n.op == Op::Pow) {
            // The left side must be a postfix form, so a power used as a base keeps its brackets:
            // (a ** b) ** c. The right side accepts a prefix operator, so a ** -b needs none.
            expr(left, prec::Postfix, inMeta);
            out += " ** ";
            return expr(right, prec::Prefix, inMeta);
        }
        if (n.op == Op::Pair) {
            // Both sides must bind tighter than the pair itself, so a nested pair is bracketed on
            // either side, as in (1:2):3.
            expr(left, level + 1, inMeta);
            // The colon is put in afterwards, at the remembered position, because its spacing
            // depends on how the right side came out.
            size_t mark = out.size();
            expr(right, level + 1, inMeta);
            // 10:09:30m must not read as a clock literal: space the colon when the right side starts like one
            auto digitAt = [&](size_t i) { return i < out.size() && std::isdigit(static_cast<unsigned char>(out[i])); };
            // Two digits followed by : or m count as the start of a clock literal. 10 paired with
            // 09:30m gives 10 : 09:30m, while 1 paired with 10 stays 1:10 because nothing follows
            // the two digits.
            bool clockLike = digitAt(mark) && digitAt(mark + 1) && mark + 2 < out.size() &&
                             (out[mark + 2] == ':' || out[mark + 2] == 'm');
            out.insert(mark, clockLike ? " : " : ":");
            return;
        }
        expr(left, level, inMeta);
        out += " " + spelling(n) + " ";
        // The right side is held one level higher because operators group to the left: (a - b) - c
        // prints as a - b - c, but a - (b - c) keeps its brackets.
        expr(right, level + 1, inMeta);
    }

    // Prints the head of the statement by kind, then the clauses that select, update and delete
    // share. Parts that stand free between keywords are held to Or, so a nested query is
    // bracketed, as in from (select ...).
    void sql(const Node& n, bool inMeta) {
        const SqlParts& s = *n.sql;
        switch (n.kind) {
            case NodeKind::Select:
                out += s.exec ? "exec " : "select ";
                for (size_t i = 0; i < s.columns.size(); ++i) {
                    if (i) out += ", ";
                    expr(*s.columns[i].expr, prec::Or, inMeta);
                    if (!s.columns[i].alias.empty()) out += " as " + s.columns[i].alias;
                }
                out += " from ";
                expr(*s.table, prec::Or, inMeta);
                break;
            case NodeKind::Update:
                out += "update ";
                expr(*s.table, prec::Or, inMeta);
                out += " set ";
                for (size_t i = 0; i < s.sets.size(); ++i) {
                    if (i) out += ", ";
                    out += s.sets[i].column + " = ";
                    expr(*s.sets[i].value, prec::Or, inMeta);
                }
                break;
            case NodeKind::Delete:
                out += "delete from ";
                expr(*s.table, prec::Or, inMeta);
                break;
            case NodeKind::Insert:
                out += "insert into ";
                expr(*s.table, prec::Or, inMeta);
                out += " values (";
                // The list has its own parentheses, so the items may be loose and a > inside them
                // can't end the meta code.
                list(s.values, 0, prec::Statement);
                out += ")";
                // Insert leaves here, so the clauses below are never printed for it.
                return;
            default: return;
        }
        // The clauses follow in a fixed order, each only when present: where, grouping, order by,
        // limit.
        if (s.where) {
            out += " where ";
            expr(*s.where, prec::Or, inMeta);
        }
        if (!s.groupBy.empty()) {
            // One list serves both forms; the flag alone picks the keyword.
            out += s.contextBy ? " context by " : " group by ";
            list(s.groupBy, 0, prec::Or, inMeta);
        }
        if (!s.orderBy.empty()) {
            out += " order by ";
            for (size_t i = 0; i < s.orderBy.size(); ++i) {
                if (i) out += ", ";
                expr(*s.orderBy[i].expr, prec::Or, inMeta);
                // Ascending is the unmarked order, so only a descending key gets a word.
                if (!s.orderBy[i].ascending) out += " desc";
            }
        }
        if (s.limit) {
            out += " limit ";
            expr(*s.limit, prec::Or, inMeta);
        }
    }

    // Prints the node itself, without brackets round it. inMeta is handed on to parts that stand
    // open in the text and dropped for parts enclosed in (), [] or {}, where a > is harmless.
    void exprBody(const Node& n, bool inMeta) {
        switch (n.kind) {
            case NodeKind::Literal: out += literalText(n); return;
            case NodeKind::SymbolVector: out += "`" + n.text; return;
            case NodeKind::Identifier: out += n.text; return;
            case NodeKind::Star: out += "*"; return;
            case NodeKind::Vector:
                out += "[";
                list(n.children, 0, prec::Statement);
                out += "]";
                return;
            case NodeKind::Dictionary:
                out += "{";
                // Children alternate between key and value, so the loop moves two at a time and
                // needs both to be there.
                for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
                    if (i) out += ", ";
                    expr(*n.children[i], prec::Or);
                    out += ": ";
                    expr(*n.children[i + 1], prec::Statement);
                }
                out += "}";
                return;
            case NodeKind::Unary:
                if (spelling(n) == "not") {
                    out += "not ";
                    // `not not x` reads back as it is: a `not` operand needs no brackets.
                    const Node& operand = *n.children[0];
                    const bool notWord = operand.kind == NodeKind::Unary && spelling(operand) == "not";
                    // Held to Compare, not takes a whole comparison bare, as in not a == b, but
                    // brackets a looser operand, as in not (a and b).
                    return expr(operand, notWord ? prec::NotWord : prec::Compare, inMeta);
                }
                out += spelling(n);
                return expr(*n.children[0], prec::Prefix, inMeta);
            case NodeKind::Binary: return binary(n, inMeta);
            case NodeKind::Call:
                // The callee must be a postfix form, or the argument list would attach to its last
                // operand only: (a + b)(c).
                expr(*n.children[0], prec::Postfix, inMeta);
                out += "(";
                list(n.children, 1, prec::Statement);
                out += ")";
                return;
            case NodeKind::Index:
                expr(*n.children[0], prec::Postfix, inMeta);
                out += "[";
                expr(*n.children[1], prec::Statement);
                out += "]";
                return;
            case NodeKind::Member:
                expr(*n.children[0], prec::Postfix, inMeta);
                out += "." + n.text;
                return;
            case NodeKind::Lambda:
                out += "def ";
                params(n);
                out += " ";
                return block(*n.children[0]);
            case NodeKind::MetaCode:
                out += "<";
                // Turns inMeta on for the content, whatever the surrounding state was.
                expr(*n.children[0], prec::Statement, true);
                out += ">";
                return;
            case NodeKind::Select:
            case NodeKind::Update:
            case NodeKind::Delete:
            case NodeKind::Insert: return sql(n, inMeta);
            default:  // a statement in expression position (built by hand): print it as such
                // statement() sends unknown kinds back to expr, so a new node kind needs a case in
                // one of the two, or they call each other without end.
                statement(n);
                return;
        }
    }
};

// Lists the same kinds that have a case of their own in Printer::statement; keep the two in step.
bool isStatementKind(NodeKind k) {
    switch (k) {
        case NodeKind::Block: case NodeKind::Assign: case NodeKind::FunctionDef: case NodeKind::If:
        case NodeKind::For: case NodeKind::While: case NodeKind::DoWhile: case NodeKind::Return:
        case NodeKind::Break: case NodeKind::Continue: return true;
        default: return false;
    }
}

}  // namespace

// An expression at the root skips statement() and its guard, so a lone comparison x = 1 prints
// without brackets here but gets them inside a block.
std::string toScript(const Node& node) {
    Printer p;
    if (isStatementKind(node.kind))
        p.statement(node);
    else
        p.expr(node, prec::Statement);
    return p.out;
}

}  // namespace hcx::script
