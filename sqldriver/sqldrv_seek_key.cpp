// Key parts of the current order and the SQL comparisons built from them
// (seek and scopes).  See sqldrv_seek_key.h for the rules on empty values.
#include "sqldriver/sqldrv_seek_key.h"

#include <cmath>

#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// Characters a column takes in a DBF key.
int keyWidth(const SR_COLUMN& c) {
    // These are the characters each column takes in the key text splitOrderKey cuts up: a date 8
    // (yyyymmdd), a logical 1, a timestamp 14, any other its length, and at least 1, so every part
    // consumes a character.
    switch (c.type) {
        case 'D': return 8;
        case 'L': return 1;
        case 'T': return 14;
        default: return c.len > 0 ? c.len : 1;
    }
}

// Empty text and text of blanks alone both count as an empty key part.
bool blankText(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string columnRef(const SR_WORKAREA& wa, const SR_KEYPART& p) {
    // p.column numbers the columns from 1, so it is one past its index in aFields.
    return "A." + SR_DBQUALIFY(wa.aFields[static_cast<std::size_t>(p.column - 1)].name, wa.oSql->nSystemID);
}

std::string dateLiteral(rt::Date d) { return "'" + sqltext::dtos(d) + "'"; }

// The first day after the dates a partial date covers ("2023" -> 20240101,
// "202305" -> 20230601); nullopt when the part is not a year or a month.
std::optional<rt::Date> partialDateEnd(const SR_KEYPART& p) {
    // ConvType filled the missing digits from 19600101, so "2023" became 20230101 and "202305"
    // became 20230501. Only partialDate 4 or 6 gives an end; a count such as 5 or 7 gives nullopt.
    int y = 0, m = 0, d = 0;
    sqltext::civil(p.value.date().julian, y, m, d);
    if (p.partialDate == 4) return rt::Date{sqltext::julian(y + 1, 1, 1)};
    if (p.partialDate == 6) return rt::Date{m == 12 ? sqltext::julian(y + 1, 1, 1) : sqltext::julian(y, m + 1, 1)};
    return std::nullopt;
}

// NULL counts as the empty value, which sorts first.  `emptyQualifies`
// says whether the empty value itself passes the comparison.
std::string withNull(const std::string& col, const std::string& cond, bool emptyQualifies) {
    // A number key of 0 compared with Equal becomes (col IS NULL OR col = 0), since a NULL row
    // counts as 0.
    return emptyQualifies ? "(" + col + " IS NULL OR " + cond + ")" : cond;
}

std::string numberCondition(const std::string& col, const SR_KEYPART& p, KeyOp op, const std::string& lit) {
    const double v = p.value.num();
    switch (op) {
        case KeyOp::Equal: return withNull(col, col + " = " + lit, v == 0);
        // NULL stands for 0 here, so it joins the range whenever 0 passes: a key of -5 with
        // AtOrAfter also keeps NULL rows, because 0 >= -5.
        case KeyOp::AtOrAfter: return withNull(col, col + " >= " + lit, 0 >= v);
        case KeyOp::After: return withNull(col, col + " > " + lit, 0 > v);
        case KeyOp::AtOrBefore:
        case KeyOp::PrefixAtOrBefore: return withNull(col, col + " <= " + lit, 0 <= v);
        case KeyOp::Before: return withNull(col, col + " < " + lit, 0 < v);
    }
    return {};
}

std::string textCondition(const SR_WORKAREA& wa, const std::string& col, const SR_KEYPART& p, KeyOp op) {
    // Blank text may be stored as NULL, a single blank or an empty string, so all three are
    // tested.
    const std::string blankTest = "(" + col + " IS NULL OR " + col + " = ' ' OR " + col + " = '')";
    // A blank key is the smallest text. AtOrAfter therefore takes every row and needs no
    // condition, Before takes none ("1 = 0"), and a partial blank prefix matches every text.
    if (p.empty) {
        switch (op) {
            case KeyOp::Equal: return p.partial ? std::string() : blankTest;
            case KeyOp::AtOrAfter: return {};
            case KeyOp::After: return "(" + col + " IS NOT NULL AND " + col + " > ' ')";
            case KeyOp::AtOrBefore: return blankTest;
            case KeyOp::PrefixAtOrBefore: return p.partial ? std::string() : blankTest;
            case KeyOp::Before: return "1 = 0";
        }
    }
    // A partial key compares by prefix instead: key "AB" on a column 10 wide gives col LIKE 'AB%'
    // rather than an equality.
    const std::string lit = wa.Quoted(rt::Value(p.text), false);
    switch (op) {
        case KeyOp::Equal: return p.partial ? col + " LIKE " + likePrefixLiteral(wa, p.text) : col + " = " + lit;
        case KeyOp::AtOrAfter: return col + " >= " + lit;
        case KeyOp::After: return col + " > " + lit;
        // NULL rows count as empty text, which sorts first, so they belong to every at-or-before
        // and before range.
        case KeyOp::AtOrBefore: return "(" + col + " IS NULL OR " + col + " <= " + lit + ")";
        case KeyOp::Before: return "(" + col + " IS NULL OR " + col + " < " + lit + ")";
        case KeyOp::PrefixAtOrBefore:
            // The prefix bound also keeps values that start with the key: "ABZ" sorts after "AB",
            // yet it passes a bottom of "AB".
            return "(" + col + " IS NULL OR " + col + " <= " + lit + " OR " + col + " LIKE " +
                   likePrefixLiteral(wa, p.text) + ")";
    }
    return {};
}

std::string dateCondition(const std::string& col, const SR_KEYPART& p, KeyOp op) {
    // An empty date is stored as NULL: Equal and the at-or-before ops test IS NULL, After takes
    // any non-NULL date, and Before takes none.
    if (p.empty) {
        switch (op) {
            case KeyOp::Equal:
            case KeyOp::AtOrBefore:
            case KeyOp::PrefixAtOrBefore: return col + " IS NULL";
            case KeyOp::AtOrAfter: return {};
            case KeyOp::After: return col + " IS NOT NULL";
            case KeyOp::Before: return "1 = 0";
        }
    }
    const rt::Date d = p.value.date();
    const std::string lit = dateLiteral(d);
    const std::optional<rt::Date> end = p.partialDate > 0 ? partialDateEnd(p) : std::nullopt;
    switch (op) {
        case KeyOp::Equal:
            // A partial year or month is a half-open range: "202305" gives col >= '20230501' AND
            // col < '20230601'. Any other partial length is open at the top.
            if (p.partialDate > 0)
                return end ? "(" + col + " >= " + lit + " AND " + col + " < " + dateLiteral(*end) + ")"
                           : col + " >= " + lit;
            return col + " = " + lit;
        case KeyOp::AtOrAfter: return col + " >= " + lit;
        // After a partial key means after the whole period it covers, so the range starts at its
        // end date.
        case KeyOp::After: return end ? col + " >= " + dateLiteral(*end) : col + " > " + lit;
        case KeyOp::AtOrBefore:
        case KeyOp::PrefixAtOrBefore:
            return end ? "(" + col + " IS NULL OR " + col + " < " + dateLiteral(*end) + ")"
                       : "(" + col + " IS NULL OR " + col + " <= " + lit + ")";
        case KeyOp::Before: return "(" + col + " IS NULL OR " + col + " < " + lit + ")";
    }
    return {};
}

std::string logicalCondition(const SR_WORKAREA& wa, const std::string& col, const SR_KEYPART& p, KeyOp op) {
    const bool pg = wa.isPostgres();
    // On MySQL/MariaDB a logical is a tinyint, true wherever it is not zero
    // (as the driver reads it).
    const std::string isTrue = pg ? col + " = true" : col + " <> 0";
    // NULL counts as .F., the empty logical.
    const std::string isFalse = "(" + col + " IS NULL OR " + col + (pg ? " = false)" : " = 0)");
    const bool v = p.value.logical();
    switch (op) {
        // .F. sorts before .T.: AtOrAfter .F. and AtOrBefore .T. take every row (no condition),
        // while After .T. and Before .F. take none.
        case KeyOp::Equal: return v ? isTrue : isFalse;
        case KeyOp::AtOrAfter: return v ? isTrue : std::string();
        case KeyOp::After: return v ? std::string("1 = 0") : isTrue;
        case KeyOp::AtOrBefore:
        case KeyOp::PrefixAtOrBefore: return v ? std::string() : isFalse;
        case KeyOp::Before: return v ? isFalse : std::string("1 = 0");
    }
    return {};
}

// An empty condition puts no limit on its part and is skipped; when every condition is empty the
// result is empty, which callers read as every row.
std::string joinAnd(const std::vector<std::string>& conds) {
    std::string out;
    for (const std::string& c : conds) {
        if (c.empty()) continue;
        out += (out.empty() ? "" : " AND ") + c;
    }
    return out;
}

}  // namespace

