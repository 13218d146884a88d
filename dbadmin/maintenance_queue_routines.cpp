// The numbered maintenance routines of the queue.  Each brings tables of
// the suite to the layout a build needs: creates a missing table, adds
// missing fields, widens listed ones.  A routine answers true when its work
// is done; false leaves it queued for the next pass.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "dbaccess/open_table.h"
#include "dbadmin/maintenance_queue.h"
#include "dbadmin/structure.h"
#include "runtime/clock.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {
namespace {

// One field of a layout as the routines list it: name, a type letter (the lists use C, D, N and
// M), width, and decimals, which stay 0 unless given.
struct Campo {
    std::string nome;
    const char* tipo;
    int largura;
    int decimais = 0;
};
using Campos = std::vector<Campo>;

// Turns a field list into the array of {name, type, width, decimals} rows that the table functions
// take, one row per field in list order.
rt::Value lista(const Campos& campos) {
    rt::Array rows;
    for (const Campo& c : campos) rows.push_back(rt::Value::array({c.nome, c.tipo, c.largura, c.decimais}));
    return rt::Value::array(std::move(rows));
}

// Opens the table of a code under its alias straight through the SQL
// driver, without the catalogue: the catalogue describes the layout of the
// newest build, and a table a routine is still bringing up to it may lack
// the fields of the catalogue's index keys (m838 gets ROTINA only from
// routine 023), so building those indexes now would fail.  The routines
// that add key fields adjust the indexes themselves.  True when this call
// opened it (the caller then closes it).
bool abrirDireto(const char* codigo, std::string_view alias) {
    // An alias already open in some work area is reused as it stands and reported as not opened
    // here, so the caller leaves it open afterwards.
    if (rt::workAreas().areaOfAlias(alias) > 0) return false;
    // The physical table is the code plus "_dbf", e.g. "m838" becomes "m838_dbf".
    return openSqlTableQuietly(std::string(codigo) + "_dbf", alias, true);
}

// The fields of the list the alias lacks (names compared in upper case).
// A missing table lacks them all (opening it would stop the program).
Campos faltando(const char* codigo, std::string_view alias, const Campos& campos) {
    // No open is tried on a missing table, so every listed field counts as missing and the caller
    // may create or add them.
    if (!TABELAS__EXISTE(codigo)) return campos;
    Campos out;
    const bool abriu = abrirDireto(codigo, alias);
    {
        rt::AreaSelect sel(alias);
        // When the alias could not be selected, every field of the list is reported missing rather
        // than none, so a caller never takes an unreadable table as complete.
        for (const Campo& c : campos)
            if (!sel.ok() || rt::fieldPos(c.nome) == 0) out.push_back(c);
    }
    // Gets `abriu`, so only an alias this call opened is treated as its own to close; one the
    // caller had open is left open.
    A1_BD_CLOS_(alias, abriu);
    return out;
}

// Creates a missing table with the catalogue's primary key but without its
// indexes: the catalogue's index keys may name fields a later routine adds
// (m838 is indexed on ROTINA, which routine 023 brings), and a failed index
// build would roll back the routine's whole transaction.  The catalogue's
// opener builds the tags at the first open of a table without any.  `ok`
// turns false when the table is not there afterwards: the routine is then
// not done, and stays in the queue to run again.
void criar(const char* codigo, const Campos& campos, bool& ok) {
    // An existing table is left as it is, even when its layout differs from the list; the routines
    // bring its fields through adicionar or campoComLargura.
    if (TABELAS__EXISTE(codigo)) return;
    rt::Value ajustados = lista(campos);
    std::string alias, chave, descricao, achou;
    int indice = 0;
    const rt::Value comChave =
        TABELAS__OBTER_DADOS(std::string(codigo) + ".dbf", ajustados, alias, indice, chave, descricao, achou);
    // Falls back to the routine's own list when the catalogue returns no array or an empty one, so
    // a table missing from the catalogue can still be created.
    const rt::Value estrutura = comChave.isArray() && comChave.size() > 0 ? comChave : lista(campos);
    // A failed create clears `ok` but never sets it, so several creates can share one flag and any
    // single failure keeps the routine queued.
    if (!criarTabelaSql(std::string(codigo) + "_dbf", estrutura)) ok = false;
}

// Adds the missing fields of the list; true when every one exists after.
bool adicionar(const char* codigo, std::string_view alias, const Campos& campos, bool ajustarIndices = false) {
    // Only the fields the table lacks are sent, so a list that repeats fields an earlier routine
    // already added (GATEWAY in routines 019 and 024) adds nothing for them.
    const Campos novos = faltando(codigo, alias, campos);
    if (!novos.empty()) {
        // The alias is closed before the table is altered, so no open area of this program still
        // holds the old layout.
        rt::workAreas().closeAlias(alias);
        // The added fields go in the first list and the list of fields to change stays empty; "S"
        // asks for the indexes to be adjusted, which the routines request when they add fields an
        // index key may use.
        TABELAS__ALTERAR_TABELA(codigo, lista(novos), {}, ajustarIndices ? "S" : "N", alias);
    }
    // The result comes from reading the table again, not from the alter call: with four fields
    // listed and one still absent afterwards, the answer is false and the routine stays queued.
    return faltando(codigo, alias, campos).empty();
}

// The field's {type, width, decimals} in the alias; empty type when absent.
struct Forma {
    std::string tipo;
    int largura = 0;
    int decimais = 0;
};
// Reads the alias's structure rows, each {name, type, width, decimals}, and matches names with the
// stored name trimmed and both sides upper-cased; the loop does not stop early, so the last
// matching row wins.
Forma formaDoCampo(const char* codigo, std::string_view alias, std::string_view nome) {
    Forma f;
    if (!TABELAS__EXISTE(codigo)) return f;
    const bool abriu = abrirDireto(codigo, alias);
    {
        rt::AreaSelect sel(alias);
        // An alias that cannot be selected gives no structure, so the field reads as absent, the
        // same as a missing table.
        const rt::Value est = sel.ok() ? rt::dbStruct() : rt::Value();
        for (std::size_t i = 0; est.isArray() && i < est.size(); ++i) {
            const rt::Value& row = est.at(i);
            if (rt::UPPER(rt::ALLTRIM(row.at(0).str())) == rt::UPPER(nome)) {
                f = {rt::UPPER(row.at(1).str()), static_cast<int>(row.at(2).toInt()),
                     static_cast<int>(row.at(3).toInt())};
            }
        }
    }
    A1_BD_CLOS_(alias, abriu);
    return f;
}

// Adds a character field, or gives it this width when it has another one.
bool campoComLargura(const char* codigo, std::string_view alias, const char* nome, int largura) {
    // Already a character field of exactly this width: nothing is altered, so running the routine
    // again costs only this read.
    const Forma f = formaDoCampo(codigo, alias, nome);
    if (f.tipo == "C" && f.largura == largura) return true;
    rt::workAreas().closeAlias(alias);
    const rt::Value campo = lista({{nome, "C", largura}});
    // An absent field is added, while a present one of another width or type goes in the list of
    // fields to change; both pass "S" so indexes built on the field are adjusted too.
    if (f.tipo.empty()) {
        TABELAS__ALTERAR_TABELA(codigo, campo, {}, "S", alias);
    } else {
        TABELAS__ALTERAR_TABELA(codigo, {}, campo, "S", alias);
    }
    // The layout is read again after the alter, so only a field that really became C of this width
    // counts as done; e.g. CODIGO created as C 3 and widened to C 4 answers true.
    const Forma depois = formaDoCampo(codigo, alias, nome);
    return depois.tipo == "C" && depois.largura == largura;
}

// True when the table has no rows; a missing table answers false, so no seed row is appended to a
// table that is not there.
bool vazia(const char* codigo, std::string_view alias) {
    if (!TABELAS__EXISTE(codigo)) return false;
    const bool abriu = abrirDireto(codigo, alias);
    // Starts as true, so an alias that cannot be selected counts as empty and the caller will try
    // to seed it; incluirLinha then writes nothing.
    bool out = true;
    {
        rt::AreaSelect sel(alias);
        if (sel.ok()) {
            rt::dbGoTop();
            out = rt::isEof();
        }
    }
    A1_BD_CLOS_(alias, abriu);
    return out;
}

// Appends one row to an alias with the given values.
void incluirLinha(const char* codigo, std::string_view alias,
                  std::initializer_list<std::pair<std::string_view, rt::Value>> valores) {
    // The table's existence is not checked here; the callers check it through vazia, or create the
    // table just before.
    const bool abriu = abrirDireto(codigo, alias);
    {
        rt::AreaSelect sel(alias);
        // Nothing is written, and nothing is reported, when the area cannot be selected or the
        // append fails.
        if (sel.ok() && rt::dbAppend()) {
            // Values are written by field name in the order given; fields not named keep whatever
            // the append gave them.
            for (const auto& [nome, valor] : valores) rt::fieldPutByName(nome, valor);
            rt::dbCommit();
            G_DESTRAVA();
        }
    }
    A1_BD_CLOS_(alias, abriu);
}

// Date and time pairs: prefix + "DtPeg" (D8) and prefix + "HoPeg" (C8).
Campos pares(std::initializer_list<const char*> prefixos) {
    Campos out;
    for (const char* p : prefixos) {
        out.push_back({std::string(p) + "DtPeg", "D", 8});
        out.push_back({std::string(p) + "HoPeg", "C", 8});
    }
    return out;
}

}  // namespace

