/*
 * Turns runtime values into SQL text for each database system the driver knows, choosing the form
 * by system id: quoted names, escaped string bodies, and literals for dates, logicals, timestamps,
 * numbers, arrays and hashes, plus the way back from text to values. SR_SQLQUOTEDSTRING and
 * SR_SUBQUOTED both build literals. The first turns empty values into NULL unless notNull, escapes
 * text through SR_ESCAPESTRING and, for PostgreSQL, wraps it as E'...'. The second picks its form
 * by type letter and gives PostgreSQL a plain literal. SR_CDBVALUE takes the id from the current
 * connection when given a negative one, and the checked* wrappers raise an argument error for
 * wrongly typed values before handing on.
 */
#include "sqldriver/sqlquote.h"

#include "runtime/error.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqlserial.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqltimestamp.h"

namespace rvz {

using namespace sqltext;

namespace {

// MySQL and MariaDB share one dialect; SR_SUBQUOTED uses this to send their dates as bare quoted
// YYYYMMDD text.
bool isMy(int id) { return id == sysid::MySQL || id == sysid::MariaDB; }

// Wraps a name in a quote character, doubling that character inside, so a
// name can never close its own quotes.
std::string quoted(std::string_view name, char open, char close) {
    std::string r(1, open);
    for (char c : name) {
        r += c;
        // Only the closing character is doubled, so with brackets a]b becomes [a]]b] while an
        // opening [ inside stays single.
        if (c == close) r += close;
    }
    r += close;
    return r;
}

// Doubles each single quote, so O'Hara becomes O''Hara; NUL bytes are left out with dropNul and
// kept otherwise.
std::string doubleSingleQuotes(std::string_view s, bool dropNul) {
    std::string r;
    r.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '\0' && dropNul) continue;
        r += c;
        if (c == '\'') r += '\'';
    }
    return r;
}

// Backslash escapes for MySQL string bodies: NUL, newline, CR, Ctrl-Z, both quote characters and
// the backslash each become two characters (it's gives it\'s), and every other byte passes
// unchanged; the caller adds the enclosing quotes.
std::string escapeMySql(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 8);
    for (char c : s) {
        switch (c) {
            case '\0': r += "\\0"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\x1a': r += "\\Z"; break;
            case '"': r += "\\\""; break;
            case '\'': r += "\\'"; break;
            case '\\': r += "\\\\"; break;
            default: r += c;
        }
    }
    return r;
}

std::string timestampText(rt::Timestamp t) { return sqltimestamp::text(t, false, false); }

// dtos gives the eight digits YYYYMMDD, which each case rearranges; SQLBase, Informix and Ingres
// get the SR_DTO* text with no quotes added, and Firebird gets 'YYYY/MM/DD'.
std::string dateLiteral(rt::Date d, int id) {
    std::string s = dtos(d);
    switch (id) {
        case sysid::PostgreSQL: return "'" + s + "'";
        case sysid::MySQL:
        case sysid::MariaDB: return "str_to_date( '" + s + "', '%Y%m%d' )";
        case sysid::Oracle: return "TO_DATE('" + s + "','YYYYMMDD')";
        case sysid::IBMDB2:
        case sysid::Adabas: return "'" + isoDate(d) + "'";
        case sysid::SQLBase: return SR_DTOSDOT(d);
        case sysid::Informix: return SR_DTOUS(d);
        case sysid::Ingres: return SR_DTODOT(d);
        case sysid::Firebird: return "'" + s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2) + "'";
        case sysid::Cache: {
            constexpr std::int32_t kFirst = 2396759;  // 1850-01-01: the oldest date the product takes
            // A date older than the limit is sent as the limit itself rather than refused.
            rt::Date c = d.julian < kFirst ? rt::Date{kFirst} : d;
            return "{d '" + isoDate(c) + "'}";
        }
        default: return "'" + s + "'";
    }
}

// PostgreSQL takes true/false, Informix the quoted 't'/'f', and every other system 1/0.
std::string logicalLiteral(bool b, int id) {
    if (id == sysid::PostgreSQL) return b ? "true" : "false";
    if (id == sysid::Informix) return b ? "'t'" : "'f'";
    return b ? "1" : "0";
}

