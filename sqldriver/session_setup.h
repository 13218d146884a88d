#pragma once
// Session set-up of a new connection: the settings the rest of the driver
// relies on, the clean-up of lock rows left by dead sessions, and the
// control-table check.  SR_ADDCONNECTION runs one of the two for every
// connection it opens.
//
// PostgreSQL sessions work in the driver's one schema (driver_schema.h):
// their search_path is set to it before anything else, and a schema the
// account cannot use fails the full set-up, saying why.
// PostgreSQL sessions use the client encoding LATIN1 (the suite's texts are
// single-byte, so accented letters arrive as the same characters whatever
// the database's own encoding), except on a database whose own encoding is
// single-byte (WIN1252, LATIN9 ...), which is spoken to in that encoding
// (PostgreSQL converts between two single-byte encodings only through
// UTF8, never directly), ISO dates, and standard strings (a backslash in a
// plain literal is a backslash, whatever the database's own setting says:
// otherwise it would escape the quote that ends the literal).  A copy of a
// whole table out of a database of another encoding (UTF8) reads UTF-8
// for its duration instead, brought into the DBF's code page by the
// session itself (sqlpgs_session.h), where Latin-1 would refuse the whole
// copy over one character it lacks.
// MySQL/MariaDB sessions run in an SQL mode of the driver's own
// (kMySqlSessionMode), whatever the server's is: strict, so over-long texts
// and out-of-range numbers are refused rather than cut, "||" joins texts,
// and none of the modes that change how a literal or a name is read
// (NO_BACKSLASH_ESCAPES would let a value end its literal, ANSI_QUOTES would
// read "..." as a name).  They read committed data only: a row another
// process may still roll back is never read (and copied, exported or
// counted) as if it were stored.
#include <string>
#include <string_view>
#include <vector>

#include "sqldriver/sqlconnection.h"

namespace rvz {

// The character set of every MySQL/MariaDB session: the suite's texts are
// single-byte, and travel and compare as their bytes.
inline constexpr const char* kMySqlCharacterSet = "latin1";
// The SQL mode of every MySQL/MariaDB session, as the server reports it.
inline constexpr const char* kMySqlSessionMode =
    "PIPES_AS_CONCAT,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";
// Session variables of MySQL/MariaDB that change what a statement returns
// or stores, put back to the server's own defaults as each session signs
// in: a server's init_connect (or an administrator's global setting) may
// have changed them for the account.  Left as they come, because they do
// not change what the driver's statements return or store: time_zone (the
// driver's date-time columns are DATETIME, which no zone shifts),
// div_precision_increment and group_concat_max_len (it neither divides nor
// joins texts in SQL), and the limits that make a statement fail rather
// than answer otherwise (max_statement_time, a read-only transaction).
struct MySqlSessionVariable {
    const char* name;
    const char* value;
};
inline constexpr MySqlSessionVariable kMySqlSessionVariables[] = {
    // Every row of a SELECT, however many (the page reads, the key and
    // index checks, the copy back into DBF files read whole tables).
    {"sql_select_limit", "18446744073709551615"},
    // No SELECT refused for the rows it would examine (setting the limit
    // turns sql_big_selects off: it comes after).
    {"max_join_size", "18446744073709551615"},
    {"sql_big_selects", "1"},
    // UPDATE and DELETE without a key in their WHERE (a zap, a pack) run.
    {"sql_safe_updates", "0"},
    // "sr_recno IS NULL" finds no row rather than the row inserted last.
    {"sql_auto_is_null", "0"},
    // Record numbers the server gives follow one another.
    {"auto_increment_increment", "1"},
    {"auto_increment_offset", "1"},
    // Duplicate keys and rows without their parent row are refused.
    {"unique_checks", "1"},
    {"foreign_key_checks", "1"},
};

// The statement a MySQL/MariaDB session runs before any other: the
// character set the driver escapes for, its SQL mode, the session
// variables above and the wait that keeps it (mySqlSessionKeeping).
std::string mySqlSessionStart();

// What keeps every session of the program until the program lets it go,
// whatever the server's administrator set to end sessions left idle (the
// database's or the account's defaults).  A run works on several sessions
// at once, and while one works the others wait: the run lock's, the one
// that makes the next tables, the copy sessions between their batches (idle
// in their transaction while an earlier batch is settled), the
// connection's own while the copy sessions load.  A server that ended one
// of them would end the run.  As the servers' own dump tools do, each
// session switches those time-outs off for itself as it signs in.  The
// limits that bound a statement's own work (statement_timeout,
// max_statement_time) are left as the server has them: they end a
// statement, never a waiting session.
//   PostgreSQL: idle_session_timeout (14 and later) and
//   idle_in_transaction_session_timeout (9.6 and later) off, one statement
//   after the sign-in;
//   MySQL/MariaDB: the session's wait_timeout at its longest, and on
//   MariaDB 10.3 and later idle_transaction_timeout and its read-only and
//   write forms off, all with the statement each session runs first
//   (mySqlSessionStart): no statement of their own.
// `serverVersion` as the driver keeps it (nVersion: 150004, 101106).
std::vector<std::string> sessionKeepingStatements(int nSystemID, int serverVersion);
// The assignments of mySqlSessionStart that keep a MySQL/MariaDB session.
std::string mySqlSessionKeeping();

// Full set-up on both sessions, then the control tables created or
// upgraded; answers the control-table version, or "" (why in cSQLError)
// when the database lacks a control table the account may not create.
std::string SR_SETENVSQLDRV(SR_CONNECTION& connection);
// Session settings only (query-only connections); answers "0".
std::string SR_SETENVMINIMAL(SR_CONNECTION& connection);

// The sessions of a PostgreSQL connection follow the driver's schema as it
// is now (SR_SETGLOBALOWNER changed the owner after they signed in): both
// set their search_path to it again (HoldSchema: inside a driver
// transaction the setting goes with it, and survives its rollback), pooled
// helper sessions of another schema are let go before their next use, and
// a connection that keeps control tables has them checked there (made or
// upgraded, on its second session, as at connect time; a schema it cannot
// use, or control tables it cannot make there, are logged in
// "sqlerror.log").  Nothing on other servers, whose sessions have no
// search_path.  The second form does it for every open connection.
void followDriverSchema(SR_CONNECTION& connection);
void followDriverSchema();

// The statements that put one session into the driver's settings;
// clientEncoding is the PostgreSQL session's (see pgsClientEncoding).
std::vector<std::string> sessionSettingStatements(int nSystemID, bool minimal,
                                                  std::string_view clientEncoding = "LATIN1");
// The client encoding for a PostgreSQL database of that own encoding: the
// same when single-byte (SQL_ASCII included), LATIN1 otherwise.
std::string pgsClientEncoding(std::string_view serverEncoding);

}  // namespace rvz
