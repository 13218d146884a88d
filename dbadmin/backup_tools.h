#pragma once
// Running the database servers' own tools (createdb, pg_dump, pg_restore)
// for creating, backing up and restoring databases.
//
// The tools run from an argument vector.  Host, port, user, database and
// password go to them through the libpq environment (PGHOST, PGPORT,
// PGUSER, PGDATABASE, PGPASSWORD) of the child alone: nothing of the
// connection appears on a command line, in a script or in a log, and a name
// that starts with "-" cannot be taken for an option.  The tools are told
// never to prompt (-w), so a wrong password fails instead of waiting on the
// terminal.  Their output is captured (a dump's goes into the file the
// program made for it and holds open: pg_dump opens no output file by
// name); the first line of their error output is what the operator is
// shown when they fail.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/process.h"

namespace rvz::dbtools {

// The database a tool works on.
struct DbTarget {
    std::string kind;  // "P" PostgreSQL, "M" MySQL
    std::string host;  // without the port
    std::string port;  // "" = the tool's default
    std::string user;
    std::string password;
    std::string database;
};

// Builds a target from the (untrimmed) values of a form.  The host may carry
// the port as "host:port"; otherwise the port of an open connection to the
// same host and kind is used (connections made on other ports carry it).
DbTarget dbTarget(std::string_view kind, std::string_view host, std::string_view database, std::string_view user,
                  std::string_view password);

// The driver's connection string for the target (port only when known).
std::string targetConnectionString(const DbTarget& target);

// Connection type of SR_ADDCONNECTION for a kind: 4 for "P", else 3.
int connectionTypeFor(std::string_view kind);

// Opens a short-lived connection that checks the values (no control tables
// are set up in the database); its number, or 0 when it failed.  The
// previously active connection stays active.
int openCheckConnection(const DbTarget& target);
// Ends such a connection (0 is ignored) and re-activates NCNN.
void closeCheckConnection(int handle);
// Tries the values with such a connection, closed again at once.  When
// they do not connect: the connection string to show the operator, without
// the password; nullopt when they do.
std::optional<std::string> refusedConnection(const DbTarget& target);

// Folder + tool, for a folder given with or without its trailing "/"; a
// blank folder means the tool is looked up on PATH.
std::string toolPath(std::string_view folder, std::string_view tool);
// The operator's message when the folder or the tool in it is missing;
// nullopt when the tool can be run.
std::optional<std::string> missingToolMessage(std::string_view folder, std::string_view tool);

struct ToolOutcome {
    bool ok = false;
    std::string reason;  // why it failed, for the operator (never the password)
    rt::ProcessResult process;
};

// Runs a PostgreSQL tool with the target's connection values in its
// environment; `args` follow the program name.  With `outputFd` the tool's
// standard output goes into that open file (its output is not captured);
// with `inputFd` its standard input is that open file.  `stop`, asked while
// it runs, ends it early (rt::ProcessSpec::stop).
ToolOutcome runPgTool(const DbTarget& target, std::string_view folder, std::string_view tool,
                      const std::vector<std::string>& args, int outputFd = -1, int inputFd = -1,
                      std::function<bool()> stop = {});

// What ends a tool's run at the console (nothing in an unattended run).
// escStop: the operator's Esc, for a tool whose screen shows
// "ESC-Abandonar" from its start (a dump, a restore, a creation, which may
// rightly take long).  silentServerStop: for a short question to the
// server, the wait told as any statement's is (answer_wait.h): after a few
// seconds "O Banco de Dados nao responde ...", and Esc ends it.
std::function<bool()> escStop();
std::function<bool()> silentServerStop();

// A libpq connection string naming only the database, quoted so that any
// name stays one value: dbname='it\'s'.
std::string pgDbnameConninfo(std::string_view database);

// "bkp_korvo_" + yyyymmdd + "_" + hhmmss + ".backup" at the clock's time.
std::string backupFileName();
// yyyymmdd + "_" + hhmmss at the clock's time.
std::string dateTimeStamp();

// Current folder + "/" + name, or the name itself when it is absolute.
std::string inCurrentFolder(std::string_view name);

// Small text helper of this folder (trimming and quoting are the run-time's
// rt::trimBlanks and rt::doubleQuoted).
std::string padded(std::string_view text, std::size_t width);

}  // namespace rvz::dbtools
