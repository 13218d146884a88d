/*
 * Turns any run-time value into text for messages and output. Text is returned as is, numbers go
 * through STR, dates and timestamps through DTOC and TTOC, and other kinds get fixed words.
 */
#include "runtime/convert.h"

#include "runtime/datefuncs.h"
#include "runtime/numfuncs.h"
#include "runtime/strfuncs.h"

namespace rt {

std::string toText(const Value& value) {
    switch (value.type()) {
        case Type::Nil: return "NIL";
        case Type::Character:
        case Type::Memo: return value.str();
        case Type::Numeric: return ALLTRIM(STR(value));
        case Type::Date: return DTOC(value.date());
        case Type::Timestamp: return TTOC(value.timestamp());
        case Type::Logical: return value.logical() ? ".T." : ".F.";
        case Type::Array: return "{Array}";
        case Type::Hash: return "{Hash}";
        case Type::Block: return "{||Block}";
    }
    // A type value outside the switch's cases gives an empty text.
    return "";
}

std::string displayText(const Value& value) { return value.isNumber() ? STR(value) : toText(value); }

std::string typeText(const Value& value) { return std::string(1, value.typeLetter()); }

}  // namespace rt
