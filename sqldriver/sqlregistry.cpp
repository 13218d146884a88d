// The process-wide registry of open connections, the table of connection
// classes, and the registry's switch functions.
#include <unistd.h>
#include <map>
#include <random>

#include "runtime/menu_alert.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "sqldriver/connection_keys.h"
#include "sqldriver/query_log.h"
#include "sqldriver/session_setup.h"
#include "sqldriver/sqlclasses.h"
#include "sqldriver/sqlconnection.h"
#include "sqldriver/sqllog.h"
#include "sqldriver/sqltext.h"
#include "sqldriver/switches.h"
#include "sqldriver/trace_tables.h"
#include "sqldriver/transactions.h"
#include "sqldriver/utilslang.h"

namespace rvz {

using namespace sqltext;

namespace {

// The factory makes one unconnected connection object of this class. SR_ADDCONNECTION refuses a
// type whose entry has an empty factory.
struct ClassEntry {
    std::string name;
    ConnectionFactory factory;
};

// A function-local static, so the map exists before anyone registers into it. It is keyed by base
// type, which is nType with any 100 or 50 removed.
std::map<int, ClassEntry>& classes() {
    static std::map<int, ClassEntry> c;
    return c;
}

// Connection number n lives at slots[n - 1]. Numbers are never reused while a slot below the tail
// is empty, so [A, null, C] gives the next connection number 4. active is 0 when there is none.
struct Registry {
    std::vector<std::unique_ptr<SR_CONNECTION>> slots;  // number = index + 1; null = ended
    int active = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

// 0, negative numbers, numbers past the end and ended slots all answer false.
bool live(int n) {
    const Registry& r = registry();
    return n >= 1 && n <= static_cast<int>(r.slots.size()) && r.slots[static_cast<std::size_t>(n - 1)];
}

// 0 stands for the active connection; any other number is passed on unchecked for live() to judge.
int resolve(int nConn) { return nConn == 0 ? registry().active : nConn; }

// The statement in an alert box before it is sent; the screen under the
// box comes back once the operator has read it.
void showStatement(std::string_view command) {
    rt::Screen& screen = rt::screen();
    const rt::ScreenRegion under = screen.saveAll();
    rt::alert(command, {"Ok"});
    screen.restore(under);
}

// One generator per process, seeded once. Each call draws 1 to 99999999 and zero-pads it to 8
// digits, so 4213 becomes "00004213".
std::string randomDigits8() {
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> dist(1, 99999999);
    return strZero(dist(gen), 8);
}

// The database a connection type reaches, for the connection log.
std::string databaseOfType(int baseType) {
    // Other types show as their number, for example "type 5".
    switch (baseType) {
        case conntype::PostgreSQL: return "PostgreSQL";
        case conntype::MySQL: return "MySQL";
        default: return "type " + std::to_string(baseType);
    }
}

// A connection that could not be made: why, in "sql1.log" (the file the
// operator's message points at) and to whoever the program told to hear
// it.  Answers -1, the failure of SR_ADDCONNECTION.
int connectionFailed(int baseType, std::string_view cConnect, std::string_view reason) {
    // One line per attempt: the server's words (a failed set-up quotes its
    // answer, on several lines) are joined into it.
    const std::string line =
        rt::oneLine("Connection Error: " + databaseOfType(baseType) + " " + maskConnectionString(trim(cConnect)) +
                    ": " + (reason.empty() ? std::string("Connection Error") : std::string(reason)));
    SR_LOGFILE(logfile::Connect, {rt::Value(line)});
    // The hook gets the line with scrubSecrets applied on top of the connection-string masking the
    // log line already has.
    if (const auto& heard = connectionHooks().connectFailed) heard(scrubSecrets(line));
    return -1;
}

// A connection registered under `number` whose set-up failed: it leaves
// the registry as if it had never been there (its number free again, the
// active connection the one before) and both its sessions end.
void withdrawConnection(int number, int activeBefore) {
    Registry& r = registry();
    // Taking ownership out of the slot means the object is destroyed when this function returns,
    // after it has been ended.
    std::unique_ptr<SR_CONNECTION> conn = std::move(r.slots[static_cast<std::size_t>(number - 1)]);
    while (!r.slots.empty() && !r.slots.back()) r.slots.pop_back();
    r.active = live(activeBefore) ? activeBefore : 0;
    // The second session is rolled back and ended before the driver transaction and the main
    // session are closed.
    if (conn->oSqlTransact) {
        conn->oSqlTransact->RollBack();
        conn->oSqlTransact->End();
    }
    endOpenTransaction(*conn);
    conn->End();
}

}  // namespace

// Always answers true. A later registration for the same base type replaces the earlier class and
// factory.
bool registerConnectionClass(int baseType, std::string className, ConnectionFactory factory) {
    classes()[baseType] = ClassEntry{std::move(className), std::move(factory)};
    return true;
}

void unregisterConnectionClass(int baseType) { classes().erase(baseType); }

// Built once with the driver's defaults, and callers may replace members. SR_ADDCONNECTION treats
// a missing set-up hook as a set-up that succeeded.
ConnectionHooks& connectionHooks() {
    static ConnectionHooks h = [] {
        ConnectionHooks d;
        d.setEnvSqlDrv = SR_SETENVSQLDRV;
        d.setEnvMinimal = SR_SETENVMINIMAL;
        d.logQuery = [](SR_CONNECTION& c, std::string_view command, std::string_view type, int logMode, double cost) {
            LogQuery(c, command, type, logMode, cost);
        };
        d.writeDbLog = [](std::string_view command, SR_CONNECTION& c) { SR_WRITEDBLOG(command, c); };
        d.writeTimeLog = [](std::string_view command, SR_CONNECTION& c, double cost) {
            SR_WRITETIMELOG(command, c, cost);
        };
        d.showTrace = showStatement;
        return d;
    }();
    return h;
}

// nType also carries flags. 100 and above is query-only with minimal set-up and no second session.
// 50 to 99 gets full set-up whatever a.noSetup says, and no second session. Below 50, set-up
// follows a.noSetup and a second session is opened. The answer is the new 1-based number, or -1.
int SR_ADDCONNECTION(int nType, std::string_view cConnect, const AddConnectionArgs& a) {
    // Runs once, on the first call, and is told which base types already have a class.
    static const bool builtins = [] {
        ensureBuiltinConnectionClasses([](int t) { return classes().count(t) > 0; });
        return true;
    }();
    (void)builtins;
    // 103 gives base 3. 153 gives 53, which is not a known type, so it is refused.
    int base = nType >= 100 ? nType - 100 : nType >= 50 ? nType - 50 : nType;
    // Only bases 1 and 3 to 8 are accepted, even when a class is registered for some other number.
    bool knownType = base == 1 || (base >= 3 && base <= 8);
    auto it = classes().find(base);
    if (!knownType || it == classes().end() || !it->second.factory) {
        SR_MSGLOGFILE({rt::Value("Invalid connection type in SR_AddConnection() :" + strInt(nType, 10))});
        return connectionFailed(base, cConnect, "Invalid connection type " + std::to_string(nType));
    }
    bool queryOnly = nType >= 100;
    bool noSetup = queryOnly ? true : (nType >= 50 ? false : a.noSetup);

    ConnectArgs args;
    args.user = a.user;
    args.password = a.password;
    args.version = 1;
    args.owner = a.owner;
    // Version, buffer size, trace, prefetch and target are fixed here. Only the user, password,
    // owner, counter, autocommit and timeout come from the caller.
    args.sizeMaxBuff = 4000;
    args.trace = false;
    args.connect = std::string(cConnect);
    args.prefetch = 50;
    args.targetDB = "ANSI";
    args.counter = a.counter;
    args.autoCommit = a.autoCommit;
    args.timeout = a.timeout;

    std::unique_ptr<SR_CONNECTION> conn = it->second.factory();
    if (!conn) return connectionFailed(base, cConnect, "Invalid connection type " + std::to_string(nType));
    conn->lQueryOnly = queryOnly;
    conn->Connect(args);
    // An nSystemID of 0 after Connect marks a failed connect, and connectFailure supplies the
    // reason.
    if (conn->nSystemID == 0) return connectionFailed(base, cConnect, conn->connectFailure());
    conn->nConnectionType = nType;

    if (nType < 50) {
        std::unique_ptr<SR_CONNECTION> second = it->second.factory();
        ConnectArgs a2 = args;
        a2.counter = true;
        // Given up with the connection's own session, and it with it.
        if (second) second->sessionGroup = conn->sessionGroup;
        if (second) second->Connect(a2);
        if (!second || second->nSystemID == 0) {
            // Without its second session the connection cannot commit control
            // tables and locks on their own; refuse it whole.
            conn->End();
            return connectionFailed(base, cConnect, second ? second->connectFailure() : std::string());
        }
        second->nConnectionType = nType;
        conn->oSqlTransact = std::move(second);
    }

    Registry& r = registry();
    const int activeBefore = r.active;
    // The connection is registered before set-up because the set-up hooks receive it with its
    // number (nID) already assigned. It becomes active only when no other connection is.
    r.slots.push_back(std::move(conn));
    int number = static_cast<int>(r.slots.size());
    if (r.active == 0) r.active = number;
    SR_CONNECTION& c = *r.slots.back();
    c.nID = number;

    const ConnectionHooks& hooks = connectionHooks();
    std::string setup = noSetup ? (hooks.setEnvMinimal ? hooks.setEnvMinimal(c) : "0")
                                : (hooks.setEnvSqlDrv ? hooks.setEnvSqlDrv(c) : "0");
    // An empty answer from a set-up hook means failure.
    if (setup.empty()) {
        // The reason is copied before withdrawConnection, because withdrawing destroys the object
        // that c refers to.
        const std::string why = "Session set-up failed: " + c.cSQLError;
        withdrawConnection(number, activeBefore);
        return connectionFailed(base, cConnect, why);
    }

    SR_RELOADFIELDMODIFIERS(c);

    // Option 102 carries the autocommit choice to both sessions, except on a DB2/400 system.
    if (!contains(c.cSystemName, "DB2/400")) {
        c.SetOptions(102, a.autoCommit ? 1 : 0);
        if (nType < 100 && c.oSqlTransact) c.oSqlTransact->SetOptions(102, a.autoCommit ? 1 : 0);
    }
    return number;
}

// An unknown or ended number raises the run-time error with message 7 and answers nullptr.
// SR_GETCNN is the silent form.
SR_CONNECTION* SR_CHECKCONNECTION(int nConn) {
    int n = resolve(nConn);
    if (!live(n)) {
        SR_RUNTIMEERR("SR_CheckConnection()", SR_MSG(7));
        return nullptr;
    }
    return registry().slots[static_cast<std::size_t>(n - 1)].get();
}

SR_CONNECTION* SR_GETCONNECTION(int nConn) { return SR_CHECKCONNECTION(nConn); }

SR_CONNECTION* SR_GETCNN(int nConn) {
    int n = resolve(nConn);
    return live(n) ? registry().slots[static_cast<std::size_t>(n - 1)].get() : nullptr;
}

bool SR_CHECKCNN(int nConn) { return live(resolve(nConn)); }

// The slot count is reread on every step, so a callback that ends a connection shortens the walk
// instead of reading past it.
void forEachConnection(const std::function<void(SR_CONNECTION&)>& each) {
    for (std::size_t i = 0; i < registry().slots.size(); ++i)
        if (SR_CONNECTION* c = registry().slots[i].get()) each(*c);
}

int SR_GETACTIVECONNECTION() { return registry().active; }

// 0 is refused as well. The answer is -1 for a dead number, otherwise the number that was active
// before.
int SR_SETACTIVECONNECTION(int nConn) {
    if (!live(nConn)) return -1;
    int previous = registry().active;
    registry().active = nConn;
    return previous;
}

std::optional<int> SR_ENDCONNECTION(int nConn) {
    int n = resolve(nConn);
    // An ended or unknown number raises SR_CHECKCONNECTION's error and answers nullopt.
    if (!SR_CHECKCONNECTION(n)) return std::nullopt;
    Registry& r = registry();
    std::unique_ptr<SR_CONNECTION> conn = std::move(r.slots[static_cast<std::size_t>(n - 1)]);
    // Other numbers stay valid: only the tail shrinks, holes stay holes.
    while (!r.slots.empty() && !r.slots.back()) r.slots.pop_back();
    if (conn->oSqlTransact) {
        conn->oSqlTransact->RollBack();
        conn->oSqlTransact->End();
    }
    endOpenTransaction(*conn);  // an open driver transaction is rolled back, not committed
    int result = conn->End();
    // The last live number becomes the active one (the tail has no holes).
    r.active = static_cast<int>(r.slots.size());
    return result;
}

// Connections end from the highest number down, so each end only trims the tail.
void SR_END() {
    for (int n = static_cast<int>(registry().slots.size()); n >= 1; --n)
        if (live(n)) SR_ENDCONNECTION(n);
    registry().slots.clear();
    registry().active = 0;
}

// Counts slots, holes included, so [A, null, C] answers 3.
int SR_CONNECTIONCOUNT() { return static_cast<int>(registry().slots.size()); }

// Only codes 17 (target database) and 18 (system version) answer anything. Other codes and dead
// connections answer "".
std::string SR_GETCONNECTIONINFO(int nConn, int infoCode) {
    SR_CONNECTION* c = SR_GETCNN(nConn);
    if (!c) return "";
    if (infoCode == 17) return c->cTargetDB;
    if (infoCode == 18) return c->cSystemVers;
    return "";
}

// Acts on the active connection and answers the previous value. Passing nullopt only reads it.
std::string SR_SETNEXTQUERY(std::optional<std::string> statement) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return "";
    std::string previous = c->cNextQuery;
    if (statement) c->cNextQuery = *statement;
    return previous;
}

namespace {
// The flag is set on the second session too, so both sessions of a connection trace alike.
void setFlag(int nConn, bool SR_CONNECTION::*member, bool value) {
    SR_CONNECTION* c = SR_GETCNN(nConn);
    if (!c) return;
    c->*member = value;
    if (c->oSqlTransact) (*c->oSqlTransact).*member = value;
}
}  // namespace

bool SR_STARTLOG(int nConn) {
    setFlag(nConn, &SR_CONNECTION::lTraceToDBF, true);
    return true;
}
void SR_STOPLOG(int nConn) { setFlag(nConn, &SR_CONNECTION::lTraceToDBF, false); }
bool SR_STARTTRACE(int nConn) {
    setFlag(nConn, &SR_CONNECTION::lTraceToScreen, true);
    return true;
}
void SR_STOPTRACE(int nConn) { setFlag(nConn, &SR_CONNECTION::lTraceToScreen, false); }

void SR_SETTIMETRACE(int nConn, int minimum) {
    if (SR_CONNECTION* c = SR_GETCNN(nConn)) c->nTimeTraceMin = minimum;
}

// As with the other setters here, the previous value is answered. With no active connection the
// answer is 0, false or "" and nothing changes.
int SR_AUTOCOMMIT(std::optional<int> n) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return 0;
    int previous = c->nAutoCommit;
    if (n) c->nAutoCommit = *n;
    return previous;
}

