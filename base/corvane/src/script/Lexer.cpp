// Script lexer: one pass over the text, tracking line and column for every token.
#include "hcx/script/Lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hcx/TextUtil.h"

namespace hcx::script {

namespace {

// Cuts script text into a token list closed by an End token, or throws a syntax error at the first
// text it cannot read. The run loop skips blanks and comments, notes the position, then picks a
// reading routine from the first character. Those routines look ahead by offset from a shared
// cursor and move it once the length of the piece is known, so an error can still quote the text
// from its start. Number-like text is tried as a clock time, then as a date or month, and last as
// a plain number. Calendar and clock ranges are checked after the shape has matched.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }
bool isSymbolChar(char c) { return isIdentChar(c) || c == '.'; }

// Gregorian rule: 2000 is a leap year through the 400 test, 1900 is not because it divides by 100
// alone, and 2024 passes the first test.
bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly. February 2024 gives 29 and February
// 2023 gives 28.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Reads len decimal digits starting at byte at, with no check that they are digits or in bounds,
// so the shape must be known beforehand. For 2024.03.15, field(t, 5, 2) gives 3.
int field(const std::string& text, size_t at, size_t len) {
    int v = 0;
    for (size_t i = 0; i < len; ++i) v = v * 10 + (text[at + i] - '0');
    return v;
}

// Range checks of a temporal literal whose shape the lexer has already matched.
bool temporalFieldsValid(LiteralKind kind, const std::string& t) {
    // Fixed offsets of YYYY.MM.DD: the year at 0, the month at 5 and the day at 8, with a
    // separator between them.
    auto dateOk = [&] {
        int y = field(t, 0, 4), m = field(t, 5, 2), d = field(t, 8, 2);
        // The month test has to come before the daysInMonth call, because && stops there and keeps
        // a month such as 13 from indexing past the table.
        return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
    };
    // The clock starts at offset 0 on its own, or at 11 after a date and its T; minutes and
    // seconds follow 3 and 6 bytes later. Hour 24 and second 60 are refused.
    auto clockOk = [&](size_t at, bool withSeconds) {
        if (field(t, at, 2) > 23 || field(t, at + 3, 2) > 59) return false;
        return !withSeconds || field(t, at + 6, 2) <= 59;
    };
    switch (kind) {
        case LiteralKind::Date: return dateOk();
        case LiteralKind::Month: {
            int m = field(t, 5, 2);
            return m >= 1 && m <= 12;
        }
        // A date with an hour has no minutes to read, so clockOk, which reads them without asking,
        // cannot be used here.
        case LiteralKind::DateHour: return dateOk() && field(t, 11, 2) <= 23;
        case LiteralKind::DateTime:
        case LiteralKind::Timestamp:
        case LiteralKind::NanoTimestamp: return dateOk() && clockOk(11, true);
        case LiteralKind::Minute: return clockOk(0, false);
        case LiteralKind::Second:
        case LiteralKind::Time:
        case LiteralKind::NanoTime: return clockOk(0, true);
        default: return true;
    }
}

// Holds the cursor for one source text. Lookahead with peek and digitsAt leaves the cursor alone;
// advance is the one place that moves it, which keeps the offset, line and column in step.
class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // The position is taken after blanks are skipped and before the token is read, so it marks the
    // token's first character. Even empty source yields one End token, which also carries the
    // line-break flag for a break at the end of the text.
    std::vector<Token> run() {
        std::vector<Token> out;
        while (true) {
            bool newline = skipSpaceAndComments();
            Token tok;
            tok.pos = here();
            tok.newlineBefore = newline;
            if (atEnd()) {
                tok.kind = TokenKind::End;
                out.push_back(std::move(tok));
                return out;
            }
            lexToken(tok);
            out.push_back(std::move(tok));
        }
    }

private:
    // A view that owns nothing: the text must outlive the lexer. Tokens hold their own copies of
    // what they need.
    std::string_view src_;
    // Byte offset of the next unread character, while line_ and col_ count from 1 and describe
    // that same place.
    size_t i_ = 0;
    int line_ = 1;
    int col_ = 1;

    bool atEnd() const { return i_ >= src_.size(); }
    // Past the end this gives a NUL, so lookahead needs no bounds test. A NUL inside the source
    // looks the same, so code that must tell them apart compares the offset with the size.
    char peek(size_t k = 0) const { return i_ + k < src_.size() ? src_[i_ + k] : '\0'; }
    SourcePos here() const { return {line_, col_}; }

