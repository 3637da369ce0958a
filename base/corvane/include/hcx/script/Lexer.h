// Splits script text into tokens. Literals are recognised and checked here (numbers, strings,
// symbols and the temporal forms), so the parser only arranges tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hcx/script/Ast.h"
#include "hcx/script/ScriptError.h"

namespace hcx::script {

enum class TokenKind : uint8_t {
    End,
    Identifier,   // names and words: `x`, `Module::f`, `append!`, `select`, `and`, ...
    Literal,      // numbers, strings, temporals: literal kind + text as in Node
    Symbol,       // `a -> text "a"; `a`b -> text "a`b"
    LParen, RParen, LBracket, RBracket, LBrace, RBrace,
    Comma, Semicolon, Dot, Colon,
    Plus, Minus, Star, Slash, Backslash, Percent, StarStar,
    Less, LessEqual, Greater, GreaterEqual, EqualEqual, NotEqual, Assign,
    Bang, Amp, AmpAmp, Pipe, PipePipe, Caret,
};

struct Token {
    TokenKind kind = TokenKind::End;
    LiteralKind literal = LiteralKind::None;
    std::string text;               // name, decoded literal value, or operator spelling
    SourcePos pos;
    bool newlineBefore = false;     // a line break separates it from the previous token
};

// The whole text as tokens, ending with one End token. Throws ScriptError on bad input.
std::vector<Token> tokenize(std::string_view source);

// How a token reads in an error message: 'x', "text", end of script.
std::string describeToken(const Token& token);

}  // namespace hcx::script
