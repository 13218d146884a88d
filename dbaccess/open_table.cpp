#include "dbaccess/open_table.h"

#include <array>
#include <string>

#include "console/messages.h"
#include "console/unattended.h"
#include "dbaccess/catalogue_lookup.h"
#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/numfuncs.h"
#include "runtime/registry.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerts_silent.h"
#include "services/record_lock.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlworkarea.h"

namespace rvz {

namespace {

constexpr std::string_view kAbrindo = "abrindo o arquivo";
constexpr std::string_view kCriando = "criando o indice";
constexpr std::string_view kEspere = "Espere, ";
constexpr std::string_view kNaoEncontrou = "Nao encontrou o arquivo ";
constexpr std::string_view kEsperandoNv = "Esperando destravar o Arquivo NV";

std::string upperTrim(std::string_view s) { return rt::UPPER(rt::ALLTRIM(s)); }

std::string driverName() {
    std::string d = rt::ALLTRIM(rt::nameText("VSQLDRV_DBFCDX"));
    return d.empty() ? std::string(kDriverName) : d;
}

bool aliasOpen(std::string_view alias) { return rt::workAreas().areaOfAlias(rt::ALLTRIM(alias)) > 0; }

void closeAlias(std::string_view alias) {
    if (int n = rt::workAreas().areaOfAlias(rt::ALLTRIM(alias)); n > 0) rt::workAreas().close(n);
}

// Opens an SQL table in a free area, which becomes the current one.
bool openSql(const std::string& table, const std::string& alias, bool exclusive, int connection, int area = 0) {
    SQLDRV_REGISTER();
    rt::OpenInfo info;
    info.name = table;
    info.alias = alias;
    info.shared = !exclusive;
    info.connection = connection;
    info.driver = driverName();
    info.area = area > 0 ? area : rt::workAreas().freeArea();
    return rt::workAreas().use(info);
}

// Creates each tag in the bag over all rows of the current area, showing
// the progress message for each.
void createTags(const std::string& bag, const std::vector<std::string>& keys, bool messages) {
    rt::WorkArea* w = rt::currentArea();
    if (!w) return;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (messages) M_ABREAR(2);
        rt::dbGoTop();
        rt::OrderCondition all;
        all.all = true;
        w->orderCondition(all);
        rt::OrderCreateInfo order;
        order.bag = bag;
        order.tag = rt::STRZERO(rt::Value(static_cast<std::int64_t>(i + 1)), 2);
        order.keyText = keys[i];
        w->orderCreate(order);
    }
}

int outraDatabaseConnection() {
    int n = static_cast<int>(rt::nameNumber("N_CNN_OUTRA_DATABASE"));
    // The master tables are not in the main database: connect on first use
    // rather than open the main database's copy by mistake.
    if (n <= 0) n = CONECTAR_DATABASE__OUTRA_DATABASE();
    return n;
}

std::string flagOf(const rt::Value& v, const char* dflt) {
    std::string s = v.isString() ? upperTrim(v.str()) : std::string();
    return s.empty() ? std::string(dflt) : s;
}

}  // namespace

void M_ABREAR(int W_TI_MES) {
    rt::Value seq = rt::lookupName("WSEQUE").value_or(rt::Value(0));
    const std::int64_t n = (seq.isNumber() ? seq.toInt() : 0) + 1;
    rt::setName("WSEQUE", n);
    const std::string text = std::string(kEspere) + std::string(W_TI_MES == 1 ? kAbrindo : kCriando) + " " +
                             rt::ALLTRIM(rt::STR(rt::Value(n)));
    const int imet = static_cast<int>(rt::nameNumber("WPAR_IMET"));
    if (imet == 1 || imet == 50) {
        G_MENS(text);
    } else {
        rt::screen().say(13, centredColumn(39, text.size()), text);
    }
}

