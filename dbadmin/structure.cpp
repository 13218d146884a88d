/*
 * Gives the dictionary side of table structure evolution and exposes it to the run-time registry
 * by name. splitKey is shared by the primary-key rank assignment and the key-position test, so
 * both compare key components the same way. TABELAS__OBTER_DADOS drives the catalogue opener
 * through one slot array and copies the slots back into output parameters.
 * registerStructureRoutines registers the grid, flag and permission routines first, then wraps
 * each routine here for calls by name.
 */
#include "dbadmin/structure.h"
#include "dbadmin/structure_flags.h"
#include "dbadmin/structure_grids.h"
#include "dbadmin/structure_permissions.h"

#include <array>
#include <string>
#include <vector>

#include "dbaccess/catalogue_lookup.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

// Double quotes are dropped, then each "+"-separated part is trimmed and upper-cased, empty parts
// kept. Example: "codigo + data" gives {"CODIGO", "DATA"}, "A+" gives {"A", ""}, and an empty key
// gives one empty part.
std::vector<std::string> splitKey(std::string_view key) {
    std::string clean(key);
    std::erase(clean, '"');
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t plus = clean.find('+', from);
        parts.push_back(upperTrim(std::string_view(clean).substr(from, plus - from)));
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    return parts;
}

}  // namespace

std::string nomeSqlDoCodigo(std::string_view code) {
    std::string name = rt::ALLTRIM(code);
    // Only the last four characters are examined, with "." there turned into "_". Example:
    // "m226.dbf" becomes "m226_dbf" and is kept; "m226" has no "_" in that tail and becomes
    // "m226_dbf". A "." earlier in the name stays as it is.
    const std::size_t tail = name.size() > 4 ? name.size() - 4 : 0;
    for (std::size_t i = tail; i < name.size(); ++i)
        if (name[i] == '.') name[i] = '_';
    if (name.find('_', tail) != std::string::npos) return name;
    return name + "_dbf";
}

bool TABELAS__EXISTE(std::string_view code) {
    RT_ROUTINE("TABELAS__EXISTE");
    return SR_EXISTTABLE(nomeSqlDoCodigo(code));
}

rt::Value TABELAS__OBTER_DADOS(std::string_view file, rt::Value& fields, std::string& alias, int& index,
                               std::string& key, std::string& description, std::string& found) {
    RT_ROUTINE("TABELAS__OBTER_DADOS");
    using namespace abrir_arq;
    // ABRIR_ARQ takes and fills one array whose slots are addressed by the abrir_arq constants.
    // The empty alias, the file name and the field list go in, and the other slots are read back
    // afterwards.
    std::array<rt::Value, COUNT> a{};
    a[WALIAS] = std::string();
    a[WG_ABRE] = std::string(file);
    a[WINDEXAR] = fields;
    ABRIR_ARQ(std::span<rt::Value>(a));
    // found is "S" only when the slot holds exactly the text "S"; any other value, a non-string
    // included, gives "N" and clears the other outputs.
    found.assign(1, textOf(a[W_ACHOU_ARQUIVO_DBF_KORVO]) == "S" ? 'S' : 'N');
    if (found == "S") {
        alias = textOf(a[W_SHOW_MENS]);
        index = a[W_FECHAR_APOS_ABRIR].isNumber() ? static_cast<int>(a[W_FECHAR_APOS_ABRIR].toInt()) : 0;
        key = textOf(a[W_CHAVE_PRIMARY_KEY]);
        description = textOf(a[W_DESCR_ARQUIVO]);
        // fields is replaced only when the opener leaves an array there, and it is the return
        // value in both branches.
        if (a[WINDEXAR].isArray()) fields = a[WINDEXAR];
    } else {
        alias.clear();
        index = 0;
        key.clear();
        description.clear();
    }
    return fields;
}

int TABELAS__PROCURAR_CAMPO(std::string_view name, const rt::Value& fields) {
    if (!fields.isArray()) return 0;
    const std::string wanted = upperTrim(name);
    // Rows that are not arrays are skipped. On a duplicate name the first row wins, and the answer
    // is i + 1 to stay 1-based.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::Value& row = fields.at(i);
        if (row.isArray() && upperTrim(textOf(row.at(0))) == wanted) return static_cast<int>(i + 1);
    }
    return 0;
}

rt::Value TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY(rt::Value& primaryKey, const rt::Value& fields,
                                                 const rt::Value& uniqueKeyNames) {
    if (std::optional<rt::Value> run = rt::lookupName("W_K_ABREAR_EXECUTAR_ESTA_ROTINA");
        run && run->isString() && upperTrim(run->str()) == "N")
        return fields;
    if (!fields.isArray()) return fields;
    std::vector<std::string> keyFields;
    // A non-empty uniqueKeyNames list wins over primaryKey. With neither, keyFields stays empty
    // and every row is copied unmarked.
    if (uniqueKeyNames.isArray() && uniqueKeyNames.size() > 0) {
        for (std::size_t i = 0; i < uniqueKeyNames.size(); ++i)
            keyFields.push_back(upperTrim(textOf(uniqueKeyNames.at(i))));
    } else if (!rt::ALLTRIM(textOf(primaryKey)).empty()) {
        keyFields = splitKey(textOf(primaryKey));
    }
    rt::Array out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const rt::Value& row = fields.at(i);
        if (!row.isArray()) {
            out.push_back(row);
            continue;
        }
        // Each row is copied and padded to ten elements before the rank goes into copy[9], so the
        // caller's rows are never touched. Example: the key "CODIGO+DATA" gives DATA the rank 2,
        // and a field named twice in the key keeps its first rank.
        rt::Array copy(*row.arr());
        const std::string name = upperTrim(textOf(row.at(0)));
        for (std::size_t k = 0; k < keyFields.size(); ++k) {
            if (keyFields[k] != name) continue;
            if (copy.size() < 10) copy.resize(10);
            copy[9] = static_cast<int>(k + 1);
            break;
        }
        out.push_back(rt::Value::array(std::move(copy)));
    }
    return rt::Value::array(std::move(out));
}

