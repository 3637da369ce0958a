// The parser's state and rules, shared by the statement/expression rules (Parser.cpp)
// and the SQL rules (SqlParser.cpp). Internal to the script front end.
#pragma once

#include <string>
#include <vector>

#include "Precedence.h"
#include "hcx/VariableNames.h"
#include "hcx/script/Ast.h"
#include "hcx/script/Lexer.h"
#include "hcx/script/Parser.h"

namespace hcx::script {

class ParserImpl {
public:
    explicit ParserImpl(std::vector<Token> tokens) : toks_(std::move(tokens)) {}

    NodePtr script();
    NodePtr singleExpression();

private:
    friend class DepthGuard;

    std::vector<Token> toks_;
    size_t p_ = 0;
    int depth_ = 0;           // open nested constructs, bounded by kMaxNesting
    int groupDepth_ = 0;      // > 0 inside ( ) [ ] and SQL, where line breaks do not end anything
    int loopDepth_ = 0;       // enclosing loops of the current function, for break / continue
    bool stopAtGreater_ = false;  // directly inside <...>: a bare '>' closes the meta code

    // Token access
    const Token& cur() const { return toks_[p_]; }
    const Token& ahead(size_t k) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
    bool is(TokenKind k) const { return cur().kind == k; }
    bool isWord(const char* w) const { return cur().kind == TokenKind::Identifier && cur().text == w; }
    const Token& take() { return toks_[p_ < toks_.size() - 1 ? p_++ : p_]; }
    Token expect(TokenKind k, const char* spelled);
    void expectWord(const char* w);
    std::string expectName(const char* what);
    // A line break ends the expression here (outside brackets and SQL).
    bool lineEndsHere() const { return cur().newlineBefore && groupDepth_ == 0; }
    [[noreturn]] void errorHere(const std::string& detail) const { throwSyntaxError(cur().pos, detail); }

    // Statements
    void statementsInto(Node& block, TokenKind terminator);
    NodePtr statement();
    NodePtr block();
    NodePtr body();
    NodePtr ifStatement();
    NodePtr forStatement();
    NodePtr whileStatement();
    NodePtr doWhileStatement();
    NodePtr returnStatement();
    NodePtr functionDefinition();
    NodePtr lambda();
    void paramsInto(Node& fn);
    NodePtr functionBody();
    NodePtr parenthesizedCondition();

    // Expressions
    NodePtr expression(bool stopAtAssign = false);
    NodePtr climb(NodePtr lhs, int minPrec, bool stopAtAssign);
    NodePtr unary();
    NodePtr postfix();
    NodePtr primary();
    NodePtr vectorLiteral();
    NodePtr dictionaryLiteral();
    NodePtr metaCode();
    NodePtr parenthesized();

    // SQL (SqlParser.cpp)
    NodePtr sqlExpression();
    NodePtr select();
    NodePtr update();
    NodePtr deleteFrom();
    NodePtr insertInto();
    std::vector<NodePtr> sqlColumnList();
    NodePtr tableName();

};

// Counts one level of nesting for as long as it lives; refuses to go past kMaxNesting.
class DepthGuard {
public:
    DepthGuard(ParserImpl& p, SourcePos pos);
    ~DepthGuard() { --p_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    ParserImpl& p_;
};

// Saves a parser flag and restores it at scope end.
template <typename T>
class Restore {
public:
    Restore(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
    ~Restore() { slot_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& slot_;
    T saved_;
};

NodePtr makeNode(NodeKind kind, SourcePos pos);
// Records the subtree height; refuses trees taller than kMaxTreeHeight.
NodePtr seal(NodePtr node);
using hcx::isReservedWord;

}  // namespace hcx::script
