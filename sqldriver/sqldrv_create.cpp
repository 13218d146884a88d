// Creating an SQL table from a field list: the old table of that name and
// its control rows go, the new table gets the driver's hidden columns (and
// on PostgreSQL its record-number sequence and index), it is registered in
// SR_MGMNTTABLES, and the area is left open on it as an open would leave it.
//
// Column types keep what a DBF field holds: numbers (N, F, currency Y) as
// exact decimals on every server, binary integers (I) and doubles (B) in
// the server's own integer and double types, logicals as BOOLEAN /
// TINYINT(1) (every tinyint reads back as a logical), memos as text
// columns, date-and-time fields with their milliseconds, text columns in
// the collation of text_collation.h (on MySQL/MariaDB binary, so keys
// compare and sort as the DBF index compares them), and tables on
// MySQL/MariaDB in InnoDB (the only engine with the transactions and row
// locks the driver relies on).  Registration rows are
// written only once the table really exists.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/registry.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/control_tables.h"
#include "sqldriver/multilang_registry.h"
#include "sqldriver/mysql_column_types.h"
#include "sqldriver/sqldrv_index_support.h"
#include "sqldriver/sqllog.h"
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

using sqltext::trim;
using sqltext::upper;

constexpr std::size_t kMaxTableName = 30;
// The longest name PostgreSQL keeps whole.
constexpr std::size_t kMaxServerName = 63;

// One column as create receives it; missing trailing elements of the
// caller's row take their defaults.
struct NewColumn {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
    bool nullable = true;
    bool multiLang = false;
    int pkRank = 0;
};

std::vector<NewColumn> readStructure(const rt::Value& structure) {
    std::vector<NewColumn> out;
    if (!structure.isArray()) return out;
    for (const rt::Value& row : *structure.arr()) {
        if (!row.isArray()) continue;
        NewColumn c;
        c.name = upper(trim(row.at(0).str()));
        const std::string type = upper(trim(row.at(1).str()));
        c.type = type.empty() ? ' ' : type[0];
        c.len = static_cast<int>(row.at(2).toInt());
        c.dec = static_cast<int>(row.at(3).toInt());
        c.nullable = row.at(4).isLogical() ? row.at(4).logical() : true;
        c.multiLang = row.at(6).isLogical() && row.at(6).logical();
        c.pkRank = row.at(9).isNumber() ? static_cast<int>(row.at(9).toInt()) : 0;
        out.push_back(std::move(c));
    }
    return out;
}

std::string num(int n) { return std::to_string(n); }

int mySqlVersionDigits(const SR_CONNECTION& c) {
    std::string digits;
    for (char ch : c.cSystemVers) {
        if (ch >= '0' && ch <= '9') digits += ch;
        if (digits.size() == 3) break;
    }
    return digits.empty() ? 999 : std::stoi(digits);
}

// What the table-information routine tells about a file, when the program
// installed one; else the default name mapping.
SR_TABLEDESC tableDescFor(std::string_view file, int nSystemID) {
    SR_TABLEDESC d;
    if (rt::routineExists("SR_GETTABLEINFOBLOCK")) {
        rt::Value block = rt::callRoutine("SR_GETTABLEINFOBLOCK");
        if (block.isBlock()) {
            rt::Value args[] = {rt::Value(std::string(file)), rt::Value(nSystemID)};
            rt::Value a = block.eval(args);
            if (a.isArray() && a.at(0).isString()) {
                auto text = [&](std::size_t i) { return a.at(i).isString() ? a.at(i).str() : std::string(); };
                auto flag = [&](std::size_t i, bool dflt) { return a.at(i).isLogical() ? a.at(i).logical() : dflt; };
                d.name = a.at(0).str();
                if (a.at(1).isArray())
                    for (const rt::Value& f : *a.at(1).arr())
                        if (f.isString()) d.filters.push_back(f.str());
                d.keyColumn = text(2);
                if (a.at(3).isNumber()) d.relationType = static_cast<int>(a.at(3).toInt());
                d.owner = text(4);
                if (a.at(5).isLogical()) d.allInCache = a.at(5).logical();
                d.customSql = text(6);
                d.canInsert = flag(7, true);
                d.canUpdate = flag(8, true);
                d.canDelete = flag(9, true);
                d.historic = flag(10, false);
                d.recnoName = text(11);
                d.deletedName = text(12);
                if (a.at(13).isNumber()) d.connection = static_cast<int>(a.at(13).toInt());
                return d;
            }
        }
    }
    d.name = defaultSqlName(file);
    d.owner = SR_GETGLOBALOWNER();
    return d;
}

