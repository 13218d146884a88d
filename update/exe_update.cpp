// The update walk: per executable, the fixed list, the whole run and the
// list form.
#include "update/exe_update.h"

#include <array>

#include "console/messages.h"
#include "runtime/datefuncs.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/registry.h"
#include "runtime/strfuncs.h"
#include "services/files.h"
#include "update/exe_record.h"
#include "update/exe_update_compare.h"
#include "update/exe_update_older.h"

namespace rvz {
namespace {

// Site routines are called by name, and each site step is skipped when its routine is not
// registered.
constexpr std::string_view kListaDoSite = "ATUAL_EXE__NO_SITE__ARRAY_COM_DADOS_DOS_ARQUIVOS";
constexpr std::string_view kBaixarDoSite = "ATUAL_EXE__NO_SITE__BAIXAR_ARQUIVO_NOVO";

// Case-insensitive: "korvo005.exe" gives true, "KORVO005" gives false, and names shorter than four
// characters give false.
bool terminaEmExe(std::string_view nome) {
    const std::string u = rt::UPPER(nome);
    return u.size() >= 4 && u.compare(u.size() - 4, 4, ".EXE") == 0;
}

rt::Date comoData(const rt::Value& v) {
    if (v.isDate()) return v.date();
    if (v.isString()) return rt::STOD(rt::ALLTRIM(v.str()));
    return {};
}

std::string comoTexto(const rt::Value& v) { return v.isString() ? rt::ALLTRIM(v.str()) : std::string(); }

// Puts `de` in the place of `para` (moving it, or copying when `mover` is
// false), keeping an ".old" copy of what was there.  The running program's
// own file is left alone (true): its twin stays for the start-time check.
bool substituir(const std::string& de, const std::string& para, bool mover = true) {
    if (para.empty()) return false;
    if (ATUAL_EXE__E_O_PROPRIO_PROGRAMA(para)) return true;
    if (!fileExists(de)) return false;
    // An existing target is first copied to its ".old" name. A copied size that differs from the
    // file size aborts before the new bytes are written.
    if (fileExists(para) && copyFileAtomic(para, ARQUIVOS__NOME_DE_ARQUIVO_OLD(para)) != fileSize(para)) return false;
    // The new bytes go to a temporary file renamed over the target: the
    // target is either the old executable or the whole new one.
    if (copyFileAtomic(de, para) != fileSize(de)) return false;
    ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(para);
    // mover false keeps the source, which is how a station twin stays in place after installing to
    // the server.
    if (mover) eraseFile(de);
    return true;
}

// Unlike substituir, copying over the running program returns false instead of true.
bool copiar(const std::string& de, const std::string& para) {
    if (para.empty() || ATUAL_EXE__E_O_PROPRIO_PROGRAMA(para)) return false;
    return ARQUIVOS__COPIAR(de, para, "N");
}

// The site's row of this build kind and name; nil when none.
rt::Value linhaDoSite(const rt::Value& lista, const std::string& nome) {
    // Site rows are read as [1] kind, [2] name, [3] date, [4] time and [5] version, and [6] is
    // handed to the download routine. The kind must equal V_DBF_OU_BD exactly, while the name is
    // compared upper-cased.
    const std::string tipo = rt::ALLTRIM(rt::nameText("V_DBF_OU_BD"));
    for (std::size_t i = 0; lista.isArray() && i < lista.size(); ++i) {
        const rt::Value& l = lista.at(i);
        if (comoTexto(l.at(1)) == tipo && rt::UPPER(comoTexto(l.at(2))) == rt::UPPER(nome)) return l;
    }
    return {};
}

void carregarSite(const std::string& nome, ResultadoDaVerificacao& r) {
    // The list is loaded at most once per result: carregouSite is set before the call, so a failed
    // or empty fetch is not retried in the same walk. siteAlcancado is set only when the list has
    // rows.
    if (r.carregouSite) return;
    r.carregouSite = true;
    if (!rt::routineExists(kListaDoSite)) return;
    std::array<rt::Value, 5> args{rt::Value(nome), {}, {}, {}, {}};
    rt::Value lista = rt::callRoutine(kListaDoSite, args);
    if (lista.isArray() && lista.size() > 0) {
        r.listaSite = lista;
        r.siteAlcancado = true;
    }
}

// Downloads the executable when the site has a newer copy (or the only
// one).  True when a file was downloaded into the station twin.
bool baixarSeMaisNovo(const ExeDaLista& exe, const DecisaoDoExe& d, ResultadoDaVerificacao& r) {
    carregarSite(exe.arquivo, r);
    const rt::Value linha = linhaDoSite(r.listaSite, exe.arquivo);
    if (!linha.isArray()) return false;
    const std::string versaoSite = comoTexto(linha.at(5));
    if (versaoSite.empty()) return false;
    const rt::Date dataSite = comoData(linha.at(3));
    const std::string horaSite = comoTexto(linha.at(4));
    // Downloads when the decision code is "0" or when the comparison answers "2" for the site's
    // version, date and time against the chosen local copy.
    const bool baixar =
        d.codigo == "0" || ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(
                               rt::Value(d.escolhido.versao), rt::Value(d.escolhido.data), d.escolhido.hora,
                               rt::Value(versaoSite), rt::Value(dataSite), horaSite) == "2";
    if (!baixar || !rt::routineExists(kBaixarDoSite)) return false;
    // The fourth slot is filled by the routine with the local name of the download, which is read
    // back below.
    std::array<rt::Value, 4> args{rt::Value(exe.arquivo), rt::Value(rt::nameText("V_DBF_OU_BD")), linha.at(6), {}};
    const rt::Value ok = rt::callRoutine(kBaixarDoSite, args);
    if (!ok.isLogical() || !ok.logical()) return false;
    // The download lands under the site unit's local name; the walk works
    // on the station twin.
    const std::string baixadoComo = comoTexto(args[3]);
    // When the routine did not place the file at the station twin itself, its reported local file
    // is copied there.
    if (!fileExists(d.novoEstacao) && !baixadoComo.empty() && fileExists(baixadoComo) &&
        !ARQUIVOS__COPIAR(baixadoComo, d.novoEstacao, "S"))
        return false;
    if (!fileExists(d.novoEstacao)) return false;

    const CarimboDoExe baixado = ATUAL_EXE__CARIMBO_DO_ARQUIVO(d.novoEstacao);
    if (ATUAL_EXE__TEM_DATABASE()) {
        ArquivoBaixado a;
        a.executavel = exe.arquivo;
        a.bdOuDbf = rt::nameText("V_DBF_OU_BD");
        a.versaoSite = versaoSite;
        a.dataSite = dataSite;
        a.horaSite = horaSite;
        a.tamanho = baixado.tamanho;
        a.dataArquivo = baixado.dataArquivo;
        a.horaArquivo = baixado.horaArquivo;
        // The download stands without its record: a record left behind only
        // makes the next check fetch the program again.
        (void)EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(a);
        (void)EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(
            exe.arquivo, rt::Value(dataSite), rt::Value(horaSite), rt::Value(versaoSite),
            rt::Value::integer(baixado.tamanho), rt::Value(baixado.dataArquivo), rt::Value(baixado.horaArquivo), "B",
            ATUAL_EXE__ESTACAO_E_O_SERVIDOR() ? "S" : "N");
    }
    return true;
}

// codigos is a string of one-character list codes. In help mode every entry is checked. 'T' means
// all entries of this platform: on Linux the names without ".EXE", on Windows those with it.
bool deveVerificar(const ExeDaLista& exe, const PedidoDeVerificacao& p) {
    if (p.codigos.find(exe.codigo) != std::string::npos) return true;
    if (p.windowsAjudaLinux) return true;
    if (p.codigos.find('T') != std::string::npos)
        return ATUAL_EXE__NO_LINUX() ? !terminaEmExe(exe.arquivo) : terminaEmExe(exe.arquivo);
    return false;
}

// flagsSite is built in step with codigos, so the flag at the code's position decides for that
// entry. With codigos "5N" and flags "NS", '5' gets no site and 'N' does. Entries with no flag
// default to allowed.
bool siteParaEste(const ExeDaLista& exe, const PedidoDeVerificacao& p) {
    if (!p.siteLiberado || p.somenteLocal || !exe.sistema) return false;
    if (!p.flagsSite.empty()) {
        const auto pos = p.codigos.find(exe.codigo);
        if (pos != std::string::npos && pos < p.flagsSite.size()) return p.flagsSite[pos] == 'S';
    }
    return true;
}

// False when the routine is not registered or answers with anything but a logical true.
bool rotinaPodeRodar(std::string_view codigo) {
    constexpr std::string_view kPodeRodar = "ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__PODE_RODAR";
    if (!rt::routineExists(kPodeRodar)) return false;
    std::array<rt::Value, 1> args{rt::Value(codigo)};
    const rt::Value r = rt::callRoutine(kPodeRodar, args);
    return r.isLogical() && r.logical();
}

void gravarExecucao(std::string_view codigo) {
    constexpr std::string_view kGravar = "ULTIMA_EXECUCAO_NA_DATABASE_DA_ROTINA__GRAVAR";
    if (!rt::routineExists(kGravar)) return;
    std::array<rt::Value, 3> args{rt::Value(codigo), rt::Value(rt::DATE()), rt::Value(rt::TIME())};
    rt::callRoutine(kGravar, args);
}

void pedirAjuda(std::string_view codigo) {
    constexpr std::string_view kPedir = "BACKGROUND__AJUDA__PEDIR";
    if (!rt::routineExists(kPedir)) return;
    std::array<rt::Value, 3> args{rt::Value(codigo), rt::Value("L"), rt::Value("W")};
    rt::callRoutine(kPedir, args);
}

// Once a day, by a marker in the temporary folder: a Linux station without
// the site asks a Windows station for help with the executables.
bool primeiraVezHoje(std::string_view oque) {
    // The marker name is VTMP + "atual_exe_" + what + "_" + today's yyyymmdd + ".arq"; its
    // existence means today's turn has been taken.
    const std::string marca =
        rt::nameText("VTMP") + "atual_exe_" + std::string(oque) + "_" + rt::DTOS(rt::DATE()) + ".arq";
    if (fileExists(marca)) return false;
    // The marker is made by copying a fresh temporary file onto its name. The temporary file is
    // erased only when that copy fails. The call returns true even when no marker could be made,
    // so a later call the same day asks again.
    const std::string tmp = ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(".arq", "atu");
    if (!tmp.empty() && !ARQUIVOS__COPIAR(tmp, marca, "S")) eraseFile(tmp);
    return true;
}

// Step after the walk on Linux: compare the site with the database for the
// two Windows programs a Linux station cannot check itself, close the help
// requests the site made unnecessary, or ask a Windows station for help.
void conferirAjudaNoLinux(const ResultadoDaVerificacao& r) {
    struct Pedido {
        const char* exe;
        const char* codigo;
    };
    // The two Windows programs and the help codes asked for each.
    constexpr Pedido kPedidos[] = {{"KORVO005.EXE", "0006"}, {"VARIVODA.EXE", "0007"}};
    bool temDatabase = false;
    std::vector<std::optional<DadosDoExe>> dados;
    for (const Pedido& p : kPedidos) {
        dados.push_back(ATUAL_EXE__TEM_DATABASE() ? EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(p.exe)
                                                  : std::optional<DadosDoExe>());
        // Set when at least one of the two programs has a stored build date.
        temDatabase = temDatabase || (dados.back() && !dados.back()->dataCompilacao.empty());
    }
    // With the site reached and data present, help is asked per program when its site row or
    // stored data is missing, or when the site's triple compares as newer ("2").
    if (r.siteAlcancado && temDatabase) {
        for (std::size_t i = 0; i < std::size(kPedidos); ++i) {
            const rt::Value linha = linhaDoSite(r.listaSite, kPedidos[i].exe);
            const auto& db = dados[i];
            if (!linha.isArray() || !db || db->dataCompilacao.empty() ||
                ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(
                    rt::Value(db->versao), rt::Value(db->dataCompilacao), db->horaCompilacao,
                    rt::Value(comoTexto(linha.at(5))), rt::Value(comoData(linha.at(3))), comoTexto(linha.at(4))) == "2")
                pedirAjuda(kPedidos[i].codigo);
        }
        // The closing compares codes as numbers, so these match requests stored as "0006" and the
        // like.
        const std::string codigos[] = {"006", "007", "008", "009"};
        ATUAL_EXE__AJUDA__FECHAR_PEDIDOS(codigos);
        return;
    }
    // Otherwise all four codes are requested at most once a day. A server station with a database
    // also records the stamps of the two Linux programs, looked up by bare name in the current
    // folder.
    if (!primeiraVezHoje("ajuda")) return;
    for (const char* c : {"0006", "0007", "0008", "0009"}) pedirAjuda(c);
    if (ATUAL_EXE__ESTACAO_E_O_SERVIDOR() && ATUAL_EXE__TEM_DATABASE()) {
        for (const char* exe : {"korvo005", "kcolinux"})
            if (fileExists(exe)) EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE(exe);
    }
}

}  // namespace

// Returns true when the entry is not to be checked. naEstacao is true when the decision carries a
// server path, that is, a station working beside a server copy.
bool EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(const ExeDaLista& exe, const PedidoDeVerificacao& pedido,
                                                      ResultadoDaVerificacao& resultado) {
    RT_ROUTINE("EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL");
    G_MENS("Espere, Verificando Configuracoes");
    if (!deveVerificar(exe, pedido)) return true;
    const bool site = siteParaEste(exe, pedido);
    const DecisaoDoExe d = EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO(exe.arquivo, site);
    const bool naEstacao = !d.arquivoServidor.empty();

    // A successful download becomes the station twin. Beside a server, it is copied to the
    // server's new slot and then installed over the server's file without moving the source; help
    // mode installs straight from the station twin. On its own, the station installs the twin over
    // its file.
    if (site && baixarSeMaisNovo(exe, d, resultado)) {
        // The download is the station twin now.
        if (naEstacao) {
            if (!copiar(d.novoEstacao, d.novoServidor)) return false;
            if (pedido.windowsAjudaLinux) return substituir(d.novoEstacao, d.arquivoServidor, false);
            return substituir(d.novoServidor, d.arquivoServidor, false);
        }
        return substituir(d.novoEstacao, d.arquivoEstacao);
    }

    const std::string& c = d.codigo;
    if (c == "J") return copiar(d.novoEstacao, d.novoServidor);
    if (c == "I") return substituir(d.novoEstacao, d.arquivoEstacao);
    if (c == "N") return copiar(d.novoServidor, d.novoEstacao) && substituir(d.novoEstacao, d.arquivoEstacao);
    if (c == "K") return copiar(d.arquivoEstacao, d.novoServidor);
    if (c == "E") return copiar(d.arquivoServidor, d.novoEstacao);
    return true;  // "A", "C", "0": nothing to copy
}

// Returns an empty result when this program does not check executables.
ResultadoDaVerificacao ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(
    const PedidoDeVerificacao& pedido) {
    RT_ROUTINE("ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC");
    ResultadoDaVerificacao r;
    if (!ATUAL_EXE__PROGRAMA_VERIFICA_EXECUTAVEIS()) return r;
    G_MENS("Conf. korvo*.exe");
    const bool ajuda = pedido.windowsAjudaLinux;
    const bool linux = ATUAL_EXE__NO_LINUX();
    for (const ExeDaLista& exe : ATUAL_EXE__LISTA_FIXA()) {
        bool entra;
        // In help mode only '5' with help code "003", and 'N' or '6' on Linux or with "005", are
        // checked. Outside help mode every entry is checked except soLinux entries on Windows.
        switch (exe.codigo) {
            case 'C':
            case 'W': entra = !ajuda; break;
            case '5': entra = !ajuda || pedido.codigoAjuda == "003"; break;
            case 'N':
            case '6': entra = !ajuda || linux || pedido.codigoAjuda == "005"; break;
            default: entra = !ajuda && (!exe.soLinux || linux); break;
        }
        // A failing entry clears tudoOk, but the walk goes on with the rest.
        if (entra && !EXECUTAVEL__VERIFICA_E_ATUALIZA_DO_SITE_OU_LOCAL(exe, pedido, r)) r.tudoOk = false;
    }
    return r;
}

bool ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR(std::string_view WEXECUTAR, std::string_view W_SOMENTE_LOCAL) {
    RT_ROUTINE("ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR");
    const bool somenteLocal = W_SOMENTE_LOCAL == "S";
    const bool linux = ATUAL_EXE__NO_LINUX();
    bool site = false;
    // The site is allowed unless somenteLocal is set, when WEXECUTAR is "S" or the scheduled
    // routine allows "0001" on Linux or "0002" on Windows.
    if (!somenteLocal) site = WEXECUTAR == "S" || rotinaPodeRodar(linux ? "0001" : "0002");
    PedidoDeVerificacao p;
    p.siteLiberado = site;
    p.somenteLocal = somenteLocal;
    const ResultadoDaVerificacao r = ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(p);
    if (!ATUAL_EXE__PROGRAMA_VERIFICA_EXECUTAVEIS()) return true;
    if (linux && site) conferirAjudaNoLinux(r);
    if (!somenteLocal && site) {
        // On Linux the run is recorded only when the site was actually reached; on Windows it is
        // recorded whenever the site was allowed.
        if (linux && r.siteAlcancado) gravarExecucao("0001");
        if (!linux) gravarExecucao("0002");
    }
    return true;
}

bool ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR(std::string_view W_ARQUIVOS) {
    RT_ROUTINE("ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR");
    std::string texto(W_ARQUIVOS);
    // Only the text before the first '@' lists files. When the text before "@@", right-trimmed,
    // ends in "999", the site is forced on.
    const auto duplo = texto.find("@@");
    const std::string antes = duplo == std::string::npos ? texto : texto.substr(0, duplo);
    const bool acao999 = rt::RTRIM(antes).size() >= 3 && rt::RIGHT(rt::RTRIM(antes), 3) == "999";
    if (const auto fim = texto.find('@'); fim != std::string::npos) texto.resize(fim);

    PedidoDeVerificacao p;
    p.codigos.clear();
    // Items are separated by '='. Each starts with an S or N site flag followed by a file name, so
    // "SKORVO003.EXE=Nkcolinux" gives the codes of two entries with flags "SN". Running to size +
    // 1 lets the last item be read.
    for (std::size_t i = 0; i <= texto.size();) {
        const auto sep = texto.find('=', i);
        const std::string item = rt::ALLTRIM(texto.substr(i, sep == std::string::npos ? std::string::npos : sep - i));
        i = sep == std::string::npos ? texto.size() + 1 : sep + 1;
        // Empty items and items without a name are skipped.
        if (item.size() < 2) continue;
        const std::string nome = rt::UPPER(item.substr(1));
        for (const ExeDaLista& exe : ATUAL_EXE__LISTA_FIXA()) {
            // The name is matched case-insensitively against the fixed list, each code is added
            // once, and unknown names are ignored.
            if (rt::UPPER(exe.arquivo) != nome || p.codigos.find(exe.codigo) != std::string::npos) continue;
            p.codigos += exe.codigo;
            p.flagsSite += rt::UPPER(item.substr(0, 1)) == "S" ? 'S' : 'N';
        }
    }
    if (p.codigos.empty()) return true;
    // The site is allowed by "999", by the schedule, or when any item asked for 'S'; siteParaEste
    // still applies each item's own flag.
    p.siteLiberado = acao999 || rotinaPodeRodar(ATUAL_EXE__NO_LINUX() ? "0001" : "0002") ||
                     p.flagsSite.find('S') != std::string::npos;
    ARQ_NOVOS__LOCAL_E_SITE__RECEBE_QUAIS_E_ENVIA_UM_A_UM_P_VERIFIC(p);
    return true;
}

// Registers this unit's routines together with the record, compare and older-update routines.
void registerExeUpdateRoutines() {
    registerExeRecordRoutines();
    registerExeCompareRoutines();
    registerExeUpdateOlderRoutines();
    using A = std::span<rt::Value>;
    // Unlike the record routines' helper, this does not trim, and a missing or non-string argument
    // takes the default.
    auto txt = [](A a, std::size_t i, std::string_view padrao = {}) {
        return i < a.size() && a[i].isString() ? a[i].str() : std::string(padrao);
    };
    rt::registerRoutine("ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR", [=](A a) {
        return rt::Value(ARQ_NOVOS__LOCAL_E_SITE__TODOS_PARA_VERIFICAR(txt(a, 0, "N"), txt(a, 1, "N")));
    });
    rt::registerRoutine("ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR", [=](A a) {
        return rt::Value(ARQ_NOVOS__LOCAL_E_SITE__UM_OU_ALGUNS_PARA_VERIFICAR(txt(a, 0)));
    });
    // The decision by name: (file name, site allowed "S"/"N") -> code.
    rt::registerRoutine("EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO", [=](A a) {
        // Returns only the decision code, and the site counts as allowed only for an exact "S".
        return rt::Value(EXECUTAVEL__CALCULA_ACOES_NO_SERVIDOR_E_ESTACAO(txt(a, 0), txt(a, 1) == "S").codigo);
    });
}

}  // namespace rvz
