// Literals of the work area: a value as SQL text for the table's database.
// Every text goes through the driver's escaping (SR_ESCAPESTRING), so no
// byte of a value can end its literal early.
//
// The value's text is worked out once (ValueText / ValueTextNull) and then
// written either as a literal of a statement (Quoted / QuotedNull) or as a
// field of the bulk load (sqldrv_bulk.cpp), so both carry the same value.
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqltimestamp.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

bool isBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The digits of a number as a column of `len` and `dec` stores it: STR()'s
// text without its blanks, rounded to the column's decimals.
std::string storedDigits(const rt::Number& n, int len, int dec) {
    return len > 0 ? sqltext::digits(n, dec < 0 ? 0 : dec) : sqltext::digits(n);
}

bool zeroDigits(std::string_view digits) { return digits.find_first_of("123456789") == std::string_view::npos; }

// Whether a value other than a number is empty (a number: ValueTextNull).
bool isEmptyValue(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Nil: return true;
        case rt::Type::Character:
        case rt::Type::Memo: return isBlank(v.str());
        case rt::Type::Date: return v.date().empty();
        case rt::Type::Timestamp: return v.timestamp().empty();
        case rt::Type::Logical: return !v.logical();
        case rt::Type::Array:
        case rt::Type::Hash: return v.size() == 0;
        default: return false;
    }
}

void set(SqlValueText& out, SqlValueText::Kind kind, std::string_view text = {}) {
    out.kind = kind;
    out.text.assign(text.data(), text.size());
}

std::string_view rtrimmed(std::string_view s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

// A character or memo text cut to `len`.  A fixed character column pads
// with blanks anyway, so on PostgreSQL its text goes without them; a memo
// (text column) stores exactly what was written, trailing blanks included.
void characterText(std::string_view text, bool memo, int len, bool pg, SqlValueText& out) {
    if (len > 0 && text.size() > static_cast<std::size_t>(len)) text = text.substr(0, static_cast<std::size_t>(len));
    set(out, SqlValueText::Kind::Escaped, pg && !memo ? rtrimmed(text) : text);
}

}  // namespace

void SR_WORKAREA::ValueText(const rt::Value& value, bool nullable, int len, int dec, int targetDb, bool blankDate,
                            SqlValueText& out) const {
    using Kind = SqlValueText::Kind;
    const int db = targetDb >= 0 ? targetDb : (oSql ? oSql->nSystemID : sysid::PostgreSQL);
    const bool pg = db == sysid::PostgreSQL;
    if (nTCCompat > 0) nullable = false;
    switch (value.type()) {
        case rt::Type::Character:
        case rt::Type::Memo: characterText(value.str(), value.isMemo(), len, pg, out); return;
        case rt::Type::Date:
            if (value.date().empty()) {
                if (blankDate) set(out, Kind::Plain, "        ");
                else set(out, Kind::Null);
                return;
            }
            set(out, Kind::Plain, sqltext::dtos(value.date()));
            return;
        case rt::Type::Timestamp:
            if (value.timestamp().empty()) set(out, Kind::Null);
            else set(out, Kind::Plain, sqltimestamp::text(value.timestamp(), false));
            return;
        case rt::Type::Numeric:
            // STR()'s text without its blanks: the digits alone.
            set(out, Kind::Bare, storedDigits(value.numInfo(), len, dec));
            return;
        case rt::Type::Logical:
            if (pg) set(out, Kind::Bare, value.logical() ? "true" : "false");
            else set(out, Kind::Bare, value.logical() ? "1" : "0");
            return;
        case rt::Type::Nil:
            if (nullable) set(out, Kind::Null);
            else set(out, Kind::Plain);
            return;
        default: set(out, Kind::Literal, SR_SQLQUOTEDSTRING(value, db)); return;
    }
}

void SR_WORKAREA::ValueTextNull(const rt::Value& value, bool nullable, int len, int dec, int targetDb, bool memo,
                                SqlValueText& out) const {
    using Kind = SqlValueText::Kind;
    const int db = targetDb >= 0 ? targetDb : (oSql ? oSql->nSystemID : sysid::PostgreSQL);
    if (value.isNumber()) {
        // A number is empty by the value the column stores, its digits
        // rounded to the column's decimals, not by the digits it was given:
        // 0.001, -0.004 and 1e-5 in a column of 2 decimals are stored 0.00,
        // as 0 and -0 are, and are empty like them (NULL where the column
        // takes one).
        std::string digits = storedDigits(value.numInfo(), len, dec);
        if (!zeroDigits(digits)) return set(out, Kind::Bare, digits);
        if (nullable && nTCCompat == 0) return set(out, Kind::Null);
        return set(out, Kind::Bare, "0");
    }
    const bool keepsEmpty = value.isLogical() || value.isArray() || value.isHash();
    if (!keepsEmpty && isEmptyValue(value)) {
        if (nullable && nTCCompat == 0) return set(out, Kind::Null);
        if (value.isDate() || value.isTimestamp() || value.isNil()) return set(out, Kind::Null);
        if (value.isString() || memo) {
            if (nTCCompat > 0) return ValueText(value, false, len, dec, db, false, out);
            if (db == sysid::PostgreSQL && SETPGSOLDBEHAVIOR()) return set(out, Kind::Plain);
            return set(out, Kind::Plain, " ");
        }
        return set(out, Kind::Bare, "0");
    }
    // A memo column's value is quoted as a memo whatever kind of text it
    // was given as.
    if (memo && value.isString() && !value.isMemo())
        return characterText(value.str(), true, len, db == sysid::PostgreSQL, out);
    if (value.isString() && len > 0) {
        // Cut to the column (and, for compatibility tables, padded to it);
        // the text is then an ordinary character value.
        std::string_view text = value.str();
        if (nTCCompat > 0 && text.size() < static_cast<std::size_t>(len)) {
            std::string padded(text);
            padded.resize(static_cast<std::size_t>(len), ' ');
            return characterText(padded, false, len, db == sysid::PostgreSQL, out);
        }
        return characterText(text, false, len, db == sysid::PostgreSQL, out);
    }
    ValueText(value, nullable, len, dec, db, false, out);
}

std::string SR_WORKAREA::LiteralOf(const SqlValueText& text, int targetDb) const {
    using Kind = SqlValueText::Kind;
    const int db = targetDb >= 0 ? targetDb : (oSql ? oSql->nSystemID : sysid::PostgreSQL);
    switch (text.kind) {
        case Kind::Null: return "NULL";
        case Kind::Bare:
        case Kind::Literal: return text.text;
        case Kind::Plain: return "'" + text.text + "'";
        case Kind::Escaped:
            if (db == sysid::PostgreSQL) return "E'" + SR_ESCAPESTRING(text.text, db) + "'";
            return "'" + SR_ESCAPESTRING(text.text, db) + "'";
    }
    return "NULL";
}

std::string SR_WORKAREA::Quoted(const rt::Value& value, bool nullable, int len, int dec, int targetDb,
                                bool blankDate) const {
    SqlValueText t;
    ValueText(value, nullable, len, dec, targetDb, blankDate, t);
    return LiteralOf(t, targetDb);
}

std::string SR_WORKAREA::QuotedNull(const rt::Value& value, bool nullable, int len, int dec, int targetDb, bool,
                                    bool memo) const {
    SqlValueText t;
    ValueTextNull(value, nullable, len, dec, targetDb, memo, t);
    return LiteralOf(t, targetDb);
}

}  // namespace rvz
