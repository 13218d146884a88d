// Key expressions and FOR texts of index creation: which columns a DBF key
// names, the literal FOR translation (ParseForClause / OrdSetForClause),
// and the column helpers index creation and the order list share.
#include <algorithm>
#include <cctype>

#include "runtime/workarea.h"
#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"

namespace rvz {

namespace {

// Letters, digits and "_" make up a name; the cast to unsigned char keeps std::isalnum defined for
// bytes above 127.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
// Characters that end a column name in a key expression; "-" also starts an "alias->" arrow, which
// the callers check for first.
bool keySeparator(char c) { return std::string_view("|-;+/*").find(c) != std::string_view::npos; }

}  // namespace

// Example: "CODE+DTOS(DATE)" gives columns CODE, DATE; "STR(AMOUNT,10,2)" gives AMOUNT;
// "UPPER(NAME)" stops at once with synthetic set and the columns read so far.
SR_INDEXKEY parseIndexKey(std::string_view key, const std::string& deletedColumn, bool allowRelations) {
    SR_INDEXKEY out;
    std::string word;
    // inArgs is true inside the argument list of STR, DTOS or RECNO; skipArgs is true after its
    // first comma, so width and decimals are never taken for columns.
    bool inArgs = false, skipArgs = false;
    auto add = [&] {
        if (!word.empty()) out.columns.push_back(sqltext::upper(word));
        word.clear();
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool arrow = c == '-' && i + 1 < key.size() && key[i + 1] == '>';
        if (inArgs) {
            if (c == ')') {
                // With args skipped, the column was already added at the comma; RECNO() has no
                // word, so add() adds nothing.
                if (!skipArgs) add();
                word.clear();
                inArgs = skipArgs = false;
            } else if (skipArgs) {
                continue;
            } else if (c == ',') {
                add();
                skipArgs = true;
            } else if (c == '(') {
                out.synthetic = true;
                return out;
            } else if (arrow) {
                if (allowRelations) {
                    out.synthetic = true;
                    return out;
                }
                // Without relations the alias is dropped and the ">" is stepped over, so "C->NAME"
                // yields NAME.
                word.clear();
                ++i;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                word += c;
            } else if (std::isdigit(static_cast<unsigned char>(c)) && !word.empty()) {
                word += c;
            }
            continue;
        }
        if (wordChar(c)) {
            word += c;
        } else if (c == '(') {
            const std::string w = sqltext::upper(word);
            word.clear();
            if (w == "STR" || w == "DTOS" || w == "RECNO") {
                inArgs = true;
            } else if (w == "DELETED" && !deletedColumn.empty()) {
                out.columns.push_back(sqltext::upper(deletedColumn));
            } else {
                out.synthetic = true;
                return out;
            }
        } else if (keySeparator(c) && !word.empty()) {
            if (arrow) {
                if (allowRelations) {
                    out.synthetic = true;
                    return out;
                }
                word.clear();
                ++i;
            } else {
                add();
            }
        }
    }
    // The last name of the expression has no separator after it.
    add();
    return out;
}

// aNames is compared with the upper-cased name, so it has to hold upper-case names; with aNames
// {ID, NAME}, "name" gives 2 and "x" gives 0.
int columnPosition(const SR_WORKAREA& wa, std::string_view name) {
    const auto it = std::find(wa.aNames.begin(), wa.aNames.end(), sqltext::upper(name));
    return it == wa.aNames.end() ? 0 : static_cast<int>(it - wa.aNames.begin()) + 1;
}

void reloadAreaColumns(SR_WORKAREA& wa) {
    // The position is saved before IniFields rebuilds the area, so the area can return to the same
    // record at the end.
    const bool positioned = !wa.aInfo.eof && !wa.aInfo.bof;
    const std::int64_t recno = wa.aInfo.recno;
    wa.IniFields(true);
    // Slots are counted from 1 (skipRaw treats 1..kCacheSize as valid), hence one more than
    // kCacheSize; every cached row is dropped because its column layout is stale.
    wa.aCache.assign(kCacheSize + 1, rt::Array{});
    // An empty window and unknown first/last record numbers make the next move read fresh pages.
    wa.aInfo.slot = wa.aInfo.windowBegin = wa.aInfo.windowEnd = 0;
    wa.aInfo.firstRecno = wa.aInfo.lastRecno = 0;
    wa.aInfo.columnCount = wa.nFields;
    wa.aInfo.recnoPos = wa.hnRecno;
    wa.aInfo.deletedPos = wa.hnDeleted;
    wa.lCollectingBehavior = true;
    wa.lAllColumnsSelected = false;
    for (SR_ORDER& o : wa.aIndex) {
        // Key columns are found again by name; a column that was dropped gets 0.
        for (SR_KEYCOLUMN& k : o.keyColumns) k.column = columnPosition(wa, k.name);
        if (o.syntheticColumn > 0 && !o.keyColumns.empty()) {
            // A computed key follows its column to the new position, and keyEval is given that
            // position too.
            o.syntheticColumn = o.keyColumns.front().column;
            o.keyEval = rt::Value(o.syntheticColumn);
        }
        // The cached WHERE texts name old positions and are rebuilt on the next use.
        o.whereForward.reset();
        o.whereBackward.reset();
    }
    for (SR_REGINDEX& r : wa.aIndexMgmnt) {
        r.indKeyPos = r.idxCol.empty() ? 0 : columnPosition(wa, "INDKEY_" + r.idxCol);
        // Only a FOR text that starts with "#" has a column, named INDFOR_ plus the three
        // characters after the "#".
        r.indForPos =
            !r.idxFor.empty() && r.idxFor[0] == '#' ? columnPosition(wa, "INDFOR_" + r.idxFor.substr(1, 3)) : 0;
    }
    if (wa.area) {
        const auto& fields = wa.area->fields();
        wa.area->fieldMap.assign(fields.size(), 0);
        // Run-time field i maps to the column of the same name, 0 when the column is gone.
        for (std::size_t i = 0; i < fields.size(); ++i) wa.area->fieldMap[i] = columnPosition(wa, fields[i].name);
        wa.area->fieldTouched.assign(fields.size(), false);
    }
    wa.blankRecord();
    // An area that stood at BOF or EOF stays on the blank record.
    if (positioned) wa.sqlGoTo(recno, true);
    SR_CLEANTABINFOCACHE();
}

std::string controlLiteral(const SR_WORKAREA& wa, std::string_view text) {
    const int id = wa.oSql->nSystemID;
    // E'...' is PostgreSQL's escape-string form, in which backslash sequences are read as escapes.
    if (wa.isPostgres()) return "E'" + SR_ESCAPESTRING(text, id) + "'";
    return "'" + SR_ESCAPESTRING(text, id) + "'";
}

std::vector<rt::Array> selectRowsQuietly(SR_WORKAREA& wa, const std::string& sql) {
    rt::Value rows;
    std::vector<rt::Array> out;
    const int rc = execGuarded(*wa.oSql, sql, &rows);
    // A failed statement and one that returns no rows both give an empty vector; rows that are not
    // arrays are skipped.
    if ((rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) || !rows.isArray())
        return out;
    for (const rt::Value& r : *rows.arr())
        if (r.isArray()) out.push_back(*r.arr());
    return out;
}

std::string SR_WORKAREA::ParseForClause(std::string_view forText) {
    const std::string text = sqltext::trim(forText);
    std::string compact;
    for (char c : text)
        if (c != ' ') compact += c;
    // Any spacing or letter case of "!DELETED()" becomes a test of the deleted-flag column, but
    // only when the table has one.
    if (sqltext::upper(compact) == "!DELETED()" && hnDeleted > 0)
        return "A." + SR_DBQUALIFY(cDeletedName, oSql->nSystemID) + " = ' '";
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        const std::string up = sqltext::upper(word);
        // Only words that name a column get the "A." prefix and quoting; function names, numbers
        // and other words pass through as written.
        out += columnPosition(*this, up) > 0 ? "A." + SR_DBQUALIFY(up, oSql->nSystemID) : word;
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (wordChar(c)) {
            word += c;
            continue;
        }
        // "CUST->NAME" drops CUST and keeps NAME, because the pending word is cleared before any
        // flush.
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
            word.clear();
            ++i;
            continue;
        }
        flush();
        // Up to five characters are upper-cased here, so ".and." and ".AND." read alike; ".OR." is
        // one character shorter and uses the first four.
        const std::string rest = sqltext::upper(text.substr(i, 5));
        if (rest == ".AND.") {
            out += " AND ";
            i += 4;
        } else if (rest == ".NOT.") {
            out += " ! ";
            i += 4;
        } else if (rest.substr(0, 4) == ".OR.") {
            out += " OR ";
            i += 3;
        } else {
            // Double-quoted strings become single-quoted for SQL; every other character is copied
            // as it is.
            out += c == '"' ? '\'' : c;
        }
    }
    flush();
    return out;
}

void SR_WORKAREA::OrdSetForClause(std::string_view forText) {
    // Without a selected order (aInfo.order is 1-based into aIndex) nothing is stored.
    if (aInfo.order <= 0 || aInfo.order > static_cast<int>(aIndex.size())) return;
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        const std::string up = sqltext::upper(word);
        out += columnPosition(*this, up) > 0 ? "A." + SR_DBQUALIFY(up, oSql->nSystemID) : word;
        word.clear();
    };
    // Unlike ParseForClause, only column names are rewritten; operators, quotes and aliases stay
    // as given.
    for (char c : forText) {
        if (wordChar(c)) {
            word += c;
            continue;
        }
        flush();
        out += c;
    }
    flush();
    cFor = out;
    // The text goes both to cFor and to the FOR of the selected order, which orderInfo reports as
    // its condition.
    aIndex[static_cast<std::size_t>(aInfo.order - 1)].forSql = out;
}

}  // namespace rvz
