// The active-socket table AV5 (m845): the row through which the other
// processes of the installation find this process's listener.
#include <algorithm>

#include "background/socket_channel.h"
#include "background/socket_support.h"
#include "runtime/clock.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"

namespace rvz {

namespace {

using rt::Value;

constexpr std::string_view kAlias = "AV5";
// Station code and executable go in blank-padded to 20, as the suite's
// other writers of the table leave them.
constexpr std::size_t kLarguraPadded = 20;

// The kind of process behind the listener.
std::string tipoSocket() {
    const std::string origem = rt::nameText("VBKGR_SKTESP_ORIGEM");
    if (origem == "X" || origem == "5" || origem == "C") return origem;
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO")) return "X";
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005")) return "5";
    if (rt::nameIsYes("V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG") ||
        rt::nameIsYes("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV") ||
        rt::nameIsYes("V_EXECUTANDO_ROTINAS_EXTERNAS_PELO_KORVO001"))
        return "C";
    return "E";
}

// The width of a field of the current area (0 when unknown).
std::size_t largura(std::string_view field) {
    const Value st = rt::dbStruct();
    if (!st.isArray()) return 0;
    for (std::size_t i = 0; i < st.size(); ++i) {
        const Value& f = st.at(i);
        if (f.isArray() && f.size() >= 3 && f.at(0).isString() && rt::UPPER(f.at(0).str()) == rt::UPPER(field))
            return f.at(2).isNumber() ? static_cast<std::size_t>(f.at(2).num()) : 0;
    }
    return 0;
}

// Text cut to the field's width, so a long PC name never fails the write.
void porTexto(std::string_view field, std::string text) {
    if (const std::size_t w = largura(field); w > 0 && text.size() > w) text.resize(w);
    rt::fieldPutByName(field, Value(text));
}

std::string texto(std::string_view field) {
    const Value v = rt::fieldGetByName(field);
    return v.isString() ? rt::ALLTRIM(v.str()) : std::string();
}

std::string padded(std::string text) {
    if (text.size() < kLarguraPadded) text.resize(kLarguraPadded, ' ');
    return text;
}

// Moves to this listener's earlier row (same PC, system and port); false
// (at the end) when it has none.
bool acharLinhaPropria(const std::string& pc, const std::string& sistema, const std::string& porta) {
    for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
        if (texto("NOMEPC") == rt::ALLTRIM(pc) && texto("WINDOLINUX") == sistema && texto("PORTASOCKE") == porta)
            return true;
    }
    return false;
}

}  // namespace

bool socketRegistrarAtivo(std::string_view address, int port, int task, int idle) {
    bool abriu = false;
    if (!socketsup::abrirAlias(kAlias, abriu)) return false;
    bool ok = false;
    {
        rt::AreaSelect sel(kAlias);
        if (sel.ok()) {
            const std::string pc = rt::nameText("V_KORVO_INI_NOME_DO_PC");
            const std::string sistema = socketsup::emWindows() ? "W" : "L";
            const std::string porta = socketsup::digitos(port, 6);
            // Only this listener's own row is taken over: the first row of
            // the table belongs to whichever process wrote it.
            if (acharLinhaPropria(pc, sistema, porta)) {
                ok = socketsup::travarRegistro();
            } else {
                ok = rt::dbAppend();
            }
            if (ok) {
                porTexto("SITUACAO", "A");
                // Whether the maker's site is reachable from here is not
                // tested by this program.
                porTexto("ACESSASITE", "N");
                porTexto("TIPOSOCKE", tipoSocket());
                porTexto("IPSOCKET", std::string(address));
                porTexto("PORTASOCKE", porta);
                rt::fieldPutByName("TASKSOCKE", Value(static_cast<long long>(task)));
                rt::fieldPutByName("IDLESOCKE", Value(static_cast<long long>(idle)));
                rt::fieldPutByName("PIDSOCKE", Value(static_cast<long long>(rt::nameNumber("V_PID_ATUAL"))));
                porTexto("NOMEPC", pc);
                porTexto("CODIGESTAC", padded(rt::nameText("V_KORVO_INI_CODIGO_ESTACAO")));
                porTexto("WINDOLINUX", sistema);
                porTexto("EXECUTAVEL", padded(rt::nameText("V_ARQUIVO_EXECUTAVEL")));
                rt::fieldPutByName("DATAINICI", Value(rt::today()));
                porTexto("HORAINICI", rt::timeText());
                rt::dbCommit();
                socketsup::destravarRegistro();
            }
        }
    }
    socketsup::fecharAlias(kAlias, abriu);
    return ok;
}

}  // namespace rvz