std::string timestampLiteral(rt::Timestamp t, int id) {
    // An empty timestamp is NULL for every system; Oracle alone gets the TIMESTAMP keyword before
    // the quoted text.
    if (t.empty()) return "NULL";
    if (id == sysid::Oracle) return " TIMESTAMP '" + timestampText(t) + "'";
    return "'" + timestampText(t) + "'";
}

// Decides which values SR_SQLQUOTEDSTRING treats as empty: NIL, text of only blanks, tabs, CR and
// LF, zero, empty dates and timestamps, false, and arrays or hashes with no elements; a block
// never counts as empty.
bool isEmptyValue(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Nil: return true;
        case rt::Type::Character:
        case rt::Type::Memo: return v.str().find_first_not_of(" \t\r\n") == std::string::npos;
        case rt::Type::Numeric: return v.num() == 0;
        case rt::Type::Date: return v.date().empty();
        case rt::Type::Timestamp: return v.timestamp().empty();
        case rt::Type::Logical: return !v.logical();
        case rt::Type::Array:
        case rt::Type::Hash: return v.size() == 0;
        case rt::Type::Block: return false;
    }
    // Reached only for a type the switch does not list, which then counts as empty.
    return true;
}

}  // namespace

// Folds case where the system does: for PostgreSQL, Customer becomes "customer", and for Oracle it
// becomes "CUSTOMER". SQL Server keeps the name as written in brackets, and Informix gets the
// lowered name with no quotes.
std::string SR_DBQUALIFY(std::string_view name, int id) {
    switch (id) {
        case sysid::PostgreSQL:
        case sysid::Ingres: return quoted(lower(name), '"', '"');
        case sysid::MySQL:
        case sysid::MariaDB:
        case sysid::Oterro: return quoted(lower(name), '`', '`');
        case sysid::Oracle:
        case sysid::Adabas:
        case sysid::IBMDB2:
        case sysid::Firebird: return quoted(upper(name), '"', '"');
        case sysid::MSSQL7: return quoted(name, '[', ']');
        case sysid::Informix: return lower(name);
        default: return quoted(name, '"', '"');
    }
}

// Like SR_DBQUALIFY, but PostgreSQL, Ingres and the MySQL family keep the name's case as written;
// other systems still fold.
std::string quotedAsNamed(std::string_view name, int id) {
    switch (id) {
        case sysid::PostgreSQL:
        case sysid::Ingres: return quoted(name, '"', '"');
        case sysid::MySQL:
        case sysid::MariaDB:
        case sysid::Oterro: return quoted(name, '`', '`');
        default: return SR_DBQUALIFY(name, id);
    }
}

std::string checkedDbQualify(const rt::Value& name, int id) {
    if (!name.isString()) {
        rt::raiseArgError(1102, "SR_DBQUALIFY", {name, id});
        // Reached only if raiseArgError returns.
        return "";
    }
    return SR_DBQUALIFY(std::string_view(name.str()), id);
}

// Escapes only the body of a literal, without its quotes, and empty text gives empty text for
// every system. The branches differ in NUL handling: PostgreSQL, Oracle and Cache drop it, DB2 and
// Firebird turn it into a blank, and the default keeps it.
std::string SR_ESCAPESTRING(std::string_view text, int id) {
    if (text.empty()) return "";
    switch (id) {
        case sysid::MySQL:
        case sysid::MariaDB: return escapeMySql(text);
        case sysid::PostgreSQL: {
            // For the E'...' form: quotes and backslashes doubled, NUL dropped.
            std::string r;
            r.reserve(text.size() + 8);
            for (char c : text) {
                if (c == '\0') continue;
                r += c;
                // Doubling the backslash as well suits the E'' form, where a\b'c must become
                // a\\b''c.
                if (c == '\'' || c == '\\') r += c;
            }
            return r;
        }
        case sysid::Oracle:
        case sysid::Cache: return doubleSingleQuotes(text, true);
        case sysid::IBMDB2:
        case sysid::Firebird: {
            std::string r = doubleSingleQuotes(text, false);
            for (char& c : r)
                if (c == '\0') c = ' ';
            return r;
        }
        default: return doubleSingleQuotes(text, false);
    }
}

std::string checkedEscapeString(const rt::Value& text, const rt::Value& id) {
    if (!text.isString() || !id.isNumber()) {
        rt::raiseArgError(3012, "SR_ESCAPESTRING", {text, id});
        return "";
    }
    // The id must be a number; its integer part selects the system.
    return SR_ESCAPESTRING(std::string_view(text.str()), static_cast<int>(id.toInt()));
}

