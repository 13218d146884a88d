// Orders of an SQL work area: the registered indexes of the table (rows of
// SR_MGMNTINDEXES) loaded at open, turned into orders with ready ORDER BY
// clauses, and the order-list operations (add, open all, clear, focus,
// number, destroy), plus the value markers of page conditions.
#include <algorithm>

#include "runtime/expr.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

// Returns the text of cell i of a fetched row: strings lose trailing blanks, numbers become
// trimmed text, and any other type or an index past the row's end gives an empty string.
std::string cell(const rt::Array& row, std::size_t i) {
    if (i >= row.size()) return {};
    const rt::Value& v = row[i];
    if (v.isString()) return sqltext::rtrim(v.str());
    if (v.isNumber()) return sqltext::trim(sqltext::str(v.numInfo()));
    return {};
}

// The quoted column list of IDXKEY_ ("C001","SR_RECNO") read back as names.
std::vector<std::string> keyColumnNames(const std::string& idxKey) {
    std::vector<std::string> out;
    std::string word;
    // Splits at commas and drops double quotes and backticks, so "C001","SR_RECNO" gives {C001,
    // SR_RECNO}; words are trimmed and upper-cased, and empty words are skipped.
    for (char c : idxKey) {
        if (c == ',') {
            if (!sqltext::trim(word).empty()) out.push_back(sqltext::upper(sqltext::trim(word)));
            word.clear();
        } else if (c != '"' && c != '`') {
            word += c;
        }
    }
    if (!sqltext::trim(word).empty()) out.push_back(sqltext::upper(sqltext::trim(word)));
    return out;
}

// A block giving the computed key column's value for the current record of
// the current area: the key as text and the record number in 15.
rt::BlockRef syntheticKeyBlock(const std::string& key) {
    // A key that does not compile gives an empty block ref, which is then stored in keyBlock.
    auto compiled = rt::compileExpression(key, rt::Trust::Stored);
    if (!compiled.ok()) return {};
    rt::BlockRef inner = compiled.block;
    return rt::makeBlock(
        [inner](std::span<const rt::Value>) {
            const rt::Value v = inner->eval({});
            // A string result is used as it is; any other type goes through SR_VAL2CHAR. The
            // record number is appended as 15-wide text after it.
            return rt::Value((v.isString() ? v.str() : SR_VAL2CHAR(v)) + sqltext::strInt(rt::recNo(), 15));
        },
        "SR_Val2Char(" + key + ") + str(Recno(),15)");
}

// Yields "T" only when the expression evaluates to a logical true; false or any non-logical result
// gives "F". A condition that does not compile gives an empty block.
rt::BlockRef forFlagBlock(const std::string& expression) {
    auto compiled = rt::compileExpression(expression, rt::Trust::Stored);
    if (!compiled.ok()) return {};
    rt::BlockRef inner = compiled.block;
    return rt::makeBlock(
        [inner](std::span<const rt::Value>) {
            const rt::Value v = inner->eval({});
            return rt::Value(std::string(v.isLogical() && v.logical() ? "T" : "F"));
        },
        "if(" + expression + ",'T','F')");
}

}  // namespace

