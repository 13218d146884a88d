#pragma once
// The numeric fields of a DBF file the import writes.
//
// A DBF numeric field is at most 20 characters wide with at most 15
// decimals, and it holds decimal digits, not binary doubles.  A column
// whose declared shape no numeric field takes (numeric(24,15)) or that
// holds binary doubles (float8, DOUBLE) gets the widest numeric field that
// holds every value of the table exactly; when none does, the table is
// refused with the column, the record and the value named, before any file
// is written: a value is never rounded or cut on its way into a file.
#include <string>
#include <vector>

#include "runtime/rdd.h"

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

}  // namespace rvz