    // Must not be called at the end of the text, as it reads src_ without a check.
    void advance() {
        char c = src_[i_++];
        if (c == '\n') {
            ++line_;
            col_ = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++col_;  // UTF-8 continuation bytes belong to the previous character
        }
    }
    // Goes byte by byte rather than adding n to the offset, so that line breaks and multi-byte
    // characters in the skipped stretch are still counted.
    void advance(size_t n) {
        for (size_t k = 0; k < n; ++k) advance();
    }
    // Counts the digits from offset k ahead of the cursor. It stops by itself at the end of the
    // text, since the NUL from peek is not a digit.
    size_t digitsAt(size_t k) const {
        size_t n = 0;
        while (isDigit(peek(k + n))) ++n;
        return n;
    }

    // Returns whether a line break was crossed.
    bool skipSpaceAndComments() {
        bool newline = false;
        while (!atEnd()) {
            char c = peek();
            if (c == '\n') {
                newline = true;
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n') advance();
            } else if (c == '/' && peek(1) == '*') {
                // Kept so that an unterminated comment is reported where it opens and not at the
                // end of the text.
                SourcePos start = here();
                // Both opening characters are skipped before the search for the close, so the star
                // of the opening cannot also serve as the star of the close. Comments do not nest:
                // the first close ends it.
                advance(2);
                while (true) {
                    if (atEnd()) throwSyntaxError(start, "unterminated comment");
                    if (peek() == '*' && peek(1) == '/') {
                        advance(2);
                        break;
                    }
                    // A line break inside a block comment separates statements just as one outside
                    // does.
                    if (peek() == '\n') newline = true;
                    advance();
                }
            } else {
                break;
            }
        }
        return newline;
    }

    // Expects the cursor on a character that is neither blank nor the start of a comment. Digits
    // are tested before operators, and what no other routine claims goes to lexOperator, which
    // throws on an unknown character.
    void lexToken(Token& tok) {
        char c = peek();
        if (isIdentStart(c)) return lexIdentifier(tok);
        if (isDigit(c)) return lexNumber(tok);
        if (c == '"' || c == '\'') return lexString(tok);
        if (c == '`') return lexSymbol(tok);
        lexOperator(tok);
    }

    std::string takeWhile(bool (*pred)(char)) {
        std::string s;
        while (!atEnd() && pred(peek())) {
            s += peek();
            advance();
        }
        return s;
    }

    void lexIdentifier(Token& tok) {
        tok.kind = TokenKind::Identifier;
        tok.text = takeWhile(isIdentChar);
        // Needs a name right after the two colons; without one the colons stay for the operator
        // routine. One qualifier is joined, and the whole name becomes a single Identifier such as
        // m::f.
        if (peek() == ':' && peek(1) == ':' && isIdentStart(peek(2))) {  // Module::name
            advance(2);
            tok.text += "::" + takeWhile(isIdentChar);
        }
        // The test for '=' keeps a!=b as a comparison; without it the name would become a!
        // followed by an assignment sign.
        if (peek() == '!' && peek(1) != '=') {  // in-place functions such as append!
            advance();
            tok.text += '!';
        }
    }

    // Adjacent symbols become one token with their names joined by backticks, so `a`b has the text
    // a`b. A backtick cannot be part of a name, so the parser can use it to tell a vector from a
    // single symbol. A blank between two symbols ends the token.
    void lexSymbol(Token& tok) {
        tok.kind = TokenKind::Symbol;
        while (peek() == '`') {
            SourcePos at = here();
            advance();
            std::string name = takeWhile(isSymbolChar);
            if (name.empty()) throwSyntaxError(at, "expected a symbol name after '`'");
            if (!tok.text.empty()) tok.text += '`';
            tok.text += name;
        }
    }

