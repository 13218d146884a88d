#pragma once
// The older generation of the executable update, which nothing in the suite
// starts any more (the walk of exe_update.h does its work): a whole run over
// five system programs (korvo005.exe, raruzizu.exe, VarivOda.EXE, kcolinux
// and the Linux korvo005) with its own site control file "n179v.kor" and
// its own site names, the server-share step, copy and rename through ".old"
// names, and the writer of the build stamps in CG.
//
// Differences from the suite's older code, kept on purpose:
// - a copy goes through a new file renamed over the target and keeps the
//   source's date and time, so a failed copy never leaves half a program
//   and equal copies stay recognisable by their stamps;
// - a rename whose last step fails puts the old target back;
// - the site control file is searched for every name asked, not only the
//   first one.
// This program is a Linux build: there is no drive letter to map, so the
// server share is the plain folder of the station settings and the mapping
// routine only tells whether that folder is reachable (no "net use" is ever
// run); the whole older run belongs to the desktop system and does nothing
// here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Messages of the older update.
namespace older_texts {
inline constexpr std::string_view kNaoApagou = "Nao Apagou ";
inline constexpr std::string_view kPAtualizar = " p/ Atualizar ";
inline constexpr std::string_view kVejaPermissoes = ", veja permissoes";
inline constexpr std::string_view kNaoRenomeou = "Nao Conseguiu Renomear ";
inline constexpr std::string_view kNaoApagouOuRenomeou = "Nao Conseguiu Apagar ou Renomear ";
inline constexpr std::string_view kNaoAchouDiretorio = "Nao Achou o Diretorio ";
inline constexpr std::string_view kArquivoDeControle = "n179v.kor";
}  // namespace older_texts

// The five programs of the older run, in its order.
inline constexpr std::array<std::string_view, 5> kExesAntigos = {"korvo005.exe", "korvo005", "raruzizu.exe",
                                                                 "VarivOda.EXE", "kcolinux"};

// The local names and the names the older control file lists them under
// (the same in a DBF build; "korvo005_bd.exe", "korvo005_bd",
// "raruzizu_bd.exe", "VarivOda_bd.EXE", "kcolinux_bd" in a database build).
struct NomesNoSiteAntigo {
    std::array<std::string, 5> locais, site;
};
NomesNoSiteAntigo ATUAL_EXE__NO_SITE__PEGA_NOME_DOS_ARQ_NO_SITE();

// The hidden names of one of seven programs: its file on the site and the
// CG field of that site name per build kind ("D" DBF, else database), its
// twin on the server share and in the program folder, and its ".old" name.
// False for any other program.
struct NomesEscondidos {
    std::string nomeSite, campo, novoSite, novoLocal, old;
};
bool ATUAL_EXE__NO_SITE__PEGA_NOME_ESCONDIDO_DO_ARQUIVO(std::string_view exe, std::string_view tipoBuild,
                                                        NomesEscondidos& nomes);

// "kor" + 5 digits counted from 00001 + ".old": the first that does not
// exist in the current folder.
std::string ATUAL_EXE__ANTIGO__ARQUIVOS_GERA_NOME_PARA_ARQ_OLD();

// Copies `de` over `para`; an existing target is first copied to a free
// ".old" name, deleted again after the copy succeeded.  True when the copy
// wrote the expected bytes (`tamanho`, else the source's size) and more
// than 0.
[[nodiscard]] bool ATUAL_EXE__ANTIGO__COPIAR_P_OUTRO_ARQUIVO(const std::string& de, const std::string& para,
                                                             std::int64_t tamanho = -1);

// Puts `novo` in the place of `alvo` through the ".old" name `old` (a free
// one when empty): an old ".old" is deleted, the target becomes the ".old",
// the new file takes the target's name.  Never replaces the running
// program.  Failures are told ("Nao Apagou ...", "Nao Conseguiu Renomear
// ...") except in the standard-routine runner.  True when the new file took
// the target's name.
bool ATUAL_EXE__ANTIGO__RENOMEAR_P_OUTRO_ARQUIVO(const std::string& novo, const std::string& alvo,
                                                 std::string old = {});

