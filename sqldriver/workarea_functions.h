#pragma once
// Library functions over the current SQL work area: its SQL filter and the
// record numbers added to it, filter switching, refresh, the phantom
// record, quick append, the key column, the FOR clause of the order, counts
// and statistics, the connection behind it, and which driver serves an
// area.
//
// "The current SQL work area" is the current area when its driver is the
// SQL one; each function does nothing and answers its stated value when the
// current area is anything else (not in use, a DBF table ...).
//
// This unit also installs, once, the refresh that open SQL work areas get
// after a rollback, and registers these functions by name for code that
// calls them without linking against the driver.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rvz {

class RegisteredWorkArea;

// The SQL filter text of the area; previous text answered ("" otherwise).
// A non-empty statement becomes the filter, an empty one clears it; either
// way the area's cached rows are dropped so the next read sees the new
// restriction.  A text the database refuses (tested first, without
// disturbing an open transaction) or one holding a ";" outside quotes is
// not installed: the filter stays as it was and a run-time error reports
// the refusal.  No argument: only answers.
std::string SR_SETFILTER(std::optional<std::string> statement = std::nullopt);
// While the area has an SQL filter: the record also passes it (and the
// area is refreshed).  Nothing otherwise.
void SR_ADDTOFILTER(std::int64_t recno);
// While the area has an SQL filter: the added records no longer pass it.
void SR_CLEARFILTER();
// Whether the area's filters apply; with an argument they are switched on
// or off (the cached rows are dropped when that changes).  Answers the
// previous state; false when the area is not an SQL one.
bool SR_FILTERSTATUS(std::optional<bool> enable = std::nullopt);
bool SR_HASFILTERS();

// Blank record at end of file.
void SR_GOPHANTOM();
// Drops the cached rows (writing a pending change first) and re-reads the
// current record from the database; at end of file the phantom record.
void SR_DBREFRESH();
void SR_RESETSTATISTICS();
// Previous quick-append switch; false when the area is not an SQL one.
bool SR_QUICKAPPEND(bool quick);
// The primary-key column; a given column that exists becomes it.  Answers
// the column before the call ("" when the area is not an SQL one).
std::string SR_SETCOLPK(std::optional<std::string> column = std::nullopt);
// FOR clause of the current order.
void SR_ORDCONDSET(std::string_view forText);
// Records of the area passing its scopes and filters; 0 otherwise.
std::int64_t DBCOUNT();

// Last statement error of the area's connection ("" otherwise).
std::string SR_LASTSQLERROR();
// Number of the area's connection; 0 otherwise.
int SR_GETNCONNECTION();

// The driver name of area n (0 = the current one); four blanks when the
// area is not in use.
std::string SR_GETRDDNAME(int area = 0);
// True when the current area runs on an SQL driver ("SQLDRV", "SQLDRVX",
// "ODBCDRV").
bool ISSQLWORKAREA();

// What an open SQL work area gets after its connection rolled back: its
// cached rows no longer match the database, so they are dropped, unwritten
// changes are discarded, and the current record's values are read again
// from the database when next asked for.  Query-only areas (a SELECT) keep
// the result they were opened with.
void refreshAfterRollback(RegisteredWorkArea& area);

// Installs the rollback refresh and the by-name routines (idempotent).
void installWorkAreaFunctions();

}  // namespace rvz
