#pragma once
// The data-platform flag: whether the suite's data were prepared for the
// Windows ("W") or the Linux ("L") programs.  It lives in the first
// character of field C430 of the built-in user "KOR" in the users table
// (US, file m001).
#include <optional>
#include <string>
#include <string_view>

namespace rvz {

// Declares V_VERSAO_DOS_DADOS_ATUAL ("" at first) and
// V_VERSAO_DOS_DADOS_LINUX_OU_WINDOWS_VERSAO (" " at first).  This program
// (executable name beginning "ROVIVEZA") keeps them so; the suite's other
// programs read the "KOR" row: the first character of C430 becomes the
// current version and the flag is "W", "L" or " ".
void QUAL_A_VERSAO_DADOS_LINUX_OU_WINDOWS_K_VERSAO();

// Asks for the flag while it is neither "W" nor "L": on the server only (a
// station is told to do it there) through a one-field form whose action is
// CONF_SE_E_WINDOWS_OU_LINUX.
void VER_SE_TEM_A_VERSAO_DOS_DADOS_SE_E_LINUX_OU_WINDOWS_K_VERSAO();

// The flag read straight from the "KOR" row: "W", "L" or " ".
std::string LER_SE_OS_DADOS_DA_VERSAO_E_WINDOWS_OU_LINUX();

// Checks a letter and writes it into C430 of the "KOR" row.  "L" needs the
// Linux console program "kcolinux" in the current folder; "W" with that
// file present needs a confirmation; any other letter is refused.  After a
// final confirmation the letter, padded with 20 blanks, is written with the
// row locked.  Without a letter the value of the running form's first
// field is taken.  True when written.
bool CONF_SE_E_WINDOWS_OU_LINUX(std::optional<std::string> letter = std::nullopt);

void registerStructureFlagRoutines();

}  // namespace rvz
