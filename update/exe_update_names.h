#pragma once
// Names and places of the update walk: the fixed list of executables it
// checks, each one's "new" twin, which running programs do the check, and
// the station and server folders.
//
// Everything comes from global settings so the same code serves every
// program of the suite: the running program V_ARQUIVO_EXECUTAVEL, the
// platform V_LINUX_OU_DOS_OU_WINDOWS ("L" Linux), the station kind
// V_KORVO_INI_SERVIDOR_OU_ESTACAO ("S" server) and the server share
// V_KORVO_INI_LETRAMAPEAMENTO + V_KORVO_INI_DIR_SERVIDOR (on Linux the
// server folder is a plain path).  The station folder is the program folder
// (the current folder).
#include <string>
#include <string_view>
#include <vector>

namespace rvz {

struct ExeDaLista {
    char codigo;          // code letter of the executables table
    std::string arquivo;  // file name as written on disk
    bool sistema;         // a system program (the site may supply it)
    bool soLinux;         // checked only on Linux stations
};

// The walk's order: raruzizu.exe, VarivOda.EXE, korvo005.exe, kcolinux,
// korvo005, korvo001.exe, korvo003.exe, the Windows modules, roviveza.exe,
// then the Linux-only korvo002 and modules.
const std::vector<ExeDaLista>& ATUAL_EXE__LISTA_FIXA();

// "korvo005.exe" -> "korvo005__novo.exe", "kcolinux" -> "kcolinux__novo",
// "korvofis.exe" -> "korvofis_novo.exe", "korvo002" -> "korvo002_novo".
std::string ATUAL_EXE__NOME_DO_NOVO(std::string_view arquivo);

// The running program is one that checks executables (first 8 characters,
// upper-cased, among RARUZIZU KCOLINUX KORVO005 KORVO003 KORVO002 KORVO001
// VARIVODA).
bool ATUAL_EXE__PROGRAMA_VERIFICA_EXECUTAVEIS();

bool ATUAL_EXE__NO_LINUX();
bool ATUAL_EXE__ESTACAO_E_O_SERVIDOR();
// The server share as this build reaches it, with its separator: the plain
// folder on Linux, mapping letter + ":" + folder on the desktop system; ""
// when none is set.
std::string ATUAL_EXE__PASTA_DO_SERVIDOR();
// The server folder of the station (with its separator), "" on the server
// itself or when the station has none; shows "Mapeado no Servido".
std::string ATUAL_EXE__ATUALIZAR__MAPEADO_NO_SERVIDOR();
// The running program's own file in the program folder (never replaced).
bool ATUAL_EXE__E_O_PROPRIO_PROGRAMA(std::string_view caminho);

}  // namespace rvz
