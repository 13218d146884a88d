// Openers for tables outside the catalogue and on a given connection, and
// the registration of the opening routines by name.
#include <array>
#include <string>

#include "dbaccess/open_table.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

// Cap on the tags of a table outside the catalogue: in both modes, keys after the tenth are
// ignored.
constexpr std::size_t kMaxOutsideTags = 10;

// Non-string values, such as nil or numbers, read as empty text, so a missing argument gives "".
std::string textOf(const rt::Value& v) { return v.isString() ? v.str() : std::string(); }

// The open is always shared. The driver name falls back to kDriverName when VSQLDRV_DBFCDX is
// blank, and area 0 means the first free area. Callers then read the opened table through
// currentArea().
bool openShared(const std::string& table, const std::string& alias, int connection, int area) {
    SQLDRV_REGISTER();
    rt::OpenInfo info;
    info.name = table;
    info.alias = alias;
    info.shared = true;
    info.connection = connection;
    std::string d = rt::ALLTRIM(rt::nameText("VSQLDRV_DBFCDX"));
    info.driver = d.empty() ? std::string(kDriverName) : d;
    info.area = area > 0 ? area : rt::workAreas().freeArea();
    return rt::workAreas().use(info);
}

}  // namespace

bool ABRE_ARQUIVO(std::string_view name, std::string_view alias, const std::vector<std::string>& keys,
                  std::string_view rebuild, int area) {
    RT_ROUTINE("ABRE_ARQUIVO");
    // The lowercase base names the SQL table and the bag; the DBF branch only trims the name and
    // keeps its case for the file path.
    std::string base = rt::LOWER(rt::ALLTRIM(name));
    if (!modoSql()) {
        // DBF build: the file itself from VDBF, its index files named by the
        // index base and the tag ("m610i01.ntx").
        NtxAbertura ntx;
        ntx.arq = std::string(rt::ALLTRIM(name));
        ntx.alias = std::string(rt::ALLTRIM(alias));
        // Example: "M610.DBF" gives the index base "m610i" and tags "m610i01", "m610i02", read as
        // files "m610i01.ntx" and so on. A name without "." keeps all of it before the "i".
        const std::string indexBase = base.substr(0, base.find('.')) + "i";
        for (std::size_t i = 0; i < std::min(keys.size(), kMaxOutsideTags); ++i) {
            ntx.tags.push_back(indexBase + rt::STRZERO(rt::Value(static_cast<std::int64_t>(i + 1)), 2));
            ntx.keys.push_back(keys[i]);
        }
        // Only exactly "S" rebuilds, since rebuild is neither trimmed nor uppercased here. The
        // open stays shared, without messages, in the folder VDBF.
        ntx.rebuild = rebuild == "S";
        ntx.area = area;
        return CRIAR_INDICES_NTX(ntx);
    }
    // "m610.dbf" -> "m610_dbf": the "." of the extension (found in the last
    // five characters) becomes "_"; a bare name gets "_dbf".
    std::string table = base;
    const std::size_t dot = base.rfind('.');
    // Example: for "m610.dbf" (size 8) the dot is at 4, and 4 + 5 >= 8, so the table is
    // "m610_dbf". When the last "." is further from the end, the name stays as it is.
    if (dot != std::string::npos && dot + 5 >= base.size()) table[dot] = '_';
    else if (dot == std::string::npos) table += "_dbf";
    // For "m610.dbf" the bag is "m610i", built from the part before the first ".".
    const std::string bag = base.substr(0, base.find('.')) + "i";

    // A missing table is the missing-table stop, which ends the program.
    if (!SR_EXISTTABLE(table)) {
        FIM(table);
        return false;
    }
    const std::size_t n = std::min(keys.size(), kMaxOutsideTags);
    // Decided before the open. When no keys are given, the bag is never probed and nothing is
    // rebuilt unless "S" is asked.
    bool rebuildNow = rebuild == "S" || (n > 0 && !SR_EXISTINDEX(bag));
    if (!openShared(table, std::string(rt::ALLTRIM(alias)), 0, area)) return false;
    rt::WorkArea* w = rt::currentArea();
    if (!w) return false;
    if (!rebuildNow) {
        // An existing bag is attached as it is; its tags are not compared with keys.
        if (n > 0) w->orderListAdd(bag);
        return true;
    }
    // Tags "01" to "10" follow the order of keys, and each is built from the top with the default
    // order condition. A failed orderCreate does not change the result, which is true once the
    // table is open.
    for (std::size_t i = 0; i < n; ++i) {
        rt::dbGoTop();
        rt::OrderCondition all;
        w->orderCondition(all);
        rt::OrderCreateInfo order;
        order.bag = bag;
        order.tag = rt::STRZERO(rt::Value(static_cast<std::int64_t>(i + 1)), 2);
        order.keyText = keys[i];
        w->orderCreate(order);
    }
    return true;
}

