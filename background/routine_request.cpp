/*
 * Builds, parses, checks and dispatches the fixed-position routine request string. montarPedido
 * and lerPedido convert between PedidoRotina and the text. normalizarPedido repairs each field
 * against defaults and the routine's catalogue data, counts faults and decides whether the request
 * is routed to the supervisor. SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS is the entry point: it
 * validates the word and routine and strips the executable segment. It then either queues the
 * request through supervisor routines reached by name, or falls to
 * SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA, which normalizes the request, logs faults and starts a
 * child without waiting for it.
 */
#include "background/routine_request.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "background/gate.h"
#include "background/routine_catalogue.h"
#include "console/unattended.h"
#include "runtime/names.h"
#include "runtime/process.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"

namespace rvz {

namespace {

#ifdef _WIN32
// Compile-time platform switch; the Linux/Windows choices below (executable names, the "G"/"E"
// default, "L"/"W" in the requester data) read it as a plain value.
constexpr bool kLinux = false;
#else
constexpr bool kLinux = true;
#endif

constexpr std::string_view kCrLf = "\r\n";
// Fault texts for normalizarPedido; each becomes one CR LF-ended line of textoErros, and the
// positions they cite follow the request layout.
constexpr std::string_view kErroTipo = "posicao 08 nao e \"R-E\" e nem \"B-T\", nem executavel e nem Bat ";
constexpr std::string_view kErroEsperar = "posicao 13, Esperar Executar, nao e \"S\" e nem \"N\" ";
constexpr std::string_view kErroBackground = "posicao 14, Executar em BackGround, nao e \"S\" e nem \"N\" ";
constexpr std::string_view kErroSemPath = "posicao 15, Nao Adicionar Path, nao e \"S\" e nem \"N\" ";
constexpr std::string_view kErroLimiteNegativo =
    "O Tempo Limite de Execucao da Rotina no Parametro Passado menosr que zero   ";
constexpr std::string_view kErroLimiteZeroA =
    "O Tempo Limite de Execucao da Rotina no Parametro Passado e nos Dados da Rotina ";
constexpr std::string_view kErroLimiteZeroB = " estao zero, foi passado provisorio p ela 120 segundos   ";
constexpr std::string_view kErroOnde = "posicao 22, Executar na Estacao ou So no Servidor, nao e \"G\" e nem \"E\" ";
constexpr std::string_view kErroDeNovo = "posicao 23 a 28 Tempo para Executar de Novo Menor que Zero ";
constexpr std::string_view kErroCfg = "posicao 29 a 31 Codigo para o Arquivo cfg e Menor que Zero  ";
constexpr std::string_view kNaoAchou = "nao_achou_a_rotina_para_executar_";
// Time limit used when both the request and the routine's catalogue data give zero.
constexpr int kLimiteProvisorio = 300;

// Routine codes that normalizarPedido routes to the supervisor; they are compared as text, so the
// routine code must already be zero-padded to 4 digits.
const char* const kRoteadas[] = {"0001", "0002", "0004", "0006", "0010", "0011", "1001", "1002", "1003", "1004"};

// Zero-pads to at least width characters but never cuts: num(7,4) is "0007", num(12345,4) is
// "12345" and would shift every later position of a request; num(-7,4) is "-007".
std::string num(long long n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, n);
    return buf;
}

// Cuts or blank-pads to exactly width, so each text field keeps its slot: padded("AB",3) is "AB ",
// padded("ABCD",3) is "ABC".
std::string padded(std::string_view s, std::size_t width) {
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// Positions counted from 1; the part that exists.
std::string at(std::string_view s, std::size_t from1, std::size_t len) {
    // Empty when the start lies past the end; a length running past the end is clipped by substr,
    // so at("ABC",2,5) is "BC".
    if (from1 == 0 || s.size() < from1) return {};
    return std::string(s.substr(from1 - 1, len));
}

bool fileExists(const std::filesystem::path& p) {
    // The error_code overload makes an unreadable path count as absent instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// V_ARQUIVO_EXECUTAVEL when set, else the file name behind /proc/self/exe, else a fixed name when
// that link cannot be read.
std::string programaEmExecucao() {
    const std::string exe = rt::nameText("V_ARQUIVO_EXECUTAVEL");
    if (!exe.empty()) return exe;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("roviveza") : self.filename().string();
}

}  // namespace

std::string montarPedido(const PedidoRotina& p) {
    // Fields go in layout order, and the fixed part is 7+1+4+1+1+1+6+1+6+4+3+2 = 37 characters
    // while the numbers fit their widths. A codigoCfg of 0 or below writes the routine code
    // instead: rotina 12 with codigoCfg 0 gives "0012" at 29-32.
    std::string s = padded(p.palavra, 7) + padded(p.tipo, 1) + num(p.rotina, 4) + padded(p.esperar, 1) +
                    padded(p.background, 1) + padded(p.semPath, 1) + num(p.limite, 6) + padded(p.onde, 1) +
                    num(p.deNovo, 6) + num(p.codigoCfg > 0 ? p.codigoCfg : p.rotina, 4) + padded(p.usuario, 3) +
                    padded(p.estab, 2);
    // The executable segment precedes the requester segment; lerPedido splits off the requester
    // part first, so this order keeps the executable name free of it.
    if (!p.executavel.empty()) s += std::string(kMarcaExecutavel) + p.executavel;
    if (!p.autor.empty()) s += std::string(kMarcaAutor) + p.autor;
    return s;
}

PedidoRotina lerPedido(std::string_view text) {
    PedidoRotina p;
    std::string autor, corpo;
    SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(text, autor, corpo);
    // The requester part still carries its marker, which is dropped here.
    if (autor.size() >= kMarcaAutor.size()) p.autor = autor.substr(kMarcaAutor.size());
    if (auto pos = corpo.find(kMarcaExecutavel); pos != std::string::npos) {
        p.executavel = corpo.substr(pos + kMarcaExecutavel.size());
        corpo.erase(pos);
    }
    auto field = [&](std::size_t from, std::size_t len, std::string& out) {
        // A field is read only when the body reaches its last position (from+len-1); otherwise the
        // PedidoRotina default stays, so a 21-character body sets limite but leaves onde as "G".
        if (corpo.size() >= from + len - 1) out = at(corpo, from, len);
    };
    auto number = [&](std::size_t from, std::size_t len, int& out) {
        // atoi skips leading blanks and gives 0 for text that does not start with a number.
        if (corpo.size() >= from + len - 1) out = std::atoi(at(corpo, from, len).c_str());
    };
    field(1, 7, p.palavra);
    field(8, 1, p.tipo);
    number(9, 4, p.rotina);
    field(13, 1, p.esperar);
    field(14, 1, p.background);
    field(15, 1, p.semPath);
    number(16, 6, p.limite);
    field(22, 1, p.onde);
    number(23, 6, p.deNovo);
    number(29, 4, p.codigoCfg);
    // User and establishment take whatever part exists, trimmed, so a short body yields empty
    // strings rather than keeping defaults.
    p.usuario = rt::trimBlanks(at(corpo, 33, 3));
    p.estab = rt::trimBlanks(at(corpo, 36, 2));
    return p;
}

// Fixed prefix, then check as 8 digits and recno as 12; a value wider than its width lengthens the
// string instead of being cut.
std::string SUPINT_PARAMETRO_SUPERVISOR(long long check, long long recno) {
    return std::string(kParametroSupervisor) + num(check, 8) + num(recno, 12);
}

// The argv list is handed over without a shell, so arg reaches the child as a single argument even
// when it holds blanks.
std::optional<rt::Process> iniciarSemEsperar(const std::string& exe, const std::string& arg) {
    rt::ProcessSpec spec;
    spec.argv = {exe};
    if (!arg.empty()) spec.argv.push_back(arg);
    spec.discardOutput = true;
    spec.discardErrors = true;
    int err = 0;
    return rt::Process::start(spec, err);
}

bool SUPEXT_CONSISTE_PARAMETRO_EXTERNO(std::string_view allowed, std::string_view text, std::string& word,
                                       std::string& routine) {
    word.clear();
    routine.clear();
    // Anything shorter than 12 characters cannot hold the routine code at 9-12.
    if (text.empty() || text.size() < 12) return false;
    routine = at(text, 9, 4);
    // The routine must read as a positive number: "0012" passes, "00A1" reads 0 and fails.
    if (std::atoi(routine.c_str()) <= 0) return false;
    // The word is compared in upper case, so "rotinas" is accepted as ROTINAS.
    word = rt::UPPER(at(text, 1, 7));
    // Each digit in allowed enables one word: "12" accepts ROTINAS and SUPERVI but refuses
    // EXECUTA.
    bool allowedWord = (word == kPalavraRotinas && allowed.find('1') != std::string_view::npos) ||
                       (word == kPalavraSupervisor && allowed.find('2') != std::string_view::npos) ||
                       (word == kPalavraExecuta && allowed.find('3') != std::string_view::npos);
    if (!allowedWord) return false;
    // SUPERVI and EXECUTA must carry the whole 32-character fixed part; a ROTINAS request may be
    // shorter and is repaired later.
    if ((word == kPalavraSupervisor || word == kPalavraExecuta) && text.size() < 32) return false;
    return true;
}

void SUPEXT_EXTRAIR_USUARIO_ESTAB_DO_PARAMETRO(std::string_view text, std::string& estab, std::string& user) {
    // User is 33-35 and establishment 36-37: a 34-character text leaves both empty, a 35-character
    // one sets only the user.
    const std::string_view rest = text.size() > 32 ? text.substr(32) : std::string_view{};
    user = rest.size() >= 3 ? std::string(rest.substr(0, 3)) : std::string();
    estab = rest.size() >= 5 ? std::string(rest.substr(3, 2)) : std::string();
    // Both runtime names are written even when empty, replacing earlier values.
    rt::setName("VUSU", user);
    rt::setName("VCODIGUNIDA", estab);
}

std::string SUPEXT_EXECUTAVEL_PARA_EXECUTAR_A_ROTINA() {
    // On Linux a fixed name is returned without checking the file; elsewhere the first existing
    // candidate, then the running program. The result keeps the executable marker in front.
    if (kLinux) return std::string(kMarcaExecutavel) + "korvo002";
    for (auto name : {"korvo001.exe", "korvo003.exe", "korvo005.exe"})
        if (fileExists(name)) return std::string(kMarcaExecutavel) + name;
    return std::string(kMarcaExecutavel) + programaEmExecucao();
}

std::string SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(std::string_view routine, std::string_view text,
                                                 std::string& newText) {
    newText = std::string(text);
    // Routine codes below 1000 always get the fixed standard-routine executable, and newText stays
    // the whole text, executable segment included.
    if (std::atoi(std::string(routine).c_str()) < 1000) return kLinux ? "korvo005" : "korvo005.exe";
    const auto pos = text.find(kMarcaExecutavel);
    if (pos != std::string_view::npos) {
        const auto start = pos + kMarcaExecutavel.size();
        // The executable name ends at the requester marker, or at the end of the text when there
        // is none.
        auto end = text.find(kMarcaAutor, start);
        if (end == std::string_view::npos) end = text.size();
        newText = std::string(text.substr(0, pos)) + std::string(text.substr(end));
        return rt::trimBlanks(text.substr(start, end - start));
    }
    // The default comes with its marker; the caller wants the bare name.
    return SUPEXT_EXECUTAVEL_PARA_EXECUTAR_A_ROTINA().substr(kMarcaExecutavel.size());
}

std::string SUPEXT_EXECUTAVEL_PARA_O_SUPERVISOR() {
    // A configured name is tried inside the VCONFIG folder first, then as given, relative to the
    // current directory.
    const std::string configured =
        rt::nameText(kLinux ? "V__KORVO004__SUPERVISOR__LINUX" : "V__KORVO004__SUPERVISOR__WINDOWS");
    if (!configured.empty()) {
        const std::filesystem::path inConfig = std::filesystem::path(rt::nameText("VCONFIG")) / configured;
        // With VCONFIG empty the joined path would be the bare name; that case is left to the next
        // line.
        if (!rt::nameText("VCONFIG").empty() && fileExists(inConfig)) return inConfig.string();
        if (fileExists(configured)) return configured;
    }
    // Fallback candidates are tried in order and the first existing one wins; with none, the
    // running program is used.
    const std::vector<std::string> candidates =
        kLinux ? std::vector<std::string>{"korvo005", "korvo002"}
               : std::vector<std::string>{"korvo005.exe", "korvo001.exe", "korvo003.exe"};
    for (const auto& c : candidates)
        if (fileExists(c)) return c;
    return programaEmExecucao();
}

std::string SUPEXT_DADOS_AUTOR__GERA_CAMPOS() {
    const std::string sep(kSeparadorAutor);
    // Marker, executable, user, trimmed PC name and "L"/"W", each followed by "###"; the same text
    // is kept in W_AUTOR_PEDIDO_ROT_EXTERNA for later reads.
    const std::string text = std::string(kMarcaAutor) + programaEmExecucao() + sep + rt::nameText("VUSU") + sep +
                             rt::trimBlanks(rt::nameText("V_KORVO_INI_NOME_DO_PC")) + sep + (kLinux ? "L" : "W") + sep;
    rt::setName("W_AUTOR_PEDIDO_ROT_EXTERNA", text);
    return text;
}

void SUPEXT_DADOS_AUTOR__OBTEM_CAMPOS(std::string_view text, std::string& pc, std::string& winLin,
                                      std::string& executable, std::string& user) {
    // The marker is optional; text without it is parsed the same way.
    if (text.substr(0, kMarcaAutor.size()) == kMarcaAutor) text.remove_prefix(kMarcaAutor.size());
    std::vector<std::string> parts;
    // At most four parts are taken. "+++++prog###usr###pc###L###" gives prog, usr, pc and L, and
    // whatever follows the fourth separator is ignored; fewer parts leave the rest empty after the
    // resize.
    while (parts.size() < 4) {
        const auto pos = text.find(kSeparadorAutor);
        parts.emplace_back(text.substr(0, pos));
        if (pos == std::string_view::npos) break;
        text.remove_prefix(pos + kSeparadorAutor.size());
    }
    parts.resize(4);
    // The text order is executable, user, PC, system, which differs from the order of the
    // out-parameters.
    executable = parts[0];
    user = parts[1];
    pc = parts[2];
    winLin = parts[3];
}

void SUPEXT_DADOS_AUTOR__CALCULA_PARAMETRO(std::string_view text, std::string& autor, std::string& semAutor) {
    // Splits at the first requester marker; autor keeps the marker, semAutor gets everything
    // before it.
    const auto pos = text.find(kMarcaAutor);
    if (pos == std::string_view::npos) {
        autor.clear();
        semAutor = std::string(text);
        return;
    }
    autor = std::string(text.substr(pos));
    semAutor = std::string(text.substr(0, pos));
}

PedidoNormalizado normalizarPedido(std::string_view routineIn, std::string_view text) {
    PedidoNormalizado r;
    // The routine is normalized to 4 digits ("12" becomes "0012") so the comparisons with
    // kRoteadas and "0009" work; non-numeric input becomes "0000".
    const std::string routine = num(std::atoi(std::string(routineIn).c_str()), 4);
    // The original length separates absent trailing fields, which are defaulted silently, from
    // present but bad ones, which are defaulted with a fault.
    const std::size_t original = text.size();
    std::string s(text);
    // Padding to 32 keeps every read and write at 8-32 inside the string; a longer text keeps its
    // tail, executable and requester segments included.
    if (s.size() < 32) s.resize(32, ' ');
    auto fault = [&](std::string_view msg) {
        ++r.erros;
        r.textoErros += std::string(msg) + std::string(kCrLf);
    };
    auto put = [&](std::size_t from1, const std::string& v) { s.replace(from1 - 1, v.size(), v); };
    auto present = [&](std::size_t from1) { return original >= from1; };

    RotinaDados dados;
    // The catalogue data gives the expression and description, plus the fallback time limit and
    // re-run interval used below.
    SUPEXT_DADOS_DA_ROTINA(routine, text, dados);
    r.expressao = dados.expressao;
    r.descricao = dados.descricao;

    // Kind.
    if (std::string_view("BTRE").find(s[7]) == std::string_view::npos || s[7] == ' ') {
        put(8, "R");
        fault(kErroTipo);
    }
    // Yes/no flags.
    auto yesNo = [&](std::size_t pos, const char* dflt, std::string_view msg) {
        if (!present(pos)) {
            put(pos, dflt);
        } else if (s[pos - 1] != 'S' && s[pos - 1] != 'N') {
            put(pos, dflt);
            fault(msg);
        }
    };
    yesNo(13, "N", kErroEsperar);
    yesNo(14, "S", kErroBackground);
    yesNo(15, "N", kErroSemPath);
    // Time limit.
    int limite = std::atoi(at(s, 16, 6).c_str());
    if (limite < 0) {
        limite = 0;
        fault(kErroLimiteNegativo);
    }
    // Built once, because both a zero limit and a zero re-run interval report it.
    const std::string zeroMsg = std::string(kErroLimiteZeroA) + "\"" + routine + "\"" + std::string(kErroLimiteZeroB);
    // Order: request, then catalogue, then the fixed fallback with a fault; a request of "000000"
    // with a catalogue limit of 60 gives 60 and no fault.
    if (limite == 0) limite = dados.limite;
    if (limite == 0) {
        limite = kLimiteProvisorio;
        fault(zeroMsg);
    }
    put(16, num(limite, 6));
    r.limite = limite;
    // Where it runs.
    const char* onde = kLinux ? "G" : "E";
    if (!present(22)) {
        put(22, onde);
    } else if (s[21] != 'G' && s[21] != 'E') {
        put(22, onde);
        fault(kErroOnde);
    }
    // Re-run interval.
    int deNovo = std::atoi(at(s, 23, 6).c_str());
    if (deNovo < 0) {
        deNovo = 0;
        fault(kErroDeNovo);
    }
    // A re-run interval still zero after the catalogue is reported but stays zero; there is no
    // fallback.
    if (deNovo == 0) deNovo = dados.deNovo;
    if (deNovo == 0) fault(zeroMsg);
    put(23, num(deNovo, 6));
    r.deNovo = deNovo;
    // Configuration code.
    if (!present(29)) {
        put(29, routine);
    } else if (std::atoi(at(s, 29, 4).c_str()) <= 0) {
        put(29, routine);
        fault(kErroCfg);
    }
    // Taken after all repairs and before the routing decision.
    r.texto = s;
    // Routing.
    bool roteavel = false;
    for (auto code : kRoteadas) roteavel = roteavel || routine == code;
    if (roteavel) {
        // The 7-character word is replaced by SUPERVI; everything from position 8 on, including
        // executable and requester segments, is kept.
        r.roteado = std::string(kPalavraSupervisor) + s.substr(7);
        r.ok = true;
    } else if (routine == "0009") {
        r.ok = true;  // the supervisor itself: nothing to route
    } else {
        // An unknown routine is a fault that leaves ok false; this entry ends with a blank instead
        // of CR LF.
        ++r.erros;
        r.textoErros += std::string(kNaoAchou) + routine + " ";
    }
    return r;
}

bool SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA(std::string_view routine, std::string_view text, int& pid,
                                             std::string& expression, int& limit, int& rerun, std::string& description,
                                             std::string_view runBySupervisor, std::string& newText) {
    // pid stays 0 unless a child is started.
    pid = 0;
    if (BACKGROUND_NAO_RODAR()) return false;
    const SilentRoles silent;
    const PedidoNormalizado n = normalizarPedido(routine, text);
    expression = n.expressao;
    limit = n.limite;
    rerun = n.deNovo;
    description = n.descricao;
    // Faults are logged only when the logging routine is registered; for 0009 or an unknown
    // routine roteado is empty, so the first argument ends right after the routine code.
    if (n.erros > 0 && rt::routineExists("ERROS__GRAVAR_ENVIOS_P_KORVO")) {
        std::vector<rt::Value> args{
            rt::Value("0002" + num(std::atoi(std::string(routine).c_str()), 4) + n.roteado.substr(0, 7)),
            rt::Value("ERROS_" + num(n.erros, 3)), rt::Value(n.textoErros)};
        rt::callRoutine("ERROS__GRAVAR_ENVIOS_P_KORVO", args);
    }
    if (!n.ok) return false;
    // With "S" the routed text goes back to the caller and nothing is started.
    if (runBySupervisor == "S") {
        newText = n.roteado;
        return true;
    }
    std::string arg = n.roteado;
    // Requester data is appended only to a routed text; for 0009 arg stays empty and the child
    // starts with no argument.
    if (arg.starts_with(kPalavraSupervisor)) arg += SUPEXT_DADOS_AUTOR__GERA_CAMPOS();
    std::string exe = SUPEXT_EXECUTAVEL_PARA_O_SUPERVISOR();
    // Position 15 "N": the program is taken from this program's folder.
    if (at(n.texto, 15, 1) != "S" && exe.find('/') == std::string::npos && fileExists(exe)) exe = "./" + exe;
    const std::optional<rt::Process> child = iniciarSemEsperar(exe, arg);
    if (!child) return false;
    pid = static_cast<int>(child->pid());
    return true;  // the child runs on; its end is reaped later
}

bool SUPEXT_CHAMADO_DE_SISTEMAS_E_RODA_EXTERNAS(std::string_view textIn, int& pid, std::string_view mayPassIn,
                                                bool supervisorActive, std::string_view runBySupervisorIn,
                                                std::string& newText) {
    pid = 0;
    // A disallowed background counts as handled (true), whereas the individual path returns false
    // in that case.
    if (BACKGROUND_NAO_RODAR()) return true;
    // Any value other than "S" means "N" for runBySupervisor, and any other than "N" means "S" for
    // mayPass.
    const std::string runBySupervisor = runBySupervisorIn == "S" ? "S" : "N";
    const std::string mayPass = mayPassIn == "N" ? "N" : "S";
    std::string word, routine;
    if (!SUPEXT_CONSISTE_PARAMETRO_EXTERNO("12", textIn, word, routine)) return false;
    std::string text;
    // From here on, text is the request without its executable segment.
    SUPEXT_OBTER_EXECUTAVEL_NO_PARAMETRO(routine, textIn, text);
    const std::string kind = at(text, 8, 1);
    std::string expression, description;
    int limit = 0, rerun = 0;
    // A SUPERVI request of kind "R" with mayPass "S" goes to the supervisor; kind "E" or "T",
    // mayPass "N" or the word ROTINAS runs it individually.
    const bool individual =
        runBySupervisor != "S" && (kind == "E" || mayPass == "N" || word == kPalavraRotinas || kind == "T");
    if (!individual) {
        // The supervisor is started and fed through its own unit, reached by
        // name; without it the routine runs individually.
        bool started = supervisorActive;
        if (!started && rt::routineExists("SUPEXT_ATIVAR_SUPERVISOR"))
            started = rt::callRoutine("SUPEXT_ATIVAR_SUPERVISOR").logical();
        if (started) {
            // In this branch ROTINAS occurs only with runBySupervisor "S"; it is renamed so the
            // queued text carries the supervisor word.
            if (word == kPalavraRotinas) text.replace(0, 7, kPalavraSupervisor);
            if (rt::routineExists("SUPEXT_GRAVAR_PEDIDO")) {
                std::vector<rt::Value> args{rt::Value(text)};
                newText = text;
                // The result is the logical returned by the queueing routine, and newText holds
                // the text that was queued.
                return rt::callRoutine("SUPEXT_GRAVAR_PEDIDO", args).logical();
            }
        }
    }
    // Reached for individual requests, and also when the supervisor is not active and cannot be
    // started, or when the queueing routine is not registered.
    return SUPEXT_SUPERVISOR_INDIVIDUAL_POR_ROTINA(routine, text, pid, expression, limit, rerun, description,
                                                   runBySupervisor, newText);
}

}  // namespace rvz
