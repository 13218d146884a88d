#include "dbaccess/lock_database.h"

#include "dbaccess/connections.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/network.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

namespace {

std::string station(std::string_view name) { return rt::trimBlanks(rt::nameText(name)); }

// Whether the server of the active connection holds a database of that
// name (compared upper-cased).
bool databaseExists(const std::string& name) {
    SR_CONNECTION* c = SR_GETCNN(0);
    if (!c) return false;
    const std::string sql = c->nSystemID == sysid::PostgreSQL ? "SELECT datname FROM pg_database"
                                                              : "SELECT schema_name FROM information_schema.schemata";
    rt::Value rows;
    if (c->Exec(sql, false, true, &rows) != sqlrc::Success) return false;
    const std::string wanted = rt::UPPER(name);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rt::UPPER(rt::trimBlanks(rows.at(i).at(0).str())) == wanted) return true;
    return false;
}

bool openShared(const char* table, const char* alias, int connection) {
    rt::WorkAreas& areas = rt::workAreas();
    const int area = areas.freeArea();
    if (area == 0) return false;
    rt::OpenInfo info;
    info.name = table;
    info.alias = alias;
    info.shared = true;
    info.connection = connection;
    info.driver = station("VSQLDRV_DBFCDX");
    if (info.driver.empty()) info.driver = "SQLDRV";
    info.area = area;
    bool opened = false;
    rt::protect([&] { opened = areas.use(info); });
    return opened;
}

constexpr int kClaimRounds = 10;

// The first station row nobody holds, locked; a new row when every one is
// held.
bool lockFreeRow() {
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip())
        if (rt::dbRLock(0)) return true;
    return rt::dbAppend();
}

// Takes a station row and writes this process into it.  The row is written
// and committed first, so the other processes see who holds it (a row lock
// lasts until its session commits), and then locked again; another process
// that takes the row in between sends this one to the next free row.
bool claimStationRow() {
    for (int round = 0; round < kClaimRounds; ++round) {
        if (!lockFreeRow()) return false;
        rt::fieldPutByName("ESTACAO", rt::Value(std::string(lockdb::Station)));
        rt::fieldPutByName("USUARIO", rt::Value(rt::nameText("VUSU")));
        rt::fieldPutByName("NOMEPC", rt::Value(REDES__PCS__NOME_DO_PC()));
        rt::fieldPutByName("DATA", rt::Value(rt::today()));
        rt::fieldPutByName("HORA", rt::Value(rt::timeText()));
        rt::dbUnlock();
        if (rt::dbRLock(0)) return true;
    }
    return false;
}

void reactivateMain() {
    const auto ncnn = static_cast<int>(rt::nameNumber("NCNN"));
    if (ncnn > 0) SR_SETACTIVECONNECTION(ncnn);
}

}  // namespace

std::string nomeDaDatabaseDeLocks(std::string_view database) { return rt::trimBlanks(database) + lockdb::Suffix; }

bool DATABASE_LOCKS__CRIAR() { return false; }

bool DATABASE_LOCKS__ABRIR_ARQUIVOS() {
    RT_ROUTINE("DATABASE_LOCKS__ABRIR_ARQUIVOS");
    const std::string database = station("V_KORVO_INI_DATABASE_BD");
    if (database.empty()) return false;
    const std::string lockName = nomeDaDatabaseDeLocks(database);
    if (!databaseExists(lockName) && !DATABASE_LOCKS__CRIAR()) return false;

    const int n =
        CONECTAR_DATABASE__LOCKS(station("V_KORVO_INI_TIPO_BD"), station("V_KORVO_INI_USER_ROOT_BD"),
                                 station("V_KORVO_INI_SENHA_ROOT_BD"), lockName, station("V_KORVO_INI_IP_BANCO_DADOS"));
    if (n <= 0) return false;
    rt::setName("N_CNN_LOCKS", n);

    rt::WorkAreas& areas = rt::workAreas();
    if (!openShared(lockdb::StationTable, lockdb::StationAlias, n) ||
        !openShared(lockdb::LockTable, lockdb::LockAlias, n)) {
        areas.closeAlias(lockdb::StationAlias);
        areas.closeAlias(lockdb::LockAlias);
        SR_ENDCONNECTION(n);
        rt::setName("N_CNN_LOCKS", 0);
        reactivateMain();
        return false;
    }
    rt::setName("V_DATABASE_LOCK", "S");

    bool held = false;
    {
        rt::AreaSelect estac(lockdb::StationAlias);
        rt::protect([&] { held = claimStationRow(); });
    }
    reactivateMain();
    return held;
}

void registerLockDatabaseRoutines() {
    rt::registerRoutine("DATABASE_LOCKS__ABRIR_ARQUIVOS",
                        [](std::span<rt::Value>) { return rt::Value(DATABASE_LOCKS__ABRIR_ARQUIVOS()); });
    rt::registerRoutine("DATABASE_LOCKS__CRIAR",
                        [](std::span<rt::Value>) { return rt::Value(DATABASE_LOCKS__CRIAR()); });
}

}  // namespace rvz