// Builds and runs the statements of one create.
struct TableCreator {
    SR_WORKAREA& wa;
    SR_CONNECTION& c;
    std::string name;     // upper case, at most 30
    std::string short27;  // for sequence and index names
    std::string table;    // owner + quoted name
    std::string tools;    // owner of the control tables
    // Its record-number sequence (PostgreSQL): named after the table, or
    // apart where another table draws from that one (ownSequence).
    std::string seqName = short27 + "_SQ";
    bool ownSequence = false;

    int id() const { return c.nSystemID; }
    bool pg() const { return id() == sysid::PostgreSQL; }
    bool my() const { return id() == sysid::MySQL || id() == sysid::MariaDB; }
    std::string literal(const std::string& text) const { return SR_SUBQUOTED('C', rt::Value(text), id()); }
    std::string sequence() const { return wa.cOwner + SR_DBQUALIFY(seqName, id()); }

    // A statement whose failure is expected and harmless; it can never
    // spoil the transaction around it.
    void quiet(const std::string& sql) { execGuardedCommitted(c, sql); }

    bool tableExists() {
        const int rc =
            execGuardedCommitted(c, "SELECT * FROM " + table + " WHERE 0 = 2" + wa.comment("check dropped table"));
        return sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData;
    }

    // On PostgreSQL "IF EXISTS": a table that is not there is no failure,
    // and a drop that went through leaves nothing to check.
    std::string dropStatement(bool ifExists = false) const {
        return "DROP TABLE " + std::string(ifExists && pg() ? "IF EXISTS " : "") + table + (pg() ? " CASCADE" : "") +
               wa.comment("create table");
    }

    std::vector<std::string> wipeStatements() const {
        const std::string n = literal(name);
        std::vector<std::string> out = {
            "DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE TABLE_ = " + n + wa.comment("Wipe index info"),
            "DELETE FROM " + tools + "SR_MGMNTTABLES WHERE TABLE_ = " + n + wa.comment("Wipe table info"),
            "DELETE FROM " + tools + "SR_MGMNTLANG WHERE TABLE_ = " + n + wa.comment("Wipe table info")};
        for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTCONSTRSRCCOLS"})
            out.push_back("DELETE FROM " + tools + t + " WHERE SOURCETABLE_ = " + n + wa.comment("Wipe table info"));
        return out;
    }

    // Sets the record-number sequence past `last` (nothing given yet: back
    // to 1), as the copy of a file sets it before its rows.
    std::string sequenceSetting(std::int64_t last) const {
        return "SELECT setval(" + literal(sequence()) + ", " +
               (last > 0 ? std::to_string(last) + ", true" : std::string("1, false")) + ")";
    }

    std::vector<std::string> sequenceStatements() const {
        return {"DROP SEQUENCE IF EXISTS " + sequence(), "CREATE SEQUENCE " + sequence() + " START 1"};
    }

    // The old table, its control rows and (PostgreSQL) its sequence gone, a
    // new sequence made, each statement committed on its own: on PostgreSQL
    // all in one round trip.  False when the old table stays.
    bool clearTheWay() {
        if (my()) return clearTheWayMy();
        std::vector<std::string> first = {dropStatement(true)};
        for (std::string& w : wipeStatements()) first.push_back(std::move(w));
        if (pg())
            for (std::string& q : sequenceStatements()) first.push_back(std::move(q));
        const std::vector<int> rc = execEachCommitted(c, first);
        if (pg() && sqlrc::succeeded(rc[0])) {
            if (!sqlrc::succeeded(rc[rc.size() - 2])) sequenceApart();
            return true;
        }
        if (tableExists()) {
            c.Exec(dropStatement(), true);
            c.Commit();
            if (tableExists()) return false;
        }
        // The sequence again: the table that was still there may have kept
        // the old one from going.
        if (pg() && !sqlrc::succeeded(execEachCommitted(c, sequenceStatements()).front())) sequenceApart();
        return true;
    }

    // The sequence of the table's name outlived the old table: another
    // table's record numbers come from it (a table renamed away keeps its
    // sequence).  It is left as it is, and the new table gets one of its
    // own under a name apart, which goes with the table when it is dropped.
    void sequenceApart() {
        const std::string apart = indexNameApart(wa, seqName, kMaxServerName, {}, "Sequence").name;
        if (apart == seqName) return;
        seqName = apart;
        ownSequence = true;
        execEachCommitted(c, {"CREATE SEQUENCE " + sequence() + " START 1"});
    }

