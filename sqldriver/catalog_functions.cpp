#include "sqldriver/catalog_functions.h"

#include <filesystem>

#include "runtime/strfuncs.h"

#include "sqldriver/control_tables.h"
#include "sqldriver/driver_schema.h"
#include "sqldriver/lock_wait.h"
#include "sqldriver/sqldrv_sequence.h"
#include "sqldriver/sqlquote.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utils.h"

namespace rvz {

using namespace sqltext;

namespace {

struct NameMappers {
    std::function<std::string(std::string_view)> table, index;
};

NameMappers& mappers() {
    static NameMappers m;
    return m;
}

std::string normalisedDir(std::string s) {
    for (char& ch : s)
        if (ch == '\\') ch = '/';
    while (!s.empty() && s.back() == '/') s.pop_back();
    return lower(s);
}

// The directory part is dropped when it names the current directory (as a
// full path or as the current directory's own name).
bool isCurrentDirectory(const std::string& dir) {
    std::error_code ec;
    std::string cwd = normalisedDir(std::filesystem::current_path(ec).string());
    if (ec) return false;
    std::string d = normalisedDir(dir);
    if (d == cwd) return true;
    std::string relative = d;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    std::size_t slash = cwd.find_last_of('/');
    return !relative.empty() && relative == cwd.substr(slash == std::string::npos ? 0 : slash + 1);
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

// Owner prefix of a statement: the argument, the global owner, the
// connection's owner; "." appended.
std::string ownerOf(const SR_CONNECTION& c, const std::optional<std::string>& given) {
    std::string owner = given ? *given : std::string();
    if (owner.empty()) owner = SR_GETGLOBALOWNER();
    if (owner.empty()) owner = c.cOwner;
    owner = trim(owner);
    if (!owner.empty() && owner.back() != '.') owner += '.';
    return owner;
}

std::string literal(const SR_CONNECTION& c, const std::string& text) {
    return SR_SUBQUOTED('C', rt::Value(text), c.nSystemID);
}

std::string comment(const SR_CONNECTION& c, const char* text) { return c.lComments ? std::string(" ") + text : ""; }

// A quiet statement on the connection, then its commit.
int quietCommit(SR_CONNECTION& c, const std::string& sql) { return execGuardedCommitted(c, sql); }

rt::Value selectRows(SR_CONNECTION& c, const std::string& sql, int* rcOut = nullptr) {
    rt::Value rows;
    int rc = execGuarded(c, sql, &rows);
    if (rcOut) *rcOut = rc;
    if (!sqlrc::succeeded(rc) || !rows.isArray()) return rt::Value::array();
    return rows;
}

std::string text(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

SR_CONNECTION* active() { return SR_CHECKCONNECTION(); }

bool mySqlFamily(int id) { return id == sysid::MySQL || id == sysid::MariaDB; }

// Whether the physical index is still in the database.
bool indexExists(SR_CONNECTION& c, const std::string& owner, const std::string& table, const std::string& phys) {
    std::string sql;
    std::string schema = owner.empty() ? "" : owner.substr(0, owner.size() - 1);
    if (c.nSystemID == sysid::PostgreSQL) {
        sql = "SELECT 1 FROM pg_indexes WHERE indexname = " + literal(c, lower(trim(phys))) +
              " AND schemaname = " + literal(c, schema.empty() ? driverSchema(c) : schemaOfOwner(schema));
    } else if (mySqlFamily(c.nSystemID)) {
        sql = "SELECT 1 FROM information_schema.statistics WHERE table_schema = " +
              (schema.empty() ? std::string("DATABASE()") : literal(c, schema)) +
              " AND LOWER(table_name) = " + literal(c, lower(trim(table))) +
              " AND LOWER(index_name) = " + literal(c, lower(trim(phys)));
    } else {
        return false;
    }
    int rc = 0;
    rt::Value rows = selectRows(c, sql, &rc);
    return !sqlrc::succeeded(rc) || rows.size() > 0;  // unknown counts as still there
}

}  // namespace

std::string uncutSqlName(std::string_view file) {
    std::string s = trim(file);
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
    std::size_t sep = s.find_last_of("/\\");
    if (sep != std::string::npos && sep > 0 && isCurrentDirectory(s.substr(0, sep))) s.erase(0, sep + 1);
    s = trim(lower(s));
    replaceAll(s, ".dbf", "_dbf");
    replaceAll(s, ".ntx", "");
    replaceAll(s, ".cdx", "");
    for (char& ch : s)
        if (ch == '\\') ch = '_';
    if (!s.empty() && s.front() == '/') s.erase(0, 1);
    for (char& ch : s)
        if (ch == '/' || ch == '.') ch = '_';
    return upper(trim(s));
}

std::string defaultSqlName(std::string_view file) {
    std::string s = uncutSqlName(file);
    if (s.size() > kSqlNameLength) s = s.substr(s.size() - kSqlNameLength);
    return s;
}

std::string sqlTableName(std::string_view file) {
    std::string name = mappers().table ? mappers().table(file) : defaultSqlName(file);
    return upper(trim(SR_PARSEFILENAME(name)));
}

std::string sqlIndexName(std::string_view file) {
    std::string name = mappers().index ? mappers().index(file) : defaultSqlName(file);
    return upper(trim(SR_PARSEFILENAME(name)));
}

void setSqlNameMappers(std::function<std::string(std::string_view)> table,
                       std::function<std::string(std::string_view)> index) {
    mappers() = NameMappers{std::move(table), std::move(index)};
}

namespace {

// The schema (PostgreSQL) or database (MySQL/MariaDB) the owner prefix of a
// statement names; "" for the MySQL session's own database.
std::string existTableSchema(const SR_CONNECTION& c, const std::optional<std::string>& owner) {
    std::string prefix = ownerOf(c, owner);
    if (!prefix.empty()) prefix.pop_back();
    if (c.nSystemID == sysid::PostgreSQL) return schemaOfOwner(prefix);
    if (prefix.size() >= 2 && prefix.front() == '`' && prefix.back() == '`')
        prefix = prefix.substr(1, prefix.size() - 2);
    return prefix;
}

bool existTableAsksCatalogue(const SR_CONNECTION& c) {
    return c.nSystemID == sysid::PostgreSQL || mySqlFamily(c.nSystemID);
}

}  // namespace

std::string existTableTarget(const SR_CONNECTION& c, std::string_view file, const std::optional<std::string>& owner) {
    return ownerOf(c, owner) + SR_DBQUALIFY(sqlTableName(file), c.nSystemID);
}

std::string existTableStatement(const SR_CONNECTION& c, std::string_view file,
                                const std::optional<std::string>& owner) {
    if (!existTableAsksCatalogue(c)) return "SELECT * FROM " + existTableTarget(c, file, owner) + " WHERE 0 = 2";
    // The name as the statements on the table write it (SR_DBQUALIFY folds
    // it to lower case and quotes it): compared whole, byte for byte.
    const std::string name = literal(c, lower(sqlTableName(file)));
    const std::string schema = existTableSchema(c, owner);
    std::string found;
    if (c.nSystemID == sysid::PostgreSQL) {
        found =
            "SELECT 1 FROM pg_catalog.pg_class k JOIN pg_catalog.pg_namespace n ON n.oid = k.relnamespace "
            "WHERE n.nspname = CAST(" +
            literal(c, schema) + " AS text) AND k.relname = CAST(" + name +
            " AS text) AND k.relkind IN ('r', 'p', 'v', 'm', 'f')";
    } else {
        found = "SELECT 1 FROM information_schema.tables WHERE BINARY table_schema = " +
                (schema.empty() ? std::string("DATABASE()") : literal(c, schema)) + " AND BINARY table_name = " + name;
    }
    return "SELECT CASE WHEN EXISTS (" + found + ") THEN 'S' ELSE 'N' END";
}

bool existTableAnswer(const SR_CONNECTION& c, int rc, const rt::Value& rows) {
    if (!existTableAsksCatalogue(c)) return sqlrc::succeeded(rc) || rc == sqlrc::NoMoreData;
    if (!sqlrc::succeeded(rc) || !rows.isArray() || rows.size() == 0 || !rows.at(0).isArray() || rows.at(0).size() == 0)
        return false;
    return existTableAnswer(text(rows.at(0).at(0)));
}

bool existTableAnswer(std::string_view cell) { return trim(cell) == "S"; }

bool SR_EXISTTABLE(std::string_view file, std::optional<std::string> owner, ConnArg connection) {
    SR_CONNECTION* c = connection.get();
    if (!c) return false;
    const std::string sql = existTableStatement(*c, file, owner);
    SR_CONNECTION& on = c->oSqlTransact ? *c->oSqlTransact : *c;
    // A question on the main session must not commit half of the caller's
    // driver transaction.
    const bool commit = &on != c || c->nTransacCount == 0;
    rt::Value rows;
    const int rc = commit ? execGuardedCommitted(on, sql, &rows) : execGuarded(on, sql, &rows);
    return existTableAnswer(*c, rc, rows);
}

bool SR_EXISTINDEX(std::string_view indexFile) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return false;
    int rc = 0;
    rt::Value rows = selectRows(*c,
                                "SELECT * FROM " + toolsOwnerPrefix(*c) +
                                    "SR_MGMNTINDEXES WHERE IDXNAME_ = " + literal(*c, sqlIndexName(indexFile)),
                                &rc);
    return sqlrc::succeeded(rc) && rows.size() > 0;
}

bool SR_FILE(std::string_view file) {
    std::string name = lower(file);
    if (contains(name, ".dbf") || contains(name, ".dbt")) return SR_EXISTTABLE(file);
    if (contains(name, ".ntx") || contains(name, ".cdx")) return SR_EXISTINDEX(file);
    return SR_EXISTTABLE(file) || SR_EXISTINDEX(file);
}

std::vector<std::string> dropTableStatements(const SR_CONNECTION& c, std::string_view table,
                                             const std::optional<std::string>& owner) {
    const std::string name = sqlTableName(table);
    std::string sql = "DROP TABLE " + ownerOf(c, owner) + SR_DBQUALIFY(name, c.nSystemID);
    if (c.nSystemID == sysid::Oracle) sql += " CASCADE CONSTRAINTS";
    sql += comment(c, "/* drop table */");
    const std::string tools = toolsOwnerPrefix(c);
    const std::string key = literal(c, name);
    std::vector<std::string> out = {
        sql, "DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE TABLE_ = " + key + comment(c, "/* Wipe index info */")};
    for (const char* t : {"SR_MGMNTTABLES", "SR_MGMNTLANG"})
        out.push_back("DELETE FROM " + tools + t + " WHERE TABLE_ = " + key + comment(c, "/* Wipe table info */"));
    for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTCONSTRSRCCOLS"})
        out.push_back("DELETE FROM " + tools + t + " WHERE SOURCETABLE_ = " + key +
                      comment(c, "/* Wipe table info */"));
    return out;
}

bool SR_DROPTABLE(std::string_view table, std::optional<std::string> owner) {
    SR_CONNECTION* c = active();
    if (!c) return false;
    const std::vector<std::string> statements = dropTableStatements(*c, table, owner);
    int rc = c->Exec(statements.front(), true);
    c->Commit();
    if (rc != sqlrc::Success) return false;
    // The control rows go only once the table is gone.
    for (std::size_t i = 1; i < statements.size(); ++i) quietCommit(*c, statements[i]);
    return true;
}

namespace {

// The table of the driver's schema that holds a physical index on
// PostgreSQL, where index names are the schema's, not a table's: a
// registration may name an index another table holds now (the table it
// was made for renamed and another made under its name).
struct IndexHolder {
    enum class Kind { Table, Other, None, Unknown } kind = Kind::Unknown;
    std::string other;  // the other table, as a statement names it
};

IndexHolder pgsIndexHolder(SR_CONNECTION& c, const std::string& schema, const std::string& table,
                           const std::string& phys) {
    int rc = 0;
    const rt::Value rows = selectRows(
        c,
        "SELECT t.relname = " + literal(c, lower(table)) +
            ", quote_ident(t.relname) FROM pg_class x JOIN pg_namespace n ON n.oid = x.relnamespace JOIN pg_index i "
            "ON i.indexrelid = x.oid JOIN pg_class t ON t.oid = i.indrelid WHERE n.nspname = " +
            literal(c, schema) + " AND x.relname = " + literal(c, lower(phys)),
        &rc);
    IndexHolder h;
    if (!sqlrc::succeeded(rc) && rc != sqlrc::NoMoreData) return h;
    if (rows.size() == 0) {
        h.kind = IndexHolder::Kind::None;
    } else if (rows.at(0).at(0).isLogical() && rows.at(0).at(0).logical()) {
        h.kind = IndexHolder::Kind::Table;
    } else {
        h.kind = IndexHolder::Kind::Other;
        h.other = trim(text(rows.at(0).at(1)));
    }
    return h;
}

// How SR_DROPINDEX's work goes for a caller.
struct IndexDrop {
    std::optional<std::string> owner;
    // Only the rows of this table (TABLE_).
    std::optional<std::string> tableKey;
    // The index is the IDXNAME_ exactly as registered (whole, as a list
    // showed it), not a file name to map, and only that name is looked up.
    bool asRegistered = false;
    // The physical drops wait no longer for a lock; `lockRefused` learns
    // whether one failed for want of it.
    std::optional<std::chrono::milliseconds> lockWait;
    bool* lockRefused = nullptr;
    // Registered indexes another table holds: left, with their
    // registrations, and named here.
    std::vector<ForeignIndex>* foreign = nullptr;
};

// SR_DROPINDEX's work: true when every index of the registration is gone
// (and its rows with it).  An index that could not be dropped, or that
// another table holds, keeps its registration row.
bool dropRegisteredIndex(SR_CONNECTION& conn, std::string_view index, const IndexDrop& how) {
    SR_CONNECTION* c = &conn;
    const int id = c->nSystemID;
    const std::string tools = toolsOwnerPrefix(*c);
    const std::string prefix = ownerOf(*c, how.owner);
    const std::string head =
        "SELECT TABLE_, PHIS_NAME_, IDXNAME_, IDXCOL_, IDXFOR_, IDXKEY_ FROM " + tools + "SR_MGMNTINDEXES WHERE ";
    const std::string binary = mySqlFamily(id) ? "BINARY " : "";
    const std::string ofTable =
        how.tableKey ? " AND " + binary + "TABLE_ = " + literal(*c, *how.tableKey) : std::string();

    bool byTag = false;
    rt::Value rows;
    if (how.asRegistered) {
        rows = selectRows(*c, head + binary + "IDXNAME_ = " + literal(*c, trim(index)) + ofTable);
    } else {
        const std::string base = sqlIndexName(index);
        rows = selectRows(*c, head + "IDXNAME_ = " + literal(*c, base) + ofTable);
        if (rows.size() == 0) rows = selectRows(*c, head + "PHIS_NAME_ = " + literal(*c, base) + ofTable);
        if (rows.size() == 0) {
            rows = selectRows(*c, head + "TAG_ = " + literal(*c, trim(index)) + ofTable);
            byTag = true;
        }
    }
    if (rows.size() == 0) return false;

    // The physical indexes first: a registration goes only when its index
    // is gone, so a failed drop never leaves an index the driver forgot.
    // On PostgreSQL each is named in the driver's schema, and dropped only
    // when the registration's table holds it.
    const std::string schema = prefix.empty() ? driverSchema(*c) : schemaOfOwner(prefix);
    const std::string indexPrefix = id == sysid::PostgreSQL ? quotedAsNamed(schema, id) + "." : prefix;
    std::vector<bool> gone(rows.size(), true);
    std::optional<LockWaitLimit> limit;
    if (how.lockWait) limit.emplace(*c, *how.lockWait);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const rt::Value& row = rows.at(i);
        std::string table = trim(text(row.at(0)));
        std::string phys = trim(text(row.at(1)));
        if (id == sysid::PostgreSQL) {
            const IndexHolder holder = pgsIndexHolder(*c, schema, table, phys);
            if (holder.kind == IndexHolder::Kind::None) continue;  // gone already
            if (holder.kind != IndexHolder::Kind::Table) {
                gone[i] = false;
                if (holder.kind == IndexHolder::Kind::Other && how.foreign)
                    how.foreign->push_back({lower(phys), holder.other});
                continue;
            }
        }
        std::string sql;
        if (id == sysid::PostgreSQL) sql = "DROP INDEX " + indexPrefix + SR_DBQUALIFY(phys, id);
        else if (mySqlFamily(id))
            sql = "DROP INDEX " + SR_DBQUALIFY(phys, id) + " ON " + prefix + SR_DBQUALIFY(table, id);
        else sql = "DROP INDEX " + prefix + table + "." + phys;
        if (id == sysid::PostgreSQL || mySqlFamily(id)) sql += " /* DROP Index */";
        const bool dropped = sqlrc::succeeded(execGuarded(*c, sql));
        if (!dropped && how.lockRefused && c->LockNotGranted()) *how.lockRefused = true;
        if (!dropped && indexExists(*c, prefix, table, phys)) gone[i] = false;
    }
    c->Commit();
    limit.reset();

    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!gone[i]) continue;
        const rt::Value& row = rows.at(i);
        std::string table = trim(text(row.at(0)));
        std::string where =
            binary + "TABLE_ = " + literal(*c, table) + " AND " + binary +
            "PHIS_NAME_ = " + literal(*c, trim(text(row.at(1)))) +
            (byTag ? std::string() : " AND " + binary + "IDXNAME_ = " + literal(*c, trim(text(row.at(2)))));
        execGuarded(*c,
                    "DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE " + where + comment(*c, "/* Wipe index info */"));
    }
    c->Commit();

