#pragma once
// Quoting and escaping of identifiers and values for SQL statements, and
// the text conversions of values the drivers and logs use.
//
// Every literal built here is safe for any byte of the text on its server:
//   PostgreSQL: plain '...' literals double single quotes only (backslash
//     is an ordinary character with standard-conforming strings); the E'...'
//     form doubles backslashes too.  NUL bytes cannot be stored and are
//     dropped.
//   MySQL / MariaDB: quotes, backslashes, NUL, CR, LF and chr(26) are
//     escaped with a backslash, so no byte can end the literal early.
// Identifiers double their own quote character.
#include <concepts>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Quoted identifier for the database product.
std::string SR_DBQUALIFY(std::string_view name, int nSystemID);
// The same with the name's case kept, for a name as the server lists it
// (a table the driver did not make may have capitals, and MariaDB's table
// names are case-sensitive on Linux).
std::string quotedAsNamed(std::string_view name, int nSystemID);
// Argument-checked forms for run-time values (only an rt::Value binds to
// them, so text arguments never become ambiguous): a wrong kind raises the
// argument error named in each and answers "".
std::string checkedDbQualify(const rt::Value& name, int nSystemID);
std::string checkedEscapeString(const rt::Value& text, const rt::Value& nSystemID);
std::string checkedStrToHex(const rt::Value& bytes);
// A non-string name raises argument error 1102.
template <std::same_as<rt::Value> V>
std::string SR_DBQUALIFY(const V& name, int nSystemID) {
    return checkedDbQualify(name, nSystemID);
}

// Escaped text without surrounding quotes, for use inside the literal form
// the product takes (E'...' on PostgreSQL).
std::string SR_ESCAPESTRING(std::string_view text, int nSystemID);
// A non-string text or non-numeric id raises argument error 3012.
template <std::same_as<rt::Value> V>
std::string SR_ESCAPESTRING(const V& text, const V& nSystemID) {
    return checkedEscapeString(text, nSystemID);
}

std::string SR_STRTOHEX(std::string_view bytes);
template <std::same_as<rt::Value> V>
std::string SR_STRTOHEX(const V& bytes) {
    return checkedStrToHex(bytes);
}
std::string SR_HEXTOSTR(std::string_view hex);

// SQL literal of a value, by its kind.
std::string SR_SQLQUOTEDSTRING(const rt::Value& value, int nSystemID, bool notNull = false);
// SQL literal by an explicit type letter (control tables and logs).
std::string SR_SUBQUOTED(char type, const rt::Value& value, int nSystemID);
// SR_SUBQUOTED(VALTYPE(x), x, id); nSystemID < 0 = the active connection's.
std::string SR_CDBVALUE(const rt::Value& value, int nSystemID = -1);

// Text of a value (STR with length and decimals when both are given).
std::string SR_VAL2CHAR(const rt::Value& value, int len = -1, int dec = -1);
// Display text for logs.
std::string SR_VAL2CHARQ(const rt::Value& value);
// Value of a text by type letter ("C" padded to len when len > 0).
rt::Value SR_UCHARTOVAL(std::string_view text, char type, int len = -1);
// The empty value of a field type.
rt::Value SR_BLANKVAR(char type, int len, int dec);
// Text read as a number of the column's length and decimals.
rt::Value SR_TEXTTONUM(std::string_view text, int len, int dec);

// Dates in the forms the dialects want.
std::string SR_DTOSDOT(rt::Date d);  // yyyy.mm.dd
std::string SR_DTOUS(rt::Date d);    // mm/dd/yyyy
std::string SR_DTODOT(rt::Date d);   // dd.mm.yyyy

}  // namespace rvz
