// Start actions of the standard-routine runner.
#include "update/start_actions.h"

#include <filesystem>
#include <set>
#include <vector>

#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "runtime/value.h"

namespace rvz {
namespace {

// Called once for each request when it is registered; it gets the request code plus the two fixed
// arguments below.
constexpr std::string_view kPedirAjuda = "BACKGROUND__AJUDA__PEDIR";
constexpr std::string_view kOrigemLinux = "L";
constexpr std::string_view kDestinoWindows = "W";

// One program and its replacement twin, with the codes of what was found.
struct Presenca {
    std::string_view programa;
    std::string_view gemeo;
    char codigoGemeo;
    char codigoAusente;
    bool soNoLinux;           // looked at on Linux only
    bool ausenteSoNoWindows;  // the absent code is written on Windows only
};

// For each entry, CALCULAR appends codigoGemeo when the twin file exists, otherwise codigoAusente
// when the program itself is missing. For example, on Linux with korvo005__novo present it appends
// '5', and with neither korvo005 nor its twin it appends '6'.
constexpr Presenca kPresencas[] = {
    {"kcolinux", "kcolinux__novo", '1', '2', true, false},
    {"korvo002", "korvo002__novo", '3', '4', true, false},
    {"korvo005", "korvo005__novo", '5', '6', true, false},
    {"VarivOda.EXE", "VarivOda__novo.EXE", '7', '8', false, false},
    {"raruzizu.exe", "raruzizu__novo.exe", '9', '0', false, true},
    {"korvo001.exe", "korvo001__novo.exe", 'A', 'B', false, false},
    {"korvo003.exe", "korvo003__novo.exe", 'C', 'D', false, true},
    {"korvo005.exe", "korvo005__novo.exe", 'E', 'F', false, false},
};

// The running program's code, when its twin was found.
struct Executando {
    std::string_view nome;  // compared with the upper-cased running name
    bool nomeInteiro;       // whole name, else the first 8 characters
    char codigo;
    char codigoDoGemeo;  // the presence code of that program's twin
};

// Only the first entry whose name matches counts, and its code is appended only when its
// codigoDoGemeo is already in the string. For example, running KORVO005.EXE with
// korvo005__novo.exe present appends 'E' and then 'N'.
constexpr Executando kExecutando[] = {
    {"KCOLINUX", false, 'G', '1'}, {"KORVO002", false, 'H', '3'},    {"KORVO005", true, 'I', '5'},
    {"RARUZIZU", false, 'J', '9'}, {"VARIVODA", false, 'K', '7'},    {"KORVO001", false, 'L', 'A'},
    {"KORVO003", false, 'M', 'C'}, {"KORVO005.EXE", true, 'N', 'E'},
};

// Help requests: first the twins, then the missing programs.
struct Pedido {
    char codigo;
    std::string_view programa;  // the program the code is about
    std::string_view pedido;    // "" = no request
    std::string_view condicao;  // file whose presence (twin) or absence (missing) is needed; "" = none
};

// Each program is handled at most once: its first present code marks it treated, and this table is
// read before the absent one. A blank pedido marks the program without a request, and a non-blank
// condicao file must exist.
constexpr Pedido kPedidosGemeos[] = {
    {'1', "kcolinux", "", ""},
    {'9', "raruzizu.exe", "0013", ""},
    {'7', "VarivOda.EXE", "0012", ""},
    {'5', "korvo005", "", ""},
    {'E', "korvo005.exe", "0011", ""},
    {'A', "korvo001.exe", "0014", ""},
    {'3', "korvo002", "0016", "korvo002__novo"},
    {'C', "korvo003.exe", "0015", ""},
};

// An absent code gives its request only while its condicao file is still missing.
constexpr Pedido kPedidosAusentes[] = {
    {'2', "kcolinux", "0005", "kcolinux"},         {'6', "korvo005", "0001", "korvo005"},
    {'0', "raruzizu.exe", "0004", "raruzizu.exe"}, {'8', "VarivOda.EXE", "0002", "VarivOda.EXE"},
    {'F', "korvo005.exe", "0003", "korvo005.exe"},
};

// Codes are read from this character on (1-based).
constexpr std::size_t kPrimeiroCodigo = 14;

// The name is appended to pasta directly, so pasta must end with a separator. A filesystem error
// reads as absent.
bool existe(const PlataformaDoInicio& p, std::string_view nome) {
    std::error_code ec;
    return std::filesystem::exists(p.pasta + std::string(nome), ec);
}

void pedirAjuda(std::string_view pedido) {
    // Without a registered request routine, requests are dropped.
    if (!rt::routineExists(kPedirAjuda)) return;
    std::vector<rt::Value> args{rt::Value(pedido), rt::Value(kOrigemLinux), rt::Value(kDestinoWindows)};
    rt::callRoutine(kPedirAjuda, args);
}

}  // namespace

void KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR(std::string& codigos, const PlataformaDoInicio& plataforma) {
    RT_ROUTINE("KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR");
    // The string is rebuilt from empty on each call.
    codigos.clear();
    for (const Presenca& p : kPresencas) {
        // Linux-only entries are skipped off Linux. Entries with ausenteSoNoWindows still report
        // their twin on Linux, but never their absence.
        if (p.soNoLinux && !plataforma.linux) continue;
        if (existe(plataforma, p.gemeo)) codigos += p.codigoGemeo;
        else if (!existe(plataforma, p.programa) && !(p.ausenteSoNoWindows && plataforma.linux))
            codigos += p.codigoAusente;
    }
    const std::string nome = rt::UPPER(rt::trimBlanks(rt::nameText("V_ARQUIVO_EXECUTAVEL")));
    for (const Executando& e : kExecutando) {
        // substr(0, 8) of a shorter name is the whole name. "VARIVODA.EXE" matches through
        // "VARIVODA", and "KCOLINUX" matches itself.
        const bool igual = e.nomeInteiro ? nome == e.nome : nome.substr(0, 8) == e.nome;
        if (!igual) continue;
        if (codigos.find(e.codigoDoGemeo) != std::string::npos) codigos += e.codigo;
        // The first name match ends the search, even when no code is appended.
        break;
    }
}

bool KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(std::string_view W_PARAMETROS, const PlataformaDoInicio& plataforma) {
    RT_ROUTINE("KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER");
    // Codes begin at the 14th character, index 13. A shorter string has no codes, and the call
    // returns true at once.
    const std::string codigos = W_PARAMETROS.size() >= kPrimeiroCodigo
                                    ? rt::trimBlanks(W_PARAMETROS.substr(kPrimeiroCodigo - 1))
                                    : std::string();
    if (codigos.empty()) return true;
    std::set<std::string_view> tratados;
    auto presente = [&](char c) { return codigos.find(c) != std::string::npos; };
    for (const Pedido& p : kPedidosGemeos) {
        if (!presente(p.codigo) || tratados.contains(p.programa)) continue;
        tratados.insert(p.programa);
        // Off Linux the program is still marked treated, so its absent code is ignored as well.
        if (!plataforma.linux || p.pedido.empty()) continue;
        if (!p.condicao.empty() && !existe(plataforma, p.condicao)) continue;
        pedirAjuda(p.pedido);
    }
    for (const Pedido& p : kPedidosAusentes) {
        if (!presente(p.codigo) || tratados.contains(p.programa)) continue;
        tratados.insert(p.programa);
        if (!plataforma.linux || existe(plataforma, p.condicao)) continue;
        pedirAjuda(p.pedido);
    }
    // The result is true in every case.
    return true;
}

void KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES(const PlataformaDoInicio& plataforma) {
    RT_ROUTINE("KORVO005__OUTRAS_ACOES_DO_INICIO__ACOES");
    std::string codigos;
    // CALCULAR's string is handed straight to RESOLVER as its parameter text.
    KORVO005__OUTRAS_ACOES_DO_INICIO__CALCULAR(codigos, plataforma);
    KORVO005__OUTRAS_ACOES_DO_INICIO__RESOLVER(codigos, plataforma);
}

}  // namespace rvz