bool ROTINA_PARALELA_013() {
    RT_ROUTINE("ROTINA_PARALELA_013");
    // Only the external-routine runner records the executables' stamps;
    // everywhere else the routine stays queued for it.
    if (!rt::routineExists("ESTE_EXECUTAVEL_E_KORVO005")) return false;
    const rt::Value ehRunner = rt::callRoutine("ESTE_EXECUTAVEL_E_KORVO005");
    // Only an answer of logical true lets the routine run; any other type or value leaves it
    // queued.
    if (!(ehRunner.isLogical() && ehRunner.logical())) return false;
    // The runner that lacks the recording routine raises an error instead of staying queued
    // quietly.
    if (!rt::routineExists("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE")) {
        rt::Error e;
        e.subCode = 9013;
        e.subSystem = "RVZ";
        e.description = "Gravacao dos dados dos executaveis nao disponivel neste programa";
        e.operation = "ROTINA_PARALELA_013";
        rt::raise(std::move(e));
        return false;
    }
    // One call per executable name, in the order listed; the answers are not read, so the routine
    // counts as done once the loop ends.
    for (const char* exe :
         {"kcolinux", "korvo005", "korvo005.exe", "VarivOda.EXE", "raruzizu.exe", "korvo001.exe", "korvo003.exe"}) {
        rt::Value args[] = {rt::Value(exe)};
        rt::callRoutine("EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE", args);
    }
    return true;
}

