/*
 * Implements the base-class work of SR_CONNECTION that needs no client library: Connect takes the
 * caller's arguments, clears the members the connection string fills, reads the debug switches
 * from the environment, parses the string and hands over to the driver's ConnectRaw, whose setting
 * of nSystemID decides success. DetectTargetDb maps a server's product name and version to a sysid
 * value for drivers that learn them from the server. SQLType, SQLLen and SR_ADJUSTNUM turn driver
 * column type codes into work-area letters and lengths. The free functions check and mask
 * connection-string values.
 */
#include "sqldriver/sqlconnection.h"

#include <cstdlib>

#include "runtime/strfuncs.h"
#include "sqldriver/connection_keys.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/utilslang.h"

namespace rvz {

using namespace sqltext;

// Shared by every connection; it starts false.
bool SR_CONNECTION::lFreezed = false;

SR_CONNECTION::SR_CONNECTION() = default;
SR_CONNECTION::~SR_CONNECTION() = default;

namespace {

// The "Y,S,TRUE" test of the connection's switches: the upper-cased value
// is a piece of that text ("S" and "TRUE", and as much as "TR" or "S,T"
// too); an empty value is not.
bool yes(std::string_view value) {
    // The empty test is needed because find("") would answer 0 and count an empty value as yes.
    const std::string v = upper(value);
    return !v.empty() && std::string_view("Y,S,TRUE").find(v) != std::string_view::npos;
}

// `present` lets the caller tell an unset or empty variable from one set to a "no" value.
bool envYes(const char* name, bool& present) {
    const char* v = std::getenv(name);
    present = v && *v;
    return present && yes(v);
}

}  // namespace

// Keys findConnectionKey does not know are passed over. Most text members are appended to, so a
// repeated key joins its values ("UID=a;UID=b" gives "ab"); the charset, the tablespaces, the
// owner and the SSL files are replaced instead.
void SR_CONNECTION::parseConnectString(std::string_view text) {
    forEachConnectionPiece(text, [this](const ConnectionPiece& piece) {
        const ConnectionKey* key = findConnectionKey(piece.key);
        if (!key) return;
        const std::string v(piece.value);
        switch (key->member) {
            case ConnectionMember::None: break;
            case ConnectionMember::User: cUser += v; break;
            case ConnectionMember::Password: cPassword += v; break;
            case ConnectionMember::Dsn: cDSN += v; break;
            case ConnectionMember::Dbs: cDBS += v; break;
            case ConnectionMember::Host: cHost += v; break;
            case ConnectionMember::Port: nPort = static_cast<int>(val(v).toInt()); break;
            case ConnectionMember::Driver: cDrv += v; break;
            case ConnectionMember::CharSet: cCharSet = v; break;
            case ConnectionMember::AutoCommit: nAutoCommit = static_cast<int>(val(v).toInt()); break;
            case ConnectionMember::Database: cDTB += v; break;
            case ConnectionMember::TablespaceData: cDsnTblData = v; break;
            case ConnectionMember::TablespaceIndex: cDsnTblIndx = v; break;
            case ConnectionMember::TablespaceLob: cDsnTblLob = v; break;
            case ConnectionMember::Cluster: lCluster = yes(v); break;
            case ConnectionMember::Owner:
                cOwner = v;
                // The trailing dot lets the owner prefix a table name directly: "SALES" becomes
                // "SALES."; an empty owner stays empty.
                if (!cOwner.empty() && cOwner.back() != '.') cOwner += '.';
                break;
            case ConnectionMember::NetLibrary: cNetLibrary = v; break;
            case ConnectionMember::App: cApp = v; break;
            case ConnectionMember::SslCert: sslcert = v; break;
            case ConnectionMember::SslKey: sslkey = v; break;
            case ConnectionMember::SslRootCert: sslrootcert = v; break;
            case ConnectionMember::SslCrl: sslcrl = v; break;
            case ConnectionMember::Compress: lCompress = yes(v); break;
        }
    });
}

SR_CONNECTION& SR_CONNECTION::Connect(const ConnectArgs& args) {
    nVersion = args.version;
    cOwner = args.owner;
    nSizeMaxBuff = args.sizeMaxBuff;
    lTrace = args.trace;
    nPreFetch = args.prefetch;
    cTargetDB = args.targetDB;
    nSelMeth = args.selMeth;
    nEmptyMode = args.emptyMode;
    nDateMode = args.dateMode;
    lCounter = args.counter;
    lAutoCommit = args.autoCommit;
    // The members parseConnectString appends to are emptied first, so a second Connect on the same
    // object does not join the old values to the new ones.
    cDSN.clear();
    cUser.clear();
    cPassword.clear();
    cHost.clear();
    cDBS.clear();
    cDrv.clear();
    cDTB.clear();
    cNetLibrary.clear();
    nPort = 0;
    cCharSet.clear();
    lCluster = false;
    lClustered = false;
    nRetCode = 0;
    connectFailure_.clear();
    // Registered before anything is logged, so a password given apart from the string is scrubbed
    // from the texts written below.
    registerSecret(args.password);

    bool present = false;
    // The QUERYDEBUGCOUNTER variable is read only for the transaction connection, and when it is
    // set its answer wins even if it says no. Example: QUERYDEBUGCOUNTER=N with QUERYDEBUG=Y gives
    // no debugging on that connection, but debugging on the others.
    bool counterDebug = lCounter ? envYes("QUERYDEBUGCOUNTER", present) : false;
    lLowLevSqlDbg = present ? counterDebug : envYes("QUERYDEBUG", present);

    oHashActiveWAs = rt::Value::hash();

    std::string text = trim(args.connect);
    // An empty or blank string returns before ConnectRaw, with nRetCode -1 and a failure reason
    // set.
    if (text.empty()) {
        SR_MSGLOGFILE({rt::Value("Invalid connection string : " + args.connect)});
        setConnectFailure("Invalid connection string");
        nRetCode = -1;
        return *this;
    }
    // Only the masked text is kept for reports; the unmasked text is what gets parsed and passed
    // to the driver.
    setConnectString(maskConnectionString(text));
    parseConnectString(text);
    // A password the string cannot carry (it holds the separator ";") comes
    // apart from it; one in the string comes first.
    if (cPassword.empty()) cPassword = args.password;
    // Registered again because the string may have carried a password other than args.password.
    registerSecret(cPassword);

    // Zeroed so that success is judged only by ConnectRaw setting it; a driver that fails without
    // giving a reason gets the generic "Connection Error".
    nSystemID = 0;
    ConnectArgs raw = args;
    raw.connect = text;
    ConnectRaw(raw);
    if (nSystemID == 0 && connectFailure_.empty()) setConnectFailure("Connection Error");

    // The lock-wait clause is built only for Oracle, from nLockWaitTime; every other product gets
    // an empty text.
    cLockWait = nSystemID == sysid::Oracle ? " WAIT " + strInt(nLockWaitTime, 10) : "";
    return *this;
}

void SR_CONNECTION::setConnectFailure(std::string_view reason) {
    // The client libraries end their texts with line breaks and indent the
    // hints after them: one line, single blanks.
    connectFailure_ = scrubSecrets(rt::oneLine(reason));
}

void SR_CONNECTION::DetectTargetDb() {
    // The tests run in order, and the first match wins. Oracle is tested first, then Microsoft
    // names (MICROSOFT, SQL and SERVER all present) by version piece. "10.25" is tested before the
    // version list. A bare "SQL SERVER" falls to Sybase only after those tests. Example:
    // "Microsoft SQL Server" with version "8.00.194" gives MSSQL7 with lClustered true; with
    // "10.50.1600" it gives MSSQL7 with lClustered false.
    std::string name = upper(cSystemName);
    const std::string& vers = cSystemVers;
    bool ms = contains(name, "MICROSOFT") && contains(name, "SQL") && contains(name, "SERVER");
    auto versHas = [&](std::initializer_list<const char*> parts) {
        for (const char* p : parts)
            if (contains(vers, p)) return true;
        return false;
    };
    int id = -1;
    if (contains(name, "ORACLE")) id = sysid::Oracle;
    else if (ms && versHas({"10.25"})) id = sysid::Azure;
    else if (ms && versHas({"6.5"})) id = sysid::MSSQL6;
    else if (ms && versHas({"10.50", "10.00", "9.0", "8.0", "7.0", "11.00"})) {
        id = sysid::MSSQL7;
        lClustered = versHas({"8.0"});
    } else if (contains(name, "ANYWHERE")) id = sysid::SQLAnywhere;
    else if (contains(name, "SYBASE") || contains(name, "SQL SERVER")) id = sysid::Sybase;
    else if (contains(name, "ACCESS")) id = sysid::Access;
    else if (contains(name, "INGRES")) id = sysid::Ingres;
    else if (contains(name, "SQLBASE")) id = sysid::SQLBase;
    else if (contains(name, "INFORMIX")) id = sysid::Informix;
    else if (contains(name, "ADABAS")) {
        id = sysid::Adabas;
        lComments = false;
    } else if (contains(name, "POSTGRESQL")) id = sysid::PostgreSQL;
    else if (contains(name, "DB2") || contains(name, "SQLDS/VM")) {
        id = sysid::IBMDB2;
        lComments = false;
        if (versHas({"05.03"})) {
            cSystemName = "DB2/400";
            name = cSystemName;
        }
    } else if (contains(name, "MYSQL") && trim(vers).substr(0, 3) >= "4.1") id = sysid::MySQL;
    else if (contains(name, "MARIADB")) id = sysid::MariaDB;
    else if (contains(name, "FIREBIRD") || contains(name, "INTERBASE")) id = sysid::Firebird;
    else if (contains(name, "INTERSYSTEMS CACHE")) {
        id = sysid::Cache;
        lComments = false;
    } else if (contains(name, "OTERRO")) {
        id = sysid::Oterro;
        lComments = false;
    } else if (contains(name, "PERVASIVE.SQL")) {
        id = sysid::Pervasive;
        lComments = false;
    }
    // An unknown product raises the error unless the connection is query-only. nSystemID keeps
    // whatever it held, while cTargetDB is still set below.
    if (id < 0) {
        if (!lQueryOnly) RuntimeErr({}, SR_MSG(22) + cSystemName + " " + cSystemVers);
        lComments = false;
    } else {
        nSystemID = id;
    }
    cTargetDB = upper(cSystemName);
}

// Drivers call this at the end of their own End, as endSession does.
int SR_CONNECTION::End() { return 0; }

void SR_CONNECTION::Getline(const FieldList& fields, bool translate, rt::Array& target) {
    // The target is grown but never shrunk, so cells past the field count keep their old values.
    // FieldGet takes 1-based column numbers.
    if (target.size() < fields.size()) target.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) target[i] = FieldGet(static_cast<int>(i + 1), fields, translate);
}

