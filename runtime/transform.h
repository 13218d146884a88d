#pragma once
// TRANSFORM: a value formatted by a picture.
//
// A picture is an optional function part "@<flags>" ended by a blank, then a
// template ("@! XXX", "@E 999,999.99", "@ 99999", "999.99", "@Z").
//
// Function flags:
//   !   text upper-cased               R   template literals are inserted
//   E   European: "." and "," swapped      (without R they replace a byte)
//       in numbers; dates dd/mm/yy     Z   zero shows as blanks
//   B   numbers left-justified         (   negative numbers in parentheses
//   X   " DB" after negative numbers   C   " CR" after positive numbers
//   L, 0  numbers padded with zeros    D   dates in the SET DATE format
//   S<n>  text cut to n bytes
// Template characters:
//   text:    X A N 9 # L Y ! take the next byte ("!" upper-cases it);
//            any other byte is a literal
//   numbers: 9 # take a digit; "." the decimal point; "," shows only between
//            digits; "*" and "$" take a digit and fill unused places with
//            themselves; anything else is a literal.  A number that does not
//            fit (sign included) fills the digit places with "*".
//   logical: "Y" gives "Y"/"N", otherwise "T"/"F".
// Without a template, numbers come out as STR() would show them (then the
// flags apply), text as it is, dates by DTOC.  NIL gives "".
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

std::string TRANSFORM(const Value& value, std::string_view picture);

}  // namespace rt
