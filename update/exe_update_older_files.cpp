// The older update's names, copies, renames and places (see
// exe_update_older.h).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "console/messages.h"
#include "console/unattended.h"
#include "runtime/error.h"
#include "runtime/names.h"
#include "runtime/strfuncs.h"
#include "services/files.h"
#include "update/exe_update_compare.h"
#include "update/exe_update_names.h"
#include "update/exe_update_older.h"
#include "update/exe_update_stamp.h"

namespace rvz {

namespace {

namespace fs = std::filesystem;
namespace tx = older_texts;

// Record for one program the older update knows. The exe name is matched by escondido(). The site
// file name and field come in a DBF pair and a database pair. The last member is the bare ".old"
// name that RENOMEAR places in the target's folder.
struct Escondido {
    const char* exe;  // upper case
    // The Dbf pair is picked when the build type is "D" and the Bd pair otherwise; all four are
    // empty for the two rows that are not fetched from the site.
    const char* siteDbf;
    const char* campoDbf;
    const char* siteBd;
    const char* campoBd;
    const char* old;
};
// The seven programs the older update knows; korvo001.exe and korvo003.exe
// are never fetched from the site.
constexpr Escondido kEscondidos[] = {
    {"KORVO005.EXE", "n252.kor", "C512441", "n283.kor", "C512442", "korvo005_exe.old"},
    {"RARUZIZU.EXE", "n437.kor", "C512443", "n568.kor", "C512444", "raruzizu_exe.old"},
    {"VARIVODA.EXE", "n683.kor", "C512445", "n574.kor", "C512446", "varivoda_exe.old"},
    {"KCOLINUX", "n165.kor", "C512447", "n956.kor", "C512448", "kcolinux.old"},
    {"KORVO005", "n389.kor", "C512449", "n391.kor", "C512440", "korvo005.old"},
    {"KORVO001.EXE", "", "", "", "", "korvo001_exe.old"},
    {"KORVO003.EXE", "", "", "", "", "korvo003_exe.old"},
};

// Trims and upper-cases before comparing, so " korvo005.exe" finds the KORVO005.EXE row while
// "korvo005" finds the separate KORVO005 row. Answers a pointer into the static table, or nullptr
// for a name not among the seven.
const Escondido* escondido(std::string_view exe) {
    const std::string nome = rt::UPPER(rt::ALLTRIM(exe));
    for (const auto& e : kEscondidos)
        if (nome == e.exe) return &e;
    return nullptr;
}

// Any V_DBF_OU_BD value other than "D" after trimming counts as the database build, including an
// empty or unset name.
bool bancoDeDados() { return rt::ALLTRIM(rt::nameText("V_DBF_OU_BD")) != "D"; }

// Raises the error only when runsStandardRoutines() is false. Otherwise the text is dropped and
// the caller's false return is the only trace.
void avisar(const std::string& texto) {
    if (!runsStandardRoutines()) G_ERRO(texto);
}

std::string aspas(std::string_view t) { return "\"" + std::string(t) + "\""; }

// Only regular files count: a directory, a path that cannot be examined (ec set) or an empty path
// all give false.
bool existe(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(p, ec);
}

// Keeps the trailing separator so a bare name can be appended directly: "a/b/x.exe" gives "a/b/",
// and "x.exe" gives "" (the current folder).
std::string pastaDe(const std::string& caminho) {
    const auto p = caminho.find_last_of("/\\");
    return p == std::string::npos ? std::string() : caminho.substr(0, p + 1);
}

// A free "kor" + 5 digits + ".old" in a folder ("" the current one).
std::string nomeOldLivre(const std::string& pasta) {
    // Tries kor00001.old, kor00002.old and so on, and answers the first one missing from the
    // folder. It answers empty if all 99999 exist. The name is only chosen here, not created.
    for (int n = 1; n <= 99999; ++n) {
        // "kor" plus 5 digits plus ".old" is 12 characters plus the terminator, so 16 bytes always
        // suffice.
        char nome[16];
        std::snprintf(nome, sizeof nome, "kor%05d.old", n);
        if (!existe(pasta + nome)) return pasta + nome;
    }
    return {};
}

std::string pastaDaEstacao() {
    std::string pasta = rt::ALLTRIM(rt::nameText("V_KORVO_INI_DIRETORIO"));
    // Adds the platform's separator when it is missing so names can be appended. An empty setting
    // stays "", which means the current folder.
    if (!pasta.empty() && pasta.back() != '/' && pasta.back() != '\\') pasta += ATUAL_EXE__NO_LINUX() ? '/' : '\\';
    return pasta;
}

// Tries a plain rename first. If that fails, it copies, requires the copied byte count to equal
// the source size, and only then erases the source. A failed size query or a short copy returns
// false with the source still present.
bool mover(const std::string& de, const std::string& para) {
    if (::rename(de.c_str(), para.c_str()) == 0) return true;
    // Another file system (the server share): copy, then drop the source.
    const std::int64_t tamanho = fileSize(de);
    if (tamanho < 0 || copyFileAtomic(de, para) != tamanho) return false;
    std::error_code ec;
    // Carries the source's modification time over, because iguais() and the file stamps compare
    // the file's own date and time.
    fs::last_write_time(para, fs::last_write_time(de, ec), ec);
    eraseFile(de);
    return true;
}

// A missing file is never equal to anything. Only size, file date and file time are compared, not
// the build stamp.
bool iguais(const CarimboDoExe& a, const CarimboDoExe& b) {
    return a.existe && b.existe && a.tamanho == b.tamanho && a.dataArquivo == b.dataArquivo &&
           a.horaArquivo == b.horaArquivo;
}

}  // namespace

// locais gets each name of kExesAntigos as is. In the DBF build, site gets the same name.
// Otherwise "_bd" is inserted before the last dot, so "korvo005.exe" becomes "korvo005_bd.exe" and
// a name without a dot such as "kcolinux" becomes "kcolinux_bd".
NomesNoSiteAntigo ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE() {
    NomesNoSiteAntigo n;
    const bool bd = bancoDeDados();
    for (std::size_t i = 0; i < kExesAntigos.size(); ++i) {
        const std::string local(kExesAntigos[i]);
        n.locais[i] = local;
        if (!bd) {
            n.site[i] = local;
            continue;
        }
        const auto ponto = local.rfind('.');
        n.site[i] = ponto == std::string::npos ? local + "_bd" : local.substr(0, ponto) + "_bd" + local.substr(ponto);
    }
    return n;
}

bool ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO(std::string_view exe, std::string_view tipoBuild,
                                                        NomesEscondidos& nomes) {
    const Escondido* e = escondido(exe);
    if (!e) return false;
    const bool dbf = rt::UPPER(rt::ALLTRIM(tipoBuild)) == "D";
    nomes.nomeSite = dbf ? e->siteDbf : e->siteBd;
    nomes.campo = dbf ? e->campoDbf : e->campoBd;
    nomes.novoLocal = ATUAL_EXE__NOME_DO_NOVO(rt::LOWER(e->exe));
    nomes.novoSite = nomes.novoLocal;
    nomes.old = e->old;
    return true;
}

// A free kor#####.old name in the current folder, or "" when none is free.
std::string ATUAL_EXE__ANTIGO__ARQUIVOS_GERA_NOME_PARA_ARQ_OLD() { return nomeOldLivre({}); }

// Copies de over para. An existing para is first copied to a free .old name in its own folder. If
// that copy cannot be made, nothing is written and false is returned. A negative tamanho means the
// expected size is de's current size.
bool ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(const std::string& de, const std::string& para, std::int64_t tamanho) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO");
    if (!existe(de)) return false;
    const std::int64_t esperado = tamanho >= 0 ? tamanho : fileSize(de);
    // The target as it was, until the copy has succeeded.
    std::string seguranca;
    if (existe(para)) {
        seguranca = nomeOldLivre(pastaDe(para));
        if (seguranca.empty() || copyFileAtomic(para, seguranca) != fileSize(para)) {
            eraseFile(seguranca);
            return false;
        }
    }
    const std::int64_t copiados = copyFileAtomic(de, para);
    // Success needs a non-zero count equal to the expected size, so an empty source never counts
    // as copied.
    const bool ok = copiados > 0 && copiados == esperado;
    if (ok) {
        std::error_code ec;
        fs::last_write_time(para, fs::last_write_time(de, ec), ec);
    } else if (copiados >= 0 && !seguranca.empty()) {
        copyFileAtomic(seguranca, para);  // not what was expected: the old target back
    }
    // Reached on success and on a failed copy alike, so the safety copy does not stay on disk.
    eraseFile(seguranca);
    return ok;
}

