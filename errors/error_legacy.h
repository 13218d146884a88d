#pragma once
// Older routines of the error module that nothing in this program calls,
// kept for the suite's programs that do: the older error-log row writer,
// the line writer of the report files and the argument text.
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace rvz {

// The older twin of ERROR_LOG__GRAVAR_ERROR_LOG_NO_SISTEMA: builds the
// report itself (kind "D": LOG_DOS_ERROR; any other kind: an empty text)
// and writes the error-log row.
void GRAVAR_LOG_ERRO_NO_SISTEMA(std::string_view kind, const rt::Error& error);

// Writes the text and the system's line end ("\n") to an open file
// descriptor; answers the bytes written (0 on failure).
std::size_t FWRITELINE(int handle, std::string_view text);

// The same as ERROR_LOG__ARGUMENTS.
std::string ARGUMENTS(const rt::Error& error);

// Registers the routines above that take plain values (FWRITELINE).
void registerOlderErrorRoutines();

}  // namespace rvz