bool ROTINA_PARALELA_014() {
    RT_ROUTINE("ROTINA_PARALELA_014");
    // Only criar turns `ok` false here; the seeding of the table does not affect it.
    bool ok = true;
    criar("m838",
          {{"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DataFinal", "D", 8},
           {"HoraFinal", "C", 8},
           {"Situacao", "C", 1},
           {"Usuario", "C", 3},
           {"Origem", "C", 1},
           {"EstacServi", "C", 1},
           {"Executavel", "C", 30},
           {"ippclocal", "C", 80},
           {"nomepcloca", "C", 80}},
          ok);
    // Seeds one row with a blank Situacao only when the table exists and has no rows; when
    // creation failed, vazia answers false and no row is appended.
    if (vazia("m838", "AU8")) incluirLinha("m838", "AU8", {{"Situacao", rt::Value(" ")}});
    // The adicionar call sits left of `&&`, so it runs even when the create failed; the result is
    // true only when both succeeded.
    return adicionar("m779", "AO9", {{"ippclocal", "C", 80}, {"nomepcloca", "C", 80}}) && ok;
}

bool ROTINA_PARALELA_015() {
    RT_ROUTINE("ROTINA_PARALELA_015");
    // Each adicionar runs whatever the one before answered, since the call is on the left of `&&`,
    // and one failure is enough to keep the routine queued.
    bool ok = adicionar("m779", "AO9",
                        {{"Usuario", "C", 3},
                         {"Origem", "C", 1},
                         {"EstacServi", "C", 1},
                         {"ippclocal", "C", 80},
                         {"nomepcloca", "C", 80}});
    ok = adicionar("m838", "AU8", {{"ippclocal", "C", 80}, {"nomepcloca", "C", 80}}) && ok;
    // m839 is created last and shares `ok`, so a failed create also keeps the routine queued after
    // the fields above were added.
    criar("m839",
          {{"Codigo", "C", 5},
           {"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DataFinal", "D", 8},
           {"HoraFinal", "C", 8},
           {"Situacao", "C", 1},
           {"Usuario", "C", 3},
           {"Origem", "C", 1},
           {"EstacServi", "C", 1},
           {"Executavel", "C", 30},
           {"ippclocal", "C", 80},
           {"nomepcloca", "C", 80}},
          ok);
    return ok;
}

bool ROTINA_PARALELA_017() {
    RT_ROUTINE("ROTINA_PARALELA_017");
    // Widths cycle every six fields: i 0 gives C87801 with width 12, i 5 gives C87806 with width
    // 2, i 6 gives C87807 with width 12 again, and i 59 gives C87860 with width 2.
    static const int larguras[] = {12, 8, 10, 15, 1, 2};
    Campos campos;
    // Sixty fields; PADL pads the number to two digits, so 1 becomes "01".
    for (int i = 0; i < 60; ++i)
        campos.push_back({"C878" + rt::PADL(std::to_string(i + 1), 2, '0'), "C", larguras[i % 6]});
    return adicionar("m226", "CG", campos);
}

