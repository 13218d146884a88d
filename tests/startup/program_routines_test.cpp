// The program's one routine list: the routines that lower layers reach by
// name (they cannot include the layers that define them) are all there, and
// so is the report a caught SQL statement error goes to.  A registration
// lost from the list would otherwise show only as a table that does not
// open, or a shut-down that does not run, in the field.
//
// A call by name skips, or fails on, a name nothing registers, so a
// misspelt name is a fault that shows nowhere else.  The program's sources
// are therefore read for every call that names a routine (the registry's
// calls and the helpers that hand a name on to them, a constant looked up
// where the call sees it), the texts the code stores to be called later are
// read where they are built (the tables it fills, and the members and array
// columns that keep callable text, such as the data-entry form's), and
// every name found must be registered once the program's list has run, save
// the few that belong to other programs of the family.  A call or a stored
// text the check cannot read fails it until a list below says where its
// names come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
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

using testing::TextKind;

// ---- where the code keeps callable text to be called later

// The arrays that hold callable text in some of their columns (0-based).
struct Layout;
struct Slot {
    TextKind kind = TextKind::CallText;
    const Layout* rows = nullptr;  // the slot holds an array of rows of this layout, not a text
};
struct Column {
    std::size_t index;
    Slot slot;
};
struct Layout {
    const char* what;
    std::vector<Column> columns;
};

const Layout kFieldRow{"a field definition of the form",
                       {{6, {TextKind::FieldText}},     // validation
                        {8, {TextKind::Expression}},    // value written to the table
                        {9, {TextKind::FieldText}},     // entry condition
                        {10, {TextKind::FieldText}}}};  // description
const Layout kButton{"a button of the form", {{2, {TextKind::CallText}}}};
// Routines called by name whose arguments hold callable text.
const Layout kFormArguments{"the arguments of LER_CAMPOS",
                            {{2, {TextKind::Name, &kFieldRow}},
                             {8, {}},
                             {12, {}},
                             {16, {}},
                             {23, {TextKind::Name, &kButton}},
                             {27, {}},
                             {38, {}}}};
const Layout kConSnArguments{"the arguments of G_CON_SN", {{8, {}}, {10, {}}}};
const Layout kConstrArguments{"the arguments of G_CONSTR", {{3, {}}}};
const Layout kFuncaoOkArguments{"the arguments of LE_FUNCAO_OK", {{1, {}}}};
const Layout kTimeOutArguments{"the arguments of EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY", {{0, {}}}};
const std::vector<std::pair<std::string, const Layout*>> kTextArguments = {
    {"LER_CAMPOS", &kFormArguments},    {"G_CON_SN", &kConSnArguments},
    {"G_CONSTR", &kConstrArguments},    {"LE_FUNCAO_OK", &kFuncaoOkArguments},
    {"FUNCAO_OK", &kFuncaoOkArguments}, {"EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY", &kTimeOutArguments},
};

// Members that keep callable text (or rows that hold it): every value
// written to them is read.
struct StoredMember {
    const char* member;
    Slot slot;
};
const std::vector<StoredMember> kStoredMembers = {
    // The data-entry form's arguments (LerCampos).
    {"WFUNCAO_P_EXECUTAR", {}},
    {"WFUN_TELA_", {}},
    {"W_FUNCAO_SAIR", {}},
    {"WFUN_CONSIS_INCLUS", {}},
    {"W_FUNCAO_APOS_TELA", {}},
    {"WSAYINC1", {TextKind::Name, &kFieldRow}},
    {"WBOTOES_BTNBAR", {TextKind::Name, &kButton}},
};

// Where rows of a layout are built: the variable a function fills.  A file
// that hands such rows to the form, or calls a routine of kTextArguments by
// name, has its builders here.
struct Builder {
    const char* file;
    const char* function;
    const char* variable;
    const Layout* layout;
};
const std::vector<Builder> kBuilders = {
    {"dbadmin/structure_flags.cpp", "VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO", "campo",
     &kFieldRow},
    {"console/table_pickers.cpp", "campoDoFormulario", "a", &kFieldRow},
    {"console/table_pickers.cpp", "incluirPelaConsulta", "args", &kFormArguments},
};

