/*
 * Before a new row of certain tables is written, this file locks a control row so two stations
 * cannot add the same code at once. CL and FO instead take their next free code from a counter row
 * in AE1. Each lock taken is recorded in one shared list, and DESTRAVA_ARQUIVO_P_GRAVAR_TABELA
 * later commits, unlocks and closes every area in it. TRAVA_ARQUIVO_P_GRAVAR_TABELA first empties
 * that list, so only the locks of the latest call are ever held.
 */
#include "form/form_insert_lock.h"

#include <array>
#include <cstdlib>
#include <string>

#include "console/messages.h"
#include "dbaccess/open_table.h"
#include "form/form_lookup.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/record_lock.h"

namespace rvz {

namespace {
// Pads to at least six characters with leading zeros, so 42 becomes "000042"; a number that is
// already longer is kept whole.
std::string seisDigitos(std::int64_t n) {
    std::string t = std::to_string(n);
    if (t.size() < 6) t.insert(0, 6 - t.size(), '0');
    return t;
}
// The 0.1 passed to rt::inkey is the pause between two lock attempts on the control row.
void pausa() { rt::inkey(0.1); }

// The control rows locked by the last insert lock, released once the
// form's write is over.
struct Travado {
    std::string alias;
    std::int64_t registro = 0;
    bool abriu = false;
};
// The list is a function-local static shared by every call. Entries are added in locking order,
// and only DESTRAVA_ARQUIVO_P_GRAVAR_TABELA empties it.
std::vector<Travado>& travados() {
    static std::vector<Travado> t;
    return t;
}

void registrarControle(std::string_view alias) {
    // The alias key is padded to three characters, so "CN" is stored as "CN "; this matches the
    // padded key travarControle searches with.
    rt::fieldPutByName("C830", rt::Value(alias.size() < 3 ? std::string(alias) + std::string(3 - alias.size(), ' ')
                                                          : std::string(alias)));
    rt::fieldPutByName("C001", rt::Value(rt::nameText("VUSU")));
    rt::fieldPutByName("C262", rt::Value(rt::today()));
    rt::fieldPutByName("C263", rt::Value(rt::timeText().substr(0, 5)));
}

// Finds or appends the AF5 row of `alias` and locks it.  `tentar` is asked
// when the row stays busy; false gives up.
bool travarControle(const std::string& alias, bool sessentaTentativas, std::int64_t& registro) {
    const bool abriu = G_BD_ABRE("AF5");
    rt::AreaSelect sel(std::string_view("AF5"));
    if (!sel.ok() || !rt::currentArea()) {
        A1_BD_CLOS_("AF5", rt::Value(abriu));
        return false;
    }
    // The same three-character padding as registrarControle, so the order-1 seek on C830 can find
    // the row written earlier.
    std::string chave = alias;
    if (chave.size() < 3) chave.resize(3, ' ');
    if (procurarCodigo(1, "C830", rt::Value(chave))) {
        for (;;) {
            bool travou = false;
            // IT makes 60 attempts, with a pause between each pair, before asking the operator;
            // the other aliases ask after a single failed attempt. Answering yes starts another
            // round.
            const int tentativas = sessentaTentativas ? 60 : 1;
            for (int i = 0; i < tentativas && !travou; ++i) {
                travou = rt::dbRLock(rt::recNo());
                if (!travou && i + 1 < tentativas) pausa();
            }
            if (travou) break;
            const std::string pergunta =
                sessentaTentativas
                    ? "O Arquivo de Controle para Inclusao de \"" + alias +
                          "\" Esta Travado por um usuario ha mais de 60 segundos, Deseja Tentar Novamente"
                    : std::string("Deseja Tentar Novamente");
            if (!G_CONF(pergunta)) {
                A1_BD_CLOS_("AF5", rt::Value(abriu));
                return false;
            }
        }
    } else {
        // No control row exists yet for this alias, so one is appended; registrarControle then
        // fills in its key and stamp.
        if (!rt::dbAppend(false)) {
            A1_BD_CLOS_("AF5", rt::Value(abriu));
            return false;
        }
    }
    registrarControle(alias);
    rt::dbCommit();
    registro = rt::recNo();
    // The row is recorded only after the commit, so a failure before this point leaves nothing in
    // the list to release.
    travados().push_back({"AF5", registro, abriu});
    return true;
}

// CL / FO: the next free code from the counter row of AE1.
bool codigoLivre(const std::string& alias, rt::Value& codigo) {
    // CL counts in c036; every other alias, which here can only be FO, counts in c042.
    const std::string contador = alias == "CL" ? "c036" : "c042";
    std::int64_t pedido =
        codigo.isNumber() ? codigo.toInt() : std::atoll(rt::trimBlanks(codigo.isString() ? codigo.str() : "").c_str());
    const bool abriu = G_BD_ABRE("AE1");
    {
        rt::AreaSelect sel(std::string_view("AE1"));
        if (!sel.ok() || !rt::currentArea()) {
            A1_BD_CLOS_("AE1", rt::Value(abriu));
            return false;
        }
        rt::dbGoTop();
        // An empty AE1 gets its single counter row appended here.
        if (rt::isEof() && !rt::dbAppend(false)) {
            A1_BD_CLOS_("AE1", rt::Value(abriu));
            return false;
        }
        const std::int64_t linha = rt::recNo();
        // An unattended run gives up in the end (and says so): the counter
        // row is then not locked and must not be written.
        if (!esperarAteConseguir([&] { return rt::dbRLock(linha); }, "Aguardando o contador de codigos", "AE1")) {
            A1_BD_CLOS_("AE1", rt::Value(abriu));
            return false;
        }
        // The requested code is written into the counter before the scan, and the row is then
        // recorded as locked. An early false return below still leaves it in the list for the
        // caller to release.
        rt::fieldPutByName(contador, rt::Value(seisDigitos(pedido)));
        travados().push_back({"AE1", linha, abriu});
    }
    std::int64_t livre = pedido;
    {
        rt::AreaSelect sel(alias);
        if (sel.ok() && rt::currentArea()) {
            PosicaoGuardada guarda;
            // Every code taken: give up rather than go round for ever.
            for (std::int64_t voltas = 0; voltas < 999999; ++voltas) {
                if (!procurarCodigo(1, "", rt::Value(seisDigitos(livre)))) break;
                // Codes wrap around after 999999, so if 999999 is taken the next one tried is 1.
                livre = livre >= 999999 ? 1 : livre + 1;
                if (voltas + 1 == 999999) return false;
            }
        }
    }
    // The counter ends up holding the code handed out, not the code after it.
    if (livre != pedido) {
        rt::AreaSelect sel(std::string_view("AE1"));
        rt::fieldPutByName(contador, rt::Value(seisDigitos(livre)));
    }
    {
        rt::AreaSelect sel(std::string_view("AE1"));
        rt::dbCommit();
    }
    // The code keeps its kind: a number stays a number, and text comes back as six digits.
    codigo = codigo.isNumber() ? rt::Value::integer(livre) : rt::Value(seisDigitos(livre));
    return true;
}
}  // namespace

bool ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view WALIAS) {
    static const std::array<std::string_view, 8> lista = {"H7", "AB4", "CN", "FO", "CL", "UN", "R8", "IT"};
    // Blanks and case do not matter, so " cl " matches "CL".
    const std::string a = rt::UPPER(rt::trimBlanks(WALIAS));
    for (auto l : lista)
        if (a == l) return true;
    return false;
}

