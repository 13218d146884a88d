// Opening an SQL table or a SELECT statement as a work area, reading its
// columns and counting its records.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/refusal_codes.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/sqlworkarea.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

using sqltext::upper;

// What the connection keeps per table after the first open, so later opens
// of the same table read no columns.
struct SR_TABLECACHE {
    // Opens an SQL table or a SELECT statement as a work area. sqlOpenArea finds the table
    // description in the connection's per-table cache, a program callback or the default mapping,
    // applies it with applyTableDesc, and builds the qualified name and the DELETE/UPDATE
    // prefixes. A query then has its columns described by IniFields and all its rows read by
    // loadQueryResult. A table is described by IniFields (unless cached), counted by LineCount,
    // locked and registered. After a table open that was not served from the cache passes its
    // locks, its column layout is stored in the connection's aTableInfo, so later opens of the
    // same name skip describing.
    SR_TABLEDESC desc;
    std::string fileName;
    std::vector<SR_REGINDEX> indexes;
    std::vector<SR_COLUMN> fields;
    std::vector<std::string> names;
    std::vector<std::string> namesLower;
    rt::Array emptyBuffer;
    // 1-based column positions as set by IniFields; 0 means there is no such column.
    int hnRecno = 0;
    int hnDeleted = 0;
    std::vector<SR_INIFIELD> iniFields;
    int nPosDtHist = 0;
    int nPosColPK = 0;
    bool historic = false;
    // IniFields sets 2 for an R_E_C_N_O_ column and 4 for a D_E_L_E_T_ column.
    int nTCCompat = 0;
    bool useSequences = true;
    bool tcNextRecord = false;
};

namespace {

// Table names longer than this are cut to this length in sqlOpenArea.
constexpr std::size_t kMaxTableName = 30;

// The cache entry travels in the connection's aTableInfo as an opaque value.
class TableCacheCell final : public rt::Block {
public:
    explicit TableCacheCell(std::shared_ptr<const SR_TABLECACHE> c) : cache(std::move(c)) {}
    rt::Value eval(std::span<const rt::Value>) const override { return {}; }
    std::shared_ptr<const SR_TABLECACHE> cache;
};

std::shared_ptr<const SR_TABLECACHE> findCached(SR_CONNECTION& c, const std::string& key) {
    // Linear search by the upper-cased, trimmed name first given to the open. Entries that are
    // malformed or do not hold a TableCacheCell are skipped, and the first match wins.
    if (!c.aTableInfo.isArray()) return nullptr;
    for (const rt::Value& e : *c.aTableInfo.arr()) {
        if (e.size() < 2 || !e.at(0).isString() || e.at(0).str() != key || !e.at(1).isBlock()) continue;
        if (auto cell = std::dynamic_pointer_cast<const TableCacheCell>(e.at(1).block())) return cell->cache;
    }
    return nullptr;
}

void storeCached(SR_CONNECTION& c, const std::string& key, std::shared_ptr<const SR_TABLECACHE> entry) {
    // Appends without looking for an entry with the same key; sqlOpenArea calls this only after
    // findCached found nothing.
    if (!c.aTableInfo.isArray()) c.aTableInfo = rt::Value::array();
    c.aTableInfo.arr()->push_back(
        rt::arr({rt::Value(key), rt::Value(rt::BlockRef(std::make_shared<TableCacheCell>(std::move(entry))))}));
}

bool isSelectStatement(std::string_view name) {
    // "SELECT" in any case followed by a space, tab, CR or LF. So "SELECT*" and "SELECTED" are
    // false, as is anything shorter than 7 characters.
    if (name.size() < 7) return false;
    if (upper(name.substr(0, 6)) != "SELECT") return false;
    char c = name[6];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A non-string element reads as empty text; a non-logical element reads as the given default.
std::string textAt(const rt::Value& a, std::size_t i) { return a.at(i).isString() ? a.at(i).str() : std::string(); }
bool logicalAt(const rt::Value& a, std::size_t i, bool dflt) { return a.at(i).isLogical() ? a.at(i).logical() : dflt; }

// The table description: through the table-information callback when the
// program installed one (a routine SR_GETTABLEINFOBLOCK answering a block),
// else the default mapping.
SR_TABLEDESC tableInfoFor(std::string_view file, int nSystemID) {
    SR_TABLEDESC d;
    if (rt::routineExists("SR_GETTABLEINFOBLOCK")) {
        rt::Value block = rt::callRoutine("SR_GETTABLEINFOBLOCK");
        if (block.isBlock()) {
            rt::Value args[] = {rt::Value(std::string(file)), rt::Value(nSystemID)};
            rt::Value a = block.eval(args);
            // Only an array whose first element is a string is used. Any other answer, a missing
            // routine or a non-block result falls to the default mapping.
            if (a.isArray() && a.size() >= 1 && a.at(0).isString()) {
                d.name = a.at(0).str();
                if (a.at(1).isArray())
                    for (const rt::Value& f : *a.at(1).arr())
                        if (f.isString()) d.filters.push_back(f.str());
                d.keyColumn = textAt(a, 2);
                if (a.at(3).isNumber()) d.relationType = static_cast<int>(a.at(3).toInt());
                d.owner = textAt(a, 4);
                if (a.at(5).isLogical()) d.allInCache = a.at(5).logical();
                d.customSql = textAt(a, 6);
                d.canInsert = logicalAt(a, 7, true);
                d.canUpdate = logicalAt(a, 8, true);
                d.canDelete = logicalAt(a, 9, true);
                d.historic = logicalAt(a, 10, false);
                d.recnoName = textAt(a, 11);
                d.deletedName = textAt(a, 12);
                if (a.at(13).isNumber()) d.connection = static_cast<int>(a.at(13).toInt());
                d.useTransactConnection = logicalAt(a, 15, false);
                return d;
            }
        }
    }
    // Default mapping: the name sqlTableName derives from the file, owned by the global owner.
    d.name = sqlTableName(file);
    d.owner = SR_GETGLOBALOWNER();
    return d;
}

bool identifierText(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; });
}

}  // namespace

