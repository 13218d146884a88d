// The data-platform flag in the "KOR" row of the users table.
#include "dbadmin/structure_flags.h"

#include <filesystem>
#include <span>
#include <vector>

#include "console/messages.h"
#include "dbaccess/connections.h"
#include "dbaccess/open_table.h"
#include "form/form.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/workarea.h"
#include "services/alerta.h"
#include "services/record_lock.h"

namespace rvz {

namespace {

// Two globals: kAtual keeps the raw first character of C430, and kFlag keeps it only when it is
// "W" or "L". CONF_SE_E_WINDOWS_OU_LINUX sets both to the same letter.
constexpr std::string_view kAtual = "V_VERSAO_DOS_DADOS_ATUAL";
constexpr std::string_view kFlag = "V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO";
constexpr std::string_view kUsuarioInterno = "KOR";
constexpr std::string_view kProgramaLinux = "kcolinux";
constexpr std::string_view kConfirma = "Confirma";
constexpr std::string_view kModulo = "M1111";
// Texts of the flag form and its refusals.
constexpr std::string_view kTitulo = "Versao dos Dados";
constexpr std::string_view kRotulo = "Dados para (W-Windows  L-Linux).:";
constexpr std::string_view kSomenteNoServidor =
    "A versao dos dados (Windows ou Linux) precisa ser informada no Servidor";
constexpr std::string_view kSomenteWouL = "Somente pode ser W-Windows ou L-Linux !";
constexpr std::string_view kFaltaKcolinux = "Nao achou o programa kcolinux nesta pasta, os dados nao podem ser Linux";
constexpr std::string_view kConfirmaWindows = "Existe o programa kcolinux nesta pasta. Confirma dados para Windows";

// Reads a field of the current row by name. Any non-string value, such as a numeric field, gives
// an empty string.
std::string textoDoCampo(std::string_view campo) {
    const rt::Value v = rt::fieldGetByName(campo);
    return v.isString() ? v.str() : std::string();
}

// The check is case-sensitive: "Lxyz" gives "L" and "W" gives "W", but "w", "X" or an empty field
// give " ", the value meaning no flag yet.
std::string letraDoFlag(std::string_view c430) {
    const std::string first = std::string(c430.substr(0, c430.empty() ? 0 : 1));
    return first == "W" || first == "L" ? first : " ";
}

// Runs `body` with the "KOR" row of US current (US opened on the main
// connection when needed, closed again when this call opened it).  False
// when the row is not there.
template <class Body>
bool naLinhaKor(Body&& body) {
    // The caller's work area is saved here and selected again before returning. Body runs while US
    // is still selected and before US is closed.
    const int antes = rt::workAreas().current();
    const bool abriu = G_ZAZARAV_ABRE("US");
    bool achou = false;
    if (rt::workAreas().select("US")) {
        // Order 1 is tried first. A positive indexOrd means it is active, so the row is found with
        // an exact, non-soft seek on "KOR".
        rt::ordSetFocus(rt::Value(1));
        if (rt::indexOrd() > 0) {
            achou = rt::dbSeek(rt::Value(std::string(kUsuarioInterno)), false);
        } else {
            // Opened without its orders: walk the few users.
            for (rt::dbGoTop(); !rt::isEof(); rt::dbSkip()) {
                // The value is trimmed and upper-cased, so " kor " in C001 also matches.
                achou = rt::UPPER(rt::ALLTRIM(textoDoCampo("C001"))) == kUsuarioInterno;
                if (achou) break;
            }
        }
        if (achou) body();
    }
    // Closes US only when G_ZAZARAV_ABRE reported opening it in this call, so a US the caller had
    // open stays open.
    if (abriu) A1_BD_CLOS_("US");
    rt::workAreas().select(antes);
    return achou;
}

}  // namespace

void QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO() {
    RT_ROUTINE("QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO");
    // Both globals are declared before the executable-name test, so they exist with their defaults
    // even when that test returns early.
    rt::declareGlobal(kAtual, std::string());
    rt::declareGlobal(kFlag, std::string(" "));
    if (rt::UPPER(rt::nameText("V_ARQUIVO_EXECUTAVEL")).starts_with("ROVIVEZA")) return;
    naLinhaKor([] {
        const std::string c430 = textoDoCampo("C430");
        // Unlike the flag, the current version keeps any first character: C430 "X..." gives kAtual
        // "X" while kFlag becomes " ".
        rt::setName(kAtual, c430.substr(0, c430.empty() ? 0 : 1));
        rt::setName(kFlag, letraDoFlag(c430));
    });
}

std::string LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX() {
    RT_ROUTINE("LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX");
    std::string flag = " ";
    // Stays " " when the "KOR" row is missing or US cannot be selected.
    naLinhaKor([&] { flag = letraDoFlag(textoDoCampo("C430")); });
    return flag;
}

bool CONF_SE_E_WINDOWS_OU_LINUX(std::optional<std::string> letter) {
    RT_ROUTINE("CONF_SE_E_WINDOWS_OU_LINUX");
    std::string l;
    if (letter) {
        l = *letter;
    } else if (auto campos = rt::lookupName("WSAYINC"); campos && campos->isArray()) {
        const rt::Value& v = campos->at(0).at(1);
        l = v.isString() ? v.str() : std::string();
    }
    // The letter is normalised before the checks, so " l" and "L" are both accepted as Linux.
    l = rt::UPPER(rt::ALLTRIM(l));
    // The program is looked up in the process's current working directory.
    const bool temKcolinux = std::filesystem::exists(std::filesystem::current_path() / kProgramaLinux);
    if (l == "L") {
        if (!temKcolinux) {
            ALERTA(kFaltaKcolinux);
            return false;
        }
    } else if (l == "W") {
        // If this confirmation is refused, the routine returns before the final one is asked.
        if (temKcolinux && !G_CONF(kConfirmaWindows)) return false;
    } else {
        ALERTA(kSomenteWouL);
        return false;
    }
    // Reached only for "L" with the program present, or for an accepted "W".
    if (!G_CONF(kConfirma)) return false;
    bool gravou = false;
    naLinhaKor([&] {
        // Loops until G_EM_USO returns false. The write, the commit and G_DESTRAVA then follow in
        // that order while the "KOR" row is current.
        while (G_EM_USO()) {}
        // "L" is stored as "L" followed by 20 blanks; how much of that the field keeps depends on
        // C430's width.
        gravou = rt::fieldPutByName("C430", l + std::string(20, ' '));
        rt::dbCommit();
        G_DESTRAVA();
    });
    // The globals change only after a successful write. A missing "KOR" row leaves gravou false
    // and the globals untouched.
    if (gravou) {
        rt::setName(kFlag, l);
        rt::setName(kAtual, l);
    }
    return gravou;
}

void VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO() {
    RT_ROUTINE("VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO");
    const std::string flag = rt::nameText(kFlag);
    // Nothing is asked once the flag holds a valid letter, so the form appears only while the flag
    // is " " or any other value.
    if (flag == "W" || flag == "L") return;
    // Only "S", in any case and with any padding, counts as the server.
    if (rt::UPPER(rt::ALLTRIM(rt::nameText("V_KORVO_INI_SERVIDOR_OU_ESTACAO"))) != "S") {
        ALERTA(kSomenteNoServidor);
        return;
    }
    // One editable field: label, value, picture; label and entry places.
    rt::Array campo(30);
    campo[0] = std::string(kRotulo);
    campo[1] = std::string(" ");
    campo[2] = std::string("!");
    campo[17] = 10;
    campo[18] = 10;
    campo[19] = 10;
    // The entry starts one column after the label: 10 + 33 label characters + 1 = 44.
    campo[20] = 10 + static_cast<int>(kRotulo.size()) + 1;
    campo[23] = std::string("S");
    LerCampos form;
    form.WPAR1 = "D";
    form.WPAR2 = std::string(kTitulo);
    form.WSAYINC1 = rt::Value::array({rt::Value::array(std::move(campo))});
    form.WMODULO = std::string(kModulo);
    // The form reaches the action by its registered name. When it is called without a string
    // argument, the letter is read from WSAYINC.
    form.WFUNCAO_P_EXECUTAR = "CONF_SE_E_WINDOWS_OU_LINUX";
    LER_CAMPOS(form);
}

void registerStructureFlagRoutines() {
    rt::registerRoutine("QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO", [](std::span<rt::Value>) {
        QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO();
        return rt::Value{};
    });
    rt::registerRoutine("VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO", [](std::span<rt::Value>) {
        VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO();
        return rt::Value{};
    });
    rt::registerRoutine("LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX",
                        [](std::span<rt::Value>) { return rt::Value(LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX()); });
    rt::registerRoutine("CONF_SE_E_WINDOWS_OU_LINUX", [](std::span<rt::Value> a) {
        std::optional<std::string> l;
        // A missing or non-string first argument leaves the letter unset, which makes the routine
        // read the form's field.
        if (!a.empty() && a[0].isString()) l = a[0].str();
        return rt::Value(CONF_SE_E_WINDOWS_OU_LINUX(l));
    });
}

}  // namespace rvz
