#pragma once
// The entry forms of database creation, backup and restore.
#include <optional>
#include <string>

namespace rvz::dbtools {

// Values of a form, untrimmed as the fields hold them.
struct FormValues {
    std::string kind;  // "P" / "M"
    std::string host;
    std::string database;
    std::string user;
    std::string password;
    std::string file;    // backup file name (backup and restore)
    std::string folder;  // folder of the database tools
    std::string mask;    // tables of a partial restore ("m___.dbf")
};

enum class FormKind { Create, Backup, RestoreAll, RestoreSome };

// Where the backup and restore forms begin: the station's connection (kind,
// host, database, user, password), a new backup file name and the tools'
// starting folder.
FormValues stationFormValues();

// Draws the form of `kind` with `values` as the initial values and edits
// it; the edited values, or nullopt when the operator left with Esc.  After
// the form the database kind is named on the screen.
std::optional<FormValues> readForm(FormKind kind, const FormValues& values);

// The kind check of the create form: "M" or "P" only; fills the blank host,
// database, user and password with that kind's defaults.  False (with the
// message) for any other kind.
bool checkCreateKind(FormValues& values);

}  // namespace rvz::dbtools
