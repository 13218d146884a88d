#pragma once
// Session set-up of a new connection: the settings the rest of the driver
// relies on, the clean-up of lock rows left by dead sessions, and the
// control-table check.  SR_ADDCONNECTION runs one of the two for every
// connection it opens.
//
// PostgreSQL sessions use the client encoding LATIN1 (the suite's texts are
// single-byte, so accented letters arrive as the same characters whatever
// the database's own encoding), except on a database whose own encoding is
// single-byte (WIN1252, LATIN9 ...), which is spoken to in that encoding
// (PostgreSQL converts between two single-byte encodings only through
// UTF8, never directly), ISO dates, and standard strings (a backslash in a
// plain literal is a backslash, whatever the database's own setting says:
// otherwise it would escape the quote that ends the literal).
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

// The SQL mode of every MySQL/MariaDB session, as the server reports it.
inline constexpr const char* kMySqlSessionMode =
    "PIPES_AS_CONCAT,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION";
// The statement a MySQL/MariaDB session runs before any other: the
// character set the driver escapes for, and its SQL mode.
std::string mySqlSessionStart();

// Full set-up on both sessions, then the control tables created or
// upgraded; answers the control-table version, or "" (why in cSQLError)
// when the database lacks a control table the account may not create.
std::string SR_SETENVSQLDRV(SR_CONNECTION& connection);
// Session settings only (query-only connections); answers "0".
std::string SR_SETENVMINIMAL(SR_CONNECTION& connection);

// The statements that put one session into the driver's settings;
// clientEncoding is the PostgreSQL session's (see pgsClientEncoding).
std::vector<std::string> sessionSettingStatements(int nSystemID, bool minimal,
                                                  std::string_view clientEncoding = "LATIN1");
// The client encoding for a PostgreSQL database of that own encoding: the
// same when single-byte (SQL_ASCII included), LATIN1 otherwise.
std::string pgsClientEncoding(std::string_view serverEncoding);

}  // namespace rvz
