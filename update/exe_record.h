#pragma once
// What the database remembers about each executable of the suite.
//
// The first row of the configuration table CG holds, per executable, a group
// of eight fields: build date, build time, version and size (each stored
// enciphered under the zip key V_SENHA_DO_ZIP), the date and time the stamp
// was taken (plain), a one-character station-kind flag and a two-character
// server/station flag.  The update walk compares files by these stamps
// without starting the executables again.
//
// The enciphered values are written as hexadecimal text followed by 20
// blanks: the cipher's bytes cannot all live in a character column of a
// single-byte database.  The cipher adds a header, a nonce and a tag, so the
// four enciphered fields are kept at least kLarguraCampoCifrado wide; a
// narrower field is widened before the first write rather than storing a
// cut, unreadable value.
//
// Table AV0 keeps one "A" (current) row per build kind and executable for
// the files downloaded from the maker's site; older rows turn "F".  Table
// AV3 holds help requests between stations; the update closes the ones a
// Linux station opened for the executables it has now checked itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace rvz {

inline constexpr int kLarguraCampoCifrado = 120;
// The longest plain value enciphered into one field: (120 / 2) - the
// cipher's 33 bytes of overhead.
inline constexpr std::size_t kMaxTextoCifrado = 27;

// The eight field names of one executable's group in CG.
struct GrupoDoExe {
    std::string executavel;                                       // upper-case name ("KORVO005.EXE")
    std::string dataCompilacao, horaCompilacao, versao, tamanho;  // enciphered
    std::string dataPegou, horaPegou;                             // D8, C8
    std::string tipoEstacao, servidorEstacao;                     // C1, C2
};

// The group of an executable by its name (compared trimmed, upper-cased);
// the supervisors' rows follow V__KORVO004__SUPERVISOR__WINDOWS / _LINUX.
std::optional<GrupoDoExe> EXECUTAVEL__NA_DATABASE__GRUPO_DE_CAMPOS(std::string_view executavel);
// Every group, in look-up order.
std::vector<GrupoDoExe> EXECUTAVEL__NA_DATABASE__GRUPOS();

// One group read back (the enciphered values deciphered).
struct DadosDoExe {
    rt::Date dataCompilacao;
    std::string horaCompilacao;
    std::string versao;
    std::int64_t tamanho = 0;
    rt::Date dataPegou;
    std::string horaPegou;
    std::string tipoEstacao;
    std::string servidorEstacao;
};

// Writes an executable's group on the first CG row (locked while written).
// Build date and time take a date or "yyyymmdd" text and "hh:mm:ss"; size a
// number or digits.  With no build date at all (nil) the executable's own
// file in the program folder gives build date and time, date and time taken
// and size, with an empty version.  Flags: serverUpdated "S" blanks both
// flag fields; otherwise downloaded "B" or "A" sets the station-kind field
// to this station's kind (V_KORVO_INI_SERVIDOR_OU_ESTACAO) and the pair
// field to its own first character + that kind.  False when the executable
// has no group, the file is missing (nil date), CG cannot be opened or its
// fields cannot be made to hold the values.
[[nodiscard]] bool EXECUTAVEL__NA_DATABASE__GRAVA_DADOS_POR_EXE(
    std::string_view executavel, const rt::Value& dataCompilacao = {}, const rt::Value& horaCompilacao = {},
    const rt::Value& versao = {}, const rt::Value& tamanho = {}, const rt::Value& dataPegou = {},
    const rt::Value& horaPegou = {}, std::string_view baixou = "N", std::string_view servidorAtualizado = "S");

// Writes only the build date, time and version of an executable's group
// (the older update's record); false as above.
[[nodiscard]] bool EXECUTAVEL__NA_DATABASE__GRAVA_CARIMBO_POR_EXE(std::string_view executavel, rt::Date data,
                                                                  std::string_view hora, std::string_view versao);

// Asks the executable (a path, or a name in the program folder) for its
// build stamp and writes it with the file's own date, time and size as
// taken.  False when the stamp could not be obtained or written.
bool EXECUTAVEL__NA_DATABASE__CALCULAR_E_GRAVAR_DADOS_POR_EXE(std::string_view executavel);

// Reads an executable's group; nullopt when it has no group, CG cannot be
// opened, has no row or lacks the group's fields.  A value that does not
// decipher reads as empty.
std::optional<DadosDoExe> EXECUTAVEL__NA_DATABASE__OBTEM_DADOS_POR_EXE(std::string_view executavel);

// A file downloaded from the maker's site, as AV0 records it.
struct ArquivoBaixado {
    std::string executavel;  // file name (stored upper-cased)
    std::string bdOuDbf;     // build kind "B"/"D"
    std::string versaoSite;  // the site's version, build date and time
    rt::Date dataSite;
    std::string horaSite;
    std::int64_t tamanho = 0;  // the downloaded file's own size, date, time
    rt::Date dataArquivo;
    std::string horaArquivo;
};
// Marks the current "A" rows of the same build kind and executable "F"
// (waiting for each row's lock) and appends the new "A" row with the
// station's kind, code and computer name, the user, today and now, in one
// transaction.  False when AV0 cannot be opened or the write fails.
[[nodiscard]] bool EXECUTAVEL__NA_DATABASE__GRAVA_ARQUIVO_BAIXADO(const ArquivoBaixado& arquivo);

// Closes the open help requests ("A", origin "L") of the given codes
// (compared as numbers, so "006" and "0006" are alike): situation "C",
// solved today and now by this station (IP, computer name, station code).
// The number of requests closed; -1 when AV3 cannot be opened.
int ATUAL_EXE__AJUDA__FECHAR_PEDIDOS(std::span<const std::string> codigos);

// The enciphered form of a plain value (hexadecimal + 20 blanks) and back;
// the plain value is cut to kMaxTextoCifrado characters.
std::string cifrarValorDoExe(std::string_view texto);
std::string decifrarValorDoExe(std::string_view guardado);

// Registers the routines of this unit by name (outs as by-reference slots).
void registerExeRecordRoutines();

}  // namespace rvz