bool ROTINA_PARALELA_018() {
    RT_ROUTINE("ROTINA_PARALELA_018");
    bool ok = true;
    // m840 and m841 share `ok`, so a failure of either keeps the routine queued while the other
    // table may already exist.
    criar("m840",
          {{"Situacao", "C", 1},
           {"BdOuDbf", "C", 1},
           {"Executavel", "C", 20},
           {"CompiVersa", "C", 10},
           {"CompiData", "D", 8},
           {"CompiHora", "C", 8},
           {"TamanBytes", "N", 12},
           {"DataGravad", "D", 8},
           {"HoraGravad", "C", 8},
           {"NoServEsta", "C", 1},
           {"CodigEstac", "C", 20},
           {"GrExeEstac", "C", 1},
           {"GrNovoServ", "C", 1},
           {"GrExeServi", "C", 1},
           {"SiteAtuVer", "C", 1},
           {"c001", "C", 3},
           {"c262", "D", 8},
           {"c263", "C", 5}},
          ok);
    criar("m841",
          {{"Situacao", "C", 1},
           {"BdOuDbf", "C", 1},
           {"Executavel", "C", 20},
           {"CompiVersa", "C", 10},
           {"CompiData", "D", 8},
           {"CompiHora", "C", 8},
           {"TamanBytes", "N", 12},
           {"DataGravad", "D", 8},
           {"HoraGravad", "C", 8},
           {"CodigEstac", "C", 20},
           {"SiteAtuVer", "C", 1},
           {"c001", "C", 3},
           {"c262", "D", 8},
           {"c263", "C", 5}},
          ok);
    // `&&` runs these in order and stops at the first false, so m843 is not attempted in a pass
    // where m842 fails; `ok` comes last, so both creates above have already run.
    return ROTINA_PARALELA018_M842() && ROTINA_PARALELA018_M843() && ok;
}

// Creates only m842, as its own routine; routines 021 and 028 call it before they add fields to
// that table.
bool ROTINA_PARALELA018_M842() {
    RT_ROUTINE("ROTINA_PARALELA018_M842");
    bool ok = true;
    criar("m842",
          {{"CodigEstac", "C", 20},
           {"IpComput", "C", 50},
           {"NomePC", "C", 50},
           {"c001", "C", 3},
           {"c262", "D", 8},
           {"c263", "C", 5}},
          ok);
    return ok;
}

// Creates only m843; routine 023 calls it before adding fields to that table and widening CODIGO.
bool ROTINA_PARALELA018_M843() {
    RT_ROUTINE("ROTINA_PARALELA018_M843");
    bool ok = true;
    criar("m843",
          {{"ippclocal", "C", 80},
           {"nomepcloca", "C", 80},
           {"CodigEstac", "C", 20},
           {"Codigo", "C", 3},
           {"Situacao", "C", 1},
           {"Origem", "C", 1},
           {"Destino", "C", 1},
           {"AjudaData", "D", 8},
           {"AjudaHora", "C", 5},
           {"ResolData", "D", 8},
           {"ResolHora", "C", 5},
           {"ResolIpPc", "C", 80},
           {"ResolNomPc", "C", 80},
           {"ResolEstac", "C", 20}},
          ok);
    return ok;
}

bool ROTINA_PARALELA_019() {
    RT_ROUTINE("ROTINA_PARALELA_019");
    // Both tables are attempted in each pass; the result is true only when every listed field
    // exists in both.
    bool ok = adicionar("m3261", "CG2",
                        {{"GATEWAY", "C", 70}, {"IPLINUX", "C", 70}, {"ROTALINUX", "C", 70}, {"NOMELINUX", "C", 70}});
    ok = adicionar("m326", "CG1", {{"C567728", "C", 15}, {"C567721", "C", 15}}) && ok;
    return ok;
}

