#include "startup/connect_dialog.h"

#include <vector>

#include "console/frames.h"
#include "console/messages.h"
#include "dbaccess/connections.h"
#include "runtime/error.h"
#include "runtime/getread.h"
#include "runtime/keyboard.h"
#include "runtime/names.h"
#include "runtime/screen.h"
#include "runtime/strfuncs.h"
#include "startup/entry.h"
#include "startup/menu.h"
#include "startup/menu_texts.h"

namespace rvz {

namespace {

namespace tx = menu_texts;

bool vazio(const std::string& s) { return rt::trimBlanks(s).empty(); }

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Field geometry: labels at column 5, fields one column after the label.
constexpr int kColuna = 5;
struct Linha {
    int row;
    std::string_view rotulo;
};
constexpr Linha kTipo{5, tx::kRotuloTipo};
constexpr Linha kHost{7, tx::kRotuloHost};
constexpr Linha kBase{8, tx::kRotuloBase};
constexpr Linha kUsuario{9, tx::kRotuloUsuario};
constexpr Linha kSenha{10, tx::kRotuloSenha};

int colunaDoCampo(const Linha& l) { return kColuna + static_cast<int>(l.rotulo.size()) + 1; }

// The narrowest each field may be.  The values come from the station file
// trimmed (or from an earlier connection), and a field as narrow as its
// value would push what is typed past its end into the next field: each
// keeps room for the longest value the station file holds (host 120,
// database, user and password 20), the database and the user as wide as
// their defaults (33), so that a value of 20 typed there does not fill the
// field and jump to the next.
constexpr std::size_t kLarguraHost = 120;
constexpr std::size_t kLarguraBase = 33;
constexpr std::size_t kLarguraUsuario = 33;
constexpr std::size_t kLarguraSenha = 20;
// The host shows in the columns left before the frame, and scrolls.
constexpr int kUltimaColunaDoHost = 77;

void alargar(std::string& valor, std::size_t largura) {
    if (valor.size() < largura) valor.resize(largura, ' ');
}

void alargarCampos(CamposDeConexao& c) {
    alargar(c.host, kLarguraHost);
    alargar(c.base, kLarguraBase);
    alargar(c.usuario, kLarguraUsuario);
    alargar(c.senha, kLarguraSenha);
}

CamposDeConexao camposIniciais() {
    CamposDeConexao c;
    c.tipo = "P";
    c.host = rt::nameText("WARQUI1");
    c.base = rt::nameText("WBASED1");
    c.usuario = rt::nameText("WUSUAR1");
    c.senha = blanks(kLarguraSenha);
    return c;
}

// Shows the form and edits it; false when the operator left with Esc.
bool lerFormulario(CamposDeConexao& c) {
    alargarCampos(c);
    rt::Screen& s = rt::screen();
    for (const Linha* l : {&kTipo, &kHost, &kBase, &kUsuario, &kSenha}) s.say(l->row, kColuna, l->rotulo);

    std::vector<rt::GetField> f(5);
    auto put = [&](std::size_t i, const Linha& l, const std::string& v, const std::string& pic) {
        f[i].row = l.row;
        f[i].col = colunaDoCampo(l);
        f[i].value = v;
        f[i].picture = pic;
    };
    put(0, kTipo, c.tipo.substr(0, 1).empty() ? " " : c.tipo.substr(0, 1), "!");
    put(1, kHost, c.host, "@S" + std::to_string(kUltimaColunaDoHost - colunaDoCampo(kHost) + 1));
    put(2, kBase, c.base, "");
    put(3, kUsuario, c.usuario, "");
    put(4, kSenha, c.senha, "");
    f[4].secret = true;
    auto back = [&] {
        c.tipo = f[0].value.str();
        c.host = f[1].value.str();
        c.base = f[2].value.str();
        c.usuario = f[3].value.str();
        c.senha = f[4].value.str();
    };
    f[0].valid = [&](rt::GetField&) {
        back();
        bool ok = CON_001(c);
        alargarCampos(c);  // the type's defaults are narrower
        f[1].value = c.host;
        f[2].value = c.base;
        f[3].value = c.usuario;
        f[4].value = c.senha;
        return ok;
    };
    for (std::size_t i = 1; i <= 3; ++i) f[i].valid = [](rt::GetField& g) { return !vazio(g.value.str()); };

    rt::ReadResult r = rt::readModal(f);
    if (r.escaped) return false;
    back();
    return true;
}

// Everything the form requires, checked again after the read (PgDn ends
// a read without passing through the fields still ahead).
bool formularioValido(CamposDeConexao& c) {
    return CON_001(c) && !vazio(c.host) && !vazio(c.base) && !vazio(c.usuario);
}

}  // namespace

bool CON_001(CamposDeConexao& c) {
    RT_ROUTINE("CON_001");
    const std::string tipo = rt::trimBlanks(c.tipo);
    if (tipo != "M" && tipo != "P") {
        G_ERRO(tx::kSomenteMP);
        return false;
    }
    const std::string base = "korvo        " + blanks(20);
    const std::string senha = "wubdex" + blanks(14);
    if (vazio(c.host)) c.host = tipo == "P" ? "460.1.3.7" + blanks(19) : "localhost    " + blanks(20);
    if (vazio(c.base)) c.base = base;
    if (vazio(c.usuario)) c.usuario = tipo == "P" ? "postgres     " + blanks(20) : "root         " + blanks(20);
    if (vazio(c.senha)) c.senha = senha;
    return true;
}

std::string stringDeConexaoDoDialogo(const CamposDeConexao& c) {
    const HostPort hp = splitHostPort(c.host);
    std::string s = stringDeConexao(hp.host, c.base, c.usuario, c.senha);
    if (!hp.port.empty()) s += ";PRT=" + hp.port;
    return s;
}

bool COMUNICAR() {
    RT_ROUTINE("COMUNICAR");
    rt::Screen& s = rt::screen();
    const rt::ScreenRegion tela = s.saveAll();
    s.setCursorVisible(true);
    telaDeTrabalho(tx::kTituloComunicar);

    const ConectorPrincipal& conector = conectorAtivo();
    CamposDeConexao c = camposIniciais();
    bool conectou = false;
    // Each pass shows the form from its first field, the type.
    while (lerFormulario(c)) {
        if (!formularioValido(c)) continue;
        const std::string tipo = rt::trimBlanks(c.tipo);
        s.clearRect(12, kColuna, 12, 78);
        s.say(12, kColuna, tipo == "P" ? tx::kBancoPostgres : tx::kBancoMysql);
        rt::setName("V_TIPO_BANCO_DADOS", " ");

        if (auto naoCabe = valorQueNaoCabe(splitHostPort(c.host).host, c.base, c.usuario)) {
            G_ERRO(*naoCabe);
            continue;
        }
        const int ncnn = conector.adicionar ? conector.adicionar(tipoDeConexao(tipo), stringDeConexaoDoDialogo(c),
                                                                 senhaAParte(c.senha))
                                            : -1;
        // Keys pressed while the server was being reached would close the
        // message below unread and move the cursor off the type in the form
        // shown again.
        rt::discardKeysTypedAhead();
        if (ncnn <= 0) {
            // No main connection until one succeeds: the options that need
            // one refuse.
            G_ERRO(tx::kErroConexao);
            rt::discardKeysTypedAhead();
            rt::setName("NCNN", 0);
            continue;
        }
        // The new connection is the main one from now on; an earlier one
        // stays open (other handles and open tables may still use it).
        if (conector.ativar) conector.ativar(ncnn);
        rt::setName("NCNN", ncnn);
        if (conector.esperaDeTrava) conector.esperaDeTrava(" NOWAIT ");
        rt::setName("V_TIPO_BANCO_DADOS", tipo);
        rt::setName("V_MYSQL_POSTRGRES", tipo);
        G_ERRO(std::string(tx::kConexaoOk) + std::to_string(ncnn));
        rt::setName("WARQUI1", c.host);
        rt::setName("V_IP_LOCALHOST", c.host);
        rt::setName("WBASED1", c.base);
        rt::setName("V_DATABASE", c.base);
        rt::setName("WUSUAR1", c.usuario);
        rt::setName("V_USUARIO", c.usuario);
        rt::setName("V_SENHA", c.senha);
        conectou = true;
        break;
    }

    s.setCursorVisible(false);
    s.restore(tela);
    return conectou;
}

}  // namespace rvz