bool ABRE_ARQ_EM_DATABASE_POR_NCNN(std::string_view WARQ, std::string_view WALIAS, int W_NCNN) {
    RT_ROUTINE("ABRE_ARQ_EM_DATABASE_POR_NCNN");
    // The name is only trimmed and lowercased: no "_dbf" is added, so the caller passes the full
    // SQL table name.
    const std::string table = rt::LOWER(rt::ALLTRIM(WARQ));
    const std::string bag = table + "_x";
    if (!openShared(table, std::string(rt::ALLTRIM(WALIAS)), W_NCNN, 0)) return false;
    if (SR_EXISTINDEX(bag)) {
        if (rt::WorkArea* w = rt::currentArea()) w->orderListAdd(bag);
    }
    return true;
}

void registerOpenTableRoutines() {
    // Arguments past the end of the span read as "" (text) or nil (arg).
    auto text = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? textOf(a[i]) : std::string(); };
    auto arg = [](std::span<rt::Value> a, std::size_t i) { return i < a.size() ? a[i] : rt::Value{}; };
    rt::registerRoutine("ABRIR_FILE", [](std::span<rt::Value> a) { return ABRIR_FILE(a); });
    // (arq, alias, {{tag, key} ...}, exclusive "S", rebuild "S", messages "S", index folder)
    rt::registerRoutine("CRIAR_INDICES_NTX", [=](std::span<rt::Value> a) {
        NtxAbertura req;
        req.arq = text(a, 0);
        req.alias = text(a, 1);
        if (rt::Value tags = arg(a, 2); tags.isArray()) {
            for (std::size_t i = 0; i < tags.size(); ++i) {
                const rt::Value& row = tags.at(i);
                // A row that is not an array of two strings is skipped whole, so tags and keys
                // stay paired by index.
                if (!row.isArray() || row.size() < 2 || !row.at(0).isString() || !row.at(1).isString()) continue;
                req.tags.push_back(row.at(0).str());
                req.keys.push_back(row.at(1).str());
            }
        }
        // Each flag is true only for "S" after trimming and uppercasing; anything else, absent
        // included, is false.
        req.exclusive = rt::UPPER(rt::ALLTRIM(text(a, 3))) == "S";
        req.rebuild = rt::UPPER(rt::ALLTRIM(text(a, 4))) == "S";
        req.messages = rt::UPPER(rt::ALLTRIM(text(a, 5))) == "S";
        // The index folder is passed as given; when it is empty, the index files go in the table's
        // folder.
        req.indexDir = text(a, 6);
        return rt::Value(CRIAR_INDICES_NTX(req));
    });
    rt::registerRoutine("G_BD_ABRE", [=](std::span<rt::Value> a) { return rt::Value(G_BD_ABRE(text(a, 0))); });
    rt::registerRoutine("A1_BD_CLOS_", [=](std::span<rt::Value> a) {
        // A nil second argument closes the alias, as A1_BD_CLOS_ does when its flag is absent.
        A1_BD_CLOS_(text(a, 0), arg(a, 1));
        return rt::Value{};
    });
    rt::registerRoutine("G_NOVO_ABRE", [=](std::span<rt::Value> a) { return rt::Value(G_NOVO_ABRE(text(a, 0))); });
    rt::registerRoutine("G_NV_ABRE", [=](std::span<rt::Value> a) { return rt::Value(G_NV_ABRE(text(a, 0))); });
    rt::registerRoutine("G_ABRE", [=](std::span<rt::Value> a) { return rt::Value(G_ABRE(text(a, 0))); });
    rt::registerRoutine("TABELA_ESTA_EM_OUTRA_DATABASE",
                        [=](std::span<rt::Value> a) { return rt::Value(TABELA_ESTA_EM_OUTRA_DATABASE(text(a, 0))); });
    rt::registerRoutine("ABRE_ARQ_EM_DATABASE_POR_NCNN", [=](std::span<rt::Value> a) {
        // A connection number that is not numeric becomes 0.
        const rt::Value c = arg(a, 2);
        return rt::Value(ABRE_ARQ_EM_DATABASE_POR_NCNN(text(a, 0), text(a, 1), c.isNumber() ? c.toInt() : 0));
    });
    rt::registerRoutine("ABRE_ARQ_USUARIO_INICIO_K_FILES4", [](std::span<rt::Value>) {
        ABRE_ARQ_USUARIO_INICIO_K_FILES4();
        return rt::Value{};
    });
    rt::registerRoutine("ABRIR_ARQUIVO_K_ATUAL_01", [=](std::span<rt::Value> a) {
        ABRIR_ARQUIVO_K_ATUAL_01(text(a, 0), text(a, 1));
        return rt::Value{};
    });
    rt::registerRoutine("FIM", [=](std::span<rt::Value> a) {
        FIM(text(a, 0));
        return rt::Value{};
    });
    rt::registerRoutine("M_ABREAR", [=](std::span<rt::Value> a) {
        const rt::Value t = arg(a, 0);
        // A kind that is not numeric shows the "abrindo o arquivo" message.
        M_ABREAR(t.isNumber() ? t.toInt() : 1);
        return rt::Value{};
    });
}

}  // namespace rvz