void SR_WORKAREA::applyTableDesc(const SR_TABLEDESC& desc, bool readOnly) {
    aTableDesc = desc;
    aFilters = desc.filters;
    cColPK = upper(sqltext::trim(desc.keyColumn));
    nRelacType = desc.relationType;
    cCustomSQL = desc.customSql;
    // Any custom SQL makes the area read-only and not ISAM, whatever the description allows.
    lCanIns = desc.canInsert && !readOnly && cCustomSQL.empty();
    lCanUpd = desc.canUpdate && !readOnly && cCustomSQL.empty();
    lCanDel = desc.canDelete && !readOnly && cCustomSQL.empty();
    lCanSel = true;
    if (!desc.recnoName.empty()) cRecnoName = upper(desc.recnoName);
    if (!desc.deletedName.empty()) cDeletedName = upper(desc.deletedName);
    cRights = "S";
    if (lCanUpd) cRights += "U";
    if (lCanIns) cRights += "I";
    if (lCanDel) cRights += "D";
    // For example, update and insert allowed, delete refused and relation type 0 give "SUI0".
    cRights += std::to_string(nRelacType);
    lISAM = cCustomSQL.empty();
}

SR_WORKAREA& SR_WORKAREA::sqlOpenArea(std::string_view fileName, int area, bool shared, bool readOnly,
                                      std::string_view alias, int connection) {
    // The station id is static, so it is computed once and shared by every area.
    if (cWSID.empty()) cWSID = SR_GETUNIQUESYSTEMID();
    aFetch.clear();
    aFetch.reserve(50);
    nThisArea = area;
    cAlias = std::string(alias);
    aInfo.shared = shared;
    cOriginalFN = upper(sqltext::trim(fileName));
    lGoTopOnFirstInteract = driverSwitches().goTopOnFirstInteract;
    cRecnoName = SR_RECNONAME();
    cDeletedName = SR_DELETEDNAME();
    nFetchSize = SR_FETCHSIZE();
    // An exclusive open appends with lastRec + 1 (see GetNextRecordNumber). This is decided before
    // fast open forces the area shared, so an exclusive fast open still quick-appends.
    if (!shared) lQuickAppend = true;
    if (SR_GETFASTOPEN()) aInfo.shared = true;

    oSql = SR_GETCONNECTION(connection);
    // No connection ends the open quietly: lOpened is false and no error is raised.
    if (!oSql) {
        lOpened = false;
        return *this;
    }

    std::shared_ptr<const SR_TABLECACHE> cached;
    SR_TABLEDESC desc;
    const std::string given(fileName);
    // Either SELECT text as the name or a statement queued in cNextQuery makes a query area that
    // holds all its rows and may not insert, update or delete. The queued statement is consumed by
    // this open.
    if (isSelectStatement(given) || !oSql->cNextQuery.empty()) {
        cFileName = isSelectStatement(given) ? given : oSql->cNextQuery;
        desc.relationType = 0;
        desc.allInCache = true;
        desc.customSql = cFileName;
        desc.canInsert = desc.canUpdate = desc.canDelete = false;
        oSql->cNextQuery.clear();
    } else {
        // The cache key is the upper-cased name as given, not the mapped table name.
        cached = findCached(*oSql, cOriginalFN);
        if (cached) {
            desc = cached->desc;
            cFileName = cached->fileName;
        } else {
            desc = tableInfoFor(given, oSql->nSystemID);
            cFileName = SR_PARSEFILENAME(desc.name);
        }
        if (cFileName.size() > kMaxTableName) cFileName.resize(kMaxTableName);
        // The description may move the area to another connection; a number that resolves to no
        // connection keeps the current one.
        if (desc.connection > 0) {
            if (SR_CONNECTION* other = SR_GETCONNECTION(desc.connection)) oSql = other;
        }
    }
    applyTableDesc(desc, readOnly);

    // The global owner wins over the connection's owner. "sales" becomes "sales."; a name with
    // characters beyond letters, digits, '_' and '$' is quoted for the dialect before the dot is
    // added.
    std::string owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = oSql->cOwner;
    if (!owner.empty() && owner.back() != '.') owner += ".";
    if (!owner.empty() && !identifierText(owner.substr(0, owner.size() - 1)))
        owner = SR_DBQUALIFY(owner.substr(0, owner.size() - 1), oSql->nSystemID) + ".";
    cOwner = owner;
    cQualifiedTableName = cOwner + SR_DBQUALIFY(cFileName, oSql->nSystemID);
    lTableIsSelect = isSelectStatement(cFileName);
    cDel = "DELETE FROM " + cQualifiedTableName + " ";
    cUpd = "UPDATE " + cQualifiedTableName + " SET ";

    // Row-limit texts of the dialect.
    Optmizer_1s.clear();
    Optmizer_1e.clear();
    // Only PostgreSQL and MySQL/MariaDB get a LIMIT text; for other systems both row-limit texts
    // stay empty.
    lLimitRows = isPostgres() || isMySql();
    if (lLimitRows) Optmizer_1e = " LIMIT 1";

    if (cached) {
        aIndexMgmnt = cached->indexes;
        aFields = cached->fields;
        aNames = cached->names;
        aNamesLower = cached->namesLower;
        hnRecno = cached->hnRecno;
        hnDeleted = cached->hnDeleted;
        aIniFields = cached->iniFields;
        nPosDtHist = cached->nPosDtHist;
        nPosColPK = cached->nPosColPK;
        lHistoric = cached->historic;
        nTCCompat = cached->nTCCompat;
        lUseSequences = cached->useSequences;
        lTcNextRecord = cached->tcNextRecord;
        // The names of the record-number and deleted columns come from the cached fields, so they
        // match the spelling found when the table was first described.
        if (hnRecno > 0) cRecnoName = aFields[static_cast<std::size_t>(hnRecno - 1)].name;
        if (hnDeleted > 0) cDeletedName = aFields[static_cast<std::size_t>(hnDeleted - 1)].name;
        nFields = static_cast<int>(aFields.size());
        aEmptyBuffer = cached->emptyBuffer;
        aSelectList.assign(aFields.size(), 0);
        // The user filter is solved again for this area rather than taken from the cache.
        cFltUsr = SolveSQLFilters("A");
    }

    if (!lISAM) {
        cFltUsr.clear();
        // A query is always described with its select list and never comes from the cache; the
        // rows are read at once.
        if (!IniFields(true, true)) {
            lOpened = false;
            RuntimeErr("32", OpenFailureText(), 2, 21, 1001);
            return *this;
        }
        if (!loadQueryResult()) {
            lOpened = false;
            return *this;
        }
    } else {
        // Describing is skipped when the cache supplied the layout, but records are counted on
        // every open.
        if (!cached && !IniFields(true)) {
            lOpened = false;
            RuntimeErr("32", OpenFailureText(cFileName), 2, 21, 1001);
            return *this;
        }
        // -1 from LineCount means the count statement failed.
        if (LineCount(false) == -1) {
            lOpened = false;
            RuntimeErr("27", SR_MSG(27), 2, 21, 1001);
            return *this;
        }
        if (!cached && SR_CHECKMGMNTIND()) LoadRegisteredTags();
        // A fresh, empty cache, positioned on the phantom blank record with both bof and eof set.
        aCache.assign(kCacheSize + 1, rt::Array{});
        blankRecord();
        aInfo.bof = true;
        nCurrentFetch = nFetchSize;
        aInfo.skipped = 0;
        cLastMove = "OPEN";
    }

    aInfo.recnoPos = hnRecno;
    aInfo.deletedPos = hnDeleted;
    aInfo.columnCount = nFields;
    nLogMode = oSql->nLogMode;

    // Table-use locks (none with fast open): an exclusive open that cannot
    // take the table, or a shared one while another session holds it
    // exclusively, fails the open like a sharing conflict of a file.
    if (!takeOpenLocks()) {
        lOpened = false;
        return *this;
    }
    // Only table areas are registered, and only after their locks are taken; the destructor
    // removes them again.
    if (lISAM) _SR_REGISTER(*this);

    // The cache entry is written only for a table described on this open and only once its locks
    // succeeded, so a failed open leaves nothing cached.
    if (lISAM && !cached) {
        auto entry = std::make_shared<SR_TABLECACHE>();
        entry->desc = desc;
        entry->fileName = cFileName;
        entry->indexes = aIndexMgmnt;
        entry->fields = aFields;
        entry->names = aNames;
        entry->namesLower = aNamesLower;
        entry->emptyBuffer = aEmptyBuffer;
        entry->hnRecno = hnRecno;
        entry->hnDeleted = hnDeleted;
        entry->iniFields = aIniFields;
        entry->nPosDtHist = nPosDtHist;
        entry->nPosColPK = nPosColPK;
        entry->historic = lHistoric;
        entry->nTCCompat = nTCCompat;
        entry->useSequences = lUseSequences;
        entry->tcNextRecord = lTcNextRecord;
        storeCached(*oSql, cOriginalFN, std::move(entry));
    }
    // With no allInCache value in the description, the connection's default decides; either way
    // true forces go-top on the first interaction.
    if (desc.allInCache.value_or(oSql->lAllInCache)) lGoTopOnFirstInteract = true;
    return *this;
}

