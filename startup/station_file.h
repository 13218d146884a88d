#pragma once
// The station settings file "korvo.ini": one enciphered fixed-layout record
// (see station_record.h) in the current folder, read at start into the
// V_KORVO_INI_... global settings.
//
// Safety: the file is written beside the old one and renamed over it (a
// crash leaves the old or the new file, never half of one), readable by its
// owner only; a file that cannot be read is set aside under another name
// instead of being deleted, so an operator can still recover its values.
// It is read only when it is a regular file of a station file's size (64
// KB at most): a pipe, a device or a huge file under the name is told as an
// unreadable station file, with the reason (a pipe or a device is left where
// it is, nothing of it to keep).  It says where the data goes and holds the
// password, so it is used only when the running user could have written it
// alone: a file of his own (or root's) that neither group nor others may
// change, not reached through another user's link.  Any other is refused as
// unusable with the reason and the fix ("korvo.ini pertence a outro usuario
// (nobody)", "korvo.ini pode ser alterado por outros: chmod 600"), and left
// as it is.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "startup/station_record.h"

namespace rvz {

inline constexpr std::string_view kStationFileName = "korvo.ini";

namespace station {

// Unusable: a file another user could have written (or reached through
// another user's link); it is not read.
enum class ReadStatus { Ok, Missing, Inconsistent, Unusable };

struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    Record record;
    bool olderCipher = false;  // the file was written with the older scheme
    std::string reason;        // Inconsistent: why the file was not even read (a pipe, too large ...);
                               // Unusable: why it may not be used
};

// Deciphers a file's raw bytes under `key` and finds the record: the current
// cipher first, then the older one (accepted only when its result holds
// "KORVO").  nullopt when neither gives a head.
std::optional<Record> decipherRecord(std::string_view raw, std::string_view key, bool dbfBuild,
                                     bool* olderCipher = nullptr);

ReadResult readFile(const std::string& path, std::string_view key, bool dbfBuild = false);

// Enciphers `plain` and replaces the file at `path` atomically (mode 0600).
// False, with `error` set, when it could not be written.
[[nodiscard]] bool writeFile(const std::string& path, std::string_view plain, std::string_view key,
                             std::string* error = nullptr);

// Whether a station file the program may read stands under the name: a
// regular file the running user could have written alone (its content
// aside).
bool usable(const std::string& path);

// Renames an unreadable file to "<path>.inconsistente_<yyyymmdd_hhmmss>"
// (with a counter when that name is taken); answers the new name, "" when
// the rename failed.
std::string setAside(const std::string& path);

// Loads a record into the V_KORVO_INI_... globals, applying the defaults and
// derivations (trailing path separator, update mode, PC code).
void loadGlobals(const Record& record);

}  // namespace station

// Declares the station settings and loads them; called once at start with
// "I".  False when no record could be had.  A station file another user
// could have written is told and never used: this program's menu starts
// without database settings then, every other run ends with status 1.
bool KORVO_INI__DADOS_DO_KORVO_INI(std::string_view W_TIPO);

// The reader: fills `out` from the file (or from `cipherText` when given).
// `origem` "A" reads a backup copy named `backupName`: an unreadable copy is
// set aside and false returned.  For any other origin an unreadable file is
// reported, set aside, and the program ends.
bool KORVO_INI__CALCULA_VARIAVEIS(station::Record& out, std::string_view origem,
                                  const std::optional<std::string>& cipherText = std::nullopt,
                                  std::string_view backupName = {});

// The writer: the 22 field values and the five database values.  The
// computer's own facts (name, platform, addresses) replace the values given
// when the system knows them.  False, with a message shown, when a value
// does not fit the record or the file cannot be written.
[[nodiscard]] bool KORVO_INI__KORVOINI__ESTACAO__GRAVA(const std::array<std::string, station::kFieldCount>& campos,
                                                       std::string_view tipo, std::string_view usuario,
                                                       std::string_view senha, std::string_view database,
                                                       std::string_view host);

}  // namespace rvz
