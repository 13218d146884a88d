#pragma once
// Files and folders: temporary names, run markers, dated and safety copies,
// copying and replacing files that other processes may be reading, pruning
// old copies, and small file facts.
//
// Paths are plain text; the folder settings (VTMP, VCFGTMP ...) end with the
// separator and are relative to the program folder (the current folder).
// Dates and times come from rt::clock(), so tests can fix them.
//
// Copies and replacements never leave a half-written target: the bytes go to
// a new file in the target's folder, which is then renamed over the target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

// VTMP + prefix + 4-digit number + extension, for a name that does not exist
// yet (the file is not created).  Prefix: the given one, else the user code
// VUSU, else "KOR" when VUSU is not text or shorter than 3 characters after
// trimming.  Extension: ".dbf" by default; a "." is put in front when
// missing.  The number starts at the hour and second digits of the time
// ("hh" + "ss") and counts up while the name exists.
std::string ARQUIVOS__NOME_DE_ARQUIVO_TEMPORARIO(const rt::Value& extension = {}, const rt::Value& prefix = {});

// The same name scheme, but the file is created here, empty and readable by
// this user only, with an exclusive create: two processes can never be handed
// the same file.  "" when no file could be created.
std::string ARQUIVOS__CRIAR_ARQUIVO_TEMPORARIO(const rt::Value& extension = {}, const rt::Value& prefix = {});

// Writes the run marker VTMP + V_ARQUIVO_EXECUTAVEL + "_" + start stamp + "_"
// + "inicio" ("I") or "final" (anything else) + ".arq", holding the start
// parameter V_PARAM_RARUZIZU.  Nothing when VTMP is empty or the settings are
// missing.
void ARQUIVOS__ANTIGO__ARQ_INICIO_FINAL_EXECUCAO(std::string_view which);

// "korvo.ini" -> "korvo__20221110_060841__.ini" (the clock's date and time).
std::string ARQUIVOS__DATA_HORA_ADICIONAR_AO_NOME(std::string_view name);
// "korvo__20221110_060841__.ini" -> "korvo.ini".
std::string ARQUIVOS__DATA_HORA_RETIRAR_DO_NOME(std::string_view name);
// "bkp_20221110_060841.zip" -> "20221110060841"; "" without "_".
std::string PEGAR_DATA_HORA_NO_NOME_DO_ARQUIVO(std::string_view name);

// The file's modification date (D), time ("HH:MM:SS") and size (N); false
// when the file does not exist.
bool ARQUIVOS__OBTER_DATA_HORA_TAMANHO(const std::string& file, rt::Value& date, rt::Value& time, rt::Value& size);

// Copies (move "S": moves) `from` over `to`, keeping a safety copy of an
// existing target until the copy has succeeded (safety "N": none).  On a
// short copy the old target is put back.  True when done.
[[nodiscard]] bool ARQUIVOS__COPIAR(const std::string& from, const std::string& to, std::string_view move = "N",
                                    std::string_view safety = "S");

// Puts `from` in the place of `to`; refuses (false, nothing touched) when
// either is the running executable (V_ARQUIVO_EXECUTAVEL).  A failed
// replacement puts the old target back.  `targetExists` is carried, unused.
bool ARQUIVOS__RENOMEAR(const std::string& from, const std::string& to, const rt::Value& targetExists = {});

// "korvo001.exe" -> "KORVO001_001_EXE.old" (or _002_ ... when taken).  A
// folder in front is kept as it is; only the file name is upper-cased.
std::string ARQUIVOS__NOME_DE_ARQUIVO_OLD(std::string_view name);

// Makes a copied file usable: readable and writable by its owner, never
// writable by everybody; execute bits stay as copied.
void ARQUIVOS__CHMOD_EM_ARQUIVO_COPIADO_NO_LINUX(const std::string& file);

// Copies a file of the program folder into each backup folder (dated "S":
// under the dated copy name) and prunes old copies there when days or lastN
// is above 0.  notText is the old text-copy fall-back flag ("N": none).
void ARQUIVOS__BACKUP__COPIAR_ARQUIVO_PASTAS_BKP(const std::string& file, std::string_view dated = "N",
                                                 std::string_view notText = "N", int daysToKeep = 0,
                                                 int lastToKeep = 0);
// VCFGTMP, VCFGCFG, VCFGBKP, VCFGXML in that order.
std::vector<std::string> ARQUIVOS__BACKUP__ARRAY_PASTAS_PARA_COPIAR();

// Erases the files of folder matching name ("*" when empty; name + "*" with
// prefix "S") + "." + extension, except the `lastToKeep` newest and those
// dated within `daysToKeep` days of today.  A rule applies only when above
// 0; with neither, nothing is erased.  Folder "" = the program folder.
void ARQUIVOS__APAGAR_MANTER_ULTIMOS_E_DIAS(const std::string& folder, const std::string& name, std::string_view prefix,
                                            int daysToKeep, int lastToKeep, const std::string& extension);
// Erases folder + name + "*." + extension dated more than `days` days ago.
void ARQUIVOS__APAGAR_USANDO_DIAS_P_MANTER(const std::string& folder, const std::string& name, int days,
                                           const std::string& extension);

// Rows {name, date, time} of the files in program folder + folder (noPath
// "S": the folder alone) matching mask, within the optional date/time range.
rt::Value ARQUIVOS__TXT__ARRAY_ARQUIVOS_DA_PASTA_COM_FILTRO(
    const std::string& folder, const std::string& mask, std::string_view noPath = "N", const rt::Value& startDate = {},
    const rt::Value& startTime = {}, const rt::Value& endDate = {}, const rt::Value& endTime = {});

// The pending-item files of the family's installer.
std::vector<std::string> PENDENCIAS__ARQUIVOS_PARA_GRAVAR();

// Small file facts shared with the command runner.
bool fileExists(const std::string& path);
bool eraseFile(const std::string& path);
std::int64_t fileSize(const std::string& path);  // -1 when absent
// Copies through a new file in the target's folder renamed over the target;
// keeps the source's permission bits.  Bytes copied, -1 on failure.
std::int64_t copyFileAtomic(const std::string& from, const std::string& to);

}  // namespace rvz
