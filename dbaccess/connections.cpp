// Named connections and connecting.
#include "dbaccess/connections.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "console/unattended.h"
#include "dbaccess/lock_database.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/by_name.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {
namespace {

// Texts the operator sees.  The alert box breaks lines at ";".
constexpr std::string_view kBreak = ";;";
// The pieces are joined with kBreak, so each one starts a new line of the alert.
constexpr std::string_view kMsgTipo1 = "Nao Achou o Tipo de Banco de Dados da conexao database do retaguarda ";
constexpr std::string_view kMsgTipo2 = "O Definido e  -> P-Postgres   -> M-Mysql ";
constexpr std::string_view kMsgTipo3 = "Definido nesta DataBase - w_tipo__bd.: ";
constexpr std::string_view kMsgConn1 = "Erro de Conexao com o Banco de Dados, olhe o sql1.log ";
constexpr std::string_view kMsgConn2 = "Nao Conectou em ";
constexpr std::string_view kMsgConnIp = "IP = ";
constexpr std::string_view kMsgConnDb = "Database = ";
constexpr std::string_view kMsgConnUser = "Usuario do BD = ";
constexpr std::string_view kMsgAlias = "nao preparado para o alias ";

// Handles that may be made active again after connecting.
bool reactivatable(std::string_view upperName) {
    // Names are compared in upper case; N_CNN_LOCKS is not in the list, so reactivate never makes
    // it active again.
    return upperName == "NCNN" || upperName == "N_CNN_OUTRA_DATABASE" || upperName == "N_CNN_RETAGUARDA" ||
           upperName == "N_CNN_DO_PDV" || upperName == "N_CNN_SITE_KORVO";
}

// Makes the handle named by reativar active again after a connect, reading its number from that
// global. Nothing happens when reativar is empty, when para is NCNN and the connect succeeded (the
// new connection is then already active), when the name is not listed, or when its number is not
// positive. For CONECTAR_DATABASE__RETAGUARDA, the new connection is made active first and then
// NCNN's connection is made active again.
void reactivate(std::string_view reativar, std::string_view para, int result) {
    if (reativar.empty()) return;
    if (rt::UPPER(para) == "NCNN" && result > 0) return;
    const std::string name = rt::UPPER(reativar);
    if (!reactivatable(name)) return;
    const auto n = static_cast<int>(rt::nameNumber(name));
    if (n > 0) SR_SETACTIVECONNECTION(n);
}

struct FixedTable {
    std::string_view alias;
    std::string_view table;
    bool withIndexes;
};

// Aliases that G_ZAZARAV_ABRE opens straight over SQL without the catalogue; withIndexes adds the
// table's "_x" index bag.
constexpr FixedTable kFixedTables[] = {
    {"CG", "m226_dbf", false}, {"CG1", "m326_dbf", false}, {"CG2", "m3261_dbf", false}, {"US", "m001_dbf", true},
    {"UN", "m222_dbf", true},  {"OS", "m229_dbf", false},  {"AO9", "m779_dbf", true},   {"AP0", "m780_dbf", true},
};

}  // namespace

// Splits off a port only for exactly one colon followed by one to five digits: " srv:5433" gives
// {"srv", "5433"}, while "srv:", "srv:abc" or "::1" keep the whole trimmed text as the host, with
// no port. The digits are not range-checked, so "99999" passes.
HostPort splitHostPort(std::string_view host) {
    HostPort out{rt::trimBlanks(host), {}};
    const auto colon = out.host.find(':');
    if (colon == std::string::npos || out.host.find(':', colon + 1) != std::string::npos) return out;
    const std::string port = out.host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return out;
    out.port = port;
    out.host.resize(colon);
    return out;
}

// Builds "HST=srv;DTB=db;UID=u;PWD=p" and adds ";PRT=5433" only when the host carried a port; the
// values are placed as given.
std::string connectionStringFor(std::string_view host, std::string_view database, std::string_view usuario,
                                std::string_view senha) {
    const HostPort hp = splitHostPort(host);
    std::string c = "HST=" + hp.host + ";DTB=" + std::string(database) + ";UID=" + std::string(usuario) +
                    ";PWD=" + std::string(senha);
    if (!hp.port.empty()) c += ";PRT=" + hp.port;
    return c;
}