void SR_WORKAREA::LoadRegisteredTags() {
    // The list is cleared first, so with no connection the area is left with no registered
    // indexes.
    aIndexMgmnt.clear();
    if (!oSql) return;
    // Only rows whose TABLE_ equals the upper-cased file name are read, ordered by index name and
    // then tag number.
    const std::string sql = "SELECT TABLE_,SIGNATURE_,IDXNAME_,IDXKEY_,IDXFOR_,IDXCOL_,TAG_,TAGNUM_,PHIS_NAME_ FROM " +
                            toolsOwnerPrefix(*oSql) +
                            "SR_MGMNTINDEXES WHERE TABLE_ = " + controlLiteral(*this, sqltext::upper(cFileName)) +
                            " ORDER BY IDXNAME_, TAGNUM_";
    for (const rt::Array& row : selectRowsQuietly(*this, sql)) {
        SR_REGINDEX r;
        r.table = cell(row, 0);
        r.signature = cell(row, 1);
        r.idxName = sqltext::trim(cell(row, 2));
        r.idxKey = cell(row, 3);
        // An '@' among the first four characters cuts off everything up to and including it, so
        // "xx@C001" leaves "C001".
        if (auto at = r.idxKey.find('@'); at != std::string::npos && at < 4) r.idxKey.erase(0, at + 1);
        r.idxFor = cell(row, 4);
        r.idxCol = sqltext::trim(cell(row, 5));
        r.tag = sqltext::trim(cell(row, 6));
        r.tagNum = static_cast<int>(sqltext::val(cell(row, 7)).toInt());
        r.physName = sqltext::trim(cell(row, 8));
        // A non-empty IDXCOL_ means the key lives in the computed column INDKEY_<IDXCOL_>.
        // keyBlock computes that column's value, and indKeyPos is its position in the area.
        if (!r.idxCol.empty()) {
            r.keyBlock = syntheticKeyBlock(r.idxKey);
            r.indKeyPos = columnPosition(*this, "INDKEY_" + r.idxCol);
        }
        // A FOR text starting with '#' names the flag column INDFOR_ by characters 1-3, and the
        // condition starts at character 4. For example, "#001Y > 5" gives column INDFOR_001 and
        // condition "Y > 5"; a text of four characters or fewer uses .T.
        if (!r.idxFor.empty() && r.idxFor[0] == '#') {
            r.forBlock = forFlagBlock(r.idxFor.size() > 4 ? r.idxFor.substr(4) : std::string(".T."));
            r.indForPos = columnPosition(*this, "INDFOR_" + r.idxFor.substr(1, 3));
        }
        aIndexMgmnt.push_back(std::move(r));
    }
    // The SQL ordering makes equal index names adjacent. When no name repeats, the list is
    // re-sorted by tag number; the stable sort keeps the name order among equal tag numbers.
    bool repeated = false;
    for (std::size_t i = 1; i < aIndexMgmnt.size(); ++i)
        if (aIndexMgmnt[i].idxName == aIndexMgmnt[i - 1].idxName) repeated = true;
    if (!repeated)
        std::stable_sort(aIndexMgmnt.begin(), aIndexMgmnt.end(),
                         [](const SR_REGINDEX& a, const SR_REGINDEX& b) { return a.tagNum < b.tagNum; });
}