    // Computed key and FOR columns of a synthetic index go with it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!gone[i]) continue;
        const rt::Value& row = rows.at(i);
        std::string table = trim(text(row.at(0)));
        std::string col = trim(text(row.at(3)));
        std::string forText = text(row.at(4));
        std::vector<std::string> columns;
        if (!col.empty()) columns.push_back("INDKEY_" + col);
        if (!forText.empty() && forText[0] == '#') columns.push_back("INDFOR_" + forText.substr(1, 3));
        for (const std::string& column : columns)
            quietCommit(*c,
                        "ALTER TABLE " + prefix + SR_DBQUALIFY(table, id) + " DROP COLUMN " + SR_DBQUALIFY(column, id));
    }
    c->Commit();
    SR_CLEANTABINFOCACHE();
    return std::find(gone.begin(), gone.end(), false) == gone.end();
}

}  // namespace

bool SR_DROPINDEX(std::string_view index, std::optional<std::string> owner) {
    SR_CONNECTION* c = active();
    if (!c) return false;
    IndexDrop how;
    how.owner = std::move(owner);
    return dropRegisteredIndex(*c, index, how);
}

bool SR_RENAMETABLE(std::string_view oldName, std::string_view newName, std::optional<std::string> owner) {
    SR_CONNECTION* c = active();
    if (!c) return false;
    const int id = c->nSystemID;
    const std::string from = sqlTableName(oldName), to = sqlTableName(newName);
    const std::string tools = toolsOwnerPrefix(*c);
    const std::string prefix = ownerOf(*c, owner);
    auto registered = [&](const std::string& name) {
        return selectRows(*c, "SELECT TABLE_ FROM " + tools + "SR_MGMNTTABLES WHERE TABLE_ = " + literal(*c, name))
                   .size() > 0;
    };
    if (!registered(from) || registered(to)) return false;

    int rc = sqlrc::Error;
    if (id == sysid::PostgreSQL) {
        std::string oldSeq = LIMITLEN(from, 3) + "_SQ", newSeq = LIMITLEN(to, 3) + "_SQ";
        // The sequence goes with the table under the new name when it is
        // the one named after it; a sequence of its own under a name apart
        // (another table drew from the one of its name) goes with it as it
        // is, and the one of its name is left to the table that has it.
        const rt::Value own = selectRows(
            *c, "SELECT " + recnoSequenceExpr(id, prefix + SR_DBQUALIFY(from, id), lower(SR_RECNONAME())) + "::text");
        bool named = true;
        if (own.size() > 0 && own.at(0).at(0).isString()) {
            std::string name = lower(trim(own.at(0).at(0).str()));
            std::erase(name, '"');
            named = name.substr(name.rfind('.') + 1) == lower(oldSeq);
        }
        if (named)
            execGuarded(*c,
                        "ALTER TABLE " + prefix + SR_DBQUALIFY(oldSeq, id) + " RENAME TO " + SR_DBQUALIFY(newSeq, id));
        rc = execGuarded(*c, "ALTER TABLE " + prefix + SR_DBQUALIFY(from, id) + " RENAME TO " + SR_DBQUALIFY(to, id));
        if (sqlrc::succeeded(rc) && named)
            execGuarded(*c, "ALTER TABLE " + prefix + SR_DBQUALIFY(to, id) + " ALTER COLUMN " +
                                SR_DBQUALIFY(SR_RECNONAME(), id) + " SET DEFAULT nextval(" +
                                literal(*c, prefix + lower(newSeq)) + "::regclass)");
    } else if (mySqlFamily(id) || id == sysid::Oracle) {
        rc = execGuarded(
            *c, "ALTER TABLE " + prefix + SR_DBQUALIFY(from, id) + " RENAME TO " + prefix + SR_DBQUALIFY(to, id));
    } else if (id == sysid::MSSQL7 || id == sysid::Azure) {
        rc = execGuarded(*c, "exec sp_rename " + from + ", " + to);
    }
    c->Commit();
    if (!sqlrc::succeeded(rc)) return false;
    for (const char* t : {"SR_MGMNTINDEXES", "SR_MGMNTTABLES"})
        execGuarded(
            *c, "UPDATE " + tools + t + " SET TABLE_ = " + literal(*c, to) + " WHERE TABLE_ = " + literal(*c, from));
    c->Commit();
    SR_CLEANTABINFOCACHE();
    return true;
}