    std::string decimalType(int n, int d, bool notNull) const {
        if (pg())
            return "NUMERIC (" + num(n) + "," + num(std::min(d, n)) + ")  default 0 " + (notNull ? " NOT NULL " : "");
        return mySqlNumericType() + " (" + num(std::min(n, 65)) + "," + num(std::min({d, n, 30})) + ") " +
               (notNull ? " NOT NULL " : "");
    }

    std::string typeText(const NewColumn& col, bool notNull) const {
        const std::string nn = notNull ? " NOT NULL" : "";
        const int n = std::max(col.len, 1);
        const int d = std::max(col.dec, 0);
        switch (col.type) {
            case 'C':
                if (pg()) {
                    std::string t = (n >= SR_SETMININUMVARCHAR2SIZE() ? "VARCHAR (" : "CHAR (") + num(n) + ")" +
                                    textCollation(id()) + " " + nn;
                    if (col.name == wa.cDeletedName) t += " default ' '";
                    return t;
                }
                return (n > 255 ? "VARCHAR (" : "CHAR (") + num(n) + ")" + textCollation(id()) + " " + nn;
            case 'D': return "DATE";
            case 'L': return pg() ? "BOOLEAN" : "TINYINT (1)";
            case 'M':
                if (pg()) return col.len == 4 ? "XML" : "TEXT" + textCollation(id());
                return mySqlMemoType() + textCollation(id());
            case 'N':
                if (col.name == wa.cRecnoName) {
                    if (pg())
                        return "NUMERIC (" + num(n) + "," + num(d) + ") default (nextval(" + literal(sequence()) +
                               ")) NOT NULL UNIQUE";
                    return "BIGINT (" + num(n) + ") NOT NULL UNIQUE AUTO_INCREMENT ";
                }
                return decimalType(n, d, notNull);
            case 'F':  // a number in text form like N: the same exact decimal
                return decimalType(n, d, notNull);
            case 'I':  // 32-bit binary integer
                return (pg() ? "INTEGER  default 0 " : "INT ") + std::string(notNull ? " NOT NULL " : "");
            case 'Y':  // currency: 64 bits of ten-thousandths, 15 integer digits
                return decimalType(20, 4, notNull);
            case 'B':  // binary double: only a double column holds every value exactly
                return (pg() ? "DOUBLE PRECISION  default 0 " : "DOUBLE ") + std::string(notNull ? " NOT NULL " : "");
            case 'T':
                if (pg()) return col.len == 4 ? "time  without time zone " : "timestamp  without time zone ";
                return mySqlDateTimeType(c, col.len == 4) + " ";
            default:
                SR_MSGLOGFILE({rt::Value(SR_MSG(9) + col.name + " (" + std::string(1, col.type) + ")")});
                return "";
        }
    }

    std::string createStatement(const std::vector<NewColumn>& cols) const {
        std::string sql = "CREATE TABLE " + table + " ( ";
        for (std::size_t i = 0; i < cols.size(); ++i) {
            const NewColumn& col = cols[i];
            const bool typeTakesNotNull = col.type == 'C' || col.type == 'N' || col.type == 'F' || col.type == 'I' ||
                                          col.type == 'Y' || col.type == 'B';
            const bool notNull = typeTakesNotNull && (!col.nullable || col.pkRank > 0);
            sql += "   " + SR_DBQUALIFY(col.name, id()) + " " + typeText(col, notNull);
            sql += i + 1 < cols.size() ? ", \r\n" : "\r\n";
        }
        sql += " )";
        if (id() == sysid::MariaDB) sql += " Engine=InnoDb ";
        else if (id() == sysid::MySQL) sql += mySqlVersionDigits(c) < 505 ? " Type=InnoDb " : " Engine=InnoDb ";
        return sql;
    }

    // MySQL/MariaDB: the old table is dropped only when the check finds
    // one (for a new table, a statement fewer); the check before the drop
    // leaves what the check after it would.
    bool clearTheWayMy() {
        // The check is committed with the wipe after it.
        const int rc = execGuarded(c, "SELECT * FROM " + table + " WHERE 0 = 2" + wa.comment("check dropped table"));
        const bool there = sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData;
        std::vector<std::string> statements;
        if (there) statements.push_back(dropStatement());
        for (std::string& w : wipeStatements()) statements.push_back(std::move(w));
        execEachCommitted(c, statements);
        if (there && tableExists()) {
            c.Exec(dropStatement(), true);
            c.Commit();
            if (tableExists()) return false;
        }
        return true;
    }

