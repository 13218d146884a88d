#pragma once
// Running shell commands and external programs.
//
// Programs are started from an argument vector (runtime/process.h): the
// executable and its parameters never pass through a shell.  The command
// runner COMANDO_EXTERNO__EXECUTAR exists to run command text and hands it
// to /bin/sh as it stands; its captured output goes to a temporary file
// opened for the child directly, not through a " > name" added to the text.
//
// Launched programs are listed in the global V_ARRAY_PROCESSOS_RT_OPEN_PROCESS,
// one row per launch: {pid, handle, state, executable, parameters, date,
// time, background, waited}; state "A" started, "F" waited and ended well,
// "C" waited and ended with an error code, "N" not waited and already ended
// with an error code.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// Starts a program.  wait "S": waits for its end (its output is read and
// dropped meanwhile); background "S": marks the launch as background.
// noFolder "S": exe is used as given, otherwise the program folder goes in
// front (a leading "./" is dropped first).  Params are split into arguments
// at blanks, with double quotes grouping.  pid and row (1-based row of the
// launch table) come back through the pointers.  False (with an alert) when
// the program is missing, cannot start, or ended with an error code.
bool KORVO_RUN__RT_OPENPROCESS(const std::string& exe, const std::string& params = "", std::string_view wait = "N",
                               rt::Value* pid = nullptr, std::string_view noFolder = "N",
                               std::string_view background = "N", rt::Value* row = nullptr);

// The exit code of a program started without waiting, once it has ended
// (the child is reaped then); nullopt while it runs or for unknown pids.
std::optional<int> KORVO_RUN__CODIGO_DE_SAIDA(std::int64_t pid);

// Runs command text through the shell and waits.  capture "S": its standard
// output goes to a new temporary file (the temporary-name scheme of services/files.h,
// ".dbf") whose name comes back in outputFile.  Answers the exit code
// (-1 when the shell could not start).
int COMANDO_EXTERNO__EXECUTAR(const std::string& command, std::string_view capture = "N",
                              std::string* outputFile = nullptr);

// Runs the command with capture and answers its output as lines.
std::vector<std::string> COMANDO_EXTERNO__ENVIAR_P_ARQUIVO__LINHAS_NUM_ARRAY(const std::string& command);

// Reads a text file as lines (empty when missing); erase "S" erases it after.
std::vector<std::string> ARQUIVOS__TXT__ARRAY_COM_LINHAS_USANDO_FUNCAO_PROPRIA(const std::string& file,
                                                                               std::string_view erase = "N");

// Writes content as an executable script under a new temporary name
// (".sh", "#!/bin/sh" first) readable by this user only; answers the name.
std::string ARQUIVOS__BAT_OU_SCRIPT_GERAR(const std::string& content);

// The program folder with a trailing "/".
std::string MYRUN__PATH_CAMINHO_DO_ARQUIVO();
// The current folder; addSeparator "S" appends "/" unless already last.
std::string NOME_DO_DIRETORIO_ATUAL(std::string_view addSeparator = "N", std::string_view keepCase = "N");
// The current folder, upper-cased unless keepCase is "S".
std::string DIRETORIO(std::string_view keepCase = "N");

// "2 File not found", ...; "Nao Achou a Descricao do Erro para 14".
std::string MYRUN__DESCRICAO_DO_ERRO(int code);

// The shell-object launchers of the other platform, here: run the program
// with its parameters (split as above), waiting when asked; true on exit 0.
bool MYRUN__OSHELL_RUN(const std::string& program, const std::string& params = "", bool wait = true);
bool MYRUN__01_OSHELL_RUN(const std::string& program, const std::string& params = "", bool wait = true);

// The pipe test pair: the parent starts the child program "filho" of the
// program folder and writes a 100-character line to it; the child reads
// 100 characters from its standard input and answers them.
bool PAI_MAIN();
std::string FILHO_MAIN();

// Splits a parameter text into arguments: blanks separate, double quotes
// group (and are removed).
std::vector<std::string> splitParameters(std::string_view params);

}  // namespace rvz