bool ROTINA_PARALELA_020() {
    RT_ROUTINE("ROTINA_PARALELA_020");
    // Ten fixed fields, to which the pairs of the sixteen prefixes add thirty-two more; adicionar
    // sends only those m226 lacks.
    Campos campos = {{"W001DtPeg", "D", 8},   {"W001HoPeg", "C", 8},   {"L002DtComp", "C", 12}, {"L002HrComp", "C", 8},
                     {"L002Versao", "C", 10}, {"L002Tamanh", "C", 15}, {"L002DtPego", "D", 8},  {"L002HoPego", "C", 8},
                     {"L002SerEst", "C", 1},  {"L002AtSeEs", "C", 2}};
    for (const Campo& c : pares({"W003", "W005", "L005", "WCon", "WWin", "LNco", "WFis", "LFis", "WIex", "LIex", "WFol",
                                 "LFol", "WPro", "LPro", "WSql", "LSql"}))
        campos.push_back(c);
    return adicionar("m226", "CG", campos);
}

bool ROTINA_PARALELA_021() {
    RT_ROUTINE("ROTINA_PARALELA_021");
    // The table is created first if missing; the result is ignored because adicionar's own re-read
    // decides whether the routine is done.
    ROTINA_PARALELA018_M842();
    // The `true` asks for the indexes to be adjusted; KorvoIni and Pendencias are memo fields.
    return adicionar("m842", "AV2",
                     {{"IpFixo", "C", 1},
                      {"IpGateway", "C", 50},
                      {"IpRota", "C", 50},
                      {"LinuxWindo", "C", 1},
                      {"AcessoSite", "C", 1},
                      {"KorvoIni", "M", 10},
                      {"Pendencias", "M", 10}},
                     true);
}

bool ROTINA_PARALELA_023() {
    RT_ROUTINE("ROTINA_PARALELA_023");
    // ROTINA enters m838 as C 4, or is given that width when present with another one.
    bool ok = campoComLargura("m838", "AU8", "ROTINA", 4);
    // m843 is created first, where missing, so the additions below have a table to work on; its
    // result is ignored because the re-reads below decide.
    ROTINA_PARALELA018_M843();
    ok = adicionar("m843", "AV3", {{"NCONFIG", "C", 1}, {"ACOES", "C", 20}}, true) && ok;
    // m843 is created with Codigo C 3, so on a new table this widens it to C 4.
    ok = campoComLargura("m843", "AV3", "CODIGO", 4) && ok;

    // The last-number table of the Q6 series must hold C999 as C9.
    const Forma c999 = formaDoCampo("m230q6", "_NV_Q6", "C999");
    // Any difference in type, width or decimals rebuilds the table, and a missing table (empty
    // type) takes this path as well and is created here.
    if (c999.tipo != "C" || c999.largura != 9 || c999.decimais != 0) {
        // Counting starts at 1 when the table did not exist, so the seed row holds "000000001".
        std::int64_t proximo = 1;
        if (!c999.tipo.empty()) {
            const bool abriu = abrirDireto("m230q6", "_NV_Q6");
            {
                rt::AreaSelect sel("_NV_Q6");
                rt::dbGoTop();
                std::int64_t maior = 0;
                while (!rt::isEof()) {
                    const rt::Value v = rt::fieldGetByName("C999");
                    // Numeric values are taken as they are and text goes through VAL, so the old
                    // layout may hold either; rows "000000041" and 7 give maior 41.
                    const std::int64_t n = v.isNumber() ? v.toInt() : rt::VAL(v.str()).toInt();
                    if (n > maior) maior = n;
                    rt::dbSkip(1);
                }
                // The next number is one past the highest one found, e.g. 41 gives 42, so numbers
                // handed out under the old layout are not handed out again.
                proximo = maior + 1;
            }
            A1_BD_CLOS_("_NV_Q6", abriu);
        }
        // The alias is closed before the drop, so no open area of this program still holds the
        // table.
        rt::workAreas().closeAlias("_NV_Q6");
        // A table that would not drop keeps its old layout: not done.
        if (TABELAS__EXISTE("m230q6") && !SR_DROPTABLE("m230q6_dbf")) ok = false;
        criar("m230q6",
              {{"C999", "C", 9},
               {"C001", "C", 3},
               {"C262", "D", 8},
               {"C263", "C", 5},
               {"C990", "C", 14},
               {"LOGIN", "C", 30}},
              ok);
        // Writes the next number, padded to nine digits: 42 becomes "000000042".
        incluirLinha("m230q6", "_NV_Q6", {{"C999", rt::Value(rt::PADL(std::to_string(proximo), 9, '0'))}});
    }
    return ok;
}