// ---- calls by a name that is not written where they call

// Helpers that hand a parameter on to the registry: their own calls are
// read in place of the one inside them.
struct Helper {
    const char* file;       // where it is defined
    const char* parameter;  // its parameter, as the call inside it passes it on
    const char* name;
    std::size_t argument;  // the parameter's place (0-based)
    TextKind kind;
    bool global;  // called from other files too
    const char* reason;
};
const std::vector<Helper> kHelpers = {
    {"services/by_name.cpp", "name", "call", 0, TextKind::Name, false,
     "the calls into other subsystems of the start-up"},
    {"startup/shutdown.cpp", "nome", "chamarSeExistir", 0, TextKind::Name, false,
     "the shut-down's steps in other subsystems"},
    {"startup/standard_routine_run.cpp", "nome", "chamarSeExistir", 0, TextKind::Name, false, "the update's routines"},
    {"background/daily_support.cpp", "name", "rotinaDisponivel", 0, TextKind::Name, true,
     "a routine there and no placeholder"},
    {"startup/menu.cpp", "nome", "executarAcao", 0, TextKind::Name, true, "the menu's actions"},
    {"services/network_tools.cpp", "name", "callRouteRoutine", 0, TextKind::Name, false, "the route routines"},
    {"dbadmin/structure_grids.cpp", "routine", "chamar", 0, TextKind::Name, false, "the grid-definition builders"},
    {"form/form.cpp", "s", "avaliarTextoDoCampo", 0, TextKind::FieldText, true, "the texts of the field definitions"},
    {"form/form_helpers.cpp", "texto", "chamarTexto", 0, TextKind::CallText, true, "the form's function texts"},
    {"form/form.cpp", "WFUNCAO", "LE_FUNCAO_OK", 1, TextKind::CallText, true, "the form's confirmation"},
    {"form/form.cpp", "consisInclus", "LE_FUNCAO_OK", 3, TextKind::CallText, true, "the form's check before a write"},
    {"form/form_helpers.cpp", "WFUNCAO_APOS", "G_CON_SN", 6, TextKind::CallText, true, "run after a valid choice"},
    {"form/form_helpers.cpp", "WFUNCAO_ANTES", "G_CON_SN", 8, TextKind::CallText, true, "run before the choice"},
    {"form/form_helpers.cpp", "WFUNCAO", "G_CONSTR", 2, TextKind::CallText, true, "the text field's own check"},
    {"console/toolkit_leftovers.cpp", "text", "EXCEDEU_O_TEMPO_DO_TIME_DO_INKEY", 0, TextKind::CallText, true,
     "the routine a key-wait time-out runs"},
};

// Calls whose names are data, as their argument is written there.
struct DataSite {
    const char* file;
    const char* argument;
    const char* reason;
};
const char* const kGivenByName = "given by the texts that call it by name, read with them (kTextArguments)";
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
    // The registry's adaptors of routines that take callable text.
    {"form/form_routines.cpp", "txt(a,1)", kGivenByName},
    {"form/form_routines.cpp", "txt(a,8)", kGivenByName},
    {"form/form_routines.cpp", "txt(a,10)", kGivenByName},
    {"form/form_routines.cpp", "txt(a,3)", kGivenByName},
    {"console/toolkit_leftovers.cpp", "text(a,0)", kGivenByName},
};

// Callable text read from a column of rows (kBuilders reads the rows).
struct ColumnRead {
    const char* file;
    const char* argument;
    const Layout* layout;
    std::size_t column;
};
const std::vector<ColumnRead> kColumnReads = {
    {"form/form.cpp", "valid", &kFieldRow, 6},        {"form/form.cpp", "when", &kFieldRow, 9},
    {"form/form.cpp", "descExpr", &kFieldRow, 10},    {"form/form.cpp", "texto(WSAYINC.at(0),7)", &kFieldRow, 6},
    {"form/form.cpp", "texto(l,7)", &kFieldRow, 6},   {"form/form.cpp", "texto(l,10)", &kFieldRow, 9},
    {"form/form.cpp", "texto(botao,3)", &kButton, 2},
};

