#pragma once
// The run-time's comparison operators.
//
// Text (C and M alike) compares byte by byte in the code page's byte order.
// The classic rules, which seeks, filters and index-key tests rely on:
//
//   "="  with SET EXACT off: true when the right operand is "" or the left
//        one starts with it ("ABC" = "AB" is true, "AB" = "ABC" is false).
//        With SET EXACT on: equal after trailing blanks are dropped from
//        both ("AB " = "AB" is true).
//   "==" byte-exact: same length and same bytes, whatever SET EXACT says.
//   "!=" (also "<>", "#"): not "=".
//   "<" "<=" ">" ">=": the common prefix decides; when one text is a prefix
//        of the other, with SET EXACT off a longer LEFT operand counts as
//        equal (so "ABC" >= "AB" and "ABC" <= "AB" both hold, the way a
//        partial key matches), otherwise the shorter text is the smaller.
//        With SET EXACT on, trailing blanks are dropped first.
//
// Numbers compare by value (exact between 64-bit integers), dates and
// timestamps by time, logicals false < true.  NIL equals only NIL (and
// "=" / "==" between NIL and anything else is simply false).  "==" on
// arrays, hashes and code blocks is identity.  Any other pairing of kinds
// raises the run-time's argument error with the operator as operation and
// answers false.
#include <string_view>

#include "runtime/value.h"

namespace rt {

// Text ordering under the rules above: -1, 0, 1.  `forceExact` is the "=="
// flavour (lengths must match for 0).
int compareText(std::string_view a, std::string_view b, bool forceExact = false);

bool equals(const Value& a, const Value& b);        // =
bool exactEquals(const Value& a, const Value& b);   // ==
bool notEquals(const Value& a, const Value& b);     // != <> #
bool lessThan(const Value& a, const Value& b);      // <
bool lessEqual(const Value& a, const Value& b);     // <=
bool greaterThan(const Value& a, const Value& b);   // >
bool greaterEqual(const Value& a, const Value& b);  // >=

// Ordering of two values of one kind (-1, 0, 1) under the rules of the
// ordering operators; a mismatch raises the argument error naming `op`
// and answers 0.
int compare(const Value& a, const Value& b, std::string_view op = "<");

}  // namespace rt