    // The primary key's statement, or "" when no column has a rank in it.
    // With `nameApart` its name is one no other table holds (a lookup).
    std::string primaryKeyStatement(std::vector<NewColumn> cols, bool nameApart = false) const {
        cols.erase(std::remove_if(cols.begin(), cols.end(), [](const NewColumn& k) { return k.pkRank <= 0; }),
                   cols.end());
        if (cols.empty()) return {};
        std::stable_sort(cols.begin(), cols.end(),
                         [](const NewColumn& a, const NewColumn& b) { return a.pkRank < b.pkRank; });
        std::string list;
        for (const NewColumn& k : cols) list += (list.empty() ? "" : ", ") + SR_DBQUALIFY(k.name, id());
        // The key's index takes the constraint's name: on PostgreSQL one
        // another table may hold, which the step-by-step path goes apart from.
        const std::string constraint = nameApart ? indexNameApart(wa, name + "_PK", kMaxServerName).name : name + "_PK";
        return "ALTER TABLE " + table + " ADD CONSTRAINT " + SR_DBQUALIFY(constraint, id()) + " PRIMARY KEY (" + list +
               ")";
    }

    std::string recnoIndexStatement(bool nameApart = false) const {
        const std::string index =
            nameApart ? indexNameApart(wa, short27 + "_SR", kMaxServerName).name : short27 + "_SR";
        return "CREATE  INDEX " + SR_DBQUALIFY(index, id()) + " ON " + table + "(" + wa.quotedRecno() + ") " +
               wa.comment("Unique Index");
    }

    std::vector<std::string> multiLangStatements(const std::vector<NewColumn>& cols) const {
        std::vector<std::string> out;
        for (const NewColumn& col : cols)
            out.push_back("INSERT INTO " + tools + "SR_MGMNTLANG ( TABLE_ , COLUMN_, TYPE_, LEN_, DEC_ ) VALUES ( " +
                          literal(name) + "," + literal(col.name) + ", " + literal(std::string(1, col.type)) + "," +
                          literal(num(col.len)) + "," + literal(num(col.dec)) + " )");
        return out;
    }

    std::string unregisterStatement() const {
        return "DELETE FROM " + tools + "SR_MGMNTTABLES WHERE TABLE_ = " + literal(name);
    }
    static std::string createdStamp() { return sqltext::dtos(rt::today()) + rt::timeText(); }
    std::string registerStatement(const std::string& stamp = createdStamp()) const {
        return "INSERT INTO " + tools + "SR_MGMNTTABLES ( TABLE_ , SIGNATURE_, CREATED_, TYPE_, REGINFO_ ) VALUES ( " +
               literal(name) + "," + literal(kMgmntVersion) + ", " + literal(stamp) + "," + literal("TABLE") + ",' ' )";
    }

    // Everything after the table's creation, statement by statement.  The
    // one text of a create fails whole where another table holds one of
    // the new table's index names (a table renamed away keeps them): here
    // those indexes go under names apart.
    void finish(const std::vector<NewColumn>& cols, const std::vector<NewColumn>& multiLang) {
        if (ownSequence)
            execCommitted(c, "ALTER SEQUENCE " + sequence() + " OWNED BY " + table + "." + wa.quotedRecno());
        if (pg()) execCommitted(c, recnoIndexStatement(true));
        if (const std::string pk = primaryKeyStatement(cols, true); !pk.empty()) execCommitted(c, pk);
        for (const std::string& sql : multiLangStatements(multiLang)) execCommitted(c, sql);
        if (!multiLang.empty()) SR_RELOADMLHASH(c);
        // On MySQL/MariaDB a statement that fails takes back only itself:
        // the old registration goes with the new one's commit.
        if (my()) c.Exec(unregisterStatement(), false);
        else quiet(unregisterStatement());
        execCommitted(c, registerStatement());
    }

