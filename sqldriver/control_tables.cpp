#include "sqldriver/control_tables.h"

#include "runtime/clock.h"
#include "runtime/rdd.h"
#include "runtime/workarea.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"

namespace rvz {

using namespace sqltext;

namespace {

struct IndexDef {
    const char* name;
    const char* columns;
};

struct TableDef {
    const char* name;
    const char* columns;  // "" for SR_MGMNTLOCKS, whose columns depend on the product
    std::vector<IndexDef> indexes;
};

const std::vector<TableDef>& tableDefs() {
    static const std::vector<TableDef> defs = {
        {"SR_MGMNTVERSION", "VERSION_ CHAR(20), SIGNATURE_ CHAR(20)", {}},
        {"SR_MGMNTINDEXES",
         "TABLE_ CHAR(50), SIGNATURE_ CHAR(20), IDXNAME_ CHAR(64), PHIS_NAME_ CHAR(64), IDXKEY_ VARCHAR(254), "
         "IDXFOR_ VARCHAR(254), IDXCOL_ CHAR(3), TAG_ CHAR(30), TAGNUM_ CHAR(6)",
         {{"SR_MGMNTINDEX01", "TABLE_"}, {"SR_MGMNTINDEX02", "IDXNAME_"}}},
        {"SR_MGMNTTABLES",
         "TABLE_ CHAR(50), SIGNATURE_ CHAR(20), CREATED_ CHAR(20), TYPE_ CHAR(30), REGINFO_ CHAR(15)",
         {{"SR_MGMNTTABLES01", "TABLE_"}}},
        {"SR_MGMNTCONSTRAINTS",
         "SOURCETABLE_ CHAR(50), TARGETTABLE_ CHAR(50), CONSTRNAME_ CHAR(50), CONSTRTYPE_ CHAR(2)",
         {{"SR_MGMNTCONSTRAINTS01", "SOURCETABLE_, CONSTRNAME_"}}},
        {"SR_MGMNTCONSTRSRCCOLS",
         "SOURCETABLE_ CHAR(50), CONSTRNAME_ CHAR(50), ORDER_ CHAR(02), SOURCECOLUMN_ CHAR(50)",
         {{"SR_MGMNTCONSTRSRCCOLS01", "SOURCETABLE_, CONSTRNAME_, ORDER_"}}},
        {"SR_MGMNTCONSTRTGTCOLS",
         "SOURCETABLE_ CHAR(50), CONSTRNAME_ CHAR(50), ORDER_ CHAR(02), TARGETCOLUMN_ CHAR(50)",
         {{"SR_MGMNTCONSTRTGTCOLS01", "SOURCETABLE_, CONSTRNAME_, ORDER_"}}},
        {"SR_MGMNTLOCKS",
         "",
         {{"SR_MGMNTLOCKS01", "LOCK_, WSID_"}, {"SR_MGMNTLOCKS02", "WSID_, LOCK_"}, {"SR_MGMNTLOCKS03", "SPID_"}}},
        {"SR_MGMNTLANG",
         "TABLE_ CHAR(50), COLUMN_ CHAR(50), TYPE_ CHAR(1), LEN_ CHAR(8), DEC_ CHAR(8)",
         {{"SR_MGMNTLANG01", "TABLE_, COLUMN_"}}},
    };
    return defs;
}

const TableDef* findDef(const std::string& name) {
    for (const TableDef& d : tableDefs())
        if (name == d.name) return &d;
    return nullptr;
}

// SPID_ holds a server process id.  PostgreSQL backend pids reach 7 digits
// and more (pid_max up to 4194304), so the column is wider than a 6-digit
// number; MySQL thread ids grow without bound.
constexpr int kSpidDigits = 12;

std::string lockColumns(int id) {
    std::string spid, login;
    switch (id) {
        case sysid::MSSQL7:
        case sysid::Azure:
            spid = "NUMERIC(12)";
            login = "DATETIME";
            break;
        case sysid::PostgreSQL:
        case sysid::Sybase:
        case sysid::Cache:
            spid = "NUMERIC(12)";
            login = "TIMESTAMP";
            break;
        case sysid::Oracle:
            spid = "NUMBER(12)";
            login = "TIMESTAMP";
            break;
        case sysid::IBMDB2:
        case sysid::MySQL:
        case sysid::MariaDB:
        case sysid::Adabas:
        case sysid::Ingres:
        case sysid::Informix:
        case sysid::Firebird:
            spid = "DECIMAL(12)";
            login = "TIMESTAMP";
            break;
        default:
            spid = "CHAR(12)";
            login = "CHAR(50)";
            break;
    }
    return "LOCK_ CHAR(250) NOT NULL UNIQUE, WSID_ CHAR(250) NOT NULL, SPID_ " + spid + ", LOGIN_TIME_ " + login;
}

// How the set-up's statements run.  Every one goes without an error
// message: a failure (a table that exists already, no permission) is
// passed over and the next step runs.
//
// On PostgreSQL the whole set-up is one transaction: each statement runs
// under a savepoint, so one that fails leaves the others standing, and one
// commit at the end makes the tables and the version row appear together.
// A run killed part-way leaves nothing behind, and the next one starts
// afresh.  MySQL/MariaDB commit each table statement on their own; there
// every statement is committed at once, and a set-up cut short is finished
// by the next one (completeControlTables).
class SetupRun {
public:
    explicit SetupRun(SR_CONNECTION& c) : c_(c), oneTransaction_(c.nSystemID == sysid::PostgreSQL) {}