std::string SR_WORKAREA::OpenFailureText(const std::string& name) const {
    // Checked in order: a table with no columns, then no recorded failure (message 32), else
    // message 27 with the reason noted by IniFields.
    const std::string named = name.empty() ? std::string() : ": " + name;
    // A table the server has, made without a single column (which
    // PostgreSQL allows), is not one that does not exist.
    if (lNoColumns) return "Table has no columns" + named;
    if (cOpenFailure.empty()) return SR_MSG(32) + named;
    return SR_MSG(27) + named + ": " + cOpenFailure;
}

bool SR_WORKAREA::IniFields(bool reselect, bool selectList, SR_TABLECACHE* cacheInfo, const FieldList* described) {
    std::string where;
    if (lISAM) {
        // Only tables get the solved user filter and the restrictors; a non-empty restrictor text
        // becomes the WHERE of the describing statement.
        cFltUsr = SolveSQLFilters("A");
        std::string r = SolveRestrictors();
        if (!r.empty()) where = " WHERE " + r;
    }
    hnRecno = hnDeleted = 0;
    aIniFields.clear();
    SR_CONNECTION* c = oSql;
    std::optional<FieldList> columns;
    if (described) {
        // A list the caller already has avoids a round trip and also becomes the connection's
        // field list.
        columns = *described;
        c->aFields = *described;
        c->nFields = static_cast<int>(described->size());
    } else {
        // The describing statement may run on the separate transaction connection; it is committed
        // afterwards so that connection holds nothing open.
        if (aTableDesc.useTransactConnection && oSql->oSqlTransact) c = oSql->oSqlTransact.get();
        // The refusal of the describing statement alone; one noted before
        // stays when it goes through.
        Refusal before = c->lastRefusal();
        c->clearRefusal();
        columns = lISAM ? c->IniFields(reselect, cQualifiedTableName, {}, false, where, quotedRecno(), cDeletedName)
                        : c->IniFields(reselect, {}, cCustomSQL, selectList, where, quotedRecno(), cDeletedName);
        // A reason is kept only when the session was lost or the server refused for some cause
        // other than a missing table; a missing table gets the plain message 32 from
        // OpenFailureText.
        cOpenFailure.clear();
        if (columns) {
            c->restoreRefusal(std::move(before));
        } else if (c->sessionSeenLost()) {
            cOpenFailure = rt::oneLine(c->cSQLError.empty() ? c->LastError() : c->cSQLError);
        } else if (const Refusal& why = c->lastRefusal(); !why.code.empty() && !refusalSaysNoSuchTable(why)) {
            cOpenFailure = why.reason;
        }
        if (c != oSql) c->Commit();
    }
    // lNoColumns is set only when describing succeeded with an empty list, which lets
    // OpenFailureText tell such a table from a missing one.
    lNoColumns = columns && columns->empty();
    if (!columns || columns->empty()) return false;

    aFields.clear();
    aNames.clear();
    aNamesLower.clear();
    aEmptyBuffer.clear();
    rt::Value modifiers;
    if (oSql->aFieldModifier.isHash()) modifiers = oSql->aFieldModifier.hsh()->get(rt::Value(upper(cFileName)));

    for (const FieldInfo& f : *columns) {
        SR_COLUMN col;
        col.db = f;
        col.name = upper(f.name);
        col.type = f.type;
        col.len = f.len;
        col.dec = f.dec;
        col.nullable = f.nullable;
        col.special = f.sqlType == -30 ? -30 : 0;
        if (lISAM) {
            // For tables, a multi-language entry replaces the type with the first character of its
            // text and the length with its number. Its blank value is an empty array.
            rt::Value ml = GETMLHASH(cFileName, col.name);
            if (ml.isArray() && ml.size() >= 4) {
                if (ml.at(2).isString() && !ml.at(2).str().empty()) col.type = ml.at(2).str()[0];
                if (ml.at(3).isNumber()) col.len = static_cast<int>(ml.at(3).toInt());
                col.multiLang = true;
            }
        }
        // selectPos is the 1-based position in the order the server described the columns.
        col.selectPos = static_cast<int>(aFields.size()) + 1;
        aFields.push_back(std::move(col));
    }
    const std::string recnoDefault = SR_RECNONAME();
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        SR_COLUMN& col = aFields[i];
        const int pos = static_cast<int>(i) + 1;
        // A modifier turns a character column into a numeric one (special -102) or a numeric
        // column into an 8-wide date (special -101). Other pairings, and entries with fewer than
        // four elements, leave the column as it was.
        if (modifiers.isArray()) {
            for (const rt::Value& m : *modifiers.arr()) {
                if (m.size() < 4 || upper(sqltext::trim(m.at(0).str())) != col.name) continue;
                const std::string t = upper(sqltext::trim(m.at(1).str()));
                if (t == "N" && col.type == 'C') {
                    col.type = 'N';
                    col.len = static_cast<int>(m.at(2).toInt());
                    col.dec = static_cast<int>(m.at(3).toInt());
                    col.special = -102;
                } else if (t == "D" && col.type == 'N') {
                    col.type = 'D';
                    col.len = 8;
                    col.dec = 0;
                    col.special = -101;
                }
            }
        }
        // The configured record-number name or SR_RECNO is tried first, then the deleted name.
        // Historic columns count only for tables. R_E_C_N_O_ and D_E_L_E_T_ switch on the
        // compatibility mode: next numbers come from SR_TCNEXTRECORD rather than sequences.
        if (col.name == cRecnoName || col.name == "SR_RECNO") {
            hnRecno = pos;
            cRecnoName = col.name;
        } else if (col.name == cDeletedName) {
            hnDeleted = pos;
            col.nullable = false;
        } else if (col.name == kHistColumn && lISAM) {
            nPosDtHist = pos;
            lHistoric = true;
        } else if (col.name == "R_E_C_N_O_") {
            hnRecno = pos;
            cRecnoName = col.name;
            nTCCompat = 2;
            lTcNextRecord = true;
            lUseSequences = false;
        } else if (col.name == "D_E_L_E_T_") {
            hnDeleted = pos;
            cDeletedName = col.name;
            nTCCompat = 4;
        }
        if (!cColPK.empty() && col.name == cColPK) nPosColPK = pos;
        aNames.push_back(col.name);
        aNamesLower.push_back(sqltext::lower(col.name));
        aEmptyBuffer.push_back(col.multiLang ? rt::Value::array() : SR_BLANKVAR(col.type, col.len, col.dec));
    }
    // Second pass: which columns are visible fields. The deleted column, R_E_C_D_E_L_ and
    // INDKEY_/INDFOR_ columns are always hidden. The record number is hidden only under its
    // default name with the hide switch on, and the history column only with its own switch.
    for (std::size_t i = 0; i < aFields.size(); ++i) {
        SR_COLUMN& col = aFields[i];
        const int pos = static_cast<int>(i) + 1;
        bool field = true;
        if (pos == hnDeleted || col.name == "R_E_C_D_E_L_" || sqltext::startsWith(col.name, "INDKEY_") ||
            sqltext::startsWith(col.name, "INDFOR_"))
            field = false;
        if (pos == hnRecno && col.name == recnoDefault && SR_SETHIDERECNO()) field = false;
        if (col.name == kHistColumn && SR_SETHIDEHISTORIC()) field = false;
        if (!field) continue;
        aIniFields.push_back({col.name, col.type, col.len, col.dec, pos});
        // iniField is the 1-based index of the column in aIniFields.
        col.iniField = static_cast<int>(aIniFields.size());
    }
    nFields = static_cast<int>(aFields.size());
    // With no key column configured, the record-number column serves as the key.
    if (nPosColPK == 0 && cColPK.empty()) nPosColPK = hnRecno;
    aSelectList.assign(aFields.size(), 0);
    // A table without a record-number column cannot be opened; error 24 names the expected column
    // and the table.
    if (lISAM && hnRecno == 0) {
        RuntimeErr("24", SR_MSG(24) + cRecnoName + " / " + cFileName);
        return false;
    }
    if (cacheInfo) {
        cacheInfo->fields = aFields;
        cacheInfo->names = aNames;
        cacheInfo->emptyBuffer = aEmptyBuffer;
        cacheInfo->hnRecno = hnRecno;
        cacheInfo->hnDeleted = hnDeleted;
        cacheInfo->iniFields = aIniFields;
        cacheInfo->nPosDtHist = nPosDtHist;
        cacheInfo->nPosColPK = nPosColPK;
    }
    return true;
}