// Connects and answers the new connection number, or 0 on any failure. tipo "P" uses driver type 4
// and "M" type 3; modo "N" keeps a failed connection from alerting or calling finalizar.
int CONECTAR_DATABASE__CONECTAR_BD(std::string_view tipo, std::string_view usuario, std::string_view senha,
                                   std::string_view database, std::string_view host, std::string_view reativar,
                                   std::string_view para, std::string_view modo) {
    RT_ROUTINE("CONECTAR_DATABASE__CONECTAR_BD");
    const bool silent = modo == "N";
    int type = 0;
    if (tipo == "P") type = 4;
    else if (tipo == "M") type = 3;
    // An unknown type alerts even in silent mode, unless standard routines are running; finalizar
    // is skipped only when silent.
    if (type == 0) {
        if (!runsStandardRoutines())
            by_name::alerta(std::string(kMsgTipo1) + std::string(kBreak) + std::string(kMsgTipo2) +
                            std::string(kBreak) + std::string(kMsgTipo3) + rt::doubleQuoted(tipo));
        if (!silent) by_name::finalizar();
        reactivate(reativar, para, 0);
        return 0;
    }

    // A value holding the string's separator would change the meaning of
    // the values after it: such a value never reaches the driver in the
    // string.  The password then goes to the driver apart from it; the
    // others cannot.
    bool refused = false;
    const std::pair<std::string_view, std::string> values[] = {
        {"HST", rt::trimBlanks(host)}, {"DTB", std::string(database)}, {"UID", std::string(usuario)}};
    // A host, database or user that checkConnectionValue objects to makes the connect fail below
    // without reaching the driver.
    for (const auto& [key, value] : values)
        if (checkConnectionValue(key, value)) refused = true;
    AddConnectionArgs args;
    const bool senhaAParte = checkConnectionValue("PWD", senha).has_value();
    // A password that cannot go into the string is sent in args instead, and the string carries it
    // as empty.
    if (senhaAParte) args.password = std::string(senha);

    int n = refused
                ? -1
                : SR_ADDCONNECTION(type, connectionStringFor(host, database, usuario, senhaAParte ? "" : senha), args);
    // Failures, including a refusal's -1, are reported as 0; when not silent, finalizar is called
    // even where standard routines suppress the alert.
    if (n <= 0) {
        n = 0;
        if (!silent) {
            if (!runsStandardRoutines())
                by_name::alerta(std::string(kMsgConn1) + std::string(kBreak) + std::string(kMsgConn2) +
                                std::string(kBreak) + std::string(kMsgConnIp) + rt::doubleQuoted(rt::trimBlanks(host)) +
                                " " + std::string(kBreak) + std::string(kMsgConnDb) + rt::doubleQuoted(database) + " " +
                                std::string(kBreak) + std::string(kMsgConnUser) + rt::doubleQuoted(usuario) + " ;");
            by_name::finalizar();
        }
    } else {
        // The new connection becomes active here, before reactivate may switch back to the handle
        // in reativar; for Postgres its lock-wait text is set to " NOWAIT ".
        SR_SETACTIVECONNECTION(n);
        if (tipo == "P") {
            if (auto* c = SR_GETCNN(n)) c->cLockWait = " NOWAIT ";
        }
    }
    // Runs on failure as well, so after a failed side connection the handle named by reativar is
    // still made active again.
    reactivate(reativar, para, n);
    return n;
}

int TENTAR_CONECTAR_A_DATABASE_NO_BD() {
    RT_ROUTINE("TENTAR_CONECTAR_A_DATABASE_NO_BD");
    // reativar and para are both nCnn, so a successful connection stays active; modo "S" lets a
    // failure alert and call finalizar.
    return CONECTAR_DATABASE__CONECTAR_BD(rt::nameText("V_KORVO_INI_TIPO_BD"), rt::nameText("V_KORVO_INI_USER_ROOT_BD"),
                                          rt::nameText("V_KORVO_INI_SENHA_ROOT_BD"),
                                          rt::nameText("V_KORVO_INI_DATABASE_BD"),
                                          rt::nameText("V_KORVO_INI_IP_BANCO_DADOS"), "nCnn", "nCnn", "S");
}

