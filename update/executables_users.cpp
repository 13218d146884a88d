// User-bound start parameters of the suite's modules and the user look-up
// they are checked against.  A menu program starts a module with the
// operator's user code and the second code C003 of that user, so the module
// knows who it runs for; the module accepts only a user the table knows.
#include <string>

#include "dbaccess/open_table.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "sqldriver/catalog_functions.h"
#include "sqldriver/sqlconnection.h"
#include "update/executables.h"

namespace rvz {
namespace {

constexpr std::string_view kAliasUsuarios = "US";
constexpr std::string_view kTabelaUsuarios = "m001_dbf";
constexpr std::size_t kLarguraC003 = 6;

std::string campo(std::string_view nome) {
    if (rt::fieldPos(nome) <= 0) return {};
    const rt::Value v = rt::fieldGetByName(nome);
    return v.isString() ? v.str() : std::string();
}

std::string largura(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// The current user's C003, blank when the user (or the table) is missing.
std::string c003DoUsuarioAtual() {
    std::string c003;
    usuarioExiste(rt::nameText("VUSU"), &c003);
    return largura(c003, kLarguraC003);
}

}  // namespace

bool usuarioExiste(std::string_view codigo, std::string* c003) {
    const std::string chave = rt::trimBlanks(codigo);
    if (chave.empty()) return false;
    const int cnn = static_cast<int>(rt::nameNumber("NCNN"));
    if (cnn <= 0 || !SR_GETCNN(cnn) || !SR_EXISTTABLE(kTabelaUsuarios, std::nullopt, cnn)) return false;

    // The caller's work area stays selected; the table is closed again only
    // when this look-up opened it.
    const int anterior = rt::workAreas().current();
    const bool abriu = G_BD_ABRE(kAliasUsuarios);
    bool achou = false;
    if (rt::workAreas().byAlias(kAliasUsuarios) && rt::workAreas().select(kAliasUsuarios)) {
        rt::WorkArea* w = rt::currentArea();
        w->orderListFocus(rt::Value(1));  // tag "01": C001
        if (w->seek(rt::Value(chave), false, false) && !rt::isEof() && rt::trimBlanks(campo("C001")) == chave) {
            achou = true;
            if (c003) *c003 = campo("C003");
        }
    }
    A1_BD_CLOS_(kAliasUsuarios, rt::Value(abriu));
    rt::workAreas().select(anterior);
    return achou;
}

std::string parametroUsuarioLinux() { return "new_" + largura(rt::nameText("VUSU"), 3) + "13" + c003DoUsuarioAtual(); }

std::string parametroUsuarioWindows() { return "--" + largura(rt::nameText("VUSU"), 3) + "13" + c003DoUsuarioAtual(); }

}  // namespace rvz
