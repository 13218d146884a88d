// Literals of the work area: a value as SQL text for the table's database.
// Every text goes through the driver's escaping (SR_ESCAPESTRING), so no
// byte of a value can end its literal early.
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"

namespace rvz {

namespace {

bool isEmptyValue(const rt::Value& v) {
    switch (v.type()) {
        case rt::Type::Nil: return true;
        case rt::Type::Character:
        case rt::Type::Memo: return v.str().find_first_not_of(" \t\r\n") == std::string::npos;
        case rt::Type::Numeric: return v.num() == 0.0;
        case rt::Type::Date: return v.date().empty();
        case rt::Type::Timestamp: return v.timestamp().empty();
        case rt::Type::Logical: return !v.logical();
        case rt::Type::Array:
        case rt::Type::Hash: return v.size() == 0;
        default: return false;
    }
}

std::string timestampText(rt::Timestamp t) {
    std::string ms = std::to_string(1000 + t.millis % 1000).substr(1);
    return sqltext::isoDate(rt::Date{t.julian}) + " " + sqltext::timeOfDay(t.millis) + "." + ms;
}

}  // namespace

std::string SR_WORKAREA::Quoted(const rt::Value& value, bool nullable, int len, int dec, int targetDb,
                                bool blankDate) const {
    const int db = targetDb >= 0 ? targetDb : (oSql ? oSql->nSystemID : sysid::PostgreSQL);
    const bool pg = db == sysid::PostgreSQL;
    if (nTCCompat > 0) nullable = false;
    switch (value.type()) {
        case rt::Type::Character:
        case rt::Type::Memo: {
            std::string text = value.str();
            if (len > 0 && static_cast<int>(text.size()) > len) text.resize(static_cast<std::size_t>(len));
            // A fixed character column pads with blanks anyway, so its
            // literal goes without them; a memo (text column) stores exactly
            // what was written, trailing blanks included.
            if (pg) return "E'" + SR_ESCAPESTRING(value.isMemo() ? text : sqltext::rtrim(text), db) + "'";
            return "'" + SR_ESCAPESTRING(text, db) + "'";
        }
        case rt::Type::Date:
            if (value.date().empty()) return blankDate ? std::string("'        '") : std::string("NULL");
            return "'" + sqltext::dtos(value.date()) + "'";
        case rt::Type::Timestamp:
            if (value.timestamp().empty()) return "NULL";
            return "'" + timestampText(value.timestamp()) + "'";
        case rt::Type::Numeric:
            if (len > 0) return sqltext::ltrim(sqltext::str(value.numInfo(), len, dec < 0 ? 0 : dec));
            return sqltext::ltrim(sqltext::str(value.numInfo()));
        case rt::Type::Logical:
            if (pg) return value.logical() ? "true" : "false";
            return value.logical() ? "1" : "0";
        case rt::Type::Nil: return nullable ? "NULL" : "''";
        default: return SR_SQLQUOTEDSTRING(value, db);
    }
}

std::string SR_WORKAREA::QuotedNull(const rt::Value& value, bool nullable, int len, int dec, int targetDb,
                                    bool, bool memo) const {
    const int db = targetDb >= 0 ? targetDb : (oSql ? oSql->nSystemID : sysid::PostgreSQL);
    const bool keepsEmpty = value.isLogical() || value.isArray() || value.isHash();
    if (!keepsEmpty && isEmptyValue(value)) {
        if (nullable && nTCCompat == 0) return "NULL";
        if (value.isDate() || value.isTimestamp() || value.isNil()) return "NULL";
        if (value.isString() || memo) {
            if (nTCCompat > 0) return Quoted(value, false, len, dec, db);
            if (db == sysid::PostgreSQL) return SETPGSOLDBEHAVIOR() ? "''" : "' '";
            return "' '";
        }
        return "0";
    }
    // A memo column's value is quoted as a memo whatever kind of text it
    // was given as.
    if (memo && value.isString() && !value.isMemo()) return Quoted(rt::Value::memo(value.str()), nullable, len, dec, db);
    if (value.isString() && len > 0) {
        std::string text = value.str();
        if (nTCCompat > 0) text.resize(std::max<std::size_t>(text.size(), static_cast<std::size_t>(len)), ' ');
        if (static_cast<int>(text.size()) > len) text.resize(static_cast<std::size_t>(len));
        return Quoted(rt::Value(text), nullable, len, dec, db);
    }
    return Quoted(value, nullable, len, dec, db);
}

}  // namespace rvz