std::optional<FieldList> SR_CONNECTION::GetStruct(std::string_view table) { return IniFields(true, table, {}, false); }

bool SR_CONNECTION::selectForFields(std::string_view table, std::string_view command, bool loadCache,
                                    std::string_view whereClause, std::string_view recnoName) {
    std::string sql;
    if (!command.empty()) {
        sql = std::string(command);
        if (lComments) sql += " /* Open Workarea with custom SQL command */";
    } else {
        // Without a cache, "WHERE 1 = 0" returns no rows, so only the columns can be described.
        // With a cache, whereClause is placed before "ORDER BY A.<recno>", which orders the rows
        // by the record number.
        sql = "SELECT A.* FROM " + std::string(table) + " A ";
        if (loadCache) sql += std::string(whereClause) + " ORDER BY A." + std::string(recnoName);
        else sql += " WHERE 1 = 0";
        if (lComments) sql += " /* Open Workarea */";
    }
    const int rc = Execute(sql, false);
    return sqlrc::succeeded(rc);
}

int SR_CONNECTION::runtimeErrWithLastCommand(std::string_view description) {
    return RuntimeErr("", std::string(description) + "\r\n\r\nLast command sent to database : \r\n" +
                           statementExcerpt(cLastComm));
}

void SR_CONNECTION::SetNextOpt(int option, int value) {
    lSetNext = true;
    nSetOpt = option;
    nSetValue = value;
}