    // The token text is the decoded content without its quotes, not the source spelling. Either
    // quote character opens a string, and the same one must close it; the other may appear inside
    // unescaped.
    void lexString(Token& tok) {
        SourcePos start = here();
        char quote = peek();
        advance();
        tok.kind = TokenKind::Literal;
        tok.literal = LiteralKind::String;
        while (true) {
            if (atEnd() || peek() == '\n') throwSyntaxError(start, "unterminated string literal");
            char c = peek();
            if (c == quote) {
                advance();
                return;
            }
            if (c == '\\') {
                char e = peek(1);
                // The offset is compared because peek gives a NUL both past the end and for a real
                // NUL byte. A backslash cannot carry a string over a line break.
                if (i_ + 1 >= src_.size() || e == '\n') throwSyntaxError(start, "unterminated string literal");
                advance(2);
                switch (e) {
                    case 'n': tok.text += '\n'; break;
                    case 't': tok.text += '\t'; break;
                    case 'r': tok.text += '\r'; break;
                    case '0': tok.text += '\0'; break;
                    case '\\': tok.text += '\\'; break;
                    case '"': tok.text += '"'; break;
                    case '\'': tok.text += '\''; break;
                    default:  // unknown escapes stay as written, so Windows paths survive
                        tok.text += '\\';
                        tok.text += e;
                }
                continue;
            }
            tok.text += c;
            advance();
        }
    }

    [[noreturn]] void invalidLiteral(SourcePos start, size_t len, const char* what) {
        // Report the whole run of literal-like characters, so the message shows what was written.
        size_t end = len;
        while (isIdentChar(peek(end)) || (peek(end) == '.' && isDigit(peek(end + 1)))) ++end;
        throwSyntaxError(start, std::string("invalid ") + what + " '" + std::string(src_.substr(i_, end)) + "'");
    }

    // Takes len bytes at the cursor as a temporal token once nothing literal-like follows, so
    // 2024.01.02x is refused instead of splitting into a date and a name. The text is checked for
    // ranges before the cursor moves.
    void finishTemporal(Token& tok, LiteralKind kind, size_t len) {
        SourcePos start = here();
        if (isIdentChar(peek(len)) || (peek(len) == '.' && isDigit(peek(len + 1))))
            invalidLiteral(start, len, "temporal literal");
        tok.kind = TokenKind::Literal;
        tok.literal = kind;
        tok.text = std::string(src_.substr(i_, len));
        if (!temporalFieldsValid(kind, tok.text))
            throwSyntaxError(start, std::string("invalid ") + literalKindName(kind) + " literal '" + tok.text + "'");
        advance(len);
    }

    // Fractional seconds: 3 digits make the millisecond types, 9 the nanosecond ones.
    LiteralKind fractionKind(size_t digits, LiteralKind milli, LiteralKind nano, SourcePos start, size_t len) {
        if (digits == 3) return milli;
        if (digits == 9) return nano;
        // invalidLiteral never returns, which is why no value is needed after it.
        invalidLiteral(start, len, "temporal literal (fractional seconds take 3 or 9 digits)");
    }