    SR_CONNECTION& connection() { return c_; }

    int quiet(const std::string& sql) {
        if (oneTransaction_) return execGuarded(c_, sql);
        const int rc = c_.Exec(sql, false);
        c_.Commit();
        return rc;
    }
    // The one statement of the set-up whose failure is reported.
    void reported(const std::string& sql) {
        c_.Exec(sql);
        if (!oneTransaction_) c_.Commit();
    }
    // Whether the tables (a list "a, b" is one query) answer a query, under
    // the same names the statements use.
    bool exist(const std::string& qualifiedTables) {
        const int rc = quiet("SELECT 1 FROM " + qualifiedTables + " WHERE 0 = 2");
        return sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData;
    }
    // The end of the set-up: its one commit on PostgreSQL.
    void finish() {
        if (oneTransaction_) c_.Commit();
    }

private:
    SR_CONNECTION& c_;
    bool oneTransaction_;
};

// Answers why the table itself could not be made ("" when its statement
// went through); its indexes are made or passed over quietly.
std::string createTable(SetupRun& run, const std::string& table) {
    std::string refused;
    bool first = true;
    for (const std::string& sql : controlTableStatements(run.connection(), table)) {
        const int rc = run.quiet(sql);
        if (first && !sqlrc::succeeded(rc)) refused = run.connection().cSQLError;
        first = false;
    }
    return refused;
}

void dropTable(SetupRun& run, const std::string& table) {
    run.quiet("DROP TABLE " + toolsOwnerPrefix(run.connection()) + table);
}

void setVersion(SetupRun& run, std::string& result) {
    run.quiet("UPDATE " + toolsOwnerPrefix(run.connection()) + "SR_MGMNTVERSION SET VERSION_ = '" + kMgmntVersion +
              "'");
    result = kMgmntVersion;
}

// --- SR_MGMNTLOGCHG --------------------------------------------------------

const std::vector<rt::FieldInfo>& logChangesFields() {
    static const std::vector<rt::FieldInfo> f = {
        {"SPID_", 'N', 12, 0},    {"WPID_", 'N', 12, 0},  {"TYPE_", 'C', 2, 0},         {"APPUSER_", 'C', 50, 0},
        {"TIME_", 'C', 25, 0},    {"QUERY_", 'M', 10, 0}, {"CALLSTACK_", 'C', 1000, 0}, {"SITE_", 'C', 20, 0},
        {"CONTROL_", 'C', 50, 0}, {"COST_", 'N', 12, 0},
    };
    return f;
}

bool mySqlFamily(int id) { return id == sysid::MySQL || id == sysid::MariaDB; }

// Column type text of a driver table, for the two servers this program
// reaches (the layout the SQL work area gives a table it creates).
std::string columnType(const rt::FieldInfo& f, int id) {
    std::string n = std::to_string(f.len), d = std::to_string(f.dec);
    bool my = mySqlFamily(id);
    switch (f.type) {
        case 'C':
            if (my) return (f.len > 255 ? "VARCHAR (" : "CHAR (") + n + ") ";
            return (f.len >= SR_SETMININUMVARCHAR2SIZE() ? "VARCHAR (" : "CHAR (") + n + ") ";
        case 'M': return my ? SR_SETMYSQLMEMODATATYPE() : std::string("TEXT");
        case 'N':
            return my ? SR_SETMYSQLNUMERICDATATYPE() + " (" + n + "," + d + ") "
                      : "NUMERIC (" + n + "," + d + ")  default 0 ";
        case 'D': return "DATE";
        case 'L': return my ? "TINYINT(1)" : "BOOLEAN";
        default: return my ? "DATETIME " : "timestamp  without time zone ";
    }
}

constexpr const char* kLogChanges = "SR_MGMNTLOGCHG";

// The owner a driver table is created under: the global owner, else the
// connection's.
std::string driverTableOwner(const SR_CONNECTION& c) {
    std::string owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = c.cOwner;
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

// The query log under the name a driver table gets (lower case, quoted).
std::string logChangesTable(const SR_CONNECTION& c) {
    return driverTableOwner(c) + SR_DBQUALIFY(kLogChanges, c.nSystemID);
}

// The same statements the SQL work area sends when it creates a table, run
// as the set-up runs its own: inside its one transaction on PostgreSQL.
void createLogChangesDirect(SetupRun& run) {
    SR_CONNECTION& c = run.connection();
    const std::string name = kLogChanges;
    const int id = c.nSystemID;
    const std::string owner = driverTableOwner(c);
    const std::string table = logChangesTable(c);
    const std::string recno = SR_RECNONAME();
    const std::string tools = toolsOwnerPrefix(c);
    const std::string comment = c.lComments ? " /* create table */" : "";

    run.quiet("DROP TABLE " + table + (id == sysid::PostgreSQL ? " CASCADE" : "") + comment);
    run.quiet("DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE TABLE_ = '" + name + "'");
    run.quiet("DELETE FROM " + tools + "SR_MGMNTTABLES WHERE TABLE_ = '" + name + "'");
    run.quiet("DELETE FROM " + tools + "SR_MGMNTLANG WHERE TABLE_ = '" + name + "'");

    std::string sql = "CREATE TABLE " + table + " ( ";
    for (const rt::FieldInfo& f : logChangesFields())
        sql += "   " + SR_DBQUALIFY(f.name, id) + " " + columnType(f, id) + ", \r\n";
    if (id == sysid::PostgreSQL) {
        run.quiet("DROP SEQUENCE " + owner + name + "_SQ");
        run.quiet("CREATE SEQUENCE " + owner + name + "_SQ START 1");
        sql += "   " + SR_DBQUALIFY(recno, id) + " NUMERIC (15,0) default (nextval('" + owner + name +
               "_SQ')) NOT NULL UNIQUE\r\n )";
    } else {
        sql += "   " + SR_DBQUALIFY(recno, id) + " BIGINT (15) NOT NULL UNIQUE AUTO_INCREMENT \r\n )";
        if (mySqlFamily(id)) sql += " Engine=InnoDb ";
    }
    int rc = run.quiet(sql);
    if (sqlrc::succeeded(rc) && id == sysid::PostgreSQL)
        run.quiet("CREATE  INDEX " + name + "_SR ON " + table + "(" + SR_DBQUALIFY(recno, id) + ") " +
                  (c.lComments ? " /* Unique Index */" : ""));
    run.quiet("INSERT INTO " + tools + "SR_MGMNTTABLES ( TABLE_ , SIGNATURE_, CREATED_, TYPE_, REGINFO_ ) VALUES ( '" +
              name + "','" + kMgmntVersion + "', '" + dtos(rt::today()) + rt::timeText() + "','TABLE',' ' )");
}

// The query log: through the SQL work area (which commits as it goes) on
// MySQL/MariaDB, with the work area's statements inside the set-up's
// transaction on PostgreSQL or when that driver is not part of the program.
void createLogChanges(SetupRun& run) {
    SR_CONNECTION& c = run.connection();
    // The query log carries no deleted flag.
    bool deleteds = SR_USEDELETEDS(false);
    struct Restore {
        bool v;
        ~Restore() { SR_USEDELETEDS(v); }
    } restore{deleteds};

    rt::WorkAreas& areas = rt::workAreas();
    const int area = c.nSystemID == sysid::PostgreSQL || !rt::findRdd("SQLDRV") ? 0 : areas.freeArea();
    if (area == 0) {
        createLogChangesDirect(run);
        return;
    }
    rt::AreaSelect keep(area);
    rt::OpenInfo info;
    info.name = kLogChanges;
    info.alias = kLogChanges;
    info.driver = "SQLDRV";
    info.connection = c.nID;
    info.area = area;
    if (areas.create(info, logChangesFields(), false)) {
        info.shared = false;
        if (areas.use(info)) areas.close(area);
    }
}

// Why a control table is missing and could not be made.
std::string notMade(const std::string& table, const std::string& refused) {
    return "control table " + table + " could not be created" + (refused.empty() ? "" : ": " + refused);
}

// The columns the driver reads and writes in a control table: the first
// word of each column of its layout.
std::vector<std::string> columnNames(const std::string& layout) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from < layout.size()) {
        std::size_t to = layout.find(',', from);
        if (to == std::string::npos) to = layout.size();
        const std::string part = trim(layout.substr(from, to - from));
        names.push_back(part.substr(0, part.find(' ')));
        from = to + 1;
    }
    return names;
}

// One control table as the check sees it: its name in statements (and in
// messages) and its columns.
struct CheckedTable {
    std::string name;       // as the statements write it (owner, quotes)
    std::string shownName;  // as a message names it
    std::vector<std::string> columns;
};

std::vector<CheckedTable> checkedTables(const SR_CONNECTION& c) {
    const std::string owner = toolsOwnerPrefix(c);
    std::vector<CheckedTable> out;
    for (const TableDef& d : tableDefs())
        out.push_back({owner + d.name, d.name, columnNames(*d.columns ? d.columns : lockColumns(c.nSystemID))});
    std::vector<std::string> log;
    for (const rt::FieldInfo& f : logChangesFields()) log.push_back(SR_DBQUALIFY(f.name, c.nSystemID));
    log.push_back(SR_DBQUALIFY(SR_RECNONAME(), c.nSystemID));
    out.push_back({logChangesTable(c), kLogChanges, log});
    return out;
}

std::string withoutQuotes(std::string name) {
    std::erase_if(name, [](char ch) { return ch == '"' || ch == '`'; });
    return upper(name);
}

std::string columnList(const std::vector<std::string>& columns, const std::string& alias = {}) {
    std::string list;
    for (const std::string& col : columns) list += (list.empty() ? "" : ", ") + alias + col;
    return list;
}

// Whether the tables answer a query of their columns.
bool columnsAnswer(SetupRun& run, const std::string& from, const std::string& columns) {
    const int rc = run.quiet("SELECT " + columns + " FROM " + from + " WHERE 0 = 2");
    return sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData;
}

// The columns of a control table that is there that it lacks, said on one
// line ("" when it has them all).  A table made again by hand with other
// columns is not the driver's to repair: its rows are someone's.
std::string lackedColumns(SetupRun& run, const CheckedTable& t) {
    if (columnsAnswer(run, t.name, columnList(t.columns))) return {};
    std::vector<std::string> lacked;
    for (const std::string& col : t.columns)
        if (!columnsAnswer(run, t.name, col)) lacked.push_back(withoutQuotes(col));
    if (lacked.empty()) return {};
    return "control table " + t.shownName + " lacks the column" + (lacked.size() > 1 ? "s " : " ") + columnList(lacked);
}

// Whatever a set-up cut short left out: every control table that is
// missing is created (with its indexes), whatever the version row says.
// Answers "" when every one is there afterwards with the columns the
// driver uses, else why the first one is not (an account without the right
// to make tables, a table made again with other columns).
std::string completeControlTables(SetupRun& run) {
    SR_CONNECTION& c = run.connection();
    const std::vector<CheckedTable> tables = checkedTables(c);
    // Every table at once first: on every connect but the first they are
    // all there, and one statement says so.
    std::string from, columns;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string alias = "T" + std::to_string(i + 1);
        from += (from.empty() ? "" : ", ") + tables[i].name + " " + alias;
        columns += (columns.empty() ? "" : ", ") + columnList(tables[i].columns, alias + ".");
    }
    if (columnsAnswer(run, from, columns)) return {};
    std::string missing;
    for (const CheckedTable& t : tables) {
        if (!run.exist(t.name)) {
            std::string refused;
            if (t.shownName == kLogChanges) createLogChanges(run);
            else refused = createTable(run, t.shownName);
            if (missing.empty() && !run.exist(t.name)) missing = notMade(t.shownName, refused);
            continue;
        }
        if (missing.empty()) missing = lackedColumns(run, t);
    }
    return missing;
}

}  // namespace