std::string SR_CONNECTION::SQLType(int code, std::string_view, int len) {
    // In NWG-compatible mode, a text column of length 4000 does not take "C" and falls through to
    // the log line and "U".
    bool nwg = driverSwitches().nwgCompat;
    switch (code) {
        case -9:
        case 12:
        case 1:
        case -11:
            if (!nwg || len != 4000) return "C";
            break;
        case 5:
        case -6: return lQueryOnly ? "N" : "L";
        case -7: return "L";
        case 7:
        case 6:
        case -5:
        case 4:
        case 3:
        case 2:
        case 8: return "N";
        case 9:
        case 91: return "D";
        case 10:
            // The time type becomes "T" only on MariaDB, MySQL, PostgreSQL and Firebird; other
            // products read it as text.
            return nSystemID == sysid::MariaDB || nSystemID == sysid::MySQL || nSystemID == sysid::PostgreSQL ||
                           nSystemID == sysid::Firebird
                       ? "T"
                       : "C";
        case -3: return nSystemID == sysid::MSSQL7 ? "V" : "M";
        case -4:
        case -100:
        case -99:
        case -1: return "M";
        case 93:
        case 11:
        case -40: return "T";
        default: break;
    }
    SR_MSGLOGFILE({rt::Value(SR_MSG(2) + std::to_string(code))});
    return "U";
}

