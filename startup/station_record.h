#pragma once
// The plain record of the station settings file "korvo.ini".
//
//   1-7     head: "-KORVO=" (database build) or "-KORVOF" (DBF build)
//   8       database type "P"/"M"
//   9-28    database user            (20)
//   29-48   database user's password (20)
//   49-68   database name            (20)
//   69-188  database host            (120)
//   189-    22 fields, each trimmed and followed by "__"
//
// Fixed values are trimmed and padded with blanks; in the DBF build the
// database part is all blanks.  Fields 1-3, 13 and 22 are reserved (13 holds
// the literal "NovoCampo").
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rvz::station {

inline constexpr std::string_view kHeadBanco = "-KORVO=";
inline constexpr std::string_view kHeadDbf = "-KORVOF";
inline constexpr std::string_view kSeparator = "__";
inline constexpr std::size_t kFieldCount = 22;
inline constexpr std::size_t kUserWidth = 20, kPasswordWidth = 20, kDatabaseWidth = 20, kHostWidth = 120;

// Field numbers (1-based, as the record counts them).
enum Field : std::size_t {
    kDiretorio = 4,
    kServidorOuEstacao = 5,
    kIpServidor = 6,
    kLetraMapeamento = 7,
    kCompartilhamento = 8,
    kDirServidor = 9,
    kManterMapeamento = 10,
    kAtualizacao = 11,
    kAtualRaruzizu = 12,
    kNovoCampo = 13,
    kNomeDoPc = 14,
    kCodigoEstacao = 15,
    kAcessoSite = 16,
    kGateway = 17,
    kIpFixo = 18,
    kLinuxOuWindows = 19,
    kIpLocal = 20,
    kRotaLinux = 21,
};

struct Record {
    bool dbfBuild = false;
    std::string tipo, usuario, senha, database, host;
    std::array<std::string, kFieldCount> fields;  // fields[0] is field 1
    // How many separators the record held (fields past it stay empty).
    std::size_t fieldsRead = kFieldCount;

    std::string& field(std::size_t n) { return fields[n - 1]; }
    const std::string& field(std::size_t n) const { return fields[n - 1]; }
};

// The global setting each field loads into ("" for reserved fields).
std::string_view fieldGlobal(std::size_t n);

// Builds the plain text.  A value that would break the fixed layout (longer
// than its width, or holding / ending in the separator character so that
// reading back would cut it differently) is refused: nullopt, and `error`
// names the offending value.
std::optional<std::string> build(const Record& record, std::string* error = nullptr);

// Finds the head of the build in `text` and reads the record after it;
// nullopt when no head is found.
std::optional<Record> parse(std::string_view text, bool dbfBuild = false);

// The plain text with the password positions blanked, for anything that is
// stored or shown outside this file.
std::string maskPassword(std::string_view plain, bool dbfBuild = false);

}  // namespace rvz::station
