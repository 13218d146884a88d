#pragma once
// What the import reads in the server's text of a cell before the value
// goes into its DBF field: a value the field cannot hold as the server
// holds it is written as near as the field allows and told (the table, the
// field, the record, the server's value and what was written), never
// changed in silence.
//
//   - a text with characters outside the DBF's code page (1252): the driver
//     wrote "?" for each;
//   - a logical read from a number other than 0 and 1 (a MySQL/MariaDB
//     tinyint holding 5 reads as true);
//   - a date a D field cannot hold (before Christ, infinite, a zero month
//     or day, a year past 9999): written empty;
//   - a date and time a T field cannot hold, for the same reasons: empty;
//   - a time outside one day (a MySQL TIME of 838:59:59 or -01:00:00, the
//     end of the day 24:00:00): empty.
//   - a date and time whose fraction of a second, rounded to the
//     millisecond, would carry it past 9999-12-31 into the year 10000,
//     which the export refuses: 9999-12-31 23:59:59.999 kept.
// A zero date of MySQL/MariaDB (0000-00-00) is the empty date, read as it
// is; fractions of a second past the millisecond are rounded, by rule.
#include <optional>
#include <string>
#include <string_view>

#include "sqldriver/sqlconnection.h"

namespace rvz {

struct CellChange {
    std::string read;     // the server's value, quoted ("" where it is not shown: a text)
    std::string written;  // what the field holds
    std::string why;
    bool blank = false;  // the field is left empty
};

class CellCheck {
public:
    CellCheck() = default;
    // For the cells of a column as the driver describes it; `numberLogical`:
    // the server sends a logical as a number (MySQL/MariaDB).
    CellCheck(const FieldInfo& cell, bool numberLogical);
    bool none() const { return kind_ == Kind::None; }

    // The change the field makes to one cell: the server's text (`null` for
    // SQL NULL) and whether the driver replaced characters in it; nullopt
    // when the field holds the value as the server does.
    std::optional<CellChange> look(std::string_view text, bool null, bool replaced) const;

private:
    enum class Kind { None, Text, Logical, Date, DateTime, Time };
    Kind kind_ = Kind::None;
};

// Why a date text ("YYYY-MM-DD", a PostgreSQL "... BC" or "infinity") is
// one a D field cannot hold; "" when it holds it (or the text is the zero
// date, the empty date).
std::string dateTextProblem(std::string_view text);

}  // namespace rvz