// A query-only area: every row of the statement into aCache (slots 1..n).
bool SR_WORKAREA::loadQueryResult() {
    // A query without a record-number column gets one: a 15-digit numeric column appended at the
    // end and filled with each row's slot. The area is then made read-only.
    bool synthetic = false;
    if (hnRecno == 0) {
        SR_COLUMN col;
        col.name = cRecnoName;
        col.type = 'N';
        col.len = 15;
        col.db.name = cRecnoName;
        col.db.type = 'N';
        col.db.len = 15;
        col.db.sqlType = 2;
        col.db.pos = 0;
        aFields.push_back(col);
        aNames.push_back(cRecnoName);
        aNamesLower.push_back(sqltext::lower(cRecnoName));
        aEmptyBuffer.push_back(SR_BLANKVAR('N', 15, 0));
        hnRecno = static_cast<int>(aFields.size());
        nFields = hnRecno;
        aSelectList.push_back(0);
        lCanUpd = lCanIns = lCanDel = false;
        synthetic = true;
    }
    FieldList read;
    for (const SR_COLUMN& col : aFields) read.push_back(col.db);
    // Slot 0 is a placeholder so the rows fill slots 1..n.
    aCache.assign(1, rt::Array{});
    std::int64_t highest = 0;
    std::size_t capacity = 10;
    aCache.reserve(capacity + 1);
    while (true) {
        int rc = oSql->FetchRaw(true, &read);
        if (rc == sqlrc::NoMoreData) break;
        if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) {
            std::string err = oSql->LastError();
            oSql->FreeStatement();
            RuntimeErr("999", "[FetchLine Failure][" + std::to_string(rc) + "] " + err + "\r\n\r\n" +
                                  "Last command sent to database : \r\n" + cCustomSQL);
            return false;
        }
        if (aCache.size() - 1 == capacity) {
            // Capacity grows 10, 50, 100, 500, then by 500 at a time (1000, 1500, ...). It only
            // reserves; rows are still pushed one by one.
            capacity = capacity < 10    ? 10
                       : capacity < 50  ? 50
                       : capacity < 100 ? 100
                       : capacity < 500 ? 500
                                        : capacity + 500;
            aCache.reserve(capacity + 1);
        }
        rt::Array row;
        oSql->Getline(read, true, row);
        // Each row is sized to the field list so the synthetic column has a place. Before
        // push_back, aCache.size() equals the slot the row will take.
        row.resize(aFields.size());
        if (synthetic)
            row[static_cast<std::size_t>(hnRecno - 1)] =
                rt::Value::integer(static_cast<std::int64_t>(aCache.size()), 15);
        // The highest record number becomes lastRec; with the synthetic column that is the row
        // count.
        highest = std::max(highest, rowRecno(row));
        aCache.push_back(std::move(row));
    }
    oSql->FreeStatement();
    nLastRec = highest;
    aInfo.lastRec = highest;
    aInfo.columnCount = nFields;
    aInfo.found = false;
    aInfo.slot = 1;
    Default();
    return true;
}