namespace {

// The order entry of a registered (or direct) index; false after error 18.
bool buildOrder(SR_WORKAREA& wa, const SR_REGINDEX& r, SR_ORDER& o) {
    const int id = wa.oSql->nSystemID;
    const bool pg = id == sysid::PostgreSQL;
    // With a computed column, the only ORDER BY column is INDKEY_<IDXCOL_>. Otherwise the key
    // columns come from the quoted IDXKEY_ list.
    const std::vector<std::string> names =
        r.idxCol.empty() ? keyColumnNames(r.idxKey) : std::vector<std::string>{"INDKEY_" + r.idxCol};
    o = SR_ORDER{};
    std::string asc, desc, key;
    for (const std::string& name : names) {
        const int pos = columnPosition(wa, name);
        // Position 0 means the area has no such column. Error 18 is raised and false is returned,
        // and every caller then stops and returns 0.
        if (pos == 0) {
            wa.RuntimeErr("18", SR_MSG(18) + name + " Table : " + wa.cFileName);
            return false;
        }
        o.keyColumns.push_back({name, pos});
        const std::string q = " A." + SR_DBQUALIFY(name, id);
        // On PostgreSQL, NULLs are put first when ascending and last when descending, so they sort
        // as the lowest value in both directions.
        asc += q + (pg ? " NULLS FIRST," : ",");
        desc += q + (pg ? " DESC NULLS LAST," : " DESC,");
        // The record-number column takes part in ORDER BY but adds nothing to the key expression.
        if (pos == wa.hnRecno) continue;
        if (!r.idxCol.empty()) {
            o.syntheticColumn = pos;
            continue;
        }
        const SR_COLUMN& c = wa.aFields[static_cast<std::size_t>(pos - 1)];
        // Each column adds a typed piece followed by " + ". For example, numeric PRICE with len 10
        // and dec 2 adds "STR(PRICE, 10, 2) + ".
        if (pos == wa.hnDeleted) key += "Deleted()";
        else if (c.type == 'D') key += "DTOS(" + name + ")";
        else if (c.type == 'T') key += "TTOS(" + name + ")";
        else if (c.type == 'N')
            key += "STR(" + name + ", " + std::to_string(c.len) + ", " + std::to_string(c.dec) + ")";
        else if (c.type == 'L') key += "Sr_cdbvalue(" + name + ")";
        else key += name;
        key += " + ";
    }
    // The trailing comma of each list becomes a space, so the clause ends cleanly after its last
    // column.
    if (!asc.empty()) asc.back() = ' ';
    if (!desc.empty()) desc.back() = ' ';
    o.orderByAsc = " ORDER BY" + asc;
    o.orderByDesc = " ORDER BY" + desc;
    // Removes the final "+ "; rtrim on the next line removes the blank left before it. A key made
    // only of the record number stays empty.
    if (key.size() >= 2) key.resize(key.size() - 2);
    o.keyExpr = sqltext::rtrim(r.idxCol.empty() ? key : r.idxKey);
    // A '#' FOR text turns into the SQL test INDFOR_xxx = 'T'. Any other FOR text is used as SQL
    // exactly as stored.
    if (!r.idxFor.empty() && r.idxFor[0] == '#')
        o.forSql = "A." + SR_DBQUALIFY("INDFOR_" + r.idxFor.substr(1, 3), id) + " = 'T'";
    else o.forSql = r.idxFor;
    o.tag = r.tag;
    o.indexName = r.idxName;
    // The order is descending only when character 19 of the signature is 'D'; a shorter signature
    // means ascending.
    o.descending = r.signature.size() >= 19 && r.signature[18] == 'D';
    o.funcIndexName = r.funcIndexName;
    // keyEval holds the computed column's number when there is one, otherwise the compiled key
    // expression. If the expression does not compile, keyEval is left at its default.
    if (o.syntheticColumn > 0) {
        o.keyEval = rt::Value(o.syntheticColumn);
    } else if (!o.keyExpr.empty()) {
        auto compiled = rt::compileExpression(o.keyExpr, rt::Trust::Stored);
        if (compiled.ok()) o.keyEval = rt::Value(compiled.block);
    }
    o.idxName = r.idxName;
    return true;
}

// Entries of the direct column list "C001+C002" (no registered index).
SR_REGINDEX directEntry(const SR_WORKAREA& wa, std::string_view list) {
    SR_REGINDEX r;
    r.table = sqltext::upper(wa.cFileName);
    r.idxName = "Direct";
    std::vector<std::string> cols;
    std::string word;
    // Any of | - ; + / * separates column names, so "c001+c002" gives C001 and C002. The historic
    // column (when lHistoric is set) and the record-number column are then appended.
    for (char c : list) {
        if (std::string_view("|-;+-/*").find(c) != std::string_view::npos) {
            if (!sqltext::trim(word).empty()) cols.push_back(sqltext::upper(sqltext::trim(word)));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!sqltext::trim(word).empty()) cols.push_back(sqltext::upper(sqltext::trim(word)));
    if (wa.lHistoric) cols.push_back(kHistColumn);
    cols.push_back(wa.cRecnoName);
    // Writes the same quoted comma list that IDXKEY_ uses, e.g. "C001","C002","<recno name>", so
    // buildOrder reads it back through keyColumnNames.
    for (std::size_t i = 0; i < cols.size(); ++i) r.idxKey += (i ? ",\"" : "\"") + cols[i] + "\"";
    return r;
}

}  // namespace

int SR_WORKAREA::sqlOrderListAdd(std::string_view bag, std::string_view tag) {
    if (!oSql) return 0;
    const std::string index = sqlIndexName(bag);
    const std::string wanted = sqltext::upper(sqltext::trim(tag));
    std::vector<SR_REGINDEX> entries;
    for (const SR_REGINDEX& r : aIndexMgmnt) {
        // An entry matches on its trimmed, upper-cased index name, and also on its tag when a tag
        // was given.
        if (sqltext::upper(sqltext::trim(r.idxName)) != index) continue;
        if (!wanted.empty() && sqltext::upper(r.tag) != wanted) continue;
        entries.push_back(r);
    }
    // With no registered match, the bag is read as a direct column list. Its entry is appended to
    // aIndexMgmnt, so sqlOpenAllIndexes builds it too.
    const bool direct = entries.empty();
    if (direct) {
        entries.push_back(directEntry(*this, sqltext::trim(bag)));
        aIndexMgmnt.push_back(entries.back());
    }
    // A registered tag that is already open (the open itself opens every
    // registered index of the table, and the opener then attaches the bag)
    // stays one order, as adding an open index bag does in a DBF work area.
    auto openOrder = [this](const SR_REGINDEX& r) {
        for (std::size_t i = 0; i < aIndex.size(); ++i)
            if (aIndex[i].idxName == r.idxName && sqltext::upper(aIndex[i].tag) == sqltext::upper(r.tag))
                return static_cast<int>(i) + 1;
        return 0;
    };
    std::vector<int> numbers;
    for (const SR_REGINDEX& r : entries) {
        // Direct entries always build a new order. A registered tag that is already open reuses
        // its existing number.
        int n = direct ? 0 : openOrder(r);
        if (n == 0) {
            SR_ORDER o;
            // A build failure returns 0; orders added earlier in this loop stay in aIndex.
            if (!buildOrder(*this, r, o)) return 0;
            aIndex.push_back(std::move(o));
            n = static_cast<int>(aIndex.size());
        }
        numbers.push_back(n);
    }
    lStable = false;
    lOrderValid = true;
    // Focus moves only when no order is focused: to the first matched order when no tag was given,
    // or the last one otherwise. The return value is whatever order has the focus afterwards.
    if (aInfo.order == 0) sqlOrderListFocus(rt::Value(wanted.empty() ? numbers.front() : numbers.back()));
    return aInfo.order;
}

int SR_WORKAREA::sqlOpenAllIndexes() {
    // Every entry of aIndexMgmnt is rebuilt. A failed build returns 0 and leaves the orders built
    // so far.
    aIndex.clear();
    if (!oSql) return 0;
    for (const SR_REGINDEX& r : aIndexMgmnt) {
        SR_ORDER o;
        if (!buildOrder(*this, r, o)) return 0;
        aIndex.push_back(std::move(o));
    }
    lStable = false;
    if (aIndex.empty()) return 0;
    // Resetting to 0 keeps sqlOrderListFocus(1) from returning early when order 1 was already
    // focused, so its set-up always runs.
    aInfo.order = 0;
    return sqlOrderListFocus(rt::Value(1));
}

bool SR_WORKAREA::sqlOrderListClear() {
    aInfo.found = false;
    aIndex.clear();
    cFor.clear();
    aInfo.order = 0;
    aInfo.descending = false;
    lStable = true;
    lOrderValid = false;
    return true;
}

namespace {

// The order number an argument names: a tag (case-insensitive), a number;
// -1 for a tag that is not open.
int orderNumberOf(const SR_WORKAREA& wa, const rt::Value& order) {
    // A tag matches trimmed and case-insensitive. A number is passed through without a range
    // check, and any other type gives 0 (natural order).
    if (order.isString()) {
        const std::string t = sqltext::upper(sqltext::trim(order.str()));
        for (std::size_t i = 0; i < wa.aIndex.size(); ++i)
            if (sqltext::upper(sqltext::trim(wa.aIndex[i].tag)) == t) return static_cast<int>(i) + 1;
        return -1;
    }
    if (order.isNumber()) return static_cast<int>(order.toInt());
    return 0;
}

std::string argumentText(const rt::Value& v) { return v.isString() ? v.str() : SR_VAL2CHAR(v); }

}  // namespace

int SR_WORKAREA::sqlOrderListFocus(const rt::Value& order) {
    const int n = orderNumberOf(*this, order);
    // An unknown tag drops the focus and raises error 19.
    if (n < 0) {
        cFor.clear();
        aInfo.order = 0;
        aInfo.descending = false;
        RuntimeErr("19", SR_MSG(19) + argumentText(order));
        return 0;
    }
    // Refocusing the current order returns at once and keeps the cached window.
    if (n == aInfo.order) return n;
    // Order 0, or a number past the end, switches to natural order and empties the window. Error
    // 19 is raised only for a number past the end.
    if (n == 0 || n > static_cast<int>(aIndex.size())) {
        cFor.clear();
        aInfo.order = 0;
        aInfo.descending = false;
        aInfo.firstRecno = aInfo.lastRecno = 0;
        aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
        if (n != 0) RuntimeErr("19", SR_MSG(19) + argumentText(order) + ", " + cAlias);
        return 0;
    }
    SR_ORDER& o = aIndex[static_cast<std::size_t>(n - 1)];
    cFor = o.forSql;
    lStable = false;
    aInfo.order = n;
    aInfo.descending = o.descending;
    lOrderValid = true;
    // Both ends of the table are unknown in the new order until a fetch finds them.
    aInfo.firstRecno = aInfo.lastRecno = 0;
    // In ISAM mode on a live row, the current buffer becomes slot 1 and the window shrinks to it,
    // so page reads continue from that row in the new order. Otherwise the window is emptied.
    const bool onRow = !(aInfo.bof && aInfo.eof) && !aInfo.eof && !aInfo.deleted && aInfo.slot > 0 && lISAM;
    if (onRow) {
        aCache[1] = aLocalBuffer;
        aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 1;
    } else if (lISAM) {
        aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
    }
    // Sets the select-list flag of every key column; positions outside aSelectList are skipped.
    for (const SR_KEYCOLUMN& k : o.keyColumns)
        if (k.column > 0 && k.column <= static_cast<int>(aSelectList.size()))
            aSelectList[static_cast<std::size_t>(k.column - 1)] = 1;
    return n;
}

int SR_WORKAREA::sqlOrderListNum(const rt::Value& order) {
    // A nil argument asks for the focused order. A tag that is not open, or a number out of range,
    // gives 0.
    if (order.isNil()) return aInfo.order;
    const int n = orderNumberOf(*this, order);
    return n > 0 && n <= static_cast<int>(aIndex.size()) ? n : 0;
}

int SR_WORKAREA::sqlOrderDestroy(const rt::Value& order) {
    const int n = orderNumberOf(*this, order);
    if (n <= 0 || n > static_cast<int>(aIndex.size())) {
        cFor.clear();
        aInfo.order = 0;
        RuntimeErr("19", SR_MSG(19) + argumentText(order));
        return 0;
    }
    // The order is copied because it is erased from aIndex further down.
    const SR_ORDER victim = aIndex[static_cast<std::size_t>(n - 1)];
    const int id = oSql->nSystemID;
    const std::string table = sqltext::upper(cFileName);
    bool columnsDropped = false;
    // Every registry entry with the same name and tag that has a physical name is processed. Its
    // index is dropped, its SR_MGMNTINDEXES row is deleted, and any INDKEY_/INDFOR_ helper columns
    // that still exist are dropped.
    for (const SR_REGINDEX& r : aIndexMgmnt) {
        if (r.idxName != victim.idxName || sqltext::upper(r.tag) != sqltext::upper(victim.tag) || r.physName.empty())
            continue;
        const std::string phys = SR_DBQUALIFY(r.physName, id);
        // PostgreSQL takes the owner-prefixed index name; other databases name the table with ON.
        execGuarded(*oSql, isPostgres() ? "DROP INDEX " + cOwner + phys + comment("DROP Index")
                                        : "DROP INDEX " + phys + " ON " + cQualifiedTableName + comment("DROP Index"));
        execGuarded(*oSql, "DELETE FROM " + toolsOwnerPrefix(*oSql) +
                               "SR_MGMNTINDEXES WHERE TABLE_ = " + controlLiteral(*this, table) +
                               " AND PHIS_NAME_ = " + controlLiteral(*this, r.physName) + comment("Wipe index info"));
        std::vector<std::string> columns;
        if (!r.idxCol.empty()) columns.push_back("INDKEY_" + r.idxCol);
        if (!r.idxFor.empty() && r.idxFor[0] == '#') columns.push_back("INDFOR_" + r.idxFor.substr(1, 3));
        for (const std::string& c : columns) {
            if (columnPosition(*this, c) == 0) continue;
            execGuarded(*oSql, "ALTER TABLE " + cQualifiedTableName + " DROP COLUMN " + SR_DBQUALIFY(c, id));
            columnsDropped = true;
        }
    }
    // Commits once, after all drops and deletes.
    oSql->Commit();
    aIndex.erase(aIndex.begin() + (n - 1));
    // Destroying the focused order leaves natural order with an empty window. Destroying one below
    // it shifts the focus down, so focus 3 becomes 2 when order 2 is destroyed.
    if (aInfo.order == n) {
        aInfo.order = 0;
        aInfo.descending = false;
        cFor.clear();
        aInfo.slot = aInfo.windowBegin = aInfo.windowEnd = 0;
        aInfo.firstRecno = aInfo.lastRecno = 0;
    } else if (aInfo.order > n) {
        --aInfo.order;
    }
    // The registry is reread because its rows changed. The area's columns are reloaded only when a
    // helper column was dropped.
    LoadRegisteredTags();
    if (columnsDropped) reloadAreaColumns(*this);
    SR_CLEANTABINFOCACHE();
    return 0;
}

std::string SR_WORKAREA::ParseIndexColInfo(std::string_view statement) {
    // With no valid focused order, the statement is returned unchanged.
    if (aInfo.order <= 0 || aInfo.order > static_cast<int>(aIndex.size())) return std::string(statement);
    const SR_ORDER& o = aIndex[static_cast<std::size_t>(aInfo.order - 1)];
    // The first 11 characters are copied without scanning for markers.
    const std::size_t head = std::min<std::size_t>(11, statement.size());
    std::string out(statement.substr(0, head));
    for (std::size_t i = head; i < statement.size(); ++i) {
        // A marker is a space, '@' and two digits: the operator code and the key-column index. For
        // example, " @20" means "equal" on key column 0.
        const bool marker = statement[i] == ' ' && i + 3 < statement.size() && statement[i + 1] == '@' &&
                            std::isdigit(static_cast<unsigned char>(statement[i + 2])) &&
                            std::isdigit(static_cast<unsigned char>(statement[i + 3]));
        if (!marker) {
            out += statement[i];
            continue;
        }
        const int op = statement[i + 2] - '0';
        const std::size_t k = static_cast<std::size_t>(statement[i + 3] - '0');
        i += 3;
        // A key index past the order's columns drops the marker and writes nothing in its place.
        if (k >= o.keyColumns.size()) continue;
        const SR_KEYCOLUMN& kc = o.keyColumns[k];
        const SR_COLUMN& c = aFields[static_cast<std::size_t>(kc.column - 1)];
        const std::string col = "A." + SR_DBQUALIFY(c.name, oSql->nSystemID);
        const std::string v =
            QuotedNull(aLocalBuffer[static_cast<std::size_t>(kc.column - 1)], c.nullable, c.len, c.dec);
        // The column name was written just before the marker: wrap or drop it.
        const std::size_t start = out.rfind(' ') == std::string::npos ? 0 : out.rfind(' ') + 1;
        auto wrap = [&](const std::string& tail) {
            out.insert(start, "(");
            out += tail;
        };
        auto replace = [&](const std::string& with) {
            out.erase(start);
            out += with;
        };
        // A nullable column also accepts NULL for "before" codes. For example, code 4 with 'X'
        // gives "(A.C001 < 'X' OR A.C001 IS NULL )".
        if (v != "NULL") {
            switch (op) {
                case 1: out += " > " + v; break;
                case 2: out += " = " + v; break;
                case 3: out += " >= " + v; break;
                case 4: c.nullable ? wrap(" < " + v + " OR " + col + " IS NULL )") : void(out += " < " + v); break;
                default: c.nullable ? wrap(" <= " + v + " OR " + col + " IS NULL )") : void(out += " <= " + v); break;
            }
        } else if (c.type == 'N') {
            switch (op) {
                case 1: wrap(" IS NOT NULL AND " + col + " > 0 )"); break;
                case 2: wrap(" IS NULL OR " + col + " = 0 )"); break;
                case 3: wrap(" IS NULL OR " + col + " >= 0 )"); break;
                case 4: wrap(" IS NOT NULL AND " + col + " < 0 )"); break;
                default: wrap(" IS NULL OR " + col + " <= 0 )"); break;
            }
        } else {
            // For other NULL values, "at or after" is always true and "before" is always false.
            // Both replace the column name with a constant test.
            switch (op) {
                case 1: out += " IS NOT NULL"; break;
                case 2: out += " IS NULL"; break;
                case 3: replace(" 1 = 1 "); break;
                case 4: replace(" 1 = 0 "); break;
                default: out += " IS NULL"; break;
            }
        }
    }
    return out;
}

void SR_WORKAREA::SetColPK(std::string_view column) {
    const std::string up = sqltext::upper(sqltext::trim(column));
    const int pos = columnPosition(*this, up);
    // An unknown column leaves the previous primary-key column unchanged.
    if (pos > 0) {
        nPosColPK = pos;
        cColPK = up;
    }
}

}  // namespace rvz