bool SR_ALLINCACHE(std::optional<bool> l) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return false;
    bool previous = c->lAllInCache;
    if (l) c->lAllInCache = *l;
    return previous;
}

std::string SR_SETTRACELOG(std::optional<std::string> file) {
    SR_CONNECTION* c = SR_GETCNN();
    if (!c) return "";
    std::string previous = c->cLowLevLogFile;
    if (file) c->cLowLevLogFile = *file;
    return previous;
}

// A process-wide switch, not a per-connection one.
bool SR_SETNWGCOMPAT(std::optional<bool> l) {
    bool previous = driverSwitches().nwgCompat;
    if (l) driverSwitches().nwgCompat = *l;
    return previous;
}

std::string SR_SETRDDTEMP(std::optional<std::string> driver) {
    std::string previous = driverSwitches().rddTemp;
    if (driver) driverSwitches().rddTemp = *driver;
    return previous;
}

// Answers 0 when no piece's key gives a nonzero type.
int SR_DETECTDBFROMDSN(std::string_view cConnect) {
    // The first piece whose key names a database kind decides.
    int type = 0;
    forEachConnectionPiece(cConnect, [&type](const ConnectionPiece& piece) {
        if (type == 0) type = connectionTypeOfKeyName(piece.key);
    });
    return type;
}