// Writes build date, time and version (enciphered, each followed by 20
// blanks) into the first three fields of the program's CG group, waiting
// while the first row is locked.  True for VARIVODA.EXE, RARUZIZU.EXE,
// KORVO003.EXE, KORVO001.EXE, KORVO005, KORVO005.EXE and KCOLINUX when
// written.
[[nodiscard]] bool ATUAL_EXE__ANTIGO__NA_DATABASE_GRAVAR_DADOS_POR_ARQUIVO(std::string_view exe, rt::Date data,
                                                                           std::string_view hora,
                                                                           std::string_view versao);

// A recorded or published stamp of one program.
struct CarimboAntigo {
    bool achou = false;
    rt::Date data;
    std::string hora, versao;
    std::int64_t tamanho = 0;
};
// The recorded build date, time and version of each name (CG groups).
std::array<CarimboAntigo, 5> ATUAL_EXE__ANTIGO__NA_DATABASE_DADOS_DE_TODOS_ARQUIVOS(
    const std::array<std::string, 5>& nomes);
// Downloads "n179v.kor" (silently), deciphers it in memory with the
// station settings key, deletes it, and reads for each name (upper-cased,
// without "_", followed by "=") an 8-character date (yyyymmdd), after one
// more character an 8-character time and after one more a 12-digit size.
// True when the control file came down and deciphered.
bool ATUAL_EXE__ANTIGO__NO_SITE_PEGA_DADOS_DOS_ARQUIVOS_DO_SITE(const std::array<std::string, 5>& nomes,
                                                                std::array<CarimboAntigo, 5>& noSite);
// The same reading over the deciphered text.
std::array<CarimboAntigo, 5> lerControleAntigo(std::string_view texto, const std::array<std::string, 5>& nomes);

// Updates one program from the site when the site's version is above the
// recorded one, or else the recorded date and time are earlier than the
// site's: downloads its site name, renames it to the local twin, on a
// station copies the twin to the server twin and over the server file,
// renames the twin over the local file (unless it is the running program)
// and records the site's stamp.  True when the program was brought.
struct ConferenciaAntiga {
    std::string exe;
    std::string versaoGravada;
    rt::Date dataGravada;
    std::string horaGravada;
    std::string nomeSite;  // "" : its hidden site name
    std::string versaoSite;
    rt::Date dataSite;
    std::string horaSite;
};
bool ATUAL_EXE__ANTIGO__NO_SITE_CONFERE_SE_ARQ_E_MAIS_NOVO_E_ATUALIZ(const ConferenciaAntiga& c);

// Linux: the folder is reachable (no drive is mapped, nothing is run).
bool ATUAL_EXE__ANTIGO__MAPEAR_UNIDADE_DE_REDE(std::string_view drive, std::string_view ip,
                                               std::string_view compartilhamento, std::string_view pasta);
// "S" when this station reaches the server folder, "N" on the server itself
// or when the folder is missing (told with "Nao Achou o Diretorio ", not in
// the standard-routine runner).  Shows "Mapeado no Servido".
std::string ATUAL_EXE__ANTIGO__MAPEAR_NO_SERVIDOR();

// The four places of one of the seven programs: station folder
// (V_KORVO_INI_DIRETORIO) + the lower-case name or its twin, server folder +
// the same.  False for any other program.
struct LocaisDoExe {
    std::string estacao, novoEstacao, servidor, novoServidor;
};
bool ATUAL_EXE__ANTIGO__ATUALIZAR_NO_SERVIDOR_DA_ESTACAO(std::string_view exe, LocaisDoExe& locais);

// Brings the server's copy to the station: a server twin that differs from
// the server file is the source and then takes the server file's place
// (one found equal is deleted); a source newer than the station file is
// copied to the station twin and renamed over the station file; a station
// twin equal to the station file is deleted.  Always false.
bool ATUAL_EXE__ANTIGO__ATUALIZAR_NA_ESTACAO_DO_SERVIDOR(std::string_view exe, std::string_view mapeado = "N");

// The older whole run ("T" all five, "1".."5" one of them), on the desktop
// system only; acts when no check is recorded in CG1.C238728 or the one
// recorded is from an earlier day or more than 360 minutes old, and then
// records this check.  `podeConferir` "S" when it acted.  True when it
// acted.
bool ATUAL_EXE__ANTIGO__CONFERIR_SITE_E_LOCAIS_SE_TEM_NOVO(std::string_view qual, std::string& podeConferir);

void registerExeUpdateOlderRoutines();

}  // namespace rvz
