#pragma once
// The executables table of the suite: one row per executable (Windows and
// Linux builds of the menu programs, routine runners, supervisors, modules,
// this console and the updaters), the start parameter each one expects, and
// the start check that tells whether the running program may go on with the
// parameter it was given.
//
// A row is an array of 11 columns (1-based as the suite counts them):
//   1 code letter, 2 file name as on disk, 3 file name upper-cased,
//   4 order (1-22), 5 kind ("S" system program, "V" module, "N" updater),
//   6 start parameter of the database build, 7 of the DBF build,
//   8 parameter rule ("001", "002", "003" or ""), 9 accepted routine
//   letters, 10 platform ("W"/"L"), 11 external parameter ("S" required,
//   "V" must be absent, "N" not checked).
// The full table is built once and kept in V_ARRAY_COM_DADOS_DOS_EXECUTAVEIS.
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Column numbers (1-based) of a row.
namespace exe_col {
inline constexpr std::size_t kCodigo = 1, kArquivo = 2, kArquivoMaiusculo = 3, kOrdem = 4, kTipo = 5, kParamBanco = 6,
                             kParamDbf = 7, kRegra = 8, kLetras = 9, kPlataforma = 10, kParamExterno = 11;
}

// The table, by mode:
//   ("A", "P")            every row
//   ("A", "C", codes)     rows whose code letter is in `codes` ("T" = all)
//   ("A", name)           rows whose column 3 equals the name (more than one
//                         character) upper-cased and trimmed
//   ("A", letter)         "X" kind other than "N"; "N" kind other than "N"
//                         and platform "W"; "I" the same on "L"; "Y" all;
//                         "W" platform "W"; "L" platform "L"; "D" kind "S"
//                         or "V"; "B" kind "S"; "A" kind "V"
//   ("P", name)           the expected start parameter of that executable
//                         (column 6 in the database build, else column 7);
//                         "" for a name not in the table
//   ("C", name, param)    true when the program may run with that parameter;
//                         the accepted routine kind goes to *W_TIPO_EXEC
// Mode "A" answers an array of rows (an alert for an unknown letter or an
// empty selection); an unknown mode answers nil after the alert.
rt::Value EXECUTAVEL__ARRAY_DE_DADOS_DOS_EXECUTAVEIS(std::string_view W_ACAO, const rt::Value& W_02_CAMPO,
                                                     const rt::Value& WPAR_OU_CODARQ = {},
                                                     std::string* W_TIPO_EXEC = nullptr);

// The program that starts the given one (by its first 8 characters).
std::string EXECUTAVEL__QUAL_EXE_EXECUTA_O_EXE(std::string_view W_EXE);

// What the start check decided, without showing anything.
struct StartCheck {
    bool ok = false;
    std::string tipo;      // accepted routine kind ("5", "S", "E", "C", "G" or "")
    std::string mensagem;  // the alert text of a refusal
};
// The start check for a program name and its start parameter.  Sets the
// role globals the accepted routine letters name (and the standard-routine
// runner's start stamp for rule "003" parameters ending in "_S").
StartCheck executavelPodeExecutar(std::string_view nome, std::string_view parametro);

// User-bound module parameters for the current user VUSU, with field C003
// of the users table US: "new_" + user + "13" + C003 (Linux modules) and
// "--" + user + "13" + C003 (Windows modules).
std::string parametroUsuarioLinux();
std::string parametroUsuarioWindows();

// Looks a user up in the users table US (on the main connection NCNN):
// true when a row with C001 = code exists; its C003 (6 characters) goes to
// *c003.  False without a connection or without the table.
bool usuarioExiste(std::string_view codigo, std::string* c003 = nullptr);

// The row of an executable by its file name (compared upper-cased and
// trimmed); nil when the table has no such executable.
rt::Value executavelLinhaPorNome(std::string_view nome);

// Drops the kept table (the next call builds it again for the current user).
void esquecerTabelaDeExecutaveis();

}  // namespace rvz