// Values written to the slots above that are data, as written there
// (target=value).
struct DataWrite {
    const char* file;
    const char* write;
    const char* reason;
};
const std::vector<DataWrite> kDataWrites = {
    {"form/form_routines.cpp", "WSAYINC1=arg(a,2)", kGivenByName},
    {"form/form_routines.cpp", "WFUNCAO_P_EXECUTAR=txt(a,8)", kGivenByName},
    {"form/form_routines.cpp", "WFUN_TELA_=txt(a,12)", kGivenByName},
    {"form/form_routines.cpp", "W_FUNCAO_SAIR=txt(a,16,\"m_ler_campos_sair\")", kGivenByName},
    {"form/form_routines.cpp", "WBOTOES_BTNBAR=arg(a,23)", kGivenByName},
    {"form/form_routines.cpp", "WFUN_CONSIS_INCLUS=txt(a,27)", kGivenByName},
    {"form/form_routines.cpp", "W_FUNCAO_APOS_TELA=txt(a,38)", kGivenByName},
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
        {"callRoutine", 0, TextKind::Name, "", true},
        {"routineExists", 0, TextKind::Name, "", true},
        {"findRoutine", 0, TextKind::Name, "", true},
        {"callText", 0, TextKind::CallText, "", true},
        // Expressions the code evaluates: a literal one is read; the others
        // are the tables' keys, filters and field texts.
        {"evalExpression", 0, TextKind::Expression, "", false},
        {"compileExpression", 0, TextKind::Expression, "", false},
    };
    for (const Helper& h : kHelpers) c.push_back({h.name, h.argument, h.kind, h.global ? "" : h.file, true});
    return c;
}

testing::TextArguments textArguments() {
    testing::TextArguments out;
    for (const auto& [routine, layout] : kTextArguments)
        for (const Column& c : layout->columns)
            if (!c.slot.rows) out[routine].push_back(c.index);
    return out;
}

// One name the program calls, and where.
struct NameUse {
    std::string name;  // upper case
    std::string where;
};

void addNames(std::vector<NameUse>& out, const std::string& text, TextKind kind, const std::string& where) {
    static const testing::TextArguments inner = textArguments();
    for (const std::string& n : testing::namesIn(text, kind, inner)) out.push_back({rt::UPPER(n), where});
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
                    addNames(out, v.str(), TextKind::CallText, std::string(table) + " row " + std::to_string(row));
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
            addNames(out, dados.expressao, TextKind::CallText, std::string("routine catalogue ") + code);
    }
    // The table catalogue: the functions its index keys call.
    for (const CatalogueEntry& e : Catalogue::builtIn().entries())
        for (const CatalogueIndex& i : e.indexes)
            for (const std::string& key : {i.key, i.dbfKey})
                addNames(out, key, TextKind::Expression, "index " + i.tag + " of " + e.alias);
    return out;
}

// What the sources say: the names their calls give and their stores keep,
// the calls and writes the check cannot read, and the entries of the lists
// above that applied.
struct SourceReading {
    std::vector<NameUse> uses;
    std::vector<std::string> unaccounted;
    std::set<std::string> applied;
};

std::string entryKey(std::string_view list, std::string_view file, std::string_view what) {
    return std::string(list) + " " + std::string(file) + " " + std::string(what);
}