    void lexNumber(Token& tok) {
        SourcePos start = here();
        size_t d1 = digitsAt(0);

        // Clock forms: HH:MMm, HH:MM:SS, HH:MM:SS.fff, HH:MM:SS.fffffffff. Anything else is a number
        // followed by the pair operator (10:20).
        if (d1 == 2 && peek(2) == ':' && digitsAt(3) == 2) {
            if (peek(5) == ':' && digitsAt(6) == 2) {
                if (peek(8) == '.' && isDigit(peek(9))) {
                    size_t f = digitsAt(9);
                    return finishTemporal(tok, fractionKind(f, LiteralKind::Time, LiteralKind::NanoTime, start, 9 + f),
                                          9 + f);
                }
                return finishTemporal(tok, LiteralKind::Second, 8);
            }
            // The letter after the m is checked so that 10:20max is not taken for a minute
            // followed by a name.
            if (peek(5) == 'm' && !isIdentChar(peek(6))) return finishTemporal(tok, LiteralKind::Minute, 6);
        }

        // From here p is the length matched so far, counted from the cursor, which stays at the
        // start until the end of the routine.
        size_t p = d1;
        bool isDouble = false;
        // A digit must follow the dot for it to belong to the number, so in 1.abs the dot is left
        // as a token of its own.
        if (peek(p) == '.' && isDigit(peek(p + 1))) {
            size_t d2 = digitsAt(p + 1);
            p += 1 + d2;
            if (peek(p) == '.' && isDigit(peek(p + 1))) {  // a date, possibly with a clock part
                size_t d3 = digitsAt(p + 1);
                p += 1 + d3;
                // A second dotted group commits the text to being a date: 1.2.3 is an error rather
                // than a double with something after it. 2024.01.02 gives group lengths 4, 2 and
                // 2, with p at 10.
                if (d1 != 4 || d2 != 2 || d3 != 2) invalidLiteral(start, p, "temporal literal");
                LiteralKind kind = LiteralKind::Date;
                if (peek(p) == 'T' && isDigit(peek(p + 1))) {
                    if (digitsAt(p + 1) != 2) invalidLiteral(start, p, "temporal literal");
                    // Skips the T and two hour digits, so p goes from 10 to 13. With minutes and
                    // seconds it reaches 19, and with .123 it ends at 23.
                    p += 3;
                    kind = LiteralKind::DateHour;
                    // Minutes and seconds are accepted together or not at all. When one is absent
                    // the literal stays a date with an hour and the colon is left for the next
                    // token.
                    if (peek(p) == ':' && digitsAt(p + 1) == 2 && peek(p + 3) == ':' && digitsAt(p + 4) == 2) {
                        p += 6;
                        kind = LiteralKind::DateTime;
                        if (peek(p) == '.' && isDigit(peek(p + 1))) {
                            size_t f = digitsAt(p + 1);
                            p += 1 + f;
                            kind = fractionKind(f, LiteralKind::Timestamp, LiteralKind::NanoTimestamp, start, p);
                        }
                    }
                }
                return finishTemporal(tok, kind, p);
            }
            // 2024.05M has p at 7 on the M and takes 8 bytes. 1.5M has the same form with the
            // wrong digit counts, so it is refused as a temporal literal.
            if (peek(p) == 'M' && !isIdentChar(peek(p + 1))) {
                if (d1 != 4 || d2 != 2) invalidLiteral(start, p + 1, "temporal literal");
                return finishTemporal(tok, LiteralKind::Month, p + 1);
            }
            isDouble = true;
        }
        // The e counts as an exponent when digits follow it, with or without a sign. In 1e-5 p
        // moves past two characters and then one digit; in 1e it does not move, and the e is
        // refused below.
        if ((peek(p) == 'e' || peek(p) == 'E') &&
            (isDigit(peek(p + 1)) || ((peek(p + 1) == '+' || peek(p + 1) == '-') && isDigit(peek(p + 2))))) {
            p += (isDigit(peek(p + 1)) ? 1 : 2);
            p += digitsAt(p);
            isDouble = true;
        }
        // Cut before the suffix is looked at, so the token text of 5h is 5 and the type is carried
        // by the literal kind alone.
        std::string text(src_.substr(i_, p));
        char suffix = peek(p);
        bool hasSuffix = (suffix == 'c' || suffix == 'h' || suffix == 'l' || suffix == 'f') && !isIdentChar(peek(p + 1));
        // A letter that is not a lone suffix makes the literal invalid, so 5long or 12abc does not
        // become a number followed by a name.
        if (!hasSuffix && isIdentChar(suffix)) invalidLiteral(start, p, "number literal");
        size_t len = p + (hasSuffix ? 1 : 0);

        tok.kind = TokenKind::Literal;
        tok.text = text;
        if (isDouble || (hasSuffix && suffix == 'f')) {
            // A fraction or an exponent goes with the f suffix or none: 1.5f is a Float, while
            // 1.5h is an error. 5f comes this way too and is a Float without a fraction.
            if (hasSuffix && suffix != 'f') invalidLiteral(start, len, "number literal");
            double v = 0;
            auto res = std::from_chars(text.data(), text.data() + text.size(), v);
            bool isFloat = hasSuffix;
            double limit = isFloat ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
            // Written as a negated <= so that a value that compares false, such as NaN, would be
            // refused as well. 1e39f parses as a double but exceeds the float limit.
            if (res.ec != std::errc() || !(std::fabs(v) <= limit))
                throwSyntaxError(start, "number out of range '" + std::string(src_.substr(i_, len)) + "'");
            tok.literal = isFloat ? LiteralKind::Float : LiteralKind::Double;
        } else {
            uint64_t v = 0;
            auto res = std::from_chars(text.data(), text.data() + text.size(), v);
            // The minus sign is a separate token, so just the magnitude is compared: 127c and
            // 32767h pass, 128c and 32768h throw.
            uint64_t maxFor = hasSuffix && suffix == 'c'   ? 127
                              : hasSuffix && suffix == 'h' ? 32767
                                                           : static_cast<uint64_t>(INT64_MAX);
            if (res.ec != std::errc() || v > maxFor)
                throwSyntaxError(start, "number out of range '" + std::string(src_.substr(i_, len)) + "'");
            if (hasSuffix)
                tok.literal = suffix == 'c' ? LiteralKind::Char : suffix == 'h' ? LiteralKind::Short : LiteralKind::Long;
            else
                tok.literal = v <= static_cast<uint64_t>(INT32_MAX) ? LiteralKind::Int : LiteralKind::Long;
        }
        advance(len);
    }