// Two upper-case digits per byte, high half first, so byte 255 gives FF and empty input gives
// empty text.
std::string SR_STRTOHEX(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

std::string checkedStrToHex(const rt::Value& bytes) {
    if (!bytes.isString()) {
        rt::raiseArgError(3012, "SR_STRTOHEX", {bytes});
        return "";
    }
    return SR_STRTOHEX(std::string_view(bytes.str()));
}

// Accepts either case, counts any other character as 0 and drops an odd last digit, so 41F gives
// the single byte 0x41.
std::string SR_HEXTOSTR(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    std::string r;
    r.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        r += static_cast<char>((nibble(hex[i]) << 4) | nibble(hex[i + 1]));
    return r;
}

// With notNull, blank text becomes ' ' and other empty values fall through to their type: zero
// stays 0, false stays false, but an empty date or timestamp still yields NULL and an empty array
// yields empty text.
std::string SR_SQLQUOTEDSTRING(const rt::Value& v, int id, bool notNull) {
    if (isEmptyValue(v)) {
        if (!notNull) return "NULL";
        if (v.isString()) return "' '";
    }
    switch (v.type()) {
        case rt::Type::Character:
        case rt::Type::Memo: {
            // Trailing blanks are trimmed before escaping, so fixed-width fields are stored
            // without their padding.
            std::string esc = SR_ESCAPESTRING(rtrim(v.str()), id);
            return (id == sysid::PostgreSQL ? "E'" : "'") + esc + "'";
        }
        case rt::Type::Date: return v.date().empty() ? "NULL" : dateLiteral(v.date(), id);
        case rt::Type::Numeric: return numberLiteral(v.numInfo());
        case rt::Type::Logical: return logicalLiteral(v.logical(), id);
        // A timestamp keeps its value rather than turning into NULL.
        case rt::Type::Timestamp: return timestampLiteral(v.timestamp(), id);
        // Elements are joined with commas and no parentheses, each quoted by the same rules, for
        // use inside an IN (...) list the caller writes.
        case rt::Type::Array: {
            std::string r;
            for (const rt::Value& e : *v.arr()) {
                if (!r.empty()) r += ", ";
                r += SR_SQLQUOTEDSTRING(e, id, notNull);
            }
            return r;
        }
        // A hash goes as its SR_SERIALIZE1 text, quoted like any string.
        case rt::Type::Hash: return SR_SQLQUOTEDSTRING(rt::Value(SR_SERIALIZE1(v)), id, notNull);
        default: return "NULL";
    }
}

// Builds a literal for the value as a column of type letter type. Non-string values for C or M are
// first made text by SR_VAL2CHAR, and any unlisted letter sends the serialized value as character
// data.
std::string SR_SUBQUOTED(char type, const rt::Value& v, int id) {
    switch (type) {
        case 'C':
        case 'M': {
            std::string text = v.isString() ? v.str() : SR_VAL2CHAR(v);
            switch (id) {
                case sysid::PostgreSQL:
                    // A plain literal: with standard-conforming strings a
                    // backslash is an ordinary character and must stay single.
                    return "'" + rtrim(doubleSingleQuotes(text, true)) + "'";
                case sysid::MSSQL7: return "'" + rtrim(doubleSingleQuotes(text, false)) + "'";
                case sysid::Oracle: {
                    std::string r;
                    for (char c : rtrim(text)) {
                        if (c == '\0') continue;
                        // Oracle gets each quote by concatenation, so it's becomes
                        // 'it'||CHR(39)||'s', with NUL bytes dropped.
                        if (c == '\'') r += "'||CHR(39)||'";
                        else r += c;
                    }
                    return "'" + r + "'";
                }
                case sysid::MySQL:
                case sysid::MariaDB: return "'" + escapeMySql(rtrim(text)) + "'";
                default: return "'" + rtrim(doubleSingleQuotes(text, false)) + "'";
            }
        }
        case 'D': {
            // A non-date value or an empty date is NULL, whatever the system.
            if (!v.isDate() || v.date().empty()) return "NULL";
            if (isMy(id)) return "'" + dtos(v.date()) + "'";
            return dateLiteral(v.date(), id);
        }
        case 'N': return numberLiteral(v.numInfo());
        case 'L': return logicalLiteral(v.logical(), id);
        case 'T': return timestampLiteral(v.timestamp(), id);
        default: return SR_SUBQUOTED('C', rt::Value(SR_SERIALIZE1(v)), id);
    }
}

std::string SR_CDBVALUE(const rt::Value& v, int id) {
    // A negative id means the current connection's system; with no connection, Unknown selects the
    // default forms.
    if (id < 0) {
        SR_CONNECTION* c = SR_GETCNN();
        id = c ? c->nSystemID : sysid::Unknown;
    }
    return SR_SUBQUOTED(v.typeLetter(), v, id);
}

// Numbers take len and dec only when both are non-negative; timestamps, arrays and the other types
// give empty text.
std::string SR_VAL2CHAR(const rt::Value& v, int len, int dec) {
    switch (v.type()) {
        case rt::Type::Character:
        case rt::Type::Memo: return v.str();
        case rt::Type::Numeric: return len >= 0 && dec >= 0 ? str(v.numInfo(), len, dec) : str(v.numInfo());
        case rt::Type::Date: return dtoc(v.date());
        case rt::Type::Logical: return v.logical() ? ".T." : ".F.";
        default: return "";
    }
}

// Gives trimmed text for display, with placeholder words for arrays, hashes, blocks and NIL.
std::string SR_VAL2CHARQ(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Character:
        case rt::Type::Memo: return trim(v.str());
        case rt::Type::Numeric: return trim(str(v.numInfo()));
        case rt::Type::Date: return dtoc(v.date());
        case rt::Type::Timestamp: return ttoc(v.timestamp());
        case rt::Type::Logical: return v.logical() ? ".T." : ".F.";
        case rt::Type::Array: return "{Array}";
        case rt::Type::Hash: return "{Object}";
        case rt::Type::Block: return "{||Block}";
        case rt::Type::Nil: return "NIL";
    }
    return "NIL";
}