SourceReading readSources(const testing::SourceTree& tree) {
    SourceReading r;
    const auto builderFor = [](const std::string& file, const Layout* layout) {
        return std::any_of(kBuilders.begin(), kBuilders.end(),
                           [&](const Builder& b) { return b.file == file && b.layout == layout; });
    };

    // A value written to a slot: the names of a text, or rows read where
    // they are built.
    const auto written = [&](const testing::WriteSite& w, const Slot& slot) {
        const std::string target = w.target + (w.element >= 0 ? "[" + std::to_string(w.element) + "]" : "");
        const std::string where = w.file + ":" + std::to_string(w.line) + " " + target + " = " + w.value.written;
        if (w.value.ambiguous) {
            r.unaccounted.push_back(where + ": a constant declared more than once where it is used");
            return;
        }
        if (!slot.rows && w.value.known) {
            for (const std::string& text : w.value.texts) addNames(r.uses, text, slot.kind, where);
            return;
        }
        if (slot.rows && builderFor(w.file, slot.rows)) return;
        const std::string write = target + "=" + w.value.written;
        const auto data = std::find_if(kDataWrites.begin(), kDataWrites.end(),
                                       [&](const DataWrite& d) { return d.file == w.file && d.write == write; });
        if (data != kDataWrites.end()) r.applied.insert(entryKey("write", data->file, data->write));
        else if (slot.rows) r.unaccounted.push_back(where + ": " + slot.rows->what + " that no builder reads");
        else r.unaccounted.push_back(where + ": a text kept to be called, written so that it cannot be read");
    };

    // The calls.
    const std::vector<testing::Callee> list = callees();  // the sites point into it
    for (const testing::CallSite& site : tree.calls(list)) {
        const std::string where = site.file + ":" + std::to_string(site.line);
        const std::string call = where + " " + site.callee->name + "(" + site.value.written + ")";
        if (site.value.ambiguous) {
            r.unaccounted.push_back(call + ": a constant declared more than once where it is used");
            continue;
        }
        if (site.value.known) {
            for (const std::string& text : site.value.texts) {
                addNames(r.uses, text, site.callee->kind, where);
                // A routine whose arguments hold callable text, called by
                // name with arguments the file builds.
                const auto takes = std::find_if(kTextArguments.begin(), kTextArguments.end(),
                                                [&](const auto& t) { return t.first == rt::UPPER(text); });
                if (site.callee->name == "callRoutine" && takes != kTextArguments.end() &&
                    !builderFor(site.file, takes->second))
                    r.unaccounted.push_back(call + ": " + takes->second->what +
                                            " are built where no builder reads them");
            }
            continue;
        }
        if (!site.callee->argumentsMatter) continue;
        const std::string& arg = site.value.written;
        const auto member = std::find_if(kStoredMembers.begin(), kStoredMembers.end(), [&](const StoredMember& m) {
            const std::string name = m.member;
            return !m.slot.rows && (arg.ends_with("." + name) || arg.ends_with("->" + name));
        });
        const auto helper = std::find_if(kHelpers.begin(), kHelpers.end(),
                                         [&](const Helper& h) { return h.file == site.file && h.parameter == arg; });
        const auto data = std::find_if(kDataSites.begin(), kDataSites.end(),
                                       [&](const DataSite& d) { return d.file == site.file && d.argument == arg; });
        const auto column = std::find_if(kColumnReads.begin(), kColumnReads.end(),
                                         [&](const ColumnRead& c) { return c.file == site.file && c.argument == arg; });
        if (member != kStoredMembers.end()) r.applied.insert(entryKey("member", "", member->member));
        else if (helper != kHelpers.end()) r.applied.insert(entryKey("helper", helper->file, helper->parameter));
        else if (data != kDataSites.end()) r.applied.insert(entryKey("data", data->file, data->argument));
        else if (column != kColumnReads.end()) r.applied.insert(entryKey("column", column->file, column->argument));
        else r.unaccounted.push_back(call + ": a name the check cannot read");
    }

    // The members that keep callable text.
    std::vector<std::string> members;
    for (const StoredMember& m : kStoredMembers) members.emplace_back(m.member);
    for (const testing::WriteSite& w : tree.memberWrites(members)) {
        const auto m = std::find_if(kStoredMembers.begin(), kStoredMembers.end(),
                                    [&](const StoredMember& s) { return w.target == s.member; });
        written(w, m->slot);
    }

    // The rows the builders fill, column by column.
    for (const Builder& b : kBuilders) {
        const auto writes = tree.elementWrites(b.file, b.function, b.variable);
        if (!writes || writes->empty()) continue;
        r.applied.insert(entryKey("builder", b.file, std::string(b.function) + " " + b.variable));
        for (const testing::WriteSite& w : *writes) {
            if (w.element < 0) {
                written(w, Slot{});  // a change the check cannot follow
                continue;
            }
            const auto c = std::find_if(b.layout->columns.begin(), b.layout->columns.end(), [&](const Column& c) {
                return c.index == static_cast<std::size_t>(w.element);
            });
            if (c != b.layout->columns.end()) written(w, c->slot);
        }
    }
    return r;
}