bool TRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view WALIAS, rt::Value& WCODIGO_INC, std::int64_t& W_RECNO) {
    RT_ROUTINE("TRAVA_ARQUIVO_P_GRAVAR_TABELA");
    const std::string alias = rt::UPPER(rt::trimBlanks(WALIAS));
    // Locks left over from an earlier call are released first.
    DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();
    // Tables outside the list need no lock: the answer is true, and W_RECNO is not touched.
    if (!ALIAS_QUE_TRAVA_ARQUIVO_P_GRAVAR_TABELA(alias)) return true;
    // IT only takes the control row; no check is made for whether the code already exists.
    if (alias == "IT") return travarControle(alias, true, W_RECNO);
    if (alias == "CL" || alias == "FO") {
        if (codigoLivre(alias, WCODIGO_INC)) return true;
        DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();
        return false;
    }
    // For the remaining aliases, the existing code is looked up only while the control row is
    // held. This way no other station can add the same code between this check and the write.
    if (!travarControle(alias, false, W_RECNO)) return false;
    bool existe = false;
    {
        rt::AreaSelect sel(alias);
        if (sel.ok() && rt::currentArea()) {
            PosicaoGuardada guarda;
            existe = procurarCodigo(1, "", WCODIGO_INC);
        }
    }
    if (existe) {
        DESTRAVA_ARQUIVO_P_GRAVAR_TABELA();
        const std::string c =
            WCODIGO_INC.isString() ? rt::trimBlanks(WCODIGO_INC.str()) : std::to_string(WCODIGO_INC.toInt());
        G_ERRO("Ja Existe este Codigo \"" + c + "\" Cadastrado na Tabela \"" + alias + "\"");
        return false;
    }
    return true;
}

void DESTRAVA_ARQUIVO_P_GRAVAR_TABELA(std::string_view, const rt::Value&) {
    auto& t = travados();
    // Locks are released in reverse order of locking.
    for (auto it = t.rbegin(); it != t.rend(); ++it) {
        {
            rt::AreaSelect sel(it->alias);
            if (sel.ok() && rt::currentArea()) {
                rt::dbCommit();
                rt::dbUnlock();
            }
        }
        A1_BD_CLOS_(it->alias, rt::Value(it->abriu));
    }
    // DESTRAVA_ARQUIVO_P_GRAVAR_TABELA ignores both parameters; it releases whatever the list
    // holds.
    t.clear();
}

}  // namespace rvz