int DETECTDBFROMDSN(std::string_view cConnect) { return SR_DETECTDBFROMDSN(cConnect); }

// Has the form "pid__dddddddd__dddddddd", for example "4312__00004213__57120938".
std::string SR_GETUNIQUESYSTEMID() {
    return std::to_string(static_cast<long>(::getpid())) + "__" + randomDigits8() + "__" + randomDigits8();
}

std::string SR_GETINTERNALID() {
    // Computed once per process, so every call answers the same identifier.
    static const std::string id = SR_GETUNIQUESYSTEMID();
    return id;
}

std::string SR_VERSION() { return "SQLDRV(EX) 9.0, Build 0015, MGMNT 1.72"; }

// Rows of TOP_FIELD are grouped by table, with the part before the first dot dropped, then trimmed
// and upper-cased, so "public.customers" becomes "CUSTOMERS". Each entry is {name, type,
// precision, decimals}.
void SR_RELOADFIELDMODIFIERS(SR_CONNECTION& c) {
    rt::Value rows;
    int rc = c.Exec(
        "SELECT FIELD_TABLE, FIELD_NAME, FIELD_TYPE, FIELD_PREC, FIELD_DEC FROM TOP_FIELD WHERE FIELD_TYPE != 'X' "
        "ORDER BY FIELD_TABLE, FIELD_NAME",
        false, true, &rows);
    // On failure, the modifiers and nTCCompat keep whatever they held before.
    if (rc != sqlrc::Success && rc != sqlrc::SuccessWithInfo) {
        c.Commit();  // ends the failed transaction on PostgreSQL
        return;
    }
    rt::Value store = rt::Value::hash();
    if (rows.isArray()) {
        for (const rt::Value& row : *rows.arr()) {
            std::string table = row.at(0).str();
            std::size_t dot = table.find('.');
            if (dot != std::string::npos) table = table.substr(dot + 1);
            rt::Value key(upper(trim(table)));
            rt::Value list = store.hsh()->get(key);
            if (!list.isArray()) {
                list = rt::Value::array();
                store.hsh()->set(key, list);
            }
            list.arr()->push_back(rt::arr({row.at(1), row.at(2), row.at(3), row.at(4)}));
        }
    }
    // The whole set is replaced, so tables no longer in TOP_FIELD lose their modifiers.
    c.aFieldModifier = store;
    c.nTCCompat = 2;
}

}  // namespace rvz