// The names among `uses` that nothing registers and no entry allows.
std::vector<std::string> unregistered(const std::vector<NameUse>& uses, std::set<std::string>* allowedSeen = nullptr) {
    std::vector<std::string> missing;
    for (const NameUse& u : uses) {
        if (rt::routineExists(u.name)) continue;
        const auto allowed = std::find_if(kAllowedAbsent.begin(), kAllowedAbsent.end(),
                                          [&](const AllowedAbsent& a) { return u.name == rt::UPPER(a.name); });
        if (allowed == kAllowedAbsent.end()) missing.push_back(u.where + " " + u.name);
        else if (allowedSeen) allowedSeen->insert(u.name);
    }
    return missing;
}

TEST(ProgramRoutines, EveryRoutineCalledByNameIsRegistered) {
    const testing::SourceTree tree(sourceRoot(), {std::begin(kProgramFolders), std::end(kProgramFolders)});
    EXPECT_GT(tree.fileCount(), 100u);
    SourceReading reading = readSources(tree);
    std::vector<NameUse> uses = std::move(reading.uses);
    for (NameUse& u : namesInStoredTexts()) uses.push_back(std::move(u));
    // The reading itself: a name of every kind of call is among those found
    // (a literal, a constant, a helper's, a callable text, a member's default
    // and an assigned one, the task tables, the routine catalogue, an index
    // key).
    for (const char* kind : {"G_BD_ABRE", "ABRIR_FILE", "ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP", "EXPORTAR",
                             "QUAL_EXECUTAVEL_GERAR_ZAZARAV", "M_LER_CAMPOS_SAIR", "CONF_SE_E_WINDOWS_OU_LINUX",
                             "SUPINT_LIGAR", "EXECUTA_ROTINA_DIARIA", "M2921DD"})
        EXPECT_TRUE(std::any_of(uses.begin(), uses.end(), [&](const NameUse& u) { return u.name == kind; })) << kind;
    EXPECT_TRUE(reading.unaccounted.empty())
        << "calls and stored texts the check cannot read; add the helper, the builder or the data to the lists "
           "above:\n"
        << testing::joinLines(reading.unaccounted);

    registerProgramRoutines();
    std::set<std::string> absentSeen;
    const std::vector<std::string> missing = unregistered(uses, &absentSeen);
    EXPECT_TRUE(missing.empty()) << "called by name, registered nowhere:\n" << testing::joinLines(missing);

    // Entries of the lists that no longer apply go, so the lists stay short.
    std::vector<std::string> stale;
    for (const AllowedAbsent& a : kAllowedAbsent)
        if (!absentSeen.count(rt::UPPER(a.name))) stale.push_back(a.name);
    const auto check = [&](std::string_view list, std::string_view file, std::string_view what) {
        if (!reading.applied.count(entryKey(list, file, what))) stale.push_back(entryKey(list, file, what));
    };
    for (const Helper& h : kHelpers) check("helper", h.file, h.parameter);
    for (const DataSite& d : kDataSites) check("data", d.file, d.argument);
    for (const ColumnRead& c : kColumnReads) check("column", c.file, c.argument);
    for (const DataWrite& d : kDataWrites) check("write", d.file, d.write);
    for (const Builder& b : kBuilders) check("builder", b.file, std::string(b.function) + " " + b.variable);
    for (const StoredMember& m : kStoredMembers)
        if (!m.slot.rows) check("member", "", m.member);
    EXPECT_TRUE(stale.empty()) << "entries of the lists above that no longer apply:\n" << testing::joinLines(stale);
    // A column read is one that holds callable text.
    for (const ColumnRead& c : kColumnReads)
        EXPECT_TRUE(std::any_of(c.layout->columns.begin(), c.layout->columns.end(),
                                [&](const Column& k) { return k.index == c.column && !k.slot.rows; }))
            << c.file << " " << c.argument;
}

