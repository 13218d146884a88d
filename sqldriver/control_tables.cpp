#include "sqldriver/control_tables.h"

#include "runtime/clock.h"
#include "runtime/rdd.h"
#include "runtime/workarea.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"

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

// A set-up statement: no error message, a commit after it (which also ends
// a PostgreSQL transaction the failure aborted).
int quiet(SR_CONNECTION& c, const std::string& sql) {
    int rc = c.Exec(sql, false);
    c.Commit();
    return rc;
}

void createTable(SR_CONNECTION& c, const std::string& table) {
    for (const std::string& sql : controlTableStatements(c, table)) quiet(c, sql);
}

void dropTable(SR_CONNECTION& c, const std::string& table) { quiet(c, "DROP TABLE " + toolsOwnerPrefix(c) + table); }

void setVersion(SR_CONNECTION& c, std::string& result) {
    quiet(c, "UPDATE " + toolsOwnerPrefix(c) + "SR_MGMNTVERSION SET VERSION_ = '" + kMgmntVersion + "'");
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

// The same statements the SQL work area sends when it creates a table,
// for when that driver is not part of the program.
void createLogChangesDirect(SR_CONNECTION& c) {
    const std::string name = "SR_MGMNTLOGCHG";
    const int id = c.nSystemID;
    std::string owner = SR_GETGLOBALOWNER();
    if (!owner.empty() && owner.back() != '.') owner += '.';
    const std::string table = owner + SR_DBQUALIFY(name, id);
    const std::string recno = SR_RECNONAME();
    const std::string tools = toolsOwnerPrefix(c);
    const std::string comment = c.lComments ? " /* create table */" : "";

    quiet(c, "DROP TABLE " + table + (id == sysid::PostgreSQL ? " CASCADE" : "") + comment);
    quiet(c, "DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE TABLE_ = '" + name + "'");
    quiet(c, "DELETE FROM " + tools + "SR_MGMNTTABLES WHERE TABLE_ = '" + name + "'");
    quiet(c, "DELETE FROM " + tools + "SR_MGMNTLANG WHERE TABLE_ = '" + name + "'");

    std::string sql = "CREATE TABLE " + table + " ( ";
    for (const rt::FieldInfo& f : logChangesFields())
        sql += "   " + SR_DBQUALIFY(f.name, id) + " " + columnType(f, id) + ", \r\n";
    if (id == sysid::PostgreSQL) {
        quiet(c, "DROP SEQUENCE " + owner + name + "_SQ");
        quiet(c, "CREATE SEQUENCE " + owner + name + "_SQ START 1");
        sql += "   " + SR_DBQUALIFY(recno, id) + " NUMERIC (15,0) default (nextval('" + owner + name +
               "_SQ')) NOT NULL UNIQUE\r\n )";
    } else {
        sql += "   " + SR_DBQUALIFY(recno, id) + " BIGINT (15) NOT NULL UNIQUE AUTO_INCREMENT \r\n )";
        if (mySqlFamily(id)) sql += " Engine=InnoDb ";
    }
    int rc = quiet(c, sql);
    if (sqlrc::succeeded(rc) && id == sysid::PostgreSQL)
        quiet(c, "CREATE  INDEX " + name + "_SR ON " + table + "(" + SR_DBQUALIFY(recno, id) + ") " +
                     (c.lComments ? " /* Unique Index */" : ""));
    quiet(c, "INSERT INTO " + tools + "SR_MGMNTTABLES ( TABLE_ , SIGNATURE_, CREATED_, TYPE_, REGINFO_ ) VALUES ( '" +
                 name + "','" + kMgmntVersion + "', '" + dtos(rt::today()) + rt::timeText() + "','TABLE',' ' )");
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
    if (found < "MGMNT 1.02") {
        dropTable(c, "SR_MGMNTVERSION");
        createTable(c, "SR_MGMNTVERSION");
        // The one statement of the set-up whose failure is reported.
        c.Exec("INSERT INTO " + owner + "SR_MGMNTVERSION ( VERSION_, SIGNATURE_ ) VALUES ( '" + kMgmntVersion + "', '" +
               dtos(rt::today()) + " " + rt::timeText() + "' )");
        c.Commit();
        for (const char* t : {"SR_MGMNTINDEXES", "SR_MGMNTTABLES"}) {
            dropTable(c, t);
            createTable(c, t);
        }
        for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
            createTable(c, t);
        result = kMgmntVersion;
    } else if (found < "MGMNT 1.03") {
        dropTable(c, "SR_MGMNTTABLES");
        createTable(c, "SR_MGMNTTABLES");
        setVersion(c, result);
    }
    if (found < "MGMNT 1.65") {
        dropTable(c, "SR_MGMNTLOCKS");
        dropTable(c, "SR_MGMNTLTABLES");
        createTable(c, "SR_MGMNTLOCKS");
        setVersion(c, result);
    }
    if (found < "MGMNT 1.50") {
        createTable(c, "SR_MGMNTLANG");
        setVersion(c, result);
    }
    if (found < "MGMNT 1.60") {
        for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRSRCCOLS", "SR_MGMNTCONSTRTGTCOLS"})
            createTable(c, t);
        setVersion(c, result);
    }
    if (found < "MGMNT 1.67") {
        if (c.nSystemID == sysid::MSSQL7 || c.nSystemID == sysid::Azure) {
            quiet(c, "DROP FUNCTION dbo.trim");
            quiet(c,
                  "CREATE FUNCTION dbo.trim( @p1 AS VARCHAR(8000) ) RETURNS VARCHAR(8000) BEGIN RETURN "
                  "LTRIM(RTRIM( @p1 )) END");
        }
        setVersion(c, result);
    }
    if (found < "MGMNT 1.72") {
        createLogChangesTable(c);
        setVersion(c, result);
    }
    widenLockSessionColumn(c);
    return result.empty() ? std::string(kMgmntVersion) : result;
}

void createLogChangesTable(SR_CONNECTION& c) {
    // The query log carries no deleted flag.
    bool deleteds = SR_USEDELETEDS(false);
    struct Restore {
        bool v;
        ~Restore() { SR_USEDELETEDS(v); }
    } restore{deleteds};

    if (!rt::findRdd("SQLDRV")) {
        createLogChangesDirect(c);
        return;
    }
    rt::WorkAreas& areas = rt::workAreas();
    int area = areas.freeArea();
    if (area == 0) {
        createLogChangesDirect(c);
        return;
    }
    rt::AreaSelect keep(area);
    rt::OpenInfo info;
    info.name = "SR_MGMNTLOGCHG";
    info.alias = "SR_MGMNTLOGCHG";
    info.driver = "SQLDRV";
    info.connection = c.nID;
    info.area = area;
    if (areas.create(info, logChangesFields(), false)) {
        info.shared = false;
        if (areas.use(info)) areas.close(area);
    }
}

void widenLockSessionColumn(SR_CONNECTION& c) {
    std::string probe;
    std::string alter;
    const std::string owner = toolsOwnerPrefix(c);
    std::string schema = owner.empty() ? "" : owner.substr(0, owner.size() - 1);
    if (c.nSystemID == sysid::PostgreSQL) {
        probe = "SELECT numeric_precision FROM information_schema.columns WHERE table_schema = " +
                SR_SUBQUOTED('C', rt::Value(schema.empty() ? std::string("public") : lower(schema)), c.nSystemID) +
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
    if (precision.isNumber() && precision.toInt() < kSpidDigits) quiet(c, alter);
}

}  // namespace rvz
