// Creating tables a build needs and changing their fields.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/unattended.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/menu_alert.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqldrv_alter.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

constexpr std::string_view kNaoAchouOArquivo = "Nao achou o arquivo ";
constexpr std::string_view kAtualizando = "Atualizando o Arquivo ";
constexpr std::string_view kErroAoAbrir = "Erro ao Abrir o Arquivo ";
constexpr std::string_view kNaoAchouOCampo = "Nao Achou o Campo ";
constexpr std::string_view kNoArquivo = " no arquivo ";
// The alias under which each routine here briefly opens a table to read or check its structure;
// `openSqlTable` closes any area still under it before opening.
constexpr std::string_view kAliasTemporario = "tmp_tpa";
// Tries at adding a field before the operator is asked, or the unattended run ends. With the
// one-second pause before every try but the first, a round waits about 19 seconds.
constexpr int kTentativas = 20;

// Names and flags are compared trimmed and upper-cased, so " nome " and "NOME" match, and so do "
// s" and "S".
std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
// A value that is not a string reads as "", so a row whose name column is not text matches only an
// empty name.
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }
// Only "S", in any case or spacing, counts as yes; empty or any other text is no.
bool yes(std::string_view flag) { return upperTrim(flag) == "S"; }

// The family's MENS when the start-up registered it, else the status row.
void mens(const std::string& text) {
    if (rt::routineExists("MENS")) {
        std::array<rt::Value, 1> a{text};
        rt::callRoutine("MENS", a);
    } else {
        G_MENS(text);
    }
}

// Opens an SQL table through the SQL driver in a free area, which becomes
// the current one; one still open under the alias is closed first.
bool openSqlTable(const std::string& table, std::string_view alias, bool exclusive) {
    rt::workAreas().closeAlias(alias);
    // The driver call takes the opposite flag, so `exclusive` false passes true.
    return openSqlTableQuietly(table, alias, !exclusive);
}

// Column 0 of a structure row is the field name; it is compared upper-trimmed so rows from
// `dbStruct` and the callers' lists match whatever their case.
std::string rowName(const rt::Value& row) { return upperTrim(textOf(row.at(0))); }

// A structure row in `dbStruct` order {name, type, width, decimals}; for example fieldRow("OBS",
// "C", 40, 0) gives {"OBS", "C", 40, 0}.
rt::Value fieldRow(std::string_view name, std::string_view type, int width, int decimals) {
    return rt::arr({std::string(name), std::string(type), width, decimals});
}

}  // namespace