bool ACHOU_CAMPO_NA_CHAVE(std::string_view field, int position, std::string_view key) {
    // Example: with the key "CODIGO+DATA", position 2 and the field "data " give true; position 0,
    // or a position past the last component, gives false.
    if (position < 1) return false;
    const std::vector<std::string> parts = splitKey(key);
    const auto at = static_cast<std::size_t>(position - 1);
    return at < parts.size() && parts[at] == upperTrim(field);
}

bool criarTabelaSql(std::string_view name, const rt::Value& fields) {
    RT_ROUTINE("DBCREATE");
    SQLDRV_REGISTER();
    {
        SR_WORKAREA table;
        table.sqlCreate(fields, name, {}, 0);
        if (table.lOpened) table.sqlClose();
    }
    return SR_EXISTTABLE(name);
}

void registerStructureRoutines() {
    registerStructureGridRoutines();
    registerStructureFlagRoutines();
    registerStructurePermissionRoutines();
    // These helpers turn a missing or mistyped argument into empty text, an empty value or 0, so a
    // caller may pass fewer arguments than the routine takes.
    auto text = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string();
    };
    auto value = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value{}; };
    auto number = [](std::span<rt::Value> a, std::size_t i) {
        return i < a.size() && a[i].isNumber() ? static_cast<int>(a[i].toInt()) : 0;
    };
    rt::registerRoutine("TABELAS__EXISTE",
                        [text](std::span<rt::Value> a) { return rt::Value(TABELAS__EXISTE(text(a, 0))); });
    rt::registerRoutine("TABELAS__OBTER_DADOS", [text, value](std::span<rt::Value> a) {
        rt::Value fields = value(a, 1);
        std::string alias, key, description, found;
        int index = 0;
        rt::Value out = TABELAS__OBTER_DADOS(text(a, 0), fields, alias, index, key, description, found);
        // By-reference outputs go back into argument slots 1 to 6 in declaration order, but only
        // into slots the caller actually passed.
        const rt::Value back[] = {fields, alias, index, key, description, found};
        for (std::size_t i = 0; i < 6 && i + 1 < a.size(); ++i) a[i + 1] = back[i];
        return out;
    });
    rt::registerRoutine(
        "TABELAS__PROCURAR_CAMPO",
        [text, value](std::span<rt::Value> a) { return rt::Value(TABELAS__PROCURAR_CAMPO(text(a, 0), value(a, 1))); },
        true);
    rt::registerRoutine("TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY", [value](std::span<rt::Value> a) {
        rt::Value key = value(a, 0);
        rt::Value out = TABELAS__AJUSTAR_ARRAY_COM_PRIMARY_KEY(key, value(a, 1), value(a, 2));
        // primaryKey is taken by reference, so its value is written back to the caller's first
        // argument.
        if (!a.empty()) a[0] = key;
        return out;
    });
    rt::registerRoutine(
        "ACHOU_CAMPO_NA_CHAVE",
        [text, number](std::span<rt::Value> a) {
            return rt::Value(ACHOU_CAMPO_NA_CHAVE(text(a, 0), number(a, 1), text(a, 2)));
        },
        true);
    rt::registerRoutine("TABELAS__INCLUIR_TABELA", [text, value](std::span<rt::Value> a) {
        // An empty or non-string flag becomes its default: "N" for outside and "S" for
        // addExtension.
        auto flag = [&](std::size_t i, const char* d) {
            std::string s = text(a, i);
            return s.empty() ? std::string(d) : s;
        };
        TABELAS__INCLUIR_TABELA(text(a, 0), value(a, 1), flag(2, "N"), value(a, 3), text(a, 4), text(a, 5), text(a, 6),
                                flag(7, "S"));
        return rt::Value{};
    });
    rt::registerRoutine("TABELAS__ALTERAR_TABELA", [text, value](std::span<rt::Value> a) {
        auto flag = [&](std::size_t i, const char* d) {
            std::string s = text(a, i);
            return s.empty() ? std::string(d) : s;
        };
        return rt::Value(TABELAS__ALTERAR_TABELA(text(a, 0), value(a, 1), value(a, 2), flag(3, "N"), text(a, 4),
                                                 value(a, 5), flag(6, "N")));
    });
    rt::registerRoutine("TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE", [text, number](std::span<rt::Value> a) {
        return rt::Value(TABELAS__INCLUIR_UM_CAMPO_SE_NAO_EXISTE(text(a, 0), text(a, 1), text(a, 2), text(a, 3),
                                                                 number(a, 4), number(a, 5), text(a, 6)));
    });
    rt::registerRoutine("ATUALIZAR_A_TABELA_K_VERSAO", [text, value](std::span<rt::Value> a) {
        return rt::Value(ATUALIZAR_A_TABELA_K_VERSAO(text(a, 0), text(a, 1), value(a, 2)));
    });
    rt::registerRoutine("TABELAS__AJUSTAR_INDICES", [text](std::span<rt::Value> a) {
        auto flag = [&](std::size_t i) {
            std::string s = text(a, i);
            return s.empty() ? std::string("N") : s;
        };
        return rt::Value(TABELAS__AJUSTAR_INDICES(text(a, 0), text(a, 1), flag(2), flag(3), flag(4), flag(5), flag(6)));
    });
}

}  // namespace rvz
