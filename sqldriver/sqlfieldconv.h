#pragma once
// Turning the text of one result cell into a typed value, by the column's
// description.  Both database drivers get every value from their client
// library as text (SQL NULL as no text at all) and convert it here, so a
// column reads the same on PostgreSQL and MySQL.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"

namespace rvz {

struct CellConversion {
    // A logical cell: PostgreSQL sends "t" or "f"; MySQL/MariaDB a tinyint's
    // number, true when it is not zero (as the server itself and xBase
    // programs take a number's truth: 2 and -1 are true, never false).
    bool logicalIsNumber = false;
    std::string_view logFile;  // the driver's own log for unknown type codes
    bool translate = true;     // pick the language of multi-language values
};

// The value of a cell; `data` == nullptr is SQL NULL, which reads as the
// empty value of the column's type.
rt::Value convertCell(const FieldInfo& field, const char* data, std::size_t len, const CellConversion& how);

// The bytes a PostgreSQL bytea's text stands for: \x00ff41 (the hex form)
// or the older escape form (\\ a backslash, \ooo a byte in octal).
std::string byteaBytes(std::string_view text);

// The empty value of a column (SQL NULL or empty text).
rt::Value emptyCell(const FieldInfo& field, const CellConversion& how);

// Numeric text as a value of the column's width and decimals.  Integers
// stay exact (int8 and numeric(n,0) keys keep every digit).
rt::Value numericCell(std::string_view text, int len, int dec);

// "YYYY-MM-DD" as a date; the empty date when it is not one.
rt::Date isoDate(std::string_view text);
// "YYYY-MM-DD HH:MM:SS[.ffffff][+zz]" as a timestamp; "HH:MM:SS[.fff]" alone
// gives the time of day on the empty date (a time outside one day, as a
// MySQL TIME may hold, the empty timestamp).  The server's microseconds are
// rounded half away from zero to the milliseconds a T field holds, except
// where that would carry the value past the last millisecond it may have
// (isoRoundsPastLastMilli): there the value keeps that last millisecond.
rt::Timestamp isoTimestamp(std::string_view text);
// Whether rounding the fraction of a date and time to milliseconds would
// carry it past 9999-12-31 23:59:59.999, the last day of the years 1000 to
// 9999 the export takes, into the year 10000, or a time of day alone
// (23:59:59.9996) past 23:59:59.999 to 24:00:00, which no time of a day
// is: isoTimestamp keeps that last millisecond instead.
bool isoRoundsPastLastMilli(std::string_view text);
// A time text alone ("[-]H:MM:SS[.ffffff]", the hours of up to three
// digits) as signed milliseconds, rounded as isoTimestamp rounds them;
// nullopt when the whole text is not one.
std::optional<std::int64_t> isoTimeMillis(std::string_view text);
// Whether the text is a time alone rather than a date (a time column's).
bool isoTimeText(std::string_view text);

// Column `column` (1-based) of a converted row; nil past either end.
rt::Value lineField(const rt::Array& line, int column);

}  // namespace rvz
