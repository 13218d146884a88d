#pragma once
// The columns of the table the export makes for a DBF file, where the
// file's field descriptions alone do not tell them.
//
// - A numeric field (N, F) of a file outside the catalogue gets a column
//   that holds every value the file holds: as many integer digits as its
//   largest value has once rounded to the field's decimals, never fewer
//   than the field describes, and the field's decimals.  PostgreSQL's
//   numeric is made so, whatever its width; MySQL/MariaDB's DECIMAL holds
//   at most 65 digits and 30 decimals (the driver makes it no wider), and
//   a value it cannot hold is refused with its row.  GIS programs write
//   F(19,11) fields whose values have 11 integer digits in exponent
//   notation, where numeric(19,11) holds 8.  A catalogued file's numeric
//   columns stay as its fields describe them.
// - A T field whose values are all times of day without a day (what the
//   import writes for a time column) gets a time column (T of width 4), so
//   such a table goes round through a DBF file and back unchanged.  Any
//   other T field gets a date-and-time column, which refuses a time
//   without a day.
//
// The file is read once for the fields that need it, before the table is
// made; a value that cannot be read is left to the copy, which refuses its
// row.
//
// A column that holds fewer decimals than its field (MariaDB's DECIMAL
// holds 30) takes every value whose further decimals are zeros; the copy
// refuses a row whose value has a digit there, naming the value and the
// column, rather than let the server round it away.
#include <optional>
#include <string>

#include "runtime/rdd.h"
#include "runtime/value.h"

namespace rt {
class WorkArea;
}

namespace rvz {

// Reshapes the rows of `structure` (the create's rows: name, type, length,
// decimals ...) whose fields of `source` need it, reading every record of
// `source` for them; the source is left at its first record.
void fitExportColumns(rt::WorkArea& source, rt::Value& structure, bool catalogued);

// The decimals a numeric column holds where they are fewer than its
// field's (MariaDB's DECIMAL holds at most 30, a DBF field up to 254), or
// -1 where the column holds every decimal of the field.
int decimalsShortOfField(const rt::FieldInfo& field, const rt::FieldInfo& column);

// Why the value of such a field cannot be stored in its column: rounded to
// the field's decimals, it has a digit past the `columnDecimals` the
// column holds, which the server would round away.  nullopt when it has
// none (its further decimals are zeros) or is no number.
std::optional<std::string> digitsPastColumn(const std::string& column, int fieldDecimals, int columnDecimals,
                                            const rt::Value& value);

}  // namespace rvz
