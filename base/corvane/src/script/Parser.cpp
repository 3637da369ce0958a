// Statements and expressions of the script language. SQL statements are in SqlParser.cpp.
#include <algorithm>
#include <string>

#include "ParserImpl.h"

namespace hcx::script {

namespace {

// Builds a syntax tree from the token list by recursive descent, with precedence climbing for
// binary operators. Statements call expressions, and expressions come back to statements through
// function bodies. The routines share a token cursor and a few context values: how deep in
// brackets they are, how deep in loops, and whether > closes meta code. Restore objects set these
// for one construct and put them back on leaving it, errors included. A node must have its
// children attached before it is sealed, because sealing computes its height from theirs and
// enforces the limit.
bool isAssignable(const Node& n) {
    switch (n.kind) {
        // A colon marks a module-qualified name. It cannot be a target, so m::x = 1 is read as a
        // comparison.
        case NodeKind::Identifier: return n.text.find(':') == std::string::npos;
        case NodeKind::Member:
        case NodeKind::Index: return true;
        default: return false;
    }
}

// Binary operators by token; word operators are plain identifiers outside infix position.
bool infixOf(const Token& t, Op& op, int& level) {
    using K = TokenKind;
    // op and level are both set when the result is true; on false they must not be used. The power
    // operator is absent because unary handles it, with its own associativity.
    switch (t.kind) {
        case K::Colon: op = Op::Pair; break;
        case K::PipePipe: op = Op::Or; break;
        case K::AmpAmp: op = Op::And; break;
        case K::Less: op = Op::Lt; break;
        case K::LessEqual: op = Op::Le; break;
        case K::Greater: op = Op::Gt; break;
        case K::GreaterEqual: op = Op::Ge; break;
        // The single = means equality wherever an expression is being read. The statement rule and
        // the parameter list pick out their own uses of it before it gets here.
        case K::EqualEqual:
        case K::Assign: op = Op::Eq; break;
        case K::NotEqual: op = Op::Ne; break;
        case K::Pipe: op = Op::BitOr; break;
        case K::Caret: op = Op::BitXor; break;
        case K::Amp: op = Op::BitAnd; break;
        case K::Plus: op = Op::Add; break;
        case K::Minus: op = Op::Sub; break;
        case K::Star: op = Op::Mul; break;
        case K::Slash: op = Op::Divide; break;
        case K::Backslash: op = Op::Ratio; break;
        case K::Percent: op = Op::Mod; break;
        case K::Identifier: {
            static const struct {
                const char* word;
                Op op;
            } words[] = {{"or", Op::Or}, {"and", Op::And}, {"lt", Op::Lt}, {"le", Op::Le},
                         {"gt", Op::Gt}, {"ge", Op::Ge},   {"eq", Op::Eq}, {"ne", Op::Ne},
                         {"in", Op::In}};
            auto it = std::find_if(std::begin(words), std::end(words), [&](auto& w) { return t.text == w.word; });
            if (it == std::end(words)) return false;
            op = it->op;
            break;
        }
        default: return false;
    }
    // The level comes from the operator and not its spelling, so or and || bind alike.
    level = prec::ofBinary(op);
    return true;
}

}  // namespace

// The node starts without a final height; whoever creates it passes it to seal after filling it
// in.
NodePtr makeNode(NodeKind kind, SourcePos pos) { return std::make_unique<Node>(kind, pos); }

// Sets the height to one more than the tallest child, so a leaf has 1. It reads stored heights
// instead of walking the subtree, so children must be sealed first and nothing may be attached
// afterwards. A new place for child nodes has to be visited here too, or its depth goes uncounted.
NodePtr seal(NodePtr node) {
    int h = 0;
    auto see = [&](const NodePtr& c) {
        if (c) h = std::max(h, c->height);
    };
    for (auto& c : node->children) see(c);
    for (auto& p : node->params) see(p.defaultValue);
    if (auto* s = node->sql.get()) {
        for (auto& c : s->columns) see(c.expr);
        see(s->table);
        see(s->where);
        for (auto& c : s->groupBy) see(c);
        for (auto& c : s->orderBy) see(c.expr);
        see(s->limit);
        for (auto& c : s->sets) see(c.value);
        for (auto& c : s->values) see(c);
    }
    node->height = h + 1;
    // The nesting guard does not catch long chains, because climb builds them in a loop: 1+2+3+4
    // needs no extra recursion yet gives a tree of height 4. This limit covers such trees.
    if (node->height > kMaxTreeHeight)
        throwSyntaxError(node->pos, "expression too deep (more than " + std::to_string(kMaxTreeHeight) + " levels)");
    return node;
}

// Counts active levels of recursion and throws past the limit, so deeply nested brackets end in a
// syntax error instead of using up the call stack. Statements, blocks and unary operands hold one
// while they run.
DepthGuard::DepthGuard(ParserImpl& p, SourcePos pos) : p_(p) {
    if (++p_.depth_ > kMaxNesting)
        throwSyntaxError(pos, "nesting too deep (more than " + std::to_string(kMaxNesting) + " levels)");
}

// ---- token helpers ----

Token ParserImpl::expect(TokenKind k, const char* spelled) {
    // Hands back the consumed token so that a caller can use its position, as block does for its
    // brace.
    if (!is(k)) errorHere(std::string("expected '") + spelled + "' but found " + describeToken(cur()));
    return take();
}

void ParserImpl::expectWord(const char* w) {
    if (!isWord(w)) errorHere(std::string("expected '") + w + "' but found " + describeToken(cur()));
    take();
}

// For names being introduced, such as loop variables and parameters. Besides reserved words it
// refuses text with a colon or an exclamation mark, which the lexer may have joined into one
// identifier, as in m::x or append!.
std::string ParserImpl::expectName(const char* what) {
    const Token& t = cur();
    if (t.kind != TokenKind::Identifier || isReservedWord(t.text) || t.text.find_first_of(":!") != std::string::npos)
        errorHere(std::string("expected ") + what + " but found " + describeToken(t));
    return take().text;
}

// ---- scripts and statements ----

NodePtr ParserImpl::script() {
    auto node = makeNode(NodeKind::Block, {1, 1});
    statementsInto(*node, TokenKind::End);
    return seal(std::move(node));
}

NodePtr ParserImpl::singleExpression() {
    // A depth of 1 makes the parser act as if it were inside parentheses.
    Restore<int> lines(groupDepth_, 1);  // one expression: line breaks never end it early
    NodePtr e = expression();
    while (is(TokenKind::Semicolon)) take();
    // Trailing semicolons are allowed, but anything after them is an error. parseToCode depends on
    // that failure to move on to the script reading.
    if (!is(TokenKind::End)) errorHere("expected end of expression but found " + describeToken(cur()));
    return e;
}

void ParserImpl::statementsInto(Node& block, TokenKind terminator) {
    while (true) {
        while (is(TokenKind::Semicolon)) take();
        // The end of input stops the loop even inside a block, which leaves it to the caller's
        // check for the closing brace to report what is missing.
        if (is(terminator) || is(TokenKind::End)) return;
        block.children.push_back(statement());
        // Two statements need a semicolon or a line break between them, so a = 1 b = 2 on one line
        // is refused.
        if (is(TokenKind::Semicolon) || is(terminator) || is(TokenKind::End) || cur().newlineBefore) continue;
        errorHere("expected ';' or a line break but found " + describeToken(cur()));
    }
}

NodePtr ParserImpl::statement() {
    DepthGuard guard(*this, cur().pos);
    if (is(TokenKind::Identifier)) {
        const std::string& w = cur().text;
        if (w == "if") return ifStatement();
        if (w == "for") return forStatement();
        if (w == "while") return whileStatement();
        if (w == "do") return doWhileStatement();
        if (w == "return") return returnStatement();
        if (w == "break" || w == "continue") {
            // The depth is 0 outside loops and also directly inside a function body, even when
            // that function is defined within a loop.
            if (loopDepth_ == 0) errorHere("'" + w + "' outside a loop");
            const Token& t = take();
            return seal(makeNode(t.text == "break" ? NodeKind::Break : NodeKind::Continue, t.pos));
        }
        // A def followed by a name is a definition. Other uses of def fall through to the
        // expression rule, which reads def( as a lambda.
        if (w == "def" && ahead(1).kind == TokenKind::Identifier) return functionDefinition();
    }
    // Stopping before a top-level = lets the left side be inspected first. x = 1 then becomes an
    // assignment, and x + 1 = 2 a comparison.
    NodePtr e = expression(/*stopAtAssign=*/true);
    if (is(TokenKind::Assign) && !lineEndsHere()) {
        if (isAssignable(*e)) {
            take();
            auto node = makeNode(NodeKind::Assign, e->pos);
            node->children.push_back(std::move(e));
            // The right side is a full expression in which = compares, so x = y = 2 stores the
            // result of y == 2 in x.
            node->children.push_back(expression());
            return seal(std::move(node));
        }
        // Parsing resumes with the finished left side, from the lowest level, so operators after
        // the comparison are taken in as well.
        e = climb(std::move(e), prec::Pair, false);  // not a target: '=' compares
    }
    return e;
}

NodePtr ParserImpl::block() {
    DepthGuard guard(*this, cur().pos);
    Token open = expect(TokenKind::LBrace, "{");
    // Inside braces a line break ends a statement again, even when the block belongs to a lambda
    // within call parentheses. The outer depth returns after the closing brace.
    Restore<int> lines(groupDepth_, 0);
    // Within a block > is a comparison, also when the block sits inside meta code.
    Restore<bool> meta(stopAtGreater_, false);
    auto node = makeNode(NodeKind::Block, open.pos);
    statementsInto(*node, TokenKind::RBrace);
    expect(TokenKind::RBrace, "}");
    return seal(std::move(node));
}

// A braced block, or one statement standing for a block of its own.
NodePtr ParserImpl::body() {
    if (is(TokenKind::LBrace)) return block();
    auto node = makeNode(NodeKind::Block, cur().pos);
    // An empty body needs braces: a lone semicolon is not accepted as a statement here.
    if (is(TokenKind::End) || is(TokenKind::Semicolon) || is(TokenKind::RBrace))
        errorHere("expected a statement but found " + describeToken(cur()));
    // The single statement is wrapped in a Block node, so a loop or branch has the same tree shape
    // with or without braces.
    node->children.push_back(statement());
    return seal(std::move(node));
}

NodePtr ParserImpl::parenthesizedCondition() {
    expect(TokenKind::LParen, "(");
    // Line breaks inside the parentheses do not end the condition. The raised depth is dropped on
    // return, before the body is parsed.
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    Restore<bool> meta(stopAtGreater_, false);
    NodePtr e = expression();
    expect(TokenKind::RParen, ")");
    return e;
}

// Children are the condition, the first branch and, if present, the else branch. With nested ifs
// the inner one is parsed first and so takes the else.
NodePtr ParserImpl::ifStatement() {
    auto node = makeNode(NodeKind::If, take().pos);
    node->children.push_back(parenthesizedCondition());
    node->children.push_back(body());
    if (isWord("else")) {
        take();
        node->children.push_back(body());
    }
    return seal(std::move(node));
}

NodePtr ParserImpl::forStatement() {
    auto node = makeNode(NodeKind::For, take().pos);
    expect(TokenKind::LParen, "(");
    {
        // The inner scope ends at the closing parenthesis, so an unbraced body follows the
        // line-break rule of its surroundings and not that of the header.
        Restore<int> lines(groupDepth_, groupDepth_ + 1);
        Restore<bool> meta(stopAtGreater_, false);
        node->text = expectName("a loop variable");
        expectWord("in");
        node->children.push_back(expression());
        expect(TokenKind::RParen, ")");
    }
    // Raised for the body alone; the expression looped over has already been parsed outside this
    // loop.
    Restore<int> loops(loopDepth_, loopDepth_ + 1);
    node->children.push_back(body());
    return seal(std::move(node));
}

NodePtr ParserImpl::whileStatement() {
    auto node = makeNode(NodeKind::While, take().pos);
    node->children.push_back(parenthesizedCondition());
    Restore<int> loops(loopDepth_, loopDepth_ + 1);
    node->children.push_back(body());
    return seal(std::move(node));
}

// The children are in source order, body before condition, which is the reverse of a while node.
NodePtr ParserImpl::doWhileStatement() {
    auto node = makeNode(NodeKind::DoWhile, take().pos);
    {
        Restore<int> loops(loopDepth_, loopDepth_ + 1);
        node->children.push_back(body());
    }
    expectWord("while");
    node->children.push_back(parenthesizedCondition());
    return seal(std::move(node));
}

NodePtr ParserImpl::returnStatement() {
    auto node = makeNode(NodeKind::Return, take().pos);
    // A value has to begin on the same line. With return on one line and x on the next, the return
    // has no value and x is a statement of its own.
    bool hasValue = !is(TokenKind::Semicolon) && !is(TokenKind::RBrace) && !is(TokenKind::End) && !cur().newlineBefore;
    if (hasValue) node->children.push_back(expression());
    return seal(std::move(node));
}

NodePtr ParserImpl::functionDefinition() {
    auto node = makeNode(NodeKind::FunctionDef, take().pos);
    const Token& name = cur();
    // Unlike expectName this allows a trailing exclamation mark, so in-place functions such as
    // append! can be defined; module-qualified names are refused.
    if (isReservedWord(name.text) || name.text.find(':') != std::string::npos)
        errorHere("expected a function name but found " + describeToken(name));
    node->text = take().text;
    paramsInto(*node);
    node->children.push_back(functionBody());
    return seal(std::move(node));
}

NodePtr ParserImpl::lambda() {
    auto node = makeNode(NodeKind::Lambda, take().pos);
    paramsInto(*node);
    node->children.push_back(functionBody());
    return seal(std::move(node));
}

void ParserImpl::paramsInto(Node& fn) {
    expect(TokenKind::LParen, "(");
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    Restore<bool> meta(stopAtGreater_, false);
    if (!is(TokenKind::RParen)) {
        while (true) {
            Param param;
            param.pos = cur().pos;
            param.name = expectName("a parameter name");
            // A linear search through the parameters accepted so far; the error points at the
            // second of the two.
            for (const Param& other : fn.params)
                if (other.name == param.name) throwSyntaxError(param.pos, "duplicate parameter '" + param.name + "'");
            // The name was read by itself and not as an expression, so an = after it can mean just
            // a default value.
            if (is(TokenKind::Assign)) {
                take();
                param.defaultValue = expression();
            }
            fn.params.push_back(std::move(param));
            if (!is(TokenKind::Comma)) break;
            take();
        }
    }
    expect(TokenKind::RParen, ")");
}

NodePtr ParserImpl::functionBody() {
    Restore<int> loops(loopDepth_, 0);  // break / continue do not cross a function boundary
    return block();
}

// ---- expressions ----

NodePtr ParserImpl::expression(bool stopAtAssign) { return climb(unary(), prec::Pair, stopAtAssign); }

// Precedence climbing over the binary operators. stopAtAssign leaves a top-level '=' for the
// statement rule to decide between assignment and comparison.
NodePtr ParserImpl::climb(NodePtr lhs, int minPrec, bool stopAtAssign) {
    // Expects lhs to be complete and the cursor on a possible operator. Operators below minPrec
    // are left for the caller.
    Op op{};
    int level = 0;
    while (infixOf(cur(), op, level) && level >= minPrec && !lineEndsHere()) {
        if (stopAtAssign && is(TokenKind::Assign)) break;
        if (stopAtGreater_ && is(TokenKind::Greater)) break;
        const Token& opTok = take();
        NodePtr rhs = unary();
        Op nextOp{};
        int nextLevel = 0;
        // A tighter operator takes rhs as its own left side first: in 1 + 2 * 3 the 2 goes to the
        // product. An equal level does not enter here, so 10 - 4 - 3 goes round the outer loop and
        // groups as (10 - 4) - 3.
        while (infixOf(cur(), nextOp, nextLevel) && nextLevel > level && !lineEndsHere() &&
               !(stopAtGreater_ && is(TokenKind::Greater)))
            rhs = climb(std::move(rhs), level + 1, false);
        // The node takes the operator's position, not that of the left operand, so errors about it
        // point at the sign.
        auto node = makeNode(NodeKind::Binary, opTok.pos);
        node->op = op;
        node->text = opTok.text;
        node->children.push_back(std::move(lhs));
        node->children.push_back(std::move(rhs));
        lhs = seal(std::move(node));
        // 1:2:3 is refused rather than grouped one way or the other, while (1:2):3 and 1:(2:3) are
        // accepted.
        if (op == Op::Pair && is(TokenKind::Colon) && !lineEndsHere())
            errorHere("a pair cannot be chained; add parentheses");
    }
    return lhs;
}

NodePtr ParserImpl::unary() {
    DepthGuard guard(*this, cur().pos);
    if (is(TokenKind::Minus) || is(TokenKind::Bang)) {
        const Token& t = take();
        auto node = makeNode(NodeKind::Unary, t.pos);
        node->op = t.kind == TokenKind::Minus ? Op::Neg : Op::Not;
        node->text = t.text;
        // The operand is read by unary itself, which includes a following power, so -2 ** 2 means
        // -(2 ** 2). Signs can be stacked, each one adding to the nesting count.
        node->children.push_back(unary());
        return seal(std::move(node));
    }
    if (isWord("not")) {  // the word form binds looser than comparisons: not a == b is not (a == b)
        const Token& t = take();
        auto node = makeNode(NodeKind::Unary, t.pos);
        node->op = Op::Not;
        node->text = t.text;
        node->children.push_back(climb(unary(), prec::Compare, false));
        return seal(std::move(node));
    }
    NodePtr base = postfix();
    // The left side is a postfix form and the right side another unary, so 2 ** 3 ** 2 groups as 2
    // ** (3 ** 2).
    if (is(TokenKind::StarStar) && !lineEndsHere()) {
        const Token& t = take();
        auto node = makeNode(NodeKind::Binary, t.pos);
        node->op = Op::Pow;
        node->text = t.text;
        node->children.push_back(std::move(base));
        node->children.push_back(unary());  // right associative; 2 ** -1 is allowed
        return seal(std::move(node));
    }
    return base;
}

NodePtr ParserImpl::postfix() {
    NodePtr e = primary();
    // Outside brackets a ( or [ on a new line starts a new statement instead of calling or
    // indexing the line before. The test runs again after each step, so chains such as a.b(1)[2]
    // build outward from the left.
    while (!lineEndsHere()) {
        if (is(TokenKind::LParen)) {
            take();
            auto node = makeNode(NodeKind::Call, e->pos);
            node->children.push_back(std::move(e));
            // Restored at the end of this branch, before the loop tests for a line end again with
            // the outer depth.
            Restore<int> lines(groupDepth_, groupDepth_ + 1);
            Restore<bool> meta(stopAtGreater_, false);
            if (!is(TokenKind::RParen)) {
                while (true) {
                    node->children.push_back(expression());
                    if (!is(TokenKind::Comma)) break;
                    take();
                }
            }
            expect(TokenKind::RParen, ")");
            e = seal(std::move(node));
        } else if (is(TokenKind::LBracket)) {
            auto node = makeNode(NodeKind::Index, take().pos);
            node->children.push_back(std::move(e));
            Restore<int> lines(groupDepth_, groupDepth_ + 1);
            Restore<bool> meta(stopAtGreater_, false);
            // Takes one expression, so a comma inside the brackets is an error at the check for
            // the closing one.
            node->children.push_back(expression());
            expect(TokenKind::RBracket, "]");
            e = seal(std::move(node));
        } else if (is(TokenKind::Dot)) {
            take();
            const Token& name = cur();
            // Reserved words are allowed after a dot, as nothing there could be mistaken for a
            // keyword.
            if (name.kind != TokenKind::Identifier || name.text.find_first_of(":!") != std::string::npos)
                errorHere("expected a member name after '.' but found " + describeToken(name));
            auto node = makeNode(NodeKind::Member, name.pos);
            node->text = take().text;
            node->children.push_back(std::move(e));
            e = seal(std::move(node));
        } else {
            break;
        }
    }
    return e;
}

NodePtr ParserImpl::primary() {
    const Token& t = cur();
    switch (t.kind) {
        case TokenKind::Literal: {
            auto node = makeNode(NodeKind::Literal, t.pos);
            node->literal = t.literal;
            node->text = take().text;
            return seal(std::move(node));
        }
        case TokenKind::Symbol: {
            // The lexer joins neighbouring symbols with backticks, so `a is a single literal and
            // `a`b a vector with the text a`b.
            bool many = t.text.find('`') != std::string::npos;
            auto node = makeNode(many ? NodeKind::SymbolVector : NodeKind::Literal, t.pos);
            if (!many) node->literal = LiteralKind::Symbol;
            node->text = take().text;
            return seal(std::move(node));
        }
        case TokenKind::LParen: return parenthesized();
        case TokenKind::LBracket: return vectorLiteral();
        case TokenKind::LBrace: return dictionaryLiteral();
        case TokenKind::Less: return metaCode();
        case TokenKind::Identifier: break;
        default: errorHere("expected an expression but found " + describeToken(t));
    }
    const std::string& w = t.text;
    if (w == "true" || w == "false" || w == "NULL") {
        auto node = makeNode(NodeKind::Literal, t.pos);
        node->literal = w == "NULL" ? LiteralKind::Null : LiteralKind::Bool;
        node->text = take().text;
        return seal(std::move(node));
    }
    if (w == "def") {
        if (ahead(1).kind == TokenKind::LParen) return lambda();
        // Reached when def and a name stand inside a larger expression, since the statement rule
        // has already taken the valid case.
        if (ahead(1).kind == TokenKind::Identifier)
            errorHere("a named function can only be defined as a statement");
        throwSyntaxError(ahead(1).pos, "expected '(' but found " + describeToken(ahead(1)));
    }
    // Queries are parsed as operands, so they can be assigned, passed as arguments or put in
    // parentheses.
    if (w == "select" || w == "exec") return select();
    if (w == "update") return update();
    if (w == "delete") return deleteFrom();
    if (w == "insert") return insertInto();
    // Has to come after the reserved words handled above; the ones left over cannot begin an
    // expression.
    if (isReservedWord(w)) errorHere("unexpected '" + w + "'");
    auto node = makeNode(NodeKind::Identifier, t.pos);
    node->text = take().text;
    return seal(std::move(node));
}

NodePtr ParserImpl::parenthesized() {
    take();
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    Restore<bool> meta(stopAtGreater_, false);
    NodePtr e = expression();
    expect(TokenKind::RParen, ")");
    // No node records the parentheses. The grouping survives just in the shape of the tree, and
    // (x) = 1 is still an assignment.
    return e;
}

NodePtr ParserImpl::vectorLiteral() {
    auto node = makeNode(NodeKind::Vector, take().pos);
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    Restore<bool> meta(stopAtGreater_, false);
    // An empty vector is allowed, but after a comma another element must follow.
    if (!is(TokenKind::RBracket)) {
        while (true) {
            node->children.push_back(expression());
            if (!is(TokenKind::Comma)) break;
            take();
        }
    }
    expect(TokenKind::RBracket, "]");
    return seal(std::move(node));
}

// {key: value, ...}. Keys bind tighter than the pair operator, so {1: 2} maps 1 to 2.
NodePtr ParserImpl::dictionaryLiteral() {
    auto node = makeNode(NodeKind::Dictionary, take().pos);
    Restore<int> lines(groupDepth_, groupDepth_ + 1);
    Restore<bool> meta(stopAtGreater_, false);
    if (!is(TokenKind::RBrace)) {
        while (true) {
            // Stopping above the pair level leaves the colon for the check below. The value has no
            // such bound, so {1: 2:3} maps 1 to the pair 2:3.
            node->children.push_back(climb(unary(), prec::Or, false));
            expect(TokenKind::Colon, ":");
            node->children.push_back(expression());
            if (!is(TokenKind::Comma)) break;
            take();
        }
    }
    expect(TokenKind::RBrace, "}");
    return seal(std::move(node));
}

// <expr>: a '<' where an operand is expected opens meta code; the first '>' outside brackets closes it.
NodePtr ParserImpl::metaCode() {
    auto node = makeNode(NodeKind::MetaCode, take().pos);
    {
        Restore<int> lines(groupDepth_, groupDepth_ + 1);
        // Brackets inside set this back to false, so <(a > b)> holds a comparison, while in <a >
        // b> the code ends after a. A >= is a token of its own and does not close it.
        Restore<bool> meta(stopAtGreater_, true);
        node->children.push_back(expression());
    }
    if (!is(TokenKind::Greater)) errorHere("expected '>' to close the meta code but found " + describeToken(cur()));
    take();
    return seal(std::move(node));
}

// ---- entry points ----

NodePtr parseScript(std::string_view source) { return ParserImpl(tokenize(source)).script(); }

// Accepts exactly one expression and throws on further statements, whereas parseScript takes any
// number, including none.
NodePtr parseExpression(std::string_view source) { return ParserImpl(tokenize(source)).singleExpression(); }

}  // namespace hcx::script