// Splits a seek or scope key into one part per key column of the order. It returns nullopt when
// the first key column is numbered 0 or less, when the key's type does not fit the first column,
// or when a memo column is reached.
std::optional<std::vector<SR_KEYPART>> splitOrderKey(SR_WORKAREA& wa, const SR_ORDER& order, const rt::Value& key) {
    const auto& cols = order.keyColumns;
    if (cols.empty() || cols.front().column <= 0) return std::nullopt;
    std::vector<SR_KEYPART> parts;
    auto columnOf = [&](std::size_t i) -> const SR_COLUMN& {
        return wa.aFields[static_cast<std::size_t>(cols[i].column - 1)];
    };
    rt::Value k = key;
    // A key that is not a string becomes text for a character or memo first column (a date as
    // yyyymmdd) and is then split like a string. For any other column it must have that column's
    // type and becomes the only part.
    if (!k.isString()) {
        const SR_COLUMN& c = columnOf(0);
        if (c.type == 'C' || c.type == 'M') {
            if (k.isDate()) k = rt::Value(sqltext::dtos(k.date()));
            else if (k.isNumber() || k.isLogical() || k.isTimestamp()) k = rt::Value(SR_VAL2CHAR(k));
            else return std::nullopt;
        } else {
            SR_KEYPART p;
            p.column = cols[0].column;
            p.type = c.type;
            if (c.type == 'N' && k.isNumber()) {
                p.value = k;
                p.empty = k.num() == 0;
            } else if (c.type == 'D' && k.isDate()) {
                p.value = k;
                p.empty = k.date().empty();
            } else if (c.type == 'L' && k.isLogical()) {
                p.value = k;
                p.empty = !k.logical();
            } else if (c.type == 'T' && k.isTimestamp()) {
                p.value = k;
                p.empty = k.timestamp().empty();
            } else {
                return std::nullopt;
            }
            parts.push_back(std::move(p));
            return parts;
        }
    }
    const std::string text = k.str();
    // With two or more key columns the last entry of keyColumns never becomes a part; a single
    // column gives one part.
    const std::size_t maxParts = cols.size() > 1 ? cols.size() - 1 : 1;
    std::size_t pos = 0;
    // Parts stop when the key text runs out, but the first is always made, so an empty key still
    // gives one empty part. Columns C(5) and D with key "SMITH2023" give "SMITH" and the year
    // "2023"; key "SMI" gives one partial part.
    for (std::size_t i = 0; i < maxParts && (pos < text.size() || i == 0); ++i) {
        const SR_COLUMN& c = columnOf(i);
        if (c.type == 'M') return std::nullopt;
        const std::size_t width = static_cast<std::size_t>(keyWidth(c));
        SR_KEYPART p;
        p.column = cols[i].column;
        p.type = c.type;
        p.text = text.substr(std::min(pos, text.size()), width);
        pos += width;
        bool partial = false;
        // ConvType sets nPartialDateSeek only for a short date or timestamp, so it is cleared
        // first to keep an earlier part's count from carrying over.
        wa.nPartialDateSeek = 0;
        p.value = wa.ConvType(p.text, c.type, &partial, static_cast<int>(width));
        p.partial = partial;
        if (c.type == 'D' || c.type == 'T') p.partialDate = wa.nPartialDateSeek;
        switch (c.type) {
            case 'C': p.empty = blankText(p.text); break;
            case 'N': p.empty = p.value.num() == 0; break;
            case 'D': p.empty = p.value.date().empty(); break;
            case 'T': p.empty = p.value.timestamp().empty(); break;
            case 'L': p.empty = !p.value.logical(); break;
            default: break;
        }
        parts.push_back(std::move(p));
    }
    return parts;
}

