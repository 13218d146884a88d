#pragma once
// File routines of the family that nothing in this program calls: the two
// older line readers, the local file of the older external supervisor, and
// the pending-item placeholders of the installer.
#include <string>
#include <string_view>
#include <vector>

namespace rvz {

// The lines of a text file (LF or CR LF ends a line; an empty line stays
// ""; a last line without its end counts when it is not empty).  erase "S"
// erases the file afterwards.  Empty for a missing file.
std::vector<std::string> ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_FREADLINE(const std::string& file,
                                                                              std::string_view erase = "N");
// The same lines cut into pieces of at most 60 characters, an empty line
// stored as one blank.
std::vector<std::string> ARQUIVOS__NAO_USAR_TXT_ARRAY_DE_LINHAS__RT_READLINE(const std::string& file,
                                                                             std::string_view erase = "N");

// Creates the older supervisor's local file, named by
// V__BACKGROUND_EXTERNO__DBF_EXCLUSIVO, when it does not exist: Situacao C1,
// DataInicio D8, HoraInicio C6, NroDoPid C12, executavel C30, Segundos N14,
// DataCheca D8, HoraCheca C6, PortSocket N6, with one blank row (opened as
// "SupExt" for the append).  An existing file is left alone: it may be the
// marker a running supervisor holds.  True when the file was created.
bool DBF_LOCAL__SUPERVISOR_EXTERNO_CRIAR();

// Placeholders of the installer's pending items.
void PENDENCIAS__PASTA_LOCAL__GRAVAR();
bool PENDENCIAS__PASTA_LOCAL__PROCURAR_SE_TEM();
void PENDENCIAS__PASTA_LOCAL__EXCLUIR();
// Code "001" is the station settings item.
void PENDENCIAS__PASTA_LOCAL__RESOLVER(std::string_view code);
// Opens and closes the workstation registry AV2.
void PENDENCIAS__PASTA_LOCAL__KORVO_INI();
void APAGAR_ARQUIVOS_TEMPORARIOS_KORVOUSB();

// Registers the file routines of services/files.h, services/run_log_dbf.h
// and this header by name.
void registerFileRoutines();

}  // namespace rvz