std::int64_t SR_WORKAREA::GetNextRecordNumber() {
    // A number the caller chose wins, once: the callback's counter knows
    // nothing of the rows it copies.
    if (nAppendRecno > 0) return std::exchange(nAppendRecno, 0);
    if (lQuickAppend) return aInfo.lastRec + 1;
    if (!oSql->lUseSequences || !lUseSequences) {
        if (lTcNextRecord) return SR_TCNEXTRECORD(*oSql, cFileName);
        if (rt::routineExists("SR_GETNEXTRECORDBLOCK")) {
            rt::Value b = rt::callRoutine("SR_GETNEXTRECORDBLOCK");
            if (b.isBlock()) {
                rt::Value v = b.eval({});
                if (v.isNumber()) return v.toInt();
            }
        }
    }
    return aInfo.lastRec + 1;
}

std::int64_t SR_WORKAREA::LineCount(bool showError) {
    std::int64_t n = 0;
    if (!lISAM) {
        // A query's count is the rows it loaded, slot 0 excluded; a non-zero fixed switch value
        // replaces the count for tables.
        n = static_cast<std::int64_t>(aCache.size()) - 1;
    } else if (int fixed = SR_SETNLINECOUNTRESULT(); fixed != 0) {
        n = fixed;
    } else {
        const std::string rec = quotedRecno();
        // PostgreSQL reads the top record number with ORDER BY ... DESC LIMIT 1; other systems use
        // MAX.
        std::string sql = isPostgres()
                              ? "SELECT " + rec + " FROM " + cQualifiedTableName + " ORDER BY " + rec + " DESC LIMIT 1"
                              : "SELECT MAX( " + rec + " ) FROM " + cQualifiedTableName;
        sql += comment("Counting Records");
        rt::Value rows;
        int rc = oSql->Exec(sql, showError, true, &rows);
        rt::Value answer = rows.isArray() && rows.size() > 0 ? rows.at(0).at(0) : rt::Value();
        // On PostgreSQL no row at all is an empty table (a row whose record
        // number is null comes first in that order): nothing to count.
        const bool noRow = isPostgres() && sqlrc::succeeded(rc) && rows.isArray() && rows.size() == 0;
        if (noRow) answer = rt::Value(0);
        // When the first answer is not a number (for example a null MAX), COUNT of the
        // record-number column is used instead; that counts rows whose record number is not null
        // rather than giving the highest one.
        if ((rc == sqlrc::Success || rc == sqlrc::SuccessWithInfo || rc == sqlrc::NoMoreData) && !answer.isNumber()) {
            rows = rt::Value();
            rc = oSql->Exec("SELECT COUNT( " + rec + " ) FROM " + cQualifiedTableName + comment("Counting Records"),
                            showError, true, &rows);
            answer = rows.isArray() && rows.size() > 0 ? rows.at(0).at(0) : rt::Value();
        }
        // Any failing return code gives -1, which sqlOpenArea turns into error 27.
        if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo && rc != sqlrc::NoMoreData) return -1;
        n = answer.toInt();
    }
    aInfo.lastRec = n;
    // A count of zero marks the table empty, positioned on record 1 with bof and eof.
    if (n == 0) markEmpty();
    return n;
}

std::int64_t SR_WORKAREA::markEmpty() {
    lEmptyTable = true;
    aInfo.recno = 1;
    aInfo.lastRec = 0;
    aInfo.bof = aInfo.eof = true;
    // Returns 0 so it can stand in as a count.
    return 0;
}

int SR_WORKAREA::sqlRecSize() const {
    int total = 0;
    // Sums the lengths of every column, the record-number and deleted columns included.
    for (const SR_COLUMN& c : aFields) total += c.len;
    return total;
}

}  // namespace rvz
