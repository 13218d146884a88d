#pragma once
// Splits expression text into tokens.  Internal to the expression compiler.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rt::expr {

enum class Tok {
    End,
    Ident,    // text = upper-cased name
    Literal,  // value = the literal (text, number, date, logical)
    Op,       // text = the operator ("+", ":=", ".AND.", "->", ...)
};

struct Token {
    Tok kind = Tok::End;
    std::string text;
    Value value;
    std::size_t pos = 0;  // offset in the source, for error texts
};

// Tokenises the whole text.  On a malformed token returns false and puts a
// short reason and the offset in `why` / `where`.
bool tokenize(std::string_view src, std::vector<Token>& out, std::string& why, std::size_t& where);

}  // namespace rt::expr
