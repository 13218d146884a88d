// Copying module permissions of groups and users.
#include "dbadmin/structure_permissions.h"

#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "dbadmin/structure.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

constexpr std::string_view kTodos = "TODOS";
constexpr std::string_view kUsuarioInterno = "KOR";
// Module codes are stored padded or cut to this width, so pad("M1", 8) gives "M1" followed by six
// blanks.
constexpr int kLarguraModulo = 8;

// Keys are compared trimmed and in upper case: the suite writes codes in
// either case and with or without their padding.
std::string chave(const rt::Value& v) { return rt::UPPER(rt::ALLTRIM(v.isString() ? v.str() : std::string())); }
std::string pad(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, std::min(s.size(), n)));
    out.resize(n, ' ');
    return out;
}

// The rows of an alias, each as the listed fields' values (keys).
std::vector<std::vector<std::string>> linhas(std::string_view alias, const std::vector<std::string_view>& campos) {
    std::vector<std::vector<std::string>> out;
    if (!rt::workAreas().select(alias)) return out;
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
        std::vector<std::string> row;
        for (std::string_view c : campos) row.push_back(chave(rt::fieldGetByName(c)));
        out.push_back(std::move(row));
    }
    return out;
}

// Appends a row and waits until G_EM_USO returns false. It then writes the fields, commits and
// calls G_DESTRAVA.
void incluir(std::string_view alias, const std::vector<std::pair<std::string_view, std::string>>& valores) {
    rt::workAreas().select(alias);
    rt::dbAppend();
    while (G_EM_USO()) {}
    for (const auto& [campo, valor] : valores) rt::fieldPutByName(campo, valor);
    rt::dbCommit();
    G_DESTRAVA();
}

}  // namespace

void ALTERA_MODULO_PERMISSAO(std::string_view before, std::string_view after) {
    RT_ROUTINE("ALTERA_MODULO_PERMISSAO");
    // The padded values are what is written, and the trimmed upper-case keys are what is compared,
    // so "m1 " and "M1" match.
    const std::string antes = pad(before, kLarguraModulo), novo = pad(after, kLarguraModulo);
    const std::string antesChave = rt::UPPER(rt::ALLTRIM(before)), novoChave = rt::UPPER(rt::ALLTRIM(after));
    const bool todos = antesChave == kTodos;
    const int area = rt::workAreas().current();
    // A database without the permission tables (this program's own, or one
    // not yet upgraded) has no permissions to copy; opening them through
    // the catalogue would try to create them.
    for (const char* code : {"m001", "m002", "m003", "m005", "m006"})
        if (!TABELAS__EXISTE(code)) return;

    std::vector<std::pair<std::string, bool>> abertos;
    // Records whether each open happened in this call, so the closing loop can pass that to
    // A1_BD_CLOS_.
    for (const char* alias : {"GR", "GM", "US", "UM", "UG"}) abertos.emplace_back(alias, G_BD_ABRE(alias));

    // Groups.
    std::set<std::pair<std::string, std::string>> gm;
    // The existing (group, module) pairs, looked up before each insert.
    for (const auto& r : linhas("GM", {"C005", "C007"})) gm.emplace(r[0], r[1]);
    for (const auto& r : linhas("GR", {"C005"})) {
        const std::string& grupo = r[0];
        if (!todos && !gm.contains({grupo, antesChave})) continue;
        // A group that already has the new module gets no duplicate. The pair added below also
        // covers a group listed twice in GR.
        if (gm.contains({grupo, novoChave})) continue;
        incluir("GM", {{"C005", grupo}, {"C007", novo}});
        gm.emplace(grupo, novoChave);
        G_MENS("Modulo Antes.: " + antes + "  ==>>  Modulo Novo.: " + novo + "    Grupo de Usuario.: " + grupo);
    }

    // Users.
    std::set<std::string> emGrupo;
    for (const auto& r : linhas("UG", {"C001"})) emGrupo.insert(r[0]);
    std::vector<std::vector<std::string>> um = linhas("UM", {"C001", "C007", "C009"});
    // A linear search through UM that returns the origin (C009) of a user's row for a module, or
    // null.
    auto origemEmUm = [&um](const std::string& usuario, const std::string& modulo) -> const std::string* {
        for (const auto& r : um)
            if (r[0] == usuario && r[1] == modulo) return &r[2];
        return nullptr;
    };
    for (const auto& r : linhas("US", {"C001"})) {
        const std::string& usuario = r[0];
        // The built-in user never receives the module.
        if (usuario == kUsuarioInterno) continue;
        std::string origem;
        if (todos) {
            origem = emGrupo.contains(usuario) ? "G" : "I";
        } else if (const std::string* o = origemEmUm(usuario, antesChave)) {
            origem = *o;
        } else {
            continue;
        }
        if (origemEmUm(usuario, novoChave)) continue;
        incluir("UM", {{"C001", usuario}, {"C007", novo}, {"C009", origem}});
        // The row is added to the in-memory copy too, so a user listed twice in US is not inserted
        // twice.
        um.push_back({usuario, novoChave, origem});
        G_MENS("Modulo Antes.: " + antes + "  ==>>  Modulo Novo.: " + novo + "    Usuario.: " + usuario);
    }

    for (const auto& [alias, abriu] : abertos) A1_BD_CLOS_(alias, rt::Value(abriu));
    // The caller's work area is selected again after the tables are closed.
    rt::workAreas().select(area);
}

void registerStructurePermissionRoutines() {
    rt::registerRoutine("ALTERA_MODULO_PERMISSAO", [](std::span<rt::Value> a) {
        auto text = [&](std::size_t i) { return i < a.size() && a[i].isString() ? a[i].str() : std::string(); };
        ALTERA_MODULO_PERMISSAO(text(0), text(1));
        return rt::Value{};
    });
}

}  // namespace rvz