bool ROTINA_PARALELA_024() {
    RT_ROUTINE("ROTINA_PARALELA_024");
    // Fields of m839, created by routine 015, with index adjustment; later steps still run when
    // this fails, because `ok` is only combined afterwards.
    bool ok = adicionar("m839", "AU9",
                        {{"CODPEDROEX", "C", 8},
                         {"WINDOLINUX", "C", 1},
                         {"PROARRAY", "C", 1},
                         {"PARAMETRO", "C", 150},
                         {"DATAPEDIDO", "D", 8},
                         {"HORAPEDIDO", "C", 8},
                         {"TEMPOLIMIT", "N", 10},
                         {"NOMPCPEDIU", "C", 80},
                         {"WINLIPEDIU", "C", 1},
                         {"PEDIUSITE", "C", 1}},
                        true);
    criar("m8390",
          {{"nomepc", "C", 80},
           {"WindoLinux", "C", 1},
           {"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DtUltConfi", "D", 8},
           {"HrUltConfi", "C", 8},
           {"Situacao", "C", 1},
           {"NroPid", "N", 12},
           {"CodigEstac", "C", 20},
           {"EstacServi", "C", 1},
           {"Executavel", "C", 30},
           {"IpPcLocal", "C", 80},
           {"AcessoSite", "C", 1}},
          ok);
    criar("m3260",
          {{"ultnronopc", "N", 8},
           {"ultnroesta", "N", 8},
           {"ultnroippc", "N", 8},
           {"ultRotExte", "N", 8},
           {"ultPedRoEx", "N", 8}},
          ok);
    // Seeds one row of counters at 0; only three of the five counter fields are named, the others
    // keep what the append gave them.
    if (vazia("m3260", "CG0"))
        incluirLinha("m3260", "CG0",
                     {{"ULTNRONOPC", rt::Value(0)}, {"ULTNROESTA", rt::Value(0)}, {"ULTNROIPPC", rt::Value(0)}});
    criar("m8391",
          {{"nomepc", "C", 80},
           {"WindoLinux", "C", 1},
           {"CodRotExte", "C", 8},
           {"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DataFinal", "D", 8},
           {"HoraFinal", "C", 8},
           {"Situacao", "C", 1},
           {"Usuario", "C", 3},
           {"Origem", "C", 1},
           {"EstacServi", "C", 1},
           {"Executavel", "C", 30},
           {"ippclocal", "C", 80},
           {"Parametro", "C", 150},
           {"NroPid", "N", 12},
           {"Au93Recno", "N", 12},
           {"TravaRecno", "N", 12},
           {"AliasAbriu", "C", 1},
           {"AliasUsado", "C", 8}},
          ok);
    criar("m8392",
          {{"nomepc", "C", 80},
           {"WindoLinux", "C", 1},
           {"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DataFinal", "D", 8},
           {"HoraFinal", "C", 8},
           {"Situacao", "C", 1},
           {"AcessoSite", "C", 1},
           {"EstacServi", "C", 1},
           {"Executavel", "C", 30},
           {"ippclocal", "C", 80},
           {"NroPid", "N", 12}},
          ok);
    // GATEWAY already came in routine 019 and is skipped when present; only the two C005 fields
    // are then added.
    ok = adicionar("m3261", "CG2", {{"GATEWAY", "C", 70}, {"C005CAMP01", "C", 200}, {"C005CAMP02", "C", 340}}) && ok;
    ok = adicionar("m840", "AV0", {{"NOMEPC", "C", 80}}, true) && ok;
    ok = adicionar("m226", "CG",
                   {{"SYSW01", "C", 12},
                    {"SYSW02", "C", 8},
                    {"SYSW03", "C", 10},
                    {"SYSW04", "C", 15},
                    {"SYSW05", "D", 8},
                    {"SYSW06", "C", 8},
                    {"SYSW07", "C", 1},
                    {"SYSW08", "C", 2},
                    {"SYSL01", "C", 12},
                    {"SYSL02", "C", 8},
                    {"SYSL03", "C", 10},
                    {"SYSL04", "C", 15},
                    {"SYSL05", "D", 8},
                    {"SYSL06", "C", 8},
                    {"SYSL07", "C", 1},
                    {"SYSL08", "C", 2}}) &&
         ok;
    // m8393 is the last step, so every earlier addition and creation has already been attempted
    // before `ok` is returned.
    criar("m8393",
          {{"nomepc", "C", 80},
           {"WindoLinux", "C", 1},
           {"Executavel", "C", 30},
           {"Rotina", "C", 4},
           {"Parametro", "C", 90},
           {"TipoSuperv", "C", 1},
           {"PedNomePc", "C", 80},
           {"PedWinLin", "C", 1},
           {"PedExecut", "C", 30},
           {"PedUsuari", "C", 3},
           {"DataPedido", "D", 8},
           {"HoraPedido", "C", 8},
           {"DataInicio", "D", 8},
           {"HoraInicio", "C", 8},
           {"DataFinal", "D", 8},
           {"HoraFinal", "C", 8},
           {"Situacao", "C", 1},
           {"AcessoSite", "C", 1},
           {"EstacServi", "C", 1}},
          ok);
    return ok;
}

