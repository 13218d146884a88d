#pragma once
// The lock database: a second database beside the main one, named after it
// with "lock" appended, where each running process of the suite holds the
// row lock of one row of its station table.  Other processes learn who is
// running from the rows they cannot lock.  This program never starts it;
// the suite's other programs do.
//
// Connection values are the station settings (V_KORVO_INI_*), as for the
// first connection at start.  The lock database is made outside this
// system: when it is missing nothing is created and the answer is false.
#include <string>
#include <string_view>

namespace rvz {

namespace lockdb {
inline constexpr const char* Suffix = "lock";
inline constexpr const char* StationTable = "s01cfgs_dbf";
inline constexpr const char* StationAlias = "ESTAC";
inline constexpr const char* LockTable = "s01trcfs_dbf";
inline constexpr const char* LockAlias = "TRAVAR";
inline constexpr const char* Station = "0001";
}  // namespace lockdb

// Connects to the lock database (N_CNN_LOCKS, silent on failure), opens its
// two tables, sets V_DATABASE_LOCK "S", takes the row lock of the first
// station row nobody holds (appending one when every row is held), writes
// this process into it and makes NCNN the active connection again.  The
// lock stays held until the process ends.  False when the database is
// missing or cannot be reached, or its tables cannot be opened (then
// nothing stays open).
[[nodiscard]] bool DATABASE_LOCKS__ABRIR_ARQUIVOS();

// Creation of the lock database: not done by this system; false.
[[nodiscard]] bool DATABASE_LOCKS__CRIAR();

// The name the lock database has for a main database: "korvo" -> "korvolock".
std::string nomeDaDatabaseDeLocks(std::string_view database);

void registerLockDatabaseRoutines();

}  // namespace rvz