bool CONECTAR_NO_INICIO_DO_SISTEMA_NA_DATABASE_DO_BD(const rt::Value& /*WPAR1*/, std::string_view /*W_PARAM*/) {
    RT_ROUTINE("CONECTAR_NO_INICIO_DO_SISTEMA_NA_DATABASE_DO_BD");
    // The first eight characters of the executable name, upper-cased, identify this tool; with no
    // database type set, it goes on without connecting and answers true.
    const bool thisTool = rt::UPPER(rt::nameText("V_ARQUIVO_EXECUTAVEL").substr(0, 8)) == "ROVIVEZA";
    if (thisTool && rt::trimBlanks(rt::nameText("V_KORVO_INI_TIPO_BD")).empty()) return true;
    const auto open = static_cast<int>(rt::nameNumber("NCNN"));
    if (open > 0) {
        SR_ENDCONNECTION(open);
        // Cleared before connecting: if the connect fails, reactivate reads NCNN, finds 0 and does
        // not make the closed connection's number active.
        rt::setName("NCNN", 0);
    }
    // A database the station settings name but that cannot be reached ends
    // the program there, with the alert that names it.  This program's
    // unattended runs (first parameter "EXP" or "BKP") are only marked by the
    // program entry after the start-up; nobody watches their screen, so they
    // are marked here already and the alert goes to the run's log instead of
    // waiting for a key that never comes.
    rt::ScreenScope modo;
    if (thisTool) {
        const std::string param = rt::UPPER(rt::trimBlanks(rt::nameText("V_PARAM_RARUZIZU")));
        // Declared in modo's scope, so the flags hold through the connect below and not after this
        // routine returns.
        if (param == "EXP") modo.declare("W_EXP_DBF", "S");
        if (param == "BKP") modo.declare("W_GERAR_BKP", "S");
    }
    const int n = TENTAR_CONECTAR_A_DATABASE_NO_BD();
    // NCNN holds 0 after a failure, and V_SISTEMA is set either way.
    rt::setName("NCNN", n);
    rt::setName("V_SISTEMA", "003");
    return n > 0;
}

void CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD() {
    RT_ROUTINE("CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD");
    // Each listed handle that exists as a global and holds a positive number is reset to 0; its
    // driver connection is ended first when one is still found under that number.
    for (const auto name : kConnectionHandles) {
        if (!rt::globalExists(name)) continue;
        const auto n = static_cast<int>(rt::nameNumber(name));
        if (n <= 0) continue;
        if (SR_GETCNN(n)) SR_ENDCONNECTION(n);
        rt::setName(name, 0);
    }
}

int CONECTAR_DATABASE__RETAGUARDA(std::string_view tipo, std::string_view usuario, std::string_view senha,
                                  std::string_view database, std::string_view host) {
    // Silent, so a failure answers 0 with no alert; nCnn as reativar makes the main connection
    // active again after both success and failure.
    return CONECTAR_DATABASE__CONECTAR_BD(tipo, usuario, senha, database, host, "nCnn", "N_CNN_RETAGUARDA", "N");
}

int CONECTAR_DATABASE__LOCKS(std::string_view tipo, std::string_view usuario, std::string_view senha,
                             std::string_view database, std::string_view host) {
    return CONECTAR_DATABASE__CONECTAR_BD(tipo, usuario, senha, database, host, "nCnn", "N_CNN_LOCKS", "N");
}

int CONECTAR_DATABASE__PDV(std::string_view tipo, std::string_view usuario, std::string_view senha,
                           std::string_view database, std::string_view host) {
    return CONECTAR_DATABASE__CONECTAR_BD(tipo, usuario, senha, database, host, "nCnn", "N_CNN_DO_PDV", "N");
}

int CONECTAR_DATABASE__OUTRA_DATABASE() {
    RT_ROUTINE("CONECTAR_DATABASE__OUTRA_DATABASE");
    // The catalogue's opener checks the user code; it opens these two as
    // the system itself.
    rt::ScreenScope scope;
    scope.declare("VUSU", "KOR");
    auto openByAlias = [](std::string_view alias) {
        std::vector<rt::Value> args{std::string(alias)};
        return rt::routineExists("G_BD_ABRE") && rt::callRoutine("G_BD_ABRE", args).logical();
    };
    auto closeByAlias = [](std::string_view alias) {
        std::vector<rt::Value> args{std::string(alias), true};
        if (rt::routineExists("A1_BD_CLOS_")) rt::callRoutine("A1_BD_CLOS_", args);
        else if (auto n = rt::workAreas().areaOfAlias(alias); n > 0) rt::workAreas().close(n);
    };
    // Only tables for which G_BD_ABRE answered true are closed below; without G_BD_ABRE, both
    // flags are false.
    const bool openedUm = openByAlias("UM");
    const bool openedCg = openByAlias("CG");
    std::string tipo, host, usuario, senha, database;
    // The settings come from the first row of CG; if CG cannot be selected they stay empty, and
    // the connect below fails on the empty type, alerting and calling finalizar because modo is
    // "S".
    if (rt::AreaSelect cg("CG"); cg.ok()) {
        rt::dbGoTop();
        auto text = [](std::string_view f) { return rt::trimBlanks(rt::fieldGetByName(f).str()); };
        tipo = text("C5068");
        host = text("C5069");
        usuario = text("C5070");
        senha = text("C5071");
        database = text("C5072");
    }
    if (openedCg) closeByAlias("CG");
    if (openedUm) closeByAlias("UM");
    // The number, 0 on failure, is stored under N_CNN_OUTRA_DATABASE as well as answered.
    const int n =
        CONECTAR_DATABASE__CONECTAR_BD(tipo, usuario, senha, database, host, "nCnn", "n_Cnn_outra_database", "S");
    rt::setName("N_CNN_OUTRA_DATABASE", n);
    return n;
}