    // The whole of a create as one list, in the order the steps take them,
    // for a server that runs them in one text (PostgreSQL): the old table,
    // its control rows and its sequence gone, the new ones made and the
    // table registered.
    std::vector<std::string> allStatements(const std::vector<NewColumn>& cols,
                                           const std::vector<NewColumn>& multiLang) const {
        if (!pg()) return {};
        std::vector<std::string> out = {dropStatement(true)};
        for (std::string& w : wipeStatements()) out.push_back(std::move(w));
        for (std::string& q : sequenceStatements()) out.push_back(std::move(q));
        out.push_back(createStatement(cols));
        out.push_back(recnoIndexStatement());
        if (std::string pk = primaryKeyStatement(cols); !pk.empty()) out.push_back(std::move(pk));
        for (std::string& m : multiLangStatements(multiLang)) out.push_back(std::move(m));
        out.push_back(unregisterStatement());
        out.push_back(registerStatement());
        return out;
    }
};

// The sequence a step-by-step create made for its table, dropped again
// unless the table was made (keep()); quietly, whatever the session's state.
class SequenceTakenBack {
public:
    explicit SequenceTakenBack(TableCreator& tc) : tc_(tc) {}
    ~SequenceTakenBack() {
        if (kept_ || !tc_.pg()) return;
        try {
            execGuardedCommitted(tc_.c, "DROP SEQUENCE IF EXISTS " + tc_.sequence());
        } catch (...) {
            // Left for the next create of the table, which drops it first.
        }
    }
    SequenceTakenBack(const SequenceTakenBack&) = delete;
    SequenceTakenBack& operator=(const SequenceTakenBack&) = delete;
    void keep() { kept_ = true; }

private:
    TableCreator& tc_;
    bool kept_ = false;
};

void forgetCachedTable(SR_CONNECTION& c, const std::string& key) {
    if (!c.aTableInfo.isArray()) return;
    std::erase_if(*c.aTableInfo.arr(), [&](const rt::Value& e) { return e.at(0).isString() && e.at(0).str() == key; });
}

// The caller's columns, without any it gave for the hidden ones, then the
// hidden columns.  A multi-language column is created as a memo and
// registered with the type the caller gave it (`multiLang`).
std::vector<NewColumn> createColumns(const SR_WORKAREA& wa, const rt::Value& structure,
                                     std::vector<NewColumn>& multiLang) {
    std::vector<NewColumn> cols;
    for (NewColumn& col : readStructure(structure)) {
        if (col.name.empty() || col.name == wa.cRecnoName) continue;
        if (SR_USEDELETEDS() && col.name == wa.cDeletedName) continue;
        if (wa.lHistoric && col.name == kHistColumn) continue;
        if (col.multiLang && SR_SETMULTILANG() && (col.type == 'C' || col.type == 'M')) {
            multiLang.push_back(col);
            col.type = 'M';
        }
        cols.push_back(std::move(col));
    }
    cols.push_back({wa.cRecnoName, 'N', 15, 0, false, false, 0});
    if (SR_USEDELETEDS()) cols.push_back({wa.cDeletedName, 'C', 1, 0, false, false, 0});
    if (wa.lHistoric) cols.push_back({kHistColumn, 'D', 8, 0, true, false, 0});
    return cols;
}

// The statement the connection's IniFields describes a table after.
std::string describeStatement(const SR_WORKAREA& wa) {
    return "SELECT A.* FROM " + wa.cQualifiedTableName + " A  WHERE 1 = 0" +
           (wa.oSql->lComments ? " /* Open Workarea */" : "");
}

TableCreator creatorFor(SR_WORKAREA& wa) {
    return TableCreator{
        wa, *wa.oSql, wa.cFileName, LIMITLEN(wa.cFileName, 3), wa.cQualifiedTableName, toolsOwnerFor(wa.oSql)};
}

}  // namespace

