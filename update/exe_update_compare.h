#pragma once
// Which of two copies of an executable is the more recent.
//
// Answers are one character: "1" the first is newer, "2" the second is
// newer, "9" both are the same, "0" none exists.  Versions are compared as
// numbers ("22.0803"), dates and times by the minutes between them (seconds
// count as fractions of a minute).
#include <string>
#include <string_view>

#include "runtime/value.h"
#include "update/exe_update_stamp.h"

namespace rvz {

// Between two local copies: the second is newer when its version is above
// the first's (and either version is above 0); otherwise the minutes from
// the first stamp to the second decide.
std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_CALCULA_COM_DADOS(const rt::Value& versao1, const rt::Value& data1,
                                                              std::string_view hora1, const rt::Value& versao2,
                                                              const rt::Value& data2, std::string_view hora2);

// A local copy (first) against the site's (second): the versions decide
// both ways first, then the minutes.
std::string ATUAL_EXE__CONFERIR__CALCULA_MAIS_ATUAL(const rt::Value& versao1, const rt::Value& data1,
                                                    std::string_view hora1, const rt::Value& versao2,
                                                    const rt::Value& data2, std::string_view hora2);

// By the files' own stamps: "0" when neither has a date, else the minutes
// decide; equal stamps of different sizes count as the second being newer
// (a copy of the same minute that differs is the one just brought).
std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_PELO_QUE_PEGOU(const rt::Value& data1, std::string_view hora1,
                                                           std::int64_t tamanho1, const rt::Value& data2,
                                                           std::string_view hora2, std::int64_t tamanho2);

// A file (first) against its twin (second).  Missing files: no twin -> "1"
// (or "0" when the file is missing too); no file -> "2".  A twin that may
// not be asked for its stamp is deleted and the answer is "1".  Stamps not
// yet filled are obtained (database group, the executable's answer, the
// file's own date and time).  `vencedor` receives the newer one's stamp
// (the first's on "9").
std::string ATUAL_EXE__ARQUIVOS__MAIS_ATUAL_QUAL(const std::string& primeiro, const std::string& segundo,
                                                 std::string_view executavel, CarimboDoExe& carimbo1,
                                                 CarimboDoExe& carimbo2, CarimboDoExe* vencedor = nullptr);

void registerExeCompareRoutines();

}  // namespace rvz