// Replaces alvo with novo and moves the current alvo aside to old. It refuses when novo is missing
// or either path is the running program. old defaults to a free kor#####.old beside alvo. A bare
// old name is put in alvo's folder, so alvo "c:\k\x.exe" with old "x_exe.old" gives
// "c:\k\x_exe.old". On success the old file stays on disk.
bool ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(const std::string& novo, const std::string& alvo, std::string old) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO");
    if (!existe(novo) || ATUAL_EXE__E_O_PROPRIO_PROGRAMA(alvo) || ATUAL_EXE__E_O_PROPRIO_PROGRAMA(novo)) return false;
    // The ".old" sits beside the target: a rename never crosses folders.
    if (old.empty()) old = nomeOldLivre(pastaDe(alvo));
    else if (old.find_first_of("/\\") == std::string::npos) old = pastaDe(alvo) + old;
    // A leftover file with the same name must go first, since the rename of alvo onto it would
    // otherwise fail.
    if (existe(old) && !eraseFile(old)) {
        avisar(std::string(tx::kNaoApagou) + aspas(old) + std::string(tx::kPAtualizar) + aspas(novo) +
               std::string(tx::kVejaPermissoes));
        return false;
    }
    const bool tinhaAlvo = existe(alvo);
    // A plain rename suffices here because old is always in alvo's folder.
    if (tinhaAlvo && ::rename(alvo.c_str(), old.c_str()) != 0) {
        avisar(std::string(tx::kNaoRenomeou) + aspas(alvo) + " para " + aspas(old));
        return false;
    }
    // mover() is used because novo may sit on another file system. On failure, alvo is renamed
    // back from old.
    if (!mover(novo, alvo)) {
        avisar(std::string(tx::kNaoRenomeou) + aspas(novo) + " para " + aspas(alvo));
        if (tinhaAlvo) ::rename(old.c_str(), alvo.c_str());
        return false;
    }
    return true;
}