bool SR_WORKAREA::beginCreate(std::string_view fileName, std::string_view alias, int area) {
    cRecnoName = SR_RECNONAME();
    cDeletedName = SR_DELETEDNAME();
    aFetch.clear();
    aFetch.reserve(50);
    if (cWSID.empty()) cWSID = SR_GETUNIQUESYSTEMID();
    nFetchSize = SR_FETCHSIZE();

    oSql = SR_GETCONNECTION(0);
    if (!oSql) return false;
    SR_TABLEDESC desc = tableDescFor(fileName, oSql->nSystemID);
    desc.customSql.clear();  // a created table is a table, whatever the description says
    if (desc.connection > 0)
        if (SR_CONNECTION* other = SR_GETCONNECTION(desc.connection)) oSql = other;
    cFileName = upper(SR_PARSEFILENAME(desc.name));
    if (cFileName.size() > kMaxTableName) cFileName.resize(kMaxTableName);
    applyTableDesc(desc, false);

    nThisArea = area;
    if (alias.empty()) {
        if (nCnt >= 998) nCnt = 0;
        cAlias = "SQLDRV_SYS_WA_" + sqltext::strZero(++nCnt, 3);
    } else {
        cAlias = std::string(alias);
    }
    cOriginalFN = upper(trim(fileName));
    aInfo.shared = false;
    lQuickAppend = true;
    if (SR_GETFASTOPEN()) aInfo.shared = true;
    lHistoric = desc.historic || SR_GETCREATEASHISTORIC();
    lOpened = lCreating = true;
    lISAM = true;
    lCanSel = true;

    std::string owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = oSql->cOwner;
    if (!owner.empty() && owner.back() != '.') owner += ".";
    cOwner = owner;
    cQualifiedTableName = cOwner + SR_DBQUALIFY(cFileName, oSql->nSystemID);
    cDel = "DELETE FROM " + cQualifiedTableName + " ";
    cUpd = "UPDATE " + cQualifiedTableName + " SET ";
    return true;
}

std::optional<AheadPlan> SR_WORKAREA::planAhead(const rt::Value& structure, std::string_view fileName,
                                                std::int64_t records) {
    SR_WORKAREA wa;  // never opened: it only names things as a create would
    SR_CONNECTION* active = SR_GETCONNECTION(0);
    if (!active || !wa.beginCreate(fileName, "AHEAD", 0) || wa.oSql != active) return std::nullopt;
    SR_CONNECTION& c = *wa.oSql;
    const bool pg = c.nSystemID == sysid::PostgreSQL;
    if (!pg && c.nSystemID != sysid::MySQL && c.nSystemID != sysid::MariaDB) return std::nullopt;
    // The existence test of the export must read the name the create makes.
    if (existTableTarget(c, fileName) != wa.cQualifiedTableName) return std::nullopt;
    const std::string probe = existTableStatement(c, fileName);
    std::vector<NewColumn> multiLang;
    const std::vector<NewColumn> cols = createColumns(wa, structure, multiLang);
    if (!multiLang.empty()) return std::nullopt;
    TableCreator tc = creatorFor(wa);

    AheadPlan plan;
    plan.key = wa.cFileName;
    plan.qualified = wa.cQualifiedTableName;
    plan.probe = probe;
    plan.createText = tc.createStatement(cols);
    plan.describeSql = describeStatement(wa);
    if (pg) {
        plan.oneText = true;
        plan.make = tc.allStatements(cols, multiLang);
        plan.make.push_back(tc.sequenceSetting(records));
        plan.sequenceAt = records;
        plan.undo = {tc.dropStatement(true)};
        for (std::string& w : tc.wipeStatements()) plan.undo.push_back(std::move(w));
        plan.undo.push_back("DROP SEQUENCE IF EXISTS " + tc.sequence());
        // Which table stands under the name (its oid), and whether it holds
        // rows: fails when none stands.
        plan.identity = "SELECT CAST(" + tc.literal(wa.cQualifiedTableName) +
                        "::regclass::oid AS text) || CASE WHEN EXISTS (SELECT 1 FROM " + wa.cQualifiedTableName +
                        ") THEN ' rows' ELSE '' END";
        plan.lock = "LOCK TABLE " + wa.cQualifiedTableName + " IN ACCESS EXCLUSIVE MODE";
        plan.confirmAtTake = true;
    } else {
        // As the step-by-step create makes it on a table that is not there.
        plan.make = tc.wipeStatements();
        plan.make.push_back("COMMIT");
        plan.make.push_back(plan.createText);
        if (std::string pk = tc.primaryKeyStatement(cols); !pk.empty()) plan.make.push_back(std::move(pk));
        plan.make.push_back(tc.unregisterStatement());
        const std::string stamp = TableCreator::createdStamp();
        plan.make.push_back(tc.registerStatement(stamp));
        plan.make.push_back("COMMIT");
        plan.undo = {tc.dropStatement()};
        for (std::string& w : tc.wipeStatements()) plan.undo.push_back(std::move(w));
        plan.undo.push_back("COMMIT");
        // The server cannot tell one table from another of the same name:
        // the registration it was given (another create wipes it before it
        // makes its own table), and whether it holds rows.
        plan.identity = "SELECT CONCAT(MAX(CREATED_), CASE WHEN EXISTS (SELECT 1 FROM " + wa.cQualifiedTableName +
                        ") THEN ' rows' ELSE '' END) FROM " + tc.tools +
                        "SR_MGMNTTABLES WHERE TABLE_ = " + tc.literal(tc.name);
        plan.madeIdentity = stamp;
    }
    return plan;
}

