// The start check: may the running program go on with the parameter it was
// started with?  Sibling programs start each other with fixed tokens,
// user-bound parameters or routine requests; anything else means the
// program was started by hand or by the wrong launcher.
#include <cctype>
#include <string>

#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "update/executables.h"

namespace rvz {
namespace {

constexpr std::string_view kMsgErroAo = "Erro ao Executar ";
constexpr std::string_view kMsgSemParametroArquivo = ", Este Arquivo Nao Pode Ter Parametro Externo";
constexpr std::string_view kMsgErroAoArquivo = "Erro ao Executar o Arquivo ";
constexpr std::string_view kMsgSemParametroExecutavel = ", Este Executavel Nao Pde Ter Parametro Externo";
constexpr std::string_view kMsgParametroNaoInformado = ", Parametro Nao Informado, Execute pelo ";
constexpr std::string_view kMsgExecutePelo = ", Execute pelo ";
constexpr std::string_view kMsgErroParametroExterno = "Erro No Parametro Externo do Executavel ";

// Positions from 1, as the parameter formats are written.
std::string pos(std::string_view s, std::size_t from, std::size_t len) {
    return from - 1 < s.size() ? std::string(s.substr(from - 1, len)) : std::string();
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Rules "001" and "002": a user-bound parameter whose user exists.  `raw` is
// the parameter as given: user codes are looked up as written.
bool regraUsuario(std::string_view regra, std::string_view P, std::string_view raw) {
    std::string usuario, segunda;
    if (regra == "001") {
        if (!P.starts_with("NEW_") || pos(P, 8, 2) != "13") return false;
        usuario = pos(raw, 5, 3);
        segunda = pos(raw, 10, 6);
    } else {
        if (!P.starts_with("--") || pos(P, 6, 2) != "13") return false;
        usuario = pos(raw, 3, 3);
        segunda = pos(raw, 8, 6);
    }
    if (rt::trimBlanks(usuario).empty() || rt::trimBlanks(segunda).empty()) return false;
    return usuarioExiste(usuario);
}

// Rule "003": the fixed token in front.  When the standard-routine runner
// started the program, it appended its own start date and time and "_S";
// the stamp is kept for the program's start-up checks.
bool regra003(std::string_view P, std::string_view E) {
    if (P == "BKP") return true;
    if (E.empty() || !P.starts_with(E)) return false;
    if (P.size() >= E.size() + 2 && P.ends_with("_S")) {
        const std::string data = pos(P, E.size() + 1, 8);
        const std::string hora = pos(P, E.size() + 9, 6);
        if (allDigits(data) && allDigits(hora) && hora.size() == 6) {
            rt::setName("V_EXECUTOU_O_KORVO005_S_N_NO_KCON_KWIN_KCOL", "S");
            rt::setName("V_EXECUTOU_O_KORVO005_DATA_NO_KCON_KWIN_KCOL", rt::STOD(data));
            rt::setName("V_EXECUTOU_O_KORVO005_HORA_NO_KCON_KWIN_KCOL",
                        hora.substr(0, 2) + ":" + hora.substr(2, 2) + ":" + hora.substr(4, 2));
        }
    }
    return true;
}

// The routine letters, in the order written: the first that accepts the
// parameter decides the routine kind.
bool letrasDeRotina(std::string_view letras, std::string_view P, std::string& tipo) {
    std::string opcao, rotina;
    if (P.size() >= 12) {
        opcao = pos(P, 1, 7);
        rotina = pos(P, 9, 4);
    }
    const bool conta = opcao == "SUPERVI" || opcao == "ROTINAS" || opcao == "EXECUTA";
    const long numero = conta && allDigits(rotina) ? std::stol(rotina) : 0;
    for (char letra : letras) {
        switch (letra) {
            case '5':
                if (P == "K5" || (conta && rotina == "0004")) {
                    tipo = "5";
                    rt::setName("V_EXECUTANDO_ROTINA_PADRAO_DO_KORVO005", "S");
                    return true;
                }
                break;
            case 'S':
                if (P == "SUPEXT" || P == "K4" || (conta && rotina == "0009")) {
                    tipo = "S";
                    rt::setName("V_EXECUTANDO_ROTINA_SUPERVISOR_EXTERNO", "S");
                    return true;
                }
                break;
            case 'E':
                if (conta && rotina == "0010") {
                    tipo = "E";
                    return true;
                }
                break;
            case 'C':
                if (numero > 0) {
                    tipo = "C";
                    rt::setName("V_EXECUTANDO_ROTINA_EXTERNA_DO_ZAZARAV", "S");
                    return true;
                }
                break;
            case 'G':
                if (numero > 0) {
                    tipo = "G";
                    rt::setName("V_EXECUTANDO_ROTINA_EXTERNA_DO_K_CONFIG", "S");
                    return true;
                }
                break;
            default:  // "K" selects nothing
                break;
        }
    }
    return false;
}

std::string textAt(const rt::Value& linha, std::size_t c) {
    const rt::Value& v = linha.at(c - 1);
    return v.isString() ? v.str() : std::string();
}

}  // namespace

StartCheck executavelPodeExecutar(std::string_view nome, std::string_view parametro) {
    RT_ROUTINE("EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS");
    StartCheck r;
    const std::string exibido = rt::trimBlanks(nome);
    const std::string N = rt::UPPER(exibido);
    const std::string N8 = N.substr(0, 8);
    const std::string raw = rt::trimBlanks(parametro);
    const std::string P = rt::UPPER(raw);
    const std::string iniciador = EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE(exibido);

    // Programs nobody needs to start in a particular way.
    if (N == "DATAHORA" || N8 == "KORVOATU" || N8 == "BOSCADEL" || N8 == "ROVIVEZA") {
        r.ok = true;
        return r;
    }
    // The launchers take no parameter.
    if (N8 == "RARUZIZU" || N8 == "KCOLINUX" || N8 == "VARIVODA") {
        r.ok = P.empty();
        if (!r.ok)
            r.mensagem = std::string(kMsgErroAo) + rt::doubleQuoted(exibido) + std::string(kMsgSemParametroArquivo);
        return r;
    }
    // The table's row decides whether a parameter is wanted.
    const rt::Value linha = executavelLinhaPorNome(N);
    const std::string externo = linha.isArray() ? textAt(linha, exe_col::kParamExterno) : std::string();
    if (externo == "N") {
        r.ok = true;
        return r;
    }
    if (externo == "V") {
        r.ok = P.empty();
        if (!r.ok)
            r.mensagem =
                std::string(kMsgErroAoArquivo) + rt::doubleQuoted(exibido) + std::string(kMsgSemParametroExecutavel);
        return r;
    }
    if (externo != "S") {
        r.mensagem = std::string(kMsgErroParametroExterno) + exibido;
        return r;
    }
    if (P.empty()) {
        r.mensagem = std::string(kMsgErroAo) + rt::doubleQuoted(exibido) + std::string(kMsgParametroNaoInformado) +
                     rt::doubleQuoted(iniciador);
        return r;
    }
    const bool banco = rt::nameText("V_DBF_OU_BD") != "D";
    const std::string E = rt::UPPER(rt::trimBlanks(textAt(linha, banco ? exe_col::kParamBanco : exe_col::kParamDbf)));
    const std::string regra = textAt(linha, exe_col::kRegra);
    const std::string letras = textAt(linha, exe_col::kLetras);

    // The expected parameter, or one that begins with it.  An empty
    // expectation would accept anything, so it never matches here.
    if (!E.empty() && P.starts_with(E)) {
        if (regra == "003") regra003(P, E);  // keeps the runner's start stamp
        r.ok = true;
        return r;
    }
    // The row's rule, then its routine letters.
    if (regra == "001" || regra == "002") r.ok = regraUsuario(regra, P, raw);
    else if (regra == "003") r.ok = regra003(P, E);
    if (!r.ok && !letras.empty()) r.ok = letrasDeRotina(letras, P, r.tipo);
    // The console programs get one more try with rule "003".
    if (!r.ok && (N8 == "KORVO002" || N8 == "KORVO003")) r.ok = regra003(P, E);
    if (!r.ok)
        r.mensagem = std::string(kMsgErroAo) + rt::doubleQuoted(exibido) + std::string(kMsgExecutePelo) +
                     rt::doubleQuoted(iniciador);
    return r;
}

}  // namespace rvz
