#pragma once
// Text: the run-time's string functions.
//
// Text is single-byte (the database code page); positions are 1-based as
// the run-time counts them and every function is safe for any position or
// length (out-of-range arguments give "" or clip, never fail).  Case
// changes touch only the ASCII letters, so the code page's other bytes pass
// through untouched.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

// Padding to exactly `length` bytes (longer text is cut; length <= 0 -> "").
// PADL cuts from the left end; PADC centres, the odd blank going right.
std::string PADR(std::string_view text, std::int64_t length, char fill = ' ');
std::string PADL(std::string_view text, std::int64_t length, char fill = ' ');
std::string PADC(std::string_view text, std::int64_t length, char fill = ' ');
// What the PAD functions show for a value that is not text: numbers as
// trimmed STR, dates by DTOC, timestamps by TTOC, logicals "T"/"F",
// anything else "".
std::string padConv(const Value& value);

// SUBSTR(text, start, [count]): start 0 counts as 1; a negative start counts
// from the end (-1 = the last byte); count < 0 = to the end.
std::string SUBSTR(std::string_view text, std::int64_t start, std::int64_t count = -1);
std::string LEFT(std::string_view text, std::int64_t count);
std::string RIGHT(std::string_view text, std::int64_t count);

std::string UPPER(std::string_view text);
std::string LOWER(std::string_view text);

// RTRIM (= TRIM) removes trailing blanks only; LTRIM removes leading blanks,
// tabs, CRs and LFs; ALLTRIM does both.
std::string RTRIM(std::string_view text);
std::string TRIM(std::string_view text);
std::string LTRIM(std::string_view text);
std::string ALLTRIM(std::string_view text);
// Blanks only, on both sides: tabs and line ends stay, because in the texts
// read back from fixed-width fields and settings they are data.
std::string trimBlanks(std::string_view text);
// The text between double quotes, as messages show names and paths; nothing
// inside is escaped.
std::string doubleQuoted(std::string_view text);
// The text on one line, as a message row or a log line takes it: line
// breaks, tabs and runs of blanks become one blank, none at either end.
// (Servers and client libraries answer on several lines, indenting the
// hints after the first.)
std::string oneLine(std::string_view text);
// How much of a long text (a statement, a value) a log line or an error
// text quotes: the statement's head tells what it was, and no entry grows
// with the size of the values it carried.
inline constexpr std::size_t kExcerptBytes = 500;
// The text whole when it holds at most `head` bytes; else its first `head`
// bytes (never the first bytes of a UTF-8 character alone) and
// " ... (<n> bytes)", n being the whole text's size.
std::string excerpt(std::string_view text, std::size_t head = kExcerptBytes);

// AT/RAT: 1-based position of the first / last occurrence, 0 when absent or
// when the searched text is empty.
std::int64_t AT(std::string_view search, std::string_view text);
std::int64_t RAT(std::string_view search, std::string_view text);
// STRTRAN(text, search, [replace], [first occurrence to replace = 1],
// [how many, < 0 = all]).  An empty search text changes nothing.
std::string STRTRAN(std::string_view text, std::string_view search, std::string_view replace = {},
                    std::int64_t start = 1, std::int64_t count = -1);

std::string REPLICATE(std::string_view text, std::int64_t times);
std::string SPACE(std::int64_t count);

// LEN of text, array or hash; anything else raises the argument error.
std::int64_t LEN(const Value& value);
// EMPTY: nil; text of blanks, tabs, CRs and LFs only; zero; the empty date
// or timestamp; false; an empty array or hash.  Code blocks are never empty.
bool EMPTY(const Value& value);
// CHR(n): the byte n modulo 256.  ASC: the first byte, 0 for "".
std::string CHR(std::int64_t code);
int ASC(std::string_view text);
// The one-letter type: U C N D T L M A H B.
char VALTYPE(const Value& value);

// DESCEND: the key inversion used by descending index keys.  Text: each
// byte b becomes (256 - b) mod 256, so byte order reverses (a shorter text
// that is a prefix of a longer one still sorts first); numbers are negated;
// dates become the number 5231808 - Julian day; logicals are inverted;
// anything else comes back as it is.  DESCEND(DESCEND(x)) gives x back for
// text and numbers.
Value DESCEND(const Value& value);
std::string descendText(std::string_view text);

}  // namespace rt