rt::Value SR_UCHARTOVAL(std::string_view text, char type, int len) {
    switch (type) {
        case 'C': {
            std::string s(text);
            // A positive len pads the text with blanks or cuts it to exactly len characters.
            if (len > 0) s.resize(static_cast<std::size_t>(len), ' ');
            return rt::Value(s);
        }
        case 'M': return rt::Value::memo(std::string(text));
        case 'D': return rt::Value(ctod(text));
        case 'N': return val(text);
        // A substring test, so 1, .T., Y, y or t give true, while N or empty text give false.
        case 'L': return rt::Value(!text.empty() && contains("1.T.SYsy.t.", text));
        default: return rt::Value("");
    }
}

rt::Value SR_BLANKVAR(char type, int len, int dec) {
    switch (type) {
        // A negative len counts as zero.
        case 'C': return rt::Value(std::string(static_cast<std::size_t>(len > 0 ? len : 0), ' '));
        case 'M': return rt::Value::memo(std::string(static_cast<std::size_t>(len > 0 ? len : 0), ' '));
        case 'L': return rt::Value(false);
        case 'D': return rt::Value(rt::Date{});
        // A positive dec makes a decimal zero, otherwise an integer zero; both carry width len.
        case 'N': return dec > 0 ? rt::Value::number(0.0, len, dec) : rt::Value::integer(0, len);
        case 'T': return rt::Value(rt::Timestamp{});
        default: return rt::Value("");
    }
}

// A negative dec counts as 0.
rt::Value SR_TEXTTONUM(std::string_view text, int len, int dec) { return val(text, len, dec > 0 ? dec : 0); }

// Rearranges dtos's YYYYMMDD into YYYY.MM.DD, with no quotes.
std::string SR_DTOSDOT(rt::Date d) {
    std::string s = dtos(d);
    return s.substr(0, 4) + "." + s.substr(4, 2) + "." + s.substr(6, 2);
}

// Gives MM/DD/YYYY, as dateLiteral sends to Informix.
std::string SR_DTOUS(rt::Date d) {
    std::string s = dtos(d);
    return s.substr(4, 2) + "/" + s.substr(6, 2) + "/" + s.substr(0, 4);
}

// Gives DD.MM.YYYY, as dateLiteral sends to Ingres.
std::string SR_DTODOT(rt::Date d) {
    std::string s = dtos(d);
    return s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
}

}  // namespace rvz