bool ROTINA_PARALELA_025() {
    RT_ROUTINE("ROTINA_PARALELA_025");
    // m8390 is created by routine 024; while it is missing these fields cannot be added, the
    // re-read answers false, and the routine stays queued.
    return adicionar("m8390", "AU90", {{"NROCHECAG", "C", 8}, {"ULTNROCHEC", "C", 8}});
}

bool ROTINA_PARALELA_026() {
    RT_ROUTINE("ROTINA_PARALELA_026");
    // `ok` starts from the field addition, and either create below can then turn it false.
    bool ok = adicionar("m3260", "CG0", {{"ULTNROSOCK", "C", 10}});
    criar("m844", {{"Situacao", "C", 1},   {"CodiComSkt", "C", 10}, {"Origem", "C", 3},      {"CodigRotin", "C", 6},
                   {"Sequencia", "C", 8},  {"IpSocket", "C", 30},   {"PortaSocke", "C", 6},  {"Nomepc", "C", 80},
                   {"CodigEstac", "C", 6}, {"WindoLinux", "C", 1},  {"Executavel", "C", 30}, {"Parametro", "C", 190},
                   {"DataSocke", "D", 8},  {"HoraSocke", "C", 8},   {"EstacPediu", "C", 6},  {"PedNomePc", "C", 80},
                   {"PedWinLin", "C", 1},  {"PedExecut", "C", 30},  {"PedUsuari", "C", 3},   {"DataFinal", "D", 8},
                   {"HoraFinal", "C", 8}},
          ok);
    criar("m845",
          {{"Situacao", "C", 1},
           {"AcessaSite", "C", 1},
           {"TipoSocke", "C", 1},
           {"IpSocket", "C", 30},
           {"PortaSocke", "C", 6},
           {"TaskSocke", "N", 12},
           {"IdleSocke", "N", 12},
           {"PidSocke", "N", 12},
           {"Nomepc", "C", 80},
           {"CodigEstac", "C", 6},
           {"WindoLinux", "C", 1},
           {"Executavel", "C", 30},
           {"DataInici", "D", 8},
           {"HoraInici", "C", 8}},
          ok);
    return ok;
}

bool ROTINA_PARALELA_027() {
    RT_ROUTINE("ROTINA_PARALELA_027");
    // The create has its own flag, so the routine is done only when the table exists and its rows
    // could be seeded.
    bool criou = true;
    criar("m846", {{"C138", "C", 2}, {"C139", "C", 40}, {"C001", "C", 3}, {"C262", "D", 8}, {"C263", "C", 5}}, criou);
    static const std::pair<const char*, const char*> formas[] = {
        {"01", "DINHEIRO"},
        {"02", "CHEQUE"},
        {"03", "CARTAO DE CREDITO"},
        {"04", "CARTAO DE DEBITO"},
        {"05", "CREDITO LOJA"},
        {"10", "VALE ALIMENTACAO"},
        {"11", "VALE REFEICAO"},
        {"12", "VALE PRESENTE"},
        {"13", "VALE COMBUSTIVEL"},
        {"15", "BOLETO"},
        {"16", "DEPOSITO BANCARIO"},
        {"17", "PAGAMENTO INSTANTANEO (PIX)"},
        {"18", "TRANSFERENCIA BANCARIA, CARTEIRA DIGITAL"},
        {"19", "PROGRAMA FIDELIDADE, CASHBACK, CREDITO VIRTUAL"},
        {"90", "SEM PAGAMENTO"},
        {"99", "OUTROS"},
    };
    // Opened straight through the driver; when the table is missing, the selection below fails and
    // no row is written.
    const bool abriu = abrirDireto("m846", "AV6");
    bool ok = false;
    {
        rt::AreaSelect sel("AV6");
        if (sel.ok()) {
            std::vector<std::string> existentes;
            rt::dbGoTop();
            // Collects the codes already present, trimmed, so a second run appends only what is
            // missing: with "01" and "02" present, the other 14 of the 16 are appended.
            while (!rt::isEof()) {
                existentes.push_back(rt::ALLTRIM(rt::fieldGetByName("C138").str()));
                rt::dbSkip(1);
            }
            // The first five characters of TIME, hours and minutes, which fit the five-character
            // C263.
            const std::string hora = rt::TIME().substr(0, 5);
            for (const auto& [codigo, descricao] : formas) {
                if (std::find(existentes.begin(), existentes.end(), codigo) != existentes.end()) continue;
                // A code whose append fails is skipped and the loop goes on to the next one.
                if (!rt::dbAppend()) continue;
                rt::fieldPutByName("C138", rt::Value(codigo));
                rt::fieldPutByName("C139", rt::Value(descricao));
                rt::fieldPutByName("C001", rt::Value("KOR"));
                rt::fieldPutByName("C262", rt::Value(rt::today()));
                rt::fieldPutByName("C263", rt::Value(hora));
                rt::dbCommit();
                G_DESTRAVA();
            }
            // Set once the area could be selected, whatever the single appends did.
            ok = true;
        }
    }
    A1_BD_CLOS_("AV6", abriu);
    // Module permissions belong to the full suite; this program has none
    // to rename when the routine is not there.
    if (rt::routineExists("ALTERA_MODULO_PERMISSAO")) {
        // Both module codes are passed as they stand to the suite's own routine.
        rt::Value args[] = {rt::Value("M455"), rt::Value("M45C")};
        rt::callRoutine("ALTERA_MODULO_PERMISSAO", args);
    }
    return ok && criou;
}