void registerConnectionRoutines() {
    // Missing or non-text arguments become empty strings, and an empty modo is taken as "S".
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    rt::registerRoutine("CONECTAR_DATABASE__CONECTAR_BD", [text](std::span<rt::Value> a) {
        const std::string modo = text(a, 7);
        return rt::Value(CONECTAR_DATABASE__CONECTAR_BD(text(a, 0), text(a, 1), text(a, 2), text(a, 3), text(a, 4),
                                                        text(a, 5), text(a, 6), modo.empty() ? "S" : modo));
    });
    rt::registerRoutine("TENTAR_CONECTAR_A_DATABASE_NO_BD",
                        [](std::span<rt::Value>) { return rt::Value(TENTAR_CONECTAR_A_DATABASE_NO_BD()); });
    rt::registerRoutine("CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD", [](std::span<rt::Value>) {
        CONECTAR_DATABASE__FECHAR_TODAS_CONEXOES_BD();
        return rt::Value{};
    });
    rt::registerRoutine("CONECTAR_DATABASE__OUTRA_DATABASE",
                        [](std::span<rt::Value>) { return rt::Value(CONECTAR_DATABASE__OUTRA_DATABASE()); });
    rt::registerRoutine("G_ZAZARAV_ABRE",
                        [text](std::span<rt::Value> a) { return rt::Value(G_ZAZARAV_ABRE(text(a, 0))); });
    registerLockDatabaseRoutines();
}

// Opens one of kFixedTables by alias on the NCNN connection, shared and in a free work area, then
// selects it and goes to the top. The driver name comes from VSQLDRV_DBFCDX, or is "SQLDRV" when
// that is empty.
bool G_ZAZARAV_ABRE(std::string_view WALIAS) {
    RT_ROUTINE("G_ZAZARAV_ABRE");
    const std::string alias = rt::UPPER(rt::trimBlanks(WALIAS));
    const auto* row = std::find_if(std::begin(kFixedTables), std::end(kFixedTables),
                                   [&alias](const FixedTable& t) { return t.alias == alias; });
    // An unlisted alias calls finalizar first in supervisor or standard-routine runs, then reports
    // through gErro and raises a NoAlias error; false is answered only if rt::raise returns.
    if (row == std::end(kFixedTables)) {
        if (runsRoutinesForSupervisor() || runsStandardRoutines()) by_name::finalizar();
        by_name::gErro(std::string(kMsgAlias) + alias + " em " + rt::doubleQuoted("g_zazarav_abre()"));
        rt::Error e;
        e.genCode = rt::gencode::NoAlias;
        e.subSystem = "KORVO";
        e.description = std::string(kMsgAlias) + alias;
        e.operation = "G_ZAZARAV_ABRE";
        rt::raise(std::move(e));
        return false;
    }
    auto& areas = rt::workAreas();
    // An alias that is already open answers false without reopening, which is the same answer as a
    // failed open.
    if (areas.byAlias(alias)) return false;
    rt::OpenInfo info;
    info.name = std::string(row->table);
    info.alias = alias;
    info.shared = true;
    info.connection = static_cast<int>(rt::nameNumber("NCNN"));
    info.driver = rt::nameText("VSQLDRV_DBFCDX");
    if (info.driver.empty()) info.driver = "SQLDRV";
    info.area = areas.freeArea();
    if (!areas.use(info)) return false;
    areas.select(alias);
    if (row->withIndexes) {
        // The index set is optional: a table without one opens unordered.
        if (auto* wa = rt::currentArea()) {
            const std::string bag = std::string(row->table) + "_x";
            rt::protect([&] { wa->orderListAdd(bag); });
        }
    }
    rt::dbGoTop();
    return true;
}

}  // namespace rvz