void FIM(std::string_view WAA) {
    RT_ROUTINE("FIM");
    const std::string text = std::string(kNaoEncontrou) + std::string(WAA);
    if (runShowsNoScreen()) {
        logUnattended(text);
    } else {
        G_MENS(text);
        rt::screen().tone(900, 15);
        rt::inkey(0);
    }
    if (rt::routineExists("G_FIM")) rt::callRoutine("G_FIM");
    else erroVariavelConstruida("G_FIM");
}

bool ABRIR_FILE(const AbrirFile& req) {
    RT_ROUTINE("ABRIR_FILE");
    const std::string alias = upperTrim(req.alias);
    const bool outra = upperTrim(req.outraDatabase) == "S" && rotaParaOutraDatabase(alias);
    // Processes without an operator show nothing.
    const bool mensagens = upperTrim(req.showMens) != "N" && !runShowsNoScreen();
    // A caller that wants only the index list gets it; nothing is opened.
    std::vector<std::string> keys;
    rt::Array tagRows;
    for (const auto& [tag, key] : req.tags) {
        keys.push_back(key);
        tagRows.push_back(rt::arr({tag, key}));
    }
    if (rt::nameIsYes("V_RET_DADOS_INDICES_DA_TABELA")) {
        rt::setName("W_ARRAY_COM_OS_INDICES", rt::Value::array(std::move(tagRows)));
        return false;
    }
    const std::string indexar = upperTrim(req.indexar) == "S" ? "S" : "N";
    std::string gAbre = upperTrim(req.gAbre);
    std::string fechar = upperTrim(req.fechar);
    if (gAbre != "S" && mensagens) M_ABREAR(1);
    // Only the close flag "B" (open to create or index, then close again) keeps
    // the open flag; otherwise both count as "N" and the area stays open.
    if (fechar != "B") {
        fechar = "N";
        gAbre = "N";
    }
    const bool exclusive = upperTrim(req.naoShared) == "S";

    if (!modoSql()) {
        // DBF mode: the file from VDBF with its NTX files.
        NtxAbertura ntx;
        ntx.arq = rt::ALLTRIM(req.arq);
        ntx.alias = alias;
        for (const auto& [tag, key] : req.tags) {
            ntx.tags.push_back(rt::ALLTRIM(tag));
            ntx.keys.push_back(key);
        }
        ntx.exclusive = exclusive;
        ntx.rebuild = indexar == "S";
        ntx.messages = mensagens;
        const bool opened = CRIAR_INDICES_NTX(ntx);
        if (opened && gAbre == "N" && fechar == "B") closeAlias(alias);
        return opened;
    }

    // The table must exist (the other database is not asked).  It is asked
    // twice: a session left in an aborted transaction fails the first probe,
    // whose commit ends that transaction, and the second one then answers.
    const std::string table = rt::LOWER(rt::ALLTRIM(req.arq)) + "_dbf";
    if (!outra && !SR_EXISTTABLE(table) && !SR_EXISTTABLE(table)) {
        FIM(table);
        return false;
    }
    int connection = 0;
    if (outra) {
        connection = outraDatabaseConnection();
        if (connection <= 0) return false;
    }

    bool opened = false;
    if (keys.empty()) {
        opened = openSql(table, alias, exclusive, connection);
    } else {
        // With its bag, or creating the tags on a table without any index.
        const std::string bag = table + "_x";
        const bool bagPresent = outra || SR_EXISTINDEX(bag);
        if ((gAbre == "S" || indexar == "N") && bagPresent) {
            opened = openSql(table, alias, exclusive, connection);
            if (opened) {
                if (rt::WorkArea* w = rt::currentArea()) w->orderListAdd(bag);
            }
        } else {
            opened = openSql(table, alias, exclusive, connection);
            rt::Value existing = SR_LISTINDEX(table);
            if (opened && (!existing.isArray() || existing.size() == 0)) createTags(bag, keys, mensagens);
        }
    }
    // Opened only to be created or indexed.
    if (opened && gAbre == "N" && fechar == "B") closeAlias(alias);
    return opened;
}

