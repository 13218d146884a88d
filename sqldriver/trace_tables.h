#pragma once
// The driver's two trace tables, DBF files in the current folder:
//   "sqllog.dbf"   (alias SQLLOG)   every statement of a connection that
//                                   traces to a table (SR_STARTLOG);
//   "long_qry.dbf" (alias LONG_QRY) every statement slower than the
//                                   connection's nTimeTraceMin, with its
//                                   cost in hundredths of a second.
// Fields: USUARIO C 10, DATA D 8, HORA C 8, CONTADOR C 1, TRANSCOUNT N 10,
// COMANDO M 10 (and CUSTO N 12 in the slow-statement table); a row fills
// DATA, HORA, COMANDO (and CUSTO).
//
// A trace must never disturb the statement it traces: the file is created
// when missing, opened shared in a free work area (another process writing
// its own row makes the open wait 500 ms and try again, a bounded number of
// times), closed at once, and the area that was current is current again.
// Every failure is swallowed; the answer only says whether the row went in.
// Passwords are masked in the statement text as in every other log.
#include <string_view>

namespace rvz {

class SR_CONNECTION;

namespace tracetable {
inline constexpr const char* StatementFile = "sqllog.dbf";
inline constexpr const char* StatementAlias = "SQLLOG";
inline constexpr const char* SlowFile = "long_qry.dbf";
inline constexpr const char* SlowAlias = "LONG_QRY";
// Tries of a shared open that meets another process's exclusive use.
inline constexpr int OpenTries = 20;
inline constexpr int OpenRetryMs = 500;
}  // namespace tracetable

bool SR_WRITEDBLOG(std::string_view command, SR_CONNECTION& connection);
bool SR_WRITETIMELOG(std::string_view command, SR_CONNECTION& connection, double cost);

}  // namespace rvz