    void lexOperator(Token& tok) {
        char c = peek(), n = peek(1);
        // The text is copied before the cursor moves, since it is cut from the cursor's position.
        auto set = [&](TokenKind k, size_t len) {
            tok.kind = k;
            tok.text = std::string(src_.substr(i_, len));
            advance(len);
        };
        // Where one operator is the start of another, the second character n is checked first, so
        // <= does not come out as < and =. A slash here cannot open a comment, as those were
        // skipped earlier.
        switch (c) {
            case '(': return set(TokenKind::LParen, 1);
            case ')': return set(TokenKind::RParen, 1);
            case '[': return set(TokenKind::LBracket, 1);
            case ']': return set(TokenKind::RBracket, 1);
            case '{': return set(TokenKind::LBrace, 1);
            case '}': return set(TokenKind::RBrace, 1);
            case ',': return set(TokenKind::Comma, 1);
            case ';': return set(TokenKind::Semicolon, 1);
            case '.': return set(TokenKind::Dot, 1);
            case ':': return set(TokenKind::Colon, 1);
            case '+': return set(TokenKind::Plus, 1);
            case '-': return set(TokenKind::Minus, 1);
            case '*': return n == '*' ? set(TokenKind::StarStar, 2) : set(TokenKind::Star, 1);
            case '/': return set(TokenKind::Slash, 1);
            case '\\': return set(TokenKind::Backslash, 1);
            case '%': return set(TokenKind::Percent, 1);
            case '^': return set(TokenKind::Caret, 1);
            case '<': return n == '=' ? set(TokenKind::LessEqual, 2) : set(TokenKind::Less, 1);
            case '>': return n == '=' ? set(TokenKind::GreaterEqual, 2) : set(TokenKind::Greater, 1);
            case '=': return n == '=' ? set(TokenKind::EqualEqual, 2) : set(TokenKind::Assign, 1);
            case '!': return n == '=' ? set(TokenKind::NotEqual, 2) : set(TokenKind::Bang, 1);
            case '&': return n == '&' ? set(TokenKind::AmpAmp, 2) : set(TokenKind::Amp, 1);
            case '|': return n == '|' ? set(TokenKind::PipePipe, 2) : set(TokenKind::Pipe, 1);
            default: break;
        }
        // Made unsigned so that a byte from 0x80 up gives indexes 0 to 15 after the shift and the
        // mask. A byte 0xC3 is shown as \xc3, which keeps half of a multi-byte character out of
        // the message.
        unsigned char u = static_cast<unsigned char>(c);
        std::string shown;
        if (u < 0x20 || u >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            shown = std::string("\\x") + hex[u >> 4] + hex[u & 15];
        } else {
            shown = std::string(1, c);
        }
        throwSyntaxError(here(), "unexpected character '" + shown + "'");
    }
};

}  // namespace

// The lexer and its view of the source end with this call; the returned tokens own their text.
std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

// Words a token for the parser's "but found" messages. A Symbol gets back the leading backtick
// that the lexer dropped.
std::string describeToken(const Token& token) {
    switch (token.kind) {
        case TokenKind::End: return "end of script";
        case TokenKind::Symbol: return "'`" + token.text + "'";
        case TokenKind::Literal:
            if (token.literal == LiteralKind::String) {
                const std::string head = Util::firstCharacters(token.text, 20);
                // The dots are added when the shortened text has fewer bytes than the full one, so
                // a short string is shown whole.
                const std::string shown = head.size() < token.text.size() ? head + "..." : token.text;
                return "string \"" + shown + "\"";
            }
            return "'" + token.text + "'";
        default: return "'" + token.text + "'";
    }
}

}  // namespace hcx::script