// Creates a table when it is missing. A catalogue table has its fields and alias looked up first.
// An outside table of kind "D" becomes a DBF file in `folder`; every other table becomes an SQL
// table named by the lower-case code plus "_dbf", unless `addExtension` is "N". Indexes are built
// by opening the table once. The alias is closed at the end and all areas are committed.
void TABELAS__INCLUIR_TABELA(std::string_view code, const rt::Value& fields, std::string_view outside,
                             const rt::Value& indexes, std::string_view alias, std::string_view kind,
                             std::string_view folder, std::string_view addExtension) {
    RT_ROUTINE("TABELAS__INCLUIR_TABELA");
    const bool fora = yes(outside);
    // Anything but "N", including empty text, adds the extension.
    const bool extensao = upperTrim(addExtension) != "N";
    rt::Value campos = fields;
    std::string aliasDaTabela(rt::ALLTRIM(alias));

    if (!fora) {
        // The code is upper-cased before the test, so "abc" and "abc.dbf" both look up "ABC.DBF".
        // The lookup may replace `campos` and `aliasDaTabela` with the catalogue's; its other
        // outputs are not used.
        std::string lookup = upperTrim(code);
        if (!lookup.ends_with(".DBF")) lookup += ".DBF";
        std::string key, description, found;
        int index = 0;
        TABELAS__OBTER_DADOS(lookup, campos, aliasDaTabela, index, key, description, found);
    }

    // Only outside tables of kind "D" go to disk files; catalogue tables and outside tables of any
    // other kind go to the SQL branch.
    if (fora && upperTrim(kind) == "D") {
        // The folder is joined without a separator, so it must end with one.
        std::string file = std::string(folder) + std::string(rt::ALLTRIM(code));
        if (extensao) file += ".dbf";
        // An existing file is not recreated, only opened below to build its indexes.
        if (!std::filesystem::exists(file)) {
            std::optional<std::vector<rt::FieldInfo>> list = rt::parseFieldList(campos, "DBCREATE");
            if (list) {
                rt::OpenInfo info;
                info.name = file;
                // A refused create is raised; the open below then stops on
                // the missing file.
                (void)rt::workAreas().create(info, *list);
            }
        }
        std::vector<std::string> keys;
        // A non-array `indexes` gives no keys.
        for (std::size_t i = 0; indexes.isArray() && i < indexes.size(); ++i) keys.push_back(textOf(indexes.at(i)));
        // Opened only to build the index files; an open that fails says so itself.
        (void)ABRE_ARQUIVO(file, aliasDaTabela, keys);
    } else {
        const std::string base = rt::LOWER(rt::ALLTRIM(code));
        const std::string table = extensao ? base + "_dbf" : base;
        // Creation is tried only when `SR_FILE` finds no table, so `created` is false for a table
        // already there. An existing catalogue table is therefore not reopened below.
        const bool created = !SR_FILE(table) && criarTabelaSql(table, campos);
        if (fora) {
            std::vector<std::string> keys;
            for (std::size_t i = 0; indexes.isArray() && i < indexes.size(); ++i) keys.push_back(textOf(indexes.at(i)));
            // Opened only to build the indexes; an open that fails says so itself.
            (void)ABRE_ARQUIVO(table, aliasDaTabela, keys);
        } else if (created && !aliasDaTabela.empty()) {
            // Opened once through the catalogue, which builds its indexes.
            ABRIR_ARQ(rt::Value(aliasDaTabela), "N", "S", "N");
        }
    }
    // Whatever path ran, no area stays open under the alias, and all areas are committed.
    if (!aliasDaTabela.empty()) rt::workAreas().closeAlias(aliasDaTabela);
    rt::workAreas().commitAll();
}

