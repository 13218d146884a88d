#pragma once
// Cross-process lock rows: work that only one process of the whole
// installation may do at a time (sending a request to another process's
// socket, handing out a new workstation code) is serialised by the record
// lock of a well-known shared row.  Holding the lock is holding the
// exclusivity; the row also records who holds it.
//
//   AV7 (m847)  one row per process code ("000001" = the socket sender)
//   US  (m001)  the row of the reserved user code "KOR": station codes
//
// Calling order:
//     std::int64_t recno = 0; bool abriu = false;
//     if (ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("T", "000001", desc, recno, abriu)) {
//         ... the work ...
//         ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO("D", "000001", desc, recno, abriu);
//     }
//     A1_BD_CLOS_("AV7", abriu);
// The lock also ends when the work area is closed or the process ends.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

// Tries of a process-row claim (about one second apart) before it gives up.
inline constexpr int kProcessClaimTries = 21;
// Screen position of the waiting counter.
inline constexpr int kCounterRow = 10;
inline constexpr int kCounterCol = 10;

// "T" claims the AV7 row of the process code (appending it the first time)
// and writes the holder (PC, pid, login, user, date, time): true with the
// record number in `recno`; false when another process kept it through all
// tries.  "D" releases the row found by record number, then by code, then
// by scanning, and commits: true when found.  `opened` tells whether this
// call opened AV7 (the caller closes it with A1_BD_CLOS_).  The date and
// time arguments of the routine are accepted and not used.
[[nodiscard]] bool ARQUIVOS__OBTER_EXCLUSIVIDADE__POR_PROCESSO(std::string_view action, std::string_view processCode,
                                                               std::string_view description, std::int64_t& recno,
                                                               bool& opened);

// "T" claims the reserved US row ("KOR", else the first user whose code
// begins with "KOR", else the first user row), waiting without limit: true
// with its record number and the code "KOR".  A US table without rows has
// nothing to lock: false.  "D" releases the row of that record number.
[[nodiscard]] bool ARQUIVOS__OBTER_EXCLUSIVIDADE__US_KOR(std::string_view action, std::int64_t& recno,
                                                         std::string& userCode, bool& opened);

// The next workstation code (6 digits zero-padded + 14 blanks) appended to
// AV2 under the reserved US row, in one SQL transaction; "" on failure
// (rolled back and reported through the show-and-record error routine).
std::string ESTACAO__CALCULAR_NOVO_CODIGO();

// Exclusive use of a table as the lock (no caller in this program): makes
// sure the SQL table exists (created in a transaction with the given
// fields and its indexes), then opens it exclusively under the alias on the
// application connection.  "D" closes the alias.  True when the alias is
// open afterwards ("D": always true).
[[nodiscard]] bool ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_BD(std::string_view action, std::string_view table,
                                                        std::string_view alias, const rt::Value& fields,
                                                        const rt::Value& indexes);
// DBF-file variant: nothing to do in this program; always false.
[[nodiscard]] bool ARQUIVOS__OBTER_EXCLUSIVIDADE__NO_DBF();

// Registers the routines of this unit by name (outs as by-reference slots).
void registerLockRowsRoutines();

}  // namespace rvz