// Numeric lengths are clamped to 1..20, with exceptions. Examples: len 38, dec 2 gives 20; len 38,
// dec 0 keeps 38; len 25, dec 12 gives 20; len 0 gives 1; len 15 gives 15.
int SR_CONNECTION::SQLLen(int code, int len, int dec) {
    switch (code) {
        case 12:
        case 1:
        case -9: return len;
        case 5:
        case -6: return lQueryOnly ? 10 : 1;
        case -7: return 1;
        case 7:
        case 6:
        case 4:
        case 3:
        case 2:
        case 8:
            if ((len > 19 && dec > 10) || (len == 38 && dec > 0)) return 20;
            if (len == 38 && dec == 0) return len;
            return len < 1 ? 1 : (len > 20 ? 20 : len);
        case 91:
        case 93:
        case 11:
        case 9:
        case -40:
        case 10: return 8;
        case -100:
        case -4:
        case -1:
        case -3: return 10;
        case -11: return 36;
        default: return len;
    }
}

// Works on a copy. Example with nwgCompat on: N len 5, dec 5 becomes len 6, dec 4; N len 20
// becomes 21 and is then capped to 19. A memo always gets length 10.
FieldList SR_ADJUSTNUM(const FieldList& fields) {
    bool nwg = driverSwitches().nwgCompat;
    FieldList out = fields;
    for (FieldInfo& f : out) {
        if (f.type == 'N') {
            if (nwg) ++f.len;
            if (f.len > 18) f.len = 19;
            if (nwg && f.dec >= f.len - 1) f.dec = std::abs(f.len - 2);
        } else if (f.type == 'M') {
            f.len = 10;
        }
    }
    return out;
}

std::optional<ConnectionStringError> checkConnectionValue(std::string_view key, std::string_view value) {
    // ";" separates the pieces, so such a value would split its piece. The message names the
    // password for secret keys and never contains the value itself.
    if (value.find(';') != std::string_view::npos) {
        const ConnectionKey* known = findConnectionKey(upper(trim(key)));
        std::string what = known && known->secret ? "the password" : "the value of " + upper(key);
        return ConnectionStringError{"The connection string cannot carry " + what + ": it holds a \";\"."};
    }
    return std::nullopt;
}

std::string maskConnectionString(std::string_view text) {
    std::string out;
    bool first = true;
    // Each piece is rejoined with ";". For a secret key, everything before the value is kept and
    // the value is replaced, so "PWD=x" becomes "PWD=******". Pieces without a value are copied
    // unchanged.
    forEachConnectionPiece(text, [&](const ConnectionPiece& piece) {
        if (!first) out += ';';
        first = false;
        const ConnectionKey* key = piece.hasValue ? findConnectionKey(piece.key) : nullptr;
        if (key && key->secret)
            out += std::string(piece.text.substr(0, piece.text.size() - piece.value.size())) + "******";
        else out += piece.text;
    });
    return out;
}

}  // namespace rvz