SR_WORKAREA& SR_WORKAREA::sqlCreate(const rt::Value& structure, std::string_view fileName, std::string_view alias,
                                    int area) {
    if (!beginCreate(fileName, alias, area)) {
        lOpened = false;
        return *this;
    }
    forgetCachedTable(*oSql, cOriginalFN);
    TableCreator tc = creatorFor(*this);
    std::vector<NewColumn> multiLang;
    const std::vector<NewColumn> cols = createColumns(*this, structure, multiLang);

    // On PostgreSQL the whole create goes in one round trip, one
    // transaction; should anything in it fail, it is all taken back and
    // made again step by step, each statement committed on its own, as on
    // every other server, where each failure is handled as it comes.
    enum class Outcome { Created, NotCreated, OldTableStays };
    Outcome outcome = Outcome::NotCreated;
    const auto stepByStep = [&] {
        oSql->Commit();
        oSql->nTransacCount = 0;
        if (!tc.clearTheWay()) {
            outcome = Outcome::OldTableStays;
            return;
        }
        oSql->Commit();
        // A table the server does not make (or whose making is cut short,
        // the error raised) takes the sequence just made for it back.
        SequenceTakenBack sequence(tc);
        if (!sqlrc::succeeded(execCommitted(*oSql, tc.createStatement(cols)))) return;
        sequence.keep();
        outcome = Outcome::Created;
        tc.finish(cols, multiLang);
    };
    // A table made ahead for this create (the same CREATE TABLE) is taken
    // as made: committed now, its columns as described where it was made.
    std::optional<AheadTable> ahead;
    if (const std::shared_ptr<TablesAhead> maker = oSql->tablesAhead.lock(); maker && multiLang.empty())
        ahead = maker->take(cFileName, tc.createStatement(cols));
    if (ahead) {
        oSql->Commit();
        oSql->nTransacCount = 0;
        outcome = Outcome::Created;
        oSequenceAt = ahead->sequenceAt;
    } else if (execTogetherOr(*oSql, tc.allStatements(cols, multiLang), stepByStep)) {
        outcome = Outcome::Created;
        oSql->nTransacCount = 0;
        if (!multiLang.empty()) SR_RELOADMLHASH(*oSql);
    }
    if (outcome == Outcome::OldTableStays) {
        SR_MSGLOGFILE({rt::Value("Could not drop existing table " + cFileName + " in dbCreate()")});
        lOpened = false;
        return *this;
    }
    if (outcome == Outcome::NotCreated) {
        lOpened = false;
        RuntimeErr("27", SR_MSG(27), 2, 21, 1001);
        return *this;
    }

    if (tc.pg()) oRecnoSequence = tc.sequence();
    // Open the new table as an open would.  The table this session made a
    // moment ago holds no row: it is not counted.
    markEmpty();
    if (!IniFields(true, false, nullptr, ahead ? &ahead->fields : nullptr)) {
        lOpened = false;
        RuntimeErr("27", SR_MSG(27), 2, 21, 1001);
        return *this;
    }
    aCache.assign(kCacheSize + 1, rt::Array{});
    GetBuffer(true);
    aInfo.bof = true;
    nCurrentFetch = nFetchSize;
    aInfo.skipped = 0;
    cLastMove = "OPEN";
    Optmizer_1s.clear();
    Optmizer_1e.clear();
    lLimitRows = isPostgres() || isMySql();
    if (lLimitRows) Optmizer_1e = " LIMIT 1";
    aInfo.recnoPos = hnRecno;
    aInfo.deletedPos = hnDeleted;
    aInfo.columnCount = nFields;
    nLogMode = oSql->nLogMode;

    // The table's registered indexes were wiped with it a moment ago: it
    // has none to load.
    aIndexMgmnt.clear();
    if (!takeOpenLocks()) {
        lOpened = false;
        return *this;
    }
    _SR_REGISTER(*this);
    // The area is now an ordinary open area: closing it unregisters it.
    lCreating = false;
    return *this;
}

}  // namespace rvz