namespace {

// The schema a table list comes from on PostgreSQL.
std::string listedSchema(const std::string& owner) { return schemaOfOwner(owner); }

// Every name of the schema exactly as the server holds it, in two columns
// of hexadecimal digits, which no name can spoil (a trailing blank, a text
// the driver reads as one of its own, a character the session's code page
// lacks): the name in the session's code page when that page holds each of
// its characters, else nothing there and the name in UTF-8.
std::string exactTableListStatement(const SR_CONNECTION& c, const std::string& schema) {
    if (c.nSystemID == sysid::PostgreSQL) {
        // A database spoken to in its own encoding has no name the session
        // cannot write; a UTF8 one (spoken to in LATIN1) those with a
        // character past U+00FF.
        const std::string writable =
            "(current_setting('client_encoding') = current_setting('server_encoding') OR tablename::text ~ "
            "'^[\\u0001-\\u00ff]*$')";
        return "select case when " + writable +
               " then encode(convert_to(tablename::text, current_setting('client_encoding')), 'hex') end, "
               "case when " +
               writable +
               " then null else encode(convert_to(tablename::text, 'UTF8'), 'hex') end "
               "from pg_tables where schemaname = " +
               literal(c, schema) + " order by tablename";
    }
    if (mySqlFamily(c.nSystemID)) {
        // The session's character set replaces a character it lacks with
        // "?", so two names could read as one: such a name comes in UTF-8.
        const std::string writable =
            "BINARY CONVERT(CONVERT(table_name USING latin1) USING utf8mb4) = BINARY CONVERT(table_name USING "
            "utf8mb4)";
        return "SELECT CASE WHEN " + writable + " THEN HEX(CONVERT(table_name USING latin1)) END, CASE WHEN " +
               writable +
               " THEN NULL ELSE HEX(CONVERT(table_name USING utf8mb4)) END FROM information_schema.tables WHERE "
               "table_schema = DATABASE() ORDER BY table_name";
    }
    return {};
}

// Hexadecimal digits as the bytes they write; nullopt for anything else.
std::optional<std::string> fromHex(std::string_view hex) {
    auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// A UTF-8 name as a list shows it: printable ASCII as it is, every other
// character as <U+XXXX>, a byte that is no part of a character as <XX>.
std::string shownFromUtf8(std::string_view s) {
    static const char* kDigits = "0123456789ABCDEF";
    auto hexOf = [](std::uint32_t v, int digits) {
        std::string h(static_cast<std::size_t>(digits), '0');
        for (int i = digits - 1; i >= 0; --i, v >>= 4) h[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
        return h;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        const int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : b < 0x80 ? 0 : -1;
        std::uint32_t cp = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : extra == 1 ? b & 0x1Fu : b;
        bool whole = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; whole && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) whole = false;
            else cp = (cp << 6) | (c & 0x3Fu);
        }
        if (!whole) {
            out += "<" + hexOf(b, 2) + ">";
            ++i;
            continue;
        }
        out += "<U+" + hexOf(cp, cp > 0xFFFF ? 6 : 4) + ">";
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Every table of the schema as exactTableListStatement reads it; nullopt
// when the server did not answer, and on servers it has no statement for.
std::optional<std::vector<ListedTable>> readListedTables(SR_CONNECTION& c, const std::string& schema) {
    const std::string sql = exactTableListStatement(c, schema);
    if (sql.empty()) return std::nullopt;
    std::vector<ListedTable> out;
    int rc = 0;
    const rt::Value rows = selectRows(c, sql, &rc);
    if (!sqlrc::succeeded(rc) && rc != sqlrc::NoMoreData) return std::nullopt;
    for (const rt::Value& row : *rows.arr()) {
        // The digits come blank-padded to the column's width on MySQL.
        const std::optional<std::string> name = fromHex(trim(text(row.at(0))));
        if (name && !name->empty()) {
            out.push_back({*name, *name});
            continue;
        }
        const std::optional<std::string> utf8 = fromHex(trim(text(row.at(1))));
        out.push_back({std::string(), shownFromUtf8(utf8 ? *utf8 : std::string("?"))});
    }
    return out;
}

bool hasExactList(const SR_CONNECTION& c) { return c.nSystemID == sysid::PostgreSQL || mySqlFamily(c.nSystemID); }

}  // namespace

rt::Value ListCatTables(SR_CONNECTION& c, std::string owner, bool upperCase) {
    rt::Value out = rt::Value::array();
    if (hasExactList(c)) {  // the servers the driver connects to
        // Read so that no name can fail the statement (one the session's
        // code page cannot write would fail the whole list): the others
        // are listed, and that one, which no statement of the session can
        // name, is left out.
        const std::optional<std::vector<ListedTable>> listed = readListedTables(c, listedSchema(owner));
        if (!listed) return out;
        for (const ListedTable& t : *listed) {
            if (!t.reachable()) continue;
            const std::string name = rtrim(t.name);
            out.arr()->push_back(rt::Value(upperCase ? upper(name) : name));
        }
    }
    return out;
}

namespace {
std::string listOwner(const std::optional<std::string>& owner) {
    std::string o = trim(owner ? *owner : SR_SETGLOBALOWNER());
    if (!o.empty() && o.back() == '.') o.pop_back();
    return o;
}
}  // namespace

rt::Value SR_LISTTABLES(std::optional<std::string> owner) {
    SR_CONNECTION* c = active();
    if (!c) return rt::Value::array();
    return ListCatTables(*c, listOwner(owner));
}

std::optional<std::vector<ListedTable>> listSchemaTables(SR_CONNECTION& c, std::optional<std::string> owner) {
    if (!hasExactList(c)) return std::vector<ListedTable>{};
    return readListedTables(c, owner ? schemaOfOwner(*owner) : driverSchema(c));
}

std::optional<std::vector<std::string>> listTablesAsNamed(SR_CONNECTION& c, std::optional<std::string> owner) {
    const std::optional<std::vector<ListedTable>> listed = listSchemaTables(c, std::move(owner));
    if (!listed) return std::nullopt;
    std::vector<std::string> out;
    for (const ListedTable& t : *listed)
        if (t.reachable()) out.push_back(t.name);
    return out;
}

rt::Value SR_LISTCREATEDTABLES() {
    rt::Value out = rt::Value::array();
    SR_CONNECTION* c = active();
    if (!c) return out;
    rt::Value rows = selectRows(*c, "SELECT TABLE_ FROM " + toolsOwnerPrefix(*c) + "SR_MGMNTTABLES");
    for (const rt::Value& row : *rows.arr()) out.arr()->push_back(rt::Value(trim(text(row.at(0)))));
    return out;
}

rt::Value SR_LISTINDEX(std::string_view table) {
    rt::Value out = rt::Value::array();
    SR_CONNECTION* c = active();
    if (!c) return out;
    rt::Value rows =
        selectRows(*c, "SELECT IDXNAME_, PHIS_NAME_, IDXKEY_, IDXFOR_, IDXCOL_, TAG_, TAGNUM_ FROM " +
                           toolsOwnerPrefix(*c) + "SR_MGMNTINDEXES WHERE TABLE_ = " + literal(*c, sqlTableName(table)));
    for (const rt::Value& row : *rows.arr()) {
        rt::Array r = *row.arr();
        r[0] = rt::Value(trim(text(r[0])));
        out.arr()->push_back(rt::Value::array(std::move(r)));
    }
    return out;
}

void SR_SETFIELDDEFAULT(std::string_view table, std::string_view column, const rt::Value& value) {
    SR_CONNECTION* c = active();
    if (!c || c->nSystemID != sysid::PostgreSQL) return;
    std::string def;
    if (value.isNumber()) def = trim(str(value.numInfo()));
    else if (value.isString() && trim(value.str()).empty()) def = "''";
    else def = literal(*c, value.isString() ? value.str() : SR_VAL2CHAR(value));
    execGuarded(*c, "ALTER TABLE " + SR_DBQUALIFY(table, c->nSystemID) + " ALTER COLUMN " +
                        SR_DBQUALIFY(column, c->nSystemID) + " SET DEFAULT " + def);
    c->Commit();
}

// --- Tables as listed --------------------------------------------------------

namespace {

// Ends the transaction a failed statement left (PostgreSQL refuses every
// later statement of an aborted one) and tells what happened.
TableActionResult refused(SR_CONNECTION& c, bool lockNotGranted) {
    TableActionResult r;
    r.lockNotGranted = lockNotGranted;
    r.reason = rt::oneLine(c.cSQLError);
    c.Commit();
    return r;
}

TableActionResult runOnTable(SR_CONNECTION& c, const std::string& sql) {
    if (sqlrc::succeeded(c.Exec(sql, false))) return {true, false, {}, {}};
    return refused(c, c.LockNotGranted());
}

std::string schemaOf(const SR_CONNECTION& c, const std::optional<std::string>& owner) {
    return owner ? schemaOfOwner(*owner) : driverSchema(c);
}

// A control row of exactly this table: MySQL/MariaDB compare texts in the
// column's collation, where "PRECOS" and "PREÇOS" are one name.
std::string keyIs(const SR_CONNECTION& c, const char* column, const std::string& key) {
    return std::string(mySqlFamily(c.nSystemID) ? "BINARY " : "") + column + " = " + literal(c, key);
}

}  // namespace

bool nameMapsToItself(std::string_view name) {
    const std::string n(name);
    return !n.empty() && n == lower(n) && lower(sqlTableName(n)) == n;
}

std::string exactTableName(const SR_CONNECTION& c, std::string_view name, std::optional<std::string> owner) {
    if (c.nSystemID == sysid::PostgreSQL)
        return quotedAsNamed(schemaOf(c, owner), c.nSystemID) + "." + quotedAsNamed(name, c.nSystemID);
    return quotedAsNamed(name, c.nSystemID);
}

TableActionResult probeTableAsNamed(SR_CONNECTION& c, std::string_view name, std::chrono::milliseconds lockWait) {
    LockWaitLimit limit(c, lockWait);
    return runOnTable(c, "SELECT * FROM " + exactTableName(c, name) + " WHERE 1 = 0");
}

TableActionResult dropTableAsNamed(SR_CONNECTION& c, std::string_view name, std::chrono::milliseconds lockWait) {
    TableActionResult r;
    {
        LockWaitLimit limit(c, lockWait);
        r = runOnTable(c, "DROP TABLE " + exactTableName(c, name) + comment(c, "/* drop table */"));
        if (!r.done) return r;
        c.Commit();
    }
    // Only the driver's own name of a table keys its control rows: "Vendas"
    // must not take the rows of "vendas" with it.
    if (!nameMapsToItself(name)) return r;
    const std::string tools = toolsOwnerPrefix(c);
    const std::string key = upper(std::string(name));
    quietCommit(c, "DELETE FROM " + tools + "SR_MGMNTINDEXES WHERE " + keyIs(c, "TABLE_", key) +
                       comment(c, "/* Wipe index info */"));
    for (const char* t : {"SR_MGMNTTABLES", "SR_MGMNTLANG"})
        quietCommit(
            c, "DELETE FROM " + tools + t + " WHERE " + keyIs(c, "TABLE_", key) + comment(c, "/* Wipe table info */"));
    for (const char* t : {"SR_MGMNTCONSTRAINTS", "SR_MGMNTCONSTRTGTCOLS", "SR_MGMNTCONSTRSRCCOLS"})
        quietCommit(c, "DELETE FROM " + tools + t + " WHERE " + keyIs(c, "SOURCETABLE_", key) +
                           comment(c, "/* Wipe table info */"));
    SR_CLEANTABINFOCACHE();
    return r;
}

bool tableExistsAsNamed(SR_CONNECTION& c, std::string_view name) {
    std::string sql;
    if (c.nSystemID == sysid::PostgreSQL)
        sql = "SELECT 1 FROM pg_class k JOIN pg_namespace n ON n.oid = k.relnamespace WHERE n.nspname = " +
              literal(c, schemaOf(c, std::nullopt)) + " AND k.relname = " + literal(c, std::string(name));
    else if (mySqlFamily(c.nSystemID))
        sql = "SELECT 1 FROM information_schema.tables WHERE table_schema = DATABASE() AND BINARY table_name = " +
              literal(c, std::string(name));
    else return SR_EXISTTABLE(name, std::nullopt, c);
    int rc = 0;
    const rt::Value rows = selectRows(c, sql, &rc);
    // Not known counts as still there: the caller says why it could not act.
    return !sqlrc::succeeded(rc) || rows.size() > 0;
}

std::vector<std::vector<std::string>> listIndexesAsNamed(SR_CONNECTION& c, std::string_view name) {
    std::vector<std::vector<std::string>> out;
    auto cell = [](const rt::Value& row, std::size_t i) {
        const rt::Value& v = row.at(i);
        return v.isString() ? trim(v.str()) : v.isNil() ? std::string() : trim(SR_VAL2CHAR(v));
    };
    if (nameMapsToItself(name)) {
        const rt::Value rows =
            selectRows(c, "SELECT IDXNAME_, PHIS_NAME_, IDXKEY_ FROM " + toolsOwnerPrefix(c) +
                              "SR_MGMNTINDEXES WHERE " + keyIs(c, "TABLE_", upper(std::string(name))));
        for (const rt::Value& row : *rows.arr()) out.push_back({cell(row, 0), cell(row, 1), cell(row, 2)});
        if (!out.empty()) return out;
    }
    std::string sql;
    if (c.nSystemID == sysid::PostgreSQL)
        sql = "SELECT '', indexname, indexdef FROM pg_indexes WHERE schemaname = " +
              literal(c, schemaOf(c, std::nullopt)) + " AND tablename = " + literal(c, std::string(name)) +
              " ORDER BY indexname";
    else if (mySqlFamily(c.nSystemID))
        sql =
            "SELECT '', index_name, GROUP_CONCAT(column_name ORDER BY seq_in_index SEPARATOR ', ') FROM "
            "information_schema.statistics WHERE table_schema = DATABASE() AND BINARY table_name = " +
            literal(c, std::string(name)) + " GROUP BY index_name ORDER BY index_name";
    else return out;
    const rt::Value rows = selectRows(c, sql);
    for (const rt::Value& row : *rows.arr()) out.push_back({cell(row, 0), cell(row, 1), cell(row, 2)});
    return out;
}

TableActionResult dropIndexOfTable(SR_CONNECTION& c, std::string_view table, std::string_view indexName,
                                   std::chrono::milliseconds lockWait) {
    TableActionResult r;
    if (!nameMapsToItself(table)) {
        r.reason = "the table is not one the driver registers indexes for";
        return r;
    }
    // PostgreSQL: the table's exclusive lock first, within the wait the
    // session allows, so each DROP INDEX after it waits on nothing (their
    // savepoints would hide why one failed).
    std::optional<std::chrono::milliseconds> dropWait = lockWait;
    if (c.nSystemID == sysid::PostgreSQL) {
        LockWaitLimit limit(c, lockWait);
        TableActionResult locked =
            runOnTable(c, "LOCK TABLE " + exactTableName(c, table) + " IN ACCESS EXCLUSIVE MODE");
        if (!locked.done) return locked;
        dropWait.reset();
    }
    bool lockRefused = false;
    IndexDrop how;
    how.tableKey = upper(std::string(table));
    how.asRegistered = true;
    how.lockWait = dropWait;
    how.lockRefused = &lockRefused;
    how.foreign = &r.foreignIndexes;
    r.done = dropRegisteredIndex(c, indexName, how);
    if (!r.done) {
        r.lockNotGranted = lockRefused;
        r.reason = r.foreignIndexes.empty() ? rt::oneLine(c.cSQLError) : std::string("indexes of another table");
        c.Commit();
    }
    return r;
}

}  // namespace rvz