// The check itself, on small sources: what it must find wrong.
TEST(ProgramRoutines, TheCheckReadsStoredNamesAndConstantsWhereTheyAreUsed) {
    registerProgramRoutines();
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<std::string> missing;  // names
        std::size_t unaccounted;
    };
    const std::string flagsForm =
        "void VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO() {\n"
        "    rt::Array campo(30);\n"
        "    campo[0] = std::string(kRotulo);\n"
        "    campo[6] = std::string(\"%s\");\n"
        "    LerCampos form;\n"
        "    form.WSAYINC1 = rt::Value::array({rt::Value::array(std::move(campo))});\n"
        "    form.WFUNCAO_P_EXECUTAR = \"%s\";\n"
        "    LER_CAMPOS(form);\n"
        "}\n";
    const auto flags = [&](const std::string& validation, const std::string& confirmation) {
        std::string s = flagsForm;
        s.replace(s.find("%s"), 2, validation);
        s.replace(s.find("%s"), 2, confirmation);
        return std::map<std::string, std::string>{{"dbadmin/structure_flags.cpp", s}};
    };
    const char* const sameNameTwice =
        "void abrir() { constexpr const char* kRotina = \"G_BD_ABRE\"; rt::callRoutine(kRotina); }\n"
        "void fechar() { constexpr const char* kRotina = \"A1_BD_CLOS\"; rt::callRoutine(kRotina); }\n";
    const std::vector<Case> cases = {
        {"the form's stored texts, spelt right", flags("G_CONSTR(WSAYINC[1,2])", "CONF_SE_E_WINDOWS_OU_LINUX"), {}, 0},
        {"a misspelt routine kept for the form's confirmation",
         flags("G_CONSTR(WSAYINC[1,2])", "CONF_SE_E_WINDOWS_OU_LINUZ"),
         {"CONF_SE_E_WINDOWS_OU_LINUZ"},
         0},
        {"a misspelt routine in a field's validation",
         flags("G_CONSTRR(WSAYINC[1,2])", "CONF_SE_E_WINDOWS_OU_LINUX"),
         {"G_CONSTRR"},
         0},
        {"a misspelt routine a validation hands on",
         flags("G_CONSTR(WSAYINC[1,2],'N',,'G_BD_ABRX')", "CONF_SE_E_WINDOWS_OU_LINUX"),
         {"G_BD_ABRX"},
         0},
        {"two local constants of one name, one misspelt", {{"services/x.cpp", sameNameTwice}}, {"A1_BD_CLOS"}, 0},
        {"a constant declared twice where it is used",
         {{"services/x.cpp",
           "namespace a { constexpr const char* kRotina = \"G_BD_ABRE\"; }\n"
           "namespace b { constexpr const char* kRotina = \"A1_BD_CLOS\"; }\n"
           "using namespace a; using namespace b;\n"
           "void abrir() { rt::callRoutine(kRotina); }\n"}},
         {},
         1},
        {"a local constant hides the file's",
         {{"services/x.cpp",
           "constexpr const char* kRotina = \"G_BD_ABRE\";\n"
           "void abrir(const char* kRotina) { rt::callRoutine(kRotina); }\n"
           "void fechar() { constexpr const char* kRotina = \"A1_BD_CLOS\"; rt::callRoutine(kRotina); }\n"}},
         {"A1_BD_CLOS"},
         1},
        {"texts kept or called where the check cannot read them",
         {{"form/form.cpp",
           "void f(const LerCampos& a_, std::string outra) {\n"
           "    chamarTexto(a_.WFUNCAO_P_EXECUTAR);\n"
           "    chamarTexto(outra);\n"
           "}\n"},
          {"startup/station_editor.cpp",
           "void g(LerCampos& form, const std::string& nome) {\n"
           "    form.WFUNCAO_P_EXECUTAR = nome;\n"
           "    form.WSAYINC1 = campos();\n"
           "}\n"}},
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SourceReading reading = readSources(testing::SourceTree(c.files));
        std::vector<std::string> missing;
        for (const NameUse& u : reading.uses)
            if (!rt::routineExists(u.name)) missing.push_back(u.name);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(reading.unaccounted.size(), c.unaccounted) << testing::joinLines(reading.unaccounted);
    }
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
