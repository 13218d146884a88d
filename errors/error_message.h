#pragma once
// The texts the error handler builds from an error: the one-line message,
// the argument list, the level message kept in the log files, the
// description shown to the operator and the console trace of a direct call.
#include <string>
#include <vector>

#include "runtime/error.h"

namespace rvz {

// The call levels of the code that raised the error, innermost first
// (taken when the handler is entered, before its own frames).
using CallLevels = std::vector<rt::Frame>;

// "Error"/"Warning" + " " + subsystem + "/" + sub-code + "  " + description
// + ": " + file name (or ": " + operation when there is no file name).
std::string ERROR_LOG__ERRORMESSAGE(const rt::Error& error);

// " [ 1] = Type: C Val: text" for each argument; "" without arguments.
std::string ERROR_LOG__ARGUMENTS(const rt::Error& error);

// The module name shown for a source file: its name without the folders.
std::string moduleOfFile(const char* file);

// The message of one nesting level: the four error lines and one
// "Called from :" line per call level, each ended by " " + CR LF.
std::string mensagemDoNivel(const rt::Error& error, const CallLevels& levels);

// "(Dos Error n)" when the error carries an operating-system code, else "".
std::string textoDoDos(const rt::Error& error);

// What the operator reads: the message, the operating-system text when
// there is one and the place, separated by a single CR.
std::string descricaoParaOperador(const rt::Error& error);

// The console lines of a direct call that asked not to leave: description,
// empty line, "Error at ...:" with the place, the call levels, empty line.
std::vector<std::string> linhasDoConsole(const rt::Error& error, const CallLevels& levels);

}  // namespace rvz
