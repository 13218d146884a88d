#pragma once
// Values shown as text: messages, logs, error reports and the console's
// plain output of a value.
#include <string>

#include "runtime/value.h"

namespace rt {

// Any value as one trimmed text: text as it is, numbers as trimmed STR,
// dates by DTOC, timestamps by TTOC, logicals ".T."/".F.", NIL "NIL",
// arrays "{Array}", hashes "{Hash}", code blocks "{||Block}".
std::string toText(const Value& value);

// As the console prints a value: numbers keep STR's leading blanks; all
// other kinds as toText().
std::string displayText(const Value& value);

// The one-letter type name used in error reports and listings, as text.
std::string typeText(const Value& value);

}  // namespace rt
