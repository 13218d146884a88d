#pragma once
// How the program tells a file it refused to write (runtime/file_write.h:
// a symbolic link or another user's file planted under a name it writes):
// on the status row, and in an unattended run in its log and on standard
// error, after which that run ends with a failure status (a log whose
// lines went to another name included: the name looked for lacks them).
#include <string>

#include "runtime/file_write.h"

namespace rvz {

// "Nao Gravou o Arquivo sqlerror.log: e um link simbolico",
// "Nao Gravou o Arquivo sqlerror.log: pertence a outro usuario; gravado em
// sqlerror_2.log" (a log that went on under another name),
// "Nao Gravou na Pasta relat: e um link simbolico" (a folder, told once
// for every file it would have held)
std::string refusedFileText(const rt::RefusedFile& file);

// Makes the runtime tell refused files this way from now on.
void installRefusedFileNotice();

}  // namespace rvz
