#pragma once
// Field values of DBF records: the bytes of one field <-> a run-time value.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf_header.h"
#include "runtime/value.h"

namespace rt::dbf {

// Decodes one non-memo field from its bytes (raw.size() == f.len).
// Returns "" on success, else what is wrong with the bytes; `notDamage`
// (when given) is set when they are sound but hold a value no read
// carries (a number of more than 38 digits once rounded to the field's
// decimals).  Numbers read in plain and in exponent notation
// ("1.23132635370e+010"), digit for digit, never through a double: a
// field of any width up to 255.
std::string decodeField(const Field& f, std::string_view raw, Value& out, bool* notDamage = nullptr);

// The memo block number a memo field holds (0 = no memo).
std::string decodeMemoPointer(const Field& f, std::string_view raw, std::uint32_t& block);
void encodeMemoPointer(const Field& f, std::uint32_t block, char* dst);

enum class PutResult { Ok, WrongType, TooWide };

// Encodes a value into a non-memo field (dst has f.len bytes).  Text is
// cut to the width and padded with blanks; numbers are right-aligned with
// the field's decimals and never cut: a number that does not fit answers
// TooWide and leaves dst untouched.
PutResult encodeField(const Field& f, const Value& v, char* dst);

// The blank image of a field (blanks; binary fields zeros).
void blankField(const Field& f, char* dst);

// A number as a DBF numeric field shows it: rounded half away from zero
// to `dec` decimals, right-aligned in `len`.  False when it does not fit.
bool formatNumber(const Value& v, int len, int dec, std::string& out);

}  // namespace rt::dbf
