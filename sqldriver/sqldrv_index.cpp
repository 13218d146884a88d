// Index creation on an SQL work area: a DBF key expression becomes a
// regular SQL index over the key's columns (plus the record number), or a
// computed key column INDKEY_nnn holding the key text of every row with
// its own index when the expression is more than plain columns or names
// too many of them.  A FOR condition that keeps its meaning in SQL is
// registered as SQL; any other becomes a computed flag column INDFOR_nnn.
// Every index is registered as a row of SR_MGMNTINDEXES, then opened.
#include <algorithm>
#include <ctime>

#include "runtime/expr.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/sqldrv_filter_sql.h"
#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/text_collation.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"
#include "sqldriver/utilslang.h"

namespace rvz {

namespace {

// Upper limit on the width of an INDKEY_nnn column: sqlOrderCreate asks for the first row's key
// width plus 15, so a 20-character key gives CHAR(35) and a 250-character key is held to
// CHAR(254).
constexpr int kMaxComputedKey = 254;
// Highest number the search for a free INDKEY_nnn suffix tries before it stops.
constexpr int kMaxSyntheticIndexes = 120;
// Length limit for the physical index name; the index part is cut first so that the tag suffix
// survives.
constexpr std::size_t kMaxIndexName = 30;

// Local time as "YYYYMMDD HH:MM:SS". sqlOrderCreate appends " D" or " A" for the direction and
// stores the result in SIGNATURE_.
std::string nowSignature() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm);
    return buf;
}

// Suffix for INDKEY_/INDFOR_ names and for IDXCOL_. The loop over old registrations reads it back
// as exactly three characters (forCol.substr(1, 3)), so the width must stay 3.
std::string three(int n) { return sqltext::strZero(n, 3); }

// Walks every row of the table in natural order, unfiltered, with the area
// current, and calls fn on each; the area's order, FOR and filters come
// back afterwards.
template <class Fn>
void forEachRow(SR_WORKAREA& wa, Fn fn) {
    // The order, direction, FOR text and filter switch are saved and then cleared, so the walk
    // reaches every physical row once, not just the rows the current order or filters let through.
    const int savedOrder = wa.aInfo.order;
    const bool savedDesc = wa.aInfo.descending;
    const std::string savedFor = wa.cFor;
    const bool savedDisable = wa.lDisableFlts;
    wa.aInfo.order = 0;
    wa.aInfo.descending = false;
    wa.cFor.clear();
    wa.lDisableFlts = true;
    if (wa.area) wa.area->goTopPending = false;
    {
        rt::AreaSelect select(wa.nThisArea);
        wa.sqlGoTop();
        while (!wa.aInfo.eof) {
            fn();
            // If the callback leaves the area without its run-time area, the walk stops instead of
            // skipping through a null pointer.
            if (!wa.area) break;
            wa.area->skipRaw(1);
        }
    }
    wa.aInfo.order = savedOrder;
    wa.aInfo.descending = savedDesc;
    wa.cFor = savedFor;
    wa.lDisableFlts = savedDisable;
    // The area is refreshed and its window and record-number bounds are zeroed, so no row cached
    // during the walk is reused as a current position afterwards.
    wa.Refresh(false);
    wa.aInfo.slot = wa.aInfo.windowBegin = wa.aInfo.windowEnd = 0;
    wa.aInfo.firstRecno = wa.aInfo.lastRecno = 0;
}

// Adds CHAR(len) with the server's text collation. The commit happens whether or not the ALTER
// succeeded, and the return value reports the ALTER's result only.
bool addTextColumn(SR_WORKAREA& wa, const std::string& name, int len) {
    const int rc = execGuarded(*wa.oSql, "ALTER TABLE " + wa.cQualifiedTableName + " ADD " +
                                             SR_DBQUALIFY(name, wa.oSql->nSystemID) + " CHAR(" + std::to_string(len) +
                                             ")" + textCollation(wa.oSql->nSystemID));
    wa.oSql->Commit();
    return sqlrc::succeeded(rc);
}

void dropColumnQuietly(SR_WORKAREA& wa, const std::string& name) {
    // Only a column that exists is dropped; a failed DROP is ignored.
    if (columnPosition(wa, name) == 0) return;
    execGuarded(*wa.oSql,
                "ALTER TABLE " + wa.cQualifiedTableName + " DROP COLUMN " + SR_DBQUALIFY(name, wa.oSql->nSystemID));
    wa.oSql->Commit();
}

// String keys are used as they are; any other value goes through SR_VAL2CHAR, so numeric or date
// keys can be stored in a CHAR key column.
std::string keyText(const rt::Value& v) { return v.isString() ? v.str() : SR_VAL2CHAR(v); }

}  // namespace

