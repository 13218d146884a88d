#pragma once
// The numeric fields of a DBF file the import writes.
//
// A DBF numeric field is at most 20 characters wide with at most 15
// decimals, and it holds decimal digits, not binary doubles.  A column
// whose declared shape no numeric field takes (numeric(24,15)), that holds
// binary doubles (float8, DOUBLE) or that declares no scale at all (a
// PostgreSQL numeric without precision) gets the numeric field that holds
// every value of the table exactly; when none does, the table is refused
// with the column, the record and the value named, before any file is
// written: a value is never rounded or cut on its way into a file.  A field
// that a value passes although the column's shape fits (a numeric column
// holds a sign and digits its DBF field had no room for) is widened just
// enough once the copy meets such a value (widenNumericField).
//
// Every value is measured by its digits as the server's text writes them
// (import_numbers.h): "1.5e-16" has 17 decimals, however near a double
// brings it to zero.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbadmin/import_numbers.h"
#include "runtime/rdd.h"
#include "runtime/value.h"
#include "sqldriver/sqlconnection.h"

namespace rt {
class WorkArea;
}

namespace rvz {

// Reshapes the numeric entries of `fields` (the source's fields, in its
// order) that need it, reading every record of `source` for them.  Answers
// "" or the problem in the operator's words; `widened` receives the
// report's line for each column without a declared scale whose values need
// more than the N 18,6 it is described as (the field, both sizes, the
// record and the value).
std::string fitNumericFields(rt::WorkArea& source, std::vector<rt::FieldInfo>& fields, std::string_view table,
                             std::vector<std::string>& widened);

// The digits a DBF numeric field needs for a number: integer characters
// (sign included) and decimals (trailing zeros not counted); none holds a
// number that is not finite.
struct NumberNeeds {
    int integerChars = 1;
    int decimals = 0;
    bool finite = true;
};
NumberNeeds numberNeeds(const NumberDigits& number);
NumberNeeds numberNeeds(const rt::Value& number);
// A number value's digits as text: its exact digits where it carries them,
// a double's 15 significant digits (a double holds no more: "1e+50",
// "0.333333333333333"), "NaN", "Infinity", "-Infinity".
std::string numberText(const rt::Value& number);

// The digits of a numeric cell as the server wrote them, a 4-byte float's
// as the float holds them (its shortest text); `shown` receives the text
// that stands for it.  nullopt when the text is no number.
std::optional<NumberDigits> cellDigits(const FieldInfo& cell, std::string_view text, std::string& shown);

// The most the numbers of one column need, and the first record that needs
// each (its value as the server wrote it), to name it: the most integer
// characters, the most decimals, and the most room for one value alone
// (its integer characters beside its own decimals).
struct NumericSeen {
    NumberNeeds most;
    std::int64_t intRecord = 0;  // 0: no number seen
    std::int64_t decRecord = 0;
    std::int64_t wideRecord = 0;
    NumberNeeds wide;                           // what the value of wideRecord needs
    std::string intValue, decValue, wideValue;  // as the report quotes them
    std::string intText, decText;               // as the server wrote them
    void see(const NumberDigits& number, std::string_view text, std::int64_t recno);
    void see(const rt::Value& number, std::int64_t recno);
};

// Why no numeric field holds every number `seen` of column `name` (a field
// that keeps at least `keptInteger` integer characters and `keptDecimals`
// decimals, those of a field being widened): "Nenhum campo numerico DBF
// guarda exatamente a coluna V: registro 2, -999999999999999999.999", named
// by the first value no such field holds by itself; where each would fit
// alone but not together, by the two that cannot share one ("registro 1,
// -999999999999999999 junto com o registro 2, 0.125").
std::string noFieldHoldsColumn(const std::string& name, const NumericSeen& seen, int keptInteger = 0,
                               int keptDecimals = 0);

// A numeric field whose declared size a value passes (numeric(5,2) holding
// -10.50, one character more than the N(5,2) it was made from) is widened
// just enough for every value `seen`: the integer characters and decimals
// the widest need, never fewer than the field had.  Answers "" (the field
// widened) or the problem, as fitNumericFields does, when no numeric field
// holds them.
std::string widenNumericField(rt::FieldInfo& field, const NumericSeen& seen);

// The report's line for a field made wider than `before`: "Campo C004 (5,0)
// aumentado para (6,0) na tabela m2_DBF: registro 2, -99999", named by the
// value that asked for the room, as the new field holds it.
std::string widenedLine(const rt::FieldInfo& before, const rt::FieldInfo& after, const NumericSeen& seen,
                        std::string_view table);

}  // namespace rvz
