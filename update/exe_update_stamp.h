#pragma once
// Build stamps of the executables as the update walk sees them: what a
// file on disk says about itself (its own date, time and size), what the
// executable answers when started with "DATAHORA", and the stamp the
// database recorded for it.  The routines that start an executable for its
// stamp belong to the build-stamp unit and are called by name, so this unit
// also works where they are not registered (the file's own date and time
// then stand in).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// One candidate file of an executable and the stamp it is compared by.
struct CarimboDoExe {
    bool existe = false;
    std::string versao;        // build version ("" when unknown)
    rt::Date data;             // build date (the file's date when unknown)
    std::string hora;          // build time "hh:mm:ss"
    std::int64_t tamanho = 0;  // the file's own size, date and time
    rt::Date dataArquivo;
    std::string horaArquivo;
    bool dados = false;  // the stamp above has been filled
};

// The file's own date, time and size; existe false when the file is missing.
CarimboDoExe ATUAL_EXE__CARIMBO_DO_ARQUIVO(const std::string& caminho);

// Fills the stamp of an existing candidate: the database group of
// `executavel` when its recorded date/time taken and size match the file's
// own; else the executable's answer to "DATAHORA"; else the file's own date
// and time with an empty version.  Nothing for a missing file.
void ATUAL_EXE__OBTER_CARIMBO(const std::string& caminho, std::string_view executavel, CarimboDoExe& carimbo);

// The executable's answer to "DATAHORA" through the build-stamp routine
// (called by name); nullopt when the routine is not there or no answer came.
std::optional<CarimboDoExe> ATUAL_EXE__PERGUNTAR_AO_EXECUTAVEL(const std::string& caminho);

// False only when the build-stamp unit is there and refuses to ask this
// executable (type "D"); a missing unit refuses nothing.
bool ATUAL_EXE__PODE_PERGUNTAR(const std::string& caminho);

// Whether the database can be asked at all (a connection is active).
bool ATUAL_EXE__TEM_DATABASE();

}  // namespace rvz