// Reads the table's present structure under the temporary alias and merges three lists into a
// copy: additions, changes of width and decimals, and drops. `SR_CHANGESTRUCT` runs only when
// something differs. Answers true when the table is missing or nothing changed, false when the
// open or the change fails. The current area is selected again on each return after the open.
bool TABELAS__ALTERAR_TABELA(std::string_view code, const rt::Value& fieldsToAdd, const rt::Value& fieldsToChange,
                             std::string_view adjustIndexes, std::string_view aliasForIndexes,
                             const rt::Value& fieldsToDrop, std::string_view quiet) {
    RT_ROUTINE("TABELAS__ALTERAR_TABELA");
    // A supervisor run is always quiet, whatever `quiet` says.
    const bool silencioso = yes(quiet) || runsRoutinesForSupervisor();
    // For "M229" the OS alias is closed first and reopened through `G_BD_ABRE` on every way out.
    const bool usuariosOnLine = upperTrim(code) == "M229";
    if (usuariosOnLine) rt::workAreas().closeAlias("OS");

    const std::string table = rt::LOWER(rt::ALLTRIM(code)) + "_dbf";
    // A missing table is not an error here. On screen the message beeps and waits for a key;
    // otherwise it is logged. Either way the answer is true.
    if (!SR_FILE(table)) {
        if (!runShowsNoScreen()) {
            mens(std::string(kNaoAchouOArquivo) + table);
            rt::screen().tone(900, 10);
            rt::inkey(0);
        } else {
            logUnattended(std::string(kNaoAchouOArquivo) + table);
        }
        if (usuariosOnLine) G_BD_ABRE("OS");
        return true;
    }
    if (!silencioso) mens(std::string(kAtualizando) + table);

    bool ok = true;
    {
        const int anterior = rt::workAreas().current();
        if (!openSqlTable(table, kAliasTemporario, false)) {
            rt::workAreas().select(anterior);
            if (usuariosOnLine) G_BD_ABRE("OS");
            return false;
        }
        rt::Value atual = rt::dbStruct();
        // `lista` is a copy of the structure; a non-array structure starts an empty list, so every
        // row is then treated as new.
        rt::Array lista = atual.isArray() ? *atual.arr() : rt::Array{};
        bool mudou = false;
        // The answer is 1-based, so 0 means "not there". With `lista` {ID, NOME}, posicao("NOME")
        // is 2 and posicao("X") is 0.
        auto posicao = [&lista](const std::string& name) -> std::size_t {
            for (std::size_t i = 0; i < lista.size(); ++i)
                if (rowName(lista[i]) == name) return i + 1;
            return 0;
        };
        for (std::size_t i = 0; fieldsToAdd.isArray() && i < fieldsToAdd.size(); ++i) {
            const rt::Value& row = fieldsToAdd.at(i);
            // Fields already present are skipped. A name repeated in `fieldsToAdd` is added once,
            // because the first copy is then found.
            if (!row.isArray() || posicao(rowName(row)) != 0) continue;
            lista.push_back(row);
            mudou = true;
        }
        for (std::size_t i = 0; fieldsToChange.isArray() && i < fieldsToChange.size(); ++i) {
            const rt::Value& row = fieldsToChange.at(i);
            if (!row.isArray()) continue;
            const std::size_t at = posicao(rowName(row));
            // A change to a field that does not exist adds the whole row instead.
            if (at == 0) {
                lista.push_back(row);
                mudou = true;
                continue;
            }
            const rt::Value& old = lista[at - 1];
            // Only width and decimals are compared and copied; the old name and type stay. Old
            // {"NOME","C",30,0} with row {"NOME","C",40,0} gives {"NOME","C",40,0}; a row
            // {"NOME","N",30,0} changes nothing.
            if (old.at(2).toInt() == row.at(2).toInt() && old.at(3).toInt() == row.at(3).toInt()) continue;
            rt::Array changed(*old.arr());
            changed[2] = row.at(2);
            changed[3] = row.at(3);
            lista[at - 1] = rt::Value::array(std::move(changed));
            mudou = true;
        }
        for (std::size_t i = 0; fieldsToDrop.isArray() && i < fieldsToDrop.size(); ++i) {
            const rt::Value& item = fieldsToDrop.at(i);
            // A drop item may be a whole row or a bare name.
            const std::string name = item.isArray() ? rowName(item) : upperTrim(textOf(item));
            if (const std::size_t at = posicao(name); at != 0) {
                // Only the first field with the name is removed.
                lista.erase(lista.begin() + static_cast<std::ptrdiff_t>(at - 1));
                mudou = true;
            }
        }
        if (mudou) {
            ok = SR_CHANGESTRUCT(rt::Value(table), rt::Value::array(std::move(lista)));
        }
        rt::workAreas().closeAlias(kAliasTemporario);
        rt::workAreas().commitAll();
        rt::workAreas().select(anterior);
    }
    // Indexes are adjusted after the temporary area is closed, with this call's quietness passed
    // on.
    if (yes(adjustIndexes)) TABELAS__AJUSTAR_INDICES(code, aliasForIndexes, "N", "N", "S", silencioso ? "S" : "N", "S");
    if (usuariosOnLine) G_BD_ABRE("OS");
    return ok;
}

// Adds missing fields first, then reopens the table and collects the rows whose type, width or
// decimals differ from the present structure. These go to `TABELAS__ALTERAR_TABELA` as changes.
// Answers false, with an alert, when the open fails or a field is still missing. The alias is
// closed on every way out.
bool ATUALIZAR_A_TABELA_K_VERSAO(std::string_view code, std::string_view alias, const rt::Value& fields) {
    RT_ROUTINE("ATUALIZAR_A_TABELA_K_VERSAO");
    // The answer is not checked; a failed addition shows up below as a missing field.
    TABELAS__ALTERAR_TABELA(code, fields, {}, "N", {}, {}, "S");
    const std::string table = rt::LOWER(rt::ALLTRIM(code)) + "_dbf";
    const int anterior = rt::workAreas().current();
    if (!openSqlTable(table, kAliasTemporario, false)) {
        ALERTA(std::string(kErroAoAbrir) + std::string(code));
        rt::workAreas().closeAlias(alias);
        return false;
    }
    const rt::Value atual = rt::dbStruct();
    rt::Array mudar;
    bool ok = true;
    for (std::size_t i = 0; fields.isArray() && i < fields.size(); ++i) {
        const rt::Value& row = fields.at(i);
        if (!row.isArray()) continue;
        // The position is used 1-based, with 0 for "not found".
        const int at = TABELAS__PROCURAR_CAMPO(rowName(row), atual);
        // The first missing field stops the loop, and no change is made at all.
        if (at == 0) {
            ALERTA(std::string(kNaoAchouOCampo) + rowName(row) + std::string(kNoArquivo) + std::string(code));
            ok = false;
            break;
        }
        const rt::Value& old = atual.at(static_cast<std::size_t>(at - 1));
        if (old.at(2).toInt() != row.at(2).toInt() || upperTrim(textOf(old.at(1))) != upperTrim(textOf(row.at(1))) ||
            old.at(3).toInt() != row.at(3).toInt())
            mudar.push_back(row);
    }
    rt::workAreas().closeAlias(kAliasTemporario);
    rt::workAreas().select(anterior);
    if (ok && !mudar.empty()) TABELAS__ALTERAR_TABELA(code, {}, rt::Value::array(std::move(mudar)), "N", {}, {}, "S");
    rt::workAreas().closeAlias(alias);
    return ok;
}