const std::vector<std::string>& controlTableNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const TableDef& d : tableDefs()) n.emplace_back(d.name);
        n.emplace_back("SR_MGMNTLOGCHG");
        return n;
    }();
    return names;
}

std::string toolsOwnerFor(const SR_CONNECTION* c) {
    std::string owner = SR_GETTOOLSOWNER();
    if (owner.empty() && c) owner = c->cOwner;
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

std::string toolsOwnerPrefix(const SR_CONNECTION& c) { return toolsOwnerFor(&c); }

std::vector<std::string> controlTableStatements(const SR_CONNECTION& c, const std::string& table) {
    const TableDef* def = findDef(table);
    if (!def) return {};
    const std::string owner = toolsOwnerPrefix(c);
    const int id = c.nSystemID;
    std::string columns = *def->columns ? def->columns : lockColumns(id);
    std::vector<std::string> out{"CREATE TABLE " + owner + table + " ( " + columns + " )"};
    std::vector<IndexDef> indexes = def->indexes;
    if (table == "SR_MGMNTVERSION" && id == sysid::Azure) indexes.push_back({"SR_MGMNTVERSION01", "VERSION_"});
    for (const IndexDef& ix : indexes) {
        std::string head = id == sysid::Azure ? "CREATE  CLUSTERED  INDEX " : "CREATE INDEX ";
        std::string name = (id == sysid::Oracle ? owner : std::string()) + ix.name;
        out.push_back(head + name + " ON " + owner + table + " ( " + ix.columns + " )");
    }
    return out;
}

std::string readControlVersion(SR_CONNECTION& c) {
    rt::Value rows;
    int rc = c.Exec("SELECT VERSION_, SIGNATURE_ FROM " + toolsOwnerPrefix(c) + "SR_MGMNTVERSION", false, true, &rows);
    c.Commit();
    if (!sqlrc::succeeded(rc) || !rows.isArray() || rows.size() == 0) return "";
    const rt::Value& cell = rows.at(0).at(0);
    return cell.isString() ? trim(cell.str()) : "";
}

std::string upgradeControlTables(SR_CONNECTION& c, const std::string& found) {
    const std::string owner = toolsOwnerPrefix(c);
    std::string result = found;
    SetupRun run(c);
    if (found < "MGMNT 1.02") {
        dropTable(run, "SR_MGMNTVERSION");
        const std::string refused = createTable(run, "SR_MGMNTVERSION");
        if (!run.exist(owner + "SR_MGMNTVERSION")) {
            // No version table and no right to make one (nor, then, any
            // other table): the database cannot be worked on.
            run.finish();
            c.cSQLError = notMade("SR_MGMNTVERSION", refused);
            return {};
        }
        run.reported("INSERT INTO " + owner + "SR_MGMNTVERSION ( VERSION_, SIGNATURE_ ) VALUES ( '" + kMgmntVersion +
                     "', '" + dtos(rt::today()) + " " + rt::timeText() + "' )");
        for (const char* t : {"SR_MGMNTINDEXES", "SR_MGMNTTABLES"}) {
            dropTable(run, t);
            createTable(run, t);
        }
        for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
            createTable(run, t);
        result = kMgmntVersion;
    } else if (found < "MGMNT 1.03") {
        dropTable(run, "SR_MGMNTTABLES");
        createTable(run, "SR_MGMNTTABLES");
        setVersion(run, result);
    }
    if (found < "MGMNT 1.65") {
        dropTable(run, "SR_MGMNTLOCKS");
        dropTable(run, "SR_MGMNTLTABLES");
        createTable(run, "SR_MGMNTLOCKS");
        setVersion(run, result);
    }
    if (found < "MGMNT 1.50") {
        createTable(run, "SR_MGMNTLANG");
        setVersion(run, result);
    }
    if (found < "MGMNT 1.60") {
        for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
            createTable(run, t);
        setVersion(run, result);
    }
    if (found < "MGMNT 1.67") {
        if (c.nSystemID == sysid::MSSQL7 || c.nSystemID == sysid::Azure) {
            run.quiet("DROP FUNCTION dbo.trim");
            run.quiet(
                "CREATE FUNCTION dbo.trim( @p1 AS VARCHAR(8000) ) RETURNS VARCHAR(8000) BEGIN RETURN "
                "LTRIM(RTRIM( @p1 )) END");
        }
        setVersion(run, result);
    }
    if (found < "MGMNT 1.72") {
        createLogChanges(run);
        setVersion(run, result);
    }
    // A version row says what the set-up that wrote it began, not that it
    // ended: a run killed after the row and before its last table (on
    // MySQL/MariaDB, or on PostgreSQL by a program that committed each
    // statement) left a database at "MGMNT 1.72" without, say, its lock
    // table.  Whatever is missing is made now.
    const std::string missing = completeControlTables(run);
    run.finish();
    if (!missing.empty()) {
        c.cSQLError = missing;
        return {};
    }
    widenLockSessionColumn(c);
    return result.empty() ? std::string(kMgmntVersion) : result;
}

void createLogChangesTable(SR_CONNECTION& c) {
    SetupRun run(c);
    createLogChanges(run);
    run.finish();
}

void widenLockSessionColumn(SR_CONNECTION& c) {
    std::string probe;
    std::string alter;
    const std::string owner = toolsOwnerPrefix(c);
    std::string schema = owner.empty() ? "" : owner.substr(0, owner.size() - 1);
    if (c.nSystemID == sysid::PostgreSQL) {
        probe = "SELECT numeric_precision FROM information_schema.columns WHERE table_schema = " +
                SR_SUBQUOTED('C', rt::Value(schema.empty() ? driverSchema(c) : schemaOfOwner(schema)), c.nSystemID) +
                " AND table_name = 'sr_mgmntlocks' AND column_name = 'spid_'";
        alter = "ALTER TABLE " + owner + "SR_MGMNTLOCKS ALTER COLUMN SPID_ TYPE NUMERIC(" +
                std::to_string(kSpidDigits) + ")";
    } else if (mySqlFamily(c.nSystemID)) {
        probe = "SELECT numeric_precision FROM information_schema.columns WHERE table_schema = " +
                (schema.empty() ? std::string("DATABASE()") : SR_SUBQUOTED('C', rt::Value(schema), c.nSystemID)) +
                " AND table_name = 'SR_MGMNTLOCKS' AND column_name = 'SPID_'";
        alter = "ALTER TABLE " + owner + "SR_MGMNTLOCKS MODIFY SPID_ DECIMAL(" + std::to_string(kSpidDigits) + ")";
    } else {
        return;
    }
    rt::Value rows;
    int rc = c.Exec(probe, false, true, &rows);
    c.Commit();
    if (!sqlrc::succeeded(rc) || !rows.isArray() || rows.size() == 0) return;
    const rt::Value& precision = rows.at(0).at(0);
    if (precision.isNumber() && precision.toInt() < kSpidDigits) {
        c.Exec(alter, false);
        c.Commit();
    }
}

}  // namespace rvz
