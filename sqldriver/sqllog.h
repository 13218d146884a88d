#pragma once
// Log files of the SQL table driver and its library run-time error.
//
// The logs are plain text files in the current folder: "sqlerror.log" (the
// library error log), "sqltrace.log" (statement trace), "pgs.log" and
// "mysql.log" (database drivers), "changestruct.log" (column changes),
// "sql1.log" (why a connection could not be made).
// Each line is appended and flushed at once, so a crash leaves what was
// written.
#include <span>
#include <string>
#include <string_view>

#include "runtime/error.h"
#include "runtime/value.h"

namespace rvz {

namespace logfile {
inline constexpr const char* Error = "sqlerror.log";
inline constexpr const char* Trace = "sqltrace.log";
inline constexpr const char* Pgs = "pgs.log";
inline constexpr const char* MySql = "mysql.log";
inline constexpr const char* ChangeStruct = "changestruct.log";
inline constexpr const char* Connect = "sql1.log";  // connections that could not be made
}  // namespace logfile

// Appends one line: optionally DTOC(date) + " " + time + ": ", then each
// value (stopping at the first nil) as SR_VAL2CHARQ text and a TAB, trimmed
// at both ends, then CR LF.  Answers false when the file cannot be written.
bool SR_LOGFILE(std::string_view file, std::span<const rt::Value> values, bool timeStamp = true);
bool SR_LOGFILE(std::string_view file, std::initializer_list<rt::Value> values, bool timeStamp = true);
// SR_LOGFILE("sqlerror.log", values).
bool SR_MSGLOGFILE(std::initializer_list<rt::Value> values);
// printf-style line for the drivers' own logs ("pgs.log", "mysql.log").
void SR_DRIVERLOG(std::string_view file, std::string_view text);

// Appends the trimmed description to "sqlerror.log" and raises the driver
// error: code 99, severity 2, may retry, subsystem "SQLDRV", description +
// " - RollBack executed.".  Answers the handler's choice.
rt::ErrorAction SR_RUNTIMEERR(std::string_view operation = "SQLDRV", std::string_view description = "RunTimeError");

// The call stack as text: CR LF + name + "     Linha : " + line, per level.
std::string SR_GETSTACK();

// Texts that must never reach a log or an error text (passwords).  Every
// line this unit writes and every driver error has them replaced by
// "******".  Texts shorter than 4 characters are not registered: masking
// them would garble ordinary words; keeping them out is the callers' job.
void registerSecret(std::string_view secret);
std::string scrubSecrets(std::string text);

// A statement as every log line and error text quotes it: passwords
// masked first (a cut never leaves part of one), then at most its first
// rt::kExcerptBytes and its length.
std::string statementExcerpt(std::string_view sql);
// The same of a statement of `bytes` of which only the head is at hand (a
// statement never built whole): the head masked and cut, then that length.
std::string statementExcerpt(std::string_view head, std::size_t bytes);

// Why a statement of `bytes` was not sent to a server that takes
// statements of at most `limit` bytes (MySQL/MariaDB: its
// max_allowed_packet less 2), as the log and the report give it.
std::string statementTooLong(std::size_t bytes, std::size_t limit);

// Builds the driver's error object (shared by SR_RUNTIMEERR and
// SR_CONNECTION::RuntimeErr).
rt::Error driverError(std::string_view subSystem, std::string_view operation, std::string_view text);

}  // namespace rvz