// Positional array that sqlOrderCreate reads back: slot 0 is the FOR text and slot 6 is the
// descending flag; slots 1 and 4 stay empty.
void SR_WORKAREA::sqlOrderCondition(const rt::OrderCondition& condition) {
    aLastOrdCond = rt::Array{rt::Value(condition.forText),
                             rt::Value(),
                             rt::Value(static_cast<long long>(condition.startRecord)),
                             rt::Value(static_cast<long long>(condition.next)),
                             rt::Value(),
                             rt::Value(condition.rest),
                             rt::Value(condition.descending)};
}

// Returns 0 on any failure; otherwise it returns what sqlOrderListFocus gives for the new order.
// The unnamed trailing bool is not used.
int SR_WORKAREA::sqlOrderCreate(std::string_view bag, std::string_view key, std::string_view tag,
                                std::string_view constraintName, std::string_view targetTable,
                                const rt::Value& targetColumns, bool) {
    if (!oSql || !lISAM) return 0;
    sqlGoCold();
    // An open transaction is committed and its count reset, because each step below commits on its
    // own.
    if (oSql->nTransacCount > 0) {
        oSql->Commit();
        oSql->nTransacCount = 0;
    }
    const int id = oSql->nSystemID;
    const bool pg = isPostgres();
    const std::string table = sqltext::upper(cFileName);
    const std::string tools = toolsOwnerPrefix(*oSql);
    // Without a bag name the index is named after the table; without a tag the tag takes the index
    // name, but tagGiven stays false.
    const std::string index = sqltext::trim(bag).empty() ? table : sqlIndexName(bag);
    std::string tagName = sqltext::upper(sqltext::trim(tag));
    const bool tagGiven = !tagName.empty();
    if (!tagGiven) tagName = index;
    const std::string forText =
        aLastOrdCond.size() > 0 && aLastOrdCond[0].isString() ? sqltext::trim(aLastOrdCond[0].str()) : "";
    const bool descending = aLastOrdCond.size() > 6 && aLastOrdCond[6].isLogical() && aLastOrdCond[6].logical();

    // Key expression -> columns, or a computed key.
    SR_INDEXKEY parsed = parseIndexKey(key, hnDeleted > 0 ? cDeletedName : std::string(), SR_SETALLOWRELATIONSININDX());
    // The key is computed when the switch forces it, when the parser says it is not plain columns,
    // or when it yields no columns.
    bool synthetic = SR_GETSYNTHETICINDEX() || parsed.synthetic || parsed.columns.empty();
    for (const std::string& c : parsed.columns)
        if (columnPosition(*this, c) == 0) synthetic = true;  // a name that is no column: the key needs evaluating
    std::vector<std::string> columns = parsed.columns;
    if (!synthetic) {
        if (lHistoric && std::find(columns.begin(), columns.end(), kHistColumn) == columns.end())
            columns.push_back(kHistColumn);
        // The record number is appended so equal keys still sort in a fixed order. "NAME" becomes
        // NAME plus the record number, while a key that is the record number alone (plus the
        // history column) is left as it is.
        const bool onlyRecno = (columns.size() == 1 && columns[0] == cRecnoName) ||
                               (columns.size() == 2 && columns[0] == cRecnoName && columns[1] == kHistColumn);
        if (!onlyRecno) columns.push_back(cRecnoName);
        // Once the column count passes the switch's limit, a computed column replaces the plain
        // index. If the limit were 3, NAME+CITY+ZIP plus the record number makes 4, and the key is
        // computed.
        if (static_cast<int>(columns.size()) > SR_GETSYNTHETICINDEXMINIMUN()) synthetic = true;
    }

    // The rows this index (and tag) had: their physical indexes and computed
    // columns go.
    auto whereIndex = [&] {
        return " WHERE TABLE_ = " + controlLiteral(*this, table) + " AND IDXNAME_ = " + controlLiteral(*this, index) +
               (tagGiven ? " AND TAG_ = " + controlLiteral(*this, tagName) : std::string());
    };
    std::vector<std::string> oldPhysical;
    bool columnsChanged = false;
    for (const rt::Array& row :
         selectRowsQuietly(*this, "SELECT IDXCOL_,IDXFOR_,PHIS_NAME_ FROM " + tools + "SR_MGMNTINDEXES " +
                                      whereIndex() + " ORDER BY IDXNAME_, TAGNUM_")) {
        const std::string col = row.size() > 0 && row[0].isString() ? sqltext::trim(row[0].str()) : "";
        const std::string forCol = row.size() > 1 && row[1].isString() ? row[1].str() : "";
        if (row.size() > 2 && row[2].isString()) oldPhysical.push_back(sqltext::trim(row[2].str()));
        // IDXCOL_ holds the nnn of an INDKEY_nnn column. An IDXFOR_ value that starts with '#'
        // holds "#nnn" followed by the FOR text, which names a flag column INDFOR_nnn.
        if (!col.empty() && columnPosition(*this, "INDKEY_" + col))
            dropColumnQuietly(*this, "INDKEY_" + col), columnsChanged = true;
        if (!forCol.empty() && forCol[0] == '#' && columnPosition(*this, "INDFOR_" + forCol.substr(1, 3)))
            dropColumnQuietly(*this, "INDFOR_" + forCol.substr(1, 3)), columnsChanged = true;
    }
    // The area's column list is reloaded once after all the drops, so the columnPosition calls
    // below see the current layout.
    if (columnsChanged) reloadAreaColumns(*this);

    // FOR condition: as SQL when it means the same there and the database
    // takes it, else a flag column filled row by row.
    std::string registeredFor;
    std::string forColumn;
    rt::BlockRef forBlock;
    if (!forText.empty()) {
        const auto sql = translateFilterToSql(forText, filterDialectOf(*this));
        // "0 = 1" lets the server parse and check the translated condition without returning rows.
        // If the check fails, the code falls back to a flag column.
        if (sql && sqlrc::succeeded(execGuarded(
                       *oSql, "SELECT A.* FROM " + cQualifiedTableName + " A WHERE 0 = 1 AND (" + *sql + ")"))) {
            registeredFor = *sql;
        } else {
            auto compiled = rt::compileExpression(forText);
            if (!compiled.ok()) {
                rt::raise(compiled.error);
                return 0;
            }
            forBlock = compiled.block;
            int n = 1;
            while (columnPosition(*this, "INDFOR_" + three(n))) ++n;
            forColumn = "INDFOR_" + three(n);
            addTextColumn(*this, forColumn, 1);
            reloadAreaColumns(*this);
            // The form "#nnn" plus the FOR text is what the loop over old registrations parses to
            // find and drop this flag column later.
            registeredFor = "#" + three(n) + forText;
        }
        oSql->Commit();
    }

    // The registration goes; the new tag number follows the highest one.
    execGuarded(*oSql, "DELETE FROM " + tools + "SR_MGMNTINDEXES" + whereIndex() + comment("Wipe index info 01"));
    oSql->Commit();
    // Takes the highest TAGNUM_ left for the whole table after the delete, plus one, in six
    // digits: remaining 000001 and 000003 give 000004.
    int tagNum = 0;
    for (const rt::Array& row : selectRowsQuietly(
             *this, "SELECT TAGNUM_ FROM " + tools + "SR_MGMNTINDEXES WHERE TABLE_ = " + controlLiteral(*this, table)))
        if (!row.empty())
            tagNum = std::max(tagNum, static_cast<int>(sqltext::val(row[0].isString() ? row[0].str() : "").toInt()));
    const std::string tagNumText = sqltext::strZero(tagNum + 1, 6);

    std::string suffix = "_" + (tagGiven ? tagName : tagNumText);
    std::string physical = index;
    // The index part is cut so that the suffix fits in 30 characters. A 28-character index with
    // "_000004" is cut to 23; an empty index leaves "_…", and the leading '_' is then replaced by
    // 'I'.
    if (physical.size() + suffix.size() > kMaxIndexName)
        physical.resize(kMaxIndexName > suffix.size() ? kMaxIndexName - suffix.size() : 0);
    physical += suffix;
    if (physical.size() > kMaxIndexName) physical.resize(kMaxIndexName);
    if (!physical.empty() && physical[0] == '_') physical[0] = 'I';

    // Computed key column: sized by the first row's key, filled for every row.
    std::string keyColumn, idxCol;
    rt::BlockRef keyBlock;
    if (synthetic) {
        auto compiled = rt::compileExpression(key);
        if (!compiled.ok()) {
            rt::raise(compiled.error);
            return 0;
        }
        keyBlock = compiled.block;
        std::vector<std::string> used;
        // A number counts as taken if any registered tag uses it as IDXCOL_ or an INDKEY_ column
        // with it exists.
        for (const SR_REGINDEX& r : aIndexMgmnt) used.push_back(r.idxCol);
        int n = 1;
        while (n <= kMaxSyntheticIndexes && (std::find(used.begin(), used.end(), three(n)) != used.end() ||
                                             columnPosition(*this, "INDKEY_" + three(n))))
            ++n;
        idxCol = three(n);
        keyColumn = "INDKEY_" + idxCol;
        int width = 0;
        {
            rt::AreaSelect select(nThisArea);
            if (area) area->goTopPending = false;
            const int savedOrder = aInfo.order;
            const std::string savedFor = cFor;
            const bool savedDisable = lDisableFlts;
            aInfo.order = 0;
            cFor.clear();
            lDisableFlts = true;
            sqlGoTop();
            width = static_cast<int>(keyText(keyBlock->eval({})).size());
            aInfo.order = savedOrder;
            cFor = savedFor;
            lDisableFlts = savedDisable;
        }
        // The 15 extra characters hold the record number that is appended to every key value.
        addTextColumn(*this, keyColumn, std::min(width + 15, kMaxComputedKey));
        reloadAreaColumns(*this);
    }
    if (!keyColumn.empty() || !forColumn.empty()) {
        const int keyPos = keyColumn.empty() ? 0 : columnPosition(*this, keyColumn);
        const int forPos = forColumn.empty() ? 0 : columnPosition(*this, forColumn);
        forEachRow(*this, [&] {
            std::string set;
            if (keyPos > 0) {
                const SR_COLUMN& c = aFields[static_cast<std::size_t>(keyPos - 1)];
                // The key text is followed by the record number in 15 characters and cut to the
                // column's length, so a key longer than the column loses its record-number tail.
                std::string v = keyText(keyBlock->eval({})) + sqltext::strInt(aInfo.recno, 15);
                if (static_cast<int>(v.size()) > c.len) v.resize(static_cast<std::size_t>(c.len));
                set += SR_DBQUALIFY(keyColumn, id) + " = " + Quoted(rt::Value(v), false, c.len);
            }
            if (forPos > 0) {
                const rt::Value f = forBlock->eval({});
                // The flag is 'T' only when the FOR expression yields a logical true; any other
                // result, non-logical ones included, stores 'F'.
                set += std::string(set.empty() ? "" : ", ") + SR_DBQUALIFY(forColumn, id) + " = " +
                       (f.isLogical() && f.logical() ? "'T'" : "'F'");
            }
            // One UPDATE per row, addressed by record number; the result of Exec is not checked.
            oSql->Exec("UPDATE " + cQualifiedTableName + " SET " + set + " WHERE " + quotedRecno() + " = " +
                       sqltext::strInt(aInfo.recno, 10));
        });
        oSql->Commit();
        // A computed key indexes only its own column, then the flag column and the history column;
        // the record number is already inside the key text.
        if (!keyColumn.empty()) {
            // A regular index keeps its columns; the FOR flag is not part of it.
            columns.clear();
            columns.push_back(keyColumn);
            if (!forColumn.empty()) columns.push_back(forColumn);
            if (lHistoric) columns.push_back(kHistColumn);
        }
    }

    // The physical index: old names and the new one dropped, then created;
    // never a name another table holds (PostgreSQL: a table renamed away
    // keeps its indexes' names), which the new index goes apart from.
    // While the connection holds index builds (a new table about to be
    // filled), the build waits on the area and the index is registered now.
    std::string list;
    // On PostgreSQL each column is given NULLS FIRST.
    for (const std::string& c : columns)
        list += (list.empty() ? "" : ",") + SR_DBQUALIFY(c, id) + (pg ? " NULLS FIRST" : "");
    // indexNameApart may change the name to keep it apart from indexes of other tables. Names that
    // other tables hold come back lowercase in named.others and are skipped when dropping.
    const IndexNameChoice named = indexNameApart(*this, physical, kMaxIndexName, oldPhysical);
    physical = named.name;
    oldPhysical.push_back(physical);
    for (const std::string& name : oldPhysical) {
        if (name.empty()) continue;
        if (std::find(named.others.begin(), named.others.end(), sqltext::lower(name)) != named.others.end()) continue;
        const std::string q = SR_DBQUALIFY(name, id);
        // A held build under a name that is being dropped is removed too, so the deferred pass
        // does not rebuild it.
        std::erase_if(aHeldIndexes, [&q](const auto& held) { return held.first == q; });
        execGuarded(*oSql, (pg ? "DROP INDEX " + cOwner + q : "DROP INDEX " + q + " ON " + cQualifiedTableName) +
                               comment("Create Index"));
    }
    oSql->Commit();
    int rc = sqlrc::Success;
    // While builds are held, rc stays Success: the tag is registered now and the build is queued
    // as (name, column list) for DeferredIndexes.
    if (oSql->lHoldIndexBuilds) aHeldIndexes.emplace_back(SR_DBQUALIFY(physical, id), list);
    else
        rc = oSql->Exec("CREATE INDEX " + SR_DBQUALIFY(physical, id) + " ON " + cQualifiedTableName + " (" + list +
                        ")" + comment(synthetic ? "Create synthetic Index" : "Create regular Index"));
    if (sqlrc::succeeded(rc)) {
        oSql->Commit();
        std::string idxKey;
        // IDXKEY_ stores the original expression for a computed key and a quoted column list for a
        // regular index, for example "NAME","<record-number column>".
        if (synthetic) {
            idxKey = std::string(key);
        } else {
            for (const std::string& c : columns) idxKey += (idxKey.empty() ? "\"" : ",\"") + c + "\"";
        }
        // IDXCOL_ is NULL for a regular index; TAG_ is the tag name, which defaults to the index
        // name.
        oSql->Exec(
            "INSERT INTO " + tools +
            "SR_MGMNTINDEXES (TABLE_,SIGNATURE_,IDXNAME_,PHIS_NAME_,IDXKEY_,IDXFOR_,IDXCOL_,TAG_,TAGNUM_) VALUES ( " +
            controlLiteral(*this, table) + "," + controlLiteral(*this, nowSignature() + (descending ? " D" : " A")) +
            "," + controlLiteral(*this, index) + "," + controlLiteral(*this, physical) + "," +
            controlLiteral(*this, idxKey) + "," + controlLiteral(*this, registeredFor) + "," +
            (synthetic ? controlLiteral(*this, idxCol) : std::string("NULL")) + "," + controlLiteral(*this, tagName) +
            "," + controlLiteral(*this, tagNumText) + " )");
        oSql->Commit();
    }

    if (!constraintName.empty()) {
        std::vector<std::string> keyCols = parsed.columns;
        std::vector<std::string> target;
        rt::Value tc = targetColumns;
        // A target list nested one level deep, such as {{"A","B"}}, is unwrapped first.
        if (tc.isArray() && tc.size() > 0 && tc.at(0).isArray()) tc = tc.at(0);
        if (tc.isArray())
            for (const rt::Value& v : *tc.arr()) target.push_back(sqltext::upper(sqltext::trim(v.str())));
        // A constraint with more target columns than the key has columns raises error 29 and
        // returns 0, after the index itself is already in place.
        if (target.size() > keyCols.size()) {
            auto joined = [](const std::vector<std::string>& v) {
                std::string s;
                for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
                return s;
            };
            RuntimeErr("29", SR_MSG(29) + " Table: " + table + " Index columns list: " + joined(keyCols) +
                                 " Constraint columns list: " + joined(target));
            return 0;
        }
        // Otherwise the key columns are cut to the target's count, so the constraint pairs them
        // one to one.
        keyCols.resize(target.size());
        rt::Array src, tgt;
        for (const auto& c : keyCols) src.push_back(rt::Value(c));
        for (const auto& c : target) tgt.push_back(rt::Value(c));
        CreateConstraint(table, rt::Value::array(src), sqltext::upper(targetTable), rt::Value::array(tgt),
                         sqltext::upper(constraintName));
    }

    oSql->Commit();
    // The tags are reloaded and the table cache cleared so the new registration row is visible.
    // The stored FOR is then cleared so the next create does not inherit it.
    LoadRegisteredTags();
    SR_CLEANTABINFOCACHE();
    aLastOrdCond.clear();
    // A re-created tag replaces its open order; the new order becomes the
    // controlling one, as an index just built is in a DBF work area.
    for (std::size_t i = aIndex.size(); i-- > 0;) {
        if (aIndex[i].idxName != index || sqltext::upper(aIndex[i].tag) != tagName) continue;
        if (aInfo.order == static_cast<int>(i) + 1) aInfo.order = 0;
        else if (aInfo.order > static_cast<int>(i) + 1) --aInfo.order;
        aIndex.erase(aIndex.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A failed CREATE INDEX returns 0 only here, after the old order has been closed; no
    // registration row was written for it.
    if (!sqlrc::succeeded(rc)) return 0;
    const int before = static_cast<int>(aIndex.size());
    // The add counts as failed only when it returns 0 and no order appeared.
    if (sqlOrderListAdd(index, tagName) == 0 && static_cast<int>(aIndex.size()) == before) return 0;
    // The order just appended, the last one in aIndex, becomes the controlling order.
    return sqlOrderListFocus(rt::Value(static_cast<int>(aIndex.size())));
}

}  // namespace rvz