rt::Value ABRIR_FILE(std::span<rt::Value> args) {
    auto at = [&](std::size_t i) { return i < args.size() ? args[i] : rt::Value{}; };
    AbrirFile req;
    req.gAbre = flagOf(at(0), "S");
    req.arq = at(1).isString() ? at(1).str() : std::string();
    req.alias = at(2).isString() ? at(2).str() : std::string();
    req.fechar = flagOf(at(5), "N");
    req.indexar = flagOf(at(6), "N");
    if (rt::Value tags = at(7); tags.isArray()) {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const rt::Value& row = tags.at(i);
            if (row.isArray() && row.size() >= 2 && row.at(1).isString())
                req.tags.emplace_back(row.at(0).isString() ? row.at(0).str() : std::string(), row.at(1).str());
        }
    }
    req.showMens = flagOf(at(8), "S");
    req.naoShared = flagOf(at(9), "N");
    req.outraDatabase = flagOf(at(10), "N");
    return ABRIR_FILE(req);
}

bool G_BD_ABRE(std::string_view W_ALIAS) {
    RT_ROUTINE("G_BD_ABRE");
    if (aliasOpen(W_ALIAS)) return false;
    ABRIR_ARQ(rt::Value(std::string(rt::ALLTRIM(W_ALIAS))), "S", "N", "N", {}, "N");
    return aliasOpen(W_ALIAS);
}

void A1_BD_CLOS_(std::string_view WALIAS, const rt::Value& W_FECHAR_SE_TRUE) {
    RT_ROUTINE("A1_BD_CLOS_");
    if (W_FECHAR_SE_TRUE.isNil() || (W_FECHAR_SE_TRUE.isLogical() && W_FECHAR_SE_TRUE.logical())) closeAlias(WALIAS);
}

bool G_NOVO_ABRE(std::string_view W_ALIAS) {
    RT_ROUTINE("G_NOVO_ABRE");
    if (!modoSql()) {
        if (aliasOpen(W_ALIAS)) return false;
        if (upperTrim(W_ALIAS) == "NV") return abrirNvDbf();
        return G_BD_ABRE(W_ALIAS);
    }
    if (!rt::workAreas().select(rt::ALLTRIM(W_ALIAS))) return false;
    if (upperTrim(W_ALIAS) == "NV") {
        // G_EM_USO answers true while the row is someone else's.  Giving up
        // raises its own error.
        (void)esperarAteConseguir([] { return !G_EM_USO(); }, kEsperandoNv, "NV");
    }
    return false;
}

bool G_NV_ABRE(std::string_view W_ALIAS) { return G_NOVO_ABRE(W_ALIAS); }

bool G_ABRE(std::string_view W_ALIAS) {
    RT_ROUTINE("G_ABRE");
    if (!modoSql() && upperTrim(W_ALIAS) == "NV" && !aliasOpen(W_ALIAS) && !abrirNvDbf()) return false;
    rt::workAreas().select(rt::ALLTRIM(W_ALIAS));
    return false;
}

void ABRE_ARQ_USUARIO_INICIO_K_FILES4() {
    RT_ROUTINE("ABRE_ARQ_USUARIO_INICIO_K_FILES4");
    for (const char* alias : {"US", "AE6", "GR", "UG"}) ABRIR_ARQ(rt::Value(alias), "N", "N");
}

void ABRIR_ARQUIVO_K_ATUAL_01(std::string_view, std::string_view W_ALIAS) {
    RT_ROUTINE("ABRIR_ARQUIVO_K_ATUAL_01");
    closeAlias(W_ALIAS);
    ABRIR_ARQ(rt::Value(std::string(rt::ALLTRIM(W_ALIAS))), "S", "N", "N", {}, "S");
    if (aliasOpen(W_ALIAS) && rt::workAreas().select(rt::ALLTRIM(W_ALIAS))) rt::dbGoTop();
}

}  // namespace rvz