// The first three arguments are ignored. It only answers whether the trimmed folder exists as a
// directory, and nothing is mapped here.
bool ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE(std::string_view, std::string_view, std::string_view,
                                               std::string_view pasta) {
    std::error_code ec;
    const std::string p = rt::ALLTRIM(pasta);
    return !p.empty() && fs::is_directory(p, ec);
}

// Answers "S" or "N" as text. It gives "N" when this station is the server or no server folder is
// configured, "S" when that folder exists, and otherwise warns and gives "N".
std::string ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR() {
    G_MENS("Mapeado no Servido");
    if (ATUAL_EXE__ESTACAO_E_O_SERVIDOR()) return "N";
    const std::string pasta = ATUAL_EXE__PASTA_DO_SERVIDOR();
    if (pasta.empty()) return "N";
    if (ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE({}, {}, {}, pasta)) return "S";
    avisar(std::string(tx::kNaoAchouDiretorio) + pasta);
    return "N";
}

// Builds four paths from the lower-cased name and its new-file name: two in the station folder and
// two in the server folder. The server pair is left empty when no server folder is set. False only
// for an exe not among the seven.
bool ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO(std::string_view exe, LocaisDoExe& locais) {
    const Escondido* e = escondido(exe);
    if (!e) return false;
    const std::string nome = rt::LOWER(e->exe);
    const std::string novo = ATUAL_EXE__NOME_DO_NOVO(nome);
    locais.estacao = pastaDaEstacao() + nome;
    locais.novoEstacao = pastaDaEstacao() + novo;
    const std::string servidor = ATUAL_EXE__PASTA_DO_SERVIDOR();
    locais.servidor = servidor.empty() ? std::string() : servidor + nome;
    locais.novoServidor = servidor.empty() ? std::string() : servidor + novo;
    return true;
}

// Brings the station file up to the server's. The source is the server's new file when it exists
// and differs from the server file, and otherwise the server file. It is copied to the station's
// new name when the station has no file or the comparison answers "2". Then it replaces the
// station file, unless the station file is the running program.
bool ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR(std::string_view exe, std::string_view mapeado) {
    RT_ROUTINE("ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR");
    LocaisDoExe l;
    if (!ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO(exe, l) || l.servidor.empty()) return false;
    // A caller passing "S" has already confirmed the server folder; otherwise it is checked here.
    if (mapeado != "S" && ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR() != "S") return false;
    const CarimboDoExe estacao = ATUAL_EXE__CARIMBO_DO_ARQUIVO(l.estacao);
    const CarimboDoExe servidor = ATUAL_EXE__CARIMBO_DO_ARQUIVO(l.servidor);
    const CarimboDoExe novoServidor = ATUAL_EXE__CARIMBO_DO_ARQUIVO(l.novoServidor);

    const bool novoDiferente = novoServidor.existe && !iguais(novoServidor, servidor);
    const CarimboDoExe* fonte = novoDiferente ? &novoServidor : servidor.existe ? &servidor : nullptr;
    // Chosen with the same test as fonte, so the path and the stamp always describe the same file.
    const std::string& caminhoFonte = novoDiferente ? l.novoServidor : l.servidor;
    if (fonte && (!estacao.existe || ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(
                                         rt::Value(estacao.dataArquivo), estacao.horaArquivo, estacao.tamanho,
                                         rt::Value(fonte->dataArquivo), fonte->horaArquivo, fonte->tamanho) == "2")) {
        if (ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(caminhoFonte, l.novoEstacao) &&
            !ATUAL_EXE__E_O_PROPRIO_PROGRAMA(l.estacao))
            ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(l.novoEstacao, l.estacao);
    }
    // A differing server new file is promoted over the server file. An identical one is just
    // erased.
    if (novoServidor.existe) {
        if (novoDiferente) ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(l.novoServidor, l.servidor);
        else eraseFile(l.novoServidor);
    }
    // Erases the station new file only when it exists and matches the station file in size, date
    // and time. After a successful rename it no longer exists.
    if (iguais(ATUAL_EXE__CARIMBO_DO_ARQUIVO(l.novoEstacao), ATUAL_EXE__CARIMBO_DO_ARQUIVO(l.estacao)))
        eraseFile(l.novoEstacao);
    return false;
}

}  // namespace rvz
