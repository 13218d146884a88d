#pragma once
// The numeric fields of a DBF file the import writes.
//
// A DBF numeric field is at most 20 characters wide with at most 15
// decimals, and it holds decimal digits, not binary doubles.  A column
// whose declared shape no numeric field takes (numeric(24,15)) or that
// holds binary doubles (float8, DOUBLE) gets the widest numeric field that
// holds every value of the table exactly; when none does, the table is
// refused with the column, the record and the value named, before any file
// is written: a value is never rounded or cut on its way into a file.  A
// field that a value passes although the column's shape fits (a numeric
// column holds a sign and digits its DBF field had no room for) is widened
// just enough once the copy meets such a value (widenNumericField).
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/rdd.h"
#include "runtime/value.h"

namespace rt {
class WorkArea;
}

namespace rvz {

// Reshapes the numeric entries of `fields` (the source's fields, in its
// order) that need it, reading every record of `source` for them (the
// source is left at its first record).  Answers "" or the problem in the
// operator's words.
std::string fitNumericFields(rt::WorkArea& source, std::vector<rt::FieldInfo>& fields);

// The digits a DBF numeric field needs for a number: integer characters
// (sign included) and decimals (trailing zeros not counted).
struct NumberNeeds {
    int integerChars = 1;
    int decimals = 0;
};
NumberNeeds numberNeeds(const rt::Value& number);

// The most the numbers of one column need, and the first record that needs
// each (its value as the field would hold it), to name it.
struct NumericSeen {
    NumberNeeds most;
    std::int64_t intRecord = 0;  // 0: no number seen
    std::int64_t decRecord = 0;
    std::string intValue, decValue;  // their digits
    rt::Value intNumber, decNumber;  // the numbers themselves
    void see(const rt::Value& number, std::int64_t recno);
};

// A numeric field whose declared size a value passes (numeric(5,2) holding
// -10.50, one character more than the N(5,2) it was made from) is widened
// just enough for every value `seen`: the integer characters and decimals
// the widest need, never fewer than the field had.  Answers "" (the field
// widened) or the problem, as fitNumericFields does, when no numeric field
// holds them.
std::string widenNumericField(rt::FieldInfo& field, const NumericSeen& seen);

}  // namespace rvz
