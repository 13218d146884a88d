#pragma once
// Scanner of the SQL parser (internal to sqlparser*.cpp and its tests).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rvz::sqlscan {

enum class Tok {
    End,      // end of input
    Int,      // integer literal (value in `integer`)
    Real,     // real literal (value in `real`, decimals written in `decimals`)
    String,   // quoted text, escapes resolved (value in `text`)
    Keyword,  // upper-cased keyword in `text`
    Func,     // upper-cased function name in `text`; its "(" was consumed
    Ident,    // identifier as written in `text`
    Punct,    // operator or punctuation in `text` ("=", "<>", "||", "(", ...)
    Param,    // "?" marker; its number (from 0) in `integer`
    BindVar,  // ":name", the name in `text`
    Error,    // scan failure: `errorCode` and the token's start
};

struct Token {
    Tok kind = Tok::End;
    std::size_t start = 0;  // offset in the statement
    std::string text;
    std::int64_t integer = 0;
    double real = 0.0;
    int decimals = 0;
    int errorCode = 0;
};

class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}
    Token next();
    std::size_t position() const { return pos_; }

private:
    Token number(std::size_t start);
    Token quoted(std::size_t start);
    Token word(std::size_t start);
    std::string_view s_;
    std::size_t pos_ = 0;
    int params_ = 0;
};

}  // namespace rvz::sqlscan