std::string likePrefixLiteral(const SR_WORKAREA& wa, const std::string& text) {
    std::string pattern;
    for (char ch : sqltext::rtrim(text)) {
        if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
        pattern += ch;
    }
    pattern += '%';
    return exactTextLiteral(wa, pattern);
}

std::string exactTextLiteral(const SR_WORKAREA& wa, const std::string& text) {
    const int id = wa.oSql->nSystemID;
    // The text goes through SR_ESCAPESTRING for the connection's database, inside E'...' on
    // PostgreSQL and plain quotes elsewhere.
    if (wa.isPostgres()) return "E'" + SR_ESCAPESTRING(text, id) + "'";
    return "'" + SR_ESCAPESTRING(text, id) + "'";
}

std::string keyPartCondition(const SR_WORKAREA& wa, const SR_KEYPART& part, KeyOp op) {
    const std::string col = columnRef(wa, part);
    switch (part.type) {
        case 'N': {
            const SR_COLUMN& c = wa.aFields[static_cast<std::size_t>(part.column - 1)];
            return numberCondition(col, part, op, wa.Quoted(part.value, false, -1, c.dec));
        }
        case 'D': return dateCondition(col, part, op);
        case 'L': return logicalCondition(wa, col, part, op);
        case 'T': {
            // An empty timestamp gives no condition for AtOrAfter and IS NULL for every other op.
            if (part.empty) return op == KeyOp::AtOrAfter ? std::string() : col + " IS NULL";
            const std::string lit = wa.Quoted(part.value);
            switch (op) {
                case KeyOp::Equal: return col + " = " + lit;
                case KeyOp::AtOrAfter: return col + " >= " + lit;
                case KeyOp::After: return col + " > " + lit;
                case KeyOp::AtOrBefore:
                case KeyOp::PrefixAtOrBefore: return "(" + col + " IS NULL OR " + col + " <= " + lit + ")";
                case KeyOp::Before: return "(" + col + " IS NULL OR " + col + " < " + lit + ")";
            }
            return {};
        }
        default: return textCondition(wa, col, part, op);
    }
}