bool ROTINA_PARALELA_028() {
    RT_ROUTINE("ROTINA_PARALELA_028");
    // As in routine 021, the table is created first and the result of that call is ignored; the
    // additions below run without index adjustment.
    ROTINA_PARALELA018_M842();
    return adicionar("m842", "AV2",
                     {{"DIRETORIO", "C", 80},
                      {"SERVIESTAC", "C", 1},
                      {"USULTACESS", "C", 3},
                      {"DTULTACESS", "D", 8},
                      {"HRULTACESS", "C", 8}});
}

bool ROTINA_PARALELA_029() {
    RT_ROUTINE("ROTINA_PARALELA_029");
    bool ok = true;
    // A single create, so the routine is done exactly when m847 exists afterwards.
    criar("m847",
          {{"PROCESSO", "C", 6},
           {"DESCRICAO", "C", 40},
           {"NRODOPID", "N", 12},
           {"NOMEDOPC", "C", 50},
           {"LOGIN", "C", 20},
           {"RECNO", "N", 14},
           {"C001", "C", 3},
           {"C262", "D", 8},
           {"C263", "C", 8}},
          ok);
    return ok;
}

void registerMaintenanceQueueNumberedRoutines() {
    // Registered as safe: the queue's call texts come from a shared table
    // and may call only these.
    const std::pair<const char*, bool (*)()> rotinas[] = {
        {"ROTINA_PARALELA_001", &ROTINA_PARALELA_001},         {"ROTINA_PARALELA_013", &ROTINA_PARALELA_013},
        {"ROTINA_PARALELA_014", &ROTINA_PARALELA_014},         {"ROTINA_PARALELA_015", &ROTINA_PARALELA_015},
        {"ROTINA_PARALELA_017", &ROTINA_PARALELA_017},         {"ROTINA_PARALELA_018", &ROTINA_PARALELA_018},
        {"ROTINA_PARALELA018_M842", &ROTINA_PARALELA018_M842}, {"ROTINA_PARALELA018_M843", &ROTINA_PARALELA018_M843},
        {"ROTINA_PARALELA_019", &ROTINA_PARALELA_019},         {"ROTINA_PARALELA_020", &ROTINA_PARALELA_020},
        {"ROTINA_PARALELA_021", &ROTINA_PARALELA_021},         {"ROTINA_PARALELA_023", &ROTINA_PARALELA_023},
        {"ROTINA_PARALELA_024", &ROTINA_PARALELA_024},         {"ROTINA_PARALELA_025", &ROTINA_PARALELA_025},
        {"ROTINA_PARALELA_026", &ROTINA_PARALELA_026},         {"ROTINA_PARALELA_027", &ROTINA_PARALELA_027},
        {"ROTINA_PARALELA_028", &ROTINA_PARALELA_028},         {"ROTINA_PARALELA_029", &ROTINA_PARALELA_029},
    };
    for (const auto& rotina : rotinas) {
        bool (*fn)() = rotina.second;  // a plain copy: some compilers cannot capture a structured binding
        // Each routine is wrapped to ignore any arguments and return its answer as a logical
        // value, which the queue reads as done or not done.
        rt::registerRoutine(
            rotina.first, [fn](std::span<rt::Value>) { return rt::Value(fn()); }, true,
            "maintenance routine of the queue");
    }
}

}  // namespace rvz