// Closes the alias's area, remembering its record, then tries up to `kTentativas` times to add one
// field. Each try is checked by reopening the table. A mandatory field that still fails asks the
// operator to retry or quit; an unattended run ends with status 1. Answers "S" when the field
// exists, else "N". The area is reopened on its record when it was open before.
std::string TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE(std::string_view alias, std::string_view code,
                                                    std::string_view field, std::string_view type, int width,
                                                    int decimals, std::string_view mandatory) {
    RT_ROUTINE("TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE");
    rt::WorkAreas& areas = rt::workAreas();
    const int areaDoAlias = areas.areaOfAlias(rt::ALLTRIM(alias));
    const bool estavaAberto = areaDoAlias > 0;
    std::int64_t registro = 0;
    if (estavaAberto) {
        // The record number lets the reopening go back to the same record.
        if (rt::WorkArea* w = areas.area(areaDoAlias)) registro = w->recNo();
        areas.close(areaDoAlias);
    }
    const rt::Value campo = rt::arr({fieldRow(field, type, width, decimals)});
    const std::string table = rt::LOWER(rt::ALLTRIM(code)) + "_dbf";
    bool existe = false;
    for (;;) {
        // Each try runs the change and then reads the real structure, so success does not rest on
        // the change's answer.
        for (int tentativa = 0; tentativa < kTentativas && !existe; ++tentativa) {
            if (tentativa > 0) rt::clock().sleepMs(1000);
            TABELAS__ALTERAR_TABELA(code, campo, {}, "N", {}, {}, "S");
            const int anterior = areas.current();
            if (openSqlTable(table, kAliasTemporario, false)) {
                existe = rt::fieldPos(field) > 0;
                rt::workAreas().closeAlias(kAliasTemporario);
            }
            areas.select(anterior);
        }
        // A field the program can do without is given up after its tries
        // (the answer says so); endless tries would hang the caller.
        if (existe || !yes(mandatory)) break;
        const std::string pergunta =
            std::string("\r\n\r\n") + "O Sistema precisa criar um campo de configuracao na tabela " + "\"" +
            std::string(rt::ALLTRIM(alias)) + "\"" + "  e nao esta conseguindo, " +
            "para acessar o sistema este campo de configuracao precisa que ser criado !!! " + "\r\n" +
            "Possivelmente todos terao que sair por alguns instantes do sistema para conseguir, " +
            "se mesmo assim nao der certo, entao servidor precisara ser reiniciado." + "\r\n\r\n";
        // Nobody can answer unattended, so the question goes to the log and the run ends with
        // status 1.
        if (runShowsNoScreen()) {
            logUnattended(pergunta);
            rt::setExitStatus(1);
            rt::quit(1);
        }
        // Only the second choice, "Continuar_tentando", starts another round of tries; any other
        // answer ends the program.
        if (rt::alert(pergunta, {"Sair", "Continuar_tentando"}) != 2) rt::quit(1);
    }
    // An area open before is reopened through `G_BD_ABRE` and put back on its record; a record of
    // 0 leaves the position as the open sets it.
    if (estavaAberto) {
        G_BD_ABRE(alias);
        if (registro > 0) rt::dbGoTo(registro);
    } else {
        rt::workAreas().closeAlias(alias);
    }
    return existe ? "S" : "N";
}

}  // namespace rvz