// The parts are ANDed as equalities; when none yields a condition, for example a lone partial
// blank key, "1 = 1" comes back so the WHERE stays valid.
std::string keyGroupCondition(const SR_WORKAREA& wa, const std::vector<SR_KEYPART>& parts) {
    std::vector<std::string> conds;
    for (const SR_KEYPART& p : parts) conds.push_back(keyPartCondition(wa, p, KeyOp::Equal));
    std::string c = joinAnd(conds);
    return c.empty() ? std::string("1 = 1") : c;
}

// Builds the range as an OR of prefixes: group j holds the first j-1 parts equal, with part j
// strictly after (or before), or inclusive for the last part. Parts (A,B) upward give (a = A AND b
// >= B) OR (a > A).
std::string keyRangeCondition(const SR_WORKAREA& wa, const std::vector<SR_KEYPART>& parts, bool upward,
                              bool prefixBound) {
    std::vector<std::string> groups;
    for (std::size_t j = parts.size(); j >= 1; --j) {
        std::vector<std::string> conds;
        for (std::size_t i = 0; i + 1 < j; ++i) conds.push_back(keyPartCondition(wa, parts[i], KeyOp::Equal));
        KeyOp last;
        if (j == parts.size())
            last = upward ? KeyOp::AtOrAfter : (prefixBound ? KeyOp::PrefixAtOrBefore : KeyOp::AtOrBefore);
        else last = upward ? KeyOp::After : KeyOp::Before;
        const std::string lastCond = keyPartCondition(wa, parts[j - 1], last);
        // A group whose last comparison matches no row is left out of the OR.
        if (lastCond == "1 = 0") continue;
        conds.push_back(lastCond);
        const std::string g = joinAnd(conds);
        // An empty group lets every row pass, so the whole OR is true.
        if (g.empty()) return "1 = 1";  // this group takes every row
        groups.push_back(g);
    }
    // When every group was left out, no row qualifies.
    if (groups.empty()) return "1 = 0";
    if (groups.size() == 1) return groups.front();
    std::string out = "(";
    for (std::size_t i = 0; i < groups.size(); ++i) out += (i ? " OR " : "") + std::string("(") + groups[i] + ")";
    return out + ")";
}

// Checks a fetched row's value against one key part on the client, so a row let in by a NULL test
// or a LIKE prefix is not taken as the key. Numbers match within 1e-9.
bool keyPartMatches(const SR_WORKAREA& wa, const SR_KEYPART& part, const rt::Value& rowValue) {
    const SR_COLUMN& c = wa.aFields[static_cast<std::size_t>(part.column - 1)];
    switch (part.type) {
        case 'N': return std::fabs(rowValue.num() - part.value.num()) < 1e-9;
        case 'L': return rowValue.logical() == part.value.logical();
        case 'D': {
            // A row value that is not a date compares as the empty date. A partial date compares
            // only its first partialDate characters of yyyymmdd.
            const std::string row = sqltext::dtos(rowValue.isDate() ? rowValue.date() : rt::Date{});
            const std::string key = sqltext::dtos(part.value.date());
            if (part.partialDate > 0)
                return row.compare(0, static_cast<std::size_t>(part.partialDate), key, 0,
                                   static_cast<std::size_t>(part.partialDate)) == 0;
            return row == key;
        }
        case 'T':
            // Timestamps match by day and whole second: 12:00:00.250 and 12:00:00.900 are equal.
            return rowValue.isTimestamp() && part.value.isTimestamp() &&
                   rowValue.timestamp().julian == part.value.timestamp().julian &&
                   rowValue.timestamp().millis / 1000 == part.value.timestamp().millis / 1000;
        default: {
            std::string row = rowValue.isString() ? rowValue.str() : std::string();
            const std::size_t width = static_cast<std::size_t>(std::max(c.len, 0));
            // The row is padded to the column's width, and so is the key unless it is partial. The
            // row is then cut to the key's length, so partial "AB" compares two characters; a key
            // longer than the row never matches.
            if (row.size() < width) row.resize(width, ' ');
            std::string key = part.text;
            if (!part.partial && key.size() < width) key.resize(width, ' ');
            if (row.size() < key.size()) return false;
            row.resize(key.size());
            // A column of a collation that ignores case (made elsewhere on
            // MySQL/MariaDB) matched the key on the server whatever its case.
            if (c.db.caseBlind) return sqltext::upper(row) == sqltext::upper(key);
            return row == key;
        }
    }
}

}  // namespace rvz
