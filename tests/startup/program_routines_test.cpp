// The program's one routine list: the routines that lower layers reach by
// name (they cannot include the layers that define them) are all there, and
// so is the report a caught SQL statement error goes to.  A registration
// lost from the list would otherwise show only as a table that does not
// open, or a shut-down that does not run, in the field.
//
// A call by name skips, or fails on, a name nothing registers, so a
// misspelt name is a fault that shows nowhere else.  The program's sources
// are therefore read for every call that names a routine (the registry's
// calls and the helpers that hand a name on to them), the texts the code
// stores to be called later are read where they are built, and every name
// found must be registered once the program's list has run, save the few
// that belong to other programs of the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "background/routine_catalogue.h"
#include "background/task_tables.h"
#include "call_site_scan.h"
#include "dbaccess/catalogue.h"
#include "dbaccess/sql_helpers.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "startup/program_routines.h"

namespace rvz {
namespace {

TEST(ProgramRoutines, WhatLowerLayersCallByNameIsRegistered) {
    registerProgramRoutines();
    const char* const reachedByName[] = {
        "ABRIR_FILE",  // the catalogue's opener
        "ABRIR_ARQ",   // the catalogue, from callable text
        "G_BD_ABRE",
        "A1_BD_CLOS_",                                     // the toolkit's and services' alias scopes
        "TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY",          // the catalogue's lookup
        "ESTACAO__ATUALIZAR_DADOS",                        // the station file's save
        "ESTACAO__CALCULAR_NOVO_CODIGO",                   // the workstation registry
        "ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO",     // the request channel
        "MOSTRA_E_GRAVA_ERRO",                             // the lock rows' report
        "FINALIZAR_O_SISTEMA_DOS_WINDOWS_LINUX_K_VERSAO",  // the error handler's way out
        "ALERTA",
        "G_ERRO",
        "G_CONF",
        "G_MENS",  // the calls by name of the start-up
        "LER_CAMPOS",
        "G_MEMOEDIT",
        "BTN_MENU_SHOW",     // the form and the memo viewer
        "ENVIAR_BKP_KORVO",  // sending a backup
    };
    for (const char* name : reachedByName) EXPECT_TRUE(rt::routineExists(name)) << name;

    // The SQL helpers show a caught statement error through the error layer.
    const RelatarErroDoComando instalado = definirRelatorioDoErroSql({});
    EXPECT_TRUE(static_cast<bool>(instalado));
    definirRelatorioDoErroSql(instalado);
}

// The driver's switches and forwards that callable text reaches come with
// the program's list.
TEST(ProgramRoutines, DriverRoutinesAreInTheList) {
    registerProgramRoutines();
    for (const char* name : {"SR_USESEQUENCES", "SR_SETUSESEQUENCES", "SR_SETCURRDATE", "SR_ISWAHIST", "SR_SETNEXTDT",
                             "SR_DISABLEHISTORIC", "SR_ENABLEHISTORIC", "SR_SETNEXTSVVERS", "SR_SETREVERSEINDEX",
                             "SQLBINDBYVAL", "SQLDRV_SHUTDOWN"})
        EXPECT_TRUE(rt::routineExists(name)) << name;
}

// ---- every routine the code calls by name is registered ------------------------------

// The folders of the program's own code; the others hold the tests and
// separate tools with routine lists of their own.
const char* const kProgramFolders[] = {"runtime", "sqldriver", "console", "services",   "dbaccess", "errors",
                                       "form",    "dbadmin",   "update",  "background", "startup"};
const char* const kOtherFolders[] = {"tests", "bench", "tools"};

// Helpers that hand their first parameter on to the registry: their own
// calls are read in place of the one inside them.
enum HelperFlags {
    kFileLocal = 0,
    kGlobal = 1,    // called from other files too
    kCallText = 2,  // takes callable text, not a name
    kDataToo = 4,   // its callers also hand on texts they were given, which are data
};
struct Helper {
    const char* file;       // where it is defined
    const char* parameter;  // its first parameter, as the call inside it passes it on
    const char* name;
    int flags;
    const char* reason;
};
const std::vector<Helper> kHelpers = {
    {"services/by_name.cpp", "name", "call", kFileLocal, "the calls into other subsystems of the start-up"},
    {"startup/shutdown.cpp", "nome", "chamarSeExistir", kFileLocal, "the shut-down's steps in other subsystems"},
    {"startup/standard_routine_run.cpp", "nome", "chamarSeExistir", kFileLocal, "the update's routines"},
    {"background/daily_support.cpp", "name", "rotinaDisponivel", kGlobal, "a routine there and no placeholder"},
    {"startup/menu.cpp", "nome", "executarAcao", kGlobal, "the menu's actions"},
    {"services/network_tools.cpp", "name", "callRouteRoutine", kFileLocal, "the route routines"},
    {"dbadmin/structure_grids.cpp", "routine", "chamar", kFileLocal, "the grid-definition builders"},
    {"form/form.cpp", "s", "avaliarTextoDoCampo", kGlobal | kCallText | kDataToo,
     "the texts of a form's field definitions, given by the form's callers"},
    {"form/form_helpers.cpp", "texto", "chamarTexto", kGlobal | kCallText | kDataToo,
     "a form's function texts, given by the form's callers"},
    {"console/toolkit_leftovers.cpp", "text", "EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY", kGlobal | kCallText | kDataToo,
     "the routine a key-wait time-out runs"},
};

// Calls whose names are data, as their first argument is written there.
struct DataSite {
    const char* file;
    const char* argument;
    const char* reason;
};
const std::vector<DataSite> kDataSites = {
    // Kept in tables the code builds, and read where they are built
    // (namesInStoredTexts below).
    {"background/supervisor.cpp", "name.str()", "the starters of the background task tables"},
    {"background/supervisor.cpp", "finisher.str()", "the finishers of the background task tables"},
    {"background/supext_module.cpp", "dados.expressao", "the routine catalogue's run texts"},
    // Coming with the data.
    {"dbadmin/maintenance_queue.cpp", "texto",
     "the maintenance queue's call texts: rows the family's programs write into the database"},
    {"dbadmin/maintenance_queue_browse.cpp", "chamada", "the maintenance queue's call texts"},
    {"services/predicates.cpp", "rt::trimBlanks(function)", "G_CONVAL's function, named by the form texts calling it"},
    {"sqldriver/sqlnames.cpp", "text", "filter texts of the table-information block an application installs"},
    {"sqldriver/sqldrv_navigate.cpp", "e", "the same filter texts of an open table"},
    {"runtime/expr_eval.cpp", "name_", "the evaluator: the functions an expression names"},
    {"runtime/registry.cpp", "name", "the registry's own lookup"},
    {"runtime/registry.cpp", "t", "the registry's own lookup of callable text"},
    {"startup/placeholders.cpp", "p.name", "the placeholders skip names taken already"},
};

// Names called that nothing in this program registers, each allowed by why.
struct AllowedAbsent {
    const char* name;
    const char* reason;
};
const std::vector<AllowedAbsent> kAllowedAbsent = {
    {"QUAL_EXECUTAVEL_GERAR_ZAZARAV", "the launcher program defines it; the start-up asks only where it exists"},
    {"SupInt_Relogio_Iniciar", "a starter of the second task table that is not part of the system"},
    {"Socket_Start", "a starter of the second task table that is not part of the system"},
};

std::filesystem::path sourceRoot() { return std::filesystem::path(RVZ_TESTS_SOURCE_DIR).parent_path(); }

std::vector<testing::Callee> callees() {
    std::vector<testing::Callee> c = {
        {"callRoutine", false, "", true},
        {"routineExists", false, "", true},
        {"findRoutine", false, "", true},
        {"callText", true, "", true},
        // Expressions the code evaluates: a literal one is read; the others
        // are the tables' keys, filters and field texts.
        {"evalExpression", true, "", false},
        {"compileExpression", true, "", false},
    };
    for (const Helper& h : kHelpers)
        c.push_back({h.name, (h.flags & kCallText) != 0, (h.flags & kGlobal) ? "" : h.file, (h.flags & kDataToo) == 0});
    return c;
}

// One name the program calls, and where.
struct NameUse {
    std::string name;  // upper case
    std::string where;
};

void addNames(std::vector<NameUse>& out, const std::string& text, bool callText, const std::string& where) {
    if (!callText) {
        out.push_back({rt::UPPER(text), where});
        return;
    }
    for (const std::string& n : testing::namesInCallText(text)) out.push_back({rt::UPPER(n), where});
}

// Names in the call texts the code builds and keeps to be called later.
std::vector<NameUse> namesInStoredTexts() {
    std::vector<NameUse> out;
    // The background task tables: each task's starter and finisher.
    SUPINT_GLOBAIS();
    SUPINT_ARRAY_ROTINAS();
    SUPINT_VAR_GLOBAIS();
    auto items = [&out](std::string_view table, std::initializer_list<int> columns) {
        for (int row = 1; row <= tableRows(table); ++row)
            for (int column : columns) {
                const rt::Value v = tableItem(table, row, column);
                if (v.isString() && !rt::trimBlanks(v.str()).empty())
                    addNames(out, v.str(), true, std::string(table) + " row " + std::to_string(row));
            }
    };
    items("V_BKGR", {bkgr::Starter});
    items("V__BKG", {bkg::Starter, bkg::Finisher});
    rt::clearGlobals();
    // The routine catalogue: what each numbered routine runs.
    for (int n = 0; n <= 9999; ++n) {
        char code[8];
        std::snprintf(code, sizeof code, "%04d", n);
        RotinaDados dados;
        if (SUPEXT_DADOS_DA_ROTINA(code, "P", dados) && !dados.expressao.empty())
            addNames(out, dados.expressao, true, std::string("routine catalogue ") + code);
    }
    // The table catalogue: the functions its index keys call.
    for (const CatalogueEntry& e : Catalogue::builtIn().entries())
        for (const CatalogueIndex& i : e.indexes)
            for (const std::string& key : {i.key, i.dbfKey})
                if (key.find('(') != std::string::npos) addNames(out, key, true, "index " + i.tag + " of " + e.alias);
    return out;
}

// What the sources say: the names their calls give, and the calls whose
// argument is a helper's parameter or data (file + " " + argument), known
// or not.
struct SourceReading {
    std::vector<NameUse> uses;
    std::set<std::string> accountedFor;
    std::vector<std::string> unaccounted;
};

SourceReading readSources() {
    const testing::SourceTree tree(sourceRoot(), {std::begin(kProgramFolders), std::end(kProgramFolders)});
    EXPECT_GT(tree.fileCount(), 100u);
    SourceReading r;
    const std::vector<testing::Callee> list = callees();  // the sites point into it
    for (const testing::CallSite& site : tree.calls(list)) {
        const std::string where = site.file + ":" + std::to_string(site.line);
        if (site.literal) {
            addNames(r.uses, *site.literal, site.callee->callText, where);
            continue;
        }
        if (!site.callee->argumentsMatter) continue;
        const std::string key = site.file + " " + site.argument;
        const bool known =
            std::any_of(kHelpers.begin(), kHelpers.end(),
                        [&](const Helper& h) { return key == std::string(h.file) + " " + h.parameter; }) ||
            std::any_of(kDataSites.begin(), kDataSites.end(),
                        [&](const DataSite& d) { return key == std::string(d.file) + " " + d.argument; });
        if (known) r.accountedFor.insert(key);
        else r.unaccounted.push_back(where + " " + site.callee->name + "(" + site.argument);
    }
    return r;
}

TEST(ProgramRoutines, EveryRoutineCalledByNameIsRegistered) {
    SourceReading reading = readSources();
    std::vector<NameUse> uses = std::move(reading.uses);
    for (NameUse& u : namesInStoredTexts()) uses.push_back(std::move(u));
    // The reading itself: a name of every kind of call is among those found
    // (a literal, a constant, a helper's, a callable text, the task tables,
    // the routine catalogue, an index key).
    for (const char* kind : {"G_BD_ABRE", "ABRIR_FILE", "ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP", "EXPORTAR",
                             "QUAL_EXECUTAVEL_GERAR_ZAZARAV", "SUPINT_LIGAR", "EXECUTA_ROTINA_DIARIA", "M2921DD"})
        EXPECT_TRUE(std::any_of(uses.begin(), uses.end(), [&](const NameUse& u) { return u.name == kind; })) << kind;
    EXPECT_TRUE(reading.unaccounted.empty())
        << "calls by a name the check cannot read; add the helper or the data to the lists above:\n"
        << testing::joinLines(reading.unaccounted);

    registerProgramRoutines();
    std::vector<std::string> missing, stale;
    std::set<std::string> absentSeen;
    for (const NameUse& u : uses) {
        if (rt::routineExists(u.name)) continue;
        const auto allowed = std::find_if(kAllowedAbsent.begin(), kAllowedAbsent.end(),
                                          [&](const AllowedAbsent& a) { return u.name == rt::UPPER(a.name); });
        if (allowed == kAllowedAbsent.end()) missing.push_back(u.where + " " + u.name);
        else absentSeen.insert(u.name);
    }
    EXPECT_TRUE(missing.empty()) << "called by name, registered nowhere:\n" << testing::joinLines(missing);

    // Entries of the lists that no longer apply go, so the lists stay short.
    for (const AllowedAbsent& a : kAllowedAbsent)
        if (!absentSeen.count(rt::UPPER(a.name))) stale.push_back(a.name);
    for (const Helper& h : kHelpers)
        if (!reading.accountedFor.count(std::string(h.file) + " " + h.parameter)) stale.push_back(h.name);
    for (const DataSite& d : kDataSites)
        if (!reading.accountedFor.count(std::string(d.file) + " " + d.argument))
            stale.push_back(std::string(d.file) + " " + d.argument);
    EXPECT_TRUE(stale.empty()) << "entries of the lists above that no longer apply:\n" << testing::joinLines(stale);
}

// A new folder of code is read by the check, or said not to be the program.
TEST(ProgramRoutines, EveryFolderOfCodeIsRead) {
    for (const auto& e : std::filesystem::directory_iterator(sourceRoot())) {
        if (!e.is_directory() || !std::filesystem::exists(e.path() / "CMakeLists.txt")) continue;
        const std::string name = e.path().filename().string();
        const auto known = [&](const char* f) { return name == f; };
        EXPECT_TRUE(std::any_of(std::begin(kProgramFolders), std::end(kProgramFolders), known) ||
                    std::any_of(std::begin(kOtherFolders), std::end(kOtherFolders), known))
            << name;
    }
}

}  // namespace
}  // namespace rvz
